// The report frame of the running viewer: "Report panel" shows the study's
// report page of the archive inside the frame, the reader clicks into the
// page's impression field and types, and "Upload report" sends what was
// typed with the report; the frame's Spell checker, Report fields and
// Audio menus clicked as the reader does.

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/dialogs/ModalManager.h"
#include "app/frames/PanelFrames.h"
#include "app/program/Program.h"
#include "app/program/ProgramAudio.h"
#include "app/program/ProgramCardPanels.h"
#include "app/shell/AppReports.h"
#include "app/shell/AppShell.h"
#include "app/shell/QVApp.h"
#include "commands/BuiltInCommands.h"
#include "commands/DropTargetCollector.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/QVReport.h"
#include "platform/Display.h"
#include "reports/dictation/AudioControl.h"
#include "reports/panels/ReportPanel.h"
#include "reports/panels/ReportSpelling.h"
#include "reports/panels/ReportStateWindow.h"
#include "reports/panels/SpellCheckWnd.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"
#include "widgets/MessageBox.h"
#include "tests/program/ScreenReference.h"
#include "tests/reports/AudioRig.h"
#include "tests/program/x11/ReportFrameX11Support.h"

namespace report_panel_x11 {

using namespace x11_program;
using namespace report_frame_x11_support;

class ReportPanelX11 : public X11ProgramTest {
public:
    SViewerRun Run(const std::string& launchFile, SViewerHooks hooks) {
        return RunViewer({launchFile}, EUntil::Loaded, {}, std::move(hooks));
    }
};

TEST_F(ReportPanelX11, TheReportFrameShowsTheStudysPageAndWhatIsTypedThereIsUploaded) {
    bool checked = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CAppShell* shell = program.Frames().Shell();
        EXPECT_NE(shell, nullptr);
        if (!shell) return true;
        CPanelFrames& frames = shell->Panels();
        const HWND frame = frames.Report().hwnd;
        CXTestHand hand(dpy, program);
        // The reader opens the report frame from the Session menu.
        EXPECT_TRUE(toolbars_walk::PickMenuEntry(hand, program.Frames().MasterFrameWindow(), 11001, 985));
        EXPECT_TRUE(X11LoopUntil(program, [&] { return IsWindowVisible(frame) != 0; })) << "the frame shows";
        SetWindowPos(frame, HWND_TOP, 100, 100, 1500, 700, SWP_SHOWWINDOW);
        X11LoopUntil(program, [&] { return false; }, 300);
        // The frame's own toolbars: the Report menu and the Audio toolbar
        // with Record, Play and Delete (the default profile's "Report Top").
        EXPECT_NE(toolbars_walk::MenuOfGroup(frame, 11106), nullptr) << "the Report Tools menu";
        EXPECT_NE(toolbars_walk::MenuOfGroup(frame, 11105), nullptr) << "the Audio menu";
        for (int32_t id : {1547, 1548}) {
            CTQButton* button = toolbars_walk::ButtonOfItem(frame, id);
            EXPECT_TRUE(button && IsWindowVisible(button->GetSafeHwnd())) << "audio button " << id;
        }
        // The study's panel was made when the study joined the document, and
        // its page comes from the archive.
        CReportPanel* panel = nullptr;
        EXPECT_TRUE(X11LoopUntil(program, [&] {
            panel = dynamic_cast<CReportPanel*>(frames.ReportPanels().CurrentPanel(false));
            return panel && (panel->PageShown() || panel->PageFailed());
        })) << "the report page loads: " << (panel ? panel->PageAddress() : "no panel") << " view "
             << (panel && panel->View()) << " polls " << (panel ? panel->PollCount() : 0u) << " loaded "
             << (panel && panel->View() && panel->View()->PageLoaded());
        if (!panel) return true;
        EXPECT_TRUE(panel->PageShown());
        EXPECT_FALSE(panel->PageFailed());
        EXPECT_NE(panel->Study(), nullptr);
        if (!panel->Study()) return true;
        EXPECT_EQ(panel->PageAddress().rfind("/cases/reportview.jsp?cGr=" + panel->Study()->studyInstanceUid +
                                                  "&cIntegrated=true&cOp=Edit",
                                              0),
                  0u)
            << panel->PageAddress();
        EXPECT_EQ(GetParent(GetParent(panel->GetSafeHwnd())), frame) << "inside the frame's container";
        EXPECT_EQ(panel->Report()->shown, 1);
        // The page fills the panel below the study strip, drawn with its text
        // and fields.
        RECT area{};
        GetWindowRect(panel->GetSafeHwnd(), &area);
        RECT client{};
        GetClientRect(frame, &client);
        EXPECT_GT(area.bottom - area.top, 400);
        EXPECT_EQ(area.right - area.left, client.right);
        std::vector<uint32_t> pixels;
        std::set<uint32_t> colours;
        X11LoopUntil(program, [&] {
            pixels = SyncedScreenPixels(dpy, area);
            colours = std::set<uint32_t>(pixels.begin(), pixels.end());
            return colours.size() > 2;
        });
        EXPECT_GT(colours.size(), 2u) << "the page is drawn in the frame";
        {
            // The frame as the reader sees it: its toolbars, the study strip
            // and the page (tests/data/screens/report-frame-x11.png, looked
            // at). The page may still be laying itself out: compared again
            // as the viewer's messages come, up to a few seconds.
            RECT whole{};
            GetWindowRect(frame, &whole);
            const auto matches = [&] {
                const std::vector<uint32_t> shown = SyncedScreenPixels(dpy, whole);
                CPixelSurface picture(whole.right - whole.left, whole.bottom - whole.top);
                for (int y = 0; y < picture.Height(); ++y)
                    for (int x = 0; x < picture.Width(); ++x)
                        picture.SetPixelValue(x, y, shown[size_t(y) * size_t(picture.Width()) + size_t(x)] | 0xFF000000u);
                return MatchesPictureReference(picture, "report-frame-x11", 24);
            };
            // Without the reference the one comparison writes it (and fails).
            if (std::filesystem::exists(ScreensFolder() / "report-frame-x11.png"))
                X11LoopUntil(program, [&] { return bool(matches()); }, 5000);
            EXPECT_TRUE(matches());
        }
        if (const char* folder = std::getenv("QV_WEB_SHOT_DIR")) {
            RECT whole{};
            GetWindowRect(frame, &whole);
            const std::vector<uint32_t> shot = SyncedScreenPixels(dpy, whole);
            SavePixelsPng(shot, whole.right - whole.left, whole.bottom - whole.top,
                       std::string(folder) + "/report-frame.png");
        }

        // The reader clicks into the impression field and types.
        const RECT impression = PageFieldRect(*panel->View(), panel->PageWindow(), "impression");
        EXPECT_GT(impression.right, impression.left);
        // The page's own window takes the pointer: the viewer sees no move over it.
        XTestFakeMotionEvent(dpy, -1, impression.left + 20, (impression.top + impression.bottom) / 2, 0);
        XTestFakeButtonEvent(dpy, 1, True, 0);
        XTestFakeButtonEvent(dpy, 1, False, 0);
        XSync(dpy, False);
        EXPECT_TRUE(X11LoopUntil(program, [&] { return panel->FocusedFieldName() == "impression"; }))
            << "the field has the caret";
        for (KeySym key : {XK_n, XK_o, XK_space, XK_m, XK_a, XK_s, XK_s}) PressKey(dpy, key);
        EXPECT_TRUE(X11LoopUntil(program, [&] {
            return panel->Bridge().GetInputFieldContent("impression") == "no mass";
        })) << panel->Bridge().GetInputFieldContent("impression");

        // "Upload report" from the frame's own Report Tools menu sends the typed text.
        const uint64_t before = fixture->ReportUploads();
        EXPECT_TRUE(toolbars_walk::PickMenuEntry(hand, frame, 11106, 1648));
        EXPECT_TRUE(X11LoopUntil(program, [&] { return fixture->ReportUploads() > before; })) << "an upload";
        X11LoopUntil(program, [&] { return fixture->LastReportUpload().find("mass") != std::string::npos; }, 5000);
        const std::string body = fixture->LastReportUpload();
        EXPECT_NE(body.find("impr=no+mass"), std::string::npos) << fixture->ReportUploads() - before << " " << body.substr(0, 2000);
        EXPECT_EQ(panel->Report()->impression, "no mass");
        EXPECT_EQ(panel->Report()->impressionHtml, "no mass");
        EXPECT_EQ(fixture->LastReportUploadPath(), "/cases/putrep.jsp");
        // The Audio menu opens with a click and lists Record, Play and Delete.
        for (int32_t id : {1547, 1548, 1549})
            EXPECT_NE(toolbars_walk::OpenMenuEntry(hand, frame, 11105, id), nullptr) << "Audio menu entry " << id;
        checked = true;
        return true;
    };
    const SViewerRun run = RunViewer({launch}, EUntil::Loaded, {}, hooks);
    EXPECT_TRUE(checked) << run.AllMessages();
}

