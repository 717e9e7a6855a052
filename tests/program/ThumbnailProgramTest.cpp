// The thumbnail panel of qvstation on the sample study, driven as the user
// does: the master frame's panel shows the patient ("QV^Sample", shown as
// the study list names it), the study
// header and one thumbnail per series with its picture; a double click on
// the MR series places it in the active cell, a drag of the CR thumbnail
// onto the second monitor's frame puts it into the cell there.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/frames/FrameClient.h"
#include "app/program/ShellFrames.h"
#include "app/shell/AppShell.h"
#include "app/shell/EmbeddedImages.h"
#include "app/frames/MainFrame.h"
#include "app/frames/SplitterWnd.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "documents/DocumentHanging.h"
#include "layout/GridCell.h"
#include "layout/GridHost.h"
#include "layout/GridPage.h"
#include "layout/ImageCellPanel.h"
#include "dicom/PSData.h"
#include "layout/GridCollection.h"
#include "layout/VirtualHP.h"
#include "layout/ThumbnailMenu.h"
#include "layout/ThumbnailPanelWnd.h"
#include "platform/MessageQueue.h"
#include "tests/program/ActivePanelSupport.h"
#include "tests/program/CustomizeSteps.h"
#include "tests/documents/TilePixels.h"
#include "tests/layout/ThumbnailWorld.h"
#include "tests/program/ProgramTestSupport.h"
#include "layout/StudyPanel.h"
#include "tests/program/ScreenReference.h"
#include "widgets/IconManager.h"
#include "widgets/Scrollbar.h"
#include "tests/program/SharedReadingSupport.h"
#include "tests/program/ThumbnailMenuSupport.h"
#include "widgets/ToolbarMetrics.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

