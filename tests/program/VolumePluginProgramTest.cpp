// The volume plug-in as a reader gets it: the fixture archive offers
// libqvdepth.so signed under its test authority; "Update plugins..."
// installs and loads it; Extensions ▸ "Volume 3D" lists its five views;
// "3D MIP" on the CT's cell opens a qvdepth window in that cell over one
// shared volume of the series, built into textures on the OpenGL device
// (Mesa's software rasteriser here) under a progress window that goes
// again; "2D Axial" then only re-presets that window; its state text
// names the series, and brings the window back on the same series; the
// MR's cell then gets a window of its own over a volume of its own.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/frames/MainFrame.h"
#include "app/frames/SplitterWnd.h"
#include "commands/CommandManager.h"
#include "commands/CommandsContainer.h"
#include "commands/ViewerCommands.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "layout/GridCell.h"
#include "layout/GridPage.h"
#include "layout/ImageCellPanel.h"
#include "layout/ThumbnailPanelWnd.h"
#include "layout/ThumbnailTree.h"
#include "pluginhost/PluginContainer.h"
#include "pluginhost/PluginList.h"
#include "pluginhost/PluginMenuTree.h"
#include "pluginhost/PluginVolume.h"
#include "tests/common/ScreenPng.h"
#include "tests/program/ScreenReference.h"
#include "tests/volume/CompositingReference.h"
#include "plugins/libvexel/GlText.h"
#include "pluginhost/api/QVPluginApi.h"
#include "tests/program/CustomizeSteps.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ToolbarsWalk.h"
#include "tools/FixtureTools.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"
#include "widgets/Button.h"
#include "widgets/MessageBox.h"
#include "widgets/Menu.h"

using namespace program_test;

