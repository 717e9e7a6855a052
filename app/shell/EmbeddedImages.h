#pragma once
// The application's own images: the cursor table of the mouse tools, the
// three tool-bitmap slots and the tool icons, loaded once at start-up and
// released at shutdown, and the reaction to a change of the system colours,
// which rebuilds the colour-mapped bitmaps and repaints what follows the
// workspace colour.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "app/shell/T3Bitmap.h"
#include "platform/Gdi.h"

class CMainFrames;
class CPanelFrames;
struct ColorSet;

// A cursor's picture and hot spot.
struct SCursorArt {
    std::shared_ptr<CPixelSurface> image;
    int hotX = 0, hotY = 0;
};
// Finds the artwork of a cursor resource; false when there is none.
using CursorArtLookup = std::function<bool(int resourceId, SCursorArt& art)>;

constexpr int kCursorCount = 70;
constexpr int kToolIconCount = 22;

// Where each cursor slot comes from: a standard cursor (IDC_*) or, for a
// smaller value, a cursor resource.
const std::array<uintptr_t, kCursorCount>& CursorSources();
// The tool icons' resource ids, in slot order.
const std::array<uint32_t, kToolIconCount>& ToolIconIds();

class CEmbeddedImages {
public:
    CEmbeddedImages() = default;
    ~CEmbeddedImages();
    CEmbeddedImages(const CEmbeddedImages&) = delete;
    CEmbeddedImages& operator=(const CEmbeddedImages&) = delete;

    // Fills the cursor table once; a resource without artwork leaves its
    // slot null (users of a slot accept null).
    void LoadCursors(const CursorArtLookup& lookup);
    HCURSOR Cursor(int slot) const;
    // Makes the slot's cursor the pointer's; false for an empty slot, which
    // leaves the pointer as it is.
    bool ShowCursor(int slot) const;
    void FreeCursors();

    // The tool bitmaps: slot 0 empty, 468 in slot 1, 469 in slot 2, each at
    // 18 × 18; then the 22 tool icons.
    void LoadImages();
    void FreeImages();
    void RebuildImageBitmaps();
    const CT3Bitmap2* ToolBitmap(int slot) const;
    const gfx::CBitmap* ToolIcon(int slot) const;

    // After the system colours changed: the workspace colour is taken, the
    // background follows it when the user asked so (the frames repaint),
    // the tool bitmaps are rebuilt and the card frames repaint.
    void ApplySystemColours(ColorSet* colors, bool followSystemWorkspace, CMainFrames* frames, CPanelFrames* panels);
    COLORREF WorkspaceColour() const { return m_workspace; }

private:
    std::array<HCURSOR, kCursorCount> m_cursors{};
    std::array<bool, kCursorCount> m_ownCursor{};
    bool m_cursorsLoaded = false;
    std::array<std::unique_ptr<CT3Bitmap2>, 3> m_toolBitmaps;
    std::array<const gfx::CBitmap*, kToolIconCount> m_icons{};
    COLORREF m_workspace = RGB(171, 171, 171);
};
