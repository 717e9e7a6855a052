/*
 * Binds the grid, edit mode, reset, picker and stacking commands to an ILayoutCommandServices, and
 * converts layout steps to and from text. InstallLayoutCommands stores a lambda per command id;
 * when run, a lambda unpacks its argument, checks the range and calls the services, or sets the
 * fill-mode list. Bad arguments do nothing and still return 0. ParseLayoutScript goes the other
 * way: it checks each step's shape, lets CMacroData parse it, and accepts it only if the command
 * writes the same text back.
 */
#include "commands/LayoutCommands.h"

#include <cstdio>
#include <functional>

#include "commands/BuiltInCommands.h"
#include "commands/CommandManager.h"
#include "commands/CommandsContainer.h"
#include "commands/Macro.h"
#include "commands/SystemItem.h"
#include "commands/ViewerCommands.h"

using namespace Corvane;

namespace {

constexpr int32_t kCommandSetGridMode = 1265, kCommandSetGridDefMode = 1401, kCommandSetGridFillMode = 1507,
                  kCommandSetEditMode = 1237, kCommandLayoutReset = 1259, kCommandLayoutResetPage = 1261,
                  kCommandShowGridMatrix = 1313, kCommandShowTileMatrix = 1314, kCommandSetLockedGridLines = 1528,
                  kCommandStackSeries = 1301;
// The stack modes "StackSeries" takes (their names are the panel state line's).
constexpr int32_t kStackModes = 26;

// An on/off command whose toolbar toggle follows the state it sets.
void SetToggleBody(ITQCom& registry, CCommandManager* manager, int32_t id, std::function<void(bool)> set,
                   std::function<bool()> get) {
    // The toggle is looked up by id on each call instead of being kept, so a missing manager or
    // item only means that nothing is shown.
    auto follow = [manager, id, get] {
        if (CTQSystemItem* toggle = manager ? manager->GetVariable(id) : nullptr) toggle->SetValue(get() ? 1 : 0);
    };
    // Reads the state once during installation, so the services must already be able to answer
    // their getters.
    follow();
    SetCommandBody(registry, id, [set, follow](ICommandData* data) {
        int32_t on = 0;
        if (!IntArgument(data, on)) return 0;
        set(on != 0);
        // The toggle takes what `get` reports, not the requested value, so it stays right if the
        // owner did not take the change.
        follow();
        return 0;
    });
}

// Returns 0 when there is no list; ResolveGridFillMode then falls back to kGridFillEmpty.
int FillListValue(CCommandManager* manager) {
    CTQSystemItem* list = manager ? manager->GetVariable(kGridFillModeList) : nullptr;
    return list ? list->GetValue() : 0;
}

}  // namespace

int ResolveGridFillMode(int mode, int listValue) {
    // The list counts only for mode 0: mode 0 with list value 3 gives 3, and mode 0 with list
    // value 0 gives 1. A mode of 7 gives 1 whatever the list holds.
    if (mode == 0) mode = listValue;
    return mode >= kGridFillEmpty && mode <= kGridFillAllStudies ? mode : kGridFillEmpty;
}

bool GridSizeFor(int x, int y, int& columns, int& rows) {
    if (x < 0 || y < 0 || x > kMaxGridSide || y > kMaxGridSide) return false;
    // A zero side picks a fixed grid and the other side is ignored: (0, 5) gives 2 x 1, (5, 0)
    // gives 1 x 2. Columns are tested first, so (0, 0) is 2 x 1. On false the outputs are left
    // untouched.
    columns = x == 0 ? 2 : y == 0 ? 1 : x;
    rows = x == 0 ? 1 : y == 0 ? 2 : y;
    return true;
}