namespace {

void ClickCentre(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    InjectMouseMove(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
}

CGridCell* ActiveCell(CProgram& program) {
    CQVMainFrm* frame = CQVMainFrm::FromWindow(program.Frames().MasterFrameWindow());
    return frame ? frame->ActiveCell() : nullptr;
}

// A menu of the master frame (or of an open menu's body) opened by a click.
CTQMenu* OpenGroupMenu(HWND in, int32_t group, bool inMenuBody = false) {
    CTQMenu* menu = toolbars_walk::MenuOfGroup(in, group);
    if (!menu) return nullptr;
    if (inMenuBody) toolbars_walk::ScrollMenuToShow(in, menu->GetSafeHwnd());
    ClickCentre(menu->GetSafeHwnd());
    return menu;
}

int32_t GroupNamed(CProgram& program, int32_t in, const std::string& name) {
    const SToolbarItemContainer* of = program.App().CommandManager()->FindItemGroup(in);
    for (int32_t id : of ? of->m_itemIds : std::vector<int32_t>{})
        if (SToolbarItemContainer* group = id > 0 ? program.App().CommandManager()->FindItemGroup(id) : nullptr;
            group && group->m_name == name)
            return id;
    return -1;
}

int32_t HostCommand(const CPluginDll& plugin, int32_t own) {
    for (const SPluginMenuPair& pair : plugin.m_menuPairs)
        if (pair.pluginCommand == own) return pair.hostCommand;
    return -1;
}

std::string ClassOf(HWND window) {
    char name[64] = {};
    GetClassName(window, name, sizeof name);
    return name;
}

size_t Count(const std::string& text, const std::string& word) {
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

struct SVolumeRun {
    bool loaded = false, listed = false, opened = false, samePlace = false, frameEnabled = false;
    bool progressGone = false;
    std::vector<std::string> items;
    size_t seriesImages = 0;
    std::string windowClass, stateByImages, stateBySeries, stateAfterAxial, restoredState;
    size_t containersAfterAxial = 0;
    bool restoredInCell = false;
    bool deleted = false, deleteClicked = false, activeBeforeDelete = false;
    std::string secondState;
    size_t volumesWithOne = 0, volumesWithTwo = 0, windowsWithTwo = 0;
    size_t liveAfterDelete = 0;
};

// Extensions ▸ "Volume 3D" ▸ the view of `own` clicked; false when a menu
// or the item did not come.
bool ChooseView(CProgram& program, const CPluginDll& plugin, int32_t volumeGroup, int32_t own) {
    const HWND frame = program.Frames().MasterFrameWindow();
    CTQMenu* extensions = OpenGroupMenu(frame, kExtensionsGroup);
    if (!extensions || !PumpUntil(program, [&] { return extensions->IsOpen() && extensions->GetMenuBody(); }))
        return false;
    const HWND body = extensions->GetMenuBody()->GetSafeHwnd();
    RedrawWindow(body, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    CTQMenu* volume = OpenGroupMenu(body, volumeGroup, true);
    if (!volume || !PumpUntil(program, [&] { return volume->IsOpen() && volume->GetMenuBody(); })) return false;
    const HWND views = volume->GetMenuBody()->GetSafeHwnd();
    RedrawWindow(views, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    if (own == 32861) SaveWindowPng(views, customize_steps::Picture("volume-plugin-views-menu"));
    CTQButton* entry = toolbars_walk::ButtonOfItem(views, HostCommand(plugin, own));
    if (!entry) return false;
    ClickCentre(entry->GetSafeHwnd());
    return true;
}

// What the reader does first in each test: "Update plugins..." until the
// archive's qvdepth is loaded, then a click into the CT's image and
// Extensions ▸ "Volume 3D" ▸ "3D MIP". False when a step did not come.
struct SVolumeOpening {
    const CPluginDll* plugin = nullptr;
    int32_t volumeGroup = -1;
    CGridCell* ctCell = nullptr;
    CDcvGroup* ctGroup = nullptr;
};

bool OpenMipOnTheCt(CProgram& program, const std::string& file, SVolumeRun& r, SVolumeOpening& o) {
    auto loadedCopy = [&]() -> const CPluginDll* {
        for (const auto& plugin : program.Plugins().Plugins())
            if (plugin->FileName() == file) return plugin.get();
        return nullptr;
    };
    const HWND frame = program.Frames().MasterFrameWindow();
    CTQMenu* extensions = OpenGroupMenu(frame, kExtensionsGroup);
    if (!extensions || !PumpUntil(program, [&] { return extensions->IsOpen() && extensions->GetMenuBody(); }))
        return false;
    CTQButton* update = toolbars_walk::ButtonOfItem(extensions->GetMenuBody()->GetSafeHwnd(), kCommandUpdatePlugins);
    if (!update) return false;
    ClickCentre(update->GetSafeHwnd());
    r.loaded = PumpUntil(program, [&] { return loadedCopy() != nullptr; });
    o.plugin = loadedCopy();
    if (!o.plugin) return false;
    o.volumeGroup = GroupNamed(program, kExtensionsGroup, "Volume 3D");
    if (const SToolbarItemContainer* group = program.App().CommandManager()->FindItemGroup(o.volumeGroup))
        for (int32_t id : group->m_itemIds)
            for (const SPluginMenuPair& pair : o.plugin->m_menuPairs)
                if (pair.hostCommand == id) r.items.push_back(std::to_string(pair.pluginCommand));
    r.listed = o.volumeGroup > 0;

    // The CT's cell made active as a reader does: a click into its image.
    CGridCell* active = ActiveCell(program);
    if (!active || !active->GetPage()) return false;
    for (const auto& c : active->GetPage()->Cells())
        if (c->GetContent() && c->GetContent()->IsImagePanel())
            if (auto* panel = dynamic_cast<CImagePanel*>(CWindowObject::FromHandle(c->GetContent()->GetHwnd()))) {
                CTileImg* tile = panel->GetFirstViewTile();
                auto* group = tile && tile->GetImage() ? dynamic_cast<CDcvGroup*>(tile->GetImage()->GetGroup()) : nullptr;
                if (group && size_t(group->GetImageCount()) >= 20 && !o.ctCell) {
                    o.ctCell = c.get();
                    o.ctGroup = group;
                    r.seriesImages = size_t(group->GetImageCount());
                    ClickCentre(panel->GetFirstView()->GetSafeHwnd());
                }
            }
    if (!o.ctCell || !PumpUntil(program, [&] { return ActiveCell(program) == o.ctCell; })) return false;
    return ChooseView(program, *o.plugin, o.volumeGroup, 32861);
}

// The qvdepth window the opening put into the CT's cell, once it is there.
CPluginContainer* WaitForCtWindow(CProgram& program, const SVolumeOpening& o) {
    PumpUntil(program, [&] { return dynamic_cast<CPluginContainer*>(o.ctCell->GetContent()) != nullptr; },
              std::chrono::seconds(120));
    return dynamic_cast<CPluginContainer*>(o.ctCell->GetContent());
}

// The page of the CT's cell as a stored layout, the window deleted from the
// menu, the layout applied again: the window that came back (null when the
// deletion or the return did not come); `deleted` tells the first.
CPluginContainer* DeleteAndRestore(CProgram& program, const SVolumeOpening& o, bool& deleted) {
    std::string pageText;
    CGridPage* page = o.ctCell->GetPage();
    page->WriteText(pageText, 0);
    deleted = ChooseView(program, *o.plugin, o.volumeGroup, 50002) &&
              PumpUntil(program, [&] { return CPluginContainer::Live().empty(); }, std::chrono::seconds(20));
    if (!deleted || !page->ApplyText(pageText)) return nullptr;
    for (const auto& cell : page->Cells())
        if (auto* back = dynamic_cast<CPluginContainer*>(cell->GetContent())) return back;
    return nullptr;
}

// The opening of the CT's "3D MIP" window, the window once it is there (null
// when a step did not come); `shown` tells whether it came.
CPluginContainer* OpenCtWindow(CProgram& program, const std::string& file, SVolumeRun& r, SVolumeOpening& o,
                               bool& shown) {
    CPluginContainer* container = OpenMipOnTheCt(program, file, r, o) ? WaitForCtWindow(program, o) : nullptr;
    shown = container != nullptr;
    return container;
}

class VolumePluginProgramTest : public ArchiveProgramTest {
protected:
    void SetUp() override {
        ArchiveProgramTest::SetUp();
        const fs::path trustFolder = home.Root() / "fixture-trust";
        std::string error;
        ASSERT_TRUE(OfferSignedTools(Archive(), {QV_DEPTH_PLUGIN}, trustFolder, error)) << error;
        setenv("QVSTATION_TRUST", trustFolder.c_str(), 1);
        // No GPU here (nor in CI): the OpenGL device is Mesa's software one.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("LP_NUM_THREADS", "2", 1);
    }
    void TearDown() override {
        unsetenv("QVSTATION_TRUST");
        unsetenv("__EGL_VENDOR_LIBRARY_FILENAMES");
        ArchiveProgramTest::TearDown();
    }
    const std::string file = fs::path(QV_DEPTH_PLUGIN).filename().string();
};

TEST_F(VolumePluginProgramTest, TheVolumePluginInstallsFromTheArchiveAndOpensItsViewOnTheCtsCell) {
    SVolumeRun r;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        SVolumeOpening o;
        if (!OpenMipOnTheCt(program, file, r, o)) return true;
        const CPluginDll* plugin = o.plugin;
        const int32_t volumeGroup = o.volumeGroup;
        CGridCell* ctCell = o.ctCell;
        const HWND frame = program.Frames().MasterFrameWindow();
        r.opened = PumpUntil(program, [&] { return dynamic_cast<CPluginContainer*>(ctCell->GetContent()) != nullptr; },
                             std::chrono::seconds(120));
        auto* container = dynamic_cast<CPluginContainer*>(ctCell->GetContent());
        if (!container) return true;
        r.windowClass = ClassOf(container->PluginWindow());
        r.progressGone = FindWindow("QVDepthProgress", nullptr) == nullptr;
        r.frameEnabled = IsWindowEnabled(frame) != FALSE;
        r.stateByImages = container->StateText(1);
        r.stateBySeries = container->StateText(0);
        SaveWindowPng(frame, customize_steps::Picture("volume-plugin-in-ct-cell"));

        // "2D Axial" with the window active: the same window, re-preset.
        ClickCentre(container->PluginWindow());
        PumpUntil(program, [&] { return CPluginContainer::Active() == container; });
        if (!ChooseView(program, *plugin, volumeGroup, 32862)) return true;
        PumpUntil(program, [&] { return container->StateText(1).find("view 32862") != std::string::npos; });
        r.stateAfterAxial = container->StateText(1);
        r.containersAfterAxial = CPluginContainer::Live().size();
        r.samePlace = ctCell->GetContent() == container;

        // The page as a stored layout keeps the window.
        std::string pageText;
        CGridPage* page = ctCell->GetPage();
        page->WriteText(pageText, 0);
        // "Delete" with the window active closes it: the cell has its own panel again.
        r.activeBeforeDelete = CPluginContainer::Active() == container;
        r.deleteClicked = ChooseView(program, *plugin, volumeGroup, 50002);
        if (r.deleteClicked)
            r.deleted = PumpUntil(program, [&] {
                return CPluginContainer::Live().empty() && !dynamic_cast<CPluginContainer*>(ctCell->GetContent());
            }, std::chrono::seconds(20));
        SaveWindowPng(frame, customize_steps::Picture("volume-plugin-deleted"));
        r.liveAfterDelete = CPluginContainer::Live().size();
        // The stored layout applied again brings the window back on the same series.
        if (page->ApplyText(pageText)) {
            for (const auto& c : page->Cells())
                if (auto* restored = dynamic_cast<CPluginContainer*>(c->GetContent())) {
                    r.restoredInCell = true;
                    r.restoredState = restored->StateText(1);
                }
        }
        // Another series' cell (the MR's sagittal stack): a second window
        // over a host volume of its own beside the first.
        r.volumesWithOne = LiveVolumeCount();
        CGridCell* otherCell = nullptr;
        for (const auto& c : page->Cells())
            if (c->GetContent() && c->GetContent()->IsImagePanel() && !otherCell)
                if (auto* panel = dynamic_cast<CImagePanel*>(CWindowObject::FromHandle(c->GetContent()->GetHwnd()))) {
                    CTileImg* tile = panel->GetFirstViewTile();
                    auto* group = tile && tile->GetImage() ? dynamic_cast<CDcvGroup*>(tile->GetImage()->GetGroup()) : nullptr;
                    if (group && group->GetImageCount() >= 7) {
                        otherCell = c.get();
                        ClickCentre(panel->GetFirstView()->GetSafeHwnd());
                    }
                }
        if (otherCell && PumpUntil(program, [&] { return ActiveCell(program) == otherCell; }) &&
            ChooseView(program, *plugin, volumeGroup, 32861) &&
            PumpUntil(program, [&] { return dynamic_cast<CPluginContainer*>(otherCell->GetContent()) != nullptr; },
                      std::chrono::seconds(120))) {
            r.secondState = dynamic_cast<CPluginContainer*>(otherCell->GetContent())->StateText(1);
            r.volumesWithTwo = LiveVolumeCount();
            r.windowsWithTwo = CPluginContainer::Live().size();
            SaveWindowPng(frame, customize_steps::Picture("volume-plugin-two-windows"));
        }
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("volume-plugin.qvs")}, EUntil::Loaded, {}, hooks);
    ResetInput();
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_TRUE(r.loaded) << run.AllMessages();
    ASSERT_TRUE(r.listed) << "Extensions ▸ \"Volume 3D\"";
    EXPECT_EQ(r.items,
              (std::vector<std::string>{"32860", "32861", "32862", "32863", "32864", "50010", "50011", "50002"}));
    ASSERT_TRUE(r.opened) << run.AllMessages();
    EXPECT_EQ(r.windowClass, "QVDepthWindow");
    EXPECT_TRUE(r.progressGone);
    EXPECT_TRUE(r.frameEnabled) << "the progress window gave the frame back";
    // One volume of every image of the series, by image IDs and by position.
    EXPECT_NE(r.stateByImages.find("view 32861\n"), std::string::npos) << r.stateByImages;
    ASSERT_NE(r.stateByImages.find("images 0 "), std::string::npos) << r.stateByImages;
    const std::string imagesLine = r.stateByImages.substr(r.stateByImages.find("images 0 "));
    EXPECT_EQ(Count(imagesLine.substr(0, imagesLine.find('\n')), " "), r.seriesImages + 1) << imagesLine;
    EXPECT_NE(r.stateBySeries.find("group 0 0 "), std::string::npos) << r.stateBySeries;
    EXPECT_NE(r.stateAfterAxial.find("view 32862\n"), std::string::npos) << r.stateAfterAxial;
    EXPECT_EQ(r.containersAfterAxial, 1u) << "no second window";
    EXPECT_TRUE(r.samePlace);
    EXPECT_TRUE(r.restoredInCell);
    EXPECT_EQ(r.restoredState, r.stateAfterAxial);
    EXPECT_EQ(r.windowsWithTwo, 2u) << "a second cell's window beside the first";
    EXPECT_EQ(r.volumesWithTwo, r.volumesWithOne + 1) << "another series: a host volume of its own";
    EXPECT_NE(r.secondState.find("images 0 "), std::string::npos) << r.secondState;
    EXPECT_NE(r.secondState, r.restoredState);
    EXPECT_TRUE(r.activeBeforeDelete);
    EXPECT_TRUE(r.deleteClicked);
    EXPECT_TRUE(r.deleted) << "\"Delete\" closes the window; live " << r.liveAfterDelete;
}

// The series a cell's image panel shows, or null.
CDcvGroup* SeriesInCell(CGridCell* cell) {
    auto* content = cell ? dynamic_cast<CImageCellPanel*>(cell->GetContent()) : nullptr;
    CTileImg* tile = content ? content->Panel().GetFirstViewTile() : nullptr;
    CDcvImage* image = tile ? tile->GetImage() : nullptr;
    return image ? dynamic_cast<CDcvGroup*>(image->GetGroup()) : nullptr;
}

// The "images 0 ..." line of a state text.
std::string ImagesLine(const std::string& state) {
    const size_t at = state.find("images 0 ");
    return at == std::string::npos ? std::string() : state.substr(at, state.find('\n', at) - at);
}

// The CT's "3D MIP" window, then the CT series put into a second cell too
// (a double click on its thumbnail with that cell active) and "3D MIP"
// there: the second window names the same images and shares the first's
// volume, so the viewer still holds one host volume for the series.
TEST_F(VolumePluginProgramTest, ASecondCellOnTheSameSeriesSharesTheFirstCellsVolume) {
    SVolumeRun r;
    bool shown = false, placed = false, second = false;
    std::string firstState, secondState;
    size_t volumesWithOne = 0, volumesWithTwo = 0, windows = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        SetDoubleClickTime(5000);  // a loaded machine keeps the two clicks together
        SVolumeOpening o;
        CPluginContainer* container = OpenCtWindow(program, file, r, o, shown);
        if (!container) return true;
        firstState = container->StateText(1);
        volumesWithOne = LiveVolumeCount();

        // Another cell with an image panel made active by a click into it.
        CGridCell* other = nullptr;
        for (const auto& c : o.ctCell->GetPage()->Cells())
            if (c.get() != o.ctCell && SeriesInCell(c.get()) && !other) other = c.get();
        if (!other) return true;
        auto* panel = dynamic_cast<CImageCellPanel*>(other->GetContent());
        ClickCentre(panel->Panel().GetFirstView()->GetSafeHwnd());
        if (!PumpUntil(program, [&] { return ActiveCell(program) == other; })) return true;
        CQVMainFrm* master = CQVMainFrm::FromWindow(program.Frames().MasterFrameWindow());
        CTHPanelStudy* strip = master && master->Splitter() ? master->Splitter()->Thumbnails() : nullptr;
        CPanelGroup* thumbnail = nullptr;
        for (CPanelGroup* g : strip ? strip->GroupItems() : std::vector<CPanelGroup*>{})
            if (g->GetGroup() == o.ctGroup) thumbnail = g;
        if (!thumbnail) return true;
        strip->ScrollIntoView(thumbnail);
        const RECT item = strip->ClientRectOf(thumbnail);
        POINT at{(item.left + item.right) / 2, (item.top + item.bottom) / 2};
        ClientToScreen(strip->GetSafeHwnd(), &at);
        InjectMouseMove(at);
        for (int i = 0; i < 2; ++i) {
            InjectMouseButton(VK_LBUTTON, true);
            InjectMouseButton(VK_LBUTTON, false);
        }
        placed = PumpUntil(program, [&] { return SeriesInCell(other) == o.ctGroup; });
        if (!placed) return true;
        panel = dynamic_cast<CImageCellPanel*>(other->GetContent());
        ClickCentre(panel->Panel().GetFirstView()->GetSafeHwnd());
        if (!PumpUntil(program, [&] { return ActiveCell(program) == other; })) return true;
        if (!ChooseView(program, *o.plugin, o.volumeGroup, 32861)) return true;
        second = PumpUntil(program, [&] { return dynamic_cast<CPluginContainer*>(other->GetContent()) != nullptr; },
                           std::chrono::seconds(120));
        if (!second) return true;
        secondState = dynamic_cast<CPluginContainer*>(other->GetContent())->StateText(1);
        volumesWithTwo = LiveVolumeCount();
        windows = CPluginContainer::Live().size();
        SaveWindowPng(program.Frames().MasterFrameWindow(), customize_steps::Picture("volume-plugin-same-series"));
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("volume-plugin-shared.qvs")}, EUntil::Loaded, {}, hooks);
    SetDoubleClickTime(0);
    ResetInput();
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_TRUE(shown) << run.AllMessages();
    ASSERT_TRUE(placed) << "the CT series in a second cell";
    ASSERT_TRUE(second) << "a second window";
    EXPECT_EQ(windows, 2u);
    ASSERT_FALSE(ImagesLine(firstState).empty()) << firstState;
    EXPECT_EQ(ImagesLine(secondState), ImagesLine(firstState)) << "the same images";
    EXPECT_EQ(volumesWithTwo, volumesWithOne) << "one host volume for the series: the second window's was given back";
}

// The pixels of a qvdepth window as the frame shows them (0xRRGGBB).
struct SWindowPixels {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

SWindowPixels CaptureWindow(HWND frame, HWND window, const std::string& picture) {
    SWindowPixels out;
    RedrawWindow(frame, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    RECT client{}, f{};
    GetClientRect(window, &client);
    GetWindowRect(frame, &f);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    auto surface = GetWindowSurface(frame);
    if (!surface) return out;
    out.width = client.right, out.height = client.bottom;
    CPixelSurface copy(out.width, out.height);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            const uint32_t px = surface->Pixel(origin.x - f.left + x, origin.y - f.top + y);
            out.pixels.push_back(px & 0xFFFFFF);
            copy.SetPixelValue(x, y, px | 0xFF000000u);
        }
    copy.SavePng(customize_steps::Picture(picture));
    EXPECT_TRUE(MatchesPictureReference(copy, picture, 8));
    return out;
}

// The host's volume of the images the window's state names (in its
// order), with its values as the window's textures hold them: stored
// values less the volume's smallest (or modality values above the
// smallest when the slices' rescales differ).
bool ReferenceVolumeOfState(const std::string& state, volumetest::SRefVolume& ref,
                            std::vector<std::string>* sliceSops = nullptr, int32_t* smallest = nullptr) {
    const size_t at = state.find("images 0 ");
    if (at == std::string::npos) return false;
    std::istringstream line(state.substr(at + 9, state.find('\n', at) - at - 9));
    std::vector<std::string> ids;
    for (std::string id; line >> id;) ids.push_back(id);
    std::vector<const char*> names;
    for (const std::string& id : ids) names.push_back(id.c_str());
    SVolumeData* v = QVCreateVolume(static_cast<int>(names.size()), names.data(), kVolumeAnyDirection | kVolumeMixedRescale);
    if (!v || !v->slices) return false;
    ref.dims[0] = v->columns, ref.dims[1] = v->rows, ref.dims[2] = v->sliceCount;
    ref.spacing[0] = v->spacingX, ref.spacing[1] = v->spacingY, ref.spacing[2] = v->sliceSpacing;
    const double* axes[3] = {v->rowDirection, v->columnDirection, v->sliceDirection};
    for (int a = 0; a < 3; ++a) ref.axes[a] = {axes[a][0], axes[a][1], axes[a][2]};
    ref.origin = {v->origin[0], v->origin[1], v->origin[2]};
    for (int z = 0; z < v->sliceCount; ++z)
        for (int i = 0; i < v->rows * v->columns; ++i) {
            // The host's voxels are already counted from the smallest stored value.
            const double voxel = v->slices[z][i];
            const double texel = v->mixedRescale
                                     ? (voxel + v->smallest) * v->slope + v->intercept - v->smallestModality
                                     : voxel;
            ref.texels.push_back(static_cast<uint16_t>(std::clamp(texel, 0.0, 65535.0)));
        }
    if (smallest) *smallest = v->smallest;
    for (int z = 0; sliceSops && z < v->sliceCount; ++z) {
        char* sop = QVImageSOPInstanceUID(v->imageIds[z]);
        sliceSops->push_back(sop ? sop : "");
        QVFree(sop);
    }
    QVReleaseVolume(v);
    return true;
}

// The stored value of a pixel of the sample file of that instance, as the
// file holds it; INT32_MIN when no file has it.
int32_t StoredValueOfSample(const std::string& sopInstanceUid, size_t index) {
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(QV_BUILT_SAMPLES) / "DICOM", ec)) {
        if (!entry.is_regular_file()) continue;
        DcmFileFormat f;
        if (f.loadFile(entry.path().c_str()).bad()) continue;
        OFString uid;
        if (f.getDataset()->findAndGetOFString(DCM_SOPInstanceUID, uid).bad() || uid.c_str() != sopInstanceUid) continue;
        const Uint16* words = nullptr;
        unsigned long count = 0;
        if (f.getDataset()->findAndGetUint16Array(DCM_PixelData, words, &count).bad() || !words || index >= count)
            return INT32_MIN;
        return words[index];
    }
    return INT32_MIN;
}

