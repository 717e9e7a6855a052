// The settings window in the running viewer over the sample study, with the
// program's own input: Tools -> "Options ..." opens it on its root page; the
// reader types "load localizers" into its search field, which leaves the
// tree with the one page that holds the item and shows that page; a click
// frees the item from its default, one clicks the box, "OK" closes the
// window. The tree holds the reader's value, the exit hands the profile to
// the archive, and after a new start the value is the reader's still. The
// window opened at a start path shows that page.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/program/ProgramHanging.h"
#include "app/shell/QVApp.h"
#include "commands/CommandData.h"
#include "commands/CommandsContainer.h"
#include "layout/GridCell.h"
#include "layout/GridCollection.h"
#include "layout/ImageCellPanel.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"
#include "viewport/TileOverlays.h"
#include "viewport/TileView.h"
#include "settings/PropertyManager.h"
#include "settingsui/SettingsManagerWnd.h"
#include "tests/program/CustomizeSteps.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ScreenReference.h"
#include "tests/program/ToolbarsWalk.h"
#include "widgets/Button.h"
#include "widgets/Menu.h"

namespace settings_window_program {

using namespace program_test;
using namespace customize_steps;

class SettingsWindowProgramTest : public ArchiveProgramTest {};

constexpr int32_t kToolsMenu = 11004, kOptionsItem = 1221;
constexpr const char* kPath = "Settings/Load/AutoLoadLocalizers";

void ClickCentre(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    InjectMouseMove(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
}

// The widget of the control whose value is `value` on the shown page.
HWND ControlOf(CSettingsPageView& view, const SInputData<int32_t>* value) {
    for (const auto& control : view.Controls())
        if (&control->value == value)
            if (auto* widget = dynamic_cast<CWindowObject*>(control->widget)) return widget->GetSafeHwnd();
    return nullptr;
}

CSettingsManagerWnd* OpenWindow() {
    const auto shown = toolbars_walk::Shown<CSettingsManagerWnd>();
    return shown.size() == 1 ? shown[0] : nullptr;
}

std::vector<std::string> TreeRows(CSettingsManagerWnd& window) {
    std::vector<std::string> rows;
    std::function<void(const IListData*, const std::string&)> add = [&](const IListData* row, const std::string& up) {
        const std::string path = up.empty() ? row->GetName() : up + "/" + row->GetName();
        rows.push_back(path);
        if (const ListDataChildren* children = row->GetChildren())
            for (const IListData* child : *children) add(child, path);
    };
    for (IListData* row : window.Visible().Items()) add(row, "");
    return rows;
}

int32_t Stored(CProgram& program) {
    int32_t v = -1;
    program.App().Settings().GetInt(kPath, v, false);
    return v;
}

TEST_F(SettingsWindowProgramTest, AValueChangedOnAPageFoundBySearchHoldsAfterOkAndARestart) {
    CPostedSteps s;
    CSettingsManagerWnd* window = nullptr;
    int32_t before = -1;
    const CSettingsPageView::SBound* item = nullptr;
    s.steps = {
        [&](CProgram& program) {
            before = Stored(program);
            ASSERT_TRUE(before == 0 || before == 1) << before;
            EXPECT_FALSE(program.App().Settings().HasUserValues(kPath)) << "the built-in value at first";
            CHeadlessHand hand(program);
            const HWND master = program.Frames().MasterFrameWindow();
            CTQMenu* tools = toolbars_walk::MenuOfGroup(master, kToolsMenu);
            ASSERT_NE(tools, nullptr) << "the main menu's Tools";
            toolbars_walk::Click(hand, toolbars_walk::Centre(tools->GetSafeHwnd()), VK_LBUTTON);
            ASSERT_TRUE(tools->IsOpen() && tools->GetMenuBody());
            CTQButton* entry = toolbars_walk::ButtonOfItem(tools->GetMenuBody()->GetSafeHwnd(), kOptionsItem);
            ASSERT_NE(entry, nullptr) << "Tools > Options ...";
            EXPECT_EQ(entry->GetItem()->GetName(), "Options ...");
            // Injected without pumping: the window runs from the program's loop.
            ClickCentre(entry->GetSafeHwnd());
        },
        [&](CProgram&) {
            ASSERT_NE(window = OpenWindow(), nullptr);
            EXPECT_TRUE(window->IsRunningModal());
            EXPECT_EQ(window->GetTitle(), "Settings");
            ASSERT_NE(window->Page().Shown(), nullptr);
            EXPECT_EQ(window->Page().Shown()->m_name, "Settings") << "the root page first";
            POINT at{};
            ASSERT_TRUE(DialogControlAt(*window, EUIControlKind::TextInput, "Filter...", at));
            InjectMouseMove(at);
            InjectMouseButton(VK_LBUTTON, true);
            InjectMouseButton(VK_LBUTTON, false);
        },
        [&](CProgram&) { platform_detail::InjectText(U"load localizers"); },
        [&](CProgram&) {
            EXPECT_EQ(TreeRows(*window), (std::vector<std::string>{"Hanging Protocol", "Hanging Protocol/Localizers"}));
            ASSERT_NE(window->Page().Shown(), nullptr);
            ASSERT_EQ(window->Page().Shown()->m_name, "Localizers") << "the page that matches is shown";
            CSettingsPageView* view = window->View();
            ASSERT_NE(view, nullptr);
            for (const auto& bound : view->Bound())
                if (bound.check) item = &bound;
            ASSERT_NE(item, nullptr) << "the page's on/off item";
            EXPECT_FALSE(item->check->IsEnabled()) << "at its default the box is greyed";
            RedrawWindow(window->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
            SaveWindowPng(window->GetSafeHwnd(), Picture("settings-1-search"));
            RECT r{};
            GetWindowRect(window->GetSafeHwnd(), &r);
            // The tree narrowed to the page, the page with its item; 24 per channel for the text's edges.
            EXPECT_TRUE(MatchesScreenReference(r, "settings-window-search", 24));
            HWND freeIt = ControlOf(*view, item->defaultButton);
            ASSERT_NE(freeIt, nullptr);
            ClickCentre(freeIt);
        },
        [&](CProgram&) {
            EXPECT_TRUE(item->check->IsEnabled()) << "released from its default";
            HWND box = ControlOf(*window->View(), item->check);
            ASSERT_NE(box, nullptr);
            ClickCentre(box);
        },
        [&](CProgram& program) {
            EXPECT_EQ(Stored(program), before ? 0 : 1) << "the click writes at once";
            HWND ok = DialogButton(*window, "OK");
            ASSERT_NE(ok, nullptr);
            ClickCentre(ok);
        },
        [&](CProgram& program) {
            window = nullptr;
            EXPECT_EQ(Stored(program), before ? 0 : 1);
            EXPECT_TRUE(program.App().Settings().HasUserValues(kPath));
            PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
        },
    };
    auto shown = [] { return OpenWindow() != nullptr; };
    auto gone = [] { return toolbars_walk::Shown<CSettingsManagerWnd>().empty(); };
    auto searched = [&] { return window && window->Search().Get() == "load localizers"; };
    auto freed = [&] { return item && item->check->IsEnabled(); };
    auto flipped = [&] { return window && window->View() && item && item->check->Get() != before; };
    s.waits = {nullptr, shown, nullptr, searched, freed, flipped, gone};
    SViewerHooks first;
    first.onDialog = [](CProgram&, CTQFloatingWindow&) {};  // the steps work the window
    first.onLoaded = [&](CProgram& program, CDicomDoc&) {
        ResetInput();
        s.RunFrom(program, 0);
        return false;
    };
    SViewerRun run = RunViewer({LaunchFile("settings.qvs")}, EUntil::Loaded, {}, first);
    ResetInput();
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_EQ(s.reached, int(s.steps.size()));
    EXPECT_NE(Archive().UserProfile().find("AutoLoadLocalizers"), std::string::npos) << "the exit posted the profile";

    // A new start takes the profile from the archive: the reader's value.
    int32_t again = -1;
    SViewerHooks second;
    second.onLoaded = [&](CProgram& program, CDicomDoc&) {
        again = Stored(program);
        return true;
    };
    run = RunViewer({LaunchFile("settings2.qvs")}, EUntil::Loaded, {}, second);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(again, before ? 0 : 1) << "the value holds after a restart";
}

// Opened at a start path, the window shows that page and selects its row
// in the tree; a start path that names nothing leaves the root page.
TEST_F(SettingsWindowProgramTest, OpenedAtAStartPathTheWindowShowsThatPage) {
    struct SOpened {
        std::string shown, selected;
    };
    std::vector<SOpened> opened;
    SViewerHooks hooks;
    hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& window) {
        auto* settings = dynamic_cast<CSettingsManagerWnd*>(&window);
        ASSERT_NE(settings, nullptr) << window.GetTitle();
        const STQListItemPtr& at = settings->Visible().SelectionRef();
        opened.push_back({settings->Page().Shown() ? settings->Page().Shown()->m_name : "<none>",
                          at.IsValid() ? at.Item()->GetName() : "<none>"});
        program.Post([settings] { ClickCentre(DialogButton(*settings, "OK")); });
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        ResetInput();
        program.Protocols()->OpenSettingsWindow("Hanging Protocol/Study Loading");
        program.Protocols()->OpenSettingsWindow("Hanging Protocol/Nowhere");
        ResetInput();
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("start.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].shown, "Study Loading");
    EXPECT_EQ(opened[0].selected, "Study Loading");
    EXPECT_EQ(opened[1].shown, "Settings");
}

// The first tile of the shown cell whose image has that modality.
CTileView* TileOf(CProgram& program, const std::string& modality) {
    CTileView* found = nullptr;
    program.Frames().Collection().ForEachShownCell([&](CGridCell& cell) {
        auto* content = dynamic_cast<CImageCellPanel*>(cell.GetContent());
        CTileImg* tile = content ? content->Panel().GetFirstViewTile() : nullptr;
        std::string code;
        if (!found && tile && tile->GetImage() && tile->GetImage()->GetTagString(0x00080060, code) && code == modality)
            found = content->Panel().GetFirstView();
    });
    return found;
}

bool LettersShown(CTileView* view) {
    ITileOverlayLayers* layers = GetTileOverlayLayers();
    return view && view->GetTile() && layers && layers->IsLayerSwitchedOn(*view->GetTile(), ETileLayer::kOrientationLabels);
}

// "orient" typed into the search leaves the pages that hold the word; on
// Frames/View/Image view the reader chooses CT, frees "Show orientation"
// from its default and from "Default" (the CT then holds "Default"'s value,
// on, as its own) and clicks the box off. After OK the CT tile's
// orientation letters are gone, the radiograph's state (its own, off) stays.
// SIGTERM ends the viewer; after a new start the CT still shows none. The
// orientation switch is set to "per modality" first (the sample profile's
// state shows none; the menu's toggle would do the same).
class SettingsWindowRestartTest : public ArchiveProgramTest {
public:
    static void SetUpTestSuite() {
        // The termination signal reaches only the viewer's own signal
        // thread: blocked before any thread starts, as the program's main does.
        BlockTerminationSignals();
        StartArchive(nullptr);
    }
};

TEST_F(SettingsWindowRestartTest, TheCTsOrientationLettersFollowItsImageViewPageAfterOkAndASignalledRestart) {
    constexpr const char* kCTPath = "Settings/Modality/CT/ShowOrientInfo";
    CPostedSteps s;
    CSettingsManagerWnd* window = nullptr;
    const CSettingsPageView::SBound* item = nullptr;
    bool ctBefore = false, crBefore = true, ctAfter = true, crAfter = true, ctAgain = true;
    int32_t ownFirst = -1, written = -1, kept = -1;
    std::vector<std::string> searched;
    auto control = [&](const SInputData<int32_t>* value) { return ControlOf(*window->View(), value); };
    auto perModality = [](CProgram& program) {
        Corvane::ICommand* command = program.App().Commands()->FindByName("SetOrientationInfo");
        ASSERT_NE(command, nullptr);
        command->Run(new Corvane::CCD_Data<int32_t>(1));
        DrainQueue();
    };
    s.steps = {
        [&](CProgram& program) {
            perModality(program);
            ctBefore = LettersShown(TileOf(program, "CT"));
            crBefore = LettersShown(TileOf(program, "CR"));
            Corvane::ICommand* options = program.App().Commands()->BuiltIn("ShowCustomizeSettings");
            ASSERT_NE(options, nullptr);
            program.Post([options] { options->Run(nullptr); });
        },
        [&](CProgram&) {
            ASSERT_NE(window = OpenWindow(), nullptr);
            POINT at{};
            ASSERT_TRUE(DialogControlAt(*window, EUIControlKind::TextInput, "Filter...", at));
            InjectMouseMove(at);
            InjectMouseButton(VK_LBUTTON, true);
            InjectMouseButton(VK_LBUTTON, false);
        },
        [&](CProgram&) { platform_detail::InjectText(U"orient"); },
        [&](CProgram&) {
            searched = TreeRows(*window);
            // The tree's row of the page and the chooser's CT, chosen as their clicks do.
            STQListItemPtr at(&window->Visible(), STQListItemPtr::At::First);
            ASSERT_TRUE(at.FindIf([](const IListData* row) { return row->GetName() == "Image view"; }, true));
            window->Visible().Select(at);
            ASSERT_NE(window->View(), nullptr);
            ASSERT_NE(window->View()->ModalityList(), nullptr) << "Image view has the modality chooser";
            STQListItemPtr ct(window->View()->ModalityList(), STQListItemPtr::At::First);
            ASSERT_TRUE(ct.FindIf([](const IListData* row) { return row->GetName() == "CT"; }, false));
            window->View()->ModalityList()->Select(ct);
            for (const auto& bound : window->View()->Bound())
                if (bound.check) item = &bound;
            ASSERT_NE(item, nullptr);
            ASSERT_NE(item->inheritButton, nullptr);
            EXPECT_FALSE(item->check->IsEnabled()) << "at its default";
            ClickCentre(control(item->defaultButton));
        },
        [&](CProgram&) {
            // Off its default the item follows "Default" until that is let go too.
            EXPECT_FALSE(item->check->IsEnabled());
            ClickCentre(control(item->inheritButton));
        },
        [&](CProgram& program) {
            program.App().Settings().GetInt(kCTPath, ownFirst, false);
            ClickCentre(control(item->check));
        },
        [&](CProgram& program) {
            program.App().Settings().GetInt(kCTPath, written, false);
            ClickCentre(DialogButton(*window, "OK"));
        },
        [&](CProgram& program) {
            window = nullptr;
            EXPECT_TRUE(PumpUntil(program, [&] { return !LettersShown(TileOf(program, "CT")); }));
            ctAfter = LettersShown(TileOf(program, "CT"));
            crAfter = LettersShown(TileOf(program, "CR"));
            kill(getpid(), SIGTERM);
        },
    };
    auto shown = [] { return OpenWindow() != nullptr; };
    auto typed = [&] { return window && window->Search().Get() == "orient"; };
    auto freed = [&] { return item && item->inheritButton->IsEnabled(); };
    auto own = [&] { return item && item->check->IsEnabled() && item->check->Get() == 1; };
    auto cleared = [&] { return item && item->check->Get() == 0; };
    auto gone = [] { return toolbars_walk::Shown<CSettingsManagerWnd>().empty(); };
    s.waits = {nullptr, shown, nullptr, typed, freed, own, cleared, gone};
    SViewerHooks first;
    first.onDialog = [](CProgram&, CTQFloatingWindow&) {};  // the steps work the window
    first.onLoaded = [&](CProgram& program, CDicomDoc&) {
        ResetInput();
        EXPECT_TRUE(PumpUntil(program, [&] { return AllImagesFinal(program); }));
        s.RunFrom(program, 0);
        return false;
    };
    SViewerRun run = RunViewer({LaunchFile("orient.qvs")}, EUntil::Loaded, {}, first);
    ResetInput();
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_EQ(s.reached, int(s.steps.size()));
    for (const std::string& row : searched) EXPECT_NE(row, "Print") << "a page without the word is left out";
    EXPECT_NE(std::find(searched.begin(), searched.end(), "Frames/View/Image view"), searched.end());
    EXPECT_NE(std::find(searched.begin(), searched.end(), "Images/Auto Orientation"), searched.end());
    EXPECT_EQ(ownFirst, 1) << "let go of Default, the CT holds its value as its own";
    EXPECT_EQ(written, 0) << "the click writes at once";
    EXPECT_TRUE(ctBefore) << "the CT showed its letters before (it followed Default)";
    EXPECT_FALSE(crBefore) << "the radiograph's own value is off";
    EXPECT_FALSE(ctAfter) << "the CT's letters follow its page after OK";
    EXPECT_EQ(crAfter, crBefore) << "the radiograph keeps its own";

    SViewerHooks second;
    second.onLoaded = [&](CProgram& program, CDicomDoc&) {
        EXPECT_TRUE(PumpUntil(program, [&] { return AllImagesFinal(program); }));
        program.App().Settings().GetInt(kCTPath, kept, false);
        perModality(program);
        ctAgain = LettersShown(TileOf(program, "CT"));
        return true;
    };
    run = RunViewer({LaunchFile("orient2.qvs")}, EUntil::Loaded, {}, second);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(kept, 0);
    EXPECT_FALSE(ctAgain) << "as set after the restart";
}

}  // namespace settings_window_program
