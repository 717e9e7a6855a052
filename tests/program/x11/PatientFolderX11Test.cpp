// The patient folder of the running viewer: Session ▸ "Patient folder"
// shows the folder's own window (made and run on its own thread) with a tab
// for the sample patient and the archive's folder page of that patient,
// which is told the document's studies and the selected one; the page's
// "Append prior" adds the patient's prior study to the document. The
// archive's notice to refresh the patient's folder makes the folder's
// caption ask for attention 8 times (its urgency hint, as the X server
// holds it), and the end of the session, which closes the document, takes
// the patient's tab away.

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/frames/PanelFrames.h"
#include "app/program/Program.h"
#include "app/program/ServerPosts.h"
#include "platform/MessageQueue.h"
#include "platform/NativeWindow.h"
#include "platform/Registry.h"
#include "app/shell/AppShell.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "documents/DicomDoc.h"
#include "layout/GridCell.h"
#include "reports/web/PatientFolderSite.h"
#include "commands/CommandItems.h"
#include "commands/CommandManager.h"
#include "tools/SampleStudy.h"
#include "widgets/Button.h"
#include "widgets/FrameToolbarContainer.h"
#include "widgets/ToolbarManager.h"
#include "tests/program/ScreenReference.h"
#include "tests/program/x11/X11ProgramSupport.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace patient_folder_x11 {

using namespace x11_program;

class PatientFolderX11 : public X11ProgramTest {
public:
    void Serve(SFixtureOptions& options) override {
        const std::filesystem::path prior = home.Root() / "prior";
        const SSampleStudy written = WriteSampleCT(prior.string(), 4, 7, 64);
        ASSERT_EQ(written.error, "");
        // Served, and not in the launch text: the page offers it to append.
        options.moreFolders.push_back(prior.string());
    }
    bool Received(const std::string& call) const {
        const std::vector<std::string> calls = fixture->PatientFolderCalls();
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    std::string Calls() const {
        std::string text;
        for (const std::string& call : fixture->PatientFolderCalls()) text += call + "\n";
        return text;
    }
};

TEST_F(PatientFolderX11, SessionsPatientFolderShowsThePatientsPageWhoseAppendAddsThePriorStudy) {
    bool checked = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        CAppShell* shell = program.Frames().Shell();
        EXPECT_NE(shell, nullptr);
        if (!shell) return true;
        folder::CPatientFolderSite* site = program.PatientFolder();
        EXPECT_NE(site, nullptr);
        if (!site) return true;
        folder::CPatientFolderFrame* frame = site->Frame();
        EXPECT_NE(frame, nullptr) << "the folder's thread made its frame at start";
        if (!frame) return true;
        EXPECT_EQ(shell->Panels().PatientFolder().hwnd, frame->GetSafeHwnd());
        EXPECT_FALSE(frame->OnFolderThread());
        EXPECT_FALSE(IsWindowVisible(frame->GetSafeHwnd())) << "hidden at first";
        const std::string mainStudy = fixture->StudyUid();
        const std::vector<std::string> priors = fixture->MoreStudyUids();
        EXPECT_EQ(priors.size(), 1u);
        if (priors.size() != 1) return true;

        // The reader picks "Patient folder" from the Session menu.
        CXTestHand hand(dpy, program);
        EXPECT_TRUE(toolbars_walk::PickMenuEntry(hand, program.Frames().MasterFrameWindow(), 11001, 973));
        EXPECT_TRUE(X11LoopUntil(program, [&] { return IsWindowVisible(frame->GetSafeHwnd()) != 0; }))
            << "the folder shows";
        SetWindowPos(frame->GetSafeHwnd(), HWND_TOP, 200, 150, 1000, 600, SWP_SHOWWINDOW);
        // One tab, the sample patient's, whose page the archive serves.
        EXPECT_TRUE(X11LoopUntil(program, [&] { return frame->PanelCount() == 1 && frame->CurrentPanel(); }));
        folder::CPatientFolderPanel* panel = frame->CurrentPanel();
        if (!panel) return true;
        EXPECT_EQ(panel->Key(), mainStudy);
        EXPECT_TRUE(X11LoopUntil(program, [&] { return Received("setOpenedStudies(" + mainStudy + ")"); }))
            << Calls();
        EXPECT_TRUE(X11LoopUntil(program, [&] { return Received("setRequestedStudies(" + mainStudy + ")"); }))
            << Calls();
        EXPECT_TRUE(X11LoopUntil(program, [&] { return Received("setSelectedStudies(" + mainStudy + ")"); }))
            << "the study on the main frames is marked on the page\n" << Calls();
        EXPECT_NE(frame->Tabs(), nullptr);
        EXPECT_EQ(frame->Tabs() ? frame->Tabs()->GetTabCount() : 0, 1);
        if (frame->Tabs() && frame->Tabs()->GetTabCount() == 1) {
            // The tab names the patient as the archive does (the study's objects' name).
            std::string label;
            EXPECT_TRUE(X11LoopUntil(program, [&] {
                label = frame->Tabs()->GetTabAt(0)->text;
                return label == "QV^Sample";
            })) << "the tab reads " << label;
        }
        // The page is drawn in the folder's window.
        RECT area{};
        GetWindowRect(panel->GetSafeHwnd(), &area);
        EXPECT_GT(area.bottom - area.top, 300);
        std::set<uint32_t> colours;
        X11LoopUntil(program, [&] {
            const std::vector<uint32_t> pixels = SyncedScreenPixels(dpy, area);
            colours = std::set<uint32_t>(pixels.begin(), pixels.end());
            return colours.size() > 2;
        });
        EXPECT_GT(colours.size(), 2u) << "the page is drawn";
        if (const char* folder = std::getenv("QV_WEB_SHOT_DIR")) {
            RECT whole{};
            GetWindowRect(frame->GetSafeHwnd(), &whole);
            SavePixelsPng(SyncedScreenPixels(dpy, whole), whole.right - whole.left, whole.bottom - whole.top,
                          std::string(folder) + "/patient-folder-x11.png");
        }

        // The reader clicks the page's "Append prior": the prior study joins the document.
        EXPECT_EQ(document.StudyCount(), 1);
        // The page's own window takes the pointer: the viewer sees no press.
        XTestFakeMotionEvent(dpy, -1, area.left + 8 + 80, area.top + 8 + 16, 0);
        XTestFakeButtonEvent(dpy, 1, True, 0);
        XTestFakeButtonEvent(dpy, 1, False, 0);
        XSync(dpy, False);
        EXPECT_TRUE(X11LoopUntil(program, [&] { return document.StudyCount() == 2; }, 30000))
            << "the prior is appended: " << document.StudyCount();
        checked = true;
        return true;
    };
    const SViewerRun run = RunViewer({launch}, EUntil::Loaded, {}, hooks);
    EXPECT_TRUE(checked) << run.AllMessages();
}