namespace thumbnails_program {

using namespace program_test;

class ThumbnailProgramTest : public ArchiveProgramTest {};

void Pump(CProgram& program) {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (PutBackQuit(m)) return;
        if (program.App().MessageLoop().PreTranslateMessage(m)) continue;
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
}

std::string Modality(CDcvGroup& group) {
    std::string value;
    CDcvImage* first = group.GetImage(0);
    return first && first->GetTagString(0x00080060, value) ? value : std::string();
}

CPanelGroup* ThumbnailOf(CTHPanelStudy& panel, const char* modality) {
    for (CPanelGroup* g : panel.GroupItems())
        if (g->GetGroup() && Modality(*g->GetGroup()) == modality) return g;
    return nullptr;
}

// The series the cell's image panel shows (its first tile's).
CDcvGroup* SeriesInCell(CGridCell* cell) {
    auto* content = cell ? dynamic_cast<CImageCellPanel*>(cell->GetContent()) : nullptr;
    CTileImg* tile = content ? content->Panel().GetFirstViewTile() : nullptr;
    CDcvImage* image = tile ? tile->GetImage() : nullptr;
    return image ? dynamic_cast<CDcvGroup*>(image->GetGroup()) : nullptr;
}

POINT ScreenCentre(CTHPanelStudy& panel, const IPanelVisibleItem* item) {
    const RECT r = panel.ClientRectOf(item);
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(panel.GetSafeHwnd(), &p);
    return p;
}

void UseThePanel(CProgram& program, int& checked) {
    ResetInput();
    // A slow machine keeps the two clicks of a double click together.
    SetDoubleClickTime(5000);
    std::vector<HWND> frames = program.Frames().MainFrameWindows();
    ASSERT_GE(frames.size(), 2u);
    CQVMainFrm* master = CQVMainFrm::FromWindow(program.Frames().MasterFrameWindow());
    ASSERT_TRUE(master && master->Splitter() && master->Splitter()->Thumbnails());
    CTHPanelStudy& panel = *master->Splitter()->Thumbnails();
    ASSERT_TRUE(IsWindowVisible(panel.GetSafeHwnd()));

    // The patient, the study header and one thumbnail per series.
    const std::vector<CPanelStudy*> studies = panel.StudyItems();
    ASSERT_EQ(studies.size(), 1u);
    ASSERT_FALSE(studies[0]->HeaderLines().empty());
    // The "Study Header" template of its modality: the patient's name, then
    // the study date and the modality.
    EXPECT_EQ(studies[0]->HeaderLines(), (std::vector<std::string>{"QV^Sample", "20240315 - CT"}));
    const size_t series = program.Hanging()->Source().ListSeries().size();
    EXPECT_EQ(panel.GroupItems().size(), series);
    CPanelGroup* mr = ThumbnailOf(panel, "MR");
    CPanelGroup* cr = ThumbnailOf(panel, "CR");
    ASSERT_TRUE(mr && cr) << "the sample study has an MR and a CR series";

    // The pictures are drawn: the MR thumbnail's image area is not blank.
    panel.ScrollIntoView(mr);
    UpdateWindow(master->GetSafeHwnd());
    auto surface = GetWindowSurface(master->GetSafeHwnd());
    ASSERT_TRUE(surface);
    const RECT item = panel.ClientRectOf(mr);
    const RECT image = mr->ImageRect();
    POINT origin{item.left + image.left, item.top + image.top};
    MapWindowPoints(panel.GetSafeHwnd(), master->GetSafeHwnd(), &origin, 1);
    const uint32_t background = surface->Pixel(origin.x, origin.y);
    int differing = 0;
    for (int y = 0; y < image.Height(); y += 2)
        for (int x = 0; x < image.Width(); x += 2)
            differing += surface->Pixel(origin.x + x, origin.y + y) != background ? 1 : 0;
    EXPECT_GT(differing, 20) << "the MR picture shows";
    surface->SavePng((std::filesystem::temp_directory_path() / "qvstation-thumbnails.png").string());

    // A double click on the MR thumbnail: the series fills the active cell.
    CGridCell* active = master->ActiveCell();
    ASSERT_NE(active, nullptr);
    const POINT at = ScreenCentre(panel, mr);
    for (int i = 0; i < 2; ++i) {
        InjectMouseMove(at);
        InjectMouseButton(VK_LBUTTON, true);
        InjectMouseButton(VK_LBUTTON, false);
        Pump(program);
    }
    EXPECT_EQ(SeriesInCell(master->ActiveCell()), mr->GetGroup());

    // The CR thumbnail dragged onto the second monitor's frame.
    CQVMainFrm* second = nullptr;
    for (HWND h : frames)
        if (h != program.Frames().MasterFrameWindow()) second = CQVMainFrm::FromWindow(h);
    ASSERT_TRUE(second && second->Client() && second->Client()->GetShownPage());
    CGridPage* page = second->Client()->GetShownPage();
    ASSERT_FALSE(page->Cells().empty());
    CGridCell* cell = page->Cells().front().get();
    const RECT cellRect = cell->GetRect();
    POINT target{(cellRect.left + cellRect.right) / 2, (cellRect.top + cellRect.bottom) / 2};
    ClientToScreen(page->GetSafeHwnd(), &target);
    ASSERT_EQ(CQVMainFrm::CellAtScreenPoint(target), cell);
    panel.ScrollIntoView(cr);
    Pump(program);
    const POINT from = ScreenCentre(panel, cr);
    InjectMouseMove(from);
    InjectMouseButton(VK_LBUTTON, true);
    Pump(program);
    InjectMouseMove(target);
    Pump(program);
    EXPECT_NE(CTHDraggedPanel::Current(), nullptr) << "the drag started";
    InjectMouseMove(POINT{target.x + 3, target.y + 3});  // well inside the cell
    InjectMouseButton(VK_LBUTTON, false);
    Pump(program);
    EXPECT_EQ(CTHDraggedPanel::Current(), nullptr);
    EXPECT_EQ(SeriesInCell(cell), cr->GetGroup());
    // The cell shows the radiograph: its middle is not the empty background.
    UpdateWindow(second->GetSafeHwnd());
    auto secondSurface = GetWindowSurface(second->GetSafeHwnd());
    ASSERT_TRUE(secondSurface);
    POINT cellCentre{(cellRect.left + cellRect.right) / 2, (cellRect.top + cellRect.bottom) / 2};
    MapWindowPoints(page->GetSafeHwnd(), second->GetSafeHwnd(), &cellCentre, 1);
    EXPECT_NE(secondSurface->Pixel(cellCentre.x, cellCentre.y) & 0xFFFFFFu, 0u);
    secondSurface->SavePng((std::filesystem::temp_directory_path() / "qvstation-thumbnail-drop.png").string());
    SetDoubleClickTime(0);
    ResetInput();
    checked = 1;
}

TEST_F(ThumbnailProgramTest, TheStripShowsTheStudyAndPlacesSeriesByDoubleClickAndDrag) {
    CheckWhenLoaded("thumbs.qvs", UseThePanel);
}

// A series thumbnail dropped on the bottom left corner of a cell's image
// panel (its insert area, the size of its scout inset) becomes that panel's
// scout inset: the panel keeps its series and shows the dropped image small
// in the corner. Dropped in the middle of the cell, the series fills it.
void DropIntoTheInsertArea(CProgram& program, int& checked) {
    ResetInput();
    CQVMainFrm* master = CQVMainFrm::FromWindow(program.Frames().MasterFrameWindow());
    ASSERT_TRUE(master && master->Splitter() && master->Splitter()->Thumbnails());
    CTHPanelStudy& strip = *master->Splitter()->Thumbnails();
    CGridCell* cell = master->ActiveCell();
    auto* content = cell ? dynamic_cast<CImageCellPanel*>(cell->GetContent()) : nullptr;
    ASSERT_NE(content, nullptr) << "the active cell shows a series";
    CImagePanel& panel = content->Panel();
    CDcvGroup* shown = SeriesInCell(cell);
    CPanelGroup* cr = ThumbnailOf(strip, "CR");
    ASSERT_TRUE(shown && cr && cr->GetGroup() != shown) << "the cell shows another series than the CR";
    EXPECT_EQ(panel.GetPipView(), nullptr);
    RECT r{};
    GetWindowRect(panel.GetSafeHwnd(), &r);
    CAppShell* shell = program.Frames().Shell();
    ASSERT_NE(shell, nullptr);
    // The pointer's shape during the drag is the cursor table's entry.
    auto expectCursor = [&](int entry) {
        ASSERT_NE(CTHDraggedPanel::Current(), nullptr);
        EXPECT_EQ(CTHDraggedPanel::Current()->CursorEntry(), entry);
        ASSERT_NE(shell->Images().Cursor(entry), nullptr) << "the table has entry " << entry;
        EXPECT_EQ(GetCursor(), shell->Images().Cursor(entry)) << "the pointer shows entry " << entry;
    };
    // cursor: the entry shown over the target (61 the insert area, 59 a
    // move); Control held over it on the way shows 60 until it is let go.
    auto drop = [&](POINT target, int cursor) {
        strip.ScrollIntoView(cr);
        Pump(program);
        InjectMouseMove(ScreenCentre(strip, cr));
        InjectMouseButton(VK_LBUTTON, true);
        Pump(program);
        InjectMouseMove(POINT{target.x + 6, target.y - 6});
        Pump(program);
        EXPECT_NE(CTHDraggedPanel::Current(), nullptr) << "the drag started";
        InjectMouseMove(target);
        Pump(program);
        expectCursor(cursor);
        if (cursor == 59) {
            InjectKey(VK_CONTROL, true);
            InjectMouseMove(POINT{target.x + 1, target.y});
            Pump(program);
            expectCursor(60);
            InjectKey(VK_CONTROL, false);
            InjectMouseMove(target);
            Pump(program);
            expectCursor(59);
        }
        InjectMouseButton(VK_LBUTTON, false);
        Pump(program);
        EXPECT_EQ(CTHDraggedPanel::Current(), nullptr);
    };
    // Scout insets show only while the user has "Show scout overlays" on.
    EXPECT_EQ(customize_steps::RunWithInt(*program.App().Commands(), "SetScoutOverlay", 1), 0);
    // The corner: a tenth of the panel in from its bottom left.
    drop(POINT{r.left + (r.right - r.left) / 10, r.bottom - (r.bottom - r.top) / 10}, 61);
    // (Otherwise the panel went with its series, and nothing of it may be read.)
    ASSERT_EQ(SeriesInCell(cell), shown) << "the panel keeps its series";
    ASSERT_NE(panel.GetPipView(), nullptr) << "the dropped image is the inset";
    CTileView& inset = *panel.GetPipView();
    ASSERT_NE(inset.GetTile(), nullptr);
    EXPECT_EQ(inset.GetTile()->GetImage(), cr->GetImage());
    EXPECT_EQ(panel.m_nPipCorner, 2);
    EXPECT_TRUE(IsWindowVisible(inset.GetSafeHwnd()));
    RECT box{};
    GetWindowRect(inset.GetSafeHwnd(), &box);
    EXPECT_EQ(box.left - r.left, r.bottom - box.bottom) << "in the bottom left corner";
    EXPECT_LT(box.right - box.left, (r.right - r.left) / 2);
    // On the screen the inset shows the radiograph, not the panel's image.
    PaintAll();
    const auto pixels = PaintedView(inset);
    const int w = pixels->screen.right - pixels->screen.left, h = pixels->screen.bottom - pixels->screen.top;
    int lit = 0;
    for (int y = 2; y < h - 2; y += 2)
        for (int x = 2; x < w - 2; x += 2) lit += (pixels->Shown(x, y) & 0xFF) > 16;
    EXPECT_GT(lit, (w / 2) * (h / 2) / 10) << "the radiograph shows in the inset";
    if (const char* screens = std::getenv("QV_SAVE_SCREENS")) {
        UpdateWindow(master->GetSafeHwnd());
        if (auto surface = GetWindowSurface(master->GetSafeHwnd()))
            surface->SavePng(std::string(screens) + "/thumbnail_dropped_as_inset.png");
    }
    // The middle of the cell: the series fills it.
    drop(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}, 59);
    EXPECT_EQ(SeriesInCell(cell), cr->GetGroup());
    ResetInput();
    checked = 1;
}

