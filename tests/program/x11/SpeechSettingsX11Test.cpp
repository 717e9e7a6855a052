// The settings window on the X11 backend, worked with the server's pointer
// and keyboard: with the report frame's page shown, the reader opens Tools
// -> "Options ...", types "speech recognition tools" into the search field,
// picks the report page's own engine, types the user name and the password
// into the page built again for it, and clicks "OK". The report page's own
// speech is then loaded for that user (its page functions say so), and the
// settings hold the password protected only.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/frames/PanelFrames.h"
#include "app/program/Program.h"
#include "app/shell/AppShell.h"
#include "app/shell/QVApp.h"
#include "reports/panels/ReportPanel.h"
#include "settings/ProtectedText.h"
#include "settingsui/SettingsItems.h"
#include "settingsui/SettingsManagerWnd.h"
#include "tests/program/x11/X11ProgramSupport.h"

namespace speech_settings_x11 {

using namespace x11_program;

class SpeechSettingsX11 : public X11ProgramTest {};

// Letters, digits and blanks as the server's keyboard types them.
void TypeText(Display* dpy, const std::string& text) {
    for (const char c : text) {
        const std::string name = c == ' ' ? "space" : std::string(1, c);
        PressKey(dpy, XStringToKeysym(name.c_str()));
    }
}

HWND WidgetOfValue(CSettingsPageView& view, const void* value) {
    for (const auto& control : view.Controls())
        if (static_cast<const void*>(&control->value) == value || static_cast<const void*>(control->textData) == value)
            if (auto* widget = dynamic_cast<CWindowObject*>(control->widget)) return widget->GetSafeHwnd();
    return nullptr;
}

const CSettingsPageView::SBound* ItemLabelled(CSettingsManagerWnd& window, const std::string& label) {
    if (!window.View()) return nullptr;
    for (const auto& bound : window.View()->Bound())
        if (auto* item = dynamic_cast<CSettingsDefaultItem*>(bound.item))
            if (item->Label() == label) return &bound;
    return nullptr;
}

std::string PageCalls(CReportPanel& panel) {
    return panel.View() ? panel.View()->CallFunction("getGlobalSpeechCalls", {}).text : std::string();
}

TEST_F(SpeechSettingsX11, TheEngineChosenInTheSettingsWindowLoadsTheReportPagesOwnSpeechForItsUser) {
    CReportPanel* panel = nullptr;
    bool pageShown = false, searched = false, rebuilt = false, userTyped = false, passwordTyped = false,
         closed = false;
    std::string callsBefore, callsAfter;
    std::u16string stored;
    SViewerHooks hooks;
    hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& dialog) {
        auto* window = dynamic_cast<CSettingsManagerWnd*>(&dialog);
        if (!window) {
            dialog.EndModalLoop(2);
            return;
        }
        CXTestHand hand(dpy, program);
        POINT at{};
        ASSERT_TRUE(DialogControlAt(*window, EUIControlKind::TextInput, "Filter...", at));
        toolbars_walk::Click(hand, at, VK_LBUTTON);
        TypeText(dpy, "speech recognition tools");
        searched = X11LoopUntil(program, [&] {
            return window->Page().Shown() && window->Page().Shown()->m_name == "Speech recognition tools";
        });
        if (!searched) return window->EndModalLoop(2);
        const CSettingsPageView::SBound* engines = ItemLabelled(*window, "Speech engine");
        ASSERT_TRUE(engines && engines->rows && engines->defaultButton);
        // At its default the list is greyed: freed first.
        toolbars_walk::Click(hand, toolbars_walk::Centre(WidgetOfValue(*window->View(), engines->defaultButton)),
                             VK_LBUTTON);
        // The page may be built again meanwhile: the item is looked up afresh.
        ASSERT_TRUE(X11LoopUntil(program, [&] {
            engines = ItemLabelled(*window, "Speech engine");
            return engines && engines->defaultButton && engines->defaultButton->Get() == 0;
        }));
        // The engine's row, chosen as its click does.
        STQListItemPtr row(engines->rows, STQListItemPtr::At::First);
        ASSERT_TRUE(row.FindIf([](const IListData* r) { return r->GetName() == "Belux Globalspeech"; }, false));
        engines->rows->Select(row);
        rebuilt = X11LoopUntil(program, [&] { return ItemLabelled(*window, "Password") != nullptr; });
        if (!rebuilt) return window->EndModalLoop(2);
        // Each look at the item finds it afresh: the page may be built again.
        const auto type = [&](const char* label, const std::string& text) {
            const CSettingsPageView::SBound* field = ItemLabelled(*window, label);
            if (!field || !field->text || !field->defaultButton) return false;
            toolbars_walk::Click(hand, toolbars_walk::Centre(WidgetOfValue(*window->View(), field->defaultButton)),
                                 VK_LBUTTON);
            if (!X11LoopUntil(program, [&] {
                    field = ItemLabelled(*window, label);
                    return field && field->text && field->text->IsEnabled();
                }))
                return false;
            toolbars_walk::Click(hand, toolbars_walk::Centre(WidgetOfValue(*window->View(), field->text)), VK_LBUTTON);
            TypeText(dpy, text);
            return X11LoopUntil(program, [&] {
                field = ItemLabelled(*window, label);
                return field && field->text && field->text->Get().size() == text.size();
            });
        };
        userTyped = type("User name", "drsmith");
        passwordTyped = type("Password", "zebra7pass");
        PaintNow();
        if (const char* pictures = std::getenv("QV_TEST_PICTURES"))
            if (auto shot = GetWindowSurface(window->GetSafeHwnd()))
                shot->SavePng(std::string(pictures) + "/settings-speech-x11.png");
        HWND ok = nullptr;
        for (const auto& item : window->Controls())
            if (item->kind == EUIControlKind::Button && item->text == "OK")
                if (auto* b = dynamic_cast<CWindowObject*>(item->widget)) ok = b->GetSafeHwnd();
        ASSERT_NE(ok, nullptr);
        toolbars_walk::Click(hand, toolbars_walk::Centre(ok), VK_LBUTTON);
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CAppShell* shell = program.Frames().Shell();
        if (!shell) return true;
        CXTestHand hand(dpy, program);
        const HWND master = program.Frames().MasterFrameWindow();
        // The report frame from the Session menu, with the study's page.
        CPanelFrames& frames = shell->Panels();
        EXPECT_TRUE(toolbars_walk::PickMenuEntry(hand, master, 11001, 985));
        X11LoopUntil(program, [&] {
            panel = dynamic_cast<CReportPanel*>(frames.ReportPanels().CurrentPanel(false));
            return panel && (panel->PageShown() || panel->PageFailed());
        });
        pageShown = panel && panel->PageShown();
        if (!pageShown) return true;
        callsBefore = PageCalls(*panel);
        // Tools > Options ...: the window runs (and the hook works it) inside the click.
        EXPECT_TRUE(toolbars_walk::PickMenuEntry(hand, master, 11004, 1221));
        closed = X11LoopUntil(program, [&] { return toolbars_walk::Shown<CSettingsManagerWnd>().empty(); });
        X11LoopUntil(program, [&] { return PageCalls(*panel).find("load drsmith") != std::string::npos; });
        callsAfter = PageCalls(*panel);
        program.App().Settings().GetStringW("Local/SpeechRecog/Globalspeech/Password", stored, false);
        return true;
    };
    const SViewerRun run = RunViewer({launch}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_TRUE(pageShown) << "the report frame's page";
    EXPECT_TRUE(searched);
    EXPECT_TRUE(rebuilt) << "the page built again with the engine's fields";
    EXPECT_TRUE(userTyped);
    EXPECT_TRUE(passwordTyped);
    EXPECT_TRUE(closed) << "OK closed the window";
    EXPECT_EQ(callsBefore.find("load"), std::string::npos) << callsBefore;
    EXPECT_NE(callsAfter.find("isInitialized|load drsmith"), std::string::npos) << callsAfter;
    const std::string sealed(stored.begin(), stored.end());
    EXPECT_TRUE(protected_text::IsSealed(sealed)) << "kept protected";
    EXPECT_EQ(sealed.find("zebra7pass"), std::string::npos);
}

}  // namespace speech_settings_x11