// Who was told of a value's change, on which thread.
struct SThreadWitness final : IInputDataCallback {
    void OnInputDataChanged(uint32_t id) override {
        if (id & kInputDataEnabledBit) return;
        std::lock_guard lock(mutex);
        threads.push_back(GetCurrentThreadId());
    }
    std::vector<DWORD> Threads() {
        std::lock_guard lock(mutex);
        return threads;
    }
    std::mutex mutex;
    std::vector<DWORD> threads;
};

// The folder as the reader first sees it (the reference picture), then with
// the Standard toolbar the reader put into its top container: the default
// profile leaves the folder's four containers empty, and the test does what
// the toolbar window's OK does (the layout unloads, the definition takes
// the toolbar, the layout loads). A click on the folder's "Report" button,
// a window of the folder's own thread, runs the command on the main thread:
// the report frame shows, and the button's value is told there.
TEST_F(PatientFolderX11, TheFoldersToolbarsFollowTheLayoutAndTheirClicksRunOnTheMainThread) {
    bool checked = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        folder::CPatientFolderSite* site = program.PatientFolder();
        folder::CPatientFolderFrame* frame = site ? site->Frame() : nullptr;
        EXPECT_NE(frame, nullptr);
        CCommandManager* manager = GetCommandManager();
        EXPECT_NE(manager, nullptr);
        CAppShell* shell = program.Frames().Shell();
        if (!frame || !manager || !shell) return true;
        CToolbarManager* toolbars = frame->Toolbars();
        EXPECT_NE(toolbars, nullptr) << "the folder has its toolbar manager";
        if (!toolbars) return true;
        EXPECT_EQ(toolbars->Top()->GetContainerId(), 103000);
        EXPECT_EQ(toolbars->Right()->GetContainerId(), 103002);
        EXPECT_EQ(toolbars->Left()->GetContainerId(), 103003);
        EXPECT_EQ(toolbars->Bottom()->GetContainerId(), 103001);
        EXPECT_EQ(GetParent(frame->ClientWindow()), toolbars->GetSafeHwnd()) << "the tabs and pages lie between them";
        const std::string mainStudy = fixture->StudyUid();
        CXTestHand hand(dpy, program);
        EXPECT_TRUE(toolbars_walk::PickMenuEntry(hand, program.Frames().MasterFrameWindow(), 11001, 973));
        EXPECT_TRUE(X11LoopUntil(program, [&] { return IsWindowVisible(frame->GetSafeHwnd()) != 0; }));
        SetWindowPos(frame->GetSafeHwnd(), HWND_TOP, 200, 150, 900, 560, SWP_SHOWWINDOW);
        EXPECT_TRUE(X11LoopUntil(program, [&] { return Received("setSelectedStudies(" + mainStudy + ")"); }))
            << Calls();
        EXPECT_TRUE(X11LoopUntil(program, [&] {
            return frame->Tabs() && frame->Tabs()->GetTabCount() == 1 && frame->Tabs()->GetTabAt(0)->text == "QV^Sample";
        }));
        EXPECT_EQ(toolbars->Top()->ToolbarCount(), 0u) << "the default profile's containers are empty";
        // The client area: the toolbars, the tab strip and the page.
        RECT whole{};
        GetClientRect(frame->GetSafeHwnd(), &whole);
        MapWindowPoints(frame->GetSafeHwnd(), nullptr, reinterpret_cast<POINT*>(&whole), 2);
        folder::CPatientFolderPanel* panel = frame->CurrentPanel();
        EXPECT_NE(panel, nullptr);
        if (!panel) return true;
        RECT page{};
        GetWindowRect(panel->GetSafeHwnd(), &page);
        EXPECT_TRUE(X11LoopUntil(program, [&] {
            const std::vector<uint32_t> pixels = SyncedScreenPixels(dpy, page);
            return std::set<uint32_t>(pixels.begin(), pixels.end()).size() > 2;
        })) << "the page is drawn";
        // The page settles (its fonts, its boxes) before the picture is taken.
        std::vector<uint32_t> last;
        int steady = 0;
        X11LoopUntil(program, [&] {
            std::vector<uint32_t> now = SyncedScreenPixels(dpy, whole);
            steady = now == last ? steady + 1 : 0;
            last = std::move(now);
            return steady >= 3;
        });
        // The server's pixels: the page is drawn by the web view's own window.
        const int width = whole.right - whole.left, height = whole.bottom - whole.top;
        EXPECT_EQ(last.size(), size_t(width) * size_t(height));
        if (last.size() != size_t(width) * size_t(height)) return true;
        CPixelSurface picture(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                picture.SetPixelValue(x, y, last[size_t(y) * size_t(width) + size_t(x)] | 0xFF000000u);
        EXPECT_TRUE(program_test::MatchesPictureReference(picture, "patient-folder-x11", 24));

        manager->GetLayoutListener()->OnLayoutUnloading();
        manager->AddDefinitionEntry(103000, 10002, -1.0f);
        manager->GetLayoutListener()->OnLayoutLoaded();
        EXPECT_EQ(toolbars->Top()->ToolbarCount(), 1u) << "the top container took the Standard toolbar";
        CTQButton* report = nullptr;
        EXPECT_TRUE(X11LoopUntil(program, [&] {
            report = toolbars_walk::ButtonOfItem(toolbars->Top()->GetSafeHwnd(), 985);
            return report != nullptr;
        })) << "the Standard toolbar's Report button on the folder";
        if (!report) return true;
        RECT button{};
        GetWindowRect(report->GetSafeHwnd(), &button);
        RECT client{};
        GetWindowRect(frame->ClientWindow(), &client);
        EXPECT_GE(client.top, button.bottom) << "the tabs and the page lie below the toolbar";
        if (const char* shots = std::getenv("QV_WEB_SHOT_DIR")) {
            toolbars_walk::RedrawAll();
            SavePixelsPng(SyncedScreenPixels(dpy, whole), whole.right - whole.left, whole.bottom - whole.top,
                          std::string(shots) + "/patient-folder-toolbar-x11.png");
        }

        auto* item = dynamic_cast<SCommandItem*>(manager->FindItem(985));
        EXPECT_TRUE(item && item->m_value);
        if (!item || !item->m_value) return true;
        SThreadWitness witness;
        SDataInputHolderReader<int32_t> told(&witness);
        told.Bind(item->m_value);
        const HWND reportFrame = shell->Panels().Report().hwnd;
        EXPECT_FALSE(IsWindowVisible(reportFrame));
        // The button's window takes the press on the folder's thread, so
        // the hand, which waits for this thread to see the button down, is
        // not used: the server gets the motion, the press and the release.
        const POINT at = toolbars_walk::Centre(report->GetSafeHwnd());
        XTestFakeMotionEvent(dpy, -1, at.x, at.y, 0);
        XTestFakeButtonEvent(dpy, 1, True, 0);
        XTestFakeButtonEvent(dpy, 1, False, 0);
        XSync(dpy, False);
        EXPECT_TRUE(X11LoopUntil(program, [&] { return IsWindowVisible(reportFrame) != 0; }))
            << "the click on the folder's button opens the report frame";
        const std::vector<DWORD> threads = witness.Threads();
        EXPECT_FALSE(threads.empty());
        for (const DWORD thread : threads)
            EXPECT_EQ(thread, GetCurrentThreadId()) << "told on the folder's thread " << frame->ThreadId();
        told.Unbind();
        checked = true;
        return true;
    };
    const SViewerRun run = RunViewer({launch}, EUntil::Loaded, {}, hooks);
    EXPECT_TRUE(checked) << run.AllMessages();
}

