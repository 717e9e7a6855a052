// The options sheet in the running viewer over the sample study, as a
// reader reaches it: Tools -> "Old Customize Settings..." opens the sheet
// with its tabs in the page order; a click on "Hash marks" brings that page
// to front, where the localizer angle is typed (a letter between the digits
// beeps and is not taken); OK hands the angle to the viewer (the localizer
// lines' cosine follows at once) and the profile keeps it after an exit and
// a new start. The Memory page's mapping limit bounds the mapped views.

#include <cmath>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/MessageBeep.h"
#include "platform/Registry.h"
#include "settings/Scheduler.h"
#include "settingsui/PropAdvanced.h"
#include "settingsui/PropAudio.h"
#include "app/program/ProgramAudio.h"
#include "app/program/ProgramMagnifiers.h"
#include "viewport/MagnifierWindow.h"
#include "commands/CommandsContainer.h"
#include "reports/dictation/Microphone.h"
#include "settingsui/PropAutoPS.h"
#include "settingsui/PropColors.h"
#include "settingsui/PropHashMarks.h"
#include "settingsui/PropImages.h"
#include "settingsui/PropLayout.h"
#include "viewport/ThumbnailPanelManager.h"
#include "settings/TextHelpers.h"
#include "settingsui/PropCacheDir.h"
#include "settingsui/PropMemory.h"
#include "settingsui/PropMonitors.h"
#include "settingsui/PropPrefetch.h"
#include "settingsui/PropSettings.h"
#include "settingsui/PropSpeechRecog.h"
#include "settingsui/PropSpine.h"
#include "overlays/SpineLabelManager.h"
#include "settingsui/SettingsManagerWnd.h"
#include "app/frames/MainFrame.h"
#include "app/frames/SplitterWnd.h"
#include "app/program/ProgramHanging.h"
#include "stream/cache/MapList.h"
#include "stream/cache/QVCacheManager.h"
#include "tools/FixtureServer.h"
#include "settingsui/PropSheet.h"
#include "tests/common/ScreenPng.h"
#include "tests/program/ActivePanelSupport.h"
#include "tests/program/AnnotationProgramSupport.h"
#include "tests/program/CtRulerSupport.h"
#include "tests/program/CustomizeSteps.h"
#include "tests/program/LayoutDropListSupport.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ScreenReference.h"
#include "tests/program/ToolbarsWalk.h"
#include "viewport/LocalizerLines.h"
#include "dicom/DcvStudy.h"
#include "dicom/PSData.h"
#include "documents/DicomDoc.h"
#include "widgets/Button.h"
#include "widgets/ButtonList.h"
#include "widgets/ColorChooser.h"
#include "widgets/ListWnd.h"
#include "widgets/Menu.h"
#include "widgets/MessageBox.h"
#include "widgets/NumericInput.h"
#include "widgets/NumericInputItem.h"

namespace options_sheet_program {

using namespace program_test;
using namespace customize_steps;

// The class adds nothing to ArchiveProgramTest. Being a type of its own gives these tests their
// own suite, apart from the suites further down whose SetUpTestSuite prepares the process in
// another way before the archive starts or after it.
class OptionsSheetProgramTest : public ArchiveProgramTest {};

// A key goes down and comes up again, since the viewer gets the two events separately. `vk` is a
// virtual key code, so a letter is given as its capital: PressKey('V') with no Shift held types a
// small "v".
void PressKey(UINT vk) {
    InjectKey(vk, true);
    InjectKey(vk, false);
}

// Takes the last of the shown sheets and gives null when there is none. The walks use the result
// both ways: non-null as the condition that the sheet has opened, null as the condition that OK or
// Cancel has closed it. It looks the sheet up anew at each call, so it can be asked after the
// sheet's pointer has become stale.
CPropCustomize* ShownSheet() {
    const auto shown = toolbars_walk::Shown<CPropCustomize>();
    return shown.empty() ? nullptr : shown.back();
}

// A click on the tab of a page, in whichever row it stands.
bool ClickTabOf(CPropCustomize& sheet, uint32_t bit) {
    // The tabs may stand in several rows, and each row is a strip with a tab sequence of its own,
    // so both loops are needed. A tab's id is the bit of its page, which is what is compared.
    // False means that no row holds the page and that nothing was clicked; true means that the
    // click was injected, so the page is to be used from the next step on.
    for (const auto& strip : sheet.TabRows())
        for (TabPosition tab = strip->GetFirstTab(); tab; tab = strip->GetNextTab(tab))
            if (strip->GetTabId(tab) == static_cast<int>(bit)) {
                RECT r{};
                GetClientRect(strip->GetSafeHwnd(), &r);
                // Six pixels right of the tab's left edge lies inside the tab whatever its
                // caption's length, and half of the strip's client height is its middle: in a
                // strip 24 high the click lands at y = 12. The point is in the strip's client
                // coordinates and must be turned into screen coordinates before the mouse is moved
                // there.
                POINT p{strip->GetTabX(tab) + 6, r.bottom / 2};
                ClientToScreen(strip->GetSafeHwnd(), &p);
                InjectMouseMove(p);
                InjectMouseButton(VK_LBUTTON, true);
                InjectMouseButton(VK_LBUTTON, false);
                return true;
            }
    return false;
}

// The control id leads to a toolbar item that wraps the number field, and the field inside it is
// what takes the click and holds the text. A control of another kind gives null through the cast,
// so an id that stands for a check box or a drop list is not mistaken for a number.
CNumericInput* NumberOf(CPropPage& page, int id) {
    auto* item = dynamic_cast<CTQToolbarNumericInput*>(CWindowObject::FromHandle(page.ControlWindow(id)));
    return item ? item->GetControl() : nullptr;
}

// The message box shown last, else null.
CTQMessageBox* ShownBox() {
    const auto boxes = toolbars_walk::Shown<CTQMessageBox>();
    return boxes.empty() ? nullptr : boxes.back();
}

// A drop list of a page, as its window.
CTQDropList* DropListOf(CPropPage& page, int id) {
    // The cast gives null for a control that is not a drop list. The object is looked up at each
    // use instead of being kept from one step to the next.
    return dynamic_cast<CTQDropList*>(CWindowObject::FromHandle(page.ControlWindow(id)));
}

// Where each main frame's thumbnail pane lies against its grid: 1 left of
// it, 2 above it, 0 elsewhere or without a pane.
std::vector<int> ThumbnailPlaces(CProgram& program) {
    // The result has one entry per main frame, in the order of MainFrameWindows, so its size also
    // tells how many frames there are. The tests use that to compare against a vector filled with
    // one value, such as {2, 2} for two frames with their thumbnails on top.
    std::vector<int> places;
    for (HWND window : program.Frames().MainFrameWindows()) {
        CQVMainFrm* frame = CQVMainFrm::FromWindow(window);
        CQVSplitterWnd* splitter = frame ? frame->Splitter() : nullptr;
        if (!splitter || !splitter->ThumbnailPane() || !splitter->Client()) {
            // A frame without a splitter, a pane or a client still gets its entry. Skipping it
            // would shorten the list, and a missing pane would then pass unnoticed in a comparison
            // with the other frames' places.
            places.push_back(0);
            continue;
        }
        RECT pane{}, grid{};
        GetWindowRect(splitter->ThumbnailPane(), &pane);
        GetWindowRect(splitter->Client()->GetSafeHwnd(), &grid);
        // Being beside the grid takes two conditions: the pane ends where the grid begins or
        // before, and it reaches below the grid's top. A pane ending at x = 120 beside a grid
        // starting at x = 124 counts as left if its bottom is below the grid's top. The second
        // condition shuts out a pane that lies diagonally off the corner.
        const bool left = pane.right <= grid.left && pane.bottom > grid.top;
        const bool above = pane.bottom <= grid.top && pane.right > grid.left;
        // The two cases exclude each other, because left needs pane.bottom > grid.top and above
        // needs pane.bottom <= grid.top. The order in which they are asked therefore does not
        // matter.
        places.push_back(left ? 1 : above ? 2 : 0);
    }
    return places;
}

// Registry keys of values that the tests write or that a sheet's OK leaves behind. The default
// registry store lives as long as the test process, so a test that touches one of these values
// deletes it again after its last viewer has ended.
constexpr const char* kSetupKey = "HKLM\\Software\\Corvane\\Corvane PACS Viewer v7 Setup";
constexpr const char* kSpecialKey = "HKCU\\Software\\Corvane\\Corvane PACS Viewer v7\\Special";
constexpr const char* kMasterFrameKey = "HKCU\\Software\\Corvane\\Corvane PACS Viewer v7\\MasterFrame";

// The files the cache holds below its folder, its index and the index's lock aside.
std::vector<std::string> CachedFiles(const fs::path& root) {
    // The error code overloads keep a missing folder from throwing: the iterator then equals the
    // end iterator and the list is empty. An error in the middle of the walk ends it with the
    // files found so far. The order of the entries is whatever the file system gives, so callers
    // should compare only for emptiness or sort first.
    std::vector<std::string> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file() && it->path().stem() != "CACHE7")
            files.push_back(it->path().lexically_relative(root).string());
    return files;
}

// A port of this machine that nothing listens on: one the system handed
// out and took back.
uint16_t ClosedPort() {
    // Binding to port 0 makes the system choose a free port, and getsockname tells which one it
    // was. The socket is never put into the listening state and is closed before the return, so a
    // connection to the port is refused unless another process takes it in the meantime. A failure
    // anywhere gives 0, which the caller must check for.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    uint16_t port = 0;
    // The conditions run from left to right and stop at the first failure: no bind on a socket
    // that was not created, and no name asked for an unbound one. The port comes back in network
    // byte order and is turned round by ntohs.
    if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    if (s >= 0) ::close(s);
    return port;
}

// Steps 0-2 of a walk: the Tools menu, its "Old Customize Settings..."
// entry, then a click on the tab of the page `bit` once the sheet shows.
// `sheet` is the sheet shown, `captions` its tabs.
void OpenSheetAt(CPostedSteps& s, uint32_t bit, CTQMenu*& tools, CPropCustomize*& sheet,
                 std::vector<std::string>& captions) {
    // The step is stored now and runs only inside the viewer, so it keeps references to the
    // caller's variables. Those must live until the run has ended, which holds for a test's locals
    // because RunWalk returns after the viewer does.
    s.steps.push_back([&tools](CProgram& program) {
        tools = toolbars_walk::MenuOfGroup(program.Frames().MasterFrameWindow(), 11004);
        ASSERT_NE(tools, nullptr) << "the Tools menu";
        ClickWindow(tools->GetSafeHwnd());
    });
    s.steps.push_back([&tools](CProgram&) {
        // The menu's body exists only while the menu is open, and this line goes through it. The
        // condition set for step 1 below checks for both, so the body is there when the step
        // starts.
        CTQButton* entry = toolbars_walk::ButtonOfItem(tools->GetMenuBody()->GetSafeHwnd(), 1612);
        ASSERT_NE(entry, nullptr) << "\"Old Customize Settings...\" in the Tools menu";
        ClickWindow(entry->GetSafeHwnd());
    });
    s.steps.push_back([&sheet, &captions, bit](CProgram&) {
        sheet = ShownSheet();
        ASSERT_NE(sheet, nullptr) << "the menu entry opens the options sheet";
        // The captions are appended, so the caller's vector has to be empty before the walk. They
        // are read before the tab is clicked and show the pages in the order in which the sheet
        // holds them.
        for (const CPropPage* page : sheet->Pages()) captions.push_back(page->Caption());
        ASSERT_TRUE(ClickTabOf(*sheet, bit)) << "the sheet has the page's tab";
    });
    // The condition at an index belongs to the step with the same number, and an entry left empty
    // sets no condition. Cutting the list to three assumes that `s` holds nothing else yet. A walk
    // with steps before the opening therefore builds it in a second CPostedSteps and shifts its
    // conditions. The caller's own first step after a plain opening is number 3.
    s.waits.resize(3);
    s.waits[1] = [&tools] { return tools->IsOpen() && tools->GetMenuBody() != nullptr; };
    s.waits[2] = [] { return ShownSheet() != nullptr; };
}

// Runs the walk in a viewer over the sample study; the last step closes it.
void RunWalk(CPostedSteps& s, const std::string& launch) {
    // The steps start when the study has been loaded and run inside the viewer's own message loop,
    // while this function waits for the program to end. The last step must close the viewer; if no
    // step does, the run ends as a timeout.
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        s.RunFrom(program, 0);
        return false;
    };
    hooks.onDialog = [](CProgram&, CTQFloatingWindow&) {};  // the steps answer them
    SViewerRun run = RunViewer({launch}, EUntil::ProgramEnds, {}, hooks);
    ResetInput();
    // A fatal assertion here leaves this function only, not the test that called it. That is why
    // the tests ask HasFatalFailure right after the call and return before they compare values
    // that the walk may not have filled.
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    // A condition that is not met, or a viewer that ends early, leaves later steps undone.
    // Comparing the number reached with the number planned turns that into a failure instead of a
    // walk that passes because it did nothing.
    ASSERT_EQ(s.reached, int(s.steps.size())) << run.AllMessages();
}

// A new start with the profile the exit uploaded: what `read` finds once the study is in.
void Restart(const std::string& launch, std::function<void(CProgram&)> read) {
    // A second viewer runs in the same process with a launch file of its own. `read` copies what
    // it finds into the caller's variables before the close is posted, since the program object is
    // gone once RunViewer returns.
    SViewerHooks second;
    second.onLoaded = [&](CProgram& program, CDicomDoc&) {
        read(program);
        PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
        return false;
    };
    SViewerRun run = RunViewer({launch}, EUntil::ProgramEnds, {}, second);
    // This failure does not stop the calling test either. The callers therefore start their
    // variables on a value that their later check rejects, such as -1 for an angle expected to be
    // 35, so an unread value cannot pass.
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
}

// A launch file whose user also holds the memory-settings right (the
// fourth extended right): the fixture's launch texts give a reading
// radiologist's rights, which leave the Memory page greyed.
std::string WithExtraRights(const std::string& path, const std::string& digits) {
    std::ifstream in(path, std::ios::binary);
    // The whole text is read into memory before the same path is opened again with truncation.
    // Writing while reading would lose the rest of the file.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string line = "#UserRights: " + std::string(kReaderRights);
    const size_t at = text.find(line);
    EXPECT_NE(at, std::string::npos) << "the launch text names the user's rights";
    // The digits go directly behind the reader's rights on the same line, so "4" extends the
    // existing rights and replaces none. When the line is not found the text is written back
    // unchanged, and the expectation above reports it.
    if (at != std::string::npos) text.insert(at + line.size(), digits);
    // The stream is a temporary that is destroyed at the end of this statement. The file is thus
    // flushed and closed before the path is returned, and the viewer started with it reads the
    // complete text.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return path;
}
std::string WithMemoryRight(const std::string& path) { return WithExtraRights(path, "4"); }

}  // namespace options_sheet_program