// The camera a preset sets: centred on the volume's box, the extent that
// fits the box into the window, half the smallest spacing a step.
volumetest::SRefCamera PresetCamera(const volumetest::SRefVolume& ref, int width, int height, volumetest::SV3 u,
                                    volumetest::SV3 v, volumetest::SV3 w) {
    volumetest::SRefCamera cam;
    const double h[3] = {0.5 * ref.dims[0] * ref.spacing[0], 0.5 * ref.dims[1] * ref.spacing[1],
                         0.5 * ref.dims[2] * ref.spacing[2]};
    cam.centre = ref.origin + h[0] * ref.axes[0] + h[1] * ref.axes[1] + h[2] * ref.axes[2];
    cam.u = u, cam.v = v, cam.w = w;
    const double a = static_cast<double>(height) / width;
    cam.extent = std::max({a > h[1] / h[0] ? h[0] : h[1] / a, a > h[2] / h[0] ? h[0] : h[2] / a,
                           a > h[2] / h[1] ? h[1] : h[2] / a});
    cam.width = width, cam.height = height;
    cam.step = 0.5 * std::min({ref.spacing[0], ref.spacing[1], ref.spacing[2]});
    return cam;
}

// The window's pixels against the reference: grey where a ray went, the
// one background colour elsewhere; the number of grey levels seen. What
// the overlays draw over the picture is left out: the labels' rows at the
// top and the cyan of the frame, the slab marks and the cube.
int ExpectPixelsEqualReference(const SWindowPixels& shot, const std::vector<volumetest::SRefPixel>& expected) {
    // The cube's colour (the viewer's colour 13): what is not grey in the
    // bottom left corner where the cube stands.
    uint32_t cubeRgb = 0x00FFFFu;
    const int corner = std::min(shot.width, shot.height) / 4;
    for (int y = shot.height - corner; y < shot.height - 2; ++y)
        for (int x = 2; x < corner && y >= 0; ++x) {
            const uint32_t px = shot.pixels[static_cast<size_t>(y) * shot.width + x];
            if ((px & 0xFF) != (px >> 8 & 0xFF) || (px >> 8 & 0xFF) != (px >> 16 & 0xFF)) cubeRgb = px;
        }
    const size_t labelRows = static_cast<size_t>(shot.width) * 30;
    std::vector<bool> overlaid(shot.pixels.size());
    for (size_t i = 0; i < shot.pixels.size(); ++i)
        overlaid[i] = i < labelRows || shot.pixels[i] == 0x00FFFFu || shot.pixels[i] == cubeRgb;
    auto overlay = [&](size_t i) { return overlaid[i]; };
    EXPECT_EQ(shot.pixels.size(), expected.size());
    if (shot.pixels.size() != expected.size()) return 0;
    uint32_t background = 0;
    bool backgroundSeen = false;
    for (size_t i = 0; i < shot.pixels.size() && !backgroundSeen; ++i)
        if (!expected[i].reached && !overlay(i)) background = shot.pixels[i], backgroundSeen = true;
    int reached = 0, maskDiffers = 0, greyOff = 0, worst = 0, notGrey = 0;
    std::vector<int> levels(256, 0);
    for (size_t i = 0; i < shot.pixels.size(); ++i) {
        const uint32_t px = shot.pixels[i];
        if (overlay(i)) continue;
        const int b = px & 0xFF, g = (px >> 8) & 0xFF, red = (px >> 16) & 0xFF;
        if (!expected[i].reached) {
            maskDiffers += px == background ? 0 : 1;
            continue;
        }
        ++reached;
        ++levels[static_cast<size_t>(expected[i].grey)];
        if (px == background && expected[i].grey != b) {
            ++maskDiffers;
            continue;
        }
        notGrey += b == g && g == red ? 0 : 1;
        const int d = std::abs(b - expected[i].grey);
        worst = std::max(worst, d);
        if (d > 2) ++greyOff;
    }
    EXPECT_GT(reached, static_cast<int>(shot.pixels.size()) / 8);
    EXPECT_LT(std::count(overlaid.begin(), overlaid.end(), true), static_cast<long>(shot.pixels.size()) / 10)
        << "the overlays cover little";
    EXPECT_EQ(notGrey, 0);
    EXPECT_LE(maskDiffers, reached / 100);
    EXPECT_LE(greyOff, reached / 200) << "worst " << worst;
    return static_cast<int>(std::count_if(levels.begin(), levels.end(), [](int n) { return n > 0; }));
}