// The archive as scripts/run.sh starts it: the sample study with its prior,
// both in the launch text and hung on the page.
class PatientFolderPriorX11 : public PatientFolderX11 {
public:
    void Serve(SFixtureOptions& options) override { options.priorFolders.push_back(QV_BUILT_PRIOR); }
};

// The first image panel showing an image of `studyUid`'s study.
CImagePanel* PanelOfStudy(CProgram& program, const std::string& studyUid) {
    for (const SDocumentSeries& series : program.Hanging()->Source().ListSeries()) {
        if (series.images.empty()) continue;
        auto* group = dynamic_cast<CDcvGroup*>(series.images[0]->GetGroup());
        if (!group || !group->study || group->study->studyInstanceUid != studyUid) continue;
        if (CGridCell* cell = program.Hanging()->FindCell(series.studyId, series.series))
            if (auto* content = dynamic_cast<CImageCellPanel*>(cell->GetContent())) return &content->Panel();
    }
    return nullptr;
}

// The reader clicks an image of the prior on the page while the folder is
// put away: the patient's panel keeps the prior as its selection, and its
// page is told when the folder shows again.
TEST_F(PatientFolderPriorX11, AClickedImageOfThePriorSelectsThePriorOnThePatientsPage) {
    bool checked = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        folder::CPatientFolderFrame* frame = program.PatientFolder() ? program.PatientFolder()->Frame() : nullptr;
        EXPECT_NE(frame, nullptr);
        const std::vector<std::string> priors = fixture->PriorStudyUids();
        EXPECT_EQ(priors.size(), 1u);
        if (!frame || priors.size() != 1) return true;
        const std::string mainStudy = fixture->StudyUid(), prior = priors.front();
        CXTestHand hand(dpy, program);
        EXPECT_TRUE(toolbars_walk::PickMenuEntry(hand, program.Frames().MasterFrameWindow(), 11001, 973));
        EXPECT_TRUE(X11LoopUntil(program, [&] { return frame->PanelCount() == 1 && frame->CurrentPanel(); }));
        EXPECT_TRUE(X11LoopUntil(program, [&] { return Received("setOpenedStudies(" + mainStudy + ";" + prior + ")"); }))
            << Calls();
        EXPECT_TRUE(X11LoopUntil(program, [&] { return Received("setSelectedStudies(" + mainStudy + ")"); }))
            << Calls();
        CImagePanel* priorPanel = nullptr;
        EXPECT_TRUE(X11LoopUntil(program, [&] { return (priorPanel = PanelOfStudy(program, prior)) != nullptr; }))
            << "the prior is hung";
        CImagePanel* mainPanel = PanelOfStudy(program, mainStudy);
        EXPECT_NE(mainPanel, nullptr);
        if (!priorPanel || !mainPanel) return true;
        const auto clickOn = [&](CImagePanel& panel) {
            RECT r{};
            GetWindowRect(panel.GetFirstView()->GetSafeHwnd(), &r);
            hand.Move(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
            hand.Button(VK_LBUTTON, true);
            hand.Button(VK_LBUTTON, false);
        };
        // The reader closes the folder with the window manager's close box
        // (it hides) and clicks the prior's image; a hidden page is told nothing.
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = Window(NativeWindowOf(frame->GetSafeHwnd()));
        e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(dpy, e.xclient.window, False, NoEventMask, &e);
        XSync(dpy, False);
        EXPECT_TRUE(X11LoopUntil(program, [&] { return IsWindowVisible(frame->GetSafeHwnd()) == 0; }));
        clickOn(*priorPanel);
        EXPECT_TRUE(X11LoopUntil(program, [&] { return frame->CurrentPanel()->Selected() == prior; }))
            << "the patient's panel holds the prior";
        EXPECT_FALSE(Received("setSelectedStudies(" + prior + ")")) << Calls();
        // Session > "Patient folder" shows it again: the page marks the prior.
        EXPECT_TRUE(toolbars_walk::PickMenuEntry(hand, program.Frames().MasterFrameWindow(), 11001, 973));
        EXPECT_TRUE(X11LoopUntil(program, [&] { return Received("setSelectedStudies(" + prior + ")"); }))
            << "the page marks the prior\n" << Calls();
        (void)mainPanel;
        checked = true;
        return true;
    };
    const SViewerRun run = RunViewer({launch}, EUntil::Loaded, {}, hooks);
    EXPECT_TRUE(checked) << run.AllMessages();
}

