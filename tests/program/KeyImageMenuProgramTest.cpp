// The program end to end with the key-image menus of the thumbnail strip: a
// right click on a key image opens its menu, whose "Open" puts the key image
// into the layout's first cell as the active panel. A capture made here and
// marked as a key image gets menu 153, which sends it to the archive and
// deletes it (after the question) through the application's commands
// 33115-33118; the main frame routes the same commands.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/frames/MainFrame.h"
#include "app/program/KeyImageCommands.h"
#include "app/program/ViewerInputs.h"
#include "app/program/ViewportHosts.h"
#include "commands/Command.h"
#include "commands/CommandsContainer.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/PSData.h"
#include "layout/GridCell.h"
#include "layout/GridCollection.h"
#include "layout/GridPage.h"
#include "layout/ImageCellPanel.h"
#include "layout/ThumbnailMenu.h"
#include "layout/ThumbnailPanelWnd.h"
#include "platform/Gdi.h"
#include "platform/Window.h"
#include "tests/program/ActivePanelSupport.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ScreenReference.h"
#include "tests/program/ThumbnailMenuSupport.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"

namespace {

using namespace program_test;

class KeyImageMenuProgramTest : public ArchiveProgramTest {};

// The master monitor at twice the scale: the strip and its menus at 200 %.
class KeyImageMenuAt200ProgramTest : public ArchiveProgramTest {
public:
    static void SetUpTestSuite() {
        ArchiveProgramTest::SetUpTestSuite();
        ASSERT_TRUE(SetVirtualMonitorsFromText("2560x1600+0+0@2*;1024x768+2560+0"));
    }
};

std::vector<int> Labels(const CThumbnailMenu& menu) {
    std::vector<int> out;
    for (const SThumbMenuEntry& e : menu.Entries()) out.push_back(e.stringId);
    return out;
}

// The key-image thumbnail of the image in the strip (null: none).
CPanelKI* KeyImageOf(CTHPanelStudy& strip, const CDcvImage* image) {
    for (CPanelPS* p : strip.StateItems())
        if (auto* ki = dynamic_cast<CPanelKI*>(p); ki && ki->Figure() && ki->Figure()->GetImage() == image) return ki;
    return nullptr;
}

// A right click on the thumbnail as a user makes it; the menu that opened
// (null unless exactly one is open).
CThumbnailMenu* RightClick(CProgram& program, CTHPanelStudy& strip, CPanelGroup& thumb) {
    strip.ScrollIntoView(&thumb);
    InputsDrain(program);
    const RECT item = strip.ClientRectOf(&thumb);
    POINT at{(item.left + item.right) / 2, (item.top + item.bottom) / 2};
    ClientToScreen(strip.GetSafeHwnd(), &at);
    InjectMouseMove(at);
    InputsDrain(program);
    InjectMouseButton(VK_RBUTTON, true);
    InjectMouseButton(VK_RBUTTON, false);
    InputsDrain(program);
    const std::vector<CThumbnailMenu*> live = CThumbnailMenu::LiveMenus();
    return live.size() == 1 ? live.front() : nullptr;
}

// The first cell of the master frame's page and its image panel (null: none).
CGridCell* FirstCell(CProgram& program) {
    CGridPage* page = program.Frames().Collection().GetPage(0);
    return page && !page->Cells().empty() ? page->Cells().front().get() : nullptr;
}

CImagePanel* PanelOf(CGridCell* cell) {
    auto* content = cell ? dynamic_cast<CImageCellPanel*>(cell->GetContent()) : nullptr;
    return content ? &content->Panel() : nullptr;
}

// The master frame's picture now (a copy: the window's surface stays live),
// saved under the temporary folder when named.
std::shared_ptr<CPixelSurface> FramePicture(CProgram& program, const char* name = nullptr) {
    HWND frame = program.Frames().MasterFrameWindow();
    RedrawWindow(frame, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    auto live = GetWindowSurface(frame);
    if (!live) return nullptr;
    if (name) live->SavePng((std::filesystem::temp_directory_path() / name).string());
    auto picture = std::make_shared<CPixelSurface>(live->Width(), live->Height());
    for (int y = 0; y < live->Height(); ++y)
        for (int x = 0; x < live->Width(); ++x) picture->SetPixelValue(x, y, live->Pixel(x, y));
    return picture;
}

// How many points of the cell's place in the master frame differ between two pictures.
int DifferingInCell(CProgram& program, CGridCell& cell, const CPixelSurface& a, const CPixelSurface& b) {
    CImagePanel* panel = PanelOf(&cell);
    if (!panel || !panel->GetFirstView()) return -1;
    RECT r{};
    GetWindowRect(panel->GetFirstView()->GetSafeHwnd(), &r);
    POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
    MapWindowPoints(nullptr, program.Frames().MasterFrameWindow(), corners, 2);
    int n = 0;
    for (int y = std::max(0, corners[0].y); y < std::min(a.Height(), corners[1].y); ++y)
        for (int x = std::max(0, corners[0].x); x < std::min(a.Width(), corners[1].x); ++x)
            n += a.Pixel(x, y) != b.Pixel(x, y);
    return n;
}

// Makes the current image of a panel outside the first cell a key image and
// opens its thumbnail's menu by a right click; the image and the menu.
std::pair<CDcvImage*, CThumbnailMenu*> KeyImageMenuOfAnotherCell(CProgram& program) {
    CTHPanelStudy* strip = MasterStrip(program);
    CImagePanel* firstPanel = PanelOf(FirstCell(program));
    if (!strip || !firstPanel) return {};
    CImagePanel* other = nullptr;
    for (CImagePanel* p : program.PanelHost()->Panels())
        if (p != firstPanel && p->GetFirstView() && p->GetCurrentImage() &&
            p->GetCurrentImage() != firstPanel->GetCurrentImage())
            other = p;
    if (!other) return {};
    InputsActivate(program, *other);
    CDcvImage* image = other->GetCurrentImage();
    if (program.App().Commands()->BuiltIn("CreateKeyImage")->Run(nullptr) != 1) return {};
    InputsDrain(program);
    program.Frames().RefreshThumbnails();
    if (!InputsPumpUntil(program, [&] { return KeyImageOf(*strip, image) != nullptr; })) return {};
    CPanelKI* thumb = KeyImageOf(*strip, image);
    return {image, thumb ? RightClick(program, *strip, *thumb) : nullptr};
}

// The key image's menu as the reference picture of that scale shows it.
void CheckKeyImageMenuPicture(const std::string& launch, const std::string& scale) {
    int checked = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        ResetInput();
        SetDoubleClickTime(1);
        const auto [image, menu] = KeyImageMenuOfAnotherCell(program);
        EXPECT_TRUE(image && menu) << "the key image's menu opened";
        if (!image || !menu) return true;
        EXPECT_EQ(Labels(*menu), (std::vector<int>{33131, 1588, 0, 1590}));
        HWND popup = menu->Popup() ? menu->Popup()->GetSafeHwnd() : nullptr;
        EXPECT_NE(popup, nullptr);
        if (!popup) return true;
        RedrawWindow(popup, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        if (auto surface = GetWindowSurface(popup)) {
            EXPECT_TRUE(MatchesPictureReference(*surface, "key-image-menu-" + scale, 1));
        } else {
            ADD_FAILURE() << "the menu has no picture";
        }
        PickThumbnailMenuEntry(program, *menu, 1590);
        EXPECT_TRUE(CThumbnailMenu::LiveMenus().empty() ||
                    InputsPumpUntil(program, [] { return CThumbnailMenu::LiveMenus().empty(); }));
        SetDoubleClickTime(0);
        checked = 1;
        return true;
    };
    const SViewerRun run = RunViewer({launch}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(checked, 1);
}

}  // namespace

// A key image of a series shown in another cell: its menu offers "Open",
// which shows that one image in the first cell and makes it active.
TEST_F(KeyImageMenuProgramTest, OpenPutsTheKeyImageIntoTheFirstCellAsTheActivePanel) {
    int checked = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        ResetInput();
        SetDoubleClickTime(1);
        CGridCell* first = FirstCell(program);
        EXPECT_TRUE(first && PanelOf(first) && MasterStrip(program));
        if (!first || !PanelOf(first) || !MasterStrip(program)) return true;
        const auto [image, menu] = KeyImageMenuOfAnotherCell(program);
        EXPECT_TRUE(image && menu) << "the right click opened the key image's menu";
        if (!image || !menu) return true;
        CPanelKI* thumb = KeyImageOf(*MasterStrip(program), image);
        EXPECT_TRUE(thumb && thumb->MenuResource() == 151) << "an archive image's key image";
        const auto before = FramePicture(program);
        if (!before) return true;
        EXPECT_EQ(Labels(*menu), (std::vector<int>{33131, 1588, 0, 1590})) << "Open, Remove, Cancel";
        EXPECT_TRUE(program.KeyImageCommands()->IsEnabled(33131)) << "the key image is under the menu";
        FramePicture(program, "qvstation-key-image-menu.png");
        PickThumbnailMenuEntry(program, *menu, 33131);
        CImagePanel* opened = PanelOf(first);
        EXPECT_NE(opened, nullptr);
        if (!opened) return true;
        EXPECT_EQ(opened->GetTileCount(), 1) << "the one key image";
        EXPECT_EQ(opened->GetCurrentImage(), image);
        EXPECT_EQ(program.PanelHost()->GetActivePanel(), opened) << "the opened panel is the active one";
        const auto after = FramePicture(program, "qvstation-key-image-opened.png");
        EXPECT_TRUE(after);
        if (after) {
            EXPECT_GT(DifferingInCell(program, *first, *before, *after), 100) << "the first cell shows it";
        }
        SetDoubleClickTime(0);
        checked = 1;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("kiopen.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(checked, 1);
}

// A capture made here (the archive refused it) shown in a cell and marked
// as a key image: its menu is 153 with the commands of images made here.
// "Send image to server" sends it; the frame's 33117 asks and, with No,
// keeps it but clears the active panel; the menu's 33117 with Yes deletes
// it, and its key image leaves the report with it.
TEST_F(KeyImageMenuProgramTest, ACaptureMadeHereIsSentAndDeletedFromItsKeyImagesMenu) {
    std::vector<std::string> questions;
    bool yes = false;
    SViewerHooks hooks = CaptureHooks("Delete selected image?", questions, yes);
    int checked = 0;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        CTHPanelStudy* strip = nullptr;
        CDcvStudy* study = nullptr;
        CDcvGroup* series = RefusedCapture(program, document, Archive(), strip, study);
        if (!series) return true;
        CDcvImage* capture = series->GetImage(0);
        // The capture into the active cell, there made active, then a key image.
        program.Frames().RefreshThumbnails();
        CPanelGroup* seriesThumb = nullptr;
        EXPECT_TRUE(InputsPumpUntil(program, [&] {
            for (CPanelGroup* g : strip->GroupItems())
                if (g->GetGroup() == series && !dynamic_cast<CPanelPS*>(g)) seriesThumb = g;
            return seriesThumb != nullptr;
        }));
        if (!seriesThumb) return true;
        DoubleClickThumbnail(program, *strip, *seriesThumb);
        CImagePanel* shown = nullptr;
        for (CImagePanel* p : program.PanelHost()->Panels())
            if (p->GetCurrentImage() == capture && p->GetFirstView()) shown = p;
        EXPECT_NE(shown, nullptr) << "the double click put the capture in a cell";
        if (!shown) return true;
        InputsActivate(program, *shown);
        EXPECT_EQ(program.PanelHost()->GetActivePanel(), shown);
        EXPECT_EQ(program.App().Commands()->BuiltIn("CreateKeyImage")->Run(nullptr), 1);
        InputsDrain(program);
        CPSData* report = study->FindReportPresentationState();
        EXPECT_TRUE(report && report->FigureCount() == 1);
        if (!report) return true;
        program.Frames().RefreshThumbnails();
        EXPECT_TRUE(InputsPumpUntil(program, [&] { return KeyImageOf(*strip, capture) != nullptr; }));
        CPanelKI* thumb = KeyImageOf(*strip, capture);
        if (!thumb) return true;
        EXPECT_EQ(thumb->MenuResource(), 153) << "a key image of an image made here";

        // Send: the archive receives it, and the menu then offers only the deletions.
        const size_t uploadsBefore = Archive().Uploads().size();
        CThumbnailMenu* menu = RightClick(program, *strip, *thumb);
        EXPECT_NE(menu, nullptr);
        if (!menu) return true;
        EXPECT_EQ(Labels(*menu), (std::vector<int>{33131, 1588, 0, 33115, 33116, 33117, 33118, 0, 1590}));
        FramePicture(program, "qvstation-key-image-menu-153.png");
        PickThumbnailMenuEntry(program, *menu, 33115);
        EXPECT_TRUE(InputsPumpUntil(program, [&] { return document.GetImageUploadState(capture) == 18; })) << "sent";
        EXPECT_GT(Archive().Uploads().size(), uploadsBefore) << "the archive received the capture";
        thumb = KeyImageOf(*strip, capture);
        EXPECT_NE(thumb, nullptr);
        if (!thumb) return true;
        menu = RightClick(program, *strip, *thumb);
        EXPECT_NE(menu, nullptr);
        if (!menu) return true;
        EXPECT_EQ(Labels(*menu), (std::vector<int>{33131, 1588, 0, 33117, 33118, 0, 1590})) << "sent: no sending";
        PickThumbnailMenuEntry(program, *menu, 1590);

        // The frame's command with No: kept, and no panel is active any more.
        const auto beforeDelete = FramePicture(program);
        SendMessage(program.Frames().MasterFrameWindow(), 0x0111 /* WM_COMMAND */, 33117, 0);
        InputsDrain(program);
        EXPECT_EQ(questions.size(), 1u);
        EXPECT_EQ(series->GetImage(0), capture) << "No keeps the capture";
        EXPECT_EQ(program.PanelHost()->GetActivePanel(), nullptr) << "the active panel is cleared";
        EXPECT_FALSE(program.KeyImageCommands()->IsEnabled(33117)) << "without an active panel";

        // The menu's command with Yes: the capture, its series and its key image go.
        InputsActivate(program, *shown);
        yes = true;
        thumb = KeyImageOf(*strip, capture);
        if (!thumb) return true;
        menu = RightClick(program, *strip, *thumb);
        EXPECT_NE(menu, nullptr);
        if (!menu) return true;
        PickThumbnailMenuEntry(program, *menu, 33117);
        EXPECT_EQ(questions.size(), 2u);
        bool held = false;
        for (CDcvGroup* g : study->Groups()) held = held || g == series;
        EXPECT_FALSE(held) << "Yes takes the capture's series out of the study";
        EXPECT_EQ(report->FigureCount(), 0u) << "its key image left the report";
        EXPECT_TRUE(InputsPumpUntil(program, [&] { return KeyImageOf(*strip, capture) == nullptr; }))
            << "its key image's thumbnail goes";
        for (CImagePanel* p : program.PanelHost()->Panels())
            for (CTileImg* t : p->GetTiles()) EXPECT_NE(t->GetImage(), capture) << "no tile shows it";
        const auto afterDelete = FramePicture(program, "qvstation-capture-deleted.png");
        EXPECT_TRUE(beforeDelete && afterDelete);
        if (beforeDelete && afterDelete) {
            int differing = 0;
            for (int y = 0; y < std::min(beforeDelete->Height(), afterDelete->Height()); ++y)
                for (int x = 0; x < std::min(beforeDelete->Width(), afterDelete->Width()); ++x)
                    differing += beforeDelete->Pixel(x, y) != afterDelete->Pixel(x, y);
            EXPECT_GT(differing, 1000) << "the cell and the strip no longer show the capture";
        }
        SetDoubleClickTime(0);
        checked = 1;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("kimadehere.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(checked, 1);
}

TEST_F(KeyImageMenuProgramTest, TheKeyImagesMenuLooksAsItsReferenceAt100) {
    CheckKeyImageMenuPicture(LaunchFile("kimenu100.qvs"), "100");
}

TEST_F(KeyImageMenuAt200ProgramTest, TheKeyImagesMenuLooksAsItsReferenceAt200) {
    CheckKeyImageMenuPicture(LaunchFile("kimenu200.qvs"), "200");
}