TEST_F(ThumbnailProgramTest, ASeriesDroppedOnAPanelsCornerBecomesItsScoutInset) {
    CheckWhenLoaded("thumbs.qvs", DropIntoTheInsertArea);
}

// The series' status icons are drawn when the viewer makes its strip, at
// the strip's icon size, not at the first study's first paint: the icons
// the strip holds before the study comes are the ones the loaded study's
// thumbnails show on the screen.
TEST_F(ThumbnailProgramTest, TheStripsStatusIconsAreMadeBeforeTheStudyAndShownFromThere) {
    std::vector<STQIcon*> atStart;
    bool checked = false;
    auto stripOf = [](CProgram& program) -> CTHPanelStudy* {
        CQVMainFrm* master = CQVMainFrm::FromWindow(program.Frames().MasterFrameWindow());
        return master && master->Splitter() ? master->Splitter()->Thumbnails() : nullptr;
    };
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) {
        if (CTHPanelStudy* strip = stripOf(program)) {
            EXPECT_TRUE(strip->GroupItems().empty()) << "no study yet";
            atStart = strip->KeptStatusIcons();
            for (STQIcon* icon : atStart) icon->AddRef();
        }
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CTHPanelStudy* strip = stripOf(program);
        if (!strip) return true;
        UpdateWindow(strip->GetSafeHwnd());
        checked = true;
        const std::vector<STQIcon*>& kept = strip->KeptStatusIcons();
        EXPECT_EQ(kept, atStart) << "the strip holds the icons it had before the study";
        // A thumbnail's first icon on the screen: the opaque pixels of the
        // kept bitmap, where the item drew it.
        const SThumbnailMetrics& m = strip->ThumbMetrics();
        const std::shared_ptr<CPixelSurface> screen = CaptureScreen();
        EXPECT_TRUE(screen) << "the screen is captured";
        if (!screen) return true;
        const int x0 = GetSystemMetrics(SM_XVIRTUALSCREEN), y0 = GetSystemMetrics(SM_YVIRTUALSCREEN);
        int compared = 0, differing = 0;
        for (CPanelGroup* item : strip->GroupItems()) {
            if (item->DrawnIcons().empty()) continue;
            const auto icon = std::find_if(kept.begin(), kept.end(), [&](STQIcon* k) { return k->id == item->DrawnIcons().front(); });
            if (icon == kept.end()) continue;
            const RECT r = strip->ClientRectOf(item);
            POINT at{r.left + m.gap + m.border, r.top + m.gap + m.headerHeight + 2 * m.border};
            ClientToScreen(strip->GetSafeHwnd(), &at);
            const gfx::CBitmap& bitmap = *(*icon)->bitmap;
            // Only an icon the window shows whole: one cut by the strip's
            // edge shows what lies beyond it.
            POINT inside{r.left + m.gap + m.border, r.top + m.gap + m.headerHeight + 2 * m.border};
            const RECT client = strip->GetClientRect();
            if (!client.Contains(inside) ||
                !client.Contains(POINT{inside.x + bitmap.Width() - 1, inside.y + bitmap.Height() - 1}))
                continue;
            for (int y = 0; y < bitmap.Height(); ++y)
                for (int x = 0; x < bitmap.Width(); ++x) {
                    const gfx::Color want = bitmap.GetPixel(x, y);
                    if (want.A() != 255) continue;
                    ++compared;
                    const uint32_t got = screen->Pixel(at.x - x0 + x, at.y - y0 + y) & 0xFFFFFFu;
                    differing += got != (want.argb & 0xFFFFFFu);
                }
        }
        EXPECT_GT(compared, 20) << "a thumbnail shows a status icon";
        EXPECT_EQ(differing, 0) << "of " << compared << " opaque icon pixels";
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("thumbs.qvs")}, EUntil::Loaded, {}, hooks);
    for (STQIcon* icon : atStart) icon->Release();
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_EQ(atStart.size(), 3u) << "the viewer's strip holds the status icons from its start";
    EXPECT_TRUE(checked);
}