// "no masss" typed into the page's impression field; true once the spell
// checker (2000) is on, with the report's lock held.
bool TypeAMisspeltImpression(Display* dpy, CProgram& program, CReportPanel& panel) {
    TypeIntoField(dpy, program, panel, "impression", {XK_n, XK_o, XK_space, XK_m, XK_a, XK_s, XK_s, XK_s});
    EXPECT_TRUE(X11LoopUntil(program, [&] {
        return panel.Bridge().GetInputFieldContent("impression") == "no masss";
    })) << panel.Bridge().GetInputFieldContent("impression");
    Corvane::ICommand* command = program.App().Commands()->FindById(2000);
    EXPECT_NE(command, nullptr);
    if (!command) return false;
    const bool on = X11LoopUntil(program, [&] { return !command->GetDisableGroup().IsHeld(); });
    EXPECT_TRUE(on) << "Spell checker is on with the report's lock";
    return on;
}

// A misspelt word typed into the page: "Spell checker" from the frame's
// Report Tools menu shows it with its correction first, Change puts the
// correction into the page's field with the caret after it, and "Upload
// report" sends the corrected text.
TEST_F(ReportPanelX11, TheSpellCheckerFromTheReportMenuCorrectsTheTypedWordInThePageAndTheUploadCarriesIt) {
    RunWithReportFrame(dpy, launch, [&](SReportFrameRun& r) {
        [[maybe_unused]] CProgram& program = r.program;
        [[maybe_unused]] CXTestHand& hand = r.hand;
        [[maybe_unused]] HWND frame = r.frame;
        [[maybe_unused]] CReportPanel& shown = r.panel;
        CReportPanel* panel = &shown;
        EXPECT_TRUE(panel->HasSpellChecker()) << "the system's dictionary serves without a module";
        // The entry is in the frame's Report Tools menu.
        if (!TypeAMisspeltImpression(dpy, program, *panel)) return;
        EXPECT_TRUE(toolbars_walk::PickMenuEntry(hand, frame, 11106, 2000));
        spell::CSpellCheckWnd* window = nullptr;
        EXPECT_TRUE(X11LoopUntil(program, [&] {
            window = panel->Spelling() ? panel->Spelling()->Window() : nullptr;
            return window && IsWindowVisible(window->GetSafeHwnd());
        })) << "the Spell checker window shows";
        if (!window) return;
        EXPECT_EQ(window->Heading(), "Not in dictionary: masss");
        EXPECT_NE(window->Sentence().find("masss"), std::string::npos) << window->Sentence();
        EXPECT_EQ(window->ChosenSuggestion(), "mass") << "the correction comes first";
        // The page shows the word selected while the window asks.
        EXPECT_EQ(panel->Bridge().GetSelectionStart("impression"), 3);
        EXPECT_EQ(panel->Bridge().GetSelectionEnd("impression"), 8);
        if (const char* folder = std::getenv("QV_WEB_SHOT_DIR")) {
            RECT whole{};
            GetWindowRect(window->GetSafeHwnd(), &whole);
            SavePixelsPng(SyncedScreenPixels(dpy, whole), whole.right - whole.left, whole.bottom - whole.top,
                          std::string(folder) + "/spell-checker-x11.png");
        }

        // The reader clicks Change.
        auto* change = dynamic_cast<CWindowObject*>(window->Button(spell::CSpellCheckWnd::kChange));
        EXPECT_NE(change, nullptr);
        if (!change) return;
        toolbars_walk::Click(hand, toolbars_walk::Centre(change->GetSafeHwnd()), VK_LBUTTON);
        EXPECT_TRUE(X11LoopUntil(program, [&] {
            return panel->Bridge().GetInputFieldContent("impression") == "no mass";
        })) << panel->Bridge().GetInputFieldContent("impression");
        EXPECT_TRUE(X11LoopUntil(program, [&] { return !IsWindowVisible(window->GetSafeHwnd()); }))
            << "nothing more to fix: the window goes";
        EXPECT_EQ(panel->Bridge().GetSelectionStart("impression"), 7) << "the caret after it";
        EXPECT_EQ(panel->Bridge().GetSelectionEnd("impression"), 7);

        // The corrected text goes up with the report.
        const uint64_t before = fixture->ReportUploads();
        EXPECT_TRUE(toolbars_walk::PickMenuEntry(hand, frame, 11106, 1648));
        EXPECT_TRUE(X11LoopUntil(program, [&] { return fixture->ReportUploads() > before; })) << "an upload";
        X11LoopUntil(program, [&] { return fixture->LastReportUpload().find("impr=") != std::string::npos; }, 5000);
        const std::string body = fixture->LastReportUpload();
        EXPECT_NE(body.find("impr=no+mass&"), std::string::npos) << body.substr(0, 2000);
        EXPECT_EQ(body.find("masss"), std::string::npos);
    });
}