using namespace options_sheet_program;

TEST_F(OptionsSheetProgramTest, TheToolsMenuOpensTheSheetWhoseHashMarksAngleReachesTheViewerAndOutlivesARestart) {
    using H = CPropHashMarks;
    CPostedSteps s;
    CTQMenu* tools = nullptr;
    CPropCustomize* sheet = nullptr;
    std::vector<std::string> captions;
    uint32_t front = 0;
    uint64_t beepsBefore = 0, beeps = 0;
    std::string typed;
    double cosineBefore = 0, cosineAfter = 0;
    int32_t stored = -1;
    // This adds steps 0 to 2, so the steps of the walk below are numbers 3 to 6. It has to come
    // before they are appended.
    OpenSheetAt(s, H::kBit, tools, sheet, captions);
    const std::vector<std::function<void(CProgram&)>> walk = {
        [&](CProgram&) {
            // The cosine is read before anything is typed, so the later comparison shows a change
            // made by this walk. Without a localizer host the value stays 0 and the final check
            // against the cosine of 35 degrees fails.
            if (ILocalizerHost* host = GetLocalizerHost()) cosineBefore = host->GetLocalizerCosine();
            // The page in front is asked one step after the tab was clicked, because the click is
            // injected input that the viewer first has to handle.
            front = sheet->ActivePageBit();
            CPropPage* page = sheet->PageOf(H::kBit);
            ASSERT_NE(page, nullptr);
            CNumericInput* angle = NumberOf(*page, H::kAngle);
            ASSERT_NE(angle, nullptr);
            ClickWindow(angle->GetSafeHwnd());
        },
        [&](CProgram&) {
            // The test counts beeps as a difference between two readings of the counter, so beeps
            // from loading the study or from opening the sheet do not count.
            beepsBefore = MessageBeepCount();
            // End puts the caret behind the text, and two Backspaces clear an angle of two digits.
            // The keys 3, Q, 5 then have to give "35": a field that took the letter would show it
            // in the text, and one that stopped at it would show "3".
            PressKey(VK_END);
            PressKey(VK_BACK);
            PressKey(VK_BACK);
            PressKey('3');
            PressKey('Q');
            PressKey('5');
        },
        [&](CProgram&) {
            beeps = MessageBeepCount() - beepsBefore;
            typed = NumberOf(*sheet->PageOf(H::kBit), H::kAngle)->GetText();
            SaveWindowPng(sheet->GetSafeHwnd(), Picture("options-sheet-hash-marks"));
            // Control 1 of the sheet is OK and control 2 is Cancel, as the usual dialog ids have
            // it. The text and the beeps are read before this click because the sheet is gone
            // afterwards.
            ClickWindow(sheet->ControlWindow(1));
        },
        [&](CProgram& program) {
            EXPECT_EQ(ShownSheet(), nullptr) << "OK closes the sheet";
            if (ILocalizerHost* host = GetLocalizerHost()) cosineAfter = host->GetLocalizerCosine();
            // The value is read from the running viewer's settings at the first step after the
            // sheet has closed. It shows what OK stored, before any exit could have written
            // something.
            program.App().Settings().GetInt("Settings/LocalizerAngle", stored, false);
            PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
        },
    };
    s.steps.insert(s.steps.end(), walk.begin(), walk.end());
    // Growing the list keeps the three conditions of the opening and adds empty ones for the new
    // steps. The line below then gives the last step its condition: the viewer is looked at and
    // closed only when the sheet has gone.
    s.waits.resize(s.steps.size());
    s.waits.back() = [] { return ShownSheet() == nullptr; };
    RunWalk(s, LaunchFile("first.qvs"));
    // From here on the test compares values filled by the steps, which is pointless after a broken
    // walk.
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_EQ(captions, (std::vector<std::string>{"Settings", "View", "Layout", "Images", "DICOM fields", "Hash marks",
                                                  "Prefetch", "Cache", "Memory", "Colors", "Advanced", "Spine",
                                                  "Dictation", "External reporting", "Presentation state"}))
        << "the pages in their order";
    EXPECT_EQ(front, H::kBit) << "the tab brings its page to front";
    EXPECT_EQ(typed, "35");
    EXPECT_EQ(beeps, 1u) << "the letter beeps once";
    EXPECT_EQ(stored, 35);
    EXPECT_NE(cosineBefore, cosineAfter);
    // The settings hold whole degrees while the lines work with the cosine, so 35 degrees must
    // come out as about 0.81915. The tolerance covers rounding only; the cosine of 34 or 36
    // degrees is more than 0.009 away.
    EXPECT_NEAR(cosineAfter, std::cos(35.0 * M_PI / 180.0), 1e-9) << "the localizer lines take the new angle";

    int32_t restarted = -1;
    // The second viewer has to find the angle in the profile, since the first one with its
    // settings in memory has ended. The launch file has a different name but is made by the same
    // function.
    Restart(LaunchFile("second.qvs"), [&](CProgram& program) {
        program.App().Settings().GetInt("Settings/LocalizerAngle", restarted, false);
    });
    EXPECT_EQ(restarted, 35) << "the angle outlives the restart";
}

// The Memory page: the mapping limit's box turned on and 20 MB typed (16 is
// the least, so the first digit shows 16); OK gives the mapped views a
// budget of 20 MB at once, and the machine's profile keeps the override
// for the next start.
TEST_F(OptionsSheetProgramTest, TheMemoryPagesMappingLimitBoundsTheMappedViewsAndOutlivesARestart) {
    using M = CPropMemory;
    CPostedSteps s;
    CTQMenu* tools = nullptr;
    CPropCustomize* sheet = nullptr;
    std::vector<std::string> captions;
    std::string afterFirstDigit, typed;
    uint64_t budget = 0;
    int64_t limit = 0;
    OpenSheetAt(s, M::kBit, tools, sheet, captions);
    const std::vector<std::function<void(CProgram&)>> walk = {
        [&](CProgram&) {
            CPropPage& page = *sheet->PageOf(M::kBit);
            // A click toggles the box, so it is made only when the box is off. Clicking without
            // the question would switch the limit off on a machine where it is already on. The
            // number field is clicked in the next step, after the viewer has handled this one.
            if (page.CurrentCheck(M::kMapOverride) == 0) ClickWindow(page.ControlWindow(M::kMapOverride));
        },
        [&](CProgram&) {
            CNumericInput* field = NumberOf(*sheet->PageOf(M::kBit), M::kMapLimit);
            ASSERT_NE(field, nullptr);
            ClickWindow(field->GetSafeHwnd());
        },
        [&](CProgram&) {
            PressKey(VK_END);
            // Seven Backspaces clear a number of up to seven digits, whatever limit the field
            // showed at first. Backspaces beyond the text's beginning have nothing left to remove.
            for (int i = 0; i < 7; ++i) PressKey(VK_BACK);
            PressKey('2');
        },
        [&](CProgram&) {
            // The page's value is asked here, not the field's text. With only the 2 typed, the
            // value must already be raised to the least one, 16. An absent number would give "-1"
            // and fail the later comparison.
            afterFirstDigit = std::to_string(std::lround(sheet->PageOf(M::kBit)->CurrentNumber(M::kMapLimit).value_or(-1)));
            // The second digit comes in the same field after the value has been read as 16. The
            // expected text "20" shows that raising the value did not rewrite what was typed, for
            // 16 followed by 0 would have given 160.
            PressKey('0');
        },
        [&](CProgram&) {
            typed = NumberOf(*sheet->PageOf(M::kBit), M::kMapLimit)->GetText();
            SaveWindowPng(sheet->GetSafeHwnd(), Picture("options-sheet-memory"));
            ClickWindow(sheet->ControlWindow(1));
        },
        [&](CProgram& program) {
            // Both ends of the setting are read: the budget in force in the mapped views and the
            // limit as the application holds it. They differ in unit, the first being in bytes and
            // the second in megabytes.
            budget = CMapList::Instance().Budget();
            limit = program.App().MappedViewLimit();
            PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
        },
    };
    s.steps.insert(s.steps.end(), walk.begin(), walk.end());
    s.waits.resize(s.steps.size());
    s.waits.back() = [] { return ShownSheet() == nullptr; };
    // The launch file gets the additional right before the viewer starts. Without it the page's
    // controls stay greyed and the clicks and keys of the walk change nothing.
    RunWalk(s, WithMemoryRight(LaunchFile("first.qvs")));
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_EQ(afterFirstDigit, "16") << "below the least the value is 16";
    EXPECT_EQ(typed, "20");
    EXPECT_EQ(limit, 20);
    // Shifting left by 20 bits turns megabytes into bytes: 20 becomes 20971520. The cast to 64
    // bits comes before the shift, so larger limits would not overflow either.
    EXPECT_EQ(budget, uint64_t(20) << 20) << "the mapped views take the budget at once";

    int64_t restarted = 0;
    Restart(WithMemoryRight(LaunchFile("second.qvs")), [&](CProgram& program) { restarted = program.App().MappedViewLimit(); });
    EXPECT_EQ(restarted, 20) << "the override outlives the restart";
}

// The Settings page: "Use HTTP proxy server" and "Cyclic image scrolling"
// clicked; OK switches the viewer's proxy use (a machine value) and stores
// the scrolling switch, and both hold after an exit and a new start.
TEST_F(OptionsSheetProgramTest, TheSettingsPagesProxyAndScrollingSwitchesReachTheViewerAndOutlivesARestart) {
    using S = CPropSettings;
    // The control id of the "Cyclic image scrolling" box on the page, passed to ControlWindow like
    // the page's named ids.
    constexpr int kCyclic = 3052;
    CPostedSteps s;
    CTQMenu* tools = nullptr;
    CPropCustomize* sheet = nullptr;
    std::vector<std::string> captions;
    // The two variables start on the opposite of what is expected of them, true before and false
    // after. A step that did not run can therefore not satisfy the checks.
    bool proxyBefore = false, proxyAfter = true;
    int32_t cyclicBefore = -1, cyclicAfter = -1;
    OpenSheetAt(s, S::kBit, tools, sheet, captions);
    const std::vector<std::function<void(CProgram&)>> walk = {
        [&](CProgram& program) {
            // The sheet as it opens, on its first page.
            RECT box{};
            // The picture is compared before the first click, while the page still shows its
            // untouched values. The rectangle is in screen coordinates because the reference is
            // taken from the screen, not from the window's own drawing.
            GetWindowRect(sheet->GetSafeHwnd(), &box);
            EXPECT_TRUE(MatchesScreenReference(box, "options-sheet-settings", 8));
            proxyBefore = program.App().Special().useProxy;
            program.App().Settings().GetInt("Settings/CyclicScroll", cyclicBefore, false);
            // Each box is clicked in a step of its own, so the viewer handles the first click
            // before the mouse moves on to the second box.
            ClickWindow(sheet->PageOf(S::kBit)->ControlWindow(S::kProxy));
        },
        [&](CProgram&) { ClickWindow(sheet->PageOf(S::kBit)->ControlWindow(kCyclic)); },
        [&](CProgram&) {
            SaveWindowPng(sheet->GetSafeHwnd(), Picture("options-sheet-settings"));
            ClickWindow(sheet->ControlWindow(1));
        },
        [&](CProgram& program) {
            proxyAfter = program.App().Special().useProxy;
            program.App().Settings().GetInt("Settings/CyclicScroll", cyclicAfter, false);
            PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
        },
    };
    s.steps.insert(s.steps.end(), walk.begin(), walk.end());
    s.waits.resize(s.steps.size());
    s.waits.back() = [] { return ShownSheet() == nullptr; };
    RunWalk(s, LaunchFile("first.qvs"));
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_TRUE(proxyBefore) << "the machine's default";
    EXPECT_FALSE(proxyAfter);
    // A value below 0 would mean that the setting was not read. It has to be ruled out first,
    // because the next line treats anything that is not 0 as switched on.
    ASSERT_GE(cyclicBefore, 0);
    // The test does not assume which way the switch stood at first: 0 has to become 1 and any
    // other value has to become 0.
    EXPECT_EQ(cyclicAfter, cyclicBefore ? 0 : 1);

    bool proxyRestarted = true;
    int32_t cyclicRestarted = -1;
    Restart(LaunchFile("second.qvs"), [&](CProgram& program) {
        proxyRestarted = program.App().Special().useProxy;
        program.App().Settings().GetInt("Settings/CyclicScroll", cyclicRestarted, false);
    });
    EXPECT_FALSE(proxyRestarted) << "the proxy switch outlives the restart";
    EXPECT_EQ(cyclicRestarted, cyclicAfter);
}

// The application command 32875 opens the same sheet from the message
// window; an angle typed and then Cancel leave the viewer's angle alone.
TEST_F(OptionsSheetProgramTest, CommandOpensTheSheetAndCancelLeavesTheViewerAlone) {
    using H = CPropHashMarks;
    CPostedSteps s;
    CPropCustomize* sheet = nullptr;
    // The two start values differ from each other, so the final equality can hold only when at
    // least one reading took place. The check that `before` is not negative covers the first one.
    int32_t before = -1, after = -2;
    // This walk does not use OpenSheetAt, so its steps count from 0 and its conditions are set by
    // those plain numbers.
    s.steps = {
        [&](CProgram& program) {
            program.App().Settings().GetInt("Settings/LocalizerAngle", before, false);
            // The command is posted like a menu choice, with its number in the low word of the
            // first parameter. Posting lets the step end before the sheet opens; the next step
            // waits for it.
            PostMessage(program.App().MessageWindow()->Handle(), 0x0111 /* WM_COMMAND */, 32875, 0);
        },
        [&](CProgram&) {
            sheet = ShownSheet();
            ASSERT_NE(sheet, nullptr) << "32875 opens the options sheet";
            // The page and the number are set through the sheet's own methods, not by mouse and
            // keys, because the point here is what Cancel does with an edited value. The new
            // number has to be on the page before Cancel is clicked; otherwise the test would show
            // nothing.
            sheet->ShowPageOf(H::kBit);
            sheet->PageOf(H::kBit)->ShowNumber(H::kAngle, 60);
            ClickWindow(sheet->ControlWindow(2));
        },
        [&](CProgram& program) {
            program.App().Settings().GetInt("Settings/LocalizerAngle", after, false);
            PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
        },
    };
    s.waits.resize(s.steps.size());
    s.waits[1] = [] { return ShownSheet() != nullptr; };
    s.waits[2] = [] { return ShownSheet() == nullptr; };
    RunWalk(s, LaunchFile("first.qvs"));
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_GE(before, 0);
    EXPECT_EQ(after, before) << "Cancel applies nothing";
}

