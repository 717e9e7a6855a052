// The debug plug-in in the viewer on the X11 backend: with the 3D cursor
// dragged over the CT by the X server's pointer, the plug-in's view in a
// cell of the page hears each point and, from a message it posts itself
// while the drag goes on, sets a point of its own 20 mm towards the feet,
// which the other panels then show: a second panel of the CT goes to the
// slice of the plug-in's point, not the dragged one's, and the server's
// screen shows its mark there until the button is released. Thumbnails
// and a panel dragged onto the view are offered to the plug-in, which
// takes a stack and refuses a lone image. With its cell active the preset
// keys window its view and the plug-ins' shortcut table is the one in use.
// Skipped with a message where Xvfb cannot start.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/frames/MainFrame.h"
#include "app/program/ViewerInputs.h"
#include "app/program/ViewportHosts.h"
#include "app/settings/ShortcutTables.h"
#include "commands/CommandsContainer.h"
#include "commands/Macro.h"
#include "commands/Shortcut.h"
#include "dicom/ImageRecordServices.h"
#include "dicom/LightSetting.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "documents/DocumentHanging.h"
#include "layout/GridCell.h"
#include "layout/GridPage.h"
#include "layout/ImageCellPanel.h"
#include "pluginhost/PluginContainer.h"
#include "pluginhost/PluginList.h"
#include "pluginhost/api/QVPluginApi.h"
#include "viewport/ImagePanel.h"
#include "viewport/LightSettingsManager.h"
#include "viewport/TileHost.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"
#include "tests/common/ScreenPng.h"
#include "tests/plugin/PluginTestSupport.h"
#include "tests/program/CustomizeSteps.h"
#include "app/frames/SplitterWnd.h"
#include "layout/ThumbnailPanelWnd.h"
#include "widgets/Menu.h"
// Last: Xlib's macros (None, Bool, Status) would clash with the names above.
#include "tests/program/x11/X11ProgramSupport.h"