// F7, the report frame's key for the spell checker, opens it on the
// misspelt word while the reader types in the page; the key types nothing
// there. Cancel leaves the text as it was.
TEST_F(ReportPanelX11, F7InThePageOpensTheSpellCheckerOnTheMisspeltWord) {
    RunWithReportFrame(dpy, launch, [&](SReportFrameRun& r) {
        [[maybe_unused]] CProgram& program = r.program;
        [[maybe_unused]] CXTestHand& hand = r.hand;
        [[maybe_unused]] HWND frame = r.frame;
        [[maybe_unused]] CReportPanel& shown = r.panel;
        CReportPanel* panel = &shown;
        if (!TypeAMisspeltImpression(dpy, program, *panel)) return;
        PressKey(dpy, XK_F7);
        spell::CSpellCheckWnd* window = nullptr;
        EXPECT_TRUE(X11LoopUntil(program, [&] {
            window = panel->Spelling() ? panel->Spelling()->Window() : nullptr;
            return window && IsWindowVisible(window->GetSafeHwnd());
        })) << "F7 shows the Spell checker window";
        if (!window) return;
        EXPECT_EQ(window->Heading(), "Not in dictionary: masss");
        auto* cancel = dynamic_cast<CWindowObject*>(window->Button(spell::CSpellCheckWnd::kCancel));
        EXPECT_NE(cancel, nullptr);
        if (!cancel) return;
        toolbars_walk::Click(hand, toolbars_walk::Centre(cancel->GetSafeHwnd()), VK_LBUTTON);
        EXPECT_TRUE(X11LoopUntil(program, [&] { return !IsWindowVisible(window->GetSafeHwnd()); }));
        EXPECT_EQ(panel->Bridge().GetInputFieldContent("impression"), "no masss") << "F7 typed nothing";
    });
}


