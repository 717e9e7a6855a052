// The speech engine chosen in the settings window of the running viewer:
// Tools -> "Options ..." opens it, the reader searches for the page "Speech
// recognition tools", picks the report page's own engine in the page's
// engine list (the page is built again with that engine's fields), frees
// and types the user name and the password, and presses "OK". The engine
// then is the dictation engine with that user and password; the settings
// and every file the viewer wrote hold the password only in its protected
// form, and the profile the archive keeps holds none of it.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/shell/QVApp.h"
#include "settings/PropertyManager.h"
#include "settings/ProtectedText.h"
#include "settingsui/SettingsItems.h"
#include "settingsui/SettingsManagerWnd.h"
#include "tests/program/CustomizeSteps.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ToolbarsWalk.h"
#include "widgets/Button.h"
#include "widgets/Menu.h"

namespace speech_settings_program {

using namespace program_test;
using namespace customize_steps;
namespace fs = std::filesystem;

class SpeechSettingsProgramTest : public ArchiveProgramTest {};

constexpr int32_t kToolsMenuGroup = 11004, kOptionsEntry = 1221;
constexpr const char* kUser = "drsmith";
// A password no file of the viewer holds by chance.
constexpr const char* kPassword = "Qv7-pass-Zebra";

void ClickAtCentre(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    InjectMouseMove(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
}

// The widget of the control whose value (a button's, or a text's) is `value`.
HWND WidgetOf(CSettingsPageView& view, const void* value) {
    for (const auto& control : view.Controls())
        if (static_cast<const void*>(&control->value) == value || static_cast<const void*>(control->textData) == value)
            if (auto* widget = dynamic_cast<CWindowObject*>(control->widget)) return widget->GetSafeHwnd();
    return nullptr;
}

CSettingsManagerWnd* SettingsWindow() {
    const auto shown = toolbars_walk::Shown<CSettingsManagerWnd>();
    return shown.size() == 1 ? shown[0] : nullptr;
}

// The labels of the page's items that show now, in order.
std::vector<std::string> ShownLabels(CSettingsManagerWnd& window) {
    std::vector<std::string> labels;
    if (!window.View()) return labels;
    for (const auto& bound : window.View()->Bound())
        if (auto* item = dynamic_cast<CSettingsDefaultItem*>(bound.item)) {
            HWND widget = bound.text ? WidgetOf(*window.View(), bound.text) : nullptr;
            if (bound.rows || (widget && IsWindowVisible(widget))) labels.push_back(item->Label());
        }
    return labels;
}

const CSettingsPageView::SBound* BoundLabelled(CSettingsManagerWnd& window, const std::string& label) {
    if (!window.View()) return nullptr;
    for (const auto& bound : window.View()->Bound())
        if (auto* item = dynamic_cast<CSettingsDefaultItem*>(bound.item))
            if (item->Label() == label) return &bound;
    return nullptr;
}

bool HoldsText(const fs::path& file, const std::string& text) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    return bytes.find(text) != std::string::npos;
}

TEST_F(SpeechSettingsProgramTest, AChosenEngineRebuildsItsPageAndItsPasswordIsKeptOnlyProtected) {
    CPostedSteps s;
    CSettingsManagerWnd* window = nullptr;
    std::vector<std::string> before, after;
    std::string offered;
    std::u16string storedPassword;
    std::string engineUser, enginePassword, storedUser;
    int engineId = -2;
    const CSettingsPageView::SBound* field = nullptr;
    const CSettingsPageView::SBound* list = nullptr;
    // Frees the item from its default; then a click into its text.
    const auto freeItem = [&](const char* label) {
        field = BoundLabelled(*window, label);
        ASSERT_NE(field, nullptr) << label;
        ASSERT_NE(field->defaultButton, nullptr);
        ClickAtCentre(WidgetOf(*window->View(), field->defaultButton));
    };
    const auto focus = [&] {
        ASSERT_TRUE(field && field->text);
        HWND text = WidgetOf(*window->View(), field->text);
        ASSERT_NE(text, nullptr);
        ClickAtCentre(text);
    };
    s.steps = {
        [&](CProgram& program) {
            CHeadlessHand hand(program);
            CTQMenu* tools = toolbars_walk::MenuOfGroup(program.Frames().MasterFrameWindow(), kToolsMenuGroup);
            ASSERT_NE(tools, nullptr);
            toolbars_walk::Click(hand, toolbars_walk::Centre(tools->GetSafeHwnd()), VK_LBUTTON);
            ASSERT_TRUE(tools->IsOpen() && tools->GetMenuBody());
            CTQButton* entry = toolbars_walk::ButtonOfItem(tools->GetMenuBody()->GetSafeHwnd(), kOptionsEntry);
            ASSERT_NE(entry, nullptr) << "Tools > Options ...";
            ClickAtCentre(entry->GetSafeHwnd());
        },
        [&](CProgram&) {
            ASSERT_NE(window = SettingsWindow(), nullptr);
            POINT at{};
            ASSERT_TRUE(DialogControlAt(*window, EUIControlKind::TextInput, "Filter...", at));
            InjectMouseMove(at);
            InjectMouseButton(VK_LBUTTON, true);
            InjectMouseButton(VK_LBUTTON, false);
        },
        [&](CProgram&) { platform_detail::InjectText(U"speech recognition tools"); },
        [&](CProgram&) {
            ASSERT_NE(window->Page().Shown(), nullptr);
            ASSERT_EQ(window->Page().Shown()->m_name, "Speech recognition tools");
            before = ShownLabels(*window);
            const CSettingsPageView::SBound* engines = BoundLabelled(*window, "Speech engine");
            ASSERT_TRUE(engines && engines->rows && engines->defaultButton) << "the engine list";
            for (IListData* r : engines->rows->Items()) offered += r->GetName() + "|";
            // At its default the list is greyed: the reader frees it first.
            ClickAtCentre(WidgetOf(*window->View(), engines->defaultButton));
        },
        [&](CProgram&) {
            // The engine's row, chosen as its click does.
            list = BoundLabelled(*window, "Speech engine");
            ASSERT_TRUE(list && list->rows);
            STQListItemPtr row(list->rows, STQListItemPtr::At::First);
            ASSERT_TRUE(row.FindIf([](const IListData* r) { return r->GetName() == "Belux Globalspeech"; }, false))
                << "the report page's engine is offered: " << offered;
            list->rows->Select(row);
        },
        [&](CProgram&) {
            after = ShownLabels(*window);
            freeItem("User name");
        },
        [&](CProgram&) { focus(); },
        [&](CProgram&) { platform_detail::InjectText(U"drsmith"); },
        [&](CProgram&) { freeItem("Password"); },
        [&](CProgram&) { focus(); },
        [&](CProgram&) { platform_detail::InjectText(U"Qv7-pass-Zebra"); },
        [&](CProgram&) {
            HWND ok = DialogButton(*window, "OK");
            ASSERT_NE(ok, nullptr);
            ClickAtCentre(ok);
        },
        [&](CProgram& program) {
            window = nullptr;
            CQVApp& app = program.App();
            app.Settings().GetStringW("Local/SpeechRecog/Globalspeech/Password", storedPassword, false);
            std::u16string user;
            app.Settings().GetStringW("Local/SpeechRecog/Globalspeech/Username", user, false);
            storedUser.assign(user.begin(), user.end());
            engineId = app.SpeechEngine().id;
            engineUser = app.EngineValues().Get("SpeechMagic", "UN");
            enginePassword = app.EngineValues().Get("SpeechMagic", "PW");
            PostMessage(app.MessageWindow()->Handle(), WM_CLOSE, 0, 0);
        },
    };
    auto shown = [] { return SettingsWindow() != nullptr; };
    auto searched = [&] { return window && window->Search().Get() == "speech recognition tools"; };
    auto rebuilt = [&] {
        const std::vector<std::string> labels = window ? ShownLabels(*window) : std::vector<std::string>{};
        return std::find(labels.begin(), labels.end(), "Password") != labels.end();
    };
    auto freed = [&] { return field && field->text && field->text->IsEnabled(); };
    // The page may be built again meanwhile: the item is looked up afresh.
    auto listFreed = [&] {
        const CSettingsPageView::SBound* engines = window ? BoundLabelled(*window, "Speech engine") : nullptr;
        return engines && engines->defaultButton && engines->defaultButton->Get() == 0;
    };
    auto typedUser = [&] { return field && field->text && field->text->Get() == kUser; };
    auto typedPassword = [&] { return field && field->text && field->text->Get().size() == std::string(kPassword).size(); };
    auto gone = [] { return toolbars_walk::Shown<CSettingsManagerWnd>().empty(); };
    s.waits = {nullptr, shown,   nullptr, searched, listFreed, rebuilt,      freed,
               nullptr, typedUser, freed,  nullptr,  typedPassword, gone};
    SViewerHooks hooks;
    hooks.onDialog = [](CProgram&, CTQFloatingWindow&) {};  // the steps work the window
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        ResetInput();
        s.RunFrom(program, 0);
        return false;
    };
    const SViewerRun run = RunViewer({LaunchFile("speech-settings.qvs")}, EUntil::Loaded, {}, hooks);
    ResetInput();
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_EQ(s.reached, int(s.steps.size()));