// The settings window's "Advanced Settings/Legacy settings" page: its
// "Show" opens the options sheet over the window; Cancel goes back to it.
TEST_F(OptionsSheetProgramTest, TheSettingsWindowsLegacyPageShowsTheSheet) {
    CPostedSteps s;
    CSettingsManagerWnd* settings = nullptr;
    std::string shownPage;
    bool sheetShown = false;
    // Looks up the settings window shown last, or gives null. It captures nothing, and the walk
    // uses it both to wait for the window's opening and to wait for its closing.
    const auto settingsWindow = [] {
        const auto shown = toolbars_walk::Shown<CSettingsManagerWnd>();
        return shown.empty() ? nullptr : shown.back();
    };
    s.steps = {
        [&](CProgram& program) {
            // The opening is posted instead of being called here, so this step returns first and
            // the window opens from the viewer's message loop. Step 1 starts when the window is
            // there.
            program.Post([&program] { program.Protocols()->OpenSettingsWindow("Advanced Settings/Legacy settings"); });
        },
        [&](CProgram&) {
            settings = settingsWindow();
            ASSERT_NE(settings, nullptr);
            // The placeholder keeps a window without a page apart from a window on a wrong page
            // when the final comparison fails.
            shownPage = settings->Page().Shown() ? settings->Page().Shown()->m_name : "<none>";
            ASSERT_NE(settings->View(), nullptr);
            HWND show = DialogButton(*settings->View(), "Show");
            ASSERT_NE(show, nullptr) << "the page's \"Show\" button";
            ClickWindow(show);
        },
        [&](CProgram&) {
            sheetShown = ShownSheet() != nullptr;
            // Cancel closes the sheet only. The settings window below it must still be there,
            // since the next step clicks OK on it through the pointer kept since step 1.
            ClickWindow(ShownSheet()->ControlWindow(2));
        },
        [&](CProgram&) { ClickWindow(DialogButton(*settings, "OK")); },
        [&](CProgram& program) { PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0); },
    };
    s.waits.resize(s.steps.size());
    // The conditions follow the two windows in the order in which they nest: the settings window
    // opens, the sheet opens over it, the sheet closes, the settings window closes. Each step
    // would otherwise look for a control in a window that is not there yet or no longer free.
    s.waits[1] = [&] { return settingsWindow() != nullptr; };
    s.waits[2] = [] { return ShownSheet() != nullptr; };
    s.waits[3] = [] { return ShownSheet() == nullptr; };
    s.waits[4] = [&] { return settingsWindow() == nullptr; };
    RunWalk(s, LaunchFile("first.qvs"));
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_EQ(shownPage, "Legacy settings");
    EXPECT_TRUE(sheetShown) << "\"Show\" opens the options sheet";
}

// The View page: the thumbnail panel put on "Top", the resolution size on
// "Big" and the image overlay in the bottom left corner. The corner is not
// the viewer's before OK; OK moves every frame's thumbnail pane above its
// grid, and the resolution size and the corner outlive an exit and a new
// start.
TEST_F(OptionsSheetProgramTest, TheViewPagesThumbnailPlaceResolutionAndOverlayCornerReachTheViewerAtOk) {
    using V = CPropMonitors;
    CPostedSteps s;
    CTQMenu* tools = nullptr;
    CPropCustomize* sheet = nullptr;
    std::vector<std::string> captions;
    std::vector<int> placesBefore, placesAfter;
    bool pickedTop = false, pickedBig = false, thresholdGreyed = false;
    // None of the start values is a result the test expects: the corner is 3 or 2 in the checks
    // below, and the monitor value next to it starts on 9 where 0 and 1 are expected.
    int cornerBefore = -1, cornerBeforeOk = -1, cornerAfter = -1;
    uint32_t bigBefore = 9, bigAfter = 9;
    OpenSheetAt(s, V::kBit, tools, sheet, captions);
    const std::vector<std::function<void(CProgram&)>> walk = {
        [&](CProgram& program) {
            placesBefore = ThumbnailPlaces(program);
            cornerBefore = program.App().Options().pipLocation;
            bigBefore = program.App().Special().forcedBigMonitors;
            CPropPage& page = *sheet->PageOf(V::kBit);
            // The helper gets the list window, the texts of its rows and the row to pick, and
            // tells whether the pick succeeded. The pick changes the page only; the frames' panes
            // are to move at OK.
            pickedTop = PickInDropList(program, DropListOf(page, V::kLocation), page.ListRows(V::kLocation), "Top");
        },
        [&](CProgram& program) {
            CPropPage& page = *sheet->PageOf(V::kBit);
            pickedBig = PickInDropList(program, DropListOf(page, V::kResolution), page.ListRows(V::kResolution), "Big");
        },
        [&](CProgram&) {
            CPropPage& page = *sheet->PageOf(V::kBit);
            // The state of the threshold field is read one step after "Big" was picked, so the
            // page has had the new choice by then.
            thresholdGreyed = !page.IsControlEnabled(V::kBigPixel);
            ClickWindow(page.ControlWindow(V::kBottomLeft));
        },
        [&](CProgram& program) {
            // The corner was clicked in the step before, and the viewer's option is read here with
            // OK still to come. This reading is what tells a page that holds its edits back from
            // one that writes them at once.
            cornerBeforeOk = program.App().Options().pipLocation;
            SaveWindowPng(sheet->GetSafeHwnd(), Picture("options-sheet-view"));
            ClickWindow(sheet->ControlWindow(1));
        },
        [&](CProgram& program) {
            placesAfter = ThumbnailPlaces(program);
            cornerAfter = program.App().Options().pipLocation;
            bigAfter = program.App().Special().forcedBigMonitors;
            PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
        },
    };
    s.steps.insert(s.steps.end(), walk.begin(), walk.end());
    s.waits.resize(s.steps.size());
    s.waits.back() = [] { return ShownSheet() == nullptr; };
    RunWalk(s, LaunchFile("first.qvs"));
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_TRUE(pickedTop);
    EXPECT_TRUE(pickedBig);
    EXPECT_TRUE(thresholdGreyed) << "the threshold counts only for \"Auto\"";
    ASSERT_GE(placesBefore.size(), 2u) << "a frame on each of the two monitors";
    // The expected vector is built with the size of the measured one, so the comparison says
    // "every frame, however many there are". The assertion above makes sure that this is not said
    // about an empty list.
    EXPECT_EQ(placesBefore, std::vector<int>(placesBefore.size(), 1)) << "the thumbnails start left of the grid";
    EXPECT_EQ(placesAfter, std::vector<int>(placesBefore.size(), 2)) << "OK puts every frame's thumbnails on top";
    EXPECT_EQ(cornerBefore, 3);
    EXPECT_EQ(cornerBeforeOk, 3) << "the corner waits for OK";
    EXPECT_EQ(cornerAfter, 2);
    EXPECT_EQ(bigBefore, 0u);
    EXPECT_EQ(bigAfter, 1u);

    uint32_t bigRestarted = 9;
    int cornerRestarted = -1;
    // The second viewer has to read the value from the registry store, so the deletion that
    // protects the following tests can only come after this run.
    Restart(LaunchFile("second.qvs"), [&](CProgram& program) {
        bigRestarted = program.App().Special().forcedBigMonitors;
        cornerRestarted = program.App().Options().pipLocation;
    });
    EXPECT_EQ(bigRestarted, 1u) << "\"ForcedBigMonitors\" outlives the restart";
    // The machine's value would reach the next tests' viewers of this process.
    CRegistryStore::Default().DeleteValue(kSpecialKey, "ForcedBigMonitors");
    EXPECT_EQ(cornerRestarted, 2) << "the overlay corner outlives the restart";
}

// The Cache page: "Clear cache on signed off" and then "Clear cache on
// Exit" clicked (the second takes the first off: the viewer keeps one);
// OK binds "Local/Cache/ClearCacheOnAction" to 1, and the exit that
// follows leaves the cache empty.
TEST_F(OptionsSheetProgramTest, TheCachePagesClearOnExitEmptiesTheCacheAtTheExit) {
    using C = CPropCacheDir;
    CPostedSteps s;
    CTQMenu* tools = nullptr;
    CPropCustomize* sheet = nullptr;
    std::vector<std::string> captions;
    int modeBefore = -1, modeAfter = -1, signOffShown = -1;
    int32_t stored = -1;
    size_t studies = 0;
    std::vector<std::string> filesBefore;
    fs::path root;
    OpenSheetAt(s, C::kBit, tools, sheet, captions);
    const std::vector<std::function<void(CProgram&)>> walk = {
        [&](CProgram& program) {
            // The starting mode, the number of studies and the files are taken before the first
            // click. They prove that the cache was in use and held something; an empty cache after
            // the exit would mean nothing if it had been empty before.
            modeBefore = program.App().ClearCacheMode();
            if (CQVCacheManager* cache = program.Cache()) studies = cache->StudyCount();
            root = CacheRoot(home);
            filesBefore = CachedFiles(root);
            ClickWindow(sheet->PageOf(C::kBit)->ControlWindow(C::kClearOnSignOff));
        },
        [&](CProgram&) { ClickWindow(sheet->PageOf(C::kBit)->ControlWindow(C::kClearOnExit)); },
        [&](CProgram&) {
            // Only the state of the first box is read. The page is expected to have cleared it
            // without a click on it, while the mode stored later tells that the second one is on.
            signOffShown = sheet->PageOf(C::kBit)->CurrentCheck(C::kClearOnSignOff);
            SaveWindowPng(sheet->GetSafeHwnd(), Picture("options-sheet-cache"));
            ClickWindow(sheet->ControlWindow(1));
        },
        [&](CProgram& program) {
            modeAfter = program.App().ClearCacheMode();
            program.App().Settings().GetInt("Local/Cache/ClearCacheOnAction", stored, false);
            PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
        },
    };
    s.steps.insert(s.steps.end(), walk.begin(), walk.end());
    s.waits.resize(s.steps.size());
    s.waits.back() = [] { return ShownSheet() == nullptr; };
    // The viewer has ended when this returns, and with it the clearing of the cache has been done.
    // The files are therefore counted on the disk afterwards and not in a step.
    RunWalk(s, LaunchFile("first.qvs"));
    // The machine's value would reach the next tests' viewers of this process.
    CRegistryStore::Default().DeleteValue(kSetupKey, "clearcache");
    // The registry value has been deleted before this return, so a walk that fails halfway leaves
    // nothing behind for the next test.
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_EQ(modeBefore, 0);
    EXPECT_EQ(signOffShown, 0) << "one of the two moments at a time";
    EXPECT_EQ(modeAfter, 1);
    EXPECT_EQ(stored, 1);
    EXPECT_GT(studies, 0u);
    EXPECT_FALSE(filesBefore.empty()) << "the study was cached";
    // An empty path would mean that the step that fills it did not run. CachedFiles finds nothing
    // below an empty path, and the next check would then pass without having looked at the cache.
    ASSERT_FALSE(root.empty());
    EXPECT_EQ(CachedFiles(root), std::vector<std::string>{}) << "the exit emptied the cache";
}

// The Settings page's "Proposed states" opens the settings window over the
// sheet on its page "Report/Proposed states"; closing it goes back to the
// sheet.
TEST_F(OptionsSheetProgramTest, TheSettingsPagesProposedStatesOpensTheSettingsWindowOnItsPage) {
    using S = CPropSettings;
    CPostedSteps s;
    CTQMenu* tools = nullptr;
    CPropCustomize* sheet = nullptr;
    std::vector<std::string> captions;
    CSettingsManagerWnd* settings = nullptr;
    std::string shownPage;
    bool enabled = false, sheetAfter = false;
    const auto settingsWindow = [] {
        const auto shown = toolbars_walk::Shown<CSettingsManagerWnd>();
        return shown.empty() ? nullptr : shown.back();
    };
    OpenSheetAt(s, S::kBit, tools, sheet, captions);
    const std::vector<std::function<void(CProgram&)>> walk = {
        [&](CProgram&) {
            CPropPage& page = *sheet->PageOf(S::kBit);
            // Whether the button can be used is noted before the click, because a greyed button
            // would make the walk end in a wait and the reason would be hard to see.
            enabled = page.IsControlEnabled(S::kProposedStates);
            ClickWindow(page.ControlWindow(S::kProposedStates));
        },
        [&](CProgram&) {
            settings = settingsWindow();
            ASSERT_NE(settings, nullptr) << "\"Proposed states\" opens the settings window";
            shownPage = settings->Page().Shown() ? settings->Page().Shown()->m_name : "<none>";
            ClickWindow(DialogButton(*settings, "OK"));
        },
        [&](CProgram&) {
            // The sheet is looked up again after the settings window has closed. Finding it here
            // is the proof that it stayed open underneath; Cancel then closes it without applying
            // anything.
            sheetAfter = ShownSheet() != nullptr;
            ClickWindow(sheet->ControlWindow(2));
        },
        [&](CProgram& program) { PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0); },
    };
    s.steps.insert(s.steps.end(), walk.begin(), walk.end());
    s.waits.resize(s.steps.size());
    // Steps 0 to 2 open the sheet and step 3 clicks the button, so step 4 waits for the settings
    // window and step 5 for its closing. The numbers must move along when a step is added before
    // them.
    s.waits[4] = [&] { return settingsWindow() != nullptr; };
    s.waits[5] = [&] { return settingsWindow() == nullptr; };
    s.waits.back() = [] { return ShownSheet() == nullptr; };
    RunWalk(s, LaunchFile("first.qvs"));
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_TRUE(enabled);
    EXPECT_EQ(shownPage, "Proposed states");
    EXPECT_TRUE(sheetAfter) << "the sheet stays open under the window";
}

