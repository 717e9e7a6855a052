#include "viewport/TileAnnotationFactory.h"

#include <atomic>

#include "viewport/TileImg.h"

namespace {
std::atomic<ITileAnnotationFactory*> g_factory{nullptr};
}  // namespace

void SetTileAnnotationFactory(ITileAnnotationFactory* factory) { g_factory.store(factory); }
ITileAnnotationFactory* GetTileAnnotationFactory() { return g_factory.load(); }

bool CTileImg::BeginAnnotation(int kind, POINT view) {
    return m_pAnnotations != nullptr && m_pAnnotations->BeginCreation(kind, view);
}

void CTileImg::DragAnnotation(POINT view) {
    if (m_pAnnotations != nullptr) m_pAnnotations->DragCreation(view);
}

int CTileImg::FinishAnnotation() { return m_pAnnotations != nullptr ? m_pAnnotations->FinishCreation() : -1; }

void CTileImg::CancelAnnotation() {
    if (m_pAnnotations != nullptr) m_pAnnotations->CancelCreation();
}
