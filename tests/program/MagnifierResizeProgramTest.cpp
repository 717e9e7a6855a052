// The user sizes the magic glass by its corner in the running viewer, on two
// monitors of different scale (96 and 144 dpi): the glass's followers over
// the other panels take its size in units, each in its own monitor's unit
// (truncated), so that every glass shows the same image area; the glass the
// user sized keeps the size the drag gave it, and the glass in use stays
// shown.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>

#include <string>
#include <vector>

#include "app/program/ProgramMagnifiers.h"
#include "app/shell/QVApp.h"
#include "commands/CommandsContainer.h"
#include "layout/GridCell.h"
#include "layout/GridCollection.h"
#include "layout/ImageCellPanel.h"
#include "platform/Display.h"
#include "tests/program/ProgramTestSupport.h"
#include "viewport/ImagePanel.h"
#include "viewport/MagnifierWindow.h"
#include "viewport/TileView.h"

namespace magnifier_resize_test {

using namespace program_test;

class MagnifierResizeProgramTest : public ArchiveProgramTest {};

SIZE SizeOf(const CMagnifierWindow& glass) {
    RECT r{};
    GetWindowRect(glass.GetSafeHwnd(), &r);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

TEST_F(MagnifierResizeProgramTest, SizingTheGlassSizesItsFollowersInTheUnitOfTheirMonitors) {
    OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
    ASSERT_TRUE(SetVirtualMonitorsFromText("1280x800+0+0*;1024x768+1280+0@1.5"));
    int checked = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        // Panels with an image, on the first monitor and on the second.
        std::vector<CImagePanel*> first, second;
        program.Frames().Collection().ForEachShownCell([&](CGridCell& cell) {
            auto* content = dynamic_cast<CImageCellPanel*>(cell.GetContent());
            if (!content || !content->Panel().GetFirstView() || !IsWindowVisible(content->Panel().GetSafeHwnd())) return;
            RECT r{};
            GetWindowRect(content->Panel().GetSafeHwnd(), &r);
            (r.left >= 1280 ? second : first).push_back(&content->Panel());
        });
        if (first.size() < 2 || second.empty() || program.Magnifiers() == nullptr) {
            ADD_FAILURE() << "images hang on both monitors: " << first.size() << " and " << second.size();
            return true;
        }
        CImagePanel& a = *first[0];
        CImagePanel& near = *first[1];
        CImagePanel& far = *second[0];
        ResetInput();
        RECT view{};
        GetWindowRect(a.GetFirstView()->GetSafeHwnd(), &view);
        InjectMouseMove(POINT{(view.left + view.right) / 2, (view.top + view.bottom) / 2});
        DrainQueue();
        // 6 x 5 units.
        program.App().Options().magnifierWidth = 6;
        program.App().Options().magnifierHeight = 5;
        program.App().Commands()->FindByName("MagicGlass")->Run(nullptr);
        PaintAll();
        CProgramMagnifiers& glasses = *program.Magnifiers();
        if (glasses.Windows().size() != 1u) {
            ADD_FAILURE() << "one glass opened";
            return true;
        }
        CMagnifierWindow* master = glasses.Windows().front().get();
        EXPECT_EQ(master->AttachedPanel(), &a);
        // The panels of the glass's family place their followers (as a
        // linked panel does), at their middles.
        near.PlaceMagnifier(0.5f, 0.5f, master);
        far.PlaceMagnifier(0.5f, 0.5f, master);
        auto followerOn = [&](CImagePanel& panel) -> CMagnifierWindow* {
            for (IMagnifier* glass : panel.GetMagnifiers())
                if (glass->Master() == master && glass != master) return dynamic_cast<CMagnifierWindow*>(glass);
            return nullptr;
        };
        CMagnifierWindow* onNear = followerOn(near);
        CMagnifierWindow* onFar = followerOn(far);
        if (!onNear || !onFar) {
            ADD_FAILURE() << "a follower on each panel";
            return true;
        }
        EXPECT_EQ(master->GetUnitSize(), 32);
        EXPECT_EQ(onNear->GetUnitSize(), 32);
        EXPECT_EQ(onFar->GetUnitSize(), 48) << "the follower took its monitor's unit";
        const SIZE before = SizeOf(*master);
        EXPECT_EQ(before.cx, 6 * 32);
        EXPECT_EQ(before.cy, 5 * 32);
        glasses.SetActive(*master);

        // The corner dragged by (37, 23) pixels: 229 x 183 = 7.15625 x
        // 5.71875 units, which are 343.5 x 274.5 pixels at 48 a unit.
        RECT g{};
        GetWindowRect(master->GetSafeHwnd(), &g);
        const POINT corner{g.right - 2, g.bottom - 2};
        InjectMouseMove(corner);
        InjectMouseButton(VK_LBUTTON, true);
        DrainQueue();
        for (int step = 1; step <= 4; ++step) {
            InjectMouseMove(POINT{corner.x + 37 * step / 4, corner.y + 23 * step / 4});
            DrainQueue();
        }
        InjectMouseButton(VK_LBUTTON, false);
        DrainQueue();
        PaintAll();
        const SIZE after = SizeOf(*master);
        EXPECT_EQ(after.cx, before.cx + 37) << "the glass the user sized keeps the drag's size";
        EXPECT_EQ(after.cy, before.cy + 23);
        struct SExpected {
            const char* name;
            const CMagnifierWindow* glass;
            SIZE size;
        } expected[] = {
            {"the follower on the same monitor", onNear, SIZE{229, 183}},
            {"the follower on the 144 dpi monitor", onFar, SIZE{343, 274}},
        };
        for (const SExpected& e : expected) {
            SCOPED_TRACE(e.name);
            EXPECT_EQ(SizeOf(*e.glass).cx, e.size.cx);
            EXPECT_EQ(SizeOf(*e.glass).cy, e.size.cy);
            EXPECT_TRUE(IsWindowVisible(e.glass->GetSafeHwnd()) && e.glass->GetState() != 0);
        }
        EXPECT_TRUE(IsWindowVisible(master->GetSafeHwnd()) && master->GetState() == 1) << "the glass in use stays shown";
        checked = 1;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("glasses.qvs")}, EUntil::Loaded, {}, hooks);
    SetVirtualMonitorsFromText("1280x800+0+0*;1024x768+1280+0");
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(checked, 1);
}

}  // namespace magnifier_resize_test
