#pragma once
// What image processing needs of a tile that shows a processed copy, and the
// completion record the tile hands to a processing run.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Types.h"
#include "settings/InputData.h"
#include "settings/ReferenceCounted.h"

class CProcessedDicomImageData;
class IImageProcessingManager;

// Message posted to the hidden message window when a run has finished; WPARAM
// carries a heap holder with a counted reference to the completion record.
constexpr uint32_t kMsgImageProcessingDone = 41041;  // 0xA051

// Data id of a tile's observable handle of its processed copy.
constexpr uint32_t kTileCopyPositionId = 1501;

// A tile's request for processing that waits for something to finish: the
// image's download or a run of its processed copy. It is marked completed
// where that finishes (any thread) and applied on the user-interface thread.
// A tile that asked is its owner until it drops the request, so that a late
// completion of a replaced request never reaches it. The kind says what is
// applied: the mammography skin line, a plug-in's processing or the
// enhancement of the processed copy (the base itself).
struct SImageProcessingData : public CReferenceCounted {
    enum EKind : int32_t { kSkinLine = 0, kPlugin = 1, kPostProcessing = 2 };
    SImageProcessingData() = default;
    explicit SImageProcessingData(int32_t requestKind) : kind(requestKind) {}

    const int32_t kind = kPostProcessing;
    std::atomic<bool> completed{false};
    std::atomic<IImageProcessingManager*> owner{nullptr};
    // Enhancement: 0 waiting for pixels, 1 processing.
    std::atomic<int32_t> state{0};
    // Enhancement: the owner's handle of the processed copy; 0 for none.
    int32_t key = 0;
};

struct SContextMenuItem {
    int32_t id;  // 0: a separator
    std::string text;
};

class IImageProcessingManager {
public:
    // Starts a new run of the tile's processed copy.
    virtual void RestartProcessing() = 0;
    virtual CProcessedDicomImageData* GetProcessedCopy() = 0;
    virtual CProcessedDicomImageData* GetOrCreateProcessedCopy() = 0;
    // Drops the tile's processed copy and redraws from the unprocessed pixels.
    virtual void RemoveProcessing(int32_t reason) = 0;
    // Modality code of the image the tile shows.
    virtual int32_t GetImageModality() = 0;
    virtual void ToggleEnhancementWindow() = 0;
    // Hands the tile's filter set to every tile of its image panel.
    virtual void PushFilterSetToPanel() = 0;
    // Binds the holder to the tile's handle of its processed copy.
    virtual void BindCopyPositionHolder(SDataInputHolder<const void*>& holder) = 0;
    // Shows a context menu at a point of the tile window's client area and
    // returns the chosen command, 0 when dismissed.
    virtual int32_t TrackContextMenu(POINT clientPoint, const std::vector<SContextMenuItem>& items) = 0;
    // On the user-interface thread, for message kMsgImageProcessingDone: the
    // tile applies its first completed request.
    virtual void OnProcessingFinished(SImageProcessingData* record) { (void)record; }

protected:
    ~IImageProcessingManager() = default;
};

// The hidden message window's handling of kMsgImageProcessingDone: the record
// reaches the tile that still owns it; a dropped one reaches nobody.
inline void DeliverImageProcessingDone(CReferenceCounted* record) {
    auto* data = dynamic_cast<SImageProcessingData*>(record);
    if (data == nullptr) return;
    if (IImageProcessingManager* owner = data->owner.load()) owner->OnProcessingFinished(data);
}
