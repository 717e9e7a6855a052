#pragma once
// The layout commands' actions in the running viewer: the grid of the
// active page, layout edit mode, the layout resets and the grid and tile
// pickers, on the frames' grid collection. User-interface thread only.

#include <functional>

#include "commands/LayoutCommands.h"

class CGridCell;
class CGridOperation;
class CGridPage;
class CShellFrames;

class CProgramLayoutCommands final : public ILayoutCommandServices {
public:
    explicit CProgramLayoutCommands(CShellFrames& frames) : m_frames(frames) {}
    // The application's option, saved with its settings.
    int* gridLinesLocked = nullptr;
    // Puts the series of the active study (true) or of every study into the
    // page's empty cells in order, from the `first`-th on (those before went
    // to earlier pages); the number placed (null: none are).
    std::function<int(CGridPage& page, bool activeStudy, int first)> fillSeries;
    // How many series `fillSeries` has to place in all (null: as many as
    // the pages take; no page is added for them then).
    std::function<int(bool activeStudy)> seriesCount;
    // Whether an active study is known ("SetGridMode" kind 3 falls back to 4).
    std::function<bool()> hasActiveStudy;
    // Stacks the series a stack mode gathers into the cell given (the active
    // cell, else the first of the active page; null without a page) or one
    // per cell (null: "StackSeries" does nothing).
    std::function<void(CGridCell* cell, int mode)> stackSeries;
    // Told after a command changed which images the page shows (a new grid,
    // a page reset, stacked series): labels that follow the images, such as
    // the spine labels, are brought to the new ones.
    std::function<void()> imagesShownChanged;
    // The bracket a new grid runs in (null: only the redraw batch).
    CGridOperation* gridOperation = nullptr;

    // Every page of the active virtual page gets the grid; the page records
    // the command text that rebuilds it ("SetGridMode( c, r, kind);").
    void SetGridMode(int columns, int rows, int fill) override;
    void SetEditMode(bool on) override;
    bool IsEditMode() override;
    void SetGridLinesLocked(bool locked) override {
        if (gridLinesLocked) *gridLinesLocked = locked ? 1 : 0;
    }
    bool AreGridLinesLocked() override { return gridLinesLocked && *gridLinesLocked != 0; }
    void ResetLayout() override;
    void ResetLayoutPage() override;
    void ShowLayoutPicker(bool tiles) override;
    void StackSeries(int mode) override;

    // The page the layout commands change: the page of the active cell, else
    // the shown page of the active frame, else the master frame's.
    CGridPage* ActivePage();

private:
    CShellFrames& m_frames;
};