namespace {

using namespace x11_program;


using plugin_test::HostOf;
using plugin_test::Report;

// The hung panel of a series of the modality and image count, or null.
CImagePanel* SeriesPanel(CProgram& program, const char* modality, size_t images) {
    for (const SDocumentSeries& series : program.Hanging()->Source().ListSeries()) {
        std::string shown;
        if (series.images.size() != images || !series.images[0]->GetTagString(0x00080060, shown) || shown != modality)
            continue;
        CGridCell* cell = program.Hanging()->FindCell(series.studyId, series.series);
        auto* content = cell ? dynamic_cast<CImageCellPanel*>(cell->GetContent()) : nullptr;
        if (content && content->Panel().GetFirstView()) return &content->Panel();
    }
    return nullptr;
}

// The z of the image position of the tile the panel shows first.
double ShownZ(CImagePanel& panel) {
    CTileImg* tile = panel.GetFirstViewTile();
    if (!tile || !tile->GetImage() || !tile->GetImage()->HasPosition()) return NAN;
    return tile->GetImage()->GetPosition()[2];
}

CImagePanel* PanelIn(CGridCell& cell) {
    auto* content = dynamic_cast<CImageCellPanel*>(cell.GetContent());
    return content ? &content->Panel() : nullptr;
}

POINT CentreOnScreen(CGridCell& cell) {
    const RECT r = cell.GetRect();
    POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(cell.GetPage()->GetSafeHwnd(), &centre);
    return centre;
}

// The server's screen over a window's rectangle.
std::vector<uint32_t> ServerPixels(Display* dpy, const RECT& screen) {
    EnumWindows([](HWND hwnd) {
        if (IsWindowVisible(hwnd)) RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        return TRUE;
    });
    XSync(dpy, False);
    return qvtest::ScreenPixels(dpy, screen);
}

// The plug-in's view opened in a cell as the user opens it: a click on the
// cell, then Main menu ▸ Extensions ▸ "Open test view" through the server's
// pointer; false (a failure noted) when the view does not show there.
bool OpenViewIn(CXTestHand& hand, CProgram& program, CPluginDll& plugin, CGridCell& cell) {
    CQVMainFrm* master = CQVMainFrm::FromWindow(program.Frames().MasterFrameWindow());
    toolbars_walk::Click(hand, CentreOnScreen(cell), VK_LBUTTON);
    EXPECT_TRUE(hand.Until([&] { return master && master->ActiveCell() == &cell; })) << "the click activates the cell";
    CTQMenu* extensions = toolbars_walk::MenuOfGroup(program.Frames().MasterFrameWindow(), kExtensionsGroup);
    if (!extensions) {
        ADD_FAILURE() << "the Extensions menu";
        return false;
    }
    toolbars_walk::Click(hand, toolbars_walk::Centre(extensions->GetSafeHwnd()), VK_LBUTTON);
    EXPECT_TRUE(hand.Until([&] { return extensions->IsOpen() && extensions->GetMenuBody(); }));
    CTQButton* item = extensions->GetMenuBody()
                          ? toolbars_walk::ButtonOfItem(extensions->GetMenuBody()->GetSafeHwnd(), HostOf(plugin, 4))
                          : nullptr;
    if (!item) {
        ADD_FAILURE() << "its item under Extensions";
        return false;
    }
    toolbars_walk::Click(hand, toolbars_walk::Centre(item->GetSafeHwnd()), VK_LBUTTON);
    const bool shown = hand.Until([&] { return dynamic_cast<CPluginContainer*>(cell.GetContent()) != nullptr; });
    EXPECT_TRUE(shown) << "its view in the cell: " << Report(plugin);
    return shown;
}

// The thumbnail of a series in the master frame's strip, scrolled into view,
// and its centre on the screen; null when the strip has none.
CPanelGroup* ShownThumbnail(CXTestHand& hand, CProgram& program, const CDcvGroup* group, POINT& centre) {
    CQVMainFrm* master = CQVMainFrm::FromWindow(program.Frames().MasterFrameWindow());
    CTHPanelStudy* strip = master && master->Splitter() ? master->Splitter()->Thumbnails() : nullptr;
    if (!strip) return nullptr;
    for (CPanelGroup* g : strip->GroupItems())
        if (g->GetGroup() == group) {
            strip->ScrollIntoView(g);
            hand.Until([] { return true; });
            const RECT r = strip->ClientRectOf(g);
            centre = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
            ClientToScreen(strip->GetSafeHwnd(), &centre);
            return g;
        }
    return nullptr;
}

// A press at `from`, the pointer carried in steps to `to`, the release there.
void DragWithTheServersPointer(CXTestHand& hand, POINT from, POINT to) {
    hand.Move(from);
    hand.Button(VK_LBUTTON, true);
    hand.Move(POINT{from.x + 8, from.y + 8});
    hand.Move(POINT{(from.x + to.x) / 2, (from.y + to.y) / 2});
    hand.Move(to);
    hand.Button(VK_LBUTTON, false);
}

// The image ID after "handover views=N image=" in a report, or empty.
std::string HandedImage(const std::string& report) {
    const size_t at = report.find("handover views=");
    const size_t image = at == std::string::npos ? at : report.find(" image=", at);
    if (image == std::string::npos || report.find(';', at) < image) return {};
    return report.substr(image + 7, report.find(' ', image + 7) - image - 7);
}

// The master page as `count` cells in a row with the CT in the first, as
// the grid command "SetGridMode( count, 1, 2);" makes it, and its cells;
// no cells (a failure noted) when it is not so.
struct SCtPage {
    CImagePanel* ct = nullptr;
    std::vector<CGridCell*> cells;
};
SCtPage PageWithTheCtFirst(CXTestHand& hand, CProgram& program, int count) {
    Corvane::CMacroData grid;
    grid.ParseText("SetGridMode( " + std::to_string(count) + ", 1, 2);", program.App().Commands());
    if (grid.Steps().size() != 1u) {
        ADD_FAILURE() << "the grid command";
        return {};
    }
    grid.Steps().front().command->Run(grid.Steps().front().data.Get());
    hand.Until([] { return true; });
    CQVMainFrm* master = CQVMainFrm::FromWindow(program.Frames().MasterFrameWindow());
    CGridCell* active = master ? master->ActiveCell() : nullptr;
    SCtPage page;
    page.ct = SeriesPanel(program, "CT", 40);
    if (!active || active->GetPage()->Cells().size() != size_t(count) || !page.ct ||
        PanelIn(*active->GetPage()->Cells()[0]) != page.ct) {
        ADD_FAILURE() << count << " cells, the CT in the first";
        return {};
    }
    for (const auto& cell : active->GetPage()->Cells()) page.cells.push_back(cell.get());
    return page;
}

class PluginProgramX11 : public ProgramX11 {
protected:
    // The viewer with the debug plug-in over the sample; once it has
    // loaded, `walk` with the user's hand on the server, the plug-in and the
    // master page as `cells` cells with the CT in the first (a failure noted
    // instead when either is missing).
    void WalkWithThePlugin(int cells,
                           const std::function<void(CXTestHand&, CProgram&, CPluginDll*, const SCtPage&)>& walk) {
        SViewerHooks hooks;
        hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
            CXTestHand hand(dpy, program);
            CPluginDll* plugin = program.Plugins().FindById("qvtest (Debug)");
            if (!plugin) {
                ADD_FAILURE() << "the debug plug-in is loaded";
                return true;
            }
            const SCtPage page = PageWithTheCtFirst(hand, program, cells);
            if (!page.cells.empty()) walk(hand, program, plugin, page);
            return true;
        };
        const SViewerRun run = RunViewer({launch, "-dlldebug", QV_TEST_PLUGIN_DEBUG}, EUntil::Loaded, {}, hooks);
        EXPECT_TRUE(run.loaded) << run.AllMessages();
    }
};

}  // namespace

