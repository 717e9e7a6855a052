#pragma once
// Load priorities of an image: what the user looks at loads first. An image
// shown in a visible view comes first, then images near the shown position of
// a stack, the current image and the active panel before others, thumbnails
// before full images. Higher numbers run first.
//
// The numbers are computed from a plain description of the image's views so
// that they can be checked alone; CImageLoadPriority remembers what was sent
// and hands only changes on to the pumps.

#include <climits>
#include <cstdint>
#include <vector>

#include "platform/Sync.h"

struct SLoadPriorityView {
    bool visible = false;        // its window exists and is shown
    bool inActivePanel = false;  // its panel is the application's active image panel
    int panelKind = -1;          // -1 without a panel
    // For stack panels (kind 3): positions between the image and the nearest
    // shown one; INT_MAX when the image is not in the panel's stacks.
    int stackDistance = INT_MAX;
};

struct SLoadPriorityInput {
    bool wanted = false;  // a consumer asked for the pixels (remembered for good)
    bool loaded = false;
    bool isCurrentImage = false;
    bool firstOfGroup = false;
    std::vector<SLoadPriorityView> views;
};

struct SLoadPriorities {
    int imagePump = 0;
    int imageDecode = 0;
    int thumbnailPump = 0;
    int thumbnailDecode = 0;
    // Pyramid priority of each view. The image's own priorities are taken
    // from the views up to the first one that shows it; every view gets its
    // pyramid priority.
    std::vector<int> viewPyramid;
};

SLoadPriorities ComputeLoadPriorities(const SLoadPriorityInput& input);

// A pump (or task) as the priority update sees it.
class ILoadPriorityTarget {
public:
    virtual ~ILoadPriorityTarget() = default;
    virtual void SetPriority(int priority) = 0;
    virtual void SetDecodePriority(int priority) { (void)priority; }
};

// Remembered priorities of one image.
class CImageLoadPriority {
public:
    // Recomputes and hands changed values to the pumps and the processing
    // task under the image's view lock. Nothing while the document closes;
    // views get their pyramid priorities (through `viewPriorities`) before a
    // modal state holds the rest back.
    SLoadPriorities Update(SLoadPriorityInput input, CCriticalSection& viewLock, ILoadPriorityTarget* imagePump,
                           ILoadPriorityTarget* thumbnailPump, ILoadPriorityTarget* processingTask,
                           std::vector<int>* viewPriorities = nullptr);

    bool IsWanted() const { return m_wanted; }
    int RememberedImage() const { return m_image; }
    int RememberedDecode() const { return m_decode; }
    int RememberedThumbnail() const { return m_thumbnail; }

private:
    bool m_wanted = false;
    // -1: nothing sent yet.
    int m_image = -1;
    int m_decode = -1;
    int m_thumbnail = -1;
};
