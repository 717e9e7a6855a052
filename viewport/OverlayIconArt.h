#pragma once
// The pictures of a view's overlay icon list (indexes 0-22), drawn as
// vectors at the pixel size asked for, so that they stay sharp at every
// monitor scale. Each has a dark rim, so that it reads on bright and on dark
// images alike.
#include <memory>

#include "platform/Graphics.h"

namespace overlay_art {

constexpr int kIconCount = 23;

// What each index shows.
enum EOverlayPicture {
    kNonDiagnostic = 0,
    kReportAsDisplayed = 1,
    kReportAttached = 2,
    kStatesAvailable = 3,
    kStatesOverlays = 4,
    kStatesApplied = 5,
    kSmartLink = 6,
    kMirrorLink = 7,
    kLossy = 8,
    kSkinLine = 9,
    kPlugin = 10,
    kEnhancement = 11,
    kProgressionOn = 12,
    kProgressionOff = 13,
    kCloseFullScreen = 14,
    // Highlight badges, drawn over an icon's corner.
    kBadgeAlternate = 15,  // highlight code 2
    kBadgeFailed = 16,     // code 1
    kBadgePending = 17,    // code 3
    kBadgeDone = 18,       // code 4
    kBadgeOther = 19,      // code 5
    kLinkOffset = 20,
    kFrameOffset = 21,
    kSeriesOffset = 22,
};

// The picture of `index` on a transparent square of `size` pixels; null for
// an index outside 0-22 or a size outside 1-1024.
std::unique_ptr<gfx::CBitmap> DrawOverlayPicture(int index, int size);

}  // namespace overlay_art