// The "Report fields" menu of the report frame: "Read" sets the main
// report's status, which the next upload carries; "Download report" with
// unsent text in the page asks first, and No keeps the text and every
// change not yet sent.
TEST_F(ReportPanelX11, ReadFromTheReportFieldsMenuSetsTheStatusAndAReloadRefusedKeepsWhatWasNotSent) {
    int questions = 0;
    std::string question;
    SViewerHooks hooks;
    hooks.onBox = [&](CProgram&, CTQMessageBox& box) {
        ++questions;
        question = box.GetText();
        box.OnButton(kIdNo);
    };
    RunWithReportFrame(dpy, launch, [&](SReportFrameRun& r) {
        [[maybe_unused]] CProgram& program = r.program;
        [[maybe_unused]] CXTestHand& hand = r.hand;
        [[maybe_unused]] HWND frame = r.frame;
        [[maybe_unused]] CReportPanel& shown = r.panel;
        CReportPanel* panel = &shown;
        // Released: the report commands run from the menu.
        Corvane::ICommand* state = program.App().Commands()->FindByName("SetCurrentReportState");
        EXPECT_TRUE(state && !state->GetDisableGroup().IsHeld());
        EXPECT_NE(toolbars_walk::MenuOfGroup(frame, 11108), nullptr) << "the Report fields menu";
        EXPECT_NE(toolbars_walk::OpenMenuEntry(hand, frame, 11108, 2004), nullptr) << "Final";
        EXPECT_TRUE(toolbars_walk::PickMenuEntry(hand, frame, 11108, 2001)) << "Read";
        EXPECT_TRUE(X11LoopUntil(program, [&] { return panel->Report()->StatusText() == "50"; }))
            << panel->Report()->StatusText();
        EXPECT_NE(panel->Report()->SentChangedBits() & 0x20, 0u) << "the status waits to be sent";

        // Typed text not sent yet: the reload asks, and No keeps it all.
        TypeIntoField(dpy, program, *panel, "impression", {XK_o, XK_k});
        EXPECT_TRUE(X11LoopUntil(program, [&] { return panel->Bridge().GetInputFieldContent("impression") == "ok"; }));
        const uint64_t reads = fixture->ReportReads();
        EXPECT_TRUE(toolbars_walk::PickMenuEntry(hand, frame, 11106, 1649)) << "Download report";
        EXPECT_TRUE(X11LoopUntil(program, [&] { return questions == 1; })) << "the reload asks";
        EXPECT_EQ(question, "Are you sure you want to overwrite the current report?");
        X11LoopUntil(program, [&] { return false; }, 500);
        EXPECT_EQ(fixture->ReportReads(), reads) << "No reads nothing";
        EXPECT_EQ(panel->Bridge().GetInputFieldContent("impression"), "ok");
        EXPECT_NE(panel->Report()->SentChangedBits() & 0x20, 0u) << "No keeps the status change to send";

        // The next upload carries the status and the text.
        const uint64_t before = fixture->ReportUploads();
        EXPECT_TRUE(toolbars_walk::PickMenuEntry(hand, frame, 11106, 1648));
        EXPECT_TRUE(X11LoopUntil(program, [&] { return fixture->ReportUploads() > before; })) << "an upload";
        X11LoopUntil(program, [&] { return fixture->LastReportUpload().find("impr=ok") != std::string::npos; }, 5000);
        const std::string body = fixture->LastReportUpload();
        EXPECT_NE(body.find("impr=ok&"), std::string::npos) << body.substr(0, 2000);
        EXPECT_NE(body.find("&state=50&"), std::string::npos) << body.substr(0, 2000);
    }, hooks);
}

// The Audio menu of the report frame, clicked as the reader does: Record
// records into the report's dictation and a second click stops it, "Seek to
// start" and Play sound it on the playback device, and Delete at the start
// leaves nothing of it.
TEST_F(ReportPanelX11, RecordPlayAndDeleteClickedInTheAudioMenuWorkOnTheReportsDictation) {
    audiorig::Rig();
    // The paced test device: the tone comes in at a microphone's pace (ALSA's
    // file capture hands its file over at once and then frames without end).
    const audiorig::SPacedDevice device(audiorig::Tone(30.0));
    bool checked = false;
    SViewerHooks hooks;
    hooks.onBox = [](CProgram&, CTQMessageBox& box) { box.OnButton(box.ButtonIds().front()); };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CAudioControl* control = program.Audio() ? program.Audio()->Control() : nullptr;
        EXPECT_NE(control, nullptr);
        if (!control) return true;
        CXTestHand hand(dpy, program);
        HWND frame = nullptr;
        CReportPanel* panel = OpenReportFrame(program, hand, frame);
        EXPECT_NE(panel, nullptr);
        if (!panel) return true;
        EXPECT_TRUE(X11LoopUntil(program, [&] { return control->AttachedReport() == panel->Report(); }))
            << "the recorder follows the report";
        int before = 0;
        control->GetPosition(nullptr, &before);

        EXPECT_TRUE(toolbars_walk::PickMenuEntry(hand, frame, 11105, 1547)) << "Record";
        EXPECT_TRUE(X11LoopUntil(program, [&] { return control->IsRecording(); })) << "recording";
        EXPECT_TRUE(X11LoopUntil(program, [&] { return control->GetPosition(nullptr, nullptr) >= before + 1500; }));
        EXPECT_TRUE(toolbars_walk::PickMenuEntry(hand, frame, 11105, 1547)) << "Record again stops";
        EXPECT_TRUE(X11LoopUntil(program, [&] { return !control->IsRecording(); }));
        int recorded = 0;
        control->GetPosition(nullptr, &recorded);
        EXPECT_GE(recorded, before + 1500);

        EXPECT_TRUE(toolbars_walk::PickMenuEntry(hand, frame, 11105, 1557)) << "Seek to start";
        EXPECT_TRUE(X11LoopUntil(program, [&] { return control->GetPosition(nullptr, nullptr) == 0; }));
        EXPECT_TRUE(toolbars_walk::PickMenuEntry(hand, frame, 11105, 1548)) << "Play";
        EXPECT_TRUE(X11LoopUntil(program, [&] { return control->State() == CAudioPlayRecord::kPlaying; }));
        EXPECT_TRUE(X11LoopUntil(program, [&] { return control->State() == CAudioPlayRecord::kStopped; }, 60000));
        const double played = double(audiorig::ReadRaw16(device.playbackFile).size()) / 11025;
        EXPECT_NEAR(played, recorded / 1000.0, 0.1) << "the whole dictation sounded";

        EXPECT_TRUE(toolbars_walk::PickMenuEntry(hand, frame, 11105, 1557)) << "Seek to start";
        EXPECT_TRUE(toolbars_walk::PickMenuEntry(hand, frame, 11105, 1549)) << "Delete";
        EXPECT_TRUE(X11LoopUntil(program, [&] {
            int length = -1;
            control->GetPosition(nullptr, &length);
            return length == 0;
        })) << "nothing is left before the start";
        checked = true;
        return true;
    };
    const SViewerRun run = RunViewer({launch}, EUntil::Loaded, {}, hooks);
    EXPECT_TRUE(checked) << run.AllMessages();
}