// The folder's WM_HINTS as the X server holds them: each change is counted
// from the server's own notices, so none is missed however fast it comes.
class CHintsWatch {
public:
    CHintsWatch(Display* dpy, Window window) : m_dpy(dpy), m_window(window) {
        XSelectInput(dpy, window, PropertyChangeMask);
        XSync(dpy, False);
    }
    ~CHintsWatch() {
        XSelectInput(m_dpy, m_window, NoEventMask);
        XSync(m_dpy, False);
    }
    // Takes the notices that came; each change of WM_HINTS adds its urgency
    // (read at once: the next change waits for the test's clock).
    void Take() {
        XSync(m_dpy, False);
        XEvent e;
        while (XCheckTypedWindowEvent(m_dpy, m_window, PropertyNotify, &e))
            if (e.xproperty.atom == XA_WM_HINTS) urgency += Urgent() ? '1' : '0';
    }
    bool Urgent() const {
        XWMHints* hints = XGetWMHints(m_dpy, m_window);
        const bool urgent = hints && (hints->flags & XUrgencyHint);
        if (hints) XFree(hints);
        return urgent;
    }
    std::string urgency;

private:
    Display* m_dpy;
    Window m_window;
};

// A site whose viewers clear what they hold when the archive ends the
// session ("clearcache" 2 of the setup): the end closes the document. The
// viewer's temporary folder is this test's alone, since the clearing empties it.
class CClearingSite {
public:
    explicit CClearingSite(const std::filesystem::path& root) {
        if (const char* tmp = std::getenv("TMPDIR")) m_tmpdir = tmp;
        std::filesystem::create_directories(root / "tmp");
        setenv("TMPDIR", (root / "tmp").c_str(), 1);
        CRegistryStore::Default().WriteDword(kSetupKey, "clearcache", 2);
    }
    ~CClearingSite() {
        CRegistryStore::Default().DeleteValue(kSetupKey, "clearcache");
        if (m_tmpdir.empty()) unsetenv("TMPDIR");
        else setenv("TMPDIR", m_tmpdir.c_str(), 1);
    }

private:
    static constexpr const char* kSetupKey = "HKLM\\Software\\Corvane\\Corvane PACS Viewer v7 Setup";
    std::string m_tmpdir;
};