    // The list offered the engines with their makers' names. Before the
    // choice the page has only its engine list; after it, the engine's user
    // name and password.
    EXPECT_NE(offered.find("Nuance Dragon|"), std::string::npos) << offered;
    EXPECT_EQ(std::count(before.begin(), before.end(), "User name"), 0) << ::testing::PrintToString(before);
    EXPECT_EQ(std::count(after.begin(), after.end(), "User name"), 1) << ::testing::PrintToString(after);
    EXPECT_EQ(std::count(after.begin(), after.end(), "Password"), 1) << ::testing::PrintToString(after);
    // OK handed the choice and the user to the engine.
    EXPECT_EQ(engineId, 3) << "the report page's engine is the dictation engine";
    EXPECT_EQ(storedUser, kUser);
    EXPECT_EQ(engineUser, kUser);
    EXPECT_EQ(enginePassword, kPassword) << "opened in memory for the engine";
    // The settings hold it protected only.
    const std::string stored(storedPassword.begin(), storedPassword.end());
    EXPECT_FALSE(stored.empty());
    EXPECT_EQ(stored.find(kPassword), std::string::npos);
    EXPECT_TRUE(protected_text::IsSealed(stored)) << stored;
    // No file below the viewer's home holds it plainly, the archive's profile neither.
    std::vector<std::string> holders;
    for (const auto& entry : fs::recursive_directory_iterator(home.Root(), fs::directory_options::skip_permission_denied))
        if (entry.is_regular_file() && HoldsText(entry.path(), kPassword)) holders.push_back(entry.path().string());
    EXPECT_TRUE(holders.empty()) << ::testing::PrintToString(holders);
    EXPECT_EQ(Archive().UserProfile().find(kPassword), std::string::npos);
}

}  // namespace speech_settings_program
