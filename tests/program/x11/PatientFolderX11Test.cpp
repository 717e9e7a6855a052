// The patient folder of the running viewer: Session ▸ "Patient folder"
// shows the folder's own window (made and run on its own thread) with a tab
// for the sample patient and the archive's folder page of that patient,
// which is told the document's studies and the selected one; the page's
// "Append prior" adds the patient's prior study to the document.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app/frames/PanelFrames.h"
#include "app/program/Program.h"
#include "app/shell/AppShell.h"
#include "documents/DicomDoc.h"
#include "reports/web/PatientFolderSite.h"
#include "tools/SampleStudy.h"
#include "tests/program/x11/X11ProgramSupport.h"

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
            // The patient's name of the study's record, or its key while the record has none.
            const std::string label = frame->Tabs()->GetTabAt(0)->text;
            EXPECT_FALSE(label.empty());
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

}  // namespace patient_folder_x11
