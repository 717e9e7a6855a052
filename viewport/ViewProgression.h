#pragma once
// Reading a magnified image view by view: the image area is cut into a
// grid of cell-sized views that overlap a little, and each step pans the
// image so that the next view fills the cell, left to right and top to
// bottom (right to left when reversed). One lives in each displayed image;
// the image sets the area and the overlap, calls Setup when the reader
// starts, applies the pan offsets Step writes, and draws the overlay icon
// whose right-click menu steps or leaves the progression.

#include <cstdint>
#include <functional>

#include "imaging/OverlayIconMouseEvent.h"
#include "platform/Types.h"

// A point of an image relative to its size (0-1 across, 0-1 down), as a
// linked panel's step passes the leading view's centre.
struct SProgressionPoint {
    double x = 0.0, y = 0.0;
};

class CViewProgression : public IOverlayIconMouseEvent {
public:
    // The entries of the icon's menu (also their texts' string ids).
    static constexpr int kNextView = 5350, kPreviousView = 5351, kExitProgression = 5352;
    static constexpr int kStopped = 0, kRunning = 1, kLastReached = 2, kFailed = 3;

    CViewProgression() = default;
    virtual ~CViewProgression() = default;

    // The overlap between neighbouring views, 0-99 percent; other values
    // (a setting, a macro) are refused and the overlap stays.
    bool SetOverlapPercent(int percent);
    int GetOverlapPercent() const { return m_overlapPercent; }

    // The grid for the present area and a cell of width x height pixels;
    // the position goes back before the first view, the state to running.
    // False, with nothing changed, when a step would be 0 pixels (a cell
    // too small for the overlap) or the area is empty.
    bool Setup(int width, int height);
    // One view forward or back: `offset` becomes the new view's pan offset;
    // with a shift, the shift is added to `offset` instead. True.
    bool Step(POINT& offset, bool forward, const POINT* shift);

    // A right-button release on the icon opens the menu through
    // `chooseFromMenu` (the point in the tile window's client coordinates;
    // it returns the chosen entry, 0 when dismissed) and hands the choice
    // to `onMenuChoice`; a right press is taken without a menu; other
    // buttons are not handled.
    bool OnOverlayIconMouseEvent(int32_t iconId, int32_t phase, int32_t button, POINT point,
                                 IImageProcessingManager* tile) override;
    std::function<int(POINT client, IImageProcessingManager* tile)> chooseFromMenu;
    std::function<void(int entry, IImageProcessingManager* tile)> onMenuChoice;

    // The displayed image's rectangle in the cell's pixels.
    RECT area{};
    int state = kStopped;
    int savedState = kStopped;
    bool frozen = false;
    bool reversed = false;

    // What the displayed image keeps of its progression beside the grid:
    // the display scales and orientation it started with (-1.0: off), the
    // overlap setting it was started under, the state of the panel that led
    // a linked step, the edges with more views beyond them (left, right,
    // top, bottom), whether the user moved the view since the last step,
    // and the display from before the start.
    struct SSavedView {
        double scaleX = 0.0, scaleY = 0.0;
        double zoomX = 1.0, zoomY = 1.0;
        POINT origin{};
        double originX = 0.0, originY = 0.0;
        int zoomFlags = 0;
        bool valid = false;
    };
    double startScaleX = -1.0, startScaleY = -1.0;
    int startOrientation = 0;
    int takenSetting = 8;
    int leaderState = kStopped;
    bool edges[4] = {false, false, false, false};
    bool moved = false;
    SSavedView saved;
    // Everything back to a fresh tile's values (stopped, no grid).
    void Clear();

    int Columns() const { return m_columns; }
    int Rows() const { return m_rows; }
    int Count() const { return m_count; }
    int Index() const { return m_index; }
    int Column() const { return m_column; }
    int Row() const { return m_row; }
    SIZE StepSize() const { return m_step; }
    POINT Start() const { return m_start; }
    // The cell size the grid was made for.
    SIZE ViewSize() const { return m_view; }
    // The column as the view shows it (counted from the left when reversed).
    int ShownColumn() const { return reversed ? m_columns - m_column - 1 : m_column; }

private:
    int m_overlapPercent = 8;
    float m_overlap = 0.08f;
    POINT m_start{};
    int m_columns = 0, m_rows = 0;
    SIZE m_step{};
    SIZE m_view{};
    int m_column = 0, m_row = 0, m_index = 0, m_count = 0;
};