// The Images page over the sample CT: the sheet opens on CT (the active
// tile's modality); its override, made the modality's own and set to
// "Override all", and its compression set to "Wavelet" concern the loaded
// study, so after OK the viewer asks string 40021 whether to refresh it.
TEST_F(OptionsSheetProgramTest, TheImagesPagesCtOverrideAsksToRefreshTheLoadedStudy) {
    using I = CPropImages;
    CPostedSteps s;
    CTQMenu* tools = nullptr;
    CPropCustomize* sheet = nullptr;
    std::vector<std::string> captions;
    std::string modality, question;
    bool pickedOverride = false, pickedWavelet = false;
    int32_t overrideAfter = -9, compressionAfter = -9;
    OpenSheetAt(s, I::kBit, tools, sheet, captions);
    const std::vector<std::function<void(CProgram&)>> walk = {
        [&](CProgram& program) {
            CPropPage& page = *sheet->PageOf(I::kBit);
            const std::vector<std::string> names = page.ListRows(I::kModality);
            const int row = page.CurrentListChoice(I::kModality);
            modality = row >= 0 && row < int(names.size()) ? names[size_t(row)] : "<none>";
            (void)program;
            // Each of the two boxes makes the modality follow the default, and they are clicked
            // off only where they are on, since a second click would switch them on again. The
            // lists for override and compression are used in the steps after this one.
            for (int box : {I::kDefaultOverride, I::kDefaultCompression})
                if (page.CurrentCheck(box) != 0) ClickWindow(page.ControlWindow(box));
        },
        [&](CProgram& program) {
            CPropPage& page = *sheet->PageOf(I::kBit);
            pickedOverride = PickInDropList(program, DropListOf(page, I::kOverride), page.ListRows(I::kOverride),
                                            "Override all");
        },
        [&](CProgram& program) {
            CPropPage& page = *sheet->PageOf(I::kBit);
            pickedWavelet = PickInDropList(program, DropListOf(page, I::kCompression), page.ListRows(I::kCompression),
                                           "Wavelet");
        },
        [&](CProgram&) {
            SaveWindowPng(sheet->GetSafeHwnd(), Picture("options-sheet-images"));
            ClickWindow(sheet->ControlWindow(1));
        },
        [&](CProgram& program) {
            // The step starts when the sheet has gone and the question is shown, both of them
            // together. The question is thus the one that OK brought up.
            CTQMessageBox* box = ShownBox();
            ASSERT_NE(box, nullptr);
            question = box->GetText();
            // The values are read while the question still waits for its answer. They show that OK
            // has stored the changes already and that the answer decides only about reloading the
            // study.
            overrideAfter = program.App().Viewer().Value(kVkOverrideWL, kModalityCT);
            compressionAfter = program.App().Viewer().Value(kVkCompression, kModalityCT);
            // The answer is given by calling the box directly, without a mouse click. No leaves
            // the loaded study as it is, so the study is not loaded a second time and RunWalk's
            // load hook does not start the walk again.
            box->OnButton(IMessageBox::IDNO);
        },
        [&](CProgram& program) { PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0); },
    };
    s.steps.insert(s.steps.end(), walk.begin(), walk.end());
    s.waits.resize(s.steps.size());
    // OK is clicked in step 6, the fourth step after the opening, so step 7 is the one that needs
    // the question and step 8 the one that needs it gone.
    s.waits[7] = [&] { return ShownSheet() == nullptr && ShownBox() != nullptr; };
    s.waits[8] = [&] { return ShownBox() == nullptr; };
    RunWalk(s, LaunchFile("first.qvs"));
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_EQ(modality, "CT") << "the sheet starts on the active tile's modality";
    EXPECT_TRUE(pickedOverride);
    EXPECT_TRUE(pickedWavelet);
    EXPECT_EQ(overrideAfter, 4) << "CT's own override";
    EXPECT_EQ(compressionAfter, 2);
    EXPECT_EQ(question, "The setting of the loaded study has been changed\nDo you want to refresh?");
}

// The Prefetch page's "Check server": the fixture archive's address typed
// into the server box is found; a port nothing listens on gives the
// connection's error code. Cancel then leaves the prefetch server alone.
TEST_F(OptionsSheetProgramTest, ThePrefetchPagesCheckServerFindsTheArchiveAndNamesTheErrorOfAClosedPort) {
    using P = CPropPrefetch;
    const std::string base = Archive().BaseUrl();
    ASSERT_EQ(base.rfind("http://", 0), 0u) << base;
    const std::string archive = base.substr(7);
    const uint16_t closed = ClosedPort();
    ASSERT_NE(closed, 0);
    const std::string nowhere = "127.0.0.1:" + std::to_string(closed);
    CPostedSteps s;
    CTQMenu* tools = nullptr;
    CPropCustomize* sheet = nullptr;
    std::vector<std::string> captions;
    std::string found, notFound, hostBefore = "?", hostAfter = "!";
    // Builds the three steps that enter a server and press the check button: a click into the box,
    // the typing, a click on the button. It is used twice, so the second use also shows that the
    // box can be refilled after a check.
    const auto typeServer = [&](const std::string& text) {
        return std::vector<std::function<void(CProgram&)>>{
            [&](CProgram&) { ClickWindow(sheet->PageOf(P::kBit)->ControlWindow(P::kServer)); },
            [text](CProgram&) {
                // Ctrl+A marks the text already in the box, so that the injected text takes its
                // place. Without it the second server would be added to the first. Control goes
                // down before the letter and comes up after it.
                InjectKey(VK_CONTROL, true);
                InjectKey('A', true);
                InjectKey('A', false);
                InjectKey(VK_CONTROL, false);
                // Each byte becomes one UTF-32 character. That is correct for the ASCII characters
                // of a host name and a port, but not for text in UTF-8 beyond them.
                platform_detail::InjectText(std::u32string(text.begin(), text.end()));
            },
            [&](CProgram&) { ClickWindow(sheet->PageOf(P::kBit)->ControlWindow(P::kCheckServer)); },
        };
    };
    OpenSheetAt(s, P::kBit, tools, sheet, captions);
    for (auto& step : typeServer(archive)) s.steps.push_back(step);
    s.steps.push_back([&](CProgram& program) {
        // The host in force is read after the archive's address has been typed and checked but not
        // confirmed. The last step reads it again after Cancel.
        hostBefore = program.App().Prefetch().host;
        found = ShownBox()->GetText();
        ShownBox()->OnButton(IMessageBox::IDOK);
    });
    for (auto& step : typeServer(nowhere)) s.steps.push_back(step);
    s.steps.push_back([&](CProgram&) {
        notFound = ShownBox()->GetText();
        ShownBox()->OnButton(IMessageBox::IDOK);
    });
    s.steps.push_back([&](CProgram&) { ClickWindow(sheet->ControlWindow(2)); });
    s.steps.push_back([&](CProgram& program) {
        hostAfter = program.App().Prefetch().host;
        PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
    });
    s.waits.resize(s.steps.size());
    // The steps are: 0 to 2 open the sheet, 3 to 5 check the archive, 6 reads the answer, 7 to 9
    // check the closed port, 10 reads again, 11 cancels, 12 closes the viewer. Steps 6 and 10 need
    // a message box on the screen, and 7 and 11 need it gone, because it stands in front of the
    // sheet.
    s.waits[6] = s.waits[10] = [&] { return ShownBox() != nullptr; };
    s.waits[7] = s.waits[11] = [&] { return ShownBox() == nullptr; };
    s.waits.back() = [] { return ShownSheet() == nullptr; };
    RunWalk(s, LaunchFile("first.qvs"));
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_EQ(found, archive + " server found");
    // The port in the message is the one that ClosedPort chose for this run, so the expected text
    // is put together here and is not a constant.
    EXPECT_EQ(notFound, nowhere + " server not found\nError code: 12029");
    // The two variables start as "?" and "!", which differ, so the equality does not hold when
    // neither was read.
    EXPECT_EQ(hostAfter, hostBefore) << "Cancel keeps the viewer's prefetch server";
}

namespace options_sheet_program {

// The shown views of the CT's cells (none made active).
std::vector<CTileView*> CtViews(CProgram& program) {
    // Goes through the cells shown at the moment and looks at the first view of each. A cell whose
    // content is not an image panel, a panel without a tile and a tile without an image are passed
    // over, as is an image of another modality. The pointers are meant for use at once, since
    // cells may change between steps.
    std::vector<CTileView*> views;
    program.Frames().Collection().ForEachShownCell([&](CGridCell& cell) {
        auto* content = dynamic_cast<CImageCellPanel*>(cell.GetContent());
        CTileImg* tile = content ? content->Panel().GetFirstViewTile() : nullptr;
        if (tile && tile->GetImage() && tile->GetImage()->GetModality() == kModalityCT)
            views.push_back(content->Panel().GetFirstView());
    });
    return views;
}

// The pixels of the CT's views painted in the green the test gives the
// overlay text.
int GreenPixelsOfTheCt(CProgram& program) {
    int green = 0;
    for (CTileView* view : CtViews(program))
        for (uint32_t p : Pixels(*view)) {
            // A pixel holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7. Pure green
            // 0x00FF00 gives 0, 255, 0 and counts, while white 0xFFFFFF fails at red. The margins
            // take in pixels slightly off the pure colour and leave out the grey of the image,
            // whose three parts are alike.
            const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
            if (g >= 230 && r <= 40 && b <= 40) ++green;
        }
    return green;
}

// The colour chooser shown last, or null. The walk waits for it to appear after "Change color" and
// to disappear after its Ok.
CColorChooser* ShownChooser() {
    const auto shown = toolbars_walk::Shown<CColorChooser>();
    return shown.empty() ? nullptr : shown.back();
}

}  // namespace options_sheet_program

// The Colors page over the sample study: the list clicked and scrolled by
// the wheel, a click on the row "Info overlay text" (the corner texts' colour), "Change color", the chooser's green
// swatch and its Ok; with OK the CT's tiles repaint their corner texts in
// green at once, with Cancel the viewer's colour stays and so do the tiles
// (their green pixels after Cancel are the measure for those after OK).
TEST_F(OptionsSheetProgramTest, TheColorsPagesOverlayTextColorRepaintsTheCtTilesAtOkAndNothingAtCancel) {
    using C = CPropColors;
    constexpr int kOverlayText = 15, kGreenSwatch = 18;
    // This lies outside the loop because the first round fills it and the second compares with it.
    int greenAfterCancel = -1;
    // The numbers are the sheet's buttons, 2 for Cancel and 1 for OK, and their order matters. The
    // Cancel round comes first and gives the count of green pixels that the CT shows anyway, which
    // the OK round must then exceed.
    for (const int result : {2, 1}) {
        CPostedSteps s;
        CTQMenu* tools = nullptr;
        CPropCustomize* sheet = nullptr;
        std::vector<std::string> captions;
        int greenAfter = -1, ctViews = 0;
        std::string chosenRow;
        COLORREF picked = 0;
        int32_t colourAfter = -1;
        // The list is looked up anew at each use, through the sheet of the current round. Its
        // methods for the border, the row height and the scroll position are what the clicks below
        // are calculated from.
        const auto list = [&] {
            return dynamic_cast<CTQListWnd*>(CWindowObject::FromHandle(sheet->PageOf(C::kBit)->ControlWindow(C::kList)));
        };
        OpenSheetAt(s, C::kBit, tools, sheet, captions);
        const std::vector<std::function<void(CProgram&)>> walk = {
            [&](CProgram& program) {
                ctViews = int(CtViews(program).size());
                // A click on the list's first row, then the wheel brings the row into view.
                CTQListWnd* rows = list();
                ASSERT_NE(rows, nullptr);
                // The middle of the first row: with a border of 2 and rows 16 high the click goes
                // to y = 10. Clicking the list before turning the wheel also leaves the mouse over
                // it.
                POINT p{20, rows->Border() + rows->RowHeight() / 2};
                ClientToScreen(rows->GetSafeHwnd(), &p);
                InjectMouseMove(p);
                InjectMouseButton(VK_LBUTTON, true);
                InjectMouseButton(VK_LBUTTON, false);
            },
            [&](CProgram&) {
                // A negative amount turns the wheel towards the user, which scrolls down. Eight
                // notches are enough to bring the wanted row into view; the next step checks that
                // instead of relying on it.
                for (int i = 0; i < 8; ++i) InjectMouseWheel(-WHEEL_DELTA);
            },
            [&](CProgram&) {
                CTQListWnd* rows = list();
                RECT client{};
                GetClientRect(rows->GetSafeHwnd(), &client);
                // The row's place in the unscrolled list less the amount scrolled. With a border
                // of 2, rows 16 high and an offset of 120, row 15 has its middle at 2 + 240 + 8 -
                // 120 = 130.
                POINT p{20, rows->Border() + kOverlayText * rows->RowHeight() + rows->RowHeight() / 2 - rows->Scroll().offset};
                // A point outside the client area would make the click land on another control of
                // the sheet, and the walk would go on with a wrong row. The message gives the
                // numbers needed to adjust the scrolling.
                ASSERT_TRUE(p.y > 0 && p.y < client.bottom) << "the row in view: " << p.y << " of " << client.bottom;
                ClientToScreen(rows->GetSafeHwnd(), &p);
                InjectMouseMove(p);
                InjectMouseButton(VK_LBUTTON, true);
                InjectMouseButton(VK_LBUTTON, false);
            },
            [&](CProgram&) {
                CPropPage& page = *sheet->PageOf(C::kBit);
                // The row that the page itself regards as chosen is noted by its text, so the
                // final check proves that the calculated click has hit the right one.
                const int row = page.CurrentListChoice(C::kList);
                if (row >= 0) chosenRow = page.ListRows(C::kList).at(size_t(row));
                ClickWindow(page.ControlWindow(C::kChangeColor));
            },
            [&](CProgram&) {
                CColorChooser* chooser = ShownChooser();
                ASSERT_NE(chooser, nullptr) << "\"Change color\" opens the colour chooser";
                RECT r = chooser->SwatchRect(kGreenSwatch);
                // The swatch's rectangle is in the chooser's client coordinates. Its centre is
                // converted to the screen because the injected mouse works there.
                POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
                ClientToScreen(chooser->GetSafeHwnd(), &p);
                InjectMouseMove(p);
                InjectMouseButton(VK_LBUTTON, true);
                InjectMouseButton(VK_LBUTTON, false);
            },
            [&](CProgram&) {
                CColorChooser* chooser = ShownChooser();
                ASSERT_NE(chooser, nullptr);
                // The colour is read before Ok is clicked, because the chooser closes with it.
                picked = chooser->GetColor();
                RECT r = chooser->OkRect();
                POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
                ClientToScreen(chooser->GetSafeHwnd(), &p);
                InjectMouseMove(p);
                InjectMouseButton(VK_LBUTTON, true);
                InjectMouseButton(VK_LBUTTON, false);
            },
            [&](CProgram&) {
                // The picture is compared in the OK round only; up to here both rounds do the
                // same. PaintAll comes before the comparison, so that the row with its new colour
                // is on the screen when the picture is taken.
                if (result == 1) {
                    // The sheet on its Colors page, the new colour in its row.
                    PaintAll();
                    RECT box{};
                    GetWindowRect(sheet->GetSafeHwnd(), &box);
                    EXPECT_TRUE(MatchesScreenReference(box, "options-sheet-colors", 8));
                }
                ClickWindow(sheet->ControlWindow(result));
            },
            [&](CProgram& program) {
                // The sheet has closed when this step starts, and the tiles are read without any
                // further input. Green found here was therefore painted as a result of OK itself.
                greenAfter = GreenPixelsOfTheCt(program);
                colourAfter = program.App().Colors().At(0, kOverlayText);
                PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
            },
        };
        s.steps.insert(s.steps.end(), walk.begin(), walk.end());
        s.waits.resize(s.steps.size());
        // Steps 3 to 6 click the list, turn the wheel, choose the row and press "Change color".
        // Step 7 needs the chooser, and step 9, which presses a button of the sheet, needs it
        // gone.
        s.waits[7] = [] { return ShownChooser() != nullptr; };
        s.waits[9] = [] { return ShownChooser() == nullptr; };
        s.waits.back() = [] { return ShownSheet() == nullptr; };
        RunWalk(s, LaunchFile(result == 1 ? "ok.qvs" : "cancel.qvs"));
        if (::testing::Test::HasFatalFailure()) return;
        EXPECT_GT(ctViews, 0) << "the sample study shows its CT";
        // The text of a row joins its columns with a tab. The second column reads "default"
        // because the row was noted before a colour was picked.
        EXPECT_EQ(chosenRow, "Info overlay text\tdefault");
        EXPECT_EQ(picked, RGB(0, 255, 0));
        if (result == 1) {
            EXPECT_EQ(colourAfter, 0x00FF00);
            // The difference of more than 20 pixels keeps a few stray green pixels from passing as
            // text.
            EXPECT_GT(greenAfter, greenAfterCancel + 20) << "the CT's corner texts in green";
        } else {
            EXPECT_EQ(colourAfter, 0xFFFFFF) << "Cancel: the viewer's colour stays";
            greenAfterCancel = greenAfter;
        }
    }
}

