// The built-in mammography layouts applied to the sample study, whose four
// views (right and left CC and MLO) come as one series: each cell that asks
// for a view of the current study shows that view's image and only it; the
// cells of priors, implant-displaced views and the attachment stay empty.
#include <string>
#include <vector>

#include "app/program/ProgramHanging.h"
#include "commands/CommandsContainer.h"
#include "documents/DicomDoc.h"
#include "layout/GridCell.h"
#include "layout/GridCollection.h"
#include "layout/GridPage.h"
#include "layout/ImageCellPanel.h"
#include "layout/VirtualHP.h"
#include "tests/program/ActivePanelSupport.h"
#include "tests/program/ProgramTestSupport.h"
#include "viewport/ImagePanel.h"

using namespace program_test;

namespace {

class MammoLayoutsProgramTest : public ArchiveProgramTest {};

// What a cell shows: "" when empty, else the laterality and view of its
// images ("R CC"), "mixed" when they are not all of one view.
std::string CellViews(CGridCell& cell, int& images) {
    images = 0;
    auto* content = dynamic_cast<CImageCellPanel*>(cell.GetContent());
    if (content == nullptr) return "";
    std::string shown;
    for (const SPanelFigure& figure : content->Panel().CollectFigures()) {
        CDcvImage* image = figure.image;
        if (image == nullptr) continue;
        std::string laterality, view;
        image->GetTagString(0x00200062, laterality);
        image->GetTagString(0x00185101, view);
        const std::string text = laterality + " " + view;
        shown = images++ == 0 ? text : shown == text ? shown : "mixed";
    }
    return shown;
}

}  // namespace

// Each built-in mammography layout, screen by screen and cell by cell in
// page order: the view the cell shows.
TEST_F(MammoLayoutsProgramTest, EachCellOfABuiltInMammographyLayoutShowsItsViewOfTheFourViewSeries) {
    const struct {
        const char* layout;
        std::vector<std::vector<std::string>> screens;
    } kCases[] = {
        // Current CC and MLO views, then the implant-displaced ones the
        // sample does not have (gathered by description from the priors).
        {"~ MG implant default", {{"R CC", "L CC", "R MLO", "L MLO", "", "", "", ""}}},
        // Current views, prior views, the attachment row.
        {"~ MG screening protocol", {{"R CC", "L CC", "R MLO", "L MLO", "", "", "", "", "", "", "", ""}}},
        // CC screen and MLO screen: current right and left, prior right and left.
        {"~ MG Comparision", {{"R CC", "L CC", "", ""}, {"R MLO", "L MLO", "", ""}}},
    };
    std::vector<std::vector<std::vector<std::string>>> shown(std::size(kCases));
    std::vector<std::vector<std::vector<int>>> counts(std::size(kCases));
    std::vector<std::string> names(std::size(kCases));
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CGridCollection& collection = program.Frames().Collection();
        for (size_t i = 0; i < std::size(kCases); ++i) {
            program.App().Commands()->RunSetHangingProtocol(kCases[i].layout);
            InputsDrain(program);
            names[i] = program.Protocols()->Protocols().currentLayout;
            for (int s = 0; s < collection.GetVirtualHPCount(); ++s) {
                // A screen's cells are filled when it is shown.
                collection.SetActiveVirtualHP(s);
                InputsDrain(program);
                CVirtualHP* screen = collection.GetVirtualHP(s);
                // The layout's page; further pages of the screen (the other
                // monitors' places) hold nothing of the layout.
                shown[i].emplace_back();
                counts[i].emplace_back();
                for (int p = 0; screen && p < screen->GetPageCount(); ++p)
                    for (const auto& cell : screen->GetPage(p)->Cells()) {
                        int images = 0;
                        const std::string views = CellViews(*cell, images);
                        if (p == 0) {
                            shown[i].back().push_back(views);
                            counts[i].back().push_back(images);
                        } else {
                            EXPECT_EQ(images, 0) << kCases[i].layout << " screen " << s << " page " << p;
                        }
                    }
            }
        }
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("mammo-layouts.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    for (size_t i = 0; i < std::size(kCases); ++i) {
        EXPECT_EQ(names[i], kCases[i].layout);
        EXPECT_EQ(shown[i], kCases[i].screens) << kCases[i].layout;
        // A view cell shows the one image of its view.
        for (size_t s = 0; s < counts[i].size() && s < kCases[i].screens.size(); ++s)
            for (size_t c = 0; c < counts[i][s].size() && c < kCases[i].screens[s].size(); ++c)
                EXPECT_EQ(counts[i][s][c], kCases[i].screens[s][c].empty() ? 0 : 1)
                    << kCases[i].layout << " screen " << s << " cell " << c;
    }
}
