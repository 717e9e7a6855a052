#include "viewport/TileAnnotationFactory.h"

#include <atomic>

#include "viewport/TileImg.h"

namespace {
std::atomic<ITileAnnotationFactory*> g_factory{nullptr};
}  // namespace

void SetTileAnnotationFactory(ITileAnnotationFactory* factory) { g_factory.store(factory); }
ITileAnnotationFactory* GetTileAnnotationFactory() { return g_factory.load(); }

bool CTileImg::BeginAnnotation(int kind, POINT view) {
    m_nCreatingKind = kind;
    return m_pAnnotations != nullptr && m_pAnnotations->BeginCreation(kind, view);
}

void CTileImg::DragAnnotation(POINT view) {
    if (m_pAnnotations != nullptr) m_pAnnotations->DragCreation(view);
}

int CTileImg::FinishAnnotation() {
    if (m_pAnnotations == nullptr) return -1;
    const int result = m_pAnnotations->FinishCreation();
    // A kept annotation (not an angle waiting for its second arm) goes to
    // the linked state and may end the match with a report figure.
    if (result == 0 && m_pAnnotations != nullptr && !m_pAnnotations->IsCreationPending()) {
        // A failed binding keeps the annotation (it was told once).
        BindAutomaticPresentation(m_nCreatingKind);
        OnAnnotationsEdited(m_nCreatingKind);
    }
    return result;
}

void CTileImg::OnAnnotationsEdited(int annotationKind) {
    SendPresentationState(annotationKind);
    CheckFigureTextChanged();
    UpdateModifiedState();
}

void CTileImg::CancelAnnotation() {
    if (m_pAnnotations != nullptr) m_pAnnotations->CancelCreation();
}
