// "SetHangingProtocol(name)" as a macro, a shortcut or a peer runs it in the
// running viewer, beyond placing a layout's cells: a name the list does not
// hold resets the grid, the image work is held while the grid is rebuilt,
// and a layout that opens all studies fills its grid with every series.
#include <atomic>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "app/program/ProgramHanging.h"
#include "commands/Command.h"
#include "commands/CommandData.h"
#include "commands/CommandsContainer.h"
#include "dicom/DcvGroup.h"
#include "documents/DicomDoc.h"
#include "documents/DocumentHanging.h"
#include "hanging/HangingProtocols.h"
#include "layout/GridCell.h"
#include "layout/GridCollection.h"
#include "layout/GridPage.h"
#include "layout/ImageCellPanel.h"
#include "layout/VirtualHP.h"
#include "settings/Scheduler.h"
#include "tests/program/HungPanels.h"
#include "tests/program/ProgramTestSupport.h"
#include "viewport/ImagePanel.h"

using namespace program_test;

namespace {

class LayoutApplyProgramTest : public ArchiveProgramTest {};

// The series the grid's screens show, each once.
std::set<CDcvGroup*> ShownSeries(CGridCollection& collection) {
    std::set<CDcvGroup*> shown;
    for (int s = 0; s < collection.GetVirtualHPCount(); ++s) {
        CVirtualHP* screen = collection.GetVirtualHP(s);
        for (int p = 0; screen && p < screen->GetPageCount(); ++p)
            for (const auto& cell : screen->GetPage(p)->Cells()) {
                auto* content = dynamic_cast<CImageCellPanel*>(cell->GetContent());
                CDcvImage* image = content ? content->Panel().GetCurrentImage() : nullptr;
                if (auto* group = image ? dynamic_cast<CDcvGroup*>(image->GetGroup()) : nullptr) shown.insert(group);
            }
    }
    return shown;
}

// The first cell of the active screen whose panel has a view on the screen.
CGridCell* FirstShownCell(CGridCollection& collection) {
    CVirtualHP* screen = collection.GetActiveVirtualHPObject();
    for (int p = 0; screen && p < screen->GetPageCount(); ++p)
        for (const auto& cell : screen->GetPage(p)->Cells()) {
            auto* content = dynamic_cast<CImageCellPanel*>(cell->GetContent());
            if (content && content->Panel().GetFirstView()) return cell.get();
        }
    return nullptr;
}

}  // namespace

// A name the layout list does not hold, or none, leaves the grid one empty
// screen "1" that names no layout: it no longer shows the layout it showed.
TEST_F(LayoutApplyProgramTest, AnEmptyOrUnknownLayoutNameResetsTheGrid) {
    const struct {
        const char* name;
    } kCases[] = {{"No such layout"}, {""}, {"~ mg comparision"}};  // names are exact
    struct SSeen {
        std::string before, after;
        int screens = -1;
        std::string screenName;
        size_t shownBefore = 0, shownAfter = 99;
    };
    std::vector<SSeen> seen(std::size(kCases));
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CGridCollection& collection = program.Frames().Collection();
        for (size_t i = 0; i < std::size(kCases); ++i) {
            program.App().Commands()->RunSetHangingProtocol("~ MG Comparision");
            InputsDrain(program);
            seen[i].before = program.Protocols()->Protocols().currentLayout;
            seen[i].shownBefore = ShownSeries(collection).size();
            program.App().Commands()->RunSetHangingProtocol(kCases[i].name);
            InputsDrain(program);
            seen[i].after = program.Protocols()->Protocols().currentLayout;
            seen[i].screens = collection.GetVirtualHPCount();
            CVirtualHP* first = collection.GetVirtualHP(0);
            seen[i].screenName = first ? first->GetName() : "(none)";
            seen[i].shownAfter = ShownSeries(collection).size();
        }
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("reset-grid.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    for (size_t i = 0; i < std::size(kCases); ++i) {
        SCOPED_TRACE(std::string("name '") + kCases[i].name + "'");
        EXPECT_EQ(seen[i].before, "~ MG Comparision");
        EXPECT_GT(seen[i].shownBefore, 0u) << "the layout placed the mammogram";
        EXPECT_EQ(seen[i].after, "");
        EXPECT_EQ(seen[i].screens, 1);
        EXPECT_EQ(seen[i].screenName, "1");
        EXPECT_EQ(seen[i].shownAfter, 0u) << "the reset grid shows nothing";
    }
}