namespace options_sheet_program {

// The key images of the report of the study a tile shows.
int KeyImagesOf(CTileImg& tile) {
    // A tile without a study and a study without a report both count as no key images. The tests
    // can so compare with 0 before the first one has been made.
    CDcvStudy* study = tile.GetStudy();
    CPSData* report = study ? study->FindReportPresentationState() : nullptr;
    return report ? int(report->FigureCount()) : 0;
}

}  // namespace options_sheet_program

// The Presentation state page: "Generate key image" picked in its drop
// list and every tool but "Measure distance" clicked off; OK. On the CT an
// angle then makes no key image, a ruler on another slice makes one; the
// choice holds after an exit and a new start.
TEST_F(OptionsSheetProgramTest, PresentationStateKeyImagesWithTheRulerOnlyAreMadeByARulerAndNotByAnAngle) {
    using P = CPropAutoPS;
    CPostedSteps s;
    CTQMenu* tools = nullptr;
    CPropCustomize* sheet = nullptr;
    std::vector<std::string> captions;
    // The state of each tool's button when the page opens, by the button's id. It is taken before
    // the first click, since the next step changes all but one.
    std::map<int, int> shownAtOpen;
    bool picked = false;
    int keyImagesBefore = -1, afterAngle = -1, afterRuler = -1, angles = 0, rulers = 0;
    OpenSheetAt(s, P::kBit, tools, sheet, captions);
    const std::vector<std::function<void(CProgram&)>> walk = {
        [&](CProgram& program) {
            CPropPage& page = *sheet->PageOf(P::kBit);
            for (const auto& [button, tool] : P::kToolButtons) shownAtOpen[button] = page.CurrentCheck(button);
            auto* drop = dynamic_cast<CTQDropList*>(CWindowObject::FromHandle(page.ControlWindow(P::kAutoMode)));
            picked = PickInDropList(program, drop, page.ListRows(P::kAutoMode), "Generate key image");
        },
        [&](CProgram&) {
            CPropPage& page = *sheet->PageOf(P::kBit);
            // The click goes only to buttons that are on, as it would switch the others on. The
            // ruler's button is left out, so it stays as the one tool that makes key images.
            for (const auto& [button, tool] : P::kToolButtons)
                if (button != P::kRulerButton && page.CurrentCheck(button) != 0) ClickWindow(page.ControlWindow(button));
        },
        [&](CProgram&) { ClickWindow(sheet->ControlWindow(1)); },
        [&](CProgram& program) {
            CImagePanel* panel = InputsSeriesPanel(program, true);
            ASSERT_NE(panel, nullptr) << "the sample CT";
            InputsActivate(program, *panel);
            panel->ShowImageAt(5, true, false, true);
            // The panel has to finish showing the new slice before its tile is asked for and drawn
            // on. The same is done after the second change of slice.
            InputsDrain(program);
            CTileView* view = panel->GetFirstView();
            CTileImg* tile = view ? view->GetTile() : nullptr;
            ASSERT_NE(tile, nullptr);
            keyImagesBefore = KeyImagesOf(*tile);
            // The angle: its vertex and first arm in one drag, the second arm in another.
            EXPECT_EQ(program.App().Commands()->FindByName("AnnotationAngle")->Run(nullptr), 0);
            const POINT vertex = tile->MapPointByOrientation(POINT{150, 60});
            annotation_program::InjectDrag(*view, vertex, tile->MapPointByOrientation(POINT{200, 60}));
            annotation_program::InjectDrag(*view, vertex, tile->MapPointByOrientation(POINT{150, 110}));
            // The count of annotations proves that the drags did draw an angle. Without it, no key
            // image after the angle could just as well mean that nothing was drawn.
            if (auto* set = dynamic_cast<CAnnotationSet*>(tile->GetAnnotations())) angles = int(set->Own().size());
            afterAngle = KeyImagesOf(*tile);
            // The ruler on another slice.
            panel->ShowImageAt(12, true, false, true);
            InputsDrain(program);
            // The tile is fetched again from the view after the change of slice, so that the
            // drawing and the counting refer to the one now shown.
            tile = view->GetTile();
            EXPECT_EQ(program.App().Commands()->FindByName("AnnotationRuler")->Run(nullptr), 0);
            annotation_program::InjectDrag(*view, tile->MapPointByOrientation(POINT{60, 100}),
                                           tile->MapPointByOrientation(POINT{160, 100}));
            if (auto* set = dynamic_cast<CAnnotationSet*>(tile->GetAnnotations())) rulers = int(set->Own().size());
            // The angle's slice has made no key image before this, so the count of 1 can come from
            // the ruler alone.
            afterRuler = KeyImagesOf(*tile);
            ResetInput();
            PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
        },
    };
    s.steps.insert(s.steps.end(), walk.begin(), walk.end());
    s.waits.resize(s.steps.size());
    s.waits.back() = [] { return ShownSheet() == nullptr; };
    RunWalk(s, LaunchFile("first.qvs"));
    if (::testing::Test::HasFatalFailure()) return;
    // The loop over the tool list makes this check follow the page when tools are added to it.
    for (const auto& [button, tool] : P::kToolButtons) EXPECT_EQ(shownAtOpen[button], 1) << button << ": every tool on by default";
    EXPECT_TRUE(picked) << "the drop list's row";
    EXPECT_EQ(keyImagesBefore, 0);
    EXPECT_GT(angles, 0) << "the angle is drawn";
    EXPECT_EQ(afterAngle, 0) << "the angle's tool is off";
    EXPECT_GT(rulers, 0) << "the ruler is drawn";
    EXPECT_EQ(afterRuler, 1) << "the ruler makes a key image";

    SAutoPSSettings restarted;
    Restart(LaunchFile("second.qvs"), [&](CProgram& program) { restarted = program.App().AutoPS(); });
    // The mode and the tools are checked separately: the ruler has to be kept as on, while the
    // angle and the text stand for the tools that were clicked off.
    EXPECT_EQ(restarted.mode, 2) << "the choice outlives the restart";
    EXPECT_TRUE(restarted.ToolOn(SAutoPSSettings::kRuler));
    EXPECT_FALSE(restarted.ToolOn(SAutoPSSettings::kAngle));
    EXPECT_FALSE(restarted.ToolOn(SAutoPSSettings::kText));
}

// The Advanced page's thread priority dialog, with the transfer-settings
// right (the fifth extended right, which the fixture's reader lacks: the
// launch file gets it): the left bar's third handle dragged up, the
// dialog's OK; the HTTP pumps' scheduler keeps its bounds while the sheet
// is open; the sheet's OK gives it the dragged bound, its Cancel nothing.
TEST_F(OptionsSheetProgramTest, ThePriorityBarsDraggedReachTheSchedulersOnlyWithTheSheetsOk) {
    using A = CPropAdvanced;
    // The priority dialog shown last, or null. It is a window of its own over the sheet, with its
    // own OK.
    const auto shownDialog = [] {
        const auto shown = toolbars_walk::Shown<CPriorityDlg>();
        return shown.empty() ? nullptr : shown.back();
    };
    // One round ends with the sheet's Cancel, the other with its OK. Everything before that is the
    // same in both, so the difference in the outcome comes from the sheet's button.
    for (const int result : {2, 1}) {
        CPostedSteps s;
        CTQMenu* tools = nullptr;
        CPropCustomize* sheet = nullptr;
        std::vector<std::string> captions;
        int before = -1, dragged = -1, whileOpen = -1, after = -1, imageBefore = -1, imageAfter = -1;
        CPriorityDlg* dialog = nullptr;
        OpenSheetAt(s, A::kBit, tools, sheet, captions);
        const std::vector<std::function<void(CProgram&)>> walk = {
            [&](CProgram& program) {
                // The level with index 2 is the third bound, the one that the third handle of the
                // bar sets. The image scheduler's level is kept as well, to show later that moving
                // one bar leaves the other alone.
                before = program.App().GetHttpScheduler()->GetLevel(2);
                imageBefore = program.App().GetImageScheduler()->GetLevel(2);
                ClickWindow(sheet->PageOf(A::kBit)->ControlWindow(A::kPriorities));
            },
            [&](CProgram&) {
                dialog = shownDialog();
                ASSERT_NE(dialog, nullptr);
                if (result == 1) {
                    // The dialog as it opens, on the built-in bounds.
                    PaintAll();
                    RECT box{};
                    GetWindowRect(dialog->GetSafeHwnd(), &box);
                    EXPECT_TRUE(MatchesScreenReference(box, "priority-dialog", 8));
                }
                // The handle is dragged up by two of its radii, that is by its own height; y falls
                // upwards on the screen. HandleCentre counts so that 3 gives the handle whose
                // value Left() holds at index 2. Both points are converted to the screen after the
                // distance has been taken.
                POINT from = dialog->HandleCentre(3), to{from.x, from.y - 2 * dialog->HandleRadius()};
                ClientToScreen(dialog->GetSafeHwnd(), &from);
                ClientToScreen(dialog->GetSafeHwnd(), &to);
                InjectDrag(VK_LBUTTON, from, to, 4);
            },
            [&](CProgram&) {
                // The dialog's value is read between the drag and its OK. The pixel distance is
                // not turned into an expected number; the test compares the scheduler with
                // whatever the dialog made of it.
                dragged = dialog->Left()[2];
                ClickWindow(dialog->ControlWindow(1));
            },
            [&](CProgram& program) {
                // The dialog has been confirmed and closed by now, but the sheet is still open. A
                // scheduler that already had the new bound here would have taken it too early.
                whileOpen = program.App().GetHttpScheduler()->GetLevel(2);
                ClickWindow(sheet->ControlWindow(result));
            },
            [&](CProgram& program) {
                after = program.App().GetHttpScheduler()->GetLevel(2);
                imageAfter = program.App().GetImageScheduler()->GetLevel(2);
                PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
            },
        };
        s.steps.insert(s.steps.end(), walk.begin(), walk.end());
        s.waits.resize(s.steps.size());
        s.waits[4] = [&] { return shownDialog() != nullptr; };
        s.waits[6] = [&] { return shownDialog() == nullptr; };
        s.waits.back() = [] { return ShownSheet() == nullptr; };
        // The right is added to the launch file of each round, since every round starts a viewer
        // of its own. Without it the priorities cannot be reached on the page.
        RunWalk(s, WithExtraRights(LaunchFile(result == 1 ? "ok.qvs" : "cancel.qvs"), "5"));
        if (::testing::Test::HasFatalFailure()) return;
        SCOPED_TRACE(result);
        EXPECT_EQ(before, 300) << "the built-in bound";
        EXPECT_GT(dragged, before) << "the handle went up";
        // The dragged bound has to lie between the built-in third one, 300, and the fourth. A
        // handle that went past its neighbour would break the ascending order of the bounds.
        EXPECT_LT(dragged, 590) << "below the fourth bound";
        EXPECT_EQ(whileOpen, before) << "the bounds wait for the sheet's OK";
        EXPECT_EQ(after, result == 1 ? dragged : before);
        EXPECT_EQ(imageAfter, imageBefore) << "the right bar was not moved";
    }
}

