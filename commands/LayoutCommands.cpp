#include "commands/LayoutCommands.h"

#include <functional>

#include "commands/BuiltInCommands.h"
#include "commands/CommandManager.h"
#include "commands/CommandsContainer.h"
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
    auto follow = [manager, id, get] {
        if (CTQSystemItem* toggle = manager ? manager->GetVariable(id) : nullptr) toggle->SetValue(get() ? 1 : 0);
    };
    follow();
    SetCommandBody(registry, id, [set, follow](ICommandData* data) {
        int32_t on = 0;
        if (!IntArgument(data, on)) return 0;
        set(on != 0);
        follow();
        return 0;
    });
}

int FillListValue(CCommandManager* manager) {
    CTQSystemItem* list = manager ? manager->GetVariable(kGridFillModeList) : nullptr;
    return list ? list->GetValue() : 0;
}

}  // namespace

int ResolveGridFillMode(int mode, int listValue) {
    if (mode == 0) mode = listValue;
    return mode >= kGridFillEmpty && mode <= kGridFillAllStudies ? mode : kGridFillEmpty;
}

bool GridSizeFor(int x, int y, int& columns, int& rows) {
    if (x < 0 || y < 0 || x > kMaxGridSide || y > kMaxGridSide) return false;
    columns = x == 0 ? 2 : y == 0 ? 1 : x;
    rows = x == 0 ? 1 : y == 0 ? 2 : y;
    return true;
}

void InstallLayoutCommands(ITQCom& registry, CCommandManager* manager, ILayoutCommandServices* services) {
    const int32_t ids[] = {kCommandSetGridMode,  kCommandSetGridDefMode, kCommandSetGridFillMode,
                           kCommandSetEditMode,  kCommandLayoutReset,    kCommandLayoutResetPage,
                           kCommandShowGridMatrix, kCommandShowTileMatrix, kCommandSetLockedGridLines,
                           kCommandStackSeries};
    if (!services) {
        for (int32_t id : ids) SetCommandBody(registry, id, nullptr);
        return;
    }
    SetCommandBody(registry, kCommandSetGridMode, [services, manager](ICommandData* data) {
        auto* grid = dynamic_cast<CCD_Data<SGridModeData>*>(data);
        int columns = 0, rows = 0;
        if (!grid || !GridSizeFor(grid->value.x, grid->value.y, columns, rows)) return 0;
        services->SetGridMode(columns, rows, ResolveGridFillMode(grid->value.mode, FillListValue(manager)));
        return 0;
    });
    // The packed size of the layout menu's entries: columns in the low
    // half, rows in the high half, each signed; always into empty cells.
    SetCommandBody(registry, kCommandSetGridDefMode, [services](ICommandData* data) {
        int32_t packed = 0;
        if (!IntArgument(data, packed)) return 0;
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