// A study item with its series section, the thumbnails stacked by their
// image counts, beside the grid and above it, at 100 and 200 percent.
TEST_F(ThumbnailProgramTest, StudyItemsMatchTheirReferencePictures) {
    qvtest::SThumbWorld world({1, 3, 5, 9});
    qvtest::STestSource source(world);
    struct SCase {
        float unit;
        bool strip;
        const char* name;
    } cases[] = {{32, false, "thumbnails-side-100"},
                 {64, false, "thumbnails-side-200"},
                 {32, true, "thumbnails-strip-100"},
                 {64, true, "thumbnails-strip-200"}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CToolbarMetrics metrics{nullptr, c.unit, 3, 0.75f, 0.48f};
        qvtest::SPanelHost h(source, metrics, c.strip, c.strip ? RECT{0, 0, 1240, 300} : RECT{0, 0, 300, 780});
        UpdateWindow(h.host.GetSafeHwnd());
        auto surface = GetWindowSurface(h.host.GetSafeHwnd());
        ASSERT_TRUE(surface);
        EXPECT_TRUE(MatchesPictureReference(*surface, c.name, 1));
    }
}

// The archive's presentation state in the strip: its section shows one
// thumbnail drawing the state's slice, with the state's kind icon; a right
// click on the section's band opens its menu, whose first entry stacks the
// state into the active cell as the state shows it, and whose "Open study PS
// page" entry opens it on a new page.
void UseTheStateSection(CProgram& program, int& checked) {
    ResetInput();
    SetDoubleClickTime(5000);
    CQVMainFrm* master = CQVMainFrm::FromWindow(program.Frames().MasterFrameWindow());
    ASSERT_TRUE(master && master->Splitter() && master->Splitter()->Thumbnails());
    CTHPanelStudy& panel = *master->Splitter()->Thumbnails();
    ASSERT_TRUE(InputsPumpUntil(program, [&] { return !panel.StateItems().empty(); })) << "the state's thumbnail came";
    const std::vector<CPanelPS*> states = panel.StateItems();
    ASSERT_EQ(states.size(), 1u);
    CPanelPS& thumb = *states[0];
    ASSERT_NE(thumb.State(), nullptr);
    EXPECT_TRUE(thumb.IsWholeState());
    ASSERT_NE(thumb.GetImage(), nullptr);
    std::string uid;
    ASSERT_TRUE(thumb.GetImage()->GetTagString(0x00080018, uid));
    EXPECT_TRUE(uid.ends_with(".3.1.20")) << "the state's slice: " << uid;
    CPanelPSGroups* section = nullptr;
    for (CPanelPSGroups* s : panel.SectionItems())
        if (s->Mode() == CPanelPSGroups::kStates) section = s;
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->Children().size(), 1u);

    // Its picture is drawn, and its kind icon.
    panel.ScrollIntoView(&thumb);
    InputsDrain(program);
    UpdateWindow(master->GetSafeHwnd());
    auto surface = GetWindowSurface(master->GetSafeHwnd());
    ASSERT_TRUE(surface);
    const RECT item = panel.ClientRectOf(&thumb);
    const RECT image = thumb.ImageRect();
    POINT origin{item.left + image.left, item.top + image.top};
    MapWindowPoints(panel.GetSafeHwnd(), master->GetSafeHwnd(), &origin, 1);
    int bright = 0;
    for (int y = 0; y < image.Height(); y += 2)
        for (int x = 0; x < image.Width(); x += 2) bright += (surface->Pixel(origin.x + x, origin.y + y) & 0xFF) > 40;
    EXPECT_GT(bright, 20) << "the slice shows in the state's window";
    EXPECT_NE(std::find(thumb.DrawnIcons().begin(), thumb.DrawnIcons().end(), 1490u), thumb.DrawnIcons().end());
    surface->SavePng((std::filesystem::temp_directory_path() / "qvstation-state-section.png").string());

    // A right click on the section's band: its menu.
    const RECT band = section->HeaderRect();
    const RECT at = panel.ClientRectOf(section);
    POINT onBand{at.left + band.left + band.Width() / 2, at.top + band.top + band.Height() / 2};
    ClientToScreen(panel.GetSafeHwnd(), &onBand);
    auto openMenu = [&]() -> CThumbnailMenu* {
        InjectMouseMove(onBand);
        InjectMouseButton(VK_RBUTTON, true);
        InjectMouseButton(VK_RBUTTON, false);
        InputsDrain(program);
        const std::vector<CThumbnailMenu*> live = CThumbnailMenu::LiveMenus();
        return live.size() == 1 ? live.front() : nullptr;
    };
    CThumbnailMenu* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(menu->Popup(), nullptr);
    EXPECT_TRUE(IsWindowVisible(menu->Popup()->GetSafeHwnd()));
    EXPECT_EQ(menu->IndexOf(1659), 0) << "the first entry stacks the study's states";
    if (auto shot = GetWindowSurface(menu->Popup()->GetSafeHwnd()))
        shot->SavePng((std::filesystem::temp_directory_path() / "qvstation-state-section-menu.png").string());
    // "Stack PS study": the active cell shows the state's slice as the state shows it.
    PickThumbnailMenuEntry(program, *menu, 1659);
    EXPECT_TRUE(InputsPumpUntil(program, [] { return CThumbnailMenu::LiveMenus().empty(); })) << "the pick ended the menu";
    CGridCell* active = master->ActiveCell();
    auto* content = active ? dynamic_cast<CImageCellPanel*>(active->GetContent()) : nullptr;
    ASSERT_NE(content, nullptr);
    CTileImg* tile = content->Panel().GetFirstViewTile();
    ASSERT_TRUE(tile && tile->GetImage());
    EXPECT_EQ(tile->GetImage(), thumb.GetImage());
    EXPECT_EQ(tile->GetLinkedFigurePS(), thumb.State()) << "shown as the state shows it";
    UpdateWindow(master->GetSafeHwnd());
    if (auto stacked = GetWindowSurface(master->GetSafeHwnd())) {
        const RECT cell = active->GetRect();
        POINT centre{(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2};
        MapWindowPoints(active->GetPage()->GetSafeHwnd(), master->GetSafeHwnd(), &centre, 1);
        int lit = 0;
        for (int dy = -20; dy <= 20; dy += 4)
            for (int dx = -20; dx <= 20; dx += 4) lit += (stacked->Pixel(centre.x + dx, centre.y + dy) & 0xFF) > 20;
        EXPECT_GT(lit, 10) << "the slice shows in the cell";
        stacked->SavePng((std::filesystem::temp_directory_path() / "qvstation-state-stacked.png").string());
    }

    // "Open study PS page": the state opens on a page named for the states.
    CGridCollection& pages = program.Frames().Collection();
    menu = openMenu();
    ASSERT_NE(menu, nullptr);
    PickThumbnailMenuEntry(program, *menu, 1662);
    CVirtualHP* shown = pages.GetActiveVirtualHPObject();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->GetName(), "Presentation states");
    bool opened = false;
    pages.ForEachShownCell([&](CGridCell& cell) {
        auto* panel = dynamic_cast<CImageCellPanel*>(cell.GetContent());
        CTileImg* first = panel ? panel->Panel().GetFirstViewTile() : nullptr;
        opened |= first && first->GetImage() == thumb.GetImage() && first->GetLinkedFigurePS() == thumb.State();
    });
    EXPECT_TRUE(opened) << "a cell of the page shows the state";

    // The section's band dragged onto the second monitor's cell: that cell
    // stacks the study's state, shown as the state shows it.
    CQVMainFrm* second = nullptr;
    for (HWND h : program.Frames().MainFrameWindows())
        if (h != program.Frames().MasterFrameWindow()) second = CQVMainFrm::FromWindow(h);
    ASSERT_TRUE(second && second->Client() && second->Client()->GetShownPage());
    CGridPage* page = second->Client()->GetShownPage();
    ASSERT_FALSE(page->Cells().empty());
    CGridCell* target = page->Cells().front().get();
    const RECT cellRect = target->GetRect();
    POINT into{(cellRect.left + cellRect.right) / 2, (cellRect.top + cellRect.bottom) / 2};
    ClientToScreen(page->GetSafeHwnd(), &into);
    ASSERT_EQ(CQVMainFrm::CellAtScreenPoint(into), target);
    panel.ScrollIntoView(section);
    InputsDrain(program);
    const RECT bandNow = section->HeaderRect();
    const RECT sectionNow = panel.ClientRectOf(section);
    POINT grab{sectionNow.left + bandNow.left + bandNow.Width() / 2, sectionNow.top + bandNow.top + bandNow.Height() / 2};
    ClientToScreen(panel.GetSafeHwnd(), &grab);
    InjectMouseMove(grab);
    InjectMouseButton(VK_LBUTTON, true);
    InputsDrain(program);
    InjectMouseMove(into);
    InputsDrain(program);
    ASSERT_NE(CTHDraggedPanel::Current(), nullptr) << "the section's drag started";
    const std::vector<IPanelVisibleItem*> carried = [] {
        std::vector<IPanelVisibleItem*> out;
        for (const auto& c : CTHDraggedPanel::Current()->Children()) out.push_back(c.get());
        return out;
    }();
    ASSERT_EQ(carried.size(), 1u);
    auto* copy = dynamic_cast<CPanelPSGroups*>(carried[0]);
    ASSERT_NE(copy, nullptr) << "the window carries a copy of the section";
    EXPECT_TRUE(copy->IsCollapsed());
    EXPECT_EQ(copy->Mode(), CPanelPSGroups::kStates);
    if (auto dragged = GetWindowSurface(CTHDraggedPanel::Current()->GetSafeHwnd()))
        dragged->SavePng((std::filesystem::temp_directory_path() / "qvstation-section-drag.png").string());
    InjectMouseMove(POINT{into.x + 3, into.y + 3});
    InjectMouseButton(VK_LBUTTON, false);
    InputsDrain(program);
    EXPECT_EQ(CTHDraggedPanel::Current(), nullptr);
    auto* dropped = dynamic_cast<CImageCellPanel*>(target->GetContent());
    ASSERT_NE(dropped, nullptr);
    CTileImg* droppedTile = dropped->Panel().GetFirstViewTile();
    ASSERT_TRUE(droppedTile && droppedTile->GetImage());
    EXPECT_EQ(droppedTile->GetImage(), thumb.GetImage());
    EXPECT_EQ(droppedTile->GetLinkedFigurePS(), thumb.State());
    UpdateWindow(second->GetSafeHwnd());
    if (auto shot = GetWindowSurface(second->GetSafeHwnd())) {
        POINT centre{(cellRect.left + cellRect.right) / 2, (cellRect.top + cellRect.bottom) / 2};
        MapWindowPoints(page->GetSafeHwnd(), second->GetSafeHwnd(), &centre, 1);
        int lit = 0;
        for (int dy = -20; dy <= 20; dy += 4)
            for (int dx = -20; dx <= 20; dx += 4) lit += (shot->Pixel(centre.x + dx, centre.y + dy) & 0xFF) > 20;
        EXPECT_GT(lit, 10) << "the slice shows in the dropped-on cell";
        shot->SavePng((std::filesystem::temp_directory_path() / "qvstation-section-dropped.png").string());
    }
    SetDoubleClickTime(0);
    ResetInput();
    checked = 1;
}

