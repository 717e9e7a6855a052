#pragma once
// The Hanging Protocol toolbar's layout drop list (1238) in the running
// viewer, and a pick in it as the user makes one: a click on its arrow, a
// click on the row.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/program/Program.h"
#include "app/program/ProgramHanging.h"
#include "platform/Display.h"
#include "platform/WindowObject.h"
#include "tests/program/ActivePanelSupport.h"
#include "widgets/ButtonList.h"
#include "widgets/StateButton.h"
#include "widgets/ToolListWnd.h"

namespace program_test {

// The visible drop list of the command item `id` on the master frame, or null.
inline CTQDropList* DropListOfItem(CProgram& program, int32_t id) {
    CTQDropList* found = nullptr;
    EnumChildWindows(program.Frames().MasterFrameWindow(), [&](HWND child) {
        auto* drop = dynamic_cast<CTQDropList*>(CWindowObject::FromHandle(child));
        if (drop && drop->GetId() == id && IsWindowVisible(child)) found = drop;
        return found ? FALSE : TRUE;
    });
    return found;
}

// The visible layout drop list on the master frame, or null.
inline CTQDropList* LayoutDropList(CProgram& program) { return DropListOfItem(program, 1238); }

// Opens the drop list and clicks the row of that text among `rows` (the
// rows the list shows, top to bottom); false when the list, its pop-up or a
// visible row of that name is missing.
inline bool PickInDropList(CProgram& program, CTQDropList* drop, const std::vector<std::string>& rows,
                           const std::string& name) {
    if (!drop || !drop->GetArrowButton()) return false;
    ClickWindow(drop->GetArrowButton()->GetSafeHwnd());
    InputsDrain(program);
    CTQToolListWnd* popup = drop->GetPopupList();
    const auto at = std::find(rows.begin(), rows.end(), name);
    if (!popup || at == rows.end()) return false;
    const int row = static_cast<int>(at - rows.begin());
    const int y = 2 * popup->Border() + row * popup->RowHeight() + popup->RowHeight() / 2 - popup->Scroll().offset;
    RECT r{};
    GetWindowRect(popup->GetSafeHwnd(), &r);
    if (y <= 0 || r.top + y >= r.bottom) return false;
    InjectMouseMove(POINT{r.left + 20, r.top + y});
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
    InputsDrain(program);
    return !drop->IsOpen();
}

// Opens the drop list and clicks the layout's row.
inline bool PickLayoutInDropList(CProgram& program, const std::string& name) {
    return PickInDropList(program, LayoutDropList(program), program.Protocols()->Protocols().Manager().RowTexts(), name);
}

}  // namespace program_test