// The page of the report frame's panel registers its report-link drops (copy
// with Ctrl, move, link) with the program's drop-target collector, each
// running "PutReportIntoCell" for the panel.
TEST_F(ReportPanelX11, TheReportPagesLinkDropsAreRegisteredForItsPanelWithTheProgramsCollector) {
    RunWithReportFrame(dpy, launch, [&](SReportFrameRun& r) {
        [[maybe_unused]] CProgram& program = r.program;
        [[maybe_unused]] CXTestHand& hand = r.hand;
        [[maybe_unused]] HWND frame = r.frame;
        [[maybe_unused]] CReportPanel& shown = r.panel;
        CReportPanel* panel = &shown;
        if (!program.CardPanels()) return;
        // The page's window takes the drops once the page is shown in it.
        CDropTarget* target = nullptr;
        X11LoopUntil(program, [&] {
            target = program.CardPanels()->Collector().FindTarget(panel->PageWindow());
            return target != nullptr;
        });
        EXPECT_NE(target, nullptr) << "the page's window is a drop target; the page shows in "
                                   << (panel->View() ? panel->View()->ShownIn() : nullptr) << ", its window is "
                                   << panel->PageWindow();
        if (!target) return;
        EXPECT_EQ(target->Entries().size(), 3u);
        std::set<int> effects;
        for (const auto& entry : target->Entries()) {
            EXPECT_EQ(entry->command ? entry->command->GetId() : 0, kCommandPutReportIntoCell);
            effects.insert(entry->effect);
        }
        EXPECT_EQ(effects, (std::set<int>{kDropEffectCopy, kDropEffectMove, kDropEffectLink}));
    });
}

// A tile made a key image shows in the report frame's key-image strip
// below the page: the strip comes hidden with its button, the button shows
// the image on its band, and dragging the strip's edge moves the splitter.
TEST_F(ReportPanelX11, AKeyImageOfATileShowsInTheStripBelowThePageWhoseSplitterDrags) {
    bool checked = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        CXTestHand hand(dpy, program);
        CImagePanel* ct = X11CtPanel(program);
        EXPECT_NE(ct, nullptr);
        if (!ct || !ct->GetFirstView() || !program.Reports()) return true;
        // The reader clicks the CT tile, which becomes the current one.
        RECT tileArea{};
        GetWindowRect(ct->GetFirstView()->GetSafeHwnd(), &tileArea);
        toolbars_walk::Click(hand, POINT{(tileArea.left + tileArea.right) / 2, (tileArea.top + tileArea.bottom) / 2},
                             VK_LBUTTON);
        X11LoopUntil(program, [&] { return false; }, 200);
        CTileImg* tile = ct->GetFirstView()->GetTile();
        EXPECT_NE(tile, nullptr);
        if (!tile) return true;
        HWND frame = nullptr;
        CReportPanel* panel = OpenReportFrame(program, hand, frame);
        EXPECT_NE(panel, nullptr);
        if (!panel) return true;
        CDcvStudy* study = document.GetStudyAt(0);
        EXPECT_TRUE(X11LoopUntil(program, [&] {
            return study && (program.Reports()->ReadState(study) & kReportUsable) != 0;
        })) << "the report was read";
        const RECT pageBefore = [&] {
            RECT r{};
            GetWindowRect(panel->PageWindow(), &r);
            return r;
        }();
        RECT panelArea{};
        GetWindowRect(panel->GetSafeHwnd(), &panelArea);
        EXPECT_EQ(pageBefore.bottom, panelArea.bottom) << "without key images the page takes the whole height";
        EXPECT_FALSE(IsWindowVisible(panel->KeyImageWindow()));

        // "CreateKeyImage" (the tile's key-image command) on the current tile.
        Corvane::ICommand* command = program.App().Commands()->BuiltIn("CreateKeyImage");
        EXPECT_NE(command, nullptr);
        if (!command) return true;
        EXPECT_EQ(command->Run(nullptr), 1);
        EXPECT_TRUE(X11LoopUntil(program, [&] { return panel->KeyImageDrawers().size() == 1; })) << "a drawer";
        if (panel->KeyImageDrawers().size() != 1) return true;
        const SReportDrawer& drawer = panel->KeyImageDrawers().front();
        EXPECT_TRUE(drawer.panel);
        if (!drawer.panel) return true;
        EXPECT_EQ(drawer.panel->GetCurrentImage(), tile->GetImage()) << "the tile's image";
        EXPECT_EQ(drawer.panel->m_nDisplayState, CReportPanel::kKeyImageHostKind);
        // The strip comes hidden: only its edge with the button below the page.
        EXPECT_TRUE(panel->KeyImagesHidden());
        EXPECT_TRUE(IsWindowVisible(panel->KeyImageWindow()));
        RECT strip{};
        GetWindowRect(panel->KeyImageWindow(), &strip);
        EXPECT_EQ(strip.bottom - strip.top, CReportPanel::kTabHeight + CReportPanel::kSplitGap);

        // The reader clicks the button: the strip opens to its content.
        const RECT button = panel->KeyImageButton();
        toolbars_walk::Click(hand, POINT{strip.left + (button.left + button.right) / 2,
                                         strip.top + (button.top + button.bottom) / 2}, VK_LBUTTON);
        EXPECT_TRUE(X11LoopUntil(program, [&] { return !panel->KeyImagesHidden(); })) << "the strip shows";
        GetWindowRect(panel->KeyImageWindow(), &strip);
        const RECT placed = panel->KeyImagePlacement().panels.empty() ? RECT{} : panel->KeyImagePlacement().panels[0];
        EXPECT_EQ(strip.bottom - strip.top, placed.bottom + 10 + CReportPanel::kSplitGap) << "fitted to its content";
        RECT pageNow{};
        GetWindowRect(panel->PageWindow(), &pageNow);
        EXPECT_EQ(pageNow.bottom, strip.top) << "the page ends where the strip starts";

        // The image panel stands on its band, framed, and draws the CT.
        RECT shown{};
        GetWindowRect(drawer.panel->GetSafeHwnd(), &shown);
        EXPECT_EQ(shown.left - strip.left, placed.left);
        EXPECT_EQ(shown.top - strip.top, placed.top);
        std::set<uint32_t> colours;
        X11LoopUntil(program, [&] {
            PaintNow();
            const std::vector<uint32_t> pixels = SyncedScreenPixels(dpy, shown);
            colours = std::set<uint32_t>(pixels.begin(), pixels.end());
            return colours.size() > 20;
        }, 10000);
        EXPECT_GT(colours.size(), 20u) << "the key image's pixels are drawn";
        const std::function<uint32_t(int, int)> pixel = ServerPixel(dpy);
        // The band lies between the frame and the strip's edge; the frame
        // one pixel outside the panel.
        EXPECT_EQ(pixel(shown.left - 1, shown.top + 20) & 0xFFFFFF, 0xA0A0A0u) << "the frame";
        EXPECT_EQ(pixel(strip.right - 20, shown.top + 20) & 0xFFFFFF, 0x464E5Cu)
            << "the band";
        if (const char* folder = std::getenv("QV_WEB_SHOT_DIR")) {
            RECT whole{};
            GetWindowRect(frame, &whole);
            const std::vector<uint32_t> shot = SyncedScreenPixels(dpy, whole);
            SavePixelsPng(shot, whole.right - whole.left, whole.bottom - whole.top,
                          std::string(folder) + "/report-frame-key-image.png");
        }

        // The reader drags the strip's edge 60 pixels up: the page gets shorter.
        const int splitBefore = panel->Split().split;
        const POINT grab{strip.right - 8, strip.top + 3};
        XTestFakeMotionEvent(dpy, -1, grab.x, grab.y, 0);
        XTestFakeButtonEvent(dpy, 1, True, 0);
        XSync(dpy, False);
        // The edge holds the mouse from its press on; the pointer's way up
        // follows once it does (until then the viewer gives a move to the
        // window under the pointer, the page above the edge).
        EXPECT_TRUE(X11LoopUntil(program, [&] { return GetCapture() == panel->KeyImageWindow(); }))
            << "the strip's edge takes the mouse";
        for (int step = 1, last = splitBefore; step <= 6; ++step, last = panel->Split().split) {
            XTestFakeMotionEvent(dpy, -1, grab.x, grab.y - 10 * step, 0);
            XSync(dpy, False);
            EXPECT_TRUE(X11LoopUntil(program, [&] { return panel->Split().split < last; }))
                << "the edge follows the pointer up: " << panel->Split().split << " at step " << step;
        }
        XTestFakeButtonEvent(dpy, 1, False, 0);
        XSync(dpy, False);
        EXPECT_TRUE(X11LoopUntil(program, [&] { return panel->Split().split == splitBefore - 60; }))
            << panel->Split().split << " from " << splitBefore;
        GetWindowRect(panel->PageWindow(), &pageNow);
        // The page runs from below the tab strip down to the splitter.
        EXPECT_EQ(pageNow.bottom - pageNow.top, splitBefore - 60 - panel->Split().minY);
        checked = true;
        return true;
    };
    const SViewerRun run = RunViewer({launch}, EUntil::Loaded, {}, hooks);
    EXPECT_TRUE(checked) << run.AllMessages();
}

