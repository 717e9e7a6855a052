// Tiles of an image are made by the viewport's factory.
#include <atomic>

#include "dicom/DcvImage.h"

namespace {
std::atomic<IImageViewFactory*> g_viewFactory{nullptr};
}

// The pointer is stored without taking ownership here, so the factory must outlive its
// registration.
void SetImageViewFactory(IImageViewFactory* factory) { g_viewFactory.store(factory); }
IImageViewFactory* GetImageViewFactory() { return g_viewFactory.load(); }

IImageView* CDcvImage::CreateView(CImagePanel* panel) {
    // Loaded once into a local, so that the null check and the call use the same factory.
    IImageViewFactory* factory = GetImageViewFactory();
    if (panel == nullptr || factory == nullptr) return nullptr;
    IImageView* view = factory->CreateView(*this, *panel);
    if (view != nullptr) UpdateLoadPriority(false);
    return view;
}