void InstallLayoutCommands(ITQCom& registry, CCommandManager* manager, ILayoutCommandServices* services) {
    // Must name every command bound below: on uninstall, an id left out would keep a lambda with
    // the old `services` pointer.
    const int32_t ids[] = {kCommandSetGridMode,  kCommandSetGridDefMode, kCommandSetGridFillMode,
                           kCommandSetEditMode,  kCommandLayoutReset,    kCommandLayoutResetPage,
                           kCommandShowGridMatrix, kCommandShowTileMatrix, kCommandSetLockedGridLines,
                           kCommandStackSeries};
    if (!services) {
        for (int32_t id : ids) SetCommandBody(registry, id, nullptr);
        return;
    }
    SetCommandBody(registry, kCommandSetGridMode, [services, manager](ICommandData* data) {
        // An argument of another type casts to null, and the command then does nothing.
        auto* grid = dynamic_cast<CCD_Data<SGridModeData>*>(data);
        int columns = 0, rows = 0;
        if (!grid || !GridSizeFor(grid->value.x, grid->value.y, columns, rows)) return 0;
        // The list is read on each run, so a changed default applies to the next grid.
        services->SetGridMode(columns, rows, ResolveGridFillMode(grid->value.mode, FillListValue(manager)));
        return 0;
    });
    // The packed size of the layout menu's entries: columns in the low
    // half, rows in the high half, each signed; always into empty cells.
    SetCommandBody(registry, kCommandSetGridDefMode, [services](ICommandData* data) {
        int32_t packed = 0;
        if (!IntArgument(data, packed)) return 0;
        // For example 196610 (0x00030002) is 2 columns and 3 rows. The 16-bit cast turns 0xFFFF
        // into -1, which the check below refuses; a 0 is refused too, not replaced as in
        // GridSizeFor.
        const int columns = static_cast<int16_t>(packed & 0xFFFF);
        const int rows = static_cast<int16_t>((static_cast<uint32_t>(packed) >> 16) & 0xFFFF);
        if (columns >= 1 && rows >= 1 && columns <= kMaxGridSide && rows <= kMaxGridSide)
            services->SetGridMode(columns, rows, kGridFillEmpty);
        return 0;
    });
    // The list item's value is the fill mode; a run from a macro or a
    // shortcut moves the list to it.
    SetCommandBody(registry, kCommandSetGridFillMode, [manager](ICommandData* data) {
        int32_t mode = 0;
        CTQSystemItem* list = manager ? manager->GetVariable(kGridFillModeList) : nullptr;
        // A mode out of range is refused here and the list keeps its value, unlike
        // ResolveGridFillMode, which falls back to empty cells.
        if (!IntArgument(data, mode) || !list || mode < kGridFillEmpty || mode > kGridFillAllStudies) return 0;
        if (list->GetValue() != mode) list->SetValue(mode);
        return 0;
    });
    // Each toggle shows the state as it is afterwards (and from the start on).
    SetToggleBody(registry, manager, kCommandSetEditMode, [services](bool on) { services->SetEditMode(on); },
                  [services] { return services->IsEditMode(); });
    SetToggleBody(registry, manager, kCommandSetLockedGridLines,
                  [services](bool on) { services->SetGridLinesLocked(on); },
                  [services] { return services->AreGridLinesLocked(); });
    SetCommandBody(registry, kCommandLayoutReset, [services](ICommandData*) {
        services->ResetLayout();
        return 0;
    });
    SetCommandBody(registry, kCommandLayoutResetPage, [services](ICommandData*) {
        services->ResetLayoutPage();
        return 0;
    });
    SetCommandBody(registry, kCommandShowGridMatrix, [services](ICommandData*) {
        services->ShowLayoutPicker(false);
        return 0;
    });
    SetCommandBody(registry, kCommandShowTileMatrix, [services](ICommandData*) {
        services->ShowLayoutPicker(true);
        return 0;
    });
    // A mode from a macro or a peer outside the table does nothing.
    SetCommandBody(registry, kCommandStackSeries, [services](ICommandData* data) {
        int32_t mode = -1;
        if (IntArgument(data, mode) && mode >= 0 && mode < kStackModes) services->StackSeries(mode);
        return 0;
    });
}

std::string GridModeCommandText(int columns, int rows, int kind) {
    char text[80];
    // Three int values of up to 11 characters each plus the fixed text need 53 bytes with the
    // terminator, so `text` cannot be cut short.
    std::snprintf(text, sizeof text, "SetGridMode( %d, %d, %d);", columns, rows, kind);
    return text;
}

std::string StackSeriesCommandText(int mode) {
    char text[40];
    std::snprintf(text, sizeof text, "StackSeries( %d);", mode);
    return text;
}

namespace {

bool IsBlankChar(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string WithoutBlanks(std::string_view text) {
    std::string out;
    for (char c : text)
        if (!IsBlankChar(c)) out += c;
    return out;
}

// "Name(" then one or more signed integers separated by commas, then ")".
bool IsLayoutStep(const std::string& step) {
    // `i` ends up just behind the "(". The names include the bracket, so a longer command name
    // that merely begins alike does not match.
    static constexpr std::string_view kNames[] = {"SetGridMode(", "SetGridDefMode(", "StackSeries("};
    size_t i = std::string::npos;
    for (std::string_view name : kNames)
        if (step.starts_with(name)) i = name.size();
    // Demands at least one character between the brackets, so "StackSeries()" is refused.
    if (i == std::string::npos || step.size() < i + 2 || step.back() != ')') return false;
    const size_t end = step.size() - 1;
    while (i < end) {
        if (step[i] == '-') ++i;
        const size_t digits = i;
        while (i < end && step[i] >= '0' && step[i] <= '9') ++i;
        // At most 9 digits, so a value always fits an int32_t.
        if (i == digits || i - digits > 9) return false;
        if (i < end && step[i++] != ',') return false;
        // Without this test "StackSeries(2,)" would pass: the comma is stepped over, `i` reaches
        // `end` and the loop stops.
        if (i == end && step[end - 1] == ',') return false;
    }
    return true;
}

}  // namespace

bool ParseLayoutScript(std::string_view text, ITQCom& registry, CMacroData& out) {
    // Emptied first, so each refusal below leaves no steps in `out`. The steps are gathered in
    // `parsed` and handed over only at the end.
    out.RemoveAllSteps();
    if (text.size() > kMaxLayoutScriptLength) return false;
    CMacroData parsed;
    int steps = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string step = WithoutBlanks(text.substr(start, end - start));
        // The last step needs its ";" as well; only blanks may follow the final one.
        const bool closed = end < text.size();
        start = end + 1;
        // Empty steps, as in ";;", are passed over and do not count towards the limit.
        if (step.empty()) continue;
        if (!closed || ++steps > kMaxLayoutScriptSteps || !IsLayoutStep(step)) return false;
        // The command must read the step whole: written back, it is the same text.
        CMacroData one;
        one.ParseText(step + ";", &registry);
        // ParseText skips an unknown command without an error, so the step count is what reveals
        // it.
        if (one.Steps().size() != 1) return false;
        std::string written;
        one.WriteText(written);
        // Catches what the shape check lets through, such as an argument count or a number that
        // the command writes differently.
        if (WithoutBlanks(written) != step + ";") return false;
        const SCommandData& first = one.Steps().front();
        // The new step shares the argument object by counted reference, so it outlives `one`.
        parsed.AddStep(first.command, first.data.Get());
    }
    // Assignment clones the arguments and also replaces the name and description of `out` with
    // empty ones. An empty script gets here too and succeeds with no steps.
    out = parsed;
    return true;
}