// "3D MIP" on the CT's cell: the tile shows the maximum projection of the
// series' own voxels as the CPU works it out from the host's volume of the
// same images, with the camera the preset sets (coronal, the full slab,
// the window over the volume's values, the grey table); "2D Axial" then
// shows the plane through the volume's centre, the lungs, spine and
// lesions where the files have them; keys then make it a slab, its
// maximum and its volume rendering.
TEST_F(VolumePluginProgramTest, TheCtsProjectionAndAxialPlaneEqualTheCpuWorkOfTheSeries) {
    SVolumeRun r;
    bool shown = false, axial = false;
    std::string state;
    SWindowPixels mip, plane, slab, slabMip;
    bool keyed[3] = {false, false, false};
    volumetest::SRefVolume ref;
    bool volumeMade = false;
    std::vector<std::string> sliceSops;
    int32_t volumeSmallest = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        SVolumeOpening o;
        CPluginContainer* container = OpenCtWindow(program, file, r, o, shown);
        if (!container) return true;
        const HWND frame = program.Frames().MasterFrameWindow();
        state = container->StateText(1);
        mip = CaptureWindow(frame, container->PluginWindow(), "volume-mip-ct-tile");
        volumeMade = ReferenceVolumeOfState(state, ref, &sliceSops, &volumeSmallest);

        ClickCentre(container->PluginWindow());
        PumpUntil(program, [&] { return CPluginContainer::Active() == container; });
        if (!ChooseView(program, *o.plugin, o.volumeGroup, 32862)) return true;
        axial = PumpUntil(program, [&] { return container->StateText(1).find("view 32862") != std::string::npos; });
        plane = CaptureWindow(frame, container->PluginWindow(), "volume-axial-plane-ct-tile");

        // Keys, the window taking the focus with a click: 7 makes the
        // plane a 20 mm slab, M its maximum, D its volume rendering.
        ClickCentre(container->PluginWindow());
        PumpUntil(program, [&] { return GetFocus() == container->PluginWindow(); });
        auto press = [&](UINT key, const std::string& tile) {
            InjectKey(key, true);
            InjectKey(key, false);
            return PumpUntil(program, [&] { return container->StateText(1).find(tile) != std::string::npos; });
        };
        keyed[0] = press('7', "tile 2 1 10 0\n");
        if (keyed[0]) slab = CaptureWindow(frame, container->PluginWindow(), "volume-axial-avg-slab-ct-tile");
        keyed[1] = press('M', "tile 0 1 10 0\n");
        if (keyed[1]) slabMip = CaptureWindow(frame, container->PluginWindow(), "volume-axial-mip-slab-ct-tile");
        keyed[2] = press('D', "tile 1 1 20 0\n");
        if (keyed[2]) CaptureWindow(frame, container->PluginWindow(), "volume-axial-dvr-slab-ct-tile");
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("volume-plugin-mip.qvs")}, EUntil::Loaded, {}, hooks);
    ResetInput();
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_TRUE(shown) << run.AllMessages();
    ASSERT_TRUE(volumeMade) << state;
    ASSERT_EQ(ref.texels.size(), static_cast<size_t>(ref.dims[0]) * ref.dims[1] * ref.dims[2]);
    // What the host's volume holds, and so the tiles, against the files:
    // the centre voxel of the first, middle and last slice is its file's
    // stored value less the volume's smallest stored value (the sample CT's
    // is not 0).
    ASSERT_EQ(sliceSops.size(), static_cast<size_t>(ref.dims[2]));
    EXPECT_NE(volumeSmallest, 0);
    for (int z : {0, ref.dims[2] / 2, ref.dims[2] - 1}) {
        const size_t centre = static_cast<size_t>(ref.dims[1] / 2) * ref.dims[0] + ref.dims[0] / 2;
        const int32_t stored = StoredValueOfSample(sliceSops[static_cast<size_t>(z)], centre);
        ASSERT_NE(stored, INT32_MIN) << sliceSops[static_cast<size_t>(z)];
        EXPECT_EQ(ref.texels[static_cast<size_t>(z) * ref.dims[0] * ref.dims[1] + centre], stored - volumeSmallest)
            << "slice " << z;
    }
    {
        SCOPED_TRACE("3D MIP");
        const auto cam = PresetCamera(ref, mip.width, mip.height, {1, 0, 0}, {0, 0, -1}, {0, 1, 0});
        ExpectPixelsEqualReference(mip, volumetest::Composite(ref, cam, volumetest::ERefKind::Maximum));
    }
    ASSERT_TRUE(axial);
    {
        SCOPED_TRACE("2D Axial");
        auto cam = PresetCamera(ref, plane.width, plane.height, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
        cam.slabFront = cam.slabBack = 0;
        const int levels = ExpectPixelsEqualReference(plane, volumetest::Composite(ref, cam, volumetest::ERefKind::Average));
        EXPECT_GE(levels, 4) << "air, lung, tissue, bone and the lesions";
    }
    EXPECT_TRUE(keyed[0]) << "7: a 20 mm slab";
    EXPECT_TRUE(keyed[1]) << "M: its maximum";
    EXPECT_TRUE(keyed[2]) << "D: volume rendering, at least the default half thickness";
    for (int k = 0; k < 2; ++k) {
        if (!keyed[k]) continue;
        SCOPED_TRACE(k == 0 ? "7: the mean of a 20 mm slab" : "M: the maximum of a 20 mm slab");
        auto cam = PresetCamera(ref, plane.width, plane.height, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
        cam.slabFront = -10, cam.slabBack = 10;
        ExpectPixelsEqualReference(k == 0 ? slab : slabMip,
                                   volumetest::Composite(ref, cam, k == 0 ? volumetest::ERefKind::Average
                                                                          : volumetest::ERefKind::Maximum));
    }
}

// The tile's "camera" line of a state text: centre, in-plane x and y,
// extent, window scale and offset (12 numbers), or none.
std::vector<double> CameraOfState(const std::string& state) {
    const size_t at = state.find("camera ");
    if (at == std::string::npos) return {};
    std::istringstream line(state.substr(at + 7, state.find('\n', at) - at - 7));
    std::vector<double> out;
    for (double x; line >> x;) out.push_back(x);
    return out.size() == 12 ? out : std::vector<double>{};
}

bool Near(const std::vector<double>& a, const std::vector<double>& b, double tolerance) {
    if (a.size() != b.size() || a.empty()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::fabs(a[i] - b[i]) > tolerance) return false;
    return true;
}

// The state text without its camera line.
std::string WithoutCamera(const std::string& state) {
    const size_t at = state.find("camera ");
    return at == std::string::npos ? state : state.substr(0, at) + state.substr(state.find('\n', at) + 1);
}

// The mouse on the sample CT's "3D MIP" tile as a reader uses it: a
// Shift-drag of 30 pixels turns the volume 30 degrees about the patient's
// long axis (the tile then shows the CPU's maximum projection from that
// side), a drag pans the picture under the mouse, both buttons zoom, the
// wheel steps one slice back, a Shift-drag with the middle button thickens
// the slab of key 7, a right drag widens the window; O switches the
// empty-space skip off in the profile and on again; and the stored layout
// brings the turned, panned and zoomed tile back.
TEST_F(VolumePluginProgramTest, TheMouseTurnsPansZoomsAndSlabsTheTileAndTheLayoutKeepsIt) {
    SVolumeRun r;
    bool shown = false, volumeMade = false, focused = false;
    std::string state0;
    std::vector<double> cam0, turned, panned, zoomed, stepped, windowed;
    bool turnSeen = false, panSeen = false, zoomSeen = false, wheelSeen = false, slabSeen = false, windowSeen = false;
    bool accOff = false, accOn = false, deleted = false, restored = false;
    std::string stateBeforeDelete, restoredState;
    SWindowPixels turnedShot;
    volumetest::SRefVolume ref;
    int width = 0;
    double sinSign = 1, minSpacing = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        SVolumeOpening o;
        CPluginContainer* container = OpenCtWindow(program, file, r, o, shown);
        if (!container) return true;
        const HWND frame = program.Frames().MasterFrameWindow();
        const HWND window = container->PluginWindow();
        state0 = container->StateText(1);
        cam0 = CameraOfState(state0);
        volumeMade = ReferenceVolumeOfState(state0, ref);
        if (cam0.empty() || !volumeMade) return true;
        minSpacing = std::min({ref.spacing[0], ref.spacing[1], ref.spacing[2]});
        RECT client{};
        GetClientRect(window, &client);
        width = client.right;
        POINT c{client.right / 2, client.bottom / 2};
        ClientToScreen(window, &c);
        ClickCentre(window);
        focused = PumpUntil(program, [&] { return GetFocus() == window; });
        auto camera = [&] { return CameraOfState(container->StateText(1)); };
        // A drag of the buttons from the tile's centre by (dx, dy) in
        // steps of a tenth, with the modifier keys held.
        auto drag = [&](std::vector<UINT> buttons, std::vector<UINT> keys, int dx, int dy) {
            for (UINT k : keys) InjectKey(k, true);
            InjectMouseMove(c);
            for (UINT b : buttons) InjectMouseButton(b, true);
            for (int i = 1; i <= 10; ++i) InjectMouseMove(POINT{c.x + dx * i / 10, c.y + dy * i / 10});
            for (auto b = buttons.rbegin(); b != buttons.rend(); ++b) InjectMouseButton(*b, false);
            for (UINT k : keys) InjectKey(k, false);
        };

        // Shift and the left button, 30 pixels to the right: 30 degrees about z.
        drag({VK_LBUTTON}, {VK_SHIFT}, 30, 0);
        const double c30 = std::cos(30 * M_PI / 180), s30 = std::sin(30 * M_PI / 180);
        turnSeen = PumpUntil(program, [&] {
            turned = camera();
            return turned.size() == 12 && std::fabs(turned[3] - c30) < 1e-4 && std::fabs(std::fabs(turned[4]) - s30) < 1e-4;
        });
        if (!turnSeen) return true;
        sinSign = turned[4] > 0 ? 1 : -1;
        turnedShot = CaptureWindow(frame, window, "volume-mip-ct-tile-turned");

        // The left button alone, (20, 10): the picture follows the mouse.
        const double mmPerPixel = 2 * turned[9] / width;
        std::vector<double> expected = turned;
        for (int a = 0; a < 3; ++a) expected[size_t(a)] -= (20 * turned[3 + size_t(a)] + 10 * turned[6 + size_t(a)]) * mmPerPixel;
        drag({VK_LBUTTON}, {}, 20, 10);
        panSeen = PumpUntil(program, [&] { return Near(panned = camera(), expected, 1e-2); });

        // Both buttons, 15 pixels down: the extent 15 mm larger.
        expected = panned;
        expected[9] += 15;
        drag({VK_RBUTTON, VK_LBUTTON}, {}, 0, 15);
        zoomSeen = PumpUntil(program, [&] { return Near(zoomed = camera(), expected, 1e-3); });

        // The wheel toward the reader: one slice (the smallest spacing) back along the view.
        expected = zoomed;
        const double w[3] = {-sinSign * s30, c30, 0};
        for (int a = 0; a < 3; ++a) expected[size_t(a)] -= minSpacing * w[a];
        InjectMouseWheel(-120);
        wheelSeen = PumpUntil(program, [&] { return Near(stepped = camera(), expected, 1e-3); });

        // 7, then Shift and the middle button 20 pixels up: 2 mm thicker on each side.
        InjectKey('7', true);
        InjectKey('7', false);
        PumpUntil(program, [&] { return container->StateText(1).find("tile 0 1 10 0\n") != std::string::npos; });
        drag({VK_MBUTTON}, {VK_SHIFT}, 0, -20);
        slabSeen = PumpUntil(program, [&] {
            const std::string now = container->StateText(1);
            const size_t at = now.find("tile 0 1 ");
            return at != std::string::npos && std::fabs(std::atof(now.c_str() + at + 9) - 12) < 1e-3;
        });

        // The right button, 64 pixels to the right: the window an eighth of the range wider.
        expected = stepped;
        expected[10] = 1 / (1 / stepped[10] + 64.0 / 512);
        drag({VK_RBUTTON}, {}, 64, 0);
        windowSeen = PumpUntil(program, [&] {
            windowed = camera();
            return windowed.size() == 12 && std::fabs(windowed[10] - expected[10]) < 1e-3 * expected[10];
        });

        // O: the empty-space skip off in the profile, and on again.
        const auto acc = [] { return QVGetProfileInt("Corvane Viewer Volume 3D", 0, "voxdepth", "DVRAcc", -1); };
        InjectKey('O', true);
        InjectKey('O', false);
        accOff = PumpUntil(program, [&] { return acc() == 0; });
        InjectKey('O', true);
        InjectKey('O', false);
        accOn = PumpUntil(program, [&] { return acc() == 1; });

        // The page as a stored layout, the window deleted, the layout applied again.
        stateBeforeDelete = container->StateText(1);
        if (CPluginContainer* back = DeleteAndRestore(program, o, deleted)) {
            restored = true;
            restoredState = back->StateText(1);
        }
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("volume-plugin-mouse.qvs")}, EUntil::Loaded, {}, hooks);
    ResetInput();
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_TRUE(shown) << run.AllMessages();
    ASSERT_TRUE(volumeMade) << state0;
    ASSERT_EQ(cam0.size(), 12u) << state0;
    EXPECT_TRUE(focused);
    ASSERT_TRUE(turnSeen) << "Shift-drag: " << ::testing::PrintToString(turned);
    EXPECT_NEAR(turned[5], 0, 1e-4) << "turned about z";
    EXPECT_NEAR(turned[8], -1, 1e-4) << "the tile's up stays the patient's head";
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(turned[size_t(a)], cam0[size_t(a)], 1e-3) << "the centre stays";
    {
        SCOPED_TRACE("3D MIP turned 30 degrees");
        auto cam = PresetCamera(ref, turnedShot.width, turnedShot.height, {turned[3], turned[4], turned[5]},
                                {0, 0, -1}, {-sinSign * std::sin(30 * M_PI / 180), std::cos(30 * M_PI / 180), 0});
        ExpectPixelsEqualReference(turnedShot, volumetest::Composite(ref, cam, volumetest::ERefKind::Maximum));
    }
    EXPECT_TRUE(panSeen) << ::testing::PrintToString(panned);
    EXPECT_TRUE(zoomSeen) << ::testing::PrintToString(zoomed);
    EXPECT_TRUE(wheelSeen) << ::testing::PrintToString(stepped);
    EXPECT_TRUE(slabSeen) << "Shift and the middle button: half thickness 10 → 12";
    EXPECT_TRUE(windowSeen) << ::testing::PrintToString(windowed);
    EXPECT_TRUE(accOff) << "O writes DVRAcc 0";
    EXPECT_TRUE(accOn) << "O again writes DVRAcc 1";
    ASSERT_TRUE(deleted);
    ASSERT_TRUE(restored);
    EXPECT_EQ(WithoutCamera(restoredState), WithoutCamera(stateBeforeDelete));
    EXPECT_TRUE(Near(CameraOfState(restoredState), CameraOfState(stateBeforeDelete), 1e-4))
        << restoredState << "\nagainst\n" << stateBeforeDelete;
}

