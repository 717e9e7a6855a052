#pragma once
// Clicks on a dialog's controls, as the dialog tests inject them.

#include <gtest/gtest.h>

#include <string>

#include "app/dialogs/QVDialog.h"
#include "platform/Display.h"
#include "platform/WindowObject.h"
#include "widgets/ListWnd.h"

namespace dialog_test {

inline POINT Centre(RECT r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// The centre of the dialog's widget for a button text or a check box id.
inline POINT WidgetCentre(CQVDialog& dialog, const std::string& buttonText, int checkId = 0) {
    for (const auto& item : dialog.Controls()) {
        const bool wanted = checkId ? item->kind == EUIControlKind::StateButton && item->id == checkId
                                    : item->kind == EUIControlKind::Button && item->text == buttonText;
        if (!wanted) continue;
        RECT r{};
        GetWindowRect(dynamic_cast<CWindowObject*>(item->widget)->GetSafeHwnd(), &r);
        return Centre(r);
    }
    ADD_FAILURE() << "no control " << buttonText << " " << checkId;
    return {0, 0};
}

inline void Click(POINT at) {
    InjectMouseMove(at);
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
}

// A click on a row of a dialog's list (one not scrolled).
inline void ClickListRow(CQVDialog& dialog, int list, int row) {
    auto* window = dynamic_cast<CTQListWnd*>(CWindowObject::FromHandle(dialog.ControlWindow(list)));
    ASSERT_NE(window, nullptr) << list;
    RECT r{};
    GetWindowRect(window->GetSafeHwnd(), &r);
    Click(POINT{r.left + 40, r.top + 2 * window->Border() + row * window->RowHeight() + window->RowHeight() / 2});
}

}  // namespace dialog_test
