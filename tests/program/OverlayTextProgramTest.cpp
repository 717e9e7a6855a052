// Corner texts in the running viewer: the sample study's CT tile shows the
// patient, MRN, series, image number, window/level and zoom in its corners;
// a right-button drag (window/level) lays out again only the slots that
// show window or level and changes their text; zoom and paging change
// theirs; "ToggleShowImageInfo" takes the texts off the screen; a Japanese
// patient name written by DCMTK is drawn. The tile at 100 % and 200 % is
// compared with its reference pictures. A line told changed repaints at once
// and only where it stands.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/oflog/oflog.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "commands/CommandsContainer.h"
#include "dicom/DcvImage.h"
#include "documents/DocumentHanging.h"
#include "layout/GridCell.h"
#include "layout/ImageCellPanel.h"
#include "overlays/TileTextLayout.h"
#include "platform/OffscreenBitmap.h"
#include "server/ImagePumpMessages.h"
#include "settings/AppMessages.h"
#include "tests/dicom/DicomTestSupport.h"
#include "tests/documents/TilePixels.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ScreenReference.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileCornerTexts.h"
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

namespace overlay_text_program {

// How a case tells the tiles that a line may have changed.
enum class ETell { PumpThread, PacketSizeMessage };

struct STellCase {
    const char* name;
    ETell tell;
    bool textsHidden;
    bool repaints;
};

// Sends the pump's progress message of the tile's image from another thread,
// as a transfer thread does, serving the user-interface side until it is
// through; then lets what the handling posted run.
void SendProgressFromAPumpThread(CProgram& program, CDcvImage& image) {
    SPumpMessageData data;
    data.image = &image;
    data.percent = 100;
    std::atomic<bool> done{false};
    std::thread pump([&] {
        program.ImageMessages()->SendImageMessage(kMsgPumpProgress, data);
        done = true;
    });
    MSG m;
    while (!done.load()) {
        if (!PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE)) std::this_thread::yield();
    }
    pump.join();
    DrainQueue();
}

RECT Union(const std::vector<RECT>& rects) {
    RECT all{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    for (const RECT& r : rects)
        all = RECT{std::min(all.left, r.left), std::min(all.top, r.top), std::max(all.right, r.right),
                   std::max(all.bottom, r.bottom)};
    return all;
}

void FillViewRect(CTileView& view, const RECT& r, COLORREF colour) {
    HDC dc = GetDC(view.GetSafeHwnd());
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
    ReleaseDC(view.GetSafeHwnd(), dc);
}

// Pixels of the view rectangle that differ from the reference capture by more than one level.
int PixelsOff(const tile_pixels::SViewPixels& now, const tile_pixels::SViewPixels& reference, const RECT& r) {
    int off = 0;
    for (int y = std::max(0, int(r.top)); y < r.bottom; ++y)
        for (int x = std::max(0, int(r.left)); x < r.right; ++x)
            off += tile_pixels::MaxChannelDifference(now.Shown(x, y), reference.Shown(x, y)) > 1;
    return off;
}

}  // namespace overlay_text_program

