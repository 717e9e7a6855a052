// The program end to end with the menus of the strip's modified icons: a key
// image made with "CreateKeyImage" shows in the study's key-image section
// with its modified icon; a click on the icon opens its menu, and "Delete
// image" asks and, with Yes, takes the image off the report, so the
// thumbnail goes. A state made here with "CreatePS" offers "Delete image" in
// its menu: No keeps it, Yes deletes it with its group and its thumbnail
// goes. A secondary capture the archive refused shows the modified icon on
// its series' thumbnail, whose "Send image to server" sends it again; its
// "Delete image" takes it out of the study after a Yes.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/PresentationStatesCreatorWnd.h"
#include "app/frames/MainFrame.h"
#include "app/frames/SplitterWnd.h"
#include "app/program/ViewerInputs.h"
#include "app/program/ViewportHosts.h"
#include "commands/Command.h"
#include "commands/CommandsContainer.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/PSData.h"
#include "layout/GridCell.h"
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

class ThumbnailMenuProgramTest : public ArchiveProgramTest {};

// How many points of a client rectangle differ between two pictures of a window.
int Differing(const CPixelSurface& a, const CPixelSurface& b, const RECT& r) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) n += a.Pixel(x, y) != b.Pixel(x, y);
    return n;
}

// The thumbnail of a series in the strip (not one of its state items).
CPanelGroup* SeriesThumbnail(CTHPanelStudy& strip, const CDcvGroup* series) {
    for (CPanelGroup* g : strip.GroupItems())
        if (g->GetGroup() == series && !dynamic_cast<CPanelPS*>(g)) return g;
    return nullptr;
}

std::vector<int> Labels(const CThumbnailMenu& menu) {
    std::vector<int> out;
    for (const SThumbMenuEntry& e : menu.Entries()) out.push_back(e.stringId);
    return out;
}

