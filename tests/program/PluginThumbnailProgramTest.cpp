// The debug plug-in's marks outside its own view, in the running viewer:
// the series of an image it made shows its icon (red over blue) before the
// modified icon in the thumbnail strip; and while its cell is the active
// one the window/level preset list offers the presets of the image it names
// (the first image of the panel its view was given), a preset chosen there
// reaching its view as a window/level to apply, until an image panel is
// active again.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/frames/MainFrame.h"
#include "app/frames/SplitterWnd.h"
#include "app/program/ViewerInputs.h"
#include "app/program/ViewportHosts.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/ImageCreators.h"
#include "layout/CellPanel.h"
#include "layout/GridCell.h"
#include "layout/GridPage.h"
#include "layout/ImageCellPanel.h"
#include "layout/ThumbnailPanelWnd.h"
#include "layout/ThumbnailTree.h"
#include "platform/Display.h"
#include "pluginhost/PluginContainer.h"
#include "pluginhost/PluginList.h"
#include "tests/common/ScreenPng.h"
#include "tests/program/CustomizeSteps.h"
#include "tests/program/ProgramTestSupport.h"
#include "viewport/ImagePanel.h"
#include "viewport/LightSettingsManager.h"
#include "viewport/SeriesLightRange.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

namespace plugin_program {
// The plug-in program tests' own (PluginProgramTest.cpp).
std::string ReportOf(CPluginDll& plugin);
int32_t HostOf(CPluginDll& plugin, int32_t pluginCommand);
CImagePanel* ClickFirstImagePanel(CProgram& program);
}  // namespace plugin_program
namespace tile_icons_program {
// The thumbnail of an image's series in the master strip (TileIconsProgramTest.cpp).
CPanelGroup* ThumbnailOf(CProgram& program, const CDcvImage* image);
}  // namespace tile_icons_program

namespace plugin_thumbnail_program {

using namespace program_test;
using plugin_program::HostOf;
using plugin_program::ReportOf;
using tile_icons_program::ThumbnailOf;

class PluginThumbnailProgramTest : public ArchiveProgramTest {
protected:
    // The viewer with the debug plug-in over the sample, the steps run from
    // its loading on until the last one ends it.
    void Run(customize_steps::CPostedSteps& s, const char* launch) {
        SViewerHooks hooks;
        hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
            s.RunFrom(program, 0);
            return false;
        };
        const SViewerRun run =
            RunViewer({LaunchFile(launch), "-dlldebug", QV_TEST_PLUGIN_DEBUG}, EUntil::ProgramEnds, {}, hooks);
        ResetInput();
        ASSERT_FALSE(run.timedOut) << run.AllMessages();
        ASSERT_EQ(s.reached, int(s.steps.size())) << run.AllMessages();
    }
    // The tests' first step: the debug plug-in found and the page's first
    // image panel clicked; the next step waits until that panel shows its
    // image (PanelShown).
    std::function<void(CProgram&)> FindThePluginAndClickAPanel() {
        return [this](CProgram& program) {
            running = &program;
            plugin = program.Plugins().FindById("qvtest (Debug)");
            ASSERT_NE(plugin, nullptr);
            panel = plugin_program::ClickFirstImagePanel(program);
            ASSERT_NE(panel, nullptr) << "an image panel on the page";
        };
    }
    bool PanelShown() const { return panel && panel->GetFirstViewTile() && panel->GetFirstViewTile()->GetImage(); }

    CProgram* running = nullptr;
    CPluginDll* plugin = nullptr;
    CImagePanel* panel = nullptr;
};

CQVMainFrm* Master(CProgram& program) { return CQVMainFrm::FromWindow(program.Frames().MasterFrameWindow()); }