// The strip of tabs over the page mirrors the page's own tabs; the one the
// page opens on is that of its first editable field, and a tab the reader
// clicks shows its part of the page.
TEST_F(ReportPanelX11, TheTabStripOverThePageShowsThePagesTabsAndAClickedTabShowsItsPartOfThePage) {
    RunWithReportFrame(dpy, launch, [&](SReportFrameRun& r) {
        [[maybe_unused]] CProgram& program = r.program;
        [[maybe_unused]] CXTestHand& hand = r.hand;
        [[maybe_unused]] HWND frame = r.frame;
        [[maybe_unused]] CReportPanel& shown = r.panel;
        CReportPanel* panel = &shown;
        if (!panel->TabStrip()) return;
        CTabControl& tabs = *panel->TabStrip();
        auto pageSays = [&](const std::string& script) {
            return panel->View()->CallFunction("eval", {web::SPageArgument(script)}).text;
        };
        EXPECT_TRUE(panel->PageHasTabs());
        EXPECT_EQ(tabs.GetTabCount(), 2);
        std::vector<std::string> labels;
        for (TabPosition tab = tabs.GetFirstTab(); tab; tab = tabs.GetNextTab(tab)) labels.push_back(tab->text);
        EXPECT_EQ(labels, (std::vector<std::string>{"Main Report", "Findings"}));
        const int first = std::atoi(pageSays("String(getTabNum('', getFirstEditableField()))").c_str());
        EXPECT_EQ(tabs.IndexOf(tabs.GetSelectedTab()), first) << "the first editable field's tab";
        EXPECT_EQ(pageSays("document.querySelector('#tabs span.selected').textContent"), labels.at(size_t(first)));
        EXPECT_EQ(panel->PageZoom(), 100) << "the page at the frame's scale";
        // The strip lies over the page, the page right below it.
        RECT strip{}, page{};
        GetWindowRect(tabs.GetSafeHwnd(), &strip);
        GetWindowRect(panel->PageWindow(), &page);
        EXPECT_EQ(strip.bottom, page.top);
        EXPECT_EQ(strip.bottom - strip.top, CReportPanel::kTabHeight);

        // The reader clicks the other tab.
        const int other = first == 0 ? 1 : 0;
        TabPosition target = tabs.GetTabAt(other);
        const int x = tabs.GetTabX(target) + (target ? target->width / 2 : 0);
        toolbars_walk::Click(hand, POINT{strip.left + x, (strip.top + strip.bottom) / 2}, VK_LBUTTON);
        EXPECT_TRUE(X11LoopUntil(program, [&] { return tabs.IndexOf(tabs.GetSelectedTab()) == other; }));
        EXPECT_TRUE(X11LoopUntil(program, [&] {
            return pageSays("document.querySelector('#tabs span.selected').textContent") == labels.at(size_t(other));
        })) << "the page shows the clicked tab";
        if (const char* folder = std::getenv("QV_WEB_SHOT_DIR")) {
            RECT whole{};
            GetWindowRect(frame, &whole);
            X11LoopUntil(program, [&] { return false; }, 300);
            const std::vector<uint32_t> shot = SyncedScreenPixels(dpy, whole);
            SavePixelsPng(shot, whole.right - whole.left, whole.bottom - whole.top,
                          std::string(folder) + "/report-frame-tabs.png");
        }

        // The fixture's page always has tabs: the test takes them away in
        // the page's script to see the strip made for a page without tabs.
        pageSays("getTabCount = function () { return 0; }; 'ok'");
        EXPECT_EQ(panel->BuildTabs(), 0);
        EXPECT_FALSE(panel->PageHasTabs());
        EXPECT_EQ(tabs.GetTabCount(), 1);
        EXPECT_EQ(tabs.GetFirstTab() ? tabs.GetFirstTab()->text : "", "Main Report");
    });
}

