#pragma once
// The layout commands that the layout toolbar, its pickers and the layout
// menu run: "SetGridMode" and "SetGridDefMode" (the grid of every page of
// the shown layout),
// "SetGridFillMode" (how a new grid is filled), "SetEditMode" (layout edit
// mode), "SetLockedGridLines", "LayoutReset" and "LayoutResetPage", and
// "ShowGridMatrix" and
// "ShowTileMatrix" (the pickers at the cursor), and "StackSeries" (the
// Stacks menu). They unpack their argument
// and hand it to the layout's owner through ILayoutCommandServices, which
// the program installs once its frames and grid exist.

#include <cstdint>
#include <string>
#include <string_view>

class ITQCom;
class CCommandManager;
namespace Corvane {
class CMacroData;
}

// How "SetGridMode" fills a new grid.
enum EGridFillMode : int32_t {
    kGridFillEmpty = 1,         // empty cells
    kGridFillReuse = 2,         // the panels of the old page, in cell order
    kGridFillCurrentStudy = 3,  // the series of the active study
    kGridFillAllStudies = 4,    // the studies of the document
};

// The list item whose value is the default fill mode.
inline constexpr int32_t kGridFillModeList = 1508;

class ILayoutCommandServices {
public:
    virtual ~ILayoutCommandServices() = default;
    // Every page of the shown layout becomes columns x rows, filled as
    // `fill` says (1-4).
    virtual void SetGridMode(int columns, int rows, int fill) = 0;
    virtual void SetEditMode(bool on) = 0;
    virtual bool IsEditMode() = 0;
    // The "Lock grid lines" option: locked lines cannot be dragged.
    virtual void SetGridLinesLocked(bool locked) = 0;
    virtual bool AreGridLinesLocked() = 0;
    // Every page of the layout back to one empty cell per screen.
    virtual void ResetLayout() = 0;
    // The pages of the active layout built again from its stored form.
    virtual void ResetLayoutPage() = 0;
    // Opens the grid picker (tiles: the tile picker) at the cursor on the
    // main frame of the cursor's monitor, or the master frame.
    virtual void ShowLayoutPicker(bool tiles) = 0;
    // "StackSeries": the document's series gathered by the stack mode
    // (0 to kStackModeCount - 1) into one panel or one per cell.
    virtual void StackSeries(int mode) = 0;
};

// Gives the layout commands of `registry` their actions over `services`,
// which must outlive the registry or be uninstalled with nullptr (the
// commands then run and return 0, as before installation). `manager` holds
// the fill-mode list's value; without it the fill mode is "empty cells".
void InstallLayoutCommands(ITQCom& registry, CCommandManager* manager, ILayoutCommandServices* services);

// The grid a "SetGridMode" size asks for: 0 columns gives 2 x 1, 0 rows
// 1 x 2; false for a negative size or more than kMaxGridSide either way
// (a macro or a peer must not make thousands of cells).
bool GridSizeFor(int x, int y, int& columns, int& rows);
inline constexpr int kMaxGridSide = 16;

// A mode of "SetGridMode" as it fills: 0 takes the list's value (1 when
// that is 0 or out of range).
int ResolveGridFillMode(int mode, int listValue);

// The command texts a grid operation records in its virtual page, so that
// a layout replays it: "SetGridMode( c, r, kind);" and "StackSeries( mode);".
std::string GridModeCommandText(int columns, int rows, int kind);
std::string StackSeriesCommandText(int mode);

// A layout script as a virtual page records it (or a stored hanging
// protocol carries it): only "SetGridMode", "SetGridDefMode" and
// "StackSeries" steps, each "Name(integers)" and written as the command
// writes it back (blanks aside), at most kMaxLayoutScriptSteps of them in at
// most kMaxLayoutScriptLength characters. Anything else refuses the whole
// script (false, `out` left empty): a script is never half run.
bool ParseLayoutScript(std::string_view text, ITQCom& registry, Corvane::CMacroData& out);
inline constexpr int kMaxLayoutScriptSteps = 8;
inline constexpr size_t kMaxLayoutScriptLength = 1024;