// A station whose OpenGL cannot be made (here: EGL finds no driver): the
// reader is told why, no empty window stays in the cell, and the viewer
// goes on showing the CT.
TEST_F(VolumePluginProgramTest, WithoutAnOpenGlDeviceTheReaderIsToldAndTheCellKeepsItsImages) {
    setenv("__EGL_VENDOR_LIBRARY_FILENAMES", (home.Root() / "no-such-driver.json").c_str(), 1);
    SVolumeRun r;
    std::string boxText;
    bool cellKept = false, noContainer = false;
    SViewerHooks hooks;
    hooks.onBox = [&](CProgram&, CTQMessageBox& box) {
        boxText = box.GetText();
        box.OnButton(box.ButtonIds().front());
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        SVolumeOpening o;
        if (!OpenMipOnTheCt(program, file, r, o)) return true;
        PumpUntil(program, [&] { return !boxText.empty(); }, std::chrono::seconds(60));
        noContainer = PumpUntil(program, [&] { return CPluginContainer::Live().empty(); });
        cellKept = !dynamic_cast<CPluginContainer*>(o.ctCell->GetContent()) && o.ctCell->GetShownPanel() &&
                   o.ctCell->GetShownPanel()->IsImagePanel();
        SaveWindowPng(program.Frames().MasterFrameWindow(), customize_steps::Picture("volume-plugin-no-device"));
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("volume-plugin-no-gl.qvs")}, EUntil::Loaded, {}, hooks);
    ResetInput();
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_TRUE(r.loaded) << run.AllMessages();
    EXPECT_EQ(boxText.rfind("No volume: the OpenGL 4.5 device could not be made (", 0), 0u) << boxText;
    EXPECT_TRUE(noContainer) << "no empty window stays";
    EXPECT_TRUE(cellKept) << "the cell shows its images";
}

}  // namespace