// The Layout page, opened over a CT tile: with "Learn and apply rules"
// taken off, Default (which CT follows) takes a stored layout as its
// template; "Auto-load localizers" goes off. OK
// hands the template, the learning and the auto-load switch to the
// viewer, and at the next start the study hangs by that layout.
TEST_F(OptionsSheetProgramTest, TheLayoutPagesTemplateHangsTheNextStudyAndOutlivesARestart) {
    using L = CPropLayout;
    // A stored layout with pages of its own (the default template, the
    // smart grid, leaves the grid to the default hanging).
    constexpr const char* kComparison = "~ MG Comparision";
    CPostedSteps s;
    CTQMenu* tools = nullptr;
    CPropCustomize* sheet = nullptr;
    std::vector<std::string> captions;
    std::string modality, templateAfter, ctAfter;
    bool templateGreyedWhileLearning = false, templateOpenAfter = false, picked = false, pickedDefault = false;
    int32_t learning = -1, autoLoad = -1;
    // The opening is built in a CPostedSteps of its own and then copied into the walk with its
    // three conditions. As no step comes before it here, the conditions keep their numbers.
    CPostedSteps open;
    OpenSheetAt(open, L::kBit, tools, sheet, captions);
    s.steps.insert(s.steps.end(), open.steps.begin(), open.steps.end());
    std::vector<std::function<bool()>> waits = open.waits;
    const std::vector<std::function<void(CProgram&)>> walk = {
        [&](CProgram&) {
            CPropPage& page = *sheet->PageOf(L::kBit);
            const std::vector<std::string> names = page.ListRows(L::kModality);
            const int row = page.CurrentListChoice(L::kModality);
            modality = row >= 0 && row < int(names.size()) ? names[size_t(row)] : "<none>";
            // The template list is expected to be greyed while the rules are being learned. The
            // state is read before the click that ends the learning, and again two steps later.
            templateGreyedWhileLearning = !page.IsControlEnabled(L::kDefaultTemplate);
            // The click below is a toggle, so the box must be on for it to switch the learning
            // off. If it is not, the step ends here and the click is not made.
            ASSERT_EQ(page.CurrentCheck(L::kLearning), 1);
            ClickWindow(page.ControlWindow(L::kLearning));
        },
        [&](CProgram& program) {
            CPropPage& page = *sheet->PageOf(L::kBit);
            // The page starts on CT. The modality is turned to "Default" first, so that the
            // template picked in the next step becomes the default's and not CT's own.
            pickedDefault = PickInDropList(program, DropListOf(page, L::kModality), page.ListRows(L::kModality), "Default");
        },
        [&](CProgram& program) {
            CPropPage& page = *sheet->PageOf(L::kBit);
            templateOpenAfter = page.IsControlEnabled(L::kTemplate);
            // The row is picked by the stored layout's name, which has to match letter by letter,
            // including its spelling and the leading sign.
            picked = PickInDropList(program, DropListOf(page, L::kTemplate), page.ListRows(L::kTemplate),
                                    kComparison);
        },
        [&](CProgram&) { ClickWindow(sheet->PageOf(L::kBit)->ControlWindow(L::kAutoLoad)); },
        [&](CProgram&) {
            SaveWindowPng(sheet->GetSafeHwnd(), Picture("options-sheet-layout"));
            ClickWindow(sheet->ControlWindow(1));
        },
        [&](CProgram& program) {
            // TemplateName takes a modality, and 0 stands for Default. The names are wide strings,
            // converted here for the comparison and for readable messages.
            WideToUtf8(program.App().Viewer().TemplateName(0), templateAfter);
            WideToUtf8(program.App().Viewer().TemplateName(kModalityCT), ctAfter);
            program.App().Settings().GetInt("HangingProtocol/HangingProtocolLearning", learning, false);
            program.App().Settings().GetInt("Settings/Load/AutoLoadLocalizers", autoLoad, false);
            PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
        },
    };
    s.steps.insert(s.steps.end(), walk.begin(), walk.end());
    // The conditions of the opening are taken over first and the list is then lengthened to the
    // number of steps. Doing it the other way round would drop the added entries, and the last
    // step would have no place for its condition.
    s.waits = waits;
    s.waits.resize(s.steps.size());
    s.waits.back() = [] { return ShownSheet() == nullptr; };
    RunWalk(s, LaunchFile("first.qvs"));
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_EQ(modality, "CT") << "the page starts on the active tile's modality";
    EXPECT_TRUE(templateGreyedWhileLearning) << "the template waits while the rules are learned";
    EXPECT_TRUE(templateOpenAfter);
    EXPECT_TRUE(pickedDefault);
    EXPECT_TRUE(picked);
    // The stored name carries a "-" in front of the layout's own name. The check after the restart
    // uses the plain name for the layout in force and the one with the sign for the stored
    // template.
    EXPECT_EQ(templateAfter, std::string("-") + kComparison) << "Default's template, without the layout manager";
    EXPECT_EQ(ctAfter, "*") << "CT follows Default";
    EXPECT_EQ(learning, 0);
    EXPECT_EQ(autoLoad, 0);

    std::string restartedLayout, storedTemplate;
    int32_t restartedAutoLoad = -1;
    Restart(LaunchFile("second.qvs"), [&](CProgram& program) {
        // The layout in force after loading is what proves the effect: the stored template alone
        // would only show that the value was kept.
        restartedLayout = program.Protocols()->Protocols().currentLayout;
        WideToUtf8(program.App().Viewer().TemplateName(0), storedTemplate);
        program.App().Settings().GetInt("Settings/Load/AutoLoadLocalizers", restartedAutoLoad, false);
    });
    EXPECT_EQ(storedTemplate, std::string("-") + kComparison);
    EXPECT_EQ(restartedLayout, kComparison) << "the study hangs by the template";
    EXPECT_EQ(restartedAutoLoad, 0);
}

// "Apply only" (2) of the rule learning shows as an unchecked box; an OK
// that leaves the box alone keeps it, and so does the next start.
TEST_F(OptionsSheetProgramTest, TheLayoutPagesUntouchedOkKeepsTheRulesApplyOnly) {
    using L = CPropLayout;
    CPostedSteps s;
    CTQMenu* tools = nullptr;
    CPropCustomize* sheet = nullptr;
    std::vector<std::string> captions;
    int shownBox = -1;
    int32_t learning = -1;
    // The reader's profile has the rules applied but not learned.
    s.steps.push_back([](CProgram& program) {
        program.App().Settings().SetInt("HangingProtocol/HangingProtocolLearning", 2, false);
    });
    CPostedSteps open;
    OpenSheetAt(open, L::kBit, tools, sheet, captions);
    s.steps.insert(s.steps.end(), open.steps.begin(), open.steps.end());
    // The empty first entry belongs to the added step and shifts the conditions of the opening by
    // one. The wait for the menu, number 1 in the opening, becomes number 2 here.
    std::vector<std::function<bool()>> waits = {nullptr};
    waits.insert(waits.end(), open.waits.begin(), open.waits.end());
    s.steps.push_back([&](CProgram&) {
        shownBox = sheet->PageOf(L::kBit)->CurrentCheck(L::kLearning);
        ClickWindow(sheet->ControlWindow(1));
    });
    s.steps.push_back([&](CProgram& program) {
        program.App().Settings().GetInt("HangingProtocol/HangingProtocolLearning", learning, false);
        PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
    });
    s.waits = waits;
    s.waits.resize(s.steps.size());
    s.waits.back() = [] { return ShownSheet() == nullptr; };
    RunWalk(s, LaunchFile("first.qvs"));
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_EQ(shownBox, 0);
    // The box has two states and the setting three. A page that wrote its box at every OK would
    // turn 2 into 0 without the reader having touched it.
    EXPECT_EQ(learning, 2) << "an untouched box writes nothing";
    int32_t restarted = -1;
    Restart(LaunchFile("second.qvs"), [&](CProgram& program) {
        program.App().Settings().GetInt("HangingProtocol/HangingProtocolLearning", restarted, false);
    });
    EXPECT_EQ(restarted, 2);
}

// The View page's thumbnail place outlives an exit: "Top" puts the strip
// above every frame's grid and "Hide" hides it, and the next start shows
// the frames so again.
TEST_F(OptionsSheetProgramTest, TheViewPagesThumbnailPlaceOutlivesARestart) {
    using V = CPropMonitors;
    // One row of the drop list with what it should lead to. The place counts only for a strip that
    // is shown; for "Hide" it is not compared.
    struct SCase {
        const char* row;
        bool visible;
        int place;  // ThumbnailPlaces of a shown strip
    };
    for (const SCase& c : {SCase{"Top", true, 2}, SCase{"Hide", false, 0}}) {
        SCOPED_TRACE(c.row);
        CPostedSteps s;
        CTQMenu* tools = nullptr;
        CPropCustomize* sheet = nullptr;
        std::vector<std::string> captions;
        // The variable starts on the opposite of the expected state in each case, so a step that
        // did not run fails the check for both rows.
        bool picked = false, visibleAfter = !c.visible;
        std::vector<int> placesAfter;
        OpenSheetAt(s, V::kBit, tools, sheet, captions);
        s.steps.push_back([&](CProgram& program) {
            CPropPage& page = *sheet->PageOf(V::kBit);
            picked = PickInDropList(program, DropListOf(page, V::kLocation), page.ListRows(V::kLocation), c.row);
        });
        s.steps.push_back([&](CProgram&) { ClickWindow(sheet->ControlWindow(1)); });
        s.steps.push_back([&](CProgram& program) {
            // The manager's answer tells whether the strip is shown at all, and the places tell
            // where. The second question has a meaning only if the first is answered with yes.
            visibleAfter = GetThumbnailPanelManager()->IsVisible();
            placesAfter = ThumbnailPlaces(program);
            PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
        });
        s.waits.resize(s.steps.size());
        s.waits.back() = [] { return ShownSheet() == nullptr; };
        RunWalk(s, LaunchFile("first.qvs"));
        if (::testing::Test::HasFatalFailure()) return;
        EXPECT_TRUE(picked);
        EXPECT_EQ(visibleAfter, c.visible);
        ASSERT_GE(placesAfter.size(), 2u) << "a frame on each of the two monitors";
        if (c.visible) {
            EXPECT_EQ(placesAfter, std::vector<int>(placesAfter.size(), c.place));
        }

        bool visibleRestarted = !c.visible;
        std::vector<int> placesRestarted;
        // The setting must still be in the registry when the second viewer starts, and it must be
        // gone before the next case, which starts from the default again.
        Restart(LaunchFile("second.qvs"), [&](CProgram& program) {
            visibleRestarted = GetThumbnailPanelManager()->IsVisible();
            placesRestarted = ThumbnailPlaces(program);
        });
        // The strip's setting would reach the next tests' viewers of this process.
        CRegistryStore::Default().DeleteValue(kMasterFrameKey, "ThumbPanelSetting");
        EXPECT_EQ(visibleRestarted, c.visible) << "the strip shown or hidden as before the exit";
        if (c.visible) {
            // The places are compared with those measured before the exit, so the number of frames
            // has to be the same as well.
            EXPECT_EQ(placesRestarted, placesAfter) << "the strip on the same side of every grid";
        }
    }
}

// Yes to the Images page's refresh question opens the loaded study again.
TEST_F(OptionsSheetProgramTest, TheImagesPagesRefreshQuestionsYesOpensTheStudyAgain) {
    using I = CPropImages;
    CPostedSteps s;
    CTQMenu* tools = nullptr;
    CPropCustomize* sheet = nullptr;
    std::vector<std::string> captions;
    bool picked = false;
    std::string question;
    OpenSheetAt(s, I::kBit, tools, sheet, captions);
    s.steps.push_back([&](CProgram&) {
        CPropPage& page = *sheet->PageOf(I::kBit);
        for (int box : {I::kDefaultOverride, I::kDefaultCompression})
            if (page.CurrentCheck(box) != 0) ClickWindow(page.ControlWindow(box));
    });
    s.steps.push_back([&](CProgram& program) {
        CPropPage& page = *sheet->PageOf(I::kBit);
        // One changed value that concerns the loaded study is enough to bring up the question. The
        // boxes were taken off in the step before, so that the compression is the modality's own.
        picked = PickInDropList(program, DropListOf(page, I::kCompression), page.ListRows(I::kCompression), "Wavelet");
    });
    s.steps.push_back([&](CProgram&) { ClickWindow(sheet->ControlWindow(1)); });
    s.steps.push_back([&](CProgram&) {
        CTQMessageBox* box = ShownBox();
        ASSERT_NE(box, nullptr);
        question = box->GetText();
        // Yes is the last step of this walk. No step closes the viewer, because the study is
        // loaded again first and the load hook below takes over.
        box->OnButton(IMessageBox::IDYES);
    });
    s.waits.resize(s.steps.size());
    s.waits[6] = [&] { return ShownSheet() == nullptr && ShownBox() != nullptr; };
    int loads = 0;
    SViewerHooks hooks;
    // RunWalk cannot be used here, since its hook would start the steps again at the second load.
    // This one counts: the first load starts the walk, and the next one, brought about by Yes,
    // closes the viewer.
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        if (++loads == 1) {
            s.RunFrom(program, 0);
            return false;
        }
        PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
        return false;
    };
    hooks.onDialog = [](CProgram&, CTQFloatingWindow&) {};  // the steps answer them
    const SViewerRun run = RunViewer({LaunchFile("first.qvs")}, EUntil::ProgramEnds, {}, hooks);
    ResetInput();
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    EXPECT_EQ(s.reached, int(s.steps.size())) << run.AllMessages();
    EXPECT_TRUE(picked);
    EXPECT_EQ(question, "The setting of the loaded study has been changed\nDo you want to refresh?");
    // Two loads are the proof that the study was opened again. If Yes did nothing, the viewer
    // would stay open and the assertion on the timeout above would report it.
    EXPECT_EQ(loads, 2) << "Yes opens the study again\n" << run.AllMessages();
}

namespace options_sheet_program {

// The termination signal reaches only the viewer's own signal thread:
// blocked before any thread starts, as the program's main does.
class OptionsSheetSignalTest : public ArchiveProgramTest {
public:
    // A new thread inherits the signal mask of the thread that creates it. The signals must
    // therefore be blocked before the archive starts its threads; one thread left unblocked could
    // receive SIGTERM, whose default action ends the whole test process.
    static void SetUpTestSuite() {
        BlockTerminationSignals();
        StartArchive(nullptr);
    }
};

// What the five pages' changes left in the viewer.
struct SFivePages {
    // The start value -1 marks a number that was not read. It differs from the switches' 0 and 1
    // and from the angle.
    int32_t cyclic = -1, angle = -1, autoLoad = -1, ctVoiLut = -1;
    std::vector<int> places;
    // The same function takes the state before the change, after OK and after the new start, so
    // the three can be compared member by member without a difference in how they were read.
    static SFivePages Of(CProgram& program) {
        SFivePages f;
        program.App().Settings().GetInt("Settings/CyclicScroll", f.cyclic, false);
        program.App().Settings().GetInt("Settings/LocalizerAngle", f.angle, false);
        program.App().Settings().GetInt("Settings/Load/AutoLoadLocalizers", f.autoLoad, false);
        f.ctVoiLut = program.App().Viewer().Value(kVkUseVOILUT, kModalityCT);
        f.places = ThumbnailPlaces(program);
        return f;
    }
};

}  // namespace options_sheet_program

