#pragma once
// The print window in the running viewer as the reader reaches it: Session
// > Print > an entry, clicked in the frame's menu, and a button of a dialog
// pressed with the mouse.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/program/Program.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "print/PrintManager.h"
#include "print/PrintWindow.h"
#include "viewport/TileView.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ToolbarsWalk.h"
#include "widgets/Button.h"
#include "widgets/Menu.h"
#include "widgets/MessageBox.h"

namespace print_program {

using namespace program_test;

// The built-in profile's Session menu, its Print sub-menu and the entry of
// "AddSeriesToPrintPanel".
inline constexpr int32_t kSessionMenu = 11001, kPrintMenu = 10032, kAddSeries = 42732;
inline constexpr int32_t kPrintEntry = 1258, kAddImage = 42730;
// Its Save sub-menu.
inline constexpr int32_t kSaveMenu = 10033;

// Session > the sub-menu > the entry, clicked in the frame's menu as a
// reader does; its text when asked. False (with the failure told) when a
// step is missing.
inline bool ClickSessionSubMenuEntry(CProgram& program, int32_t subMenuId, int32_t entryId, std::string* text = nullptr) {
    ResetInput();
    const HWND master = program.Frames().MasterFrameWindow();
    CHeadlessHand hand(program);
    CTQMenu* session = toolbars_walk::MenuOfGroup(master, kSessionMenu);
    EXPECT_NE(session, nullptr) << "the main menu's Session";
    if (session == nullptr) return false;
    toolbars_walk::Click(hand, toolbars_walk::Centre(session->GetSafeHwnd()), VK_LBUTTON);
    EXPECT_TRUE(session->IsOpen() && session->GetMenuBody()) << "Session opens";
    if (!session->GetMenuBody()) return false;
    CTQMenu* subMenu = toolbars_walk::MenuOfGroup(session->GetMenuBody()->GetSafeHwnd(), subMenuId);
    EXPECT_NE(subMenu, nullptr) << "Session > " << subMenuId;
    if (subMenu == nullptr) return false;
    toolbars_walk::Click(hand, toolbars_walk::Centre(subMenu->GetSafeHwnd()), VK_LBUTTON);
    EXPECT_TRUE(subMenu->IsOpen() && subMenu->GetMenuBody()) << "the sub-menu " << subMenuId << " opens";
    if (!subMenu->GetMenuBody()) return false;
    CTQButton* entry = toolbars_walk::ButtonOfItem(subMenu->GetMenuBody()->GetSafeHwnd(), entryId);
    EXPECT_NE(entry, nullptr) << "Session > " << subMenuId << " > " << entryId;
    if (entry == nullptr) return false;
    if (text != nullptr) *text = entry->GetItem() != nullptr ? entry->GetItem()->GetName() : std::string();
    toolbars_walk::Click(hand, toolbars_walk::Centre(entry->GetSafeHwnd()), VK_LBUTTON);
    ResetInput();
    return true;
}

// Session > Print > the entry.
inline bool ClickSessionPrintEntry(CProgram& program, int32_t entryId, std::string* text = nullptr) {
    return ClickSessionSubMenuEntry(program, kPrintMenu, entryId, text);
}

inline void PressButton(CTQFloatingWindow& dialog, const std::string& text) {
    POINT at{};
    ASSERT_TRUE(DialogControlAt(dialog, EUIControlKind::Button, text, at)) << text;
    InjectMouseMove(at);
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
}

// Runs `then` once the dialog window `watched` names has closed (a dialog
// opened by a click runs inside it).
inline void AfterClosed(CProgram& program, HWND owner, const HWND& watched, std::vector<std::function<void()>> then) {
    auto wait = std::make_shared<std::function<void()>>();
    *wait = [&program, owner, &watched, then, weak = std::weak_ptr<std::function<void()>>(wait)] {
        auto self = weak.lock();
        if (!self || !IsWindow(owner) || ::testing::Test::HasFatalFailure()) return;
        if (watched == nullptr || IsWindow(watched)) {
            program.Post([self] { (*self)(); });
            return;
        }
        RunDialogSteps(program, owner, then);
    };
    program.Post([wait] { (*wait)(); });
}

// Presses that button of a box when it has one, else its first.
inline void AnswerBox(CTQMessageBox& box, int button) {
    const std::vector<int>& buttons = box.ButtonIds();
    if (buttons.empty()) return;
    box.OnButton(std::find(buttons.begin(), buttons.end(), button) != buttons.end() ? button : buttons.front());
}

// The step after a print that should have closed the window: one that is
// still shown is noted and closed with its button.
inline std::function<void()> CloseIfStillOpen(CPrintWnd* print, bool& stayedOpen) {
    return [print, &stayedOpen] {
        if (!IsWindowVisible(print->GetSafeHwnd())) return;
        stayedOpen = true;
        PressButton(*print, "Close");
    };
}

// Runs `then` once the print manager's window has gone, checked after every
// message the program handles from now on (a timer's check could come after
// the run has ended on the window's close). For the few moments of a print.
inline void WhenPrintWindowGone(CProgram& program, CPrintManager& manager, std::function<void()> then) {
    auto wait = std::make_shared<std::function<void()>>();
    *wait = [&program, &manager, then, weak = std::weak_ptr<std::function<void()>>(wait)] {
        auto self = weak.lock();
        if (!self || ::testing::Test::HasFatalFailure()) return;
        if (manager.Window() != nullptr) {
            program.Post([self] { (*self)(); });
            return;
        }
        then();
    };
    program.Post([wait] { (*wait)(); });
}

// The texts of the print window's "Apply layout:" entries.
inline std::vector<std::string> EntryTexts(const CPrintWnd& print) {
    std::vector<std::string> texts;
    for (const auto& entry : print.LayoutEntries()) texts.push_back(entry.text);
    return texts;
}

// The number of images of the series a view shows.
inline size_t SeriesSizeOf(CTileView& view) {
    size_t size = 0;
    if (auto* group = dynamic_cast<CDcvGroup*>(view.GetTile()->GetImage()->GetGroup()))
        group->ForEachImage([&](CDcvImage*) { ++size; });
    return size;
}

}  // namespace print_program
