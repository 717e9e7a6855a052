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
#include "tests/program/ThumbnailMenuSupport.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"

namespace {

using namespace program_test;

class KeyImageMenuProgramTest : public ArchiveProgramTest {};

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

}  // namespace

// A key image of a series shown in another cell: its menu offers "Open",
// which shows that one image in the first cell and makes it active.
TEST_F(KeyImageMenuProgramTest, OpenPutsTheKeyImageIntoTheFirstCellAsTheActivePanel) {
    int checked = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        ResetInput();
        SetDoubleClickTime(1);
        CTHPanelStudy* strip = MasterStrip(program);
        CGridCell* first = FirstCell(program);
        CImagePanel* firstPanel = PanelOf(first);
        EXPECT_TRUE(strip && first && firstPanel && program.Inputs());
        if (!strip || !first || !firstPanel || !program.Inputs()) return true;
        // A panel of another cell: its current image becomes the key image.
        CImagePanel* other = nullptr;
        for (CImagePanel* p : program.PanelHost()->Panels())
            if (p != firstPanel && p->GetFirstView() && p->GetCurrentImage() &&
                p->GetCurrentImage() != firstPanel->GetCurrentImage())
                other = p;
        EXPECT_NE(other, nullptr);
        if (!other) return true;
        InputsActivate(program, *other);
        CDcvImage* image = other->GetCurrentImage();
        EXPECT_EQ(program.App().Commands()->BuiltIn("CreateKeyImage")->Run(nullptr), 1);
        InputsDrain(program);
        program.Frames().RefreshThumbnails();
        EXPECT_TRUE(InputsPumpUntil(program, [&] { return KeyImageOf(*strip, image) != nullptr; }));
        CPanelKI* thumb = KeyImageOf(*strip, image);
        if (!thumb) return true;
        EXPECT_EQ(thumb->MenuResource(), 151) << "an archive image's key image";
        const auto before = FramePicture(program);
        CThumbnailMenu* menu = RightClick(program, *strip, *thumb);
        EXPECT_NE(menu, nullptr) << "the right click opened the key image's menu";
        if (!menu || !before) return true;
        EXPECT_EQ(Labels(*menu), (std::vector<int>{33131, 1588, 0, 32990})) << "Open, Remove, Cancel";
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
    SViewerHooks hooks;
    hooks.onDialog = CreateWithCaptureAndUpload;
    hooks.onBox = [&](CProgram&, CTQMessageBox& box) {
        if (box.GetText() == "Delete selected image?") {
            questions.push_back(box.GetText());
            box.OnButton(yes ? kIdYes : kIdNo);
            return;
        }
        box.OnButton(box.ButtonIds().front());
    };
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
        strip->ScrollIntoView(seriesThumb);
        InputsDrain(program);
        SetDoubleClickTime(5000);
        const RECT place = strip->ClientRectOf(seriesThumb);
        POINT at{(place.left + place.right) / 2, (place.top + place.bottom) / 2};
        ClientToScreen(strip->GetSafeHwnd(), &at);
        for (int i = 0; i < 2; ++i) {
            InjectMouseMove(at);
            InjectMouseButton(VK_LBUTTON, true);
            InjectMouseButton(VK_LBUTTON, false);
            InputsDrain(program);
        }
        SetDoubleClickTime(1);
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
        EXPECT_EQ(Labels(*menu), (std::vector<int>{33131, 1588, 0, 33115, 33116, 33117, 33118, 0, 32990}));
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
        EXPECT_EQ(Labels(*menu), (std::vector<int>{33131, 1588, 0, 33117, 33118, 0, 32990})) << "sent: no sending";
        PickThumbnailMenuEntry(program, *menu, 32990);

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
