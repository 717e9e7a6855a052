// Corner texts in the running viewer: the sample study's CT tile shows the
// patient, MRN, series, image number, window/level and zoom in its corners;
// a right-button drag (window/level) lays out again only the slots that
// show window or level and changes their text; zoom and paging change
// theirs; "ToggleShowImageInfo" takes the texts off the screen; a Japanese
// patient name written by DCMTK is drawn. The tile at 100 % and 200 % is
// compared with its reference pictures.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/oflog/oflog.h>

#include <array>
#include <string>
#include <vector>

#include "commands/CommandsContainer.h"
#include "documents/DocumentHanging.h"
#include "layout/GridCell.h"
#include "layout/ImageCellPanel.h"
#include "overlays/TileTextLayout.h"
#include "platform/OffscreenBitmap.h"
#include "tests/dicom/DicomTestSupport.h"
#include "tests/documents/TilePixels.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ScreenReference.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

namespace overlay_text_program {

using namespace program_test;

class OverlayTextProgramTest : public ArchiveProgramTest {};

void PumpAndPaint(CTileView& view) {
    InvalidateRect(view.GetSafeHwnd(), nullptr, FALSE);
    DrainQueue();
    EnumWindows([](HWND hwnd) {
        if (IsWindowVisible(hwnd)) RedrawWindow(hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        return TRUE;
    });
    DrainQueue();
}

// The first view of the hung series of a modality with that many images.
CTileView* HungView(CProgram& program, const char* modality, size_t images) {
    for (const SDocumentSeries& series : program.Hanging()->Source().ListSeries()) {
        std::string shown;
        if (series.images.empty() || (images != 0 && series.images.size() != images) ||
            !series.images[0]->GetTagString(0x00080060, shown) || shown != modality)
            continue;
        CGridCell* cell = program.Hanging()->FindCell(series.studyId, series.series);
        auto* content = cell ? dynamic_cast<CImageCellPanel*>(cell->GetContent()) : nullptr;
        if (content != nullptr && content->Panel().GetFirstView() != nullptr) return content->Panel().GetFirstView();
    }
    return nullptr;
}

CTileTextLayout* LayoutOf(CTileImg& tile) { return dynamic_cast<CTileTextLayout*>(tile.GetTextLayout()); }

// The laid-out lines of a slot, each line's strings joined.
std::vector<std::string> SlotLines(const CTileTextLayout& layout, int slot) {
    std::vector<std::string> lines;
    for (const SDrawingStringLine& line : layout.Slot(slot).block.lines) {
        std::string text;
        for (const SDrawingString& s : line.strings) text += s.text;
        lines.push_back(text);
    }
    return lines;
}

std::string AllCorners(const CTileTextLayout& layout) {
    std::string all;
    for (int slot = 0; slot < 4; ++slot)
        for (const std::string& line : SlotLines(layout, slot)) all += line + "\n";
    return all;
}

std::string LineStarting(const CTileTextLayout& layout, int slot, const std::string& start) {
    for (const std::string& line : SlotLines(layout, slot))
        if (line.rfind(start, 0) == 0) return line;
    return {};
}

void RightDrag(CTileView& view, int dx, int dy) {
    RECT r{};
    GetWindowRect(view.GetSafeHwnd(), &r);
    const POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    InjectMouseMove(centre);
    InjectMouseButton(VK_RBUTTON, true);
    DrainQueue();
    for (int i = 1; i <= 4; ++i) {
        InjectMouseMove(POINT{centre.x + dx * i / 4, centre.y + dy * i / 4});
        DrainQueue();
    }
    InjectMouseButton(VK_RBUTTON, false);
    DrainQueue();
}

}  // namespace overlay_text_program

using namespace overlay_text_program;

TEST_F(OverlayTextProgramTest, CtTileCornersShowTheStudyAndFollowWindowZoomAndPaging) {
    std::string corners, windowBefore, windowAfter, zoomBefore, zoomAfter, imageBefore, imageAfter;
    int layoutsOfRedraw = -1, textPixels = -1;
    std::array<int, 4> relayoutsOfDrag{-1, -1, -1, -1};
    bool pictures = false, hiddenByToggle = false, backByToggle = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CTileView* view = HungView(program, "CT", 40);
        EXPECT_NE(view, nullptr) << "the CT series is hung";
        if (view == nullptr || view->GetTile() == nullptr) return true;
        PumpAndPaint(*view);
        CTileImg* tile = view->GetTile();
        CTileTextLayout* layout = LayoutOf(*tile);
        EXPECT_NE(layout, nullptr) << "drawing gave the tile its corner-text layout";
        if (layout == nullptr) return true;
        corners = AllCorners(*layout);
        windowBefore = LineStarting(*layout, 3, "W: ");
        zoomBefore = LineStarting(*layout, 3, "Zoom: ");
        imageBefore = LineStarting(*layout, 0, "Im: ");

        // A second paint with nothing changed lays nothing out.
        const int before = layout->LayoutCount();
        PumpAndPaint(*view);
        layoutsOfRedraw = layout->LayoutCount() - before;

        // Window/level with the right button: only the Bottom-Right slot
        // (window, level) is laid out again.
        std::array<int, 4> beforeDrag{};
        for (int slot = 0; slot < 4; ++slot) beforeDrag[size_t(slot)] = layout->Slot(slot).layouts;
        RightDrag(*view, 120, 60);
        PumpAndPaint(*view);
        for (int slot = 0; slot < 4; ++slot)
            relayoutsOfDrag[size_t(slot)] = layout->Slot(slot).layouts - beforeDrag[size_t(slot)];
        windowAfter = LineStarting(*layout, 3, "W: ");

        // The tile at 100 % and 200 % against its reference pictures.
        const std::unique_ptr<CPixelSurface> at100 = TilePicture(*tile, 1.0), at200 = TilePicture(*tile, 2.0);
        pictures = at100 != nullptr && at200 != nullptr;
        if (pictures) {
            EXPECT_TRUE(MatchesPictureReference(*at100, "overlay-text-ct-tile-100", 24));
            EXPECT_TRUE(MatchesPictureReference(*at200, "overlay-text-ct-tile-200", 24));
        }
        // The picture at 200 % laid the corners out at that size; back to the screen's.
        PumpAndPaint(*view);

        int changed = 0;
        tile->SetZoom(CTileImg::kZoomExplicit, 2.0, 2.0, changed, true, true, 2);
        PumpAndPaint(*view);
        zoomAfter = LineStarting(*LayoutOf(*view->GetTile()), 3, "Zoom: ");

        // The next image of the stack.
        view->GetPanel()->ScrollRelative(1);
        PumpAndPaint(*view);
        if (CTileTextLayout* paged = LayoutOf(*view->GetTile())) imageAfter = LineStarting(*paged, 0, "Im: ");

        // The toggle takes the texts off the screen at once and brings them back.
        CommandsContainer* commands = program.App().Commands();
        const auto withTexts = tile_pixels::CaptureView(*view);
        commands->FindByName("ToggleShowImageInfo")->Run(nullptr);
        const CTQSystemItem* shown = program.App().CommandManager()->GetVariable(964);
        hiddenByToggle = shown != nullptr && shown->GetValue() == 0;
        const auto withoutTexts = tile_pixels::CaptureView(*view);
        textPixels = 0;
        for (int y = 0; y < withTexts->screen.bottom - withTexts->screen.top; ++y)
            for (int x = 0; x < withTexts->screen.right - withTexts->screen.left; ++x)
                textPixels += tile_pixels::MaxChannelDifference(withTexts->Shown(x, y), withoutTexts->Shown(x, y)) > 40;
        commands->FindByName("ToggleShowImageInfo")->Run(nullptr);
        backByToggle = shown != nullptr && shown->GetValue() == 1;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("overlay.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    for (const char* expected : {"QV^Sample", "MRN: QV-SAMPLE-0001", "ACC: ", "DOB: 19700101", "Series: ", "Im: 1/40",
                                 "W: ", "L: ", "Zoom: "})
        EXPECT_NE(corners.find(expected), std::string::npos) << expected << " in\n" << corners;
    EXPECT_EQ(layoutsOfRedraw, 0) << "an unchanged tile keeps its laid-out texts";
    EXPECT_EQ(relayoutsOfDrag[0] + relayoutsOfDrag[1] + relayoutsOfDrag[2], 0)
        << "the drag leaves the corners without window or level as they were laid out";
    EXPECT_GE(relayoutsOfDrag[3], 1) << "the window/level corner is laid out again";
    EXPECT_NE(windowAfter, windowBefore) << "the drag changed the window text";
    EXPECT_FALSE(windowAfter.empty());
    EXPECT_NE(zoomAfter, zoomBefore);
    EXPECT_EQ(zoomAfter, "Zoom: 2 : 1");
    EXPECT_EQ(imageBefore, "Im: 1/40");
    EXPECT_EQ(imageAfter, "Im: 2/40") << "paging shows the next image's number";
    EXPECT_TRUE(hiddenByToggle);
    EXPECT_GT(textPixels, 500) << "the corner texts went off the screen with the toggle";
    EXPECT_TRUE(backByToggle);
    EXPECT_TRUE(pictures);
}

