// A file named on the command line that does not exist: the viewer says so
// in its own message box on the master frame, with every main frame greyed
// out under its overlay while the box runs; the user clicks "Ok" and the
// viewer goes on (it opens a study afterwards as usual).

#include <algorithm>
#include <string>
#include <vector>

#include "app/frames/MainFrame.h"
#include "platform/Display.h"
#include "platform/Gdi.h"
#include "platform/Window.h"
#include "tests/common/ScreenPng.h"
#include "tests/program/ProgramTestSupport.h"
#include "widgets/InactiveWnd.h"
#include "widgets/MessageBox.h"

namespace missing_file {

using namespace program_test;

class MissingFileProgramTest : public ArchiveProgramTest {};

// Share of sample points of the frame, outside `box`, whose screen colour is
// the overlay's dark grey (64, 64, 64) at alpha 232 over the frame's own
// picture; -1 without pictures.
double CoveredShare(HWND frame, const RECT& box) {
    const auto screen = CaptureScreen();
    const auto own = GetWindowSurface(frame);
    if (!screen || !own) return -1;
    RECT r{};
    GetWindowRect(frame, &r);
    const int x0 = GetSystemMetrics(SM_XVIRTUALSCREEN), y0 = GetSystemMetrics(SM_YVIRTUALSCREEN);
    int samples = 0, covered = 0;
    for (int y = r.top + 7; y < r.bottom; y += 23)
        for (int x = r.left + 5; x < r.right; x += 29) {
            if (x >= box.left && x < box.right && y >= box.top && y < box.bottom) continue;
            const uint32_t shown = screen->Pixel(x - x0, y - y0), below = own->Pixel(x - r.left, y - r.top);
            bool match = true;
            for (int shift : {0, 8, 16}) {
                // The frame's own pixel, darker: dimmed, not hidden under grey.
                const double expected = ((below >> shift) & 0xFF) * double(CTQInactiverWnd::kDimLevel) / 255.0;
                if (std::abs(static_cast<int>((shown >> shift) & 0xFF) - expected) > 3) match = false;
            }
            ++samples;
            covered += match ? 1 : 0;
        }
    return samples ? static_cast<double>(covered) / samples : -1;
}

TEST_F(MissingFileProgramTest, TheKitBoxSaysSoOnTheMasterFrameOverEveryFrameAndTheViewerGoesOn) {
    const std::string missing = (home.Root() / "missing.dcm").string();
    const std::string launch = LaunchFile("after.qvs");
    struct SSeen {
        std::string text, caption;
        bool visible = false, ownedByMaster = false, insideMaster = false;
        std::vector<double> covered;  // per main frame
        std::vector<int> inactive;
        int frames = 0;
        bool ended = false;
        std::vector<int> inactiveAfter;
    } seen;
    int polls = 0;
    SViewerHooks hooks;
    std::function<void(CProgram&)> afterBox;
    afterBox = [&](CProgram& program) {
        // Queue-driven: the click ends the box's loop before this runs again.
        if (program.App().OwnMessageBoxKit().Current() && ++polls < 1000) {
            program.Post([&] { afterBox(program); });
            return;
        }
        seen.ended = program.App().OwnMessageBoxKit().Current() == nullptr;
        for (HWND frame : program.Frames().MainFrameWindows())
            if (auto* main = CQVMainFrm::FromWindow(frame)) seen.inactiveAfter.push_back(main->GetInactiveCount());
        // The viewer goes on: a study opens as usual.
        EXPECT_TRUE(program.ExecuteDdeCommand("[open(\"" + launch + "\")]"));
    };
    std::function<void(CProgram&, CTQMessageBox&)> inspect;
    // Told as the box's loop starts: looked at once the loop runs.
    hooks.onBox = [&](CProgram& program, CTQMessageBox& box) {
        program.Post([&program, &box, &inspect] { inspect(program, box); });
    };
    inspect = [&](CProgram& program, CTQMessageBox& box) {
        HWND hwnd = box.GetSafeHwnd();
        seen.text = box.GetText();
        seen.caption = box.GetTitle();
        seen.visible = IsWindowVisible(hwnd) != 0;
        const HWND master = program.Frames().MasterFrameWindow();
        seen.ownedByMaster = box.GetOwner() == master;
        RECT boxRect{}, masterRect{};
        GetWindowRect(hwnd, &boxRect);
        GetWindowRect(master, &masterRect);
        seen.insideMaster = boxRect.left >= masterRect.left && boxRect.right <= masterRect.right &&
                            boxRect.top >= masterRect.top && boxRect.bottom <= masterRect.bottom;
        // Everything painted as the user sees it.
        EnumWindows(
            [](HWND w) {
                if (IsWindowVisible(w)) RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
                return TRUE;
            });
        SaveScreenPng("test_missing_file_box.png");
        const std::vector<HWND> frames = program.Frames().MainFrameWindows();
        seen.frames = static_cast<int>(frames.size());
        for (HWND frame : frames) {
            seen.covered.push_back(CoveredShare(frame, boxRect));
            auto* main = CQVMainFrm::FromWindow(frame);
            seen.inactive.push_back(main ? main->GetInactiveCount() : -1);
        }
        // The user clicks "Ok".
        HWND ok = nullptr;
        for (const auto& item : box.Controls())
            if (item->kind == EUIControlKind::Button && item->text == "Ok")
                if (auto* window = dynamic_cast<CWindowObject*>(item->widget)) ok = window->GetSafeHwnd();
        ASSERT_NE(ok, nullptr);
        RECT r{};
        GetWindowRect(ok, &r);
        InjectMouseMove({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
        InjectMouseButton(VK_LBUTTON, true);
        InjectMouseButton(VK_LBUTTON, false);
        program.Post([&] { afterBox(program); });
    };
    const SViewerRun run = RunViewer({missing}, EUntil::Loaded, {}, hooks);
    EXPECT_FALSE(run.timedOut);
    ASSERT_EQ(run.boxes.size(), 1u) << run.AllMessages();
    EXPECT_EQ(seen.text, "The file " + missing + " cannot be found.");
    EXPECT_EQ(seen.caption, "Open");
    EXPECT_TRUE(seen.visible);
    EXPECT_TRUE(seen.ownedByMaster);
    EXPECT_TRUE(seen.insideMaster);
    ASSERT_EQ(seen.frames, 2) << "one main frame per monitor";
    for (size_t i = 0; i < seen.covered.size(); ++i) {
        EXPECT_GT(seen.covered[i], 0.95) << "frame " << i << " is shown dimmed under its overlay";
        EXPECT_GT(seen.inactive[i], 0) << "frame " << i;
    }
    EXPECT_TRUE(seen.ended) << "\"Ok\" ended the box";
    EXPECT_EQ(seen.inactiveAfter, std::vector<int>(seen.frames, 0)) << "the frames are usable again";
    EXPECT_TRUE(run.loaded) << "the viewer went on to open a study: " << run.AllMessages();
    EXPECT_EQ(run.code, 0);
}

}  // namespace missing_file