// One change on each of five pages (Settings: cyclic scrolling; Hash
// marks: the localizer angle; Layout: the auto-load of localizers; Images:
// CT's VOI tables; View: the thumbnails on top), OK, then SIGTERM ends the
// viewer: at the next start all five hold.
TEST_F(OptionsSheetSignalTest, FivePagesChangedHoldAfterTheSignalAndANewStart) {
    using S = CPropSettings;
    using H = CPropHashMarks;
    using L = CPropLayout;
    using I = CPropImages;
    using V = CPropMonitors;
    constexpr int kCyclic = 3052;
    CPostedSteps s;
    CTQMenu* tools = nullptr;
    CPropCustomize* sheet = nullptr;
    std::vector<std::string> captions;
    SFivePages before, after;
    bool pickedTop = false;
    OpenSheetAt(s, S::kBit, tools, sheet, captions);
    const std::vector<std::function<void(CProgram&)>> walk = {
        [&](CProgram& program) {
            // The state is taken while the sheet is open but still untouched. Two of the later
            // checks derive the expected value from it instead of assuming a default.
            before = SFivePages::Of(program);
            ClickWindow(sheet->PageOf(S::kBit)->ControlWindow(kCyclic));
        },
        [&](CProgram&) { ASSERT_TRUE(ClickTabOf(*sheet, H::kBit)); },
        [&](CProgram&) { ClickWindow(NumberOf(*sheet->PageOf(H::kBit), H::kAngle)->GetSafeHwnd()); },
        [&](CProgram&) {
            PressKey(VK_END);
            PressKey(VK_BACK);
            PressKey(VK_BACK);
            PressKey('3');
            PressKey('5');
        },
        [&](CProgram&) { ASSERT_TRUE(ClickTabOf(*sheet, L::kBit)); },
        [&](CProgram&) { ClickWindow(sheet->PageOf(L::kBit)->ControlWindow(L::kAutoLoad)); },
        [&](CProgram&) { ASSERT_TRUE(ClickTabOf(*sheet, I::kBit)); },
        [&](CProgram&) { ClickWindow(sheet->PageOf(I::kBit)->ControlWindow(I::kVoiLut)); },
        [&](CProgram&) { ASSERT_TRUE(ClickTabOf(*sheet, V::kBit)); },
        [&](CProgram& program) {
            CPropPage& page = *sheet->PageOf(V::kBit);
            pickedTop = PickInDropList(program, DropListOf(page, V::kLocation), page.ListRows(V::kLocation), "Top");
        },
        [&](CProgram&) { ClickWindow(sheet->ControlWindow(1)); },
        [&](CProgram& program) {
            after = SFivePages::Of(program);
            // The signal goes to the test's own process, in which the viewer runs. It takes the
            // place of the posted close message, so the run can end only if the viewer turns the
            // signal into an orderly exit. The state was read just before, as nothing can be asked
            // afterwards.
            kill(getpid(), SIGTERM);
        },
    };
    s.steps.insert(s.steps.end(), walk.begin(), walk.end());
    s.waits.resize(s.steps.size());
    s.waits.back() = [] { return ShownSheet() == nullptr; };
    RunWalk(s, LaunchFile("first.qvs"));
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_TRUE(pickedTop);
    ASSERT_GE(before.cyclic, 0);
    EXPECT_EQ(after.cyclic, before.cyclic ? 0 : 1);
    // If the angle had been 35 from the start, the checks after OK and after the restart would
    // pass without any change having been stored.
    EXPECT_NE(before.angle, 35);
    EXPECT_EQ(after.angle, 35);
    EXPECT_EQ(before.autoLoad, 1);
    EXPECT_EQ(after.autoLoad, 0);
    // A value of 1 means that the tables are in use and becomes 0 with the click; anything else
    // becomes 1.
    EXPECT_EQ(after.ctVoiLut, before.ctVoiLut == 1 ? 0 : 1);
    ASSERT_GE(after.places.size(), 2u);
    EXPECT_EQ(after.places, std::vector<int>(after.places.size(), 2));

    SFivePages restarted;
    // The second viewer starts in the same process after the first was ended by the signal. What
    // it finds was written during that exit or before it.
    Restart(LaunchFile("second.qvs"), [&](CProgram& program) { restarted = SFivePages::Of(program); });
    // The strip's setting would reach the next tests' viewers of this process.
    CRegistryStore::Default().DeleteValue(kMasterFrameKey, "ThumbPanelSetting");
    EXPECT_EQ(restarted.cyclic, after.cyclic);
    EXPECT_EQ(restarted.angle, after.angle);
    EXPECT_EQ(restarted.autoLoad, after.autoLoad);
    EXPECT_EQ(restarted.ctVoiLut, after.ctVoiLut);
    EXPECT_EQ(restarted.places, after.places);
}

namespace options_sheet_program {

// Viewers on one headless monitor, which the viewer may split into virtual ones.
class OptionsSheetOneMonitorTest : public ArchiveProgramTest {
public:
    // This replaces the suite setup of the base class, so it has to start the archive itself. The
    // monitor is set up once for the suite, before its first viewer starts: one screen of 1280 by
    // 800 pixels at the origin.
    static void SetUpTestSuite() {
        StartArchive(nullptr);
        ASSERT_TRUE(SetVirtualMonitorsFromText("1280x800+0+0*"));
    }
};

}  // namespace options_sheet_program

// A screen split into two virtual monitors (the machine's "SplitMonitors"):
// the View page's columns typed as 3 give three frames at OK, and the next
// start splits the screen into three again.
TEST_F(OptionsSheetOneMonitorTest, TheViewPagesSplitGridOutlivesARestart) {
    using V = CPropMonitors;
    // The split is written before the viewer starts, because the frames are created at the start:
    // two parts side by side in one row. The page then shows these numbers, and its columns field
    // is the one that is edited.
    CRegistryStore::Default().WriteDword(kSpecialKey, "SplitMonitors", 2);
    CRegistryStore::Default().WriteDword(kSpecialKey, "SplitMonitorsV", 1);
    CPostedSteps s;
    CTQMenu* tools = nullptr;
    CPropCustomize* sheet = nullptr;
    std::vector<std::string> captions;
    size_t framesBefore = 0, framesAfter = 0;
    bool columnsOpen = false;
    OpenSheetAt(s, V::kBit, tools, sheet, captions);
    const std::vector<std::function<void(CProgram&)>> walk = {
        [&](CProgram& program) {
            framesBefore = program.Frames().MainFrameWindows().size();
            CPropPage& page = *sheet->PageOf(V::kBit);
            columnsOpen = page.IsControlEnabled(V::kColumns);
            ClickWindow(NumberOf(page, V::kColumns)->GetSafeHwnd());
        },
        [&](CProgram&) {
            PressKey(VK_END);
            // One Backspace is enough because the field shows the single digit 2. The 3 typed
            // after it is then the whole number.
            PressKey(VK_BACK);
            PressKey('3');
        },
        [&](CProgram&) { ClickWindow(sheet->ControlWindow(1)); },
        [&](CProgram& program) {
            framesAfter = program.Frames().MainFrameWindows().size();
            PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
        },
    };
    s.steps.insert(s.steps.end(), walk.begin(), walk.end());
    s.waits.resize(s.steps.size());
    s.waits.back() = [] { return ShownSheet() == nullptr; };
    RunWalk(s, LaunchFile("first.qvs"));
    size_t framesRestarted = 0;
    uint32_t stored = 0;
    // Here the test does not return after a failed walk but only skips the restart. The registry
    // values written at the beginning must be deleted in either case, or the following viewers
    // would start on a split screen.
    if (!::testing::Test::HasFatalFailure()) {
        Restart(LaunchFile("second.qvs"),
                [&](CProgram& program) { framesRestarted = program.Frames().MainFrameWindows().size(); });
        // The stored number is read after the second viewer has ended and before the values are
        // deleted. It shows that the page wrote the setting itself and did not merely rearrange
        // the frames.
        CRegistryStore::Default().ReadDword(kSpecialKey, "SplitMonitors", stored);
    }
    // The machine's values would reach the next tests' viewers of this process.
    CRegistryStore::Default().DeleteValue(kSpecialKey, "SplitMonitors");
    CRegistryStore::Default().DeleteValue(kSpecialKey, "SplitMonitorsV");
    EXPECT_EQ(framesBefore, 2u) << "the screen starts split in two";
    EXPECT_TRUE(columnsOpen);
    EXPECT_EQ(framesAfter, 3u);
    EXPECT_EQ(stored, 3u);
    EXPECT_EQ(framesRestarted, 3u) << "the next start splits the screen in three";
}

// The Spine page, on the default set (the sample's texts fit no set's
// keywords): the start turned to "Disk interspace" at "C5 - C6", "Show
// lines" clicked and a "v" typed after the cervical label text. OK gives
// the spine labelling the new texts at once and every set the lines; after
// an exit and a new start the default set still starts at that interspace,
// where labelling stands, under the new text.
TEST_F(OptionsSheetProgramTest, TheSpinePagesInterspaceStartAndLabelTextReachTheLabellingAndOutliveARestart) {
    using P = CPropSpine;
    CPostedSteps s;
    CTQMenu* tools = nullptr;
    CPropCustomize* sheet = nullptr;
    std::vector<std::string> captions;
    bool pickedKind = false, pickedStart = false, linesBefore = true;
    std::string typed, shownAfter, shownFirst;
    SpineLabelSetList after;
    OpenSheetAt(s, P::kBit, tools, sheet, captions);
    const std::vector<std::function<void(CProgram&)>> walk = {
        [&](CProgram& program) {
            CPropPage& page = *sheet->PageOf(P::kBit);
            linesBefore = page.CurrentCheck(P::kShowLines) != 0;
            if (auto* spine = dynamic_cast<CPropSpine*>(&page)) {
                // The editor's current index may be negative when no set is chosen, and it is
                // tested before it is used. The name then stays empty and fails the later
                // comparison.
                const int at = spine->Editor().Current();
                if (at >= 0) shownFirst = spine->Editor().Sets()[size_t(at)].name;
            }
            pickedKind = PickInDropList(program, DropListOf(page, P::kStartKind), page.ListRows(P::kStartKind),
                                        "Disk interspace");
        },
        [&](CProgram& program) {
            CPropPage& page = *sheet->PageOf(P::kBit);
            // The start's kind is chosen in the step before, so that the list of interspaces
            // belongs to the kind in force when this row is picked.
            pickedStart = PickInDropList(program, DropListOf(page, P::kStartInterspace),
                                         page.ListRows(P::kStartInterspace), "C5 - C6");
        },
        [&](CProgram&) { ClickWindow(sheet->PageOf(P::kBit)->ControlWindow(P::kShowLines)); },
        [&](CProgram&) { ClickWindow(sheet->PageOf(P::kBit)->ControlWindow(P::kCervicalText)); },
        [&](CProgram&) {
            // End puts the caret behind the existing "C", so the typed letter is added to it and
            // gives "Cv". The click alone would leave the caret wherever it hit the text.
            PressKey(VK_END);
            PressKey('V');
        },
        [&](CProgram&) {
            typed = sheet->PageOf(P::kBit)->CurrentText(P::kCervicalText);
            SaveWindowPng(sheet->GetSafeHwnd(), Picture("options-sheet-spine"));
            ClickWindow(sheet->ControlWindow(1));
        },
        [&](CProgram& program) {
            ISpineManager* manager = program.App().SpineManager();
            ASSERT_NE(manager, nullptr);
            after = manager->GetSets();
            // The text is asked from the labelling in use and not from the sets, to show that it
            // has been given the new texts. The index 4 is the interspace chosen on the page.
            if (auto* labelling = dynamic_cast<CSpineManager*>(manager)) shownAfter = labelling->InterspaceText(4);
            PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
        },
    };
    s.steps.insert(s.steps.end(), walk.begin(), walk.end());
    s.waits.resize(s.steps.size());
    s.waits.back() = [] { return ShownSheet() == nullptr; };
    RunWalk(s, LaunchFile("first.qvs"));
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_TRUE(pickedKind);
    EXPECT_TRUE(pickedStart);
    EXPECT_EQ(shownFirst, "Default") << "no set's keywords fit the sample: the page shows the default set";
    EXPECT_EQ(typed, "Cv");
    ASSERT_GT(after.size(), 1u) << "the default set and the built-in ones";
    // The default set is the last of the list and the built-in ones come before it. The checks
    // below rely on that order: the last set is the edited one, and the first stands for those
    // that were not shown.
    EXPECT_EQ(after.back().name, "Default");
    EXPECT_EQ(after.back().labelType, 1);
    // The interspaces count from 0, beginning below C1. C1 - C2 is thus 0 and C5 - C6 is 4.
    EXPECT_EQ(after.back().startIndex, 4) << "C5 - C6, the interspace below C5";
    EXPECT_EQ(after.front().labelType, 0) << "the start is the set's own";
    for (const SSpineLabelSet& set : after) {
        // The lines and the label texts are common to the sets, unlike the start. The loop
        // therefore expects the change in each of them, although only the default set was shown on
        // the page.
        EXPECT_EQ(set.showLines, !linesBefore) << set.name << ": the lines are every set's";
        EXPECT_EQ(set.prefixes[0], "Cv") << set.name;
    }
    // The text is built from the prefix and the numbers of the two vertebrae, so "C5 - C6" turns
    // into "Cv5 - Cv6" with the new prefix.
    EXPECT_EQ(shownAfter, "Cv5 - Cv6") << "the labelling's texts follow at OK";

    SpineLabelSetList restarted;
    std::string label;
    Restart(LaunchFile("second.qvs"), [&](CProgram& program) {
        if (ISpineManager* manager = program.App().SpineManager()) {
            restarted = manager->GetSets();
            if (const std::string* text = manager->GetCurrentLabelText()) label = *text;
        }
    });
    // The line after this one asks for the last set, which an empty list does not have.
    ASSERT_FALSE(restarted.empty());
    EXPECT_EQ(restarted.back().name, "Default");
    EXPECT_EQ(restarted.back().labelType, 1);
    EXPECT_EQ(restarted.back().startIndex, 4);
    for (const SSpineLabelSet& set : restarted) EXPECT_EQ(set.showLines, !linesBefore) << set.name;
    EXPECT_EQ(label, "Cv5 - Cv6") << "labelling starts at the kept interspace";
}