// A corner-text line told changed repaints at once where a corner shows it,
// and only there: the bottom-left completion line told from a pump's thread
// (the road a download takes) paints its own rectangle again, so a patch
// painted over it comes back while one over the image stays; the packet-size
// line, which no corner shows, and any line while the texts are hidden
// repaint nothing.
TEST_F(OverlayTextProgramTest, AToldLineRepaintsOnlyWhereACornerShowsIt) {
    const std::vector<STellCase> cases = {
        {"completion from a pump's thread", ETell::PumpThread, false, true},
        {"packet size, which no corner shows", ETell::PacketSizeMessage, false, false},
        {"completion with the texts hidden", ETell::PumpThread, true, false},
    };
    struct SResult {
        bool ran = false;
        size_t lineRects = 0;
        RECT line{};
        std::vector<RECT> drawn;
        bool pending = false;
        int lineOffBefore = -1, lineOffAfter = -1, imageOffAfter = -1, imageArea = 0;
    };
    std::vector<SResult> results(cases.size());
    SIZE viewSize{};
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CTileView* view = HungView(program, "CT", 40);
        EXPECT_NE(view, nullptr) << "the CT series is hung";
        if (view == nullptr || view->GetTile() == nullptr || program.ImageMessages() == nullptr) return true;
        CommandsContainer* commands = program.App().Commands();
        for (size_t i = 0; i < cases.size(); ++i) {
            const STellCase& c = cases[i];
            SResult& r = results[i];
            if (c.textsHidden) commands->FindByName("ToggleShowImageInfo")->Run(nullptr);
            PumpAndPaint(*view);
            CTileImg* tile = view->GetTile();
            const RECT client = view->GetClientRect();
            viewSize = SIZE{client.right, client.bottom};
            // Where the completion line stands (texts shown or not, the last
            // draw with texts laid it out there).
            std::vector<RECT> lineRects = GetTileCornerTexts()->GetLineRects(*tile, kDependencyCompletion);
            r.lineRects = lineRects.size();
            if (lineRects.empty()) continue;
            r.line = Union(lineRects);
            const auto reference = tile_pixels::CaptureView(*view);
            // A patch over the line and one over the middle of the image.
            const RECT image{client.right / 2 - 15, client.bottom / 2 - 15, client.right / 2 + 15, client.bottom / 2 + 15};
            r.imageArea = (image.right - image.left) * (image.bottom - image.top);
            FillViewRect(*view, r.line, RGB(255, 0, 255));
            FillViewRect(*view, image, RGB(255, 0, 255));
            r.lineOffBefore = PixelsOff(*tile_pixels::CaptureView(*view), *reference, r.line);
            view->m_lastDrawnRects.clear();
            if (c.tell == ETell::PumpThread)
                SendProgressFromAPumpThread(program, *tile->GetImage());
            else {
                SendMessage(program.App().MessageWindow()->Handle(), appmsg::kPacketSizeChanged, 32768, 0);
                DrainQueue();
            }
            RECT update{};
            r.pending = GetUpdateRect(view->GetSafeHwnd(), &update, FALSE) != 0;
            r.drawn = view->m_lastDrawnRects;
            const auto after = tile_pixels::CaptureView(*view);
            r.lineOffAfter = PixelsOff(*after, *reference, r.line);
            r.imageOffAfter = PixelsOff(*after, *reference, image);
            r.ran = true;
            // Back to a whole screen for the next case.
            if (c.textsHidden) commands->FindByName("ToggleShowImageInfo")->Run(nullptr);
            PumpAndPaint(*view);
        }
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("overlay.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    for (size_t i = 0; i < cases.size(); ++i) {
        const STellCase& c = cases[i];
        const SResult& r = results[i];
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(r.ran);
        EXPECT_EQ(r.lineRects, 1u) << "the CT's bottom-left corner shows the completion on one line";
        EXPECT_GT(r.lineOffBefore, 0) << "the patch covered the line";
        EXPECT_EQ(r.imageOffAfter, r.imageArea) << "nothing repainted the image's middle";
        EXPECT_FALSE(r.pending) << "nothing is left to paint later";
        if (c.repaints) {
            EXPECT_EQ(r.lineOffAfter, 0) << "the line is painted again as a full paint draws it";
            ASSERT_FALSE(r.drawn.empty());
            for (const RECT& d : r.drawn) {
                EXPECT_TRUE(d.left >= r.line.left && d.top >= r.line.top && d.right <= r.line.right &&
                            d.bottom <= r.line.bottom)
                    << "painted " << d.left << "," << d.top << "-" << d.right << "," << d.bottom << " outside the line";
            }
            const int64_t area = int64_t{r.line.right - r.line.left} * (r.line.bottom - r.line.top);
            EXPECT_LT(area * 20, int64_t{viewSize.cx} * viewSize.cy) << "a line, not the tile";
        } else {
            EXPECT_TRUE(r.drawn.empty()) << "nothing painted";
            EXPECT_EQ(r.lineOffAfter, r.lineOffBefore) << "the patch over the line stays";
        }
    }
}