// The check state of a plug-in's item as the viewer reads it when it shows
// the item (-1: no answer).
int CheckOfItem(CProgram& program, const CPluginDll& plugin, int32_t own) {
    struct SUi final : IPluginCommandUI {
        int check = -1;
        void Enable(bool) override {}
        void SetCheck(int state) override { check = state; }
    } ui;
    program.Plugins().DispatchCommand(HostCommand(plugin, own), -1, &ui, nullptr);
    return ui.check;
}

// The annotation line of a state text ("annotation 0 3 x1 y1 z1 x2 y2 z2"): its points, or none.
bool DistanceOfState(const std::string& state, volumetest::SV3& a, volumetest::SV3& b) {
    const size_t at = state.find("annotation 0 3 ");
    if (at == std::string::npos) return false;
    std::istringstream line(state.substr(at + 15, state.find('\n', at) - at - 15));
    return static_cast<bool>(line >> a.x >> a.y >> a.z >> b.x >> b.y >> b.z);
}

// The label of a measurement where the window draws it: the pixels of the
// expected text, drawn as the window draws it (the overlay font, the
// colour and its shadow a pixel right and down) at the place the figure
// gives, against the window's pixels (0xRRGGBB; the drawing's bytes are
// blue, green, red, alpha); the count of differing pixels and of the
// label's own.
struct SLabelMatch {
    int differing = 0, inked = 0;
};
// The overlay font and the measurements' colour and shadow (0x00BBGGRR)
// as the viewer gives them to the plug-in; asked while the viewer runs.
struct SMeasureLook {
    std::string face = "Sans";
    int size = 15;
    uint32_t colour = 0x00FFFF, shadow = 0;
    void Ask() {
        LOGFONT font{};
        if (QVGetLogFont(&font, 3, 0, 10.0) != 0 && font.lfFaceName[0]) {
            face = font.lfFaceName;
            if (font.lfHeight < 0) size = -font.lfHeight;
        }
        const int c8 = QVGetConfigurableColor(8, -1);
        if (c8 >= 0) colour = static_cast<uint32_t>(c8) & 0xFFFFFFu;
        shadow = QVGetShadowColor(colour) & 0xFFFFFFu;
    }
};