TEST_F(PatientFolderX11, TheArchivesRefreshFlashesTheFolderEightTimesAndTheSessionsEndTakesThePatientsTab) {
    const CClearingSite clearing(home.Root());
    bool checked = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        folder::CPatientFolderSite* site = program.PatientFolder();
        folder::CPatientFolderFrame* frame = site ? site->Frame() : nullptr;
        EXPECT_NE(frame, nullptr);
        CProgramUserActivity* activity = program.UserActivityPosts();
        EXPECT_NE(activity, nullptr);
        if (!frame || !activity) return true;
        const std::string mainStudy = fixture->StudyUid();
        CXTestHand hand(dpy, program);
        EXPECT_TRUE(toolbars_walk::PickMenuEntry(hand, program.Frames().MasterFrameWindow(), 11001, 973));
        EXPECT_TRUE(X11LoopUntil(program, [&] { return Received("setSelectedStudies(" + mainStudy + ")"); }))
            << "the patient's page is loaded\n" << Calls();
        const Window window = Window(NativeWindowOf(frame->GetSafeHwnd()));
        EXPECT_NE(window, 0u);
        if (!window) return true;
        CHintsWatch hints(dpy, window);
        EXPECT_FALSE(hints.Urgent());

        // The minute's activity signal goes up; the archive answers that the
        // patient's folder changed.
        fixture->SetActivityReply("RefreshPatientFolder: " + mainStudy + "\r\n", "");
        SetDrivenClock(true);
        const uint32_t ended = activity->Ended();
        AdvanceDrivenClock(60000);
        EXPECT_TRUE(X11LoopUntil(program, [&] { return activity->Ended() > ended; })) << "the signal was answered";
        EXPECT_TRUE(X11LoopUntil(program, [&] { return Received("refreshTimeline"); })) << Calls();
        EXPECT_TRUE(X11LoopUntil(program, [&] {
            hints.Take();
            return !hints.urgency.empty();
        })) << "the caption asks for attention";
        // Each 100 ms of the clock turns the request over once, 16 times in all.
        for (int step = 1; step < 16; ++step) {
            AdvanceDrivenClock(100);
            X11LoopUntil(program, [&] {
                hints.Take();
                return hints.urgency.size() > size_t(step);
            }, 5000);
        }
        AdvanceDrivenClock(1000);
        X11LoopUntil(program, [] { return false; }, 200);
        hints.Take();
        EXPECT_EQ(hints.urgency, "1010101010101010") << "8 times on and off, then no more";
        EXPECT_FALSE(hints.Urgent());

        // The archive ends the session: the document closes and its patient's tab goes.
        EXPECT_EQ(frame->PanelCount(), 1u);
        fixture->SetActivityReply("", "BMAuthenticationInfo: session ended\r\n");
        // The signal's timer counts its minutes from where it started.
        const uint32_t before = activity->Ended();
        for (int minute = 0; minute < 3 && activity->Ended() == before; ++minute) {
            AdvanceDrivenClock(60000);
            X11LoopUntil(program, [&] { return activity->Ended() > before; }, 5000);
        }
        EXPECT_TRUE(X11LoopUntil(program, [&] { return !program.Documents().Manager().CurrentDocument(); }))
            << "the study closes with the session; signals answered " << activity->Ended() - before;
        SetDrivenClock(false);
        EXPECT_TRUE(X11LoopUntil(program, [&] { return frame->PanelCount() == 0; })) << "the patient's panel goes";
        EXPECT_EQ(frame->Tabs() ? frame->Tabs()->GetTabCount() : -1, 0);
        EXPECT_EQ(frame->CurrentPanel(), nullptr);
        checked = true;
        return true;
    };
    const SViewerRun run = RunViewer({launch}, EUntil::Loaded, {}, hooks);
    SetDrivenClock(false);
    fixture->SetActivityReply("", "");
    EXPECT_TRUE(checked) << run.AllMessages();
}