// The red and blue pixels the frame shows over a thumbnail, and the top row
// of each.
struct SIconColours {
    int reds = 0, blues = 0, redTop = 1 << 30, blueTop = 1 << 30;
};
SIconColours ColoursOver(CTHPanelStudy& strip, CPanelGroup& thumbnail) {
    SIconColours out;
    const HWND frame = GetAncestor(strip.GetSafeHwnd(), GA_ROOT);
    RedrawWindow(frame, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    auto surface = GetWindowSurface(frame);
    if (!surface) return out;
    RECT f{};
    GetWindowRect(frame, &f);
    const RECT r = strip.ClientRectOf(&thumbnail);
    POINT topLeft{r.left, r.top};
    ClientToScreen(strip.GetSafeHwnd(), &topLeft);
    for (int y = 0; y < r.bottom - r.top; ++y)
        for (int x = 0; x < r.right - r.left; ++x) {
            const uint32_t p = surface->Pixel(topLeft.x - f.left + x, topLeft.y - f.top + y);
            const int red = (p >> 16) & 0xFF, green = (p >> 8) & 0xFF, blue = p & 0xFF;
            if (red > 200 && green < 40 && blue < 40) ++out.reds, out.redTop = std::min(out.redTop, y);
            if (blue > 200 && red < 40 && green < 40) ++out.blues, out.blueTop = std::min(out.blueTop, y);
        }
    return out;
}

// The names the preset list offers now.
std::vector<std::string> Listed(CProgram& program) {
    std::vector<std::string> names;
    program.Inputs()->Lights().GetListData().ForEach([&](const IListData* item) { names.push_back(item->GetName()); });
    return names;
}

// The list's entry of a name chosen, as its drop-down chooses it; false
// without one.
bool Choose(CProgram& program, const std::string& name) {
    CTQListDataContainer& list = program.Inputs()->Lights().GetListData();
    STQListItemPtr at(&list, STQListItemPtr::At::First);
    for (; at.IsValid(); at.MoveNext(false))
        if (at.Item() && at.Item()->GetName() == name) {
            list.Select(at);
            return true;
        }
    return false;
}


// The plug-in makes an image of its own from the active panel's ("Make new
// image"); the strip's thumbnail of its series shows the plug-in's icon
// first, then the modified icon: on the screen, the icon's red row over its
// blue row.
TEST_F(PluginThumbnailProgramTest, TheSeriesOfItsImageShowsItsIconInTheStrip) {
    customize_steps::CPostedSteps s;
    CDcvImage* made = nullptr;
    std::vector<uint32_t> icons, otherIcons;
    SIconColours colours, otherColours;
    std::string creator;
    s.steps = {
        FindThePluginAndClickAPanel(),
        [&](CProgram& program) {
            ASSERT_EQ(program.PanelHost()->GetActivePanel(), panel);
            ASSERT_EQ(program.Plugins().DispatchCommand(HostOf(*plugin, 11), 0, nullptr, nullptr), 1);
            const std::string report = ReportOf(*plugin);
            const size_t at = report.find(" added=");
            ASSERT_NE(at, std::string::npos) << report;
            made = program.PanelHost()->FindImageById(report.substr(at + 7, report.find(' ', at + 7) - at - 7));
            ASSERT_NE(made, nullptr) << report;
            creator = ImageCreator(made).value_or("(none)");
            program.Frames().RefreshThumbnails();
        },
        [&](CProgram& program) {
            CTHPanelStudy& strip = *Master(program)->Splitter()->Thumbnails();
            CPanelGroup* thumbnail = ThumbnailOf(program, made);
            ASSERT_NE(thumbnail, nullptr);
            strip.ScrollIntoView(thumbnail);
            colours = ColoursOver(strip, *thumbnail);
            icons = thumbnail->DrawnIcons();
            // The series the plug-in's image was made from shows no creator icon.
            CPanelGroup* source = ThumbnailOf(program, panel->GetFirstViewTile()->GetImage());
            ASSERT_NE(source, nullptr);
            strip.ScrollIntoView(source);
            otherColours = ColoursOver(strip, *source);
            otherIcons = source->DrawnIcons();
            strip.ScrollIntoView(thumbnail);
            RedrawWindow(program.Frames().MasterFrameWindow(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
            SaveWindowPng(program.Frames().MasterFrameWindow(), customize_steps::Picture("plugin-thumbnail-icon"));
            PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
        },
    };
    s.waits.resize(s.steps.size());
    s.waits[1] = [&] { return PanelShown(); };
    s.waits[2] = [&] { return running && made && ThumbnailOf(*running, made) != nullptr; };
    ASSERT_NO_FATAL_FAILURE(Run(s, "plugin-thumbnail.qvs"));
    EXPECT_EQ(creator, "qvtest (Debug)");
    ASSERT_GE(icons.size(), 2u);
    EXPECT_EQ(icons[0], kCreatorIcon) << "the plug-in's icon first";
    EXPECT_EQ(icons[1], 1619u) << "then the modified icon";
    EXPECT_GT(colours.reds, 4) << "the icon's red row shows";
    EXPECT_GT(colours.blues, 4) << "the icon's blue row shows";
    EXPECT_LT(colours.redTop, colours.blueTop) << "red over blue, as the plug-in's bitmap has it";
    EXPECT_EQ(std::count(otherIcons.begin(), otherIcons.end(), kCreatorIcon), 0);
    EXPECT_EQ(otherColours.reds, 0);
}

// Its view opened in the active cell over an image panel (Extensions item
// "Open test view") is given that panel: while the plug-in's cell is active
// the preset list offers that image's presets (none chosen); "Lung" chosen
// reaches the plug-in's view as a window/level to apply, with the series'
// values. A click on another image panel brings its tile's list back, and a
// choice there goes to that panel, not to the plug-in.
TEST_F(PluginThumbnailProgramTest, ItsCellOffersThePresetsOfItsImageAndTakesTheChosenOne) {
    customize_steps::CPostedSteps s;
    CDcvImage* image = nullptr;
    CGridCell* cell = nullptr;
    std::vector<std::string> before, offered, afterPanel;
    std::string selected, heardAfterChoice, heardAfterPanel, expectedApply, modality;
    bool chosen = false, otherChosen = false;
    double otherWidth = 0;
    s.steps = {
        FindThePluginAndClickAPanel(),
        [&](CProgram& program) {
            image = panel->GetFirstViewTile()->GetImage();
            image->GetTagString(0x00080060, modality);
            before = Listed(program);
            cell = Master(program)->ActiveCell();
            ASSERT_NE(cell, nullptr);
            ASSERT_EQ(program.Plugins().DispatchCommand(HostOf(*plugin, 4), 0, nullptr, nullptr), 1);
        },
        [&](CProgram& program) {
            offered = Listed(program);
            selected = program.Inputs()->Lights().GetSelectedName();
            SLightRange range{};
            ASSERT_TRUE(GetLightRange(*image, range));
            char text[128];
            std::snprintf(text, sizeof text, "apply 1500/-600 Lung series=%.0f..%.0f;", range.low, range.high);
            expectedApply = text;
            chosen = Choose(program, "Lung");
            heardAfterChoice = ReportOf(*plugin);
            // Another image panel clicked: its tile's list, and its own choice.
            CGridCell* other = nullptr;
            for (const auto& c : cell->GetPage()->Cells())
                if (c.get() != cell && c->GetContent() && c->GetContent()->IsImagePanel()) other = c.get();
            ASSERT_NE(other, nullptr) << "another image panel on the page";
            CImagePanel& otherPanel = static_cast<CImageCellPanel*>(other->GetContent())->Panel();
            InjectMouseMove([&] {
                RECT r{};
                GetWindowRect(otherPanel.GetFirstView()->GetSafeHwnd(), &r);
                return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
            }());
            InjectMouseButton(VK_LBUTTON, true);
            InjectMouseButton(VK_LBUTTON, false);
        },
        [&](CProgram& program) {
            afterPanel = Listed(program);
            const size_t heard = ReportOf(*plugin).size();
            CImagePanel* active = program.PanelHost()->GetActivePanel();
            otherChosen = !afterPanel.empty() && Choose(program, afterPanel.front());
            heardAfterPanel = ReportOf(*plugin).substr(heard);
            otherWidth = active && active->GetFirstViewTile() ? active->GetFirstViewTile()->GetLight().width : 0;
            PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
        },
    };
    s.waits.resize(s.steps.size());
    s.waits[1] = [&] { return PanelShown(); };
    s.waits[2] = [&] { return cell && cell->HoldsPluginCell() && CPluginContainer::Active() != nullptr; };
    s.waits[3] = [&] {
        return running && running->PanelHost()->GetActivePanel() != nullptr && !Listed(*running).empty();
    };
    ASSERT_NO_FATAL_FAILURE(Run(s, "plugin-presets.qvs"));
    ASSERT_EQ(modality, "CT") << "the page's first panel shows the CT";
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(offered, before) << "the presets of the image the plug-in names (the panel it was given)";
    EXPECT_EQ(selected, "") << "none chosen: the plug-in keeps its own window";
    ASSERT_TRUE(chosen) << "the CT's list has Lung";
    EXPECT_NE(heardAfterChoice.find("tool 10 size=1088;" + expectedApply), std::string::npos) << heardAfterChoice;
    EXPECT_FALSE(afterPanel.empty()) << "the clicked panel's tile's list";
    EXPECT_TRUE(otherChosen);
    EXPECT_EQ(heardAfterPanel.find("apply "), std::string::npos) << "a panel's choice stays the panel's: " << heardAfterPanel;
    EXPECT_GT(otherWidth, 0.0);
}

}  // namespace plugin_thumbnail_program