// While a layout is applied the image scheduler hands out no task: the
// hold is raised once for the application and gone when it ends.
TEST_F(LayoutApplyProgramTest, TheImageWorkIsHeldWhileALayoutIsApplied) {
    uint64_t raisedBefore = 0, raisedAfter = 0;
    int32_t holdsAfter = -1;
    bool applied = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        InputsDrain(program);
        CScheduler* images = program.App().GetImageScheduler();
        EXPECT_NE(images, nullptr);
        if (!images) return true;
        raisedBefore = images->GetHoldsRaised();
        applied = program.App().SetHangingProtocol("~ MG Comparision");
        raisedAfter = images->GetHoldsRaised();
        holdsAfter = images->GetHoldCount();
        InputsDrain(program);
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("held.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(applied);
    EXPECT_GE(raisedAfter, raisedBefore + 1) << "the application held the image work";
    EXPECT_EQ(holdsAfter, 0) << "and released it";
}

// Image work that comes up while a layout rebuilds the grid waits for the
// end of the application: inside it the scheduler stands held, and a task
// added there first runs after the grid is complete. The test wraps the
// program's own application step to look from inside it; the program's
// steps before and after it run as they do for any caller.
namespace {
class CApplyProbeTask final : public CSchedulableTask {
public:
    CApplyProbeTask(const std::atomic<bool>& applying, std::atomic<int>& ranInside, std::promise<void>& done)
        : CSchedulableTask(100, 0), m_applying(applying), m_ranInside(ranInside), m_done(done) {}
    void Run() override {
        m_ranInside = m_applying.load() ? 1 : 0;
        m_done.set_value();
    }

private:
    const std::atomic<bool>& m_applying;
    std::atomic<int>& m_ranInside;
    std::promise<void>& m_done;
};
}  // namespace

TEST_F(LayoutApplyProgramTest, ImageWorkAddedWhileALayoutRebuildsTheGridWaitsForItsEnd) {
    int32_t holdsInside = -1, holdsAfter = -1;
    std::atomic<bool> applying{false};
    std::atomic<int> ranInside{-1};
    std::promise<void> done;
    bool applied = false, ran = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        InputsDrain(program);
        CScheduler* images = program.App().GetImageScheduler();
        EXPECT_NE(images, nullptr);
        if (!images) return true;
        CHangingProtocols& protocols = program.Protocols()->Protocols();
        const auto step = protocols.apply;
        protocols.apply = [&, step](const std::string& name, const std::string& text) {
            applying = true;
            holdsInside = images->GetHoldCount();
            images->Add(new CApplyProbeTask(applying, ranInside, done));
            const bool result = step(name, text);
            applying = false;
            return result;
        };
        applied = program.App().SetHangingProtocol("~ MG Comparision");
        protocols.apply = step;
        holdsAfter = images->GetHoldCount();
        // The probe's own signal that it ran.
        done.get_future().wait();
        ran = true;
        InputsDrain(program);
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("held-probe.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(applied);
    EXPECT_GT(holdsInside, 0) << "the scheduler stands held while the grid is rebuilt";
    EXPECT_EQ(holdsAfter, 0) << "and is free once it is complete";
    EXPECT_TRUE(ran);
    EXPECT_EQ(ranInside.load(), 0) << "a task added during the rebuild ran after it";
}

// A layout whose text says "OpenAllStudies" fills its grid with every
// series of the document, one a cell, whatever its own cells ask for: what
// "StackSeries" with mode 5 (open all studies) shows.
TEST_F(LayoutApplyProgramTest, ALayoutThatOpensAllStudiesShowsEverySeries) {
    size_t series = 0, shown = 0, shownPlain = 0;
    std::string name;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CGridCollection& collection = program.Frames().Collection();
        if (Corvane::ICommand* stack = program.App().Commands()->BuiltIn("StackSeries"))
            stack->Run(new Corvane::CCD_Data<int32_t>(5));
        InputsDrain(program);
        series = ShownSeries(collection).size();
        // The same layout without the word places its mammogram cells only.
        program.App().Commands()->RunSetHangingProtocol("~ MG Comparision");
        InputsDrain(program);
        shownPlain = ShownSeries(collection).size();
        // The user's own layout, stored as "Create layout" stores one: the
        // built-in comparison that opens all studies.
        std::string text = program.Protocols()->Protocols().GetLayoutDataOrBuiltin("~ MG Comparision");
        const size_t at = text.find("(Detailed 0)");
        EXPECT_NE(at, std::string::npos);
        if (at == std::string::npos) return true;
        text.insert(at, "(OpenAllStudies) ");
        EXPECT_TRUE(program.Protocols()->AddLayout("All studies", {}, text));
        program.App().Commands()->RunSetHangingProtocol("All studies");
        InputsDrain(program);
        name = program.Protocols()->Protocols().currentLayout;
        shown = ShownSeries(collection).size();
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("all-studies.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(name, "All studies");
    EXPECT_GT(series, 2u);
    EXPECT_EQ(shownPlain, 1u) << "the comparison alone shows the four-view series";
    EXPECT_EQ(shown, series) << "every series of the study is shown";
}

// The grid changed by hand after a layout was chosen by command: a new tile
// grid in a cell and a new page grid both end the pending learning and the
// layout's name. The list then shows the edited copy "<name> *", but after a
// new page grid on one monitor it selects no layout.
TEST_F(LayoutApplyProgramTest, HandChangesOfTheTilesAndOfThePageGridLeaveTheLayoutAsTheyShould) {
    enum class EChange { Tiles, PageGrid };
    const struct {
        const char* what;
        const char* monitors;
        EChange change;
        const char* selected;  // the list's selected row afterwards ("" none)
    } kCases[] = {
        {"tile grid, two monitors", "1280x800+0+0*;1024x768+1280+0", EChange::Tiles, "~ MG Comparision *"},
        {"page grid, two monitors", "1280x800+0+0*;1024x768+1280+0", EChange::PageGrid, "~ MG Comparision *"},
        {"page grid, one monitor", "1280x800+0+0*", EChange::PageGrid, ""},
    };
    struct SSeen {
        bool pendingBefore = false, pendingAfter = true;
        std::string before, after = "unchanged", selected = "unchanged";
        bool copyListed = false;
    };
    std::vector<SSeen> seen(std::size(kCases));
    for (size_t i = 0; i < std::size(kCases); ++i) {
        ASSERT_TRUE(SetVirtualMonitorsFromText(kCases[i].monitors));
        SViewerHooks hooks;
        hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
            program.App().Commands()->RunSetHangingProtocol("~ MG Comparision");
            InputsDrain(program);
            CProgramHanging& hanging = *program.Protocols();
            seen[i].before = hanging.Protocols().currentLayout;
            seen[i].pendingBefore = hanging.IsLearningPending();
            if (kCases[i].change == EChange::Tiles) {
                // The reader clicks the first mammogram cell and cuts it into 2 x 2 tiles.
                CGridCell* shown = FirstShownCell(program.Frames().Collection());
                EXPECT_NE(shown, nullptr) << "the layout shows a mammogram";
                if (shown == nullptr) return true;
                ResetInput();
                shown->Activate(true);
                InputsDrain(program);
                if (Corvane::ICommand* tiles = program.App().Commands()->BuiltIn("SetTileMode"))
                    tiles->Run(new Corvane::CCD_Data<Corvane::CSize>(Corvane::CSize{2, 2}));
            } else if (Corvane::ICommand* grid = program.App().Commands()->BuiltIn("SetGridMode")) {
                grid->Run(new Corvane::CCD_Data<Corvane::SGridModeData>(Corvane::SGridModeData{1, 1, 1}));
            }
            InputsDrain(program);
            seen[i].after = hanging.Protocols().currentLayout;
            seen[i].pendingAfter = hanging.IsLearningPending();
            const SLayoutEntry* selected = hanging.Protocols().Manager().GetSelectedLayout();
            seen[i].selected = selected ? selected->name : "";
            for (const std::string& row : hanging.Protocols().Manager().RowTexts())
                seen[i].copyListed = seen[i].copyListed || row == "~ MG Comparision *";
            return true;
        };
        const SViewerRun run = RunViewer({LaunchFile("hand-change.qvs")}, EUntil::Loaded, {}, hooks);
        EXPECT_TRUE(run.loaded) << run.AllMessages();
    }
    UseHeadlessMonitors();
    for (size_t i = 0; i < std::size(kCases); ++i) {
        SCOPED_TRACE(kCases[i].what);
        EXPECT_EQ(seen[i].before, "~ MG Comparision");
        EXPECT_TRUE(seen[i].pendingBefore) << "the command started learning";
        EXPECT_EQ(seen[i].after, "") << "the grid names no layout";
        EXPECT_FALSE(seen[i].pendingAfter) << "learning was cancelled";
        EXPECT_EQ(seen[i].selected, kCases[i].selected);
        EXPECT_EQ(seen[i].copyListed, std::string(kCases[i].selected) != "");
    }
}