// Where the X server has a top-level window, in root coordinates.
RECT ServerRect(Display* dpy, Window window) {
    Window root = 0, child = 0;
    int x = 0, y = 0, rootX = 0, rootY = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    XSync(dpy, False);
    if (!XGetGeometry(dpy, window, &root, &x, &y, &width, &height, &border, &depth)) return {};
    XTranslateCoordinates(dpy, window, root, 0, 0, &rootX, &rootY, &child);
    return RECT{rootX, rootY, rootX + int(width), rootY + int(height)};
}

std::string Text(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// The folder shown when the reader left the viewer is shown again at the
// next start, before the reader asks for it, where the reader had moved it;
// closed with its close box, it stays hidden at the start after, and comes
// up there again when asked for.
TEST_F(PatientFolderX11, TheFolderComesBackAsTheReaderLeftItAtTheNextStart) {
    // Where the reader moves the folder in the first run (the window manager
    // moves and sizes the window, as it does for a drag of its caption).
    const RECT moved{240, 170, 240 + 900, 170 + 560};
    // Each start: the folder's state then (none: as an earlier run of this
    // process left it), and what the reader does with it.
    enum class EDo { kShow, kCloseBox, kNothing };
    struct SStart {
        const char* name;
        std::optional<bool> shownAtStart;
        EDo reader;
    };
    const SStart starts[] = {{"first", std::nullopt, EDo::kShow},
                             {"second", true, EDo::kCloseBox},
                             {"third", false, EDo::kNothing}};
    for (const SStart& start : starts) {
        SCOPED_TRACE(start.name);
        const std::string again = (home.Root() / (std::string(start.name) + ".qvs")).string();
        std::string error;
        ASSERT_TRUE(fixture->WriteLaunchText(again, error)) << error;
        bool checked = false;
        SViewerHooks hooks;
        hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
            folder::CPatientFolderFrame* frame = program.PatientFolder() ? program.PatientFolder()->Frame() : nullptr;
            EXPECT_NE(frame, nullptr);
            if (!frame) return true;
            const HWND window = frame->GetSafeHwnd();
            const Window native = Window(NativeWindowOf(window));
            if (start.shownAtStart) {
                X11LoopUntil(program, [&] { return (IsWindowVisible(window) != 0) == *start.shownAtStart; }, 5000);
                EXPECT_EQ(IsWindowVisible(window) != 0, *start.shownAtStart);
                // The frame was made where the last run left it.
                RECT made{};
                GetWindowRect(window, &made);
                EXPECT_EQ(Text(made), Text(moved)) << "the stored placement";
                if (*start.shownAtStart) {
                    EXPECT_EQ(Text(ServerRect(dpy, native)), Text(moved)) << "on the screen";
                }
            }
            if (start.reader == EDo::kShow) {
                // Session ▸ "Patient folder".
                CXTestHand hand(dpy, program);
                EXPECT_TRUE(toolbars_walk::PickMenuEntry(hand, program.Frames().MasterFrameWindow(), 11001, 973));
                EXPECT_TRUE(X11LoopUntil(program, [&] { return IsWindowVisible(window) != 0; }));
                XMoveResizeWindow(dpy, native, moved.left, moved.top, unsigned(moved.right - moved.left),
                                  unsigned(moved.bottom - moved.top));
                XSync(dpy, False);
                RECT now{};
                EXPECT_TRUE(X11LoopUntil(program, [&] {
                    GetWindowRect(window, &now);
                    return now == moved;
                })) << "the folder learns where it stands: " << Text(now);
            } else if (start.reader == EDo::kCloseBox) {
                // The window manager's close box asks the window to go, as any manager does.
                XEvent e{};
                e.xclient.type = ClientMessage;
                e.xclient.window = Window(NativeWindowOf(window));
                e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
                e.xclient.format = 32;
                e.xclient.data.l[0] = long(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
                e.xclient.data.l[1] = CurrentTime;
                XSendEvent(dpy, e.xclient.window, False, NoEventMask, &e);
                XSync(dpy, False);
                EXPECT_TRUE(X11LoopUntil(program, [&] { return IsWindowVisible(window) == 0; }));
                EXPECT_TRUE(IsWindow(window)) << "hidden, not closed";
            }
            checked = true;
            return true;
        };
        const SViewerRun run = RunViewer({again}, EUntil::Loaded, {}, hooks);
        ASSERT_TRUE(run.loaded) << run.AllMessages();
        EXPECT_TRUE(checked);
    }
    // Shown again after the hidden start: where it was left.
    bool checked = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        folder::CPatientFolderFrame* frame = program.PatientFolder() ? program.PatientFolder()->Frame() : nullptr;
        EXPECT_NE(frame, nullptr);
        if (!frame) return true;
        const HWND window = frame->GetSafeHwnd();
        EXPECT_FALSE(IsWindowVisible(window));
        CXTestHand hand(dpy, program);
        EXPECT_TRUE(toolbars_walk::PickMenuEntry(hand, program.Frames().MasterFrameWindow(), 11001, 973));
        EXPECT_TRUE(X11LoopUntil(program, [&] { return IsWindowVisible(window) != 0; }));
        EXPECT_EQ(Text(ServerRect(dpy, Window(NativeWindowOf(window)))), Text(moved));
        checked = true;
        return true;
    };
    const SViewerRun run = RunViewer({launch}, EUntil::Loaded, {}, hooks);
    EXPECT_TRUE(checked) << run.AllMessages();
}

}  // namespace patient_folder_x11