// The Dictation page on a machine whose microphone setting names a pipe
// standing in for a push-button microphone's node: the type list offers
// the device found; "Push buttons" and "Toggle to talk" picked, the hold
// time typed. OK switches the microphone on (it takes events), and the
// type, mode and hold time hold after an exit and a new start.
TEST_F(OptionsSheetProgramTest, TheDictationPagesMicrophoneTypeSwitchesTheMicrophoneOnAndOutlivesARestart) {
    using A = CPropAudio;
    const fs::path pipe = fs::path(::testing::TempDir()) / ("options-microphone-" + std::to_string(getpid()));
    // A pipe left over from an earlier process with the same number would make mkfifo fail, as it
    // does not replace an existing file. The process id in the name keeps test processes that run
    // side by side apart.
    fs::remove(pipe);
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::string launch = LaunchFile("dictation.qvs");
    CPostedSteps s;
    CTQMenu* tools = nullptr;
    CPropCustomize* sheet = nullptr;
    std::vector<std::string> captions, types;
    // The microphone's state starts as active before and inactive after, the reverse of what is
    // expected, so both readings have to take place.
    bool activeBefore = true, activeAfter = false, pickedType = false, pickedMode = false, modeGreyedForNone = false;
    std::string hold;
    int32_t typeAfter = -1, modeAfter = -1, holdAfter = -1;
    OpenSheetAt(s, A::kBit, tools, sheet, captions);
    const std::vector<std::function<void(CProgram&)>> walk = {
        [&](CProgram& program) {
            CPropPage& page = *sheet->PageOf(A::kBit);
            // The answer is no when there is no audio part or no microphone object, so the absence
            // of a device and a device that is switched off look the same here.
            activeBefore = program.Audio() && program.Audio()->Microphone() && program.Audio()->Microphone()->Active();
            // The rows are read before a type is picked and are used again for the pick. The test
            // so checks the very list that the reader would choose from.
            types = page.ListRows(A::kType);
            modeGreyedForNone = !page.IsControlEnabled(A::kMode) && !page.IsControlEnabled(A::kClick);
            pickedType = PickInDropList(program, DropListOf(page, A::kType), types, "Push buttons");
        },
        [&](CProgram& program) {
            CPropPage& page = *sheet->PageOf(A::kBit);
            pickedMode = PickInDropList(program, DropListOf(page, A::kMode), page.ListRows(A::kMode), "Toggle to talk");
        },
        [&](CProgram&) { ClickWindow(NumberOf(*sheet->PageOf(A::kBit), A::kHoldTime)->GetSafeHwnd()); },
        [&](CProgram&) {
            PressKey(VK_END);
            // Three Backspaces clear a hold time of three digits before 800 is typed. The text
            // read in the next step shows whether anything was left over.
            for (int i = 0; i < 3; ++i) PressKey(VK_BACK);
            for (UINT key : {'8', '0', '0'}) PressKey(key);
        },
        [&](CProgram&) {
            hold = NumberOf(*sheet->PageOf(A::kBit), A::kHoldTime)->GetText();
            SaveWindowPng(sheet->GetSafeHwnd(), Picture("options-sheet-dictation"));
            ClickWindow(sheet->ControlWindow(1));
        },
        [&](CProgram& program) {
            activeAfter = program.Audio() && program.Audio()->Microphone() && program.Audio()->Microphone()->Active();
            program.App().Settings().GetInt("Settings/Audio/SpeechMikeType", typeAfter, false);
            program.App().Settings().GetInt("Settings/Audio/SpeechMikeMode", modeAfter, false);
            program.App().Settings().GetInt("Settings/Audio/RewFwdHoldTime", holdAfter, false);
            PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
        },
    };
    s.steps.insert(s.steps.end(), walk.begin(), walk.end());
    s.waits.resize(s.steps.size());
    s.waits.back() = [] { return ShownSheet() == nullptr; };
    SViewerHooks hooks;
    // The device has to be known before the profile is loaded and the study opened, so the viewer
    // starts without a launch file and the study is opened here by command. This is why the test
    // sets up its own hooks instead of calling RunWalk.
    hooks.atStart = [&](CProgram& program) {
        // The machine's microphone (a push-button model's product id), then
        // the reader's profile and the study, as the microphone tests start.
        program.App().Settings().SetString("Local/Audio/MicrophoneDevices", pipe.string() + "#6174", false);
        EXPECT_EQ(program.App().LoadUserProfile(kProfileBuiltIn), 0);
        EXPECT_TRUE(program.ExecuteDdeCommand("[open(\"" + launch + "\")]"));
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        s.RunFrom(program, 0);
        return false;
    };
    hooks.onDialog = [](CProgram&, CTQFloatingWindow&) {};
    SViewerRun run = RunViewer({}, EUntil::ProgramEnds, {}, hooks);
    ResetInput();
    // The pipe is removed before the assertions, which may leave the test. The restart below
    // therefore runs without the device and reads only what the profile has kept.
    fs::remove(pipe);
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_EQ(s.reached, int(s.steps.size())) << run.AllMessages();
    // "None" is a fixed row, and the second one is there because the device was recognised from
    // the setting made at the start.
    EXPECT_EQ(types, (std::vector<std::string>{"None", "Push buttons"})) << "the device found is offered";
    EXPECT_TRUE(modeGreyedForNone) << "no microphone: its controls are greyed";
    EXPECT_FALSE(activeBefore) << "the profile chose no microphone";
    EXPECT_TRUE(pickedType);
    EXPECT_TRUE(pickedMode);
    EXPECT_EQ(hold, "800");
    EXPECT_TRUE(activeAfter) << "OK switches the microphone on";
    EXPECT_EQ(typeAfter, 1);
    EXPECT_EQ(modeAfter, 1);
    EXPECT_EQ(holdAfter, 800);

    int32_t typeRestarted = -1, modeRestarted = -1, holdRestarted = -1;
    Restart(LaunchFile("second.qvs"), [&](CProgram& program) {
        program.App().Settings().GetInt("Settings/Audio/SpeechMikeType", typeRestarted, false);
        program.App().Settings().GetInt("Settings/Audio/SpeechMikeMode", modeRestarted, false);
        program.App().Settings().GetInt("Settings/Audio/RewFwdHoldTime", holdRestarted, false);
    });
    EXPECT_EQ(typeRestarted, 1) << "the type outlives the restart";
    EXPECT_EQ(modeRestarted, 1);
    EXPECT_EQ(holdRestarted, 800);
}

namespace {

// A click on a row of a page's column list (the row in view).
void ClickListRow(CPropPage& page, int id, int row) {
    auto* rows = dynamic_cast<CTQListWnd*>(CWindowObject::FromHandle(page.ControlWindow(id)));
    ASSERT_NE(rows, nullptr);
    // The middle of the row in client coordinates, less the amount scrolled. The function does not
    // scroll itself: a row out of view gives a point outside the list, and the click would hit
    // something else.
    POINT p{20, rows->Border() + row * rows->RowHeight() + rows->RowHeight() / 2 - rows->Scroll().offset};
    ClientToScreen(rows->GetSafeHwnd(), &p);
    InjectMouseMove(p);
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
}

}  // namespace

// The External reporting page: Dragon put on "Open", then Fluency Direct
// on "Open" (Dragon goes back to "Never": one speech engine at a time), the
// file-drop engine on "Record". OK hands the values to the engines: the
// file-drop engine is the one a dictation serves, and the choices hold after
// an exit and a new start.
TEST_F(OptionsSheetProgramTest, TheExternalReportingPageKeepsOneSpeechEngineAndTheFileDropEngineServesRecording) {
    using R = CPropSpeechRecog;
    // The places of three engines in the page's list. The checks on the rows' texts further down
    // confirm two of them before the choice and all three after it.
    constexpr int kDragon = 0, kFluency = 2, kFileDrop = 5;
    CPostedSteps s;
    CTQMenu* tools = nullptr;
    CPropCustomize* sheet = nullptr;
    std::vector<std::string> captions, engines, listed;
    bool pickedDragon = false, pickedFluency = false, pickedRecord = false;
    // The value starts as "?" because the expected result is the empty text. Starting empty, it
    // would pass even if it had not been read.
    std::string dragonAfter = "?", fluencyAfter, dropAfter;
    std::vector<std::pair<std::string, std::string>> served;
    // Picks when the engine chosen in the list is to be used. There is one drop list for all the
    // engines, so a row has to be clicked in the step before; otherwise the choice would go to the
    // engine chosen last.
    const auto pick = [&](CProgram& program, const std::string& text) {
        CPropPage& page = *sheet->PageOf(R::kBit);
        return PickInDropList(program, DropListOf(page, R::kProcessUpon), page.ListRows(R::kProcessUpon), text);
    };
    OpenSheetAt(s, R::kBit, tools, sheet, captions);
    const std::vector<std::function<void(CProgram&)>> walk = {
        [&](CProgram&) {
            engines = sheet->PageOf(R::kBit)->ListRows(R::kEngines);
            ClickListRow(*sheet->PageOf(R::kBit), R::kEngines, kDragon);
        },
        [&](CProgram& program) { pickedDragon = pick(program, "Open"); },
        [&](CProgram&) { ClickListRow(*sheet->PageOf(R::kBit), R::kEngines, kFluency); },
        [&](CProgram& program) { pickedFluency = pick(program, "Open"); },
        [&](CProgram&) { ClickListRow(*sheet->PageOf(R::kBit), R::kEngines, kFileDrop); },
        [&](CProgram& program) { pickedRecord = pick(program, "Record"); },
        [&](CProgram&) {
            // The list is read again after the three choices and shows in its second column what
            // the page has made of them. Dragon's entry must have become empty without another
            // click on it.
            listed = sheet->PageOf(R::kBit)->ListRows(R::kEngines);
            SaveWindowPng(sheet->GetSafeHwnd(), Picture("options-sheet-external-reporting"));
            ClickWindow(sheet->ControlWindow(1));
        },
        [&](CProgram& program) {
            const CSpeechEngineValues& values = program.App().SpeechSettings().values;
            // The engines' values hold the moment as a short code: nothing for "Never", "O" for
            // "Open" and "R" for "Record".
            dragonAfter = values.Get("Dragon NaturallySpeaking", "TR");
            fluencyAfter = values.Get("Fluency Direct", "TR");
            dropAfter = values.Get("XML Interface Speech Recognition", "TR");
            // Asks which engines are served by a recording. Fluency Direct is set to "Open" and
            // must not appear, which leaves the file-drop engine as the single entry.
            served = values.GetTriggeredOutputs(2);
            PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
        },
    };
    s.steps.insert(s.steps.end(), walk.begin(), walk.end());
    s.waits.resize(s.steps.size());
    s.waits.back() = [] { return ShownSheet() == nullptr; };
    RunWalk(s, LaunchFile("first.qvs"));
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_EQ(engines.size(), 6u) << "the built-in engines";
    // The tab at the end belongs to the row's text: the second column is there but empty, since
    // the engine stands on "Never".
    EXPECT_EQ(engines[size_t(kDragon)], "Dragon NaturallySpeaking\t");
    EXPECT_EQ(engines[size_t(kFileDrop)], "XML Interface Speech Recognition\t");
    EXPECT_TRUE(pickedDragon);
    EXPECT_TRUE(pickedFluency);
    EXPECT_TRUE(pickedRecord);
    ASSERT_EQ(listed.size(), 6u);
    EXPECT_EQ(listed[size_t(kDragon)], "Dragon NaturallySpeaking\t") << "back to Never";
    EXPECT_EQ(listed[size_t(kFluency)], "Fluency Direct\tOpen");
    EXPECT_EQ(listed[size_t(kFileDrop)], "XML Interface Speech Recognition\tRecord");
    EXPECT_EQ(dragonAfter, "");
    EXPECT_EQ(fluencyAfter, "O");
    EXPECT_EQ(dropAfter, "R");
    ASSERT_EQ(served.size(), 1u) << "a dictation serves the file-drop engine";
    EXPECT_EQ(served[0].first, "XML Interface Speech Recognition");

    std::string fluencyRestarted, dropRestarted, dragonRestarted = "?";
    Restart(LaunchFile("second.qvs"), [&](CProgram& program) {
        const CSpeechEngineValues& values = program.App().SpeechSettings().values;
        dragonRestarted = values.Get("Dragon NaturallySpeaking", "TR");
        fluencyRestarted = values.Get("Fluency Direct", "TR");
        dropRestarted = values.Get("XML Interface Speech Recognition", "TR");
    });
    EXPECT_EQ(dragonRestarted, "");
    EXPECT_EQ(fluencyRestarted, "O") << "the choices outlive the restart";
    EXPECT_EQ(dropRestarted, "R");
}

// The Images page's magnifier zoom with a magic glass open: 30 typed is
// taken as 20, the most; OK gives the open glass the new zoom at once, and
// the zoom holds after an exit and a new start.
TEST_F(OptionsSheetProgramTest, TheImagesPagesMagnifierZoomReachesTheOpenGlassAndOutlivesARestart) {
    using I = CPropImages;
    CPostedSteps s;
    CTQMenu* tools = nullptr;
    CPropCustomize* sheet = nullptr;
    std::vector<std::string> captions;
    double before = 0, after = 0, option = 0;
    std::string shown;
    bool enabled = false;
    CMagnifierWindow* glass = nullptr;
    s.steps.push_back([&](CProgram& program) {
        Corvane::ICommand* command = program.App().Commands()->FindByName("MagicGlass");
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->Run(nullptr), 0);
        ASSERT_FALSE(program.Magnifiers()->Windows().empty()) << "the glass opens";
        // The program's magnifiers own the window, and only a plain pointer is kept here. It can
        // be used as long as the glass is open, which it stays until the viewer closes.
        glass = program.Magnifiers()->Windows().back().get();
        before = glass->GetZoom();
        // Aside, at the screen's right end, so that it lies over none of the
        // sheet's controls (the reader would drag it away).
        RECT r{};
        GetWindowRect(glass->GetSafeHwnd(), &r);
        // The right edge of the whole virtual screen is its left edge plus its width, so several
        // monitors are covered too. On a screen from 0 to 2560 a glass 300 wide is placed at x =
        // 2260.
        const int right = GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN);
        SetWindowPos(glass->GetSafeHwnd(), nullptr, right - (r.right - r.left), GetSystemMetrics(SM_YVIRTUALSCREEN), 0,
                     0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    });
    CPostedSteps open;
    OpenSheetAt(open, I::kBit, tools, sheet, captions);
    s.steps.insert(s.steps.end(), open.steps.begin(), open.steps.end());
    const std::vector<std::function<void(CProgram&)>> walk = {
        [&](CProgram&) {
            CPropPage& page = *sheet->PageOf(I::kBit);
            enabled = page.IsControlEnabled(I::kMagicZoom);
            ClickWindow(page.ControlWindow(I::kMagicZoom));
        },
        [&](CProgram&) {
            PressKey(VK_END);
            // Six Backspaces clear the zoom shown at first, including a decimal point and digits
            // after it, up to six characters.
            for (int i = 0; i < 6; ++i) PressKey(VK_BACK);
            PressKey('3');
            PressKey('0');
        },
        [&](CProgram&) {
            // The text is taken just before Enter and still reads "30". The limit of 20 shows in
            // the values that OK hands over, not in the field while it is being edited.
            shown = sheet->PageOf(I::kBit)->CurrentText(I::kMagicZoom);
            // Enter is the sheet's OK (the glass may lie over the button).
            PressKey(VK_RETURN);
        },
        [&](CProgram& program) {
            // The same glass is asked as at the beginning, without having been closed or opened
            // again. The option beside it is the value that glasses and the profile are given.
            after = glass->GetZoom();
            option = program.App().Options().magicZoomFactor;
            PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
        },
    };
    s.steps.insert(s.steps.end(), walk.begin(), walk.end());
    s.waits.resize(s.steps.size());
    // The glass is opened in step 0, so the three conditions of the opening move up by one, from
    // 0, 1 and 2 to 1, 2 and 3.
    for (size_t i = 0; i < open.waits.size(); ++i) s.waits[1 + i] = open.waits[i];
    s.waits.back() = [] { return ShownSheet() == nullptr; };
    RunWalk(s, LaunchFile("first.qvs"));
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_TRUE(enabled) << "the magnifier zoom has a setting behind it";
    EXPECT_EQ(shown, "30");
    EXPECT_EQ(before, 3.0) << "the built-in zoom";
    // The built-in zoom of 3 and the typed 30 both differ from 20, so this result can come only
    // from the limit having been applied.
    EXPECT_EQ(after, 20.0) << "the open glass takes the new zoom, 30 clamped to 20";
    EXPECT_EQ(option, 20.0);

    double restarted = 0;
    Restart(LaunchFile("second.qvs"), [&](CProgram& program) { restarted = program.App().Options().magicZoomFactor; });
    EXPECT_EQ(restarted, 20.0) << "the zoom outlives the restart";
}
