// The load priority of an image record: computed from the views that show
// it, remembered on the record and handed to its pumps, its processed copies
// and its views' tile pyramids.
#include <algorithm>
#include <mutex>

#include "dicom/DcvImage.h"

namespace {

// A pump as the priority update sees it.
class CPumpTarget final : public ILoadPriorityTarget {
public:
    explicit CPumpTarget(IImagePump* pump) : m_pump(pump) {}
    void SetPriority(int priority) override { m_pump->SetPriority(priority); }
    void SetDecodePriority(int priority) override { m_pump->SetDecodePriority(priority); }

private:
    IImagePump* m_pump;
};

// The processed copies run as the image's processing task. A scheduler task
// at priority 0 waits until something raises it, so a copy never gets less
// than the 8 it starts with.
class CCopiesTarget final : public ILoadPriorityTarget {
public:
    explicit CCopiesTarget(std::vector<IProcessedCopy*> copies) : m_copies(std::move(copies)) {}
    void SetPriority(int priority) override {
        for (IProcessedCopy* copy : m_copies) copy->SetPriority(std::max(priority, 8));
    }

private:
    std::vector<IProcessedCopy*> m_copies;
};

}  // namespace

SLoadPriorities CDcvImage::UpdateLoadPriority(bool wanted) {
    SLoadPriorityInput input;
    input.wanted = wanted;
    input.loaded = m_loaded != 0;
    const IImageHost* host = GetImageHost();
    input.isCurrentImage = host != nullptr && host->IsCurrentImage(this);
    input.firstOfGroup = m_group != nullptr && m_group->IsFirstImage(this);

    // The copies stay listed (and alive) while they are told; nothing takes
    // the processed-copy lock inside the view lock, so this order is safe.
    std::lock_guard<CCriticalSection> holdCopies(m_processedCopyLock);
    std::vector<IProcessedCopy*> copies;
    for (const SProcessedCopyEntry& entry : m_processedCopies) copies.push_back(entry.copy);
    std::lock_guard<CCriticalSection> hold(m_viewLock);
    std::vector<IImageView*> views(m_views.begin(), m_views.end());
    for (IImageView* view : views)
        input.views.push_back(
            SLoadPriorityView{view->IsVisible(), view->IsInActivePanel(), view->GetPanelKind(), view->GetStackDistance()});
    CPumpTarget imagePump(m_imagePump), thumbnailPump(m_thumbnailPump);
    CCopiesTarget task(std::move(copies));
    std::vector<int> pyramid;
    const SLoadPriorities result =
        m_loadPriority.Update(std::move(input), m_viewLock, m_imagePump ? &imagePump : nullptr,
                              m_thumbnailPump ? &thumbnailPump : nullptr, &task, &pyramid);
    for (size_t i = 0; i < pyramid.size() && i < views.size(); ++i) views[i]->SetPyramidPriority(pyramid[i]);
    return result;
}

int CDcvImage::GetDownloadPriority() const {
    std::lock_guard<CCriticalSection> hold(m_viewLock);
    return m_loadPriority.RememberedImage();
}

int CDcvImage::GetDecodePriority() const {
    std::lock_guard<CCriticalSection> hold(m_viewLock);
    return m_loadPriority.RememberedDecode();
}

int CDcvImage::GetThumbnailPriority() const {
    std::lock_guard<CCriticalSection> hold(m_viewLock);
    return m_loadPriority.RememberedThumbnail();
}

bool CDcvImage::IsWanted() const {
    std::lock_guard<CCriticalSection> hold(m_viewLock);
    return m_loadPriority.IsWanted();
}