// The label with its top left at (x, y), or (centred) placed over the
// line from (x1, y1) to (x2, y2) as a distance's label is.
SLabelMatch CompareLabelAt(const SWindowPixels& shot, const SMeasureLook& look, const std::string& label, float x,
                           float y) {
    SLabelMatch m;
    vexel::jGlText text(look.face, look.size);
    const uint32_t colour = look.colour, shadow = look.shadow;
    int w = 0, h = 0;
    text.MeasureText(label, w, h);
    std::vector<uint8_t> drawn(static_cast<size_t>(shot.width) * shot.height * 4, 0);
    text.DrawText(drawn, shot.width, shot.height, x + 1, y + 1, shadow | 0xFF000000u, label);
    text.DrawText(drawn, shot.width, shot.height, x, y, colour | 0xFF000000u, label);
    // What the text put down (its alpha byte), in 0xRRGGBB as the shot holds pixels.
    for (int py = std::max(0, static_cast<int>(y)); py < std::min(shot.height, static_cast<int>(y) + h + 2); ++py)
        for (int px = std::max(0, static_cast<int>(x)); px < std::min(shot.width, static_cast<int>(x) + w + 2); ++px) {
            const size_t i = static_cast<size_t>(py) * shot.width + px;
            if (drawn[i * 4 + 3] == 0) continue;
            const uint32_t expected = drawn[i * 4 + 2] << 16 | drawn[i * 4 + 1] << 8 | drawn[i * 4];
            ++m.inked;
            if (shot.pixels[i] != expected) ++m.differing;
        }
    return m;
}

SLabelMatch CompareLabel(const SWindowPixels& shot, const SMeasureLook& look, const std::string& label, float x1,
                         float y1, float x2, float y2) {
    vexel::jGlText text(look.face, look.size);
    int w = 0, h = 0;
    text.MeasureText(label, w, h);
    return CompareLabelAt(shot, look, label, 0.5f * (x1 + x2) - 0.5f * static_cast<float>(w),
                          std::min(y1, y2) - static_cast<float>(h) - 5);
}