// "Restore report" from the frame's Report Tools menu goes through the
// panel: with nothing unsent the saved copy comes back without a
// question; with typed text not sent it asks, and No keeps the page.
TEST_F(ReportPanelX11, RestoreAsksOnlyWhenTypedTextWouldBeLostAndPutsTheSavedReportIntoThePage) {
    int questions = 0;
    std::string question;
    SViewerHooks hooks;
    hooks.onBox = [&](CProgram&, CTQMessageBox& box) {
        ++questions;
        question = box.GetText();
        box.OnButton(kIdNo);
    };
    RunWithReportFrame(dpy, launch, [&](SReportFrameRun& r) {
        [[maybe_unused]] CProgram& program = r.program;
        [[maybe_unused]] CXTestHand& hand = r.hand;
        [[maybe_unused]] HWND frame = r.frame;
        [[maybe_unused]] CReportPanel& shown = r.panel;
        CReportPanel* panel = &shown;
        if (!panel->Study()) return;
        CDcvStudy* study = panel->Study();
        EXPECT_EQ(panel->Report()->SentChangedBits() & 0x19, 0u) << "a report just read has nothing unsent";
        EXPECT_TRUE(toolbars_walk::PickMenuEntry(hand, frame, 11106, 1650)) << "Save report";
        EXPECT_TRUE(X11LoopUntil(program, [&] { return study->HasLocalReportFile(); })) << "a saved copy";

        // Nothing to lose: Restore asks nothing and takes the saved copy
        // (which the restore uses up).
        EXPECT_TRUE(toolbars_walk::PickMenuEntry(hand, frame, 11106, 1651)) << "Restore report";
        EXPECT_TRUE(X11LoopUntil(program, [&] { return !study->HasLocalReportFile(); })) << "restored";
        EXPECT_EQ(questions, 0) << "nothing to lose: no question";
        EXPECT_TRUE(panel->PageShown());

        // Typed text not sent: Restore asks, and No keeps the page.
        TypeIntoField(dpy, program, *panel, "impression", {XK_o, XK_k});
        EXPECT_TRUE(X11LoopUntil(program, [&] { return panel->Bridge().GetInputFieldContent("impression") == "ok"; }));
        // The restore took the saved copy: it is saved again first.
        EXPECT_TRUE(toolbars_walk::PickMenuEntry(hand, frame, 11106, 1650)) << "Save report";
        EXPECT_TRUE(X11LoopUntil(program, [&] { return study->HasLocalReportFile(); })) << "a saved copy";
        EXPECT_TRUE(toolbars_walk::PickMenuEntry(hand, frame, 11106, 1651)) << "Restore report";
        EXPECT_TRUE(X11LoopUntil(program, [&] { return questions == 1; })) << "the restore asks";
        EXPECT_EQ(question, "Are you sure you want to overwrite the current report?");
        X11LoopUntil(program, [&] { return false; }, 300);
        EXPECT_EQ(panel->Bridge().GetInputFieldContent("impression"), "ok") << "No keeps the page";
        EXPECT_NE(panel->Report()->SentChangedBits() & 0x1, 0u) << "and what was typed is still to be sent";
    }, hooks);
}

// Without a stored placement the report frame opens on the primary monitor
// shrunk by 180 pixels at the sides and at the top and bottom.
TEST_F(ReportPanelX11, TheReportFrameOpensOnThePrimaryMonitorsDefaultRectangle) {
    bool checked = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CAppShell* shell = program.Frames().Shell();
        EXPECT_NE(shell, nullptr);
        if (!shell) return true;
        const HWND frame = shell->Panels().Report().hwnd;
        CXTestHand hand(dpy, program);
        EXPECT_TRUE(toolbars_walk::PickMenuEntry(hand, program.Frames().MasterFrameWindow(), 11001, 985));
        EXPECT_TRUE(X11LoopUntil(program, [&] { return IsWindowVisible(frame) != 0; })) << "the frame shows";
        const SMonitorInfo* primary = nullptr;
        const std::vector<SMonitorInfo> monitors = GetMonitors();
        for (const SMonitorInfo& monitor : monitors)
            if (monitor.primary && !primary) primary = &monitor;
        EXPECT_NE(primary, nullptr);
        if (!primary) return true;
        const RECT want{primary->rcMonitor.left + 180, primary->rcMonitor.top + 180, primary->rcMonitor.right - 180,
                        primary->rcMonitor.bottom - 180};
        RECT shown{};
        GetWindowRect(frame, &shown);
        EXPECT_EQ(shown.left, want.left);
        EXPECT_EQ(shown.top, want.top);
        EXPECT_EQ(shown.right, std::max(want.right, want.left + 720));
        EXPECT_EQ(shown.bottom, std::max(want.bottom, want.top + 500));
        checked = true;
        return true;
    };
    const SViewerRun run = RunViewer({launch}, EUntil::Loaded, {}, hooks);
    EXPECT_TRUE(checked) << run.AllMessages();
}