// The master frame's picture with its strip painted now (pictures are of
// top-level windows), saved under the temporary folder when named.
std::shared_ptr<CPixelSurface> StripPicture(CProgram& program, CTHPanelStudy& strip, const char* name = nullptr) {
    RedrawWindow(strip.GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    HWND frame = program.Frames().MasterFrameWindow();
    UpdateWindow(frame);
    auto live = GetWindowSurface(frame);
    if (!live) return nullptr;
    if (name) live->SavePng((std::filesystem::temp_directory_path() / name).string());
    // The window's surface stays live: the picture of now is a copy.
    auto picture = std::make_shared<CPixelSurface>(live->Width(), live->Height());
    for (int y = 0; y < live->Height(); ++y)
        for (int x = 0; x < live->Width(); ++x) picture->SetPixelValue(x, y, live->Pixel(x, y));
    return picture;
}

// After a deletion the strip, painted again, differs from its picture
// before over at least a quarter of the place the thumbnail had.
void ExpectRepainted(CProgram& program, CTHPanelStudy& strip, const CPixelSurface& before, const RECT& place,
                     const char* what) {
    const auto after = StripPicture(program, strip);
    ASSERT_TRUE(after);
    EXPECT_GT(Differing(before, *after, place), (place.right - place.left) * (place.bottom - place.top) / 4) << what;
}

// A rectangle of the strip's client area in the master frame's pixels.
RECT InFrame(CProgram& program, CTHPanelStudy& strip, RECT r) {
    POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
    MapWindowPoints(strip.GetSafeHwnd(), program.Frames().MasterFrameWindow(), corners, 2);
    return RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

}  // namespace

TEST_F(ThumbnailMenuProgramTest, AKeyImagesMenuTakesItOffTheReportAfterAskingAndItsThumbnailGoes) {
    std::vector<std::string> boxes;
    SViewerHooks hooks;
    hooks.onBox = [&](CProgram&, CTQMessageBox& box) {
        boxes.push_back(box.GetText());
        const auto& ids = box.ButtonIds();
        box.OnButton(std::find(ids.begin(), ids.end(), kIdYes) != ids.end() ? kIdYes : ids.front());
    };
    int checked = 0;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        ResetInput();
        SetDoubleClickTime(1);
        CImagePanel* panel = InputsSeriesPanel(program, true);
        CTHPanelStudy* strip = MasterStrip(program);
        EXPECT_TRUE(panel && program.Inputs() && strip);
        if (!panel || !program.Inputs() || !strip) return true;
        InputsActivate(program, *panel);
        InputsDrain(program);
        CTileImg* tile = program.Inputs()->CurrentTile();
        EXPECT_NE(tile, nullptr);
        if (!tile) return true;
        CDcvImage* image = tile->GetImage();
        EXPECT_EQ(program.App().Commands()->BuiltIn("CreateKeyImage")->Run(nullptr), 1);
        InputsDrain(program);
        CDcvStudy* study = tile->GetStudy();
        CPSData* report = study ? study->FindReportPresentationState() : nullptr;
        EXPECT_TRUE(report && report->FigureCount() == 1);
        if (!report) return true;
        auto keyImage = [&]() -> CPanelPS* {
            for (CPanelPS* p : strip->StateItems())
                if (dynamic_cast<CPanelKI*>(p) && p->State() == report) return p;
            return nullptr;
        };
        program.Frames().RefreshThumbnails();
        EXPECT_TRUE(InputsPumpUntil(program, [&] { return keyImage() != nullptr; })) << "the key image's thumbnail came";
        CPanelPS* thumb = keyImage();
        if (!thumb) return true;
        strip->ScrollIntoView(thumb);
        InputsDrain(program);
        const auto shown = StripPicture(program, *strip);
        EXPECT_TRUE(shown);
        if (!shown) return true;
        EXPECT_EQ(thumb->DrawnIcons().front(), 1494u) << "the key-image kind icon";
        EXPECT_EQ(thumb->DrawnIcons().back(), 1619u) << "the key image's modified icon";
        const RECT place = InFrame(program, *strip, strip->ClientRectOf(thumb));
        EXPECT_FALSE(thumb->ModifiedIconRect().IsEmpty());
        StripPicture(program, *strip, "qvstation-key-image-thumbnail.png");

        CThumbnailMenu* menu = ClickModifiedIcon(program, *strip, *thumb);
        EXPECT_NE(menu, nullptr) << "a click on the icon opens the key image's menu";
        if (!menu) return true;
        EXPECT_EQ(Labels(*menu), (std::vector<int>{1622, 0, 32990}));
        PickThumbnailMenuEntry(program, *menu, 1622);
        EXPECT_TRUE(InputsPumpUntil(program, [&] { return keyImage() == nullptr; })) << "the thumbnail went";
        EXPECT_EQ(report->FigureCount(), 0u);
        EXPECT_EQ(image->GetReportReferences(), 0);
        EXPECT_EQ(tile->GetLinkedFigure(), nullptr);
        ExpectRepainted(program, *strip, *shown, place, "the strip no longer shows the key image");
        SetDoubleClickTime(0);
        checked = 1;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("kidelete.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(checked, 1);
    EXPECT_EQ(boxes, std::vector<std::string>{"Do you want to delete this image?"});
}

TEST_F(ThumbnailMenuProgramTest, AStateMadeHereIsDeletedFromItsMenuOnlyAfterAYes) {
    std::vector<std::string> boxes;
    bool answerYes = false;
    SViewerHooks hooks;
    hooks.onDialog = [&](CProgram&, CTQFloatingWindow& window) {
        auto* dialog = dynamic_cast<CPresentationStatesCreatorWnd*>(&window);
        ASSERT_NE(dialog, nullptr);
        for (const auto& item : dialog->Controls())
            if (item->kind == EUIControlKind::Button && item->text == "OK")
                if (auto* button = dynamic_cast<CWindowObject*>(item->widget)) ClickWindow(button->GetSafeHwnd());
    };
    hooks.onBox = [&](CProgram&, CTQMessageBox& box) {
        boxes.push_back(box.GetText());
        box.OnButton(answerYes ? kIdYes : kIdNo);
    };
    int checked = 0;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        ResetInput();
        SetDoubleClickTime(1);
        CImagePanel* panel = InputsSeriesPanel(program, true);
        CTHPanelStudy* strip = MasterStrip(program);
        EXPECT_TRUE(panel && program.Inputs() && strip);
        if (!panel || !program.Inputs() || !strip) return true;
        InputsActivate(program, *panel);
        EXPECT_EQ(program.App().Commands()->BuiltIn("CreatePS")->Run(nullptr), 1);
        InputsDrain(program);
        CDcvStudy* study = program.Inputs()->CurrentTile() ? program.Inputs()->CurrentTile()->GetStudy() : nullptr;
        EXPECT_NE(study, nullptr);
        if (!study) return true;
        auto madeHere = [&]() -> CPanelPS* {
            for (CPanelPS* p : strip->StateItems())
                if (p->State() && p->State()->kind == CPSData::kMadeHere) return p;
            return nullptr;
        };
        auto statesMadeHere = [&] {
            int n = 0;
            for (CPSData* s : study->PresentationStates()) n += s->kind == CPSData::kMadeHere;
            return n;
        };
        auto groupsOf = [&](const std::string& label) {
            int n = 0;
            for (CDcvGroup* g : study->Groups()) n += g->IsVirtual() && g->label == label;
            return n;
        };
        program.Frames().RefreshThumbnails();
        EXPECT_TRUE(InputsPumpUntil(program, [&] { return madeHere() != nullptr; })) << "the state's thumbnail came";
        CPanelPS* thumb = madeHere();
        if (!thumb) return true;
        const std::string label = thumb->State()->label;
        EXPECT_EQ(groupsOf(label), 1) << "the state shows in a group of its own";
        strip->ScrollIntoView(thumb);
        InputsDrain(program);
        const auto shown = StripPicture(program, *strip);
        EXPECT_TRUE(shown);
        if (!shown) return true;
        const RECT place = InFrame(program, *strip, strip->ClientRectOf(thumb));
        EXPECT_EQ(thumb->DrawnIcons(), (std::vector<uint32_t>{1490, 1640})) << "kind and saved-at-closing icons";
        StripPicture(program, *strip, "qvstation-state-thumbnail.png");

        // No: the state stays.
        CThumbnailMenu* menu = ClickModifiedIcon(program, *strip, *thumb);
        EXPECT_NE(menu, nullptr);
        if (!menu) return true;
        const std::vector<int> labels = Labels(*menu);
        EXPECT_NE(std::find(labels.begin(), labels.end(), 1622), labels.end());
        PickThumbnailMenuEntry(program, *menu, 1622);
        EXPECT_EQ(statesMadeHere(), 1);
        EXPECT_EQ(madeHere(), thumb);

        // Yes: the state, its group and its thumbnail go.
        EXPECT_TRUE(InputsPumpUntil(program, [] { return CThumbnailMenu::LiveMenus().empty(); }));
        answerYes = true;
        menu = ClickModifiedIcon(program, *strip, *thumb);
        EXPECT_NE(menu, nullptr);
        if (!menu) return true;
        PickThumbnailMenuEntry(program, *menu, 1622);
        EXPECT_TRUE(InputsPumpUntil(program, [&] { return madeHere() == nullptr; })) << "the thumbnail went";
        EXPECT_EQ(statesMadeHere(), 0);
        EXPECT_EQ(groupsOf(label), 0);
        ExpectRepainted(program, *strip, *shown, place, "the strip no longer shows the state");
        SetDoubleClickTime(0);
        checked = 1;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("psdelete.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(checked, 1);
    EXPECT_EQ(boxes, (std::vector<std::string>{"Do you want to delete this image?", "Do you want to delete this image?"}));
}

TEST_F(ThumbnailMenuProgramTest, ACaptureTheArchiveRefusedShowsTheModifiedIconUntilItsMenuSendsItAgain) {
    std::vector<std::string> boxes;
    SViewerHooks hooks;
    hooks.onDialog = CreateWithCaptureAndUpload;
    hooks.onBox = [&](CProgram&, CTQMessageBox& box) {
        boxes.push_back(box.GetText());
        box.OnButton(box.ButtonIds().front());
    };
    int checked = 0;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        CTHPanelStudy* strip = nullptr;
        CDcvStudy* study = nullptr;
        CDcvGroup* series = RefusedCapture(program, document, Archive(), strip, study);
        if (!series) return true;
        CDcvImage* image = series->GetImage(0);
        auto thumbnail = [&] { return SeriesThumbnail(*strip, series); };
        program.Frames().RefreshThumbnails();
        EXPECT_TRUE(InputsPumpUntil(program, [&] { return thumbnail() != nullptr; })) << "the capture's series shows";
        CPanelGroup* thumb = thumbnail();
        if (!thumb) return true;
        strip->ScrollIntoView(thumb);
        InputsDrain(program);
        const auto shown = StripPicture(program, *strip);
        EXPECT_TRUE(shown);
        if (!shown) return true;
        EXPECT_EQ(thumb->DrawnIcons(), (std::vector<uint32_t>{1619, kUnviewedIcon}))
            << "the modified icon of an image made here (not looked at yet)";
        const RECT icon = thumb->ModifiedIconRect();
        const RECT place = InFrame(program, *strip, strip->ClientRectOf(thumb));
        EXPECT_FALSE(icon.IsEmpty());
        StripPicture(program, *strip, "qvstation-capture-thumbnail.png");

        const size_t uploadsBefore = Archive().Uploads().size();
        CThumbnailMenu* menu = ClickModifiedIcon(program, *strip, *thumb);
        EXPECT_NE(menu, nullptr) << "a click on the icon opens the series' menu";
        if (!menu) return true;
        EXPECT_EQ(Labels(*menu), (std::vector<int>{1620, 1622, 0, 32990})) << "one image: no series entries";
        PickThumbnailMenuEntry(program, *menu, 1620);
        EXPECT_TRUE(InputsPumpUntil(program, [&] { return document.GetImageUploadState(image) == 18; })) << "sent again";
        EXPECT_GT(Archive().Uploads().size(), uploadsBefore) << "the archive received the capture";
        EXPECT_TRUE(InputsPumpUntil(program, [&] { return thumbnail() != nullptr; }));
        thumb = thumbnail();
        if (!thumb) return true;
        const auto after = StripPicture(program, *strip);
        EXPECT_TRUE(after);
        if (!after) return true;
        EXPECT_EQ(thumb->DrawnIcons(), std::vector<uint32_t>{kUnviewedIcon}) << "a sent image shows no modified icon";
        EXPECT_TRUE(thumb->ModifiedIconRect().IsEmpty());
        const RECT drawn{place.left + icon.left, place.top + icon.top, place.left + icon.right, place.top + icon.bottom};
        StripPicture(program, *strip, "qvstation-capture-sent.png");
        EXPECT_GT(Differing(*shown, *after, drawn), 0) << "the icon's pixels changed";
        SetDoubleClickTime(0);
        checked = 1;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("capturesend.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(checked, 1);
}

// A capture made here, shown in a cell, goes from its study by its series
// thumbnail's "Delete image": No keeps it; Yes takes the image and its
// series out of the study, the thumbnail goes, and the cell that showed it
// falls back to its empty default.
TEST_F(ThumbnailMenuProgramTest, ACaptureMadeHereIsDeletedFromItsSeriesThumbnailOnlyAfterAYes) {
    std::vector<std::string> questions;
    bool yes = false;
    SViewerHooks hooks = CaptureHooks("Do you want to delete this image?", questions, yes);
    int checked = 0;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        CTHPanelStudy* strip = nullptr;
        CDcvStudy* study = nullptr;
        CDcvGroup* series = RefusedCapture(program, document, Archive(), strip, study);
        if (!series) return true;
        const size_t realBefore = [&] {
            size_t n = 0;
            for (CDcvGroup* g : study->Groups()) n += !g->IsVirtual();
            return n - 1;
        }();
        auto capture = [&]() -> CDcvGroup* {
            for (CDcvGroup* g : study->Groups())
                if (g == series) return g;
            return nullptr;
        };
        auto thumbnail = [&] { return SeriesThumbnail(*strip, series); };
        program.Frames().RefreshThumbnails();
        EXPECT_TRUE(InputsPumpUntil(program, [&] { return thumbnail() != nullptr; }));
        CPanelGroup* thumb = thumbnail();
        if (!thumb) return true;
        // A double click on its thumbnail shows the capture in the active cell.
        DoubleClickThumbnail(program, *strip, *thumb);
        CDcvImage* image = series->GetImage(0);
        auto showing = [&]() -> std::vector<CImagePanel*> {
            std::vector<CImagePanel*> out;
            for (CImagePanel* p : program.PanelHost()->Panels())
                for (CTileImg* t : p->GetTiles())
                    if (t->GetImage() == image) {
                        out.push_back(p);
                        break;
                    }
            return out;
        };
        const std::vector<CImagePanel*> shownIn = showing();
        EXPECT_EQ(shownIn.size(), 1u) << "the double click put the capture in a cell";
        auto* content = shownIn.empty() ? nullptr : dynamic_cast<CImageCellPanel*>(shownIn[0]->GetCell());
        CGridCell* cell = content ? content->GetGridCell() : nullptr;

        for (const bool answer : {false, true}) {
            yes = answer;
            thumb = thumbnail();
            if (!thumb) return true;
            strip->ScrollIntoView(thumb);
            InputsDrain(program);
            CThumbnailMenu* menu = ClickModifiedIcon(program, *strip, *thumb);
            EXPECT_NE(menu, nullptr);
            if (!menu) return true;
            PickThumbnailMenuEntry(program, *menu, 1622);
            InputsDrain(program);
            if (!answer) {
                EXPECT_EQ(capture(), series) << "No keeps the capture";
                EXPECT_NE(thumbnail(), nullptr);
                EXPECT_EQ(showing().size(), 1u);
            }
        }
        EXPECT_EQ(capture(), nullptr) << "Yes takes the capture's series out of the study";
        EXPECT_TRUE(InputsPumpUntil(program, [&] { return thumbnail() == nullptr; })) << "its thumbnail goes";
        if (cell) {
            auto* now = dynamic_cast<CImageCellPanel*>(cell->GetContent());
            EXPECT_TRUE(now == nullptr || now->Panel().GetTileCount() == 0) << "the cell fell back to its default";
        }
        int real = 0;
        for (CDcvGroup* g : study->Groups()) real += !g->IsVirtual();
        EXPECT_EQ(real, int(realBefore)) << "the archive's series stay";
        SetDoubleClickTime(0);
        checked = 1;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("capturedelete.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(checked, 1);
    EXPECT_EQ(questions.size(), 2u) << "asked each time";
}