// "2D Axial" on the sample CT, then Extensions ▸ "Volume 3D" ▸ "Linear
// measurement" and a drag of 90 pixels across the plane: the window keeps
// a distance between the plane's points under the press and the release,
// whose label reads the length the files' geometry gives (the preset fits
// the volume's box of columns x spacing into the window) in the viewer's
// unit, drawn over the line; the stored layout brings it back with its
// label; a drag with Shift and the right button shows the measuring line
// in the picture only while it lasts; "Modality value" and a drag from a
// point draw a sphere through the pointer, which the layout keeps too; a
// right click with a tool removes the measurement under it, or ends the
// tool.
TEST_F(VolumePluginProgramTest, ALinearMeasurementOnThePlaneReadsTheFilesLengthAndTheLayoutKeepsIt) {
    SVolumeRun r;
    bool shown = false, axial = false, measured = false, deleted = false, restored = false, volumeMade = false;
    bool toolOn = false, sphereToolOn = false, sphered = false, thirdMade = false, thirdGone = false, toolEnded = false;
    SMeasureLook look;
    POINT centre{};
    std::string state, restoredState, unit;
    SWindowPixels drawnShot, restoredShot, beforeShot;
    volumetest::SRefVolume ref;
    POINT a{}, b{};
    size_t measuringPixels = 0;
    bool measuringGone = false;
    SWindowPixels measuringShot;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        SVolumeOpening o;
        CPluginContainer* container = OpenCtWindow(program, file, r, o, shown);
        if (!container) return true;
        const HWND frame = program.Frames().MasterFrameWindow();
        const HWND window = container->PluginWindow();
        volumeMade = ReferenceVolumeOfState(container->StateText(1), ref);
        ClickCentre(window);
        PumpUntil(program, [&] { return CPluginContainer::Active() == container; });
        if (!ChooseView(program, *o.plugin, o.volumeGroup, 32862)) return true;
        axial = PumpUntil(program, [&] { return container->StateText(1).find("view 32862") != std::string::npos; });
        if (!ChooseView(program, *o.plugin, o.volumeGroup, 50010)) return true;
        // The item is checked once the window has its tool, as the viewer asks when it shows its items.
        toolOn = PumpUntil(program, [&] { return CheckOfItem(program, *o.plugin, 50010) == 1; });
        RECT client{};
        GetClientRect(window, &client);
        a = POINT{client.right / 2 - 40, client.bottom / 2 + 30};
        b = POINT{client.right / 2 + 50, client.bottom / 2 + 30};
        POINT sa = a, sb = b;
        ClientToScreen(window, &sa);
        ClientToScreen(window, &sb);
        beforeShot = CaptureWindow(frame, window, "volume-axial-plane-ct-tile");
        InjectMouseMove(sa);
        InjectMouseButton(VK_LBUTTON, true);
        for (int i = 1; i <= 10; ++i) InjectMouseMove(POINT{sa.x + (sb.x - sa.x) * i / 10, sa.y});
        InjectMouseButton(VK_LBUTTON, false);
        measured = PumpUntil(program, [&] { return container->StateText(1).find("annotation 0 3 ") != std::string::npos; });
        state = container->StateText(1);
        drawnShot = CaptureWindow(frame, window, "volume-axial-measurement-ct-tile");
        look.Ask();
        char* u = QVGetMeasurementUnit();
        unit = u ? u : "";
        QVFree(u);

        // Shift and the right button: the measuring line while the drag
        // lasts, 60 pixels along the row 80 above the measurement.
        const int c8 = QVGetConfigurableColor(8, -1);
        const uint32_t lineRgb = c8 < 0 ? 0x00FF00u : ((c8 & 0xFF) << 16 | (c8 & 0xFF00) | (c8 >> 16 & 0xFF));
        auto rowPixels = [&] {
            RedrawWindow(frame, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
            RECT f{};
            GetWindowRect(frame, &f);
            POINT origin{0, 0};
            ClientToScreen(window, &origin);
            auto surface = GetWindowSurface(frame);
            size_t n = 0;
            for (int x = a.x + 1; surface && x < a.x + 60; ++x)
                n += (surface->Pixel(origin.x - f.left + x, origin.y - f.top + a.y - 80) & 0xFFFFFF) == lineRgb;
            return n;
        };
        const POINT m0{sa.x, sa.y - 80};
        InjectKey(VK_SHIFT, true);
        InjectMouseMove(m0);
        InjectMouseButton(VK_RBUTTON, true);
        for (int i = 1; i <= 10; ++i) InjectMouseMove(POINT{m0.x + 6 * i, m0.y});
        PumpUntil(program, [&] { return (measuringPixels = rowPixels()) >= 55; });
        {
            RECT f{};
            GetWindowRect(frame, &f);
            POINT origin{0, 0};
            ClientToScreen(window, &origin);
            if (auto surface = GetWindowSurface(frame)) {
                measuringShot.width = client.right, measuringShot.height = client.bottom;
                for (int y = 0; y < client.bottom; ++y)
                    for (int x = 0; x < client.right; ++x)
                        measuringShot.pixels.push_back(surface->Pixel(origin.x - f.left + x, origin.y - f.top + y) & 0xFFFFFF);
            }
        }
        InjectMouseButton(VK_RBUTTON, false);
        InjectKey(VK_SHIFT, false);
        measuringGone = PumpUntil(program, [&] { return rowPixels() == 0; });

        // "Modality value": a drag of 20 pixels down from a point below the
        // line draws a sphere of that radius around it; its "Linear
        // measurement" item is no longer checked.
        if (!ChooseView(program, *o.plugin, o.volumeGroup, 50011)) return true;
        sphereToolOn = PumpUntil(program, [&] {
            return CheckOfItem(program, *o.plugin, 50011) == 1 && CheckOfItem(program, *o.plugin, 50010) == 0;
        });
        centre = POINT{client.right / 2, client.bottom / 2 + 110};
        POINT sc = centre;
        ClientToScreen(window, &sc);
        InjectMouseMove(sc);
        InjectMouseButton(VK_LBUTTON, true);
        for (int i = 1; i <= 10; ++i) InjectMouseMove(POINT{sc.x, sc.y + 2 * i});
        InjectMouseButton(VK_LBUTTON, false);
        sphered = PumpUntil(program, [&] { return container->StateText(1).find("annotation 1 2 ") != std::string::npos; });
        state = container->StateText(1);

        // A third measurement, then right clicks with the tool: on it, it
        // goes; off every measurement, the tool ends.
        auto rightClick = [&](POINT p) {
            ClientToScreen(window, &p);
            InjectMouseMove(p);
            InjectMouseButton(VK_RBUTTON, true);
            InjectMouseButton(VK_RBUTTON, false);
        };
        if (!ChooseView(program, *o.plugin, o.volumeGroup, 50010) ||
            !PumpUntil(program, [&] { return CheckOfItem(program, *o.plugin, 50010) == 1; }))
            return true;
        POINT t0{client.right / 2 - 60, client.bottom / 2 + 200};
        ClientToScreen(window, &t0);
        InjectMouseMove(t0);
        InjectMouseButton(VK_LBUTTON, true);
        for (int i = 1; i <= 10; ++i) InjectMouseMove(POINT{t0.x + 4 * i, t0.y});
        InjectMouseButton(VK_LBUTTON, false);
        thirdMade = PumpUntil(program, [&] { return container->StateText(1).find("annotation 2 3 ") != std::string::npos; });
        rightClick(POINT{client.right / 2 - 40, client.bottom / 2 + 200});
        thirdGone = PumpUntil(program, [&] {
            const std::string now = container->StateText(1);
            return now.find("annotation 2 ") == std::string::npos && now.find("annotation 1 2 ") != std::string::npos;
        });
        rightClick(POINT{client.right / 2 + 100, client.bottom / 2 + 250});
        toolEnded = PumpUntil(program, [&] { return CheckOfItem(program, *o.plugin, 50010) == 0; });
        state = container->StateText(1);

        if (CPluginContainer* back = DeleteAndRestore(program, o, deleted)) {
            restored = true;
            restoredState = back->StateText(1);
            restoredShot = CaptureWindow(frame, back->PluginWindow(), "volume-axial-measurements-ct-tile");
        }
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("volume-plugin-measure.qvs")}, EUntil::Loaded, {}, hooks);
    ResetInput();
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_TRUE(shown) << run.AllMessages();
    ASSERT_TRUE(volumeMade);
    ASSERT_TRUE(axial);
    ASSERT_TRUE(toolOn) << "\"Linear measurement\" checked";
    ASSERT_TRUE(measured) << state;
    volumetest::SV3 p, q;
    ASSERT_TRUE(DistanceOfState(state, p, q)) << state;
    // The preset's camera from the files' geometry: the plane's millimetres a pixel.
    const auto cam = PresetCamera(ref, drawnShot.width, drawnShot.height, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    const double mmPerPixel = 2 * cam.extent / drawnShot.width;
    const double length = std::sqrt((q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y) + (q.z - p.z) * (q.z - p.z));
    EXPECT_NEAR(length, 90 * mmPerPixel, 1e-3);
    EXPECT_NEAR(q.y - p.y, 0, 1e-4);
    EXPECT_NEAR(p.z, cam.centre.z, 1e-3) << "on the plane through the volume's centre";
    EXPECT_NEAR(p.x, cam.centre.x + (a.x - drawnShot.width / 2.0) * mmPerPixel, 1e-2);
    ASSERT_EQ(unit, "mm") << "the fixture's unit";
    char label[32];
    std::snprintf(label, sizeof label, "%.1f %s", 90 * mmPerPixel, unit.c_str());
    {
        SCOPED_TRACE(label);
        const SLabelMatch drawn = CompareLabel(drawnShot, look, label, float(a.x), float(a.y), float(b.x), float(b.y));
        EXPECT_GT(drawn.inked, 40);
        EXPECT_EQ(drawn.differing, 0);
        const SLabelMatch before = CompareLabel(beforeShot, look, label, float(a.x), float(a.y), float(b.x), float(b.y));
        EXPECT_GT(before.differing, before.inked / 2) << "no label before the measurement";
    }
    EXPECT_GE(measuringPixels, 55u) << "the measuring line during the drag";
    EXPECT_TRUE(measuringGone) << "and gone after it";
    {
        // Its length, between the plane's points under the press and the
        // pointer, at the middle of the two and 24 pixels above them.
        char length[32];
        std::snprintf(length, sizeof length, "%.1f %s", 60 * mmPerPixel, unit.c_str());
        SCOPED_TRACE(length);
        const SLabelMatch shown = CompareLabelAt(measuringShot, look, length, float(a.x) + 30, float(a.y - 80) - 24);
        EXPECT_GT(shown.inked, 40);
        EXPECT_EQ(shown.differing, 0);
    }
    ASSERT_TRUE(deleted);
    ASSERT_TRUE(restored);
    EXPECT_NE(restoredState.find(state.substr(state.find("annotation 0 3 "), state.find('\n', state.find("annotation 0 3 ")) -
                                                                                   state.find("annotation 0 3 "))),
              std::string::npos)
        << restoredState;
    const SLabelMatch back = CompareLabel(restoredShot, look, label, float(a.x), float(a.y), float(b.x), float(b.y));
    EXPECT_GT(back.inked, 40);
    EXPECT_EQ(back.differing, 0) << "the label comes back with the layout";

    EXPECT_TRUE(thirdMade);
    EXPECT_TRUE(thirdGone) << "a right click with the tool on a measurement removes it, and it alone";
    EXPECT_TRUE(toolEnded) << "a right click off the measurements ends the tool";
    EXPECT_EQ(Count(state, "annotation "), 2u) << state;

    // The sphere: its centre the plane's point under the press, its radius
    // the 20 pixels dragged, and the circle the plane cuts from it drawn
    // through the points 20 pixels left, right, above and below the centre.
    ASSERT_TRUE(sphereToolOn) << "\"Modality value\" checked, \"Linear measurement\" not";
    ASSERT_TRUE(sphered) << state;
    const size_t at = state.find("annotation 1 2 ");
    std::istringstream sphereLine(state.substr(at + 15, state.find('\n', at) - at - 15));
    double cx = 0, cy = 0, cz = 0, radius = 0;
    ASSERT_TRUE(static_cast<bool>(sphereLine >> cx >> cy >> cz >> radius)) << state;
    EXPECT_NEAR(radius, 20 * mmPerPixel, 1e-3);
    EXPECT_NEAR(cx, cam.centre.x + (centre.x - drawnShot.width / 2.0) * mmPerPixel, 1e-2);
    EXPECT_NEAR(cz, cam.centre.z, 1e-3);
    EXPECT_NE(restoredState.find(state.substr(at, state.find('\n', at) - at)), std::string::npos) << restoredState;
    const uint32_t rgb = (look.colour & 0xFF) << 16 | (look.colour & 0xFF00) | (look.colour >> 16 & 0xFF);
    auto near = [&](int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (restoredShot.pixels[size_t(y + dy) * restoredShot.width + size_t(x + dx)] == rgb) return true;
        return false;
    };
    ASSERT_EQ(restoredShot.pixels.size(), size_t(restoredShot.width) * restoredShot.height);
    for (const POINT& p : {POINT{centre.x - 20, centre.y}, POINT{centre.x + 20, centre.y}, POINT{centre.x, centre.y - 20},
                           POINT{centre.x, centre.y + 20}})
        EXPECT_TRUE(near(p.x, p.y)) << p.x << "," << p.y;
    EXPECT_FALSE(near(centre.x, centre.y)) << "a circle, not a disc";
}