// Text typed into the report page and not sent, then the study closed: the
// window "Send Reports and Presentation States" lists the report. "Final"
// picked and OK sends it with status 100 and the lock goes back; Cancel
// keeps the study open; Ignore closes it without sending. The reader is
// asked about typed text because the archive's profile says so. One viewer
// a test: each answer has its own.
struct SClosingAnswer {
    const char* name;
    const char* button;
    bool closes, sent;
};

void CloseWithTypedText(ReportPanelX11& test, Display* dpy, CFixtureServer* fixture, const std::string& launch,
                        const SClosingAnswer& c) {
    // The site's profile on the archive asks about typed text; the viewer
    // takes it at sign-in. The archive's own profile comes back afterwards.
    const std::string siteProfile = fixture->UserProfile();
    fixture->SetUserProfile("<user><Report><ChangePrompt><Text><I>1</I></Text></ChangePrompt></Report></user>");
    struct SRestore {
        CFixtureServer* fixture;
        std::string profile;
        ~SRestore() { fixture->SetUserProfile(profile); }
    } restore{fixture, siteProfile};
    {
        int windows = 0;
        size_t listed = 0;
        bool closed = false, typed = false;
        uint64_t uploadsBefore = 0, uploadsAfter = 0, locksBefore = 0, locksAfter = 0;
        SViewerHooks hooks;
        hooks.onClosingStates = [&](CProgram&, CReportStateUpdateWnd& window) {
            // The end of the run closes the document again: then it goes unsent.
            if (windows++ > 0) {
                window.EndModalLoop(CReportStateUpdateWnd::kIgnore);
                return;
            }
            listed = window.Reports().size();
            EXPECT_EQ(window.GetTitle(), "Send Reports and Presentation States");
            if (const char* pictures = std::getenv("QV_TEST_PICTURES"))
                if (auto shot = GetWindowSurface(window.GetSafeHwnd()))
                    shot->SavePng(std::string(pictures) + "/report-states-" + c.name + ".png");
            if (std::string(c.button) == "OK") window.ChooseListRow(CReportStateUpdateWnd::kFirstStatusList, 5);
            for (const auto& item : window.Controls())
                if (item->kind == EUIControlKind::Button && item->text == c.button)
                    if (auto* button = dynamic_cast<CWindowObject*>(item->widget)) ClickWindow(button->GetSafeHwnd());
        };
        hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
            CXTestHand hand(dpy, program);
            HWND frame = nullptr;
            CReportPanel* panel = OpenReportFrame(program, hand, frame);
            EXPECT_NE(panel, nullptr);
            if (!panel) return true;
            TypeIntoField(dpy, program, *panel, "impression", {XK_n, XK_o, XK_space, XK_m, XK_a, XK_s, XK_s});
            typed = X11LoopUntil(program, [&] { return panel->Bridge().GetInputFieldContent("impression") == "no mass"; });
            uploadsBefore = fixture->ReportUploads();
            locksBefore = fixture->LockRequests();
            Corvane::ICommand* close = program.App().Commands()->FindByName("StudyClose");
            EXPECT_NE(close, nullptr);
            if (close != nullptr) close->Run(nullptr);
            closed = program.Documents().Manager().CurrentDocument() == nullptr;
            X11LoopUntil(program, [&] { return !c.closes || fixture->LockRequests() > locksBefore; }, 5000);
            uploadsAfter = fixture->ReportUploads();
            locksAfter = fixture->LockRequests();
            return true;
        };
        const SViewerRun run = test.Run(launch, hooks);
        ASSERT_TRUE(run.loaded) << run.AllMessages();
        EXPECT_TRUE(typed);
        EXPECT_EQ(listed, 1u) << "the report with the typed text is listed";
        EXPECT_EQ(windows, c.closes ? 1 : 2) << "a study Cancel kept open is asked about again at the end";
        EXPECT_EQ(closed, c.closes);
        EXPECT_EQ(uploadsAfter - uploadsBefore, c.sent ? 1u : 0u);
        if (c.sent) {
            const std::string body = fixture->LastReportUpload();
            EXPECT_NE(body.find("impr=no+mass"), std::string::npos) << body.substr(0, 2000);
            EXPECT_NE(body.find("&state=100&"), std::string::npos) << body.substr(0, 2000);
            EXPECT_NE(body.find("int0_statid=APPROVED"), std::string::npos) << "Final approves the report";
        }
        if (c.closes) {
            EXPECT_GT(locksAfter, locksBefore) << "the lock goes back";
            EXPECT_NE(fixture->LastLockRequest().find("Unlock"), std::string::npos) << fixture->LastLockRequest();
        }
    }
}


TEST_F(ReportPanelX11, ClosingTheStudyWithTypedTextAsksAndFinalWithOkSendsItAndGivesTheLockBack) {
    CloseWithTypedText(*this, dpy, fixture.get(), launch, {"Final and OK", "OK", true, true});
}

TEST_F(ReportPanelX11, ClosingTheStudyWithTypedTextAsksAndCancelKeepsTheStudyOpen) {
    CloseWithTypedText(*this, dpy, fixture.get(), launch, {"Cancel", "Cancel", false, false});
}

TEST_F(ReportPanelX11, ClosingTheStudyWithTypedTextAsksAndIgnoreClosesItUnsent) {
    CloseWithTypedText(*this, dpy, fixture.get(), launch, {"Ignore", "Ignore", true, false});
}

}  // namespace report_panel_x11