TEST_F(PluginProgramX11, ItsPointDuringARealCursorDragShowsInTheOtherPanels) {
    int reached = 0;
    std::string report;
    double set = NAN, shownDuring = NAN, ownDuring = NAN;
    int marked = 0, differing = 0;
    bool markOnCt = true;
    CImagePanel* ct = nullptr;
    CImagePanel* other = nullptr;
    WalkWithThePlugin(3, [&](CXTestHand& hand, CProgram& program, CPluginDll* plugin, const SCtPage& page) {
        using EchoFn = void (*)(int);
        auto echo = reinterpret_cast<EchoFn>(dlsym(plugin->Module(), "QVPluginTestEchoPointsLater"));
        if (!echo) {
            ADD_FAILURE() << "the test plug-in answers points";
            return;
        }
        echo(-20);
        // Three cells on the master page: the CT first; the second shows the
        // CT too (a double click on its thumbnail with the cell active), the
        // third takes the plug-in's view.
        CQVMainFrm* master = CQVMainFrm::FromWindow(program.Frames().MasterFrameWindow());
        ct = page.ct;
        CGridCell& second = *page.cells[1];
        CGridCell& free = *page.cells[2];
        toolbars_walk::Click(hand, CentreOnScreen(second), VK_LBUTTON);
        EXPECT_TRUE(hand.Until([&] { return master->ActiveCell() == &second; })) << "the click activates the second cell";
        POINT onThumbnail{};
        if (!ShownThumbnail(hand, program, dynamic_cast<CDcvGroup*>(ct->GetFirstViewTile()->GetImage()->GetGroup()),
                            onThumbnail)) {
            ADD_FAILURE() << "the CT's thumbnail";
            return;
        }
        SetDoubleClickTime(5000);
        toolbars_walk::Click(hand, onThumbnail, VK_LBUTTON);
        toolbars_walk::Click(hand, onThumbnail, VK_LBUTTON);
        SetDoubleClickTime(0);
        EXPECT_TRUE(hand.Until([&] {
            other = PanelIn(second);
            return other && other != ct && other->GetFirstViewTile() && other->GetFirstViewTile()->GetImage() &&
                   other->GetFirstViewTile()->GetImage()->GetGroup() == ct->GetFirstViewTile()->GetImage()->GetGroup();
        })) << "the CT in the second cell too";
        if (!other) return;
        if (!OpenViewIn(hand, program, *plugin, free)) return;
        ++reached;

        // The 3D cursor tool, and a drag over the CT with the button held.
        Corvane::ICommand* cursor = program.App().Commands()->FindByName("ModeMagicX");
        if (!cursor) {
            ADD_FAILURE() << "the 3D cursor tool";
            return;
        }
        cursor->Run(nullptr);
        CTileView* ctView = ct->GetFirstView();
        RECT r{};
        GetWindowRect(ctView->GetSafeHwnd(), &r);
        const POINT from{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        const size_t heardBefore = Report(*plugin).size();
        hand.Move(from);
        hand.Button(VK_LBUTTON, true);
        hand.Move(POINT{from.x + 6, from.y + 4});
        hand.Move(POINT{from.x + 12, from.y + 9});
        const std::string ctImage = ctView->GetTile()->GetImage()->GetImageId();
        // The z of the last point it set ("echoed z;"), answering one of the drag's.
        auto lastPoint = [&](double& z) {
            const std::string heard = Report(*plugin).substr(heardBefore);
            const size_t at = heard.rfind("echoed ");
            if (at == std::string::npos || heard.find("point " + ctImage + " ") == std::string::npos) return false;
            z = std::strtod(heard.c_str() + at + 7, nullptr);
            return true;
        };
        EXPECT_TRUE(hand.Until([&] { return lastPoint(set) && other->GetFirstViewTile()->IsLinkMarkVisible(); }))
            << "the plug-in hears the dragged point and the other panel shows a mark: "
            << Report(*plugin).substr(heardBefore);
        shownDuring = ShownZ(*other);
        ownDuring = ShownZ(*ct);
        CTileImg* otherTile = other->GetFirstViewTile();
        for (CImagePanel* panel : program.PanelHost()->Panels())
            for (CTileView* view : panel->GetViews())
                if (view && view->GetTile() && view->GetTile()->IsLinkMarkVisible()) ++marked;
        markOnCt = ctView->GetTile()->IsLinkMarkVisible();
        // The mark on the server's screen: its rectangle, held and released.
        RECT mark = otherTile->GetLinkMarkRect();
        POINT corner{mark.left, mark.top};
        ClientToScreen(other->GetFirstView()->GetSafeHwnd(), &corner);
        const RECT onScreen{corner.x, corner.y, corner.x + (mark.right - mark.left), corner.y + (mark.bottom - mark.top)};
        const std::vector<uint32_t> held = ServerPixels(dpy, onScreen);
        SaveWindowPng(program.Frames().MasterFrameWindow(), customize_steps::Picture("x11-plugin-cursor"));
        hand.Button(VK_LBUTTON, false);
        EXPECT_TRUE(hand.Until([&] { return !otherTile->IsLinkMarkVisible(); })) << "the release ends the cursor";
        const std::vector<uint32_t> released = ServerPixels(dpy, onScreen);
        EXPECT_EQ(held.size(), released.size());
        for (size_t i = 0; i < std::min(held.size(), released.size()); ++i)
            if ((held[i] & 0xFFFFFF) != (released[i] & 0xFFFFFF)) ++differing;
        report = Report(*plugin).substr(heardBefore);
        echo(0);
        ++reached;
    });
    ASSERT_EQ(reached, 2) << report;
    // The second CT panel stands at the slice of the plug-in's point (slices
    // every 5 mm), not at the dragged one's.
    EXPECT_NEAR(shownDuring, set, 2.5) << report;
    EXPECT_NEAR(ownDuring, set + 20, 2.5) << "the dragged panel stays at the dragged point's slice";
    EXPECT_GE(marked, 1) << "a panel shows the mark";
    EXPECT_FALSE(markOnCt) << "the dragged panel shows none";
    EXPECT_GT(differing, 10) << "the server's screen shows the mark while the button is held";
}

// Drops on the plug-in's view in a cell, with the X server's pointer: a
// series thumbnail of a stack is offered to the plug-in, which takes it and
// shows the series' image in its view (the screen's pixels there are the
// image's greys, not the view's own colour); the thumbnail of a lone image
// (one the plug-in made) is refused and changes nothing; the CT panel carried out of its cell onto
// the view is taken too, and its own cell gets its empty panel back.
TEST_F(PluginProgramX11, ASeriesOrAPanelDroppedOnItsViewIsHandedToIt) {
    int reached = 0;
    std::string afterSeries, afterLone, afterPanel, seriesImage, panelImage, ctImage;
    bool seriesOfGroup = false, stillPlugin = false, ctStays = false, ctCellEmptied = false;
    int viewColour = -1, notGrey = -1, viewColourAfterPanel = -1;
    WalkWithThePlugin(2, [&](CXTestHand& hand, CProgram& program, CPluginDll* plugin, const SCtPage& page) {
        CImagePanel* ct = page.ct;
        CGridCell& ctCell = *page.cells[0];
        CGridCell& viewCell = *page.cells[1];
        ctImage = ct->GetFirstViewTile()->GetImage()->GetImageId();
        // A lone image: the one the plug-in makes of the CT's ("Make new
        // image", with the CT panel clicked active), in a series of its own.
        toolbars_walk::Click(hand, CentreOnScreen(ctCell), VK_LBUTTON);
        hand.Until([&] { return program.PanelHost()->GetActivePanel() == ct; });
        program.Plugins().DispatchCommand(HostOf(*plugin, 11), 0, nullptr, nullptr);
        const std::string madeReport = Report(*plugin);
        const size_t added = madeReport.find(" added=");
        CDcvImage* made = added == std::string::npos
                              ? nullptr
                              : program.PanelHost()->FindImageById(
                                    madeReport.substr(added + 7, madeReport.find(' ', added + 7) - added - 7));
        const CDcvGroup* lone = made ? dynamic_cast<CDcvGroup*>(made->GetGroup()) : nullptr;
        program.Frames().RefreshThumbnails();
        if (!OpenViewIn(hand, program, *plugin, viewCell)) return;
        auto* container = dynamic_cast<CPluginContainer*>(viewCell.GetContent());
        // A stack other than the CT among the series.
        const CDcvGroup* stack = nullptr;
        for (const SDocumentSeries& series : program.Hanging()->Source().ListSeries())
            if (!stack && series.group && series.group != ct->GetFirstViewTile()->GetImage()->GetGroup() &&
                series.images.size() > 1)
                stack = series.group;
        POINT from{};
        if (!stack || !lone || !ShownThumbnail(hand, program, stack, from)) {
            std::string sizes;
            for (const SDocumentSeries& series : program.Hanging()->Source().ListSeries())
                sizes += std::to_string(series.images.size()) + (series.group ? " " : "(no group) ");
            ADD_FAILURE() << "a stack and a lone image with thumbnails: " << sizes << (stack ? "stack " : "") << (lone ? "lone" : "");
            return;
        }
        // The stack's thumbnail dropped on the view.
        size_t heard = Report(*plugin).size();
        DragWithTheServersPointer(hand, from, CentreOnScreen(viewCell));
        hand.Until([&] { return Report(*plugin).find("handover views=", heard) != std::string::npos; });
        afterSeries = Report(*plugin).substr(heard);
        seriesImage = HandedImage(afterSeries);
        CDcvImage* handed = seriesImage.empty() ? nullptr : program.PanelHost()->FindImageById(seriesImage);
        seriesOfGroup = handed && handed->GetGroup() == stack;
        // The view's top-left shows the image's greys where it painted it.
        HWND view = container ? container->PluginWindow() : nullptr;
        if (view && handed) {
            RECT r{};
            GetWindowRect(view, &r);
            const int side = std::min({int(handed->GetColumns()), int(handed->GetRows()), int(r.right - r.left), int(r.bottom - r.top)});
            const std::vector<uint32_t> shown = ServerPixels(dpy, RECT{r.left, r.top, r.left + side, r.top + side});
            viewColour = 0, notGrey = 0;
            for (uint32_t p : shown) {
                const int red = (p >> 16) & 0xFF, green = (p >> 8) & 0xFF, blue = p & 0xFF;
                if ((p & 0xFFFFFF) == 0x1E78C8u) ++viewColour;
                if (red != green || green != blue) ++notGrey;
            }
        }
        SaveWindowPng(program.Frames().MasterFrameWindow(), customize_steps::Picture("x11-plugin-series-dropped"));
        ++reached;

        // The lone image's thumbnail: refused, nothing changes.
        if (!ShownThumbnail(hand, program, lone, from)) return;
        heard = Report(*plugin).size();
        DragWithTheServersPointer(hand, from, CentreOnScreen(viewCell));
        hand.Until([&] { return Report(*plugin).find(" refused;", heard) != std::string::npos; });
        afterLone = Report(*plugin).substr(heard);
        stillPlugin = viewCell.GetContent() == container;
        ctStays = PanelIn(ctCell) == ct;
        ++reached;

        // The CT panel carried out of its cell by its view's top strip.
        RECT strip{};
        GetWindowRect(ct->GetFirstView()->GetSafeHwnd(), &strip);
        heard = Report(*plugin).size();
        DragWithTheServersPointer(hand, POINT{(strip.left + strip.right) / 2, strip.top + 3}, CentreOnScreen(viewCell));
        hand.Until([&] { return Report(*plugin).find("handover views=", heard) != std::string::npos; });
        afterPanel = Report(*plugin).substr(heard);
        panelImage = HandedImage(afterPanel);
        ctCellEmptied = hand.Until([&] { return ctCell.GetContent() == nullptr || !ctCell.GetContent()->IsImagePanel(); });
        if (view && ::IsWindow(view)) {
            RECT r{};
            GetWindowRect(view, &r);
            viewColourAfterPanel = 0;
            for (uint32_t p : ServerPixels(dpy, RECT{r.left, r.top, r.left + 64, r.top + 64}))
                if ((p & 0xFFFFFF) == 0x1E78C8u) ++viewColourAfterPanel;
        }
        SaveWindowPng(program.Frames().MasterFrameWindow(), customize_steps::Picture("x11-plugin-panel-dropped"));
        ++reached;
    });
    ASSERT_EQ(reached, 3) << afterSeries << " | " << afterLone << " | " << afterPanel;
    EXPECT_NE(afterSeries.find("query "), std::string::npos) << "asked first: " << afterSeries;
    EXPECT_TRUE(seriesOfGroup) << "the handed panel shows the dropped series: " << afterSeries;
    EXPECT_NE(afterSeries.find("drawn=1 rendered=11 same=1;"), std::string::npos) << afterSeries;
    EXPECT_EQ(viewColour, 0) << "the image covers the view's corner";
    EXPECT_EQ(notGrey, 0) << "in greys";
    EXPECT_NE(afterLone.find(" refused;"), std::string::npos) << afterLone;
    EXPECT_EQ(afterLone.find("handover"), std::string::npos) << "a refused series is not handed over: " << afterLone;
    EXPECT_TRUE(stillPlugin) << "the view stays in its cell";
    EXPECT_TRUE(ctStays) << "nothing else moved";
    EXPECT_EQ(panelImage, ctImage) << "the carried panel's slice: " << afterPanel;
    EXPECT_TRUE(ctCellEmptied) << "the CT's cell has its own panel again";
    EXPECT_EQ(viewColourAfterPanel, 0) << "the view shows the CT slice";
}

namespace {

// The names the window/level preset list offers now.
std::vector<std::string> Listed(CProgram& program) {
    std::vector<std::string> names;
    program.Inputs()->Lights().GetListData().ForEach([&](const IListData* item) { names.push_back(item->GetName()); });
    return names;
}

// The CT's stored values of an image, and the grey each stands for at a
// window (the table the renderer draws with).
struct SGreysOf {
    std::vector<uint16_t> values;
    std::vector<uint8_t> table;
    int columns = 0, rows = 0;
};
bool GreysAt(CDcvImage& image, double width, double level, SGreysOf& out) {
    const std::string id = image.GetImageId();
    const int bits = QVImageGetInputBits(id.c_str());
    uint8_t* made = QVCreateConvertQVTab8Double(width, level, 0, id.c_str(), bits);
    if (!made) return false;
    out.table.assign(made, made + (size_t(1) << std::max(8, bits)));
    QVFree(made);
    IImagePixels* pixels = image.GetPixelObject();
    IImagePixels::SBuffer buffer;
    if (!pixels || !pixels->LockPixels(buffer)) return false;
    out.columns = buffer.width, out.rows = buffer.height;
    out.values.clear();
    for (int64_t i = 0; i < int64_t(out.columns) * out.rows; ++i)
        out.values.push_back(buffer.pixelKind == 2 ? reinterpret_cast<const uint16_t*>(buffer.data)[i] : buffer.data[i]);
    pixels->UnlockPixels();
    return true;
}

// The server's pixels of the view's top-left corner that differ by more
// than 1 from the greys (every 7th pixel); `compared` counts them all.
size_t DifferingFrom(Display* dpy, HWND view, const SGreysOf& greys, size_t& compared) {
    RECT r{};
    GetWindowRect(view, &r);
    const int width = std::min<int>(greys.columns, r.right - r.left), height = std::min<int>(greys.rows, r.bottom - r.top);
    const std::vector<uint32_t> shown = ServerPixels(dpy, RECT{r.left, r.top, r.left + width, r.top + height});
    size_t differing = 0;
    compared = 0;
    for (int y = 0; y < height; y += 7)
        for (int x = 0; x < width; x += 7) {
            const uint16_t value = greys.values[size_t(y) * size_t(greys.columns) + size_t(x)];
            const int expected = value < greys.table.size() ? greys.table[value] : -1000;
            ++compared;
            if (std::abs(int(shown[size_t(y) * size_t(width) + size_t(x)] & 0xFF) - expected) > 1) ++differing;
        }
    return differing;
}

}  // namespace

// With the plug-in's view active in its cell, showing the CT slice dropped
// on it, the window/level preset keys typed on the server's keyboard go to
// the view: key N is the N-th preset of the CT's list, which the plug-in
// receives as a window/level to apply (with the series' values) and paints
// the slice with (the server's greys equal the preset's table within 1).
// While its cell is active the plug-ins' shortcut table replaces the main
// frames' (a key bound in the plug-ins' table runs, one bound in the main
// frames' does not); a click on the CT panel brings the main frames' table
// back, and the keys to the CT.
TEST_F(PluginProgramX11, ItsActiveCellTakesThePresetKeysAndThePluginsShortcuts) {
    struct SKeyCase {
        int key;
        std::string name;
        double width = 0, level = 0;
        std::string heard;
        size_t compared = 0, differing = 0, differingBefore = 0;
    };
    std::vector<SKeyCase> keys(2);
    keys[0].key = 6, keys[1].key = 2;
    int reached = 0;
    std::string ctImage, afterKeys, pluginKeys, frameKeys;
    std::vector<int32_t> tablesWhileActive, tablesAfter;
    std::vector<std::string> listedBeforeDrop, listedAfterDrop, listedForCt;
    std::string replacedModality;
    double ctWidthAfter = 0, ctWidthWanted = -1;
    WalkWithThePlugin(2, [&](CXTestHand& hand, CProgram& program, CPluginDll* plugin, const SCtPage& page) {
        CImagePanel* ct = page.ct;
        CGridCell& viewCell = *page.cells[1];
        // The view opens over the second cell's panel, which it is given.
        CImagePanel* replaced = PanelIn(viewCell);
        if (replaced && replaced->GetFirstViewTile() && replaced->GetFirstViewTile()->GetImage())
            replaced->GetFirstViewTile()->GetImage()->GetTagString(0x00080060, replacedModality);
        if (!OpenViewIn(hand, program, *plugin, viewCell)) return;
        auto* container = dynamic_cast<CPluginContainer*>(viewCell.GetContent());
        const HWND view = container ? container->PluginWindow() : nullptr;
        // The CT's thumbnail dropped on the view: the view shows its slice.
        CDcvImage* slice = ct->GetFirstViewTile()->GetImage();
        ctImage = slice->GetImageId();
        POINT from{};
        if (!view || !ShownThumbnail(hand, program, dynamic_cast<CDcvGroup*>(slice->GetGroup()), from)) {
            ADD_FAILURE() << "the view and the CT's thumbnail";
            return;
        }
        listedBeforeDrop = Listed(program);
        size_t heard = Report(*plugin).size();
        DragWithTheServersPointer(hand, from, CentreOnScreen(viewCell));
        if (!hand.Until([&] { return HandedImage(Report(*plugin).substr(heard)) == ctImage; })) {
            ADD_FAILURE() << "the CT's first slice handed to the view: " << Report(*plugin).substr(heard);
            return;
        }
        // The preset list offers the presets of the image it shows now.
        listedAfterDrop = Listed(program);
        // A press in the view makes its cell the active one.
        toolbars_walk::Click(hand, CentreOnScreen(viewCell), VK_LBUTTON);
        if (!hand.Until([&] { return CPluginContainer::Active() == container && viewCell.IsActive(); })) {
            ADD_FAILURE() << "the view's cell is the active one";
            return;
        }
        ++reached;

        // The preset keys.
        const std::vector<STilePreset> presets = program.TileHost()->GetPresets(slice->GetDisplayModality());
        for (SKeyCase& k : keys) {
            if (size_t(k.key) > presets.size()) {
                ADD_FAILURE() << "the CT has a preset " << k.key;
                return;
            }
            const CLightSetting& preset = presets[size_t(k.key - 1)].setting;
            k.name = preset.name, k.width = preset.width, k.level = preset.centre;
            SGreysOf greys;
            if (!GreysAt(*slice, k.width, k.level, greys)) {
                ADD_FAILURE() << "the slice's values";
                return;
            }
            size_t compared = 0;
            k.differingBefore = DifferingFrom(dpy, view, greys, compared);
            heard = Report(*plugin).size();
            PressKey(dpy, XK_0 + KeySym(k.key));
            hand.Until([&] { return Report(*plugin).find(" image=", Report(*plugin).find("apply ", heard)) != std::string::npos; });
            k.heard = Report(*plugin).substr(heard);
            hand.Until([&] { return DifferingFrom(dpy, view, greys, k.compared) == 0; });
            k.differing = DifferingFrom(dpy, view, greys, k.compared);
        }
        SaveWindowPng(program.Frames().MasterFrameWindow(), customize_steps::Picture("x11-plugin-preset-keys"));
        afterKeys = Report(*plugin);
        ++reached;

        // Its own shortcut table: F7 in the main frames' table runs "Show
        // test state" (its command 1), F8 in the plug-ins' table "Count" (2).
        constexpr uint16_t kF7 = VK_F1 + 6, kF8 = VK_F1 + 7;
        CShortcutManager& shortcuts = program.App().Commands()->GetShortcuts();
        SShortcutTable* frames = shortcuts.FindTable(kShortcutTableMainFrame);
        SShortcutTable* plugins = shortcuts.FindTable(kShortcutTablePlugins);
        Corvane::ICommand* show = program.App().Commands()->FindByName("PluginCmd_qv_test_plugin_debug_1");
        Corvane::ICommand* count = program.App().Commands()->FindByName("PluginCmd_qv_test_plugin_debug_2");
        if (!frames || !plugins || !show || !count) {
            ADD_FAILURE() << "the two tables and the plug-in's commands";
            return;
        }
        (new Corvane::SCommandShortcutKey(show, kF7, false, false, false, false))->SetTable(frames);
        (new Corvane::SCommandShortcutKey(count, kF8, false, false, false, false))->SetTable(plugins);
        shortcuts.GetActiveIds(tablesWhileActive);
        heard = Report(*plugin).size();
        PressKey(dpy, XK_F7);
        PressKey(dpy, XK_F8);
        hand.Until([&] { return Report(*plugin).find("command 2;", heard) != std::string::npos; });
        pluginKeys = Report(*plugin).substr(heard);
        // The CT panel clicked: the main frames' keys again, and the preset
        // keys window the CT.
        toolbars_walk::Click(hand, CentreOnScreen(*page.cells[0]), VK_LBUTTON);
        hand.Until([&] { return CPluginContainer::Active() == nullptr && program.PanelHost()->GetActivePanel() == ct; });
        listedForCt = Listed(program);
        shortcuts.GetActiveIds(tablesAfter);
        heard = Report(*plugin).size();
        PressKey(dpy, XK_F7);
        PressKey(dpy, XK_F8);
        PressKey(dpy, XK_0 + KeySym(keys.front().key));
        ctWidthWanted = keys.front().width;
        hand.Until([&] {
            return Report(*plugin).find("command 1;", heard) != std::string::npos &&
                   ct->GetFirstViewTile()->GetLight().width == ctWidthWanted;
        });
        frameKeys = Report(*plugin).substr(heard);
        ctWidthAfter = ct->GetFirstViewTile()->GetLight().width;
        frames->Remove(kF7, true);
        plugins->Remove(kF8, true);
        ++reached;
    });
    ASSERT_EQ(reached, 3) << afterKeys;
    for (const SKeyCase& k : keys) {
        SCOPED_TRACE("key " + std::to_string(k.key) + " " + k.name);
        char expected[256];
        std::snprintf(expected, sizeof expected, "tool 10 size=1088;apply %.0f/%.0f %s series=", k.width, k.level, k.name.c_str());
        EXPECT_NE(k.heard.find(expected), std::string::npos) << k.heard;
        EXPECT_NE(k.heard.find("redrawn image=" + ctImage + " drawn=1"), std::string::npos) << k.heard;
        EXPECT_GT(k.compared, 1000u);
        EXPECT_EQ(k.differing, 0u) << "the view shows the slice at the preset's window, of " << k.compared;
        EXPECT_GT(k.differingBefore, k.compared / 10) << "and did not before the key";
    }
    EXPECT_FALSE(listedForCt.empty());
    EXPECT_EQ(listedAfterDrop, listedForCt) << "the dropped CT's presets are offered at once";
    EXPECT_NE(listedBeforeDrop, listedForCt) << "before, those of the " << replacedModality << " it was opened over: "
                                             << ::testing::PrintToString(listedBeforeDrop);
    auto has = [](const std::vector<int32_t>& ids, int32_t id) { return std::count(ids.begin(), ids.end(), id); };
    EXPECT_EQ(has(tablesWhileActive, kShortcutTablePlugins), 1) << ::testing::PrintToString(tablesWhileActive);
    EXPECT_EQ(has(tablesWhileActive, kShortcutTableMainFrame), 0) << ::testing::PrintToString(tablesWhileActive);
    EXPECT_EQ(has(tablesAfter, kShortcutTablePlugins), 0) << ::testing::PrintToString(tablesAfter);
    EXPECT_EQ(has(tablesAfter, kShortcutTableMainFrame), 1) << ::testing::PrintToString(tablesAfter);
    EXPECT_NE(pluginKeys.find("command 2;"), std::string::npos) << "the plug-ins' table: " << pluginKeys;
    EXPECT_EQ(pluginKeys.find("command 1;"), std::string::npos) << "not the main frames': " << pluginKeys;
    EXPECT_NE(frameKeys.find("command 1;"), std::string::npos) << "the main frames' table: " << frameKeys;
    EXPECT_EQ(frameKeys.find("command 2;"), std::string::npos) << "not the plug-ins': " << frameKeys;
    EXPECT_EQ(frameKeys.find("apply "), std::string::npos) << "the key windows the CT: " << frameKeys;
    EXPECT_EQ(ctWidthAfter, ctWidthWanted);
}