namespace overlay_text_program {

// The screen corner (0 top left, 1 top right, 2 bottom left, 3 bottom right)
// where the tile's template group 0 was drawn; -1 when it drew nothing.
int CornerOfGroupZero(CTileImg& tile) {
    const CTileTextLayout* layout = LayoutOf(tile);
    if (layout == nullptr) return -1;
    const SDrawingBlock& block = layout->Slot(0).block;
    if (block.lines.empty() || block.bounds[2] < 0) return -1;
    const double x = block.anchorX + block.bounds[0] + block.bounds[2] / 2;
    const double y = block.anchorY + block.bounds[1] + block.bounds[3] / 2;
    return (x > tile.m_sizeView.cx / 2.0 ? 1 : 0) + (y > tile.m_sizeView.cy / 2.0 ? 2 : 0);
}

// The pixels of the view's top-left quarter that the corner texts change.
std::vector<bool> TopLeftTextMask(CProgram& program, CTileView& view) {
    CommandsContainer* commands = program.App().Commands();
    PumpAndPaint(view);
    const auto with = tile_pixels::CaptureView(view);
    commands->FindByName("ToggleShowImageInfo")->Run(nullptr);
    PumpAndPaint(view);
    const auto without = tile_pixels::CaptureView(view);
    commands->FindByName("ToggleShowImageInfo")->Run(nullptr);
    PumpAndPaint(view);
    const int w = (with->screen.right - with->screen.left) / 2, h = (with->screen.bottom - with->screen.top) / 2;
    std::vector<bool> mask(static_cast<size_t>(std::max(w, 0) * std::max(h, 0)));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            mask[size_t(y * w + x)] = tile_pixels::MaxChannelDifference(with->Shown(x, y), without->Shown(x, y)) > 40;
    return mask;
}

size_t CountSet(const std::vector<bool>& mask) { return static_cast<size_t>(std::count(mask.begin(), mask.end(), true)); }

size_t CountDiffering(const std::vector<bool>& a, const std::vector<bool>& b) {
    size_t n = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) n += a[i] != b[i];
    return n + std::max(a.size(), b.size()) - std::min(a.size(), b.size());
}

}  // namespace overlay_text_program

// "ImageRotate_Right" turns the CT but leaves its corner texts where they
// were; "ImageFlip_OverlayInfo" swaps the left and right corners; on a
// mammogram view (whose orientation is stored with its view) the turn takes
// the texts with it: group 0 goes to the top right.
TEST_F(OverlayTextProgramTest, TextsStayInTheirCornersOnATurnedSliceAndTurnWithAMammogram) {
    struct Step {
        const char* modality;
        const char* command;
        int corner;       // where group 0 stands afterwards
        bool maskKept;    // the top-left texts' pixels as before the step
    };
    const Step steps[] = {
        {"CT", "ImageRotate_Right", 0, true},
        {"CT", "ImageFlip_OverlayInfo", 1, false},
        {"MG", "ImageRotate_Right", 1, false},
    };
    std::vector<std::string> failures;
    int ran = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        for (const Step& step : steps) {
            CTileView* view = HungView(program, step.modality, 0);
            EXPECT_NE(view, nullptr) << step.modality << " is hung";
            if (view == nullptr || view->GetTile() == nullptr) continue;
            // The sample mammogram names no view its reader knows: the view
            // is given as a hanging protocol's properties give it.
            if (std::string(step.modality) == "MG") view->GetTile()->GetImage()->SetViewCode(3, 1);
            view->ActivateForInput();
            PumpAndPaint(*view);
            EXPECT_EQ(CornerOfGroupZero(*view->GetTile()), 0) << step.modality << ": group 0 starts at the top left";
            const std::vector<bool> before = TopLeftTextMask(program, *view);
            EXPECT_GT(CountSet(before), 100u) << step.modality << ": texts at the top left";
            EXPECT_EQ(program.App().Commands()->FindByName(step.command)->Run(nullptr), 0) << step.command;
            PumpAndPaint(*view);
            EXPECT_EQ(CornerOfGroupZero(*view->GetTile()), step.corner) << step.modality << " " << step.command;
            const std::vector<bool> after = TopLeftTextMask(program, *view);
            const size_t differing = CountDiffering(before, after);
            if (step.maskKept) {
                EXPECT_LE(differing, CountSet(before) / 20) << step.command << ": the texts' pixels stay";
            } else {
                EXPECT_GE(differing, CountSet(before) / 4) << step.command << ": other texts at the top left";
            }
            ++ran;
        }
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("overlay.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(ran, 3);
}