TEST_F(ThumbnailProgramTest, TheStateSectionShowsTheArchivesStateItsMenuStacksItAndItsDragCarriesIt) {
    CheckWhenLoaded("thumbs.qvs", UseTheStateSection);
}

// A shared reading that another viewer leads: a grab on the strip scrolls
// nothing and the pointer over it shows the no-control cursor; once this
// viewer holds the control, the same grab scrolls the strip.
TEST_F(ThumbnailProgramTest, WhileAnotherViewerLeadsASharedReadingTheStripStaysStill) {
    int checked = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        ResetInput();
        SSharedReading reading;
        program.App().SetCollaborationSession(&reading);
        CQVMainFrm* master = CQVMainFrm::FromWindow(program.Frames().MasterFrameWindow());
        EXPECT_TRUE(master && master->Splitter() && master->Splitter()->Thumbnails());
        if (!master || !master->Splitter() || !master->Splitter()->Thumbnails()) return true;
        CTHPanelStudy& panel = *master->Splitter()->Thumbnails();
        EXPECT_GT(panel.MaxScrollOffset(), 120);
        CEmbeddedImages& images = program.Frames().Shell()->Images();
        EXPECT_NE(images.Cursor(19), nullptr) << "the no-control cursor is in the table";
        for (bool holds : {false, true}) {
            SCOPED_TRACE(holds);
            reading.holds = holds;
            panel.SetScrollOffset(0);
            InputsDrain(program);
            const std::vector<CPanelGroup*> items = panel.GroupItems();
            EXPECT_GE(items.size(), 2u);
            if (items.size() < 2) break;
            const POINT at = ScreenCentre(panel, items[1]);
            InjectMouseMove(at);
            InputsDrain(program);
            EXPECT_EQ(GetCursor() == images.Cursor(19), !holds) << "the no-control cursor shows only while another leads";
            UpdateWindow(master->GetSafeHwnd());
            auto live = GetWindowSurface(master->GetSafeHwnd());
            EXPECT_TRUE(live);
            if (!live) break;
            const RECT client = panel.GetClientRect();
            POINT corners[2] = {{client.left, client.top}, {client.right, client.bottom}};
            MapWindowPoints(panel.GetSafeHwnd(), master->GetSafeHwnd(), corners, 2);
            const RECT strip{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
            std::vector<uint32_t> before;
            for (int y = strip.top; y < strip.bottom; y += 3)
                for (int x = strip.left; x < strip.right; x += 3) before.push_back(live->Pixel(x, y));
            InjectMouseButton(VK_LBUTTON, true);
            InputsDrain(program);
            for (int dy = 10; dy <= 120; dy += 10) {
                InjectMouseMove(POINT{at.x + 1, at.y - dy});
                InputsDrain(program);
            }
            InjectMouseButton(VK_LBUTTON, false);
            InputsDrain(program);
            EXPECT_EQ(panel.ScrollOffset() > 0, holds) << "the grab scrolls only with control";
            UpdateWindow(master->GetSafeHwnd());
            int changed = 0;
            size_t i = 0;
            for (int y = strip.top; y < strip.bottom; y += 3)
                for (int x = strip.left; x < strip.right; x += 3) changed += live->Pixel(x, y) != before[i++];
            EXPECT_EQ(changed > 50, holds) << changed << " points of the strip changed";

            // The strip's scroll bar: its thumb dragged along the bar scrolls
            // the strip only with control as well.
            panel.SetScrollOffset(0);
            InputsDrain(program);
            CThumbPanel* card = master->Splitter()->ThumbnailPanel();
            CTQScrollbar* bar = card ? card->Scrollbar() : nullptr;
            EXPECT_TRUE(bar && IsWindowVisible(bar->GetSafeHwnd())) << "the strip runs past its pane";
            if (!bar || !IsWindowVisible(bar->GetSafeHwnd())) break;
            RECT track{};
            GetWindowRect(bar->GetSafeHwnd(), &track);
            const bool upright = track.bottom - track.top > track.right - track.left;
            const int along = bar->GetThumbPos() + bar->GetThumbLength() / 2;
            const POINT thumb = upright ? POINT{(track.left + track.right) / 2, track.top + along}
                                        : POINT{track.left + along, (track.top + track.bottom) / 2};
            InjectMouseMove(thumb);
            InputsDrain(program);
            InjectMouseButton(VK_LBUTTON, true);
            InputsDrain(program);
            for (int step = 10; step <= 60; step += 10) {
                InjectMouseMove(upright ? POINT{thumb.x, thumb.y + step} : POINT{thumb.x + step, thumb.y});
                InputsDrain(program);
            }
            InjectMouseButton(VK_LBUTTON, false);
            InputsDrain(program);
            EXPECT_EQ(panel.ScrollOffset() > 0, holds) << "the scroll bar scrolls only with control";
        }
        program.App().SetCollaborationSession(nullptr);
        panel.SetScrollOffset(0);
        ResetInput();
        checked = 1;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("sharedstrip.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(checked, 1);
}

}  // namespace thumbnails_program