TEST_F(OverlayTextProgramTest, JapanesePatientNameIsDrawn) {
    const fs::path folder = home.Root() / "japanese";
    fs::create_directories(folder);
    {
        const std::unique_ptr<DcmFileFormat> file = MakeImageFile({"japanese", 128, 128, 1, 12, 1});
        DcmDataset& ds = *file->getDataset();
        ds.putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 192");
        ds.putAndInsertString(DCM_Modality, "MR");
        ds.putAndInsertString(DCM_PatientName, "\xE5\xB1\xB1\xE7\x94\xB0^\xE5\xA4\xAA\xE9\x83\x8E");
        ds.putAndInsertString(DCM_PatientID, "JP-0001");
        ds.putAndInsertString(DCM_WindowCenter, "2048");
        ds.putAndInsertString(DCM_WindowWidth, "4096");
        ASSERT_TRUE(file->saveFile((folder / "image.dcm").c_str(), EXS_LittleEndianExplicit).good());
    }
    std::string firstLine;
    bool picture = false;
    int drawnWidth = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CTileView* view = HungView(program, "MR", 0);
        EXPECT_NE(view, nullptr);
        if (view == nullptr || view->GetTile() == nullptr) return true;
        PumpAndPaint(*view);
        CTileTextLayout* layout = LayoutOf(*view->GetTile());
        EXPECT_NE(layout, nullptr);
        if (layout == nullptr || layout->Slot(0).block.lines.empty()) return true;
        const SDrawingStringLine& line = layout->Slot(0).block.lines.front();
        for (const SDrawingString& s : line.strings) {
            firstLine += s.text;
            drawnWidth += static_cast<int>(s.width);
        }
        picture = SaveTilePicture(*view->GetTile(), 2.0, "overlay_text_japanese_200.png");
        return true;
    };
    const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(firstLine, "\xE5\xB1\xB1\xE7\x94\xB0^\xE5\xA4\xAA\xE9\x83\x8E");
    EXPECT_GT(drawnWidth, 40) << "the name's glyphs take room on the line";
    EXPECT_TRUE(picture);
}
