// Figures in the running viewer: the sample CT windowed, turned a quarter
// with "Rotate image right" and measured with a ruler drawn by the injected
// mouse; "Copy to clipboard" then holds the tile's figure: its pixels are the
// tile's own (window and turn included) everywhere but along the ruler,
// which the copy draws too. "SaveImage" writes the same picture to a file.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <jpeglib.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "annotations/AnnRuler.h"
#include "annotations/AnnotationSet.h"
#include "dicom/DcvImage.h"
#include "print/RangeDialog.h"
#include "app/program/ProgramFigures.h"
#include "print/OverwriteWarningWnd.h"
#include "print/SaveImageWnd.h"
#include "settingsui/SettingsManagerWnd.h"
#include "app/shell/AppShell.h"
#include "app/shell/QVApp.h"
#include "tests/common/PictureFiles.h"
#include "tests/common/ScreenPng.h"
#include "widgets/ChoiceMenu.h"
#include "widgets/FileChooser.h"
#include "widgets/ToolbarMetrics.h"
#include "platform/Clipboard.h"
#include "platform/ClipboardImage.h"
#include "platform/ImageFiles.h"
#include "platform/OffscreenBitmap.h"
#include "settings/PropertyManager.h"
#include "tests/program/AnnotationProgramSupport.h"
#include "tests/program/CustomizeSteps.h"
#include "tests/program/PrintProgramSupport.h"
#include "tests/program/QueueWait.h"
#include "tests/program/ScreenReference.h"
#include "tools/SampleStudy.h"
#include "viewport/SeriesLightRange.h"

namespace annotation_program {

using namespace program_test;

class FigureProgramTest : public ArchiveProgramTest {};

uint32_t Rgb(const SOffscreenBitmap& b, int x, int y) {
    const int bytes = b.grey ? 1 : 4;
    const uint8_t* p = b.bits + (static_cast<size_t>(b.height - 1 - y) * b.width + x) * bytes;
    if (b.grey) return uint32_t(p[0]) * 0x010101u;
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

int Channels(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8)
        worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return worst;
}

// A written picture (0xRRGGBB rows) against the tile's pixels where the
// tile's view shows it (the picture's corner at the image origin): how many
// were compared, and how many differ by more than one grey level.
struct SPixelsOff {
    int compared = 0, off = 0;
};
SPixelsOff PixelsOffTheTile(const std::vector<uint32_t>& picture, int width, int height, const SOffscreenBitmap& tile,
                            POINT origin, SIZE view) {
    SPixelsOff result;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int vx = origin.x + x, vy = origin.y + y;
            if (vx < 0 || vy < 0 || vx >= view.cx || vy >= view.cy) continue;
            ++result.compared;
            result.off += Channels(picture[size_t(y) * width + x], Rgb(tile, vx, vy)) > 1;
        }
    return result;
}

}  // namespace annotation_program

namespace annotation_program {

// A TIFF or JPEG the viewer wrote, read back with the libraries' readers as
// 0xRRGGBB pixels (empty when it cannot be read).
struct SSavedPicture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

SSavedPicture ReadSavedTiff(const std::string& path) {
    SSavedPicture picture;
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (tiff == nullptr) return picture;
    uint32_t w = 0, h = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h);
    std::vector<uint32_t> abgr(size_t(w) * h);
    if (TIFFReadRGBAImageOriented(tiff, w, h, abgr.data(), ORIENTATION_TOPLEFT, 0) == 1) {
        picture.width = int(w), picture.height = int(h);
        for (uint32_t p : abgr) picture.pixels.push_back(TIFFGetR(p) << 16 | TIFFGetG(p) << 8 | TIFFGetB(p));
    }
    TIFFClose(tiff);
    return picture;
}

SSavedPicture ReadSavedJpeg(const std::string& path) {
    SSavedPicture picture;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return picture;
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    std::vector<uint8_t> row(size_t(info.output_width) * 3);
    picture.width = int(info.output_width), picture.height = int(info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
        for (size_t x = 0; x < info.output_width; ++x)
            picture.pixels.push_back(uint32_t(row[3 * x]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x + 2]);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return picture;
}

// Keys go where the focus is when they are sent: a field is clicked in one
// step (ClickField) and typed into in the next.
// Over a text field's text: select all, type.
void RetypeText(const std::string& text) {
    InjectKey(VK_CONTROL, true);
    InjectKey('A', true);
    InjectKey('A', false);
    InjectKey(VK_CONTROL, false);
    platform_detail::InjectText(std::u32string(text.begin(), text.end()));
}

// A number field takes its keys, digits included, as key strokes: go to the
// end, take every character back, type the digits.
void RetypeNumber(const std::string& digits) {
    InjectKey(VK_END, true);
    InjectKey(VK_END, false);
    for (int i = 0; i < 8; ++i) {
        InjectKey(VK_BACK, true);
        InjectKey(VK_BACK, false);
    }
    for (char c : digits) {
        InjectKey(static_cast<UINT>(c), true);
        InjectKey(static_cast<UINT>(c), false);
    }
}

void ClickField(HWND field) {
    RECT r{};
    GetWindowRect(field, &r);
    InjectMouseMove(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
}

void ClickButton(CTQFloatingWindow& dialog, const std::string& text) {
    POINT at{};
    ASSERT_TRUE(DialogControlAt(dialog, EUIControlKind::Button, text, at)) << text;
    InjectMouseMove(at);
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
}

std::string PicturesPath(const std::string& name) {
    const char* pictures = std::getenv("QV_TEST_PICTURES");
    return pictures != nullptr ? std::string(pictures) + "/" + name : std::string();
}

// "CopyImageToClipboard" opens the save-image window without its path
// section; its Save copies the shown image at the chosen size.
TEST_F(FigureProgramTest, CopyToClipboardHoldsTheWindowedTurnedTileWithItsRuler) {
    const fs::path folder = home.Root() / "ct";
    const SSampleStudy written = WriteSampleCT(folder.string(), 1);
    ASSERT_EQ(written.error, "");

    bool copied = false, rotated = false, windowed = false;
    int rulers = -1, width = -1, height = -1, wantWidth = 0, wantHeight = 0;
    int offAlongRuler = -1, offElsewhere = -1, coloured = -1;
    int windowMode = -1;
    bool pathShown = true;
    SIZE want{};
    size_t notices = 0;
    SViewerHooks hooks;
    // The window opens without its path section; unlocked and sized to the
    // tile, its Save puts the picture on the clipboard and closes it.
    hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& window) {
        auto* dialog = dynamic_cast<CSaveImageWnd*>(&window);
        ASSERT_NE(dialog, nullptr) << window.GetTitle();
        windowMode = dialog->Mode();
        pathShown = dialog->ControlWindow(CSaveImageWnd::kPath) != nullptr ||
                    dialog->ControlWindow(CSaveImageWnd::kBrowse) != nullptr;
        std::vector<std::function<void()>> steps;
        steps.push_back([dialog] { ClickField(dialog->ControlWindow(CSaveImageWnd::kLock)); });
        steps.push_back([dialog] { ClickField(dialog->ControlWindow(CSaveImageWnd::kWidth)); });
        steps.push_back([&want] { RetypeNumber(std::to_string(want.cx)); });
        steps.push_back([dialog] { ClickField(dialog->ControlWindow(CSaveImageWnd::kHeight)); });
        steps.push_back([&want] { RetypeNumber(std::to_string(want.cy)); });
        steps.push_back([dialog] { ClickButton(*dialog, "Save"); });
        RunDialogSteps(program, dialog->GetSafeHwnd(), std::move(steps));
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CTileView* view = FirstView(program);
        EXPECT_NE(view, nullptr) << "the CT is hung";
        if (view == nullptr || view->GetTile() == nullptr) return true;
        CTileImg& tile = *view->GetTile();
        auto* set = dynamic_cast<CAnnotationSet*>(tile.GetAnnotations());
        if (set == nullptr) return true;
        DrainQueue();
        // The copy without letters, cube and scale ruler, so that what it
        // adds to the tile's pixels is the ruler alone.
        CPropertyManager& settings = program.App().Settings();
        for (const char* path : {"Settings/SaveImage/UI/ShowOrientations", "Settings/SaveImage/UI/ShowOrientationCube",
                                 "Settings/SaveImage/UI/ShowScaleRuler", "Settings/SaveImage/UI/ShowOverlays",
                                 "Settings/SaveImage/UI/ShowOverlayInfo"})
            settings.SetInt(path, 0, false);

        // A narrow window, then a quarter turn to the right.
        CImagePanel* panel = tile.GetPanel();
        if (panel == nullptr) return true;
        panel->UseLightWindowLevel(300.0, 40.0, true, true, false);
        windowed = tile.m_light.width == 300.0 && tile.m_light.centre == 40.0;
        const int before = tile.m_nOrientation;
        EXPECT_EQ(program.App().Commands()->FindByName("ImageRotate_Right")->Run(nullptr), 0);
        DrainQueue();
        rotated = tile.m_nOrientation != before && (tile.m_nOrientation & 1) == 1;

        // The ruler across the middle of the slice.
        EXPECT_EQ(program.App().Commands()->FindByName("AnnotationRuler")->Run(nullptr), 0);
        const POINT from = tile.MapPointByOrientation(POINT{70, 100});
        const POINT to = tile.MapPointByOrientation(POINT{180, 150});
        InjectDrag(*view, from, to);
        rulers = int(set->Own().size());
        DrainQueue();

        // The tile's own pixels, before the copy.
        const SIZE viewSize = tile.m_sizeView;
        SOffscreenBitmap pixels;
        if (!tile.Render(pixels, RECT{0, 0, viewSize.cx, viewSize.cy})) return true;

        want = tile.m_sizeDisplayed;
        auto noticesNow = [&program] {
            return program.App().Notifications().PanelCount() + program.App().Notifications().PendingCount();
        };
        const size_t noticesBefore = noticesNow();
        EXPECT_EQ(program.App().Commands()->FindByName("CopyImageToClipboard")->Run(nullptr), 0);
        notices = noticesNow() - noticesBefore;
        std::vector<uint8_t> dib;
        if (OpenClipboard(nullptr)) {
            copied = GetClipboardData(CF_DIB, &dib);
            CloseClipboard();
        }
        const std::unique_ptr<CPixelSurface> copy = copied ? SurfaceFromDib(dib.data(), dib.size()) : nullptr;
        if (!copy) return true;
        if (const char* pictures = std::getenv("QV_TEST_PICTURES"))
            copy->SavePng(std::string(pictures) + "/figure-copy-ct.png");
        width = copy->Width(), height = copy->Height();
        wantWidth = tile.m_sizeDisplayed.cx, wantHeight = tile.m_sizeDisplayed.cy;
        // Copy pixel (x, y) shows view pixel origin + (x, y); the ruler's box
        // with room for its grips and its value label (placed beyond an end).
        const POINT origin = tile.m_ptOrigin;
        const RECT box{std::min(from.x, to.x) - 80, std::min(from.y, to.y) - 60, std::max(from.x, to.x) + 80,
                       std::max(from.y, to.y) + 60};
        offAlongRuler = offElsewhere = coloured = 0;
        CPixelSurface differences(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const int vx = origin.x + x, vy = origin.y + y;
                if (vx < 0 || vy < 0 || vx >= viewSize.cx || vy >= viewSize.cy) continue;
                const uint32_t c = copy->Pixel(x, y) & 0xFFFFFFu;
                const bool off = Channels(c, Rgb(pixels, vx, vy)) > 2;
                const bool inBox = vx >= box.left && vx < box.right && vy >= box.top && vy < box.bottom;
                (inBox ? offAlongRuler : offElsewhere) += off;
                differences.SetPixelValue(x, y, off ? (inBox ? 0xFFFFFF00u : 0xFFFF0000u) : 0xFF000000u);
                // The slice is grey: a coloured pixel is the ruler's.
                const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
                coloured += std::max({r, g, b}) - std::min({r, g, b}) > 100;
            }
        if (const char* pictures = std::getenv("QV_TEST_PICTURES"))
            differences.SavePng(std::string(pictures) + "/figure-copy-ct-differences.png");
        return true;
    };
    const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(windowed) << "the window was applied";
    EXPECT_TRUE(rotated) << "the turn was applied";
    EXPECT_EQ(rulers, 1) << "the drag drew a ruler";
    EXPECT_EQ(windowMode, CSaveImageWnd::kCopyToClipboard);
    EXPECT_FALSE(pathShown) << "no path section";
    EXPECT_EQ(notices, 1u) << "the notice of the copy";
    ASSERT_TRUE(copied) << "the clipboard holds a picture";
    EXPECT_EQ(width, wantWidth) << "the copy is the image as the tile shows it";
    EXPECT_EQ(height, wantHeight);
    EXPECT_EQ(offElsewhere, 0) << "away from the ruler the copy is the tile's pixels";
    EXPECT_GT(offAlongRuler, 80) << "the ruler is in the copy";
    EXPECT_GT(coloured, 40) << "drawn in the annotation colour";
}

// "SaveImage" opens the save-image window over the active tile. Driven by
// the injected mouse and keys:
// 1. the offered path is the stored folder, the series' name and the stored
//    type; "Invert grayscale" opens off though its setting is on; unlocked
//    and sized to the tile, Save writes a TIFF that is the tile's pixels;
// 2. a typed path into missing folders with an unknown extension asks
//    twice, makes the folders and writes "scan.xyz.jpg"; with the lock on a
//    typed width sets the height by the image's aspect;
// 3. the next window offers the new folder and type; a size added as a
//    preset and Cancel store the presets and switches, not the folder;
// 4. at 200 % the window is laid out at twice the size.
TEST_F(FigureProgramTest, SaveImageWindowWritesWhatItShowsWhereTheUserSays) {
    const fs::path folder = home.Root() / "ct";
    ASSERT_EQ(WriteSampleCT(folder.string(), 1).error, "");
    const fs::path out = home.Root() / "pictures";
    fs::create_directories(out);
    SSavedPicture plain, scan;
    SOffscreenBitmap pixels;
    POINT origin{};
    SIZE view{}, shownSize{}, imageSize{};
    std::string name, offered[3], written[3], storedFolder, storedPresets, cancelFolder;
    int invertOpened = -1, windows = 0, overlayInfoStored = -1;
    SIZE window100{}, window200{};
    int screenHeight = 0;
    SViewerHooks hooks;
    hooks.onBox = [](CProgram&, CTQMessageBox& box) {
        const auto& ids = box.ButtonIds();
        box.OnButton(std::find(ids.begin(), ids.end(), kIdYes) != ids.end() ? kIdYes : ids.front());
    };
    hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& window) {
        auto* dialog = dynamic_cast<CSaveImageWnd*>(&window);
        ASSERT_NE(dialog, nullptr) << "SaveImage opens the save-image window, not " << window.GetTitle();
        const int run = windows++;
        RECT box{};
        GetWindowRect(dialog->GetSafeHwnd(), &box);
        std::vector<std::function<void()>> steps;
        if (run < 3) offered[run] = dialog->CurrentText(CSaveImageWnd::kPath);
        if (run == 0) {
            window100 = SIZE{box.right - box.left, box.bottom - box.top};
            invertOpened = dialog->CurrentCheck(CSaveImageWnd::kSwitches[0]);
            steps.push_back([dialog] { ClickField(dialog->ControlWindow(CSaveImageWnd::kLock)); });
            steps.push_back([dialog] { ClickField(dialog->ControlWindow(CSaveImageWnd::kWidth)); });
            steps.push_back([shownSize] { RetypeNumber(std::to_string(shownSize.cx)); });
            steps.push_back([dialog] { ClickField(dialog->ControlWindow(CSaveImageWnd::kHeight)); });
            steps.push_back([shownSize] { RetypeNumber(std::to_string(shownSize.cy)); });
            steps.push_back([dialog] {
                RedrawWindow(dialog->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
                if (const std::string png = PicturesPath("program_save_image_window.png"); !png.empty())
                    SaveWindowPng(dialog->GetSafeHwnd(), png);
            });
            steps.push_back([dialog] { ClickButton(*dialog, "Save"); });
        } else if (run == 1) {
            const std::string typed = (out / "deeper" / "more" / "scan.xyz").string();
            steps.push_back([dialog] { ClickField(dialog->ControlWindow(CSaveImageWnd::kPath)); });
            steps.push_back([typed] { RetypeText(typed); });
            steps.push_back([dialog] { ClickField(dialog->ControlWindow(CSaveImageWnd::kWidth)); });
            steps.push_back([] { RetypeNumber("1000"); });
            // "Show image information" on.
            steps.push_back([dialog] { ClickField(dialog->ControlWindow(CSaveImageWnd::kSwitches[6])); });
            steps.push_back([dialog] { ClickButton(*dialog, "Save"); });
        } else if (run == 2) {
            steps.push_back([dialog] { ClickField(dialog->ControlWindow(CSaveImageWnd::kWidth)); });
            steps.push_back([] { RetypeNumber("300"); });
            steps.push_back([dialog] { ClickButton(*dialog, "Add"); });
            steps.push_back([dialog] { ClickButton(*dialog, "Cancel"); });
        } else {
            window200 = SIZE{box.right - box.left, box.bottom - box.top};
            screenHeight = GetSystemMetrics(SM_CYSCREEN);
            steps.push_back([dialog] {
                RedrawWindow(dialog->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
                if (const std::string png = PicturesPath("program_save_image_window_200.png"); !png.empty())
                    SaveWindowPng(dialog->GetSafeHwnd(), png);
                // Taller than the test's screen, its buttons may lie beyond it.
                dialog->EndDialog(kIdCancel);
            });
        }
        RunDialogSteps(program, dialog->GetSafeHwnd(), std::move(steps));
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CTileView* view0 = FirstView(program);
        if (view0 == nullptr || view0->GetTile() == nullptr) return true;
        CTileImg& tile = *view0->GetTile();
        DrainQueue();
        CPropertyManager& settings = program.App().Settings();
        for (const char* path : {"Settings/SaveImage/UI/ShowOrientations", "Settings/SaveImage/UI/ShowOrientationCube",
                                 "Settings/SaveImage/UI/ShowScaleRuler", "Settings/SaveImage/UI/ShowOverlays",
                                 "Settings/SaveImage/UI/ShowOverlayInfo"})
            settings.SetInt(path, 0, false);
        settings.SetInt("Settings/SaveImage/UI/Invert", 1, false);
        settings.SetString("Settings/SaveImage/Folder", out.string() + "/", false);
        settings.SetInt("Settings/SaveImage/Extension", kImageFileTiff, false);
        settings.SetInt("Settings/SaveImage/TIFFCompressionMode", kTiffNone, false);
        tile.GetPanel()->UseLightWindowLevel(300.0, 40.0, true, true, false);
        DrainQueue();
        view = tile.m_sizeView, origin = tile.m_ptOrigin, shownSize = tile.m_sizeDisplayed;
        imageSize = SIZE{tile.GetImage()->GetColumns(), tile.GetImage()->GetRows()};
        name = DefaultImageName(tile.GetImage());
        if (!tile.Render(pixels, RECT{0, 0, view.cx, view.cy})) return true;
        Corvane::ICommand* save = program.App().Commands()->FindByName("SaveImage");
        EXPECT_NE(save, nullptr);
        if (save == nullptr) return true;
        for (int i = 0; i < 3; ++i) {
            save->Run(nullptr);
            std::string stored;
            settings.GetString("Settings/SaveImage/Folder", stored, false);
            if (i == 1) storedFolder = stored;
            if (i == 2) cancelFolder = stored;
        }
        settings.GetXML("Settings/SaveImage/PredefinedResolution", storedPresets, false);
        int32_t info = -1;
        settings.GetInt("Settings/SaveImage/UI/ShowOverlayInfo", info, false);
        overlayInfoStored = info;
        // The same window at twice the dialog size.
        const auto* metrics = dynamic_cast<const CToolbarMetrics*>(&program.App().DialogMetrics(nullptr));
        if (metrics != nullptr) {
            CToolbarMetrics twice(*metrics);
            twice.SetScale(static_cast<float>(metrics->Scale(1.0f)) * 2.0f);
            auto figure = std::make_unique<CFigureData>(tile.GetImage());
            if (figure->CopyFromTile(tile, 1)) {
                std::vector<std::unique_ptr<CFigureData>> figures;
                figures.push_back(std::move(figure));
                CSaveImageWnd big(&twice, nullptr, settings, std::move(figures), name, {});
                program.App().Modal().RunModalDialog(big, nullptr);
            }
        }
        written[0] = (out / (name + ".tif")).string();
        written[1] = (out / "deeper" / "more" / "scan.xyz.jpg").string();
        plain = ReadSavedTiff(written[0]);
        scan = ReadSavedJpeg(written[1]);
        return true;
    };
    const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_EQ(windows, 4) << run.AllMessages();
    // 1: the offer, the switch, the file.
    EXPECT_EQ(offered[0], out.string() + "/" + name + ".tif");
    EXPECT_EQ(invertOpened, 0) << "Invert grayscale opens off";
    ASSERT_EQ(plain.width, shownSize.cx) << "the size typed";
    ASSERT_EQ(plain.height, shownSize.cy);
    const SPixelsOff plainOff = PixelsOffTheTile(plain.pixels, plain.width, plain.height, pixels, origin, view);
    EXPECT_GT(plainOff.compared, plain.width * plain.height / 2);
    EXPECT_EQ(plainOff.off, 0) << "the file is the tile's pixels";
    // 2: the two questions, the folders, the JPEG at the locked aspect.
    const auto asked = [&](const std::string& start) {
        return std::count_if(run.boxes.begin(), run.boxes.end(), [&](const std::string& b) { return b.starts_with(start); });
    };
    EXPECT_EQ(asked("The file extension you have specified is invalid."), 1) << run.AllMessages();
    EXPECT_EQ(asked("The specified folder does not exist:"), 1) << run.AllMessages();
    EXPECT_EQ(storedFolder, (out / "deeper" / "more").string() + "/");
    ASSERT_EQ(scan.width, 1000) << run.AllMessages();
    EXPECT_EQ(scan.height, static_cast<int>(1000 * (double(imageSize.cy) / imageSize.cx)));
    EXPECT_EQ(overlayInfoStored, 1) << "the switch is stored";
    // 3: the remembered folder and type; Cancel kept the folder, stored the preset.
    EXPECT_EQ(offered[2], (out / "deeper" / "more").string() + "/" + name + ".jpg");
    EXPECT_EQ(cancelFolder, storedFolder);
    const int presetHeight = static_cast<int>(300 * (double(imageSize.cy) / imageSize.cx));
    EXPECT_NE(storedPresets.find("<Default></Default><Width>300</Width><Height>" + std::to_string(presetHeight) +
                                 "</Height>"),
              std::string::npos)
        << storedPresets;
    EXPECT_NE(storedPresets.find("<Width>256</Width><Height>256</Height>"), std::string::npos)
        << "the catalogue's presets stay: " << storedPresets;
    // 4: twice the width at 200 % (the screen may bound the height).
    EXPECT_NEAR(window200.cx, 2 * window100.cx, 4);
    EXPECT_GE(window200.cy, std::min<int>(window100.cy * 3 / 2, screenHeight)) << "screen height " << screenHeight;
}

// Session > Save holds the five save commands, and each entry clicked opens
// the save-image window in its mode: "Save image" the active tile's image,
// "Save stack" the panel's tiles, "Save series" the series' four images,
// "Save..." the tiles of the range asked first (its OK takes the range it
// offers), "Copy to clipboard" the tile's image without the path section.
TEST_F(FigureProgramTest, EachEntryOfTheSaveMenuOpensTheSaveImageWindowInItsMode) {
    const fs::path folder = home.Root() / "ct";
    ASSERT_EQ(WriteSampleCT(folder.string(), 4).error, "");
    struct SEntry {
        int32_t id;
        const char* text;
        int mode;
    };
    const SEntry entries[] = {{1253, "Save image", CSaveImageWnd::kSaveImage},
                              {1696, "Save stack", CSaveImageWnd::kSaveStack},
                              {1254, "Save series", CSaveImageWnd::kSaveSeries},
                              {1697, "Save...", CSaveImageWnd::kSavePrompt},
                              {1255, "Copy to clipboard", CSaveImageWnd::kCopyToClipboard}};
    struct SSeen {
        std::string text;
        int mode = -1;
        size_t images = 0;
        bool path = false, ranged = false;
    };
    std::vector<SSeen> seen(std::size(entries));
    size_t current = 0, tiles = 0;
    SViewerHooks hooks;
    hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& window) {
        if (auto* range = dynamic_cast<CRangeDialog*>(&window)) {
            seen[current].ranged = true;
            RunDialogSteps(program, range->GetSafeHwnd(), {[range] { ClickButton(*range, "OK"); }});
            return;
        }
        auto* dialog = dynamic_cast<CSaveImageWnd*>(&window);
        ASSERT_NE(dialog, nullptr) << window.GetTitle();
        seen[current].mode = dialog->Mode();
        seen[current].images = dialog->ImageCount();
        seen[current].path = dialog->ControlWindow(CSaveImageWnd::kPath) != nullptr;
        RunDialogSteps(program, dialog->GetSafeHwnd(), {[dialog] { ClickButton(*dialog, "Cancel"); }});
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CTileView* view = FirstView(program);
        if (view == nullptr || view->GetTile() == nullptr || view->GetTile()->GetPanel() == nullptr) return true;
        DrainQueue();
        tiles = static_cast<size_t>(view->GetTile()->GetPanel()->GetTileCount());
        for (current = 0; current < std::size(entries); ++current)
            EXPECT_TRUE(print_program::ClickSessionSubMenuEntry(program, print_program::kSaveMenu, entries[current].id,
                                                                &seen[current].text))
                << entries[current].text;
        return true;
    };
    const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_GT(tiles, 0u);
    const size_t expectedImages[] = {1, tiles, 4, tiles, 1};
    for (size_t i = 0; i < std::size(entries); ++i) {
        SCOPED_TRACE(entries[i].text);
        EXPECT_EQ(seen[i].text, entries[i].text);
        EXPECT_EQ(seen[i].mode, entries[i].mode) << "the window opened in its mode";
        EXPECT_EQ(seen[i].images, expectedImages[i]);
        EXPECT_EQ(seen[i].path, entries[i].mode != CSaveImageWnd::kCopyToClipboard) << "the path section";
        EXPECT_EQ(seen[i].ranged, entries[i].mode == CSaveImageWnd::kSavePrompt) << "the range asked first";
    }
}

// The reader sizes the save-image window by its bottom right corner: the
// preview's box takes the growth and its panel follows it, the page row and
// the tools stay centred over the box, the right column follows the right
// edge, the buttons the bottom right corner. The window cannot be made
// smaller than its layout; it keeps no size of its own: the next showing is
// laid out as the first.
TEST_F(FigureProgramTest, TheSaveImageWindowsCornerGrowsThePreviewAndTheRightColumnFollows) {
    const fs::path folder = home.Root() / "ct";
    ASSERT_EQ(WriteSampleCT(folder.string(), 1).error, "");
    const POINT growBy{150, 90};
    struct SPlaces {
        RECT window{}, box{}, panel{}, picture{};
        POINT save{}, browse{}, next{}, reset{};
    };
    // 0: opened, 1: grown, 2: dragged far inward, 3: the next showing.
    SPlaces seen[4];
    bool found[4] = {};
    int windows = 0;
    const auto take = [](CSaveImageWnd& dialog, SPlaces& places) {
        GetWindowRect(dialog.GetSafeHwnd(), &places.window);
        places.box = dialog.PreviewBox();
        places.picture = dialog.PreviewRect();
        if (dialog.PreviewPanel() != nullptr) GetWindowRect(dialog.PreviewPanel()->GetSafeHwnd(), &places.panel);
        POINT corner = ScreenPointOf(dialog.GetSafeHwnd(), POINT{places.picture.left, places.picture.top});
        places.picture = RECT{corner.x, corner.y, corner.x + (places.picture.right - places.picture.left),
                              corner.y + (places.picture.bottom - places.picture.top)};
        return DialogControlAt(dialog, EUIControlKind::Button, "Save", places.save) &&
               DialogControlAt(dialog, EUIControlKind::Button, "Browse", places.browse) &&
               DialogControlAt(dialog, EUIControlKind::Button, ">", places.next) &&
               DialogControlAt(dialog, EUIControlKind::Button, "Reset window/level", places.reset);
    };
    const auto drag = [](POINT from, POINT to) {
        InjectMouseMove(from);
        DrainQueue();
        InjectMouseButton(VK_LBUTTON, true);
        DrainQueue();
        InjectMouseMove(POINT{(from.x + to.x) / 2, (from.y + to.y) / 2});
        DrainQueue();
        InjectMouseMove(to);
        DrainQueue();
        InjectMouseButton(VK_LBUTTON, false);
        DrainQueue();
    };
    SViewerHooks hooks;
    hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& window) {
        auto* dialog = dynamic_cast<CSaveImageWnd*>(&window);
        ASSERT_NE(dialog, nullptr) << "SaveImage opens the save-image window, not " << window.GetTitle();
        std::vector<std::function<void()>> steps;
        if (windows++ == 0) {
            steps.push_back([&, dialog] { found[0] = take(*dialog, seen[0]); });
            steps.push_back([&] {
                const POINT corner{seen[0].window.right - 2, seen[0].window.bottom - 2};
                drag(corner, POINT{corner.x + growBy.x, corner.y + growBy.y});
            });
            steps.push_back([&, dialog] {
                RedrawWindow(dialog->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
                if (const std::string png = PicturesPath("program_save_image_window_grown.png"); !png.empty())
                    SaveWindowPng(dialog->GetSafeHwnd(), png);
                // The grown window as the reader sees it below the path row
                // (the path starts with the machine's home folder): the
                // separator lines under the section headers follow the right
                // column, the one over the button row follows the bottom
                // (tests/data/screens/save-image-window-grown.png, looked at).
                RECT window{};
                GetWindowRect(dialog->GetSafeHwnd(), &window);
                POINT browse{};
                const auto surface = GetWindowSurface(dialog->GetSafeHwnd());
                EXPECT_TRUE(surface && DialogControlAt(*dialog, EUIControlKind::Button, "Browse", browse));
                if (surface && browse.y > window.top) {
                    const int top = browse.y - window.top + 20;
                    CPixelSurface below(surface->Width(), surface->Height() - top);
                    for (int y = 0; y < below.Height(); ++y)
                        for (int x = 0; x < below.Width(); ++x) below.SetPixelValue(x, y, surface->Pixel(x, y + top));
                    EXPECT_TRUE(MatchesPictureReference(below, "save-image-window-grown", 2));
                }
                found[1] = take(*dialog, seen[1]);
            });
            // Far inward, beyond the layout's least size.
            steps.push_back([&] {
                const POINT corner{seen[1].window.right - 2, seen[1].window.bottom - 2};
                drag(corner, POINT{corner.x - 3 * growBy.x, corner.y - 3 * growBy.y});
            });
            steps.push_back([&, dialog] { found[2] = take(*dialog, seen[2]); });
            steps.push_back([dialog] { ClickButton(*dialog, "Cancel"); });
        } else {
            steps.push_back([&, dialog] {
                found[3] = take(*dialog, seen[3]);
                ClickButton(*dialog, "Cancel");
            });
        }
        RunDialogSteps(program, dialog->GetSafeHwnd(), std::move(steps));
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CTileView* view = FirstView(program);
        if (view == nullptr || view->GetTile() == nullptr) return true;
        DrainQueue();
        Corvane::ICommand* save = program.App().Commands()->FindByName("SaveImage");
        EXPECT_NE(save, nullptr);
        if (save == nullptr) return true;
        save->Run(nullptr);
        save->Run(nullptr);
        return true;
    };
    const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_EQ(windows, 2) << run.AllMessages();
    for (bool f : found) ASSERT_TRUE(f) << "every button of the window was found";
    const auto width = [](const RECT& r) { return r.right - r.left; };
    const auto height = [](const RECT& r) { return r.bottom - r.top; };
    const auto moved = [](POINT a, POINT b) { return POINT{b.x - a.x, b.y - a.y}; };
    // Grown.
    EXPECT_EQ(width(seen[1].window) - width(seen[0].window), growBy.x) << "the corner drag sizes the window";
    EXPECT_EQ(height(seen[1].window) - height(seen[0].window), growBy.y);
    EXPECT_NEAR(width(seen[1].box) - width(seen[0].box), growBy.x, 1) << "the preview's box takes the growth";
    EXPECT_NEAR(height(seen[1].box) - height(seen[0].box), growBy.y, 1);
    EXPECT_GT(width(seen[1].panel), width(seen[0].panel) + growBy.y / 2) << "the picture grows with its box";
    EXPECT_EQ(seen[1].panel.left, seen[1].picture.left) << "the panel lies over the grown picture";
    EXPECT_EQ(seen[1].panel.top, seen[1].picture.top);
    EXPECT_EQ(width(seen[1].panel), width(seen[1].picture));
    EXPECT_EQ(height(seen[1].panel), height(seen[1].picture));
    const POINT save = moved(seen[0].save, seen[1].save), browse = moved(seen[0].browse, seen[1].browse);
    const POINT next = moved(seen[0].next, seen[1].next), reset = moved(seen[0].reset, seen[1].reset);
    EXPECT_NEAR(save.x, growBy.x, 1) << "the buttons follow the bottom right corner";
    EXPECT_NEAR(save.y, growBy.y, 1);
    EXPECT_NEAR(browse.x, growBy.x, 1) << "the right column follows the right edge";
    EXPECT_EQ(browse.y, 0) << "and stays at the top";
    EXPECT_NEAR(next.x, growBy.x / 2, 1) << "the page row stays centred over the box";
    EXPECT_EQ(next.y, 0);
    EXPECT_NEAR(reset.x, growBy.x / 2, 1) << "the tools stay centred under the box";
    EXPECT_NEAR(reset.y, growBy.y, 1);
    // Never smaller than the layout.
    EXPECT_EQ(width(seen[2].window), width(seen[0].window)) << "the least size is the layout's";
    EXPECT_EQ(height(seen[2].window), height(seen[0].window));
    EXPECT_EQ(width(seen[2].box), width(seen[0].box));
    EXPECT_EQ(moved(seen[0].save, seen[2].save).x, 0);
    // The next showing: the layout's own size.
    EXPECT_EQ(width(seen[3].window), width(seen[0].window)) << "the window keeps no size";
    EXPECT_EQ(height(seen[3].window), height(seen[0].window));
}

// "SaveSeries" and "SaveStack" collect several images into the window.
// Driven by the injected mouse, keys and wheel:
// 1. the series' three slices: paged with ">" and the wheel over the
//    preview; Save writes "_1" and asks for the existing "_2": Cancel ends
//    the run and keeps the window; Save again asks for "_1", and "Overwrite
//    all" writes all three without another question, each its own slice;
// 2. the series again: "Skip all" at the first existing file keeps both
//    existing ones and writes the missing third; with "OpenFolder" on the
//    desktop is handed the folder ("xdg-open", a stand-in on PATH);
// 3. the panel's two tiles to "a#b.tif" in a new folder "stack#" (the
//    number stands for the file name's "#" only; the stored lock 0 opens the
//    window unlocked): each file is its tile's pixels;
// 4. "Delete" drops the shown image down to the last one, then Cancel.
TEST_F(FigureProgramTest, SaveSeriesAndSaveStackWriteEveryImageNumberedAndAskBeforeReplacing) {
    const fs::path folder = home.Root() / "ct";
    ASSERT_EQ(WriteSampleCT(folder.string(), 3).error, "");
    const fs::path out = home.Root() / "pictures";
    fs::create_directories(out);
    const fs::path bin = home.Root() / "bin", pipe = home.Root() / "opened";
    fs::create_directories(bin);
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    {
        std::ofstream script(bin / "xdg-open");
        script << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" > \"" << pipe.string() << "\"\n";
    }
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    // Kept open for writing too, so that the read below waits for the stand-in.
    const int fd = open(pipe.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    const std::string searchPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin.string() + ":" + searchPath).c_str(), 1);
    std::string opened;
    std::string name;
    struct SRun {
        size_t count = 0;
        std::string total, totalAfterNext;
        int afterNext = -1, afterWheelBack = -1, pageAfterNext = -1;
        bool previousAtStart = true, nextAtStart = false, deleteAtStart = false;
        size_t afterDelete = 0, afterSecondDelete = 0;
        // The figures the deleted image's pixels have before and after the
        // delete (the window's copy is one of them).
        int figuresBeforeDelete = -1, figuresAfterDelete = -1;
        int shownAfterDelete = -1;
        std::string totalAfterDelete;
        bool deleteAtEnd = true;
        bool lockedAtStart = false;
        std::vector<std::string> written;
    };
    std::vector<SRun> runs;
    // The buttons clicked at the replace questions in order.
    const std::vector<std::string> answers = {"Cancel", "Overwrite all", "Skip all"};
    struct SQuestionBox {
        bool own = false;
        std::string caption;
        std::vector<std::string> buttons;
        std::vector<int> answers;
        float width = 0;
        uint32_t picture = 0;
    };
    std::vector<SQuestionBox> boxes;
    size_t answered = 0;
    std::vector<SOffscreenBitmap> tilePixels(2);
    std::vector<POINT> origins(2);
    std::vector<SIZE> views(2);
    std::vector<size_t> tileIndex(2);
    SIZE shownSize{};
    size_t tiles = 0;
    std::vector<std::string> questions;
    SViewerHooks hooks;
    hooks.onBox = [&](CProgram&, CTQMessageBox& box) {
        const auto& ids = box.ButtonIds();
        if (box.GetText().find("already exists.") != std::string::npos && answered < answers.size()) {
            questions.push_back(box.GetText());
            SQuestionBox seen;
            seen.own = dynamic_cast<COverwriteWarningWnd*>(&box) != nullptr;
            seen.caption = box.GetTitle();
            for (const auto& control : box.Controls())
                if (control->kind == EUIControlKind::Button) seen.buttons.push_back(control->text);
            seen.answers = ids;
            seen.width = box.GetTextWidth();
            seen.picture = box.PictureId();
            boxes.push_back(seen);
            // Clicked as a reader does.
            ClickField(customize_steps::DialogButton(box, answers[answered++]));
            return;
        }
        box.OnButton(std::find(ids.begin(), ids.end(), kIdYes) != ids.end() ? kIdYes : ids.front());
    };
    hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& window) {
        auto* dialog = dynamic_cast<CSaveImageWnd*>(&window);
        ASSERT_NE(dialog, nullptr) << window.GetTitle();
        const size_t run = runs.size();
        runs.emplace_back();
        SRun& seen = runs.back();
        seen.count = dialog->ImageCount();
        seen.total = dialog->GetItemText(CSaveImageWnd::kPageTotal);
        seen.previousAtStart = dialog->IsControlEnabled(CSaveImageWnd::kPrevious);
        seen.nextAtStart = dialog->IsControlEnabled(CSaveImageWnd::kNext);
        seen.deleteAtStart = dialog->IsControlEnabled(CSaveImageWnd::kDelete);
        seen.lockedAtStart = dialog->CurrentCheck(CSaveImageWnd::kLock) > 0;
        std::vector<std::function<void()>> steps;
        auto save = [&steps, dialog] { steps.push_back([dialog] { ClickButton(*dialog, "Save"); }); };
        if (run == 0) {
            steps.push_back([dialog] { ClickButton(*dialog, ">"); });
            steps.push_back([dialog, &seen] {
                seen.afterNext = dialog->CurrentImage();
                seen.pageAfterNext = static_cast<int>(dialog->CurrentNumber(CSaveImageWnd::kPage).value_or(-1));
                RedrawWindow(dialog->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
                if (const std::string png = PicturesPath("program_save_series_window.png"); !png.empty())
                    SaveWindowPng(dialog->GetSafeHwnd(), png);
                // One notch away from the user over the preview: back to the first.
                const RECT box = dialog->PreviewBox();
                POINT at{(box.left + box.right) / 2, (box.top + box.bottom) / 2};
                ClientToScreen(dialog->GetSafeHwnd(), &at);
                InjectMouseMove(at);
                InjectMouseWheel(120);
            });
            steps.push_back([dialog, &seen] { seen.afterWheelBack = dialog->CurrentImage(); });
            save();  // Cancel at the question: the window stays
            save();  // Overwrite all
        } else if (run == 1) {
            save();  // Skip the first, write the others
        } else if (run == 2) {
            const std::string typed = (out / "stack#" / "a#b.tif").string();
            steps.push_back([dialog] { ClickField(dialog->ControlWindow(CSaveImageWnd::kPath)); });
            steps.push_back([typed] { RetypeText(typed); });
            // Unlocked, at the size the tiles show their images.
            if (dialog->CurrentCheck(CSaveImageWnd::kLock) > 0)
                steps.push_back([dialog] { ClickField(dialog->ControlWindow(CSaveImageWnd::kLock)); });
            steps.push_back([dialog] { ClickField(dialog->ControlWindow(CSaveImageWnd::kWidth)); });
            steps.push_back([&shownSize] { RetypeNumber(std::to_string(shownSize.cx)); });
            steps.push_back([dialog] { ClickField(dialog->ControlWindow(CSaveImageWnd::kHeight)); });
            steps.push_back([&shownSize] { RetypeNumber(std::to_string(shownSize.cy)); });
            save();
        } else {
            // The last of three deleted shows the second, then one is left.
            steps.push_back([dialog] { ClickButton(*dialog, ">"); });
            steps.push_back([dialog] { ClickButton(*dialog, ">"); });
            auto deleted = std::make_shared<CDcvImage*>(nullptr);
            const auto figuresOf = [](CDcvImage* image) {
                int count = 0;
                if (image != nullptr) image->ForEachFigure([&count](IImageFigure*) { ++count; });
                return count;
            };
            steps.push_back([dialog, &seen, deleted, figuresOf] {
                *deleted = dialog->CurrentFigure() ? dialog->CurrentFigure()->GetImage() : nullptr;
                seen.figuresBeforeDelete = figuresOf(*deleted);
                ClickButton(*dialog, "Delete");
            });
            steps.push_back([dialog, &seen, deleted, figuresOf] {
                seen.figuresAfterDelete = figuresOf(*deleted);
                seen.afterDelete = dialog->ImageCount();
                seen.shownAfterDelete = dialog->CurrentImage();
                seen.totalAfterDelete = dialog->GetItemText(CSaveImageWnd::kPageTotal);
            });
            steps.push_back([dialog] { ClickButton(*dialog, "Delete"); });
            steps.push_back([dialog, &seen] {
                seen.afterSecondDelete = dialog->ImageCount();
                seen.deleteAtEnd = dialog->IsControlEnabled(CSaveImageWnd::kDelete);
                seen.total = dialog->GetItemText(CSaveImageWnd::kPageTotal);
            });
            steps.push_back([dialog] { ClickButton(*dialog, "Cancel"); });
        }
        RunDialogSteps(program, dialog->GetSafeHwnd(), std::move(steps));
    };
    std::vector<fs::path> seriesFiles;
    std::string keptBytes;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CTileView* view0 = FirstView(program);
        if (view0 == nullptr || view0->GetTile() == nullptr) return true;
        CTileImg& tile = *view0->GetTile();
        CPropertyManager& settings = program.App().Settings();
        settings.SetString("Settings/SaveImage/Folder", out.string() + "/", false);
        settings.SetInt("Settings/SaveImage/Extension", kImageFileTiff, false);
        settings.SetInt("Settings/SaveImage/TIFFCompressionMode", kTiffNone, false);
        for (const char* path : {"Settings/SaveImage/UI/ShowOrientations", "Settings/SaveImage/UI/ShowOrientationCube",
                                 "Settings/SaveImage/UI/ShowScaleRuler", "Settings/SaveImage/UI/ShowOverlays",
                                 "Settings/SaveImage/UI/ShowOverlayInfo"})
            settings.SetInt(path, 0, false);
        name = DefaultImageName(tile.GetImage());
        for (int n = 1; n <= 3; ++n) seriesFiles.push_back(out / (name + "_" + std::to_string(n) + ".tif"));
        keptBytes = "an older file of the user's";
        std::ofstream(seriesFiles[1], std::ios::binary) << keptBytes;
        Corvane::ICommand* series = program.App().Commands()->FindByName("SaveSeries");
        Corvane::ICommand* stack = program.App().Commands()->FindByName("SaveStack");
        EXPECT_TRUE(series != nullptr && stack != nullptr);
        if (series == nullptr || stack == nullptr) return true;
        EXPECT_EQ(series->Run(nullptr), 0) << "not held";
        std::vector<SSavedPicture> first;
        for (const fs::path& file : seriesFiles) first.push_back(ReadSavedTiff(file.string()));
        runs.back().written = {};
        for (size_t n = 0; n < first.size(); ++n)
            if (first[n].width > 0) runs.back().written.push_back(seriesFiles[n].filename().string());
        // The three files differ: each is its own slice.
        EXPECT_EQ(first.size(), 3u);
        if (first.size() == 3 && first[0].width > 0 && first[2].width > 0) {
            EXPECT_NE(first[0].pixels, first[1].pixels);
            EXPECT_NE(first[1].pixels, first[2].pixels);
        }
        // Run 2: a stranger's bytes in the first file and the second's
        // picture stay.
        std::ofstream(seriesFiles[0], std::ios::binary | std::ios::trunc) << keptBytes;
        fs::remove(seriesFiles[2]);
        settings.SetInt("Settings/SaveImage/OpenFolder", 1, false);
        series->Run(nullptr);
        settings.SetInt("Settings/SaveImage/OpenFolder", 0, false);
        {
            // The stand-in's line, once it ran.
            pollfd ready{fd, POLLIN, 0};
            if (poll(&ready, 1, 20000) == 1) {
                char buffer[4096];
                const ssize_t got = read(fd, buffer, sizeof buffer);
                if (got > 0) opened.assign(buffer, static_cast<size_t>(got));
            }
        }
        {
            std::ifstream in(seriesFiles[0], std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(bytes, keptBytes) << "Skip all keeps the file";
        }
        EXPECT_EQ(ReadSavedTiff(seriesFiles[1].string()).pixels, first[1].pixels);
        EXPECT_EQ(ReadSavedTiff(seriesFiles[2].string()).pixels, first[2].pixels) << "the missing one is written";
        // Run 3: two tiles side by side, each with its own slice.
        CImagePanel* panel = tile.GetPanel();
        EXPECT_NE(panel, nullptr);
        if (panel == nullptr) return true;
        panel->SetTileMode(2, 1, 0, true, true);
        DrainQueue();
        EXPECT_EQ(panel->GetViews().size(), 2u);
        if (panel->GetViews().size() != 2) return true;
        const std::list<CTileImg*>& all = panel->GetTiles();
        tiles = all.size();
        for (size_t i = 0; i < 2; ++i) {
            CTileImg* shown = panel->GetViews()[i]->GetTile();
            EXPECT_NE(shown, nullptr);
            if (shown == nullptr) return true;
            tileIndex[i] = static_cast<size_t>(std::distance(all.begin(), std::find(all.begin(), all.end(), shown)));
            views[i] = shown->m_sizeView, origins[i] = shown->m_ptOrigin, shownSize = shown->m_sizeDisplayed;
            EXPECT_TRUE(shown->Render(tilePixels[i], RECT{0, 0, views[i].cx, views[i].cy}));
        }
        settings.SetInt("Settings/SaveImage/Lock", 0, false);
        stack->Run(nullptr);
        // Run 4: Delete, then Cancel.
        stack->Run(nullptr);
        return true;
    };
    const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded, {}, hooks);
    setenv("PATH", searchPath.c_str(), 1);
    close(fd);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_EQ(runs.size(), 4u) << run.AllMessages();
    EXPECT_EQ(opened, "1|" + out.string() + "/\n") << "the folder, as the one argument";
    // 1: the pages, the wheel, Cancel then Overwrite all.
    EXPECT_EQ(runs[0].count, 3u);
    EXPECT_EQ(runs[0].total, "/ 3");
    EXPECT_FALSE(runs[0].previousAtStart);
    EXPECT_TRUE(runs[0].nextAtStart);
    EXPECT_TRUE(runs[0].deleteAtStart);
    EXPECT_EQ(runs[0].afterNext, 1);
    EXPECT_EQ(runs[0].pageAfterNext, 2);
    EXPECT_EQ(runs[0].afterWheelBack, 0);
    // The lock is an int setting: on by default, off once 0 is stored.
    EXPECT_TRUE(runs[0].lockedAtStart);
    EXPECT_FALSE(runs[2].lockedAtStart) << "a stored int 0 opens the window unlocked";
    EXPECT_EQ(runs[0].written, (std::vector<std::string>{name + "_1.tif", name + "_2.tif", name + "_3.tif"}));
    ASSERT_EQ(questions.size(), 3u) << run.AllMessages();
    EXPECT_EQ(questions[0], name + "_2.tif already exists.\nDo you want to replace it?");
    EXPECT_EQ(questions[1], name + "_1.tif already exists.\nDo you want to replace it?");
    EXPECT_EQ(questions[2], questions[1]) << "Skip all asks once";
    // Each question is the overwrite box: "Warning", five buttons answering
    // 0-4 in order, at least 21.125 units wide, the warning picture.
    for (const SQuestionBox& box : boxes) {
        EXPECT_TRUE(box.own);
        EXPECT_EQ(box.caption, "Warning");
        EXPECT_EQ(box.buttons, (std::vector<std::string>{"Overwrite", "Overwrite all", "Skip", "Skip all", "Cancel"}));
        EXPECT_EQ(box.answers, (std::vector<int>{0, 1, 2, 3, 4}));
        EXPECT_GE(box.width, COverwriteWarningWnd::kLeastWidth);
        EXPECT_EQ(box.picture, 1424u);
    }
    // 3: one image a tile, in tile order; each file is its tile's pixels.
    EXPECT_GE(tiles, 2u);
    EXPECT_EQ(runs[2].count, tiles);
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_LT(tileIndex[i], tiles);
        const std::string file = "a" + std::to_string(tileIndex[i] + 1) + "b.tif";
        const SSavedPicture saved = ReadSavedTiff((out / "stack#" / file).string());
        ASSERT_GT(saved.width, 0) << i << run.AllMessages();
        const SPixelsOff off =
            PixelsOffTheTile(saved.pixels, saved.width, saved.height, tilePixels[i], origins[i], views[i]);
        EXPECT_GT(off.compared, saved.width * saved.height / 2) << i;
        EXPECT_EQ(off.off, 0) << "file " << i + 1 << " is its tile's pixels";
    }
    // 4: Delete down to one image.
    ASSERT_EQ(runs[3].count, 3u);
    EXPECT_EQ(runs[3].afterDelete, 2u);
    EXPECT_EQ(runs[3].shownAfterDelete, 1);
    EXPECT_EQ(runs[3].totalAfterDelete, "/ 2");
    EXPECT_GE(runs[3].figuresBeforeDelete, 1);
    EXPECT_EQ(runs[3].figuresAfterDelete, runs[3].figuresBeforeDelete - 1)
        << "the window's copy of the deleted image is destroyed with it";
    EXPECT_EQ(runs[3].afterSecondDelete, 1u);
    EXPECT_FALSE(runs[3].deleteAtEnd);
    EXPECT_EQ(runs[3].total, "/ 1");
}

// "Browse" and "Show settings" in the save-image window, driven by the
// injected mouse and keys:
// 1. Browse opens the file chooser at the path's folder with its name and
//    type (TIFF); a double click enters "shots", the type list picks BMP and
//    the name's extension follows; the chooser's Save puts the new path into
//    the window, whose Save writes a BMP that is the tile's pixels;
// 2. "Show settings" opens the settings window at "Images/Export" with the
//    stored export settings; a JPEG quality typed and OK store it; back in
//    the window a typed ".gif" path writes a GIF that is the tile's pixels too (a grey picture keeps its own palette).
TEST_F(FigureProgramTest, BrowseChoosesThePathAndShowSettingsStoresTheExportSettings) {
    const fs::path folder = home.Root() / "ct";
    ASSERT_EQ(WriteSampleCT(folder.string(), 1).error, "");
    const fs::path out = home.Root() / "pictures";
    fs::create_directories(out / "shots");
    SOffscreenBitmap pixels;
    POINT origin{};
    SIZE view{}, shownSize{};
    std::string name, chooserFolder, chooserName, chooserNameAfterType, pathAfterBrowse;
    std::vector<std::string> chooserEntries, typeRows;
    int chooserType = -1, windows = 0, settingsShown = 0;
    int shownOpenFolder = -1;
    std::string settingsPage, shownCompression;
    double shownQuality = -1;
    int32_t quality = -1;
    HWND settingsWindow = nullptr;
    program_test::CQueueWait settingsGone;
    SViewerHooks hooks;
    hooks.onBox = [](CProgram&, CTQMessageBox& box) {
        const auto& ids = box.ButtonIds();
        box.OnButton(std::find(ids.begin(), ids.end(), kIdYes) != ids.end() ? kIdYes : ids.front());
    };
    auto chooser = [] {
        return dynamic_cast<CFileChooser*>(CWindowObject::FromHandle(FindWindow(CFileChooser::kClassName, nullptr)));
    };
    auto click = [](HWND window, POINT client, int times) {
        ClientToScreen(window, &client);
        InjectMouseMove(client);
        for (int i = 0; i < times; ++i) {
            InjectMouseButton(VK_LBUTTON, true);
            InjectMouseButton(VK_LBUTTON, false);
        }
    };
    auto centre = [](const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; };
    hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& window) {
        if (auto* settings = dynamic_cast<CSettingsManagerWnd*>(&window)) {
            ++settingsShown;
            settingsWindow = settings->GetSafeHwnd();
            settingsPage = settings->Page().Shown() ? settings->Page().Shown()->m_name : "<none>";
            CSettingsPageView* page = settings->View();
            ASSERT_NE(page, nullptr);
            const CSettingsPageView::SBound *openFolder = nullptr, *quality = nullptr, *compression = nullptr;
            for (const auto& bound : page->Bound()) {
                if (bound.check) openFolder = &bound;
                if (bound.number) quality = &bound;
                if (bound.rows) compression = &bound;
            }
            ASSERT_TRUE(openFolder && quality && compression) << "the page's three items";
            shownOpenFolder = openFolder->check->Get();
            shownQuality = quality->number->Get();
            const STQListItemPtr& row = compression->rows->SelectionRef();
            shownCompression = row.IsValid() ? row.Item()->GetName() : "<none>";
            HWND field = nullptr;
            for (const auto& control : page->Controls())
                if (control->number.get() == quality->number)
                    if (auto* widget = dynamic_cast<CWindowObject*>(control->widget)) field = widget->GetSafeHwnd();
            ASSERT_NE(field, nullptr) << "the JPEG quality's field";
            std::vector<std::function<void()>> steps;
            steps.push_back([field] { ClickField(field); });
            steps.push_back([] { RetypeNumber("40"); });
            steps.push_back([settings] {
                if (const std::string png = PicturesPath("program_export_settings.png"); !png.empty())
                    SaveWindowPng(settings->GetSafeHwnd(), png);
                ClickButton(*settings, "OK");
            });
            RunDialogSteps(program, settings->GetSafeHwnd(), std::move(steps));
            return;
        }
        auto* dialog = dynamic_cast<CSaveImageWnd*>(&window);
        ASSERT_NE(dialog, nullptr) << window.GetTitle();
        const int run = windows++;
        std::vector<std::function<void()>> steps;
        // Unlocked and sized to the tile, the file is the tile pixel for pixel.
        steps.push_back([dialog] { ClickField(dialog->ControlWindow(CSaveImageWnd::kLock)); });
        steps.push_back([dialog] { ClickField(dialog->ControlWindow(CSaveImageWnd::kWidth)); });
        steps.push_back([shownSize] { RetypeNumber(std::to_string(shownSize.cx)); });
        steps.push_back([dialog] { ClickField(dialog->ControlWindow(CSaveImageWnd::kHeight)); });
        steps.push_back([shownSize] { RetypeNumber(std::to_string(shownSize.cy)); });
        if (run == 0) {
            steps.push_back([dialog] { ClickButton(*dialog, "Browse"); });
            // In the chooser's own loop: the folder, the name and the type offered.
            steps.push_back([&] {
                CFileChooser* shown = chooser();
                ASSERT_NE(shown, nullptr) << "Browse opens the file chooser";
                chooserFolder = shown->Model().Folder();
                chooserName = shown->Name();
                chooserType = shown->Model().Type();
                for (const auto& e : shown->Model().Entries()) chooserEntries.push_back(e.name);
                if (const std::string png = PicturesPath("program_file_chooser.png"); !png.empty()) {
                    RedrawWindow(shown->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
                    SaveWindowPng(shown->GetSafeHwnd(), png);
                }
                ASSERT_FALSE(shown->Model().Entries().empty());
                click(shown->GetSafeHwnd(), centre(shown->RowRect(0)), 2);  // "shots"
            });
            steps.push_back([&] {
                CFileChooser* shown = chooser();
                ASSERT_NE(shown, nullptr);
                click(shown->GetSafeHwnd(), centre(shown->TypeRect()), 1);
            });
            // In the type list's loop.
            steps.push_back([&] {
                CFileChooser* shown = chooser();
                ASSERT_NE(shown, nullptr);
                CTQChoiceMenu* menu = shown->OpenMenu();
                ASSERT_NE(menu, nullptr) << "the type list is open";
                typeRows = menu->Texts();
                const RECT bmp = menu->EntryRect(1);
                InjectMouseMove(centre(bmp));
                InjectMouseButton(VK_LBUTTON, true);
                InjectMouseButton(VK_LBUTTON, false);
            });
            steps.push_back([&] {
                CFileChooser* shown = chooser();
                ASSERT_NE(shown, nullptr);
                chooserNameAfterType = shown->Name();
                click(shown->GetSafeHwnd(), centre(shown->AcceptRect()), 1);
            });
            steps.push_back([&, dialog] {
                pathAfterBrowse = dialog->CurrentText(CSaveImageWnd::kPath);
                ClickButton(*dialog, "Save");
            });
            RunDialogSteps(program, dialog->GetSafeHwnd(), std::move(steps));
            return;
        }
        steps.push_back([dialog] { ClickButton(*dialog, "Show settings"); });
        RunDialogSteps(program, dialog->GetSafeHwnd(), std::move(steps));
        // Once the settings have come and gone, the rest in the window.
        settingsGone.Until(
            [&settingsShown, &settingsWindow, dialog] {
                return !IsWindow(dialog->GetSafeHwnd()) || ::testing::Test::HasFatalFailure() ||
                       (settingsShown != 0 && !IsWindow(settingsWindow));
            },
            [&program, dialog, out] {
                if (!IsWindow(dialog->GetSafeHwnd()) || ::testing::Test::HasFatalFailure()) return;
                const std::string typed = (out / "shots" / "scan.gif").string();
                RunDialogSteps(program, dialog->GetSafeHwnd(),
                               {[dialog] { ClickField(dialog->ControlWindow(CSaveImageWnd::kPath)); },
                                [typed] { RetypeText(typed); }, [dialog] { ClickButton(*dialog, "Save"); }});
            });
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CTileView* view0 = FirstView(program);
        if (view0 == nullptr || view0->GetTile() == nullptr) return true;
        CTileImg& tile = *view0->GetTile();
        DrainQueue();
        CPropertyManager& settings = program.App().Settings();
        for (const char* path : {"Settings/SaveImage/UI/ShowOrientations", "Settings/SaveImage/UI/ShowOrientationCube",
                                 "Settings/SaveImage/UI/ShowScaleRuler", "Settings/SaveImage/UI/ShowOverlays",
                                 "Settings/SaveImage/UI/ShowOverlayInfo"})
            settings.SetInt(path, 0, false);
        settings.SetString("Settings/SaveImage/Folder", out.string() + "/", false);
        settings.SetInt("Settings/SaveImage/Extension", kImageFileTiff, false);
        settings.SetInt("Settings/SaveImage/JPEGQuality", 75, false);
        settings.SetInt("Settings/SaveImage/TIFFCompressionMode", kTiffLzw, false);
        settings.SetInt("Settings/SaveImage/OpenFolder", 0, false);
        view = tile.m_sizeView, origin = tile.m_ptOrigin, shownSize = tile.m_sizeDisplayed;
        name = DefaultImageName(tile.GetImage());
        if (!tile.Render(pixels, RECT{0, 0, view.cx, view.cy})) return true;
        Corvane::ICommand* save = program.App().Commands()->FindByName("SaveImage");
        EXPECT_NE(save, nullptr);
        if (save == nullptr) return true;
        save->Run(nullptr);
        save->Run(nullptr);
        settings.GetInt("Settings/SaveImage/JPEGQuality", quality, false);
        return true;
    };
    const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_EQ(windows, 2) << run.AllMessages();
    // 1: the chooser's start, the type list, the path it gave.
    EXPECT_EQ(chooserFolder, out.string() + "/");
    EXPECT_EQ(chooserName, name + ".tif");
    EXPECT_EQ(chooserType, kImageFileTiff);
    EXPECT_EQ(chooserEntries, std::vector<std::string>{"shots"}) << "no TIFF is there yet";
    EXPECT_EQ(typeRows, (std::vector<std::string>{"BMP (*.bmp)", "GIF (*.gif)", "JPEG (*.jpg;*.jpeg)", "PNG (*.png)",
                                                  "TIFF (*.tif;*.tiff)"}));
    EXPECT_EQ(chooserNameAfterType, name + ".bmp");
    EXPECT_EQ(pathAfterBrowse, (out / "shots" / (name + ".bmp")).string());
    // 2: the settings shown and stored.
    EXPECT_EQ(settingsShown, 1);
    EXPECT_EQ(settingsPage, "Export") << "the settings window at Images/Export";
    EXPECT_EQ(shownOpenFolder, 0);
    EXPECT_EQ(shownQuality, 75);
    EXPECT_EQ(shownCompression, "LZW");
    EXPECT_EQ(quality, 40);
    // Both files are the tile's pixels.
    for (const auto& [file, picture] : {std::pair{"bmp", ReadBmpFile((out / "shots" / (name + ".bmp")).string())},
                                        std::pair{"gif", ReadGifFile((out / "shots" / "scan.gif").string())}}) {
        SCOPED_TRACE(file);
        ASSERT_EQ(picture.width, shownSize.cx) << run.AllMessages();
        ASSERT_EQ(picture.height, shownSize.cy);
        const SPixelsOff off = PixelsOffTheTile(picture.rgb, picture.width, picture.height, pixels, origin, view);
        EXPECT_GT(off.compared, picture.width * picture.height / 2);
        EXPECT_EQ(off.off, 0) << "the file is the tile's pixels";
    }
}

// "SavePrompt" asks for the image range first, driven by the injected mouse
// and keys: From typed as 2 takes the panel's tiles from the second on;
// "Visible images" greys the numbers and takes the tiles the views show,
// and the next range opens in that mode; Cancel there shows no window.
TEST_F(FigureProgramTest, SavePromptTakesTheTilesOfTheRangeTheUserGives) {
    const fs::path folder = home.Root() / "ct";
    ASSERT_EQ(WriteSampleCT(folder.string(), 3).error, "");
    struct SRange {
        int mode = -1;
        double from = -1, to = -1, step = -1;
        bool enabled = false;
        double fromAfter = -1, toAfter = -1;
        bool enabledAfter = true;
    };
    std::vector<SRange> ranges;
    struct SSaved {
        size_t count = 0;
        CDcvImage* first = nullptr;
    };
    std::vector<SSaved> windows;
    std::vector<CDcvImage*> tileImages;
    SImageRange visible;
    int32_t storedMode = -1;
    SViewerHooks hooks;
    hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& window) {
        if (auto* range = dynamic_cast<CRangeDialog*>(&window)) {
            const size_t r = ranges.size();
            ranges.emplace_back();
            SRange& seen = ranges.back();
            seen.mode = range->CurrentListChoice(CRangeDialog::kMode);
            seen.from = range->CurrentNumber(CRangeDialog::kFrom).value_or(-1);
            seen.to = range->CurrentNumber(CRangeDialog::kTo).value_or(-1);
            seen.step = range->CurrentNumber(CRangeDialog::kStep).value_or(-1);
            seen.enabled = range->IsControlEnabled(CRangeDialog::kFrom);
            std::vector<std::function<void()>> steps;
            if (r == 0) {
                steps.push_back([range] { ClickField(range->ControlWindow(CRangeDialog::kFrom)); });
                steps.push_back([] { RetypeNumber("2"); });
                steps.push_back([range] { ClickButton(*range, "OK"); });
            } else if (r == 1) {
                steps.push_back([range, &seen] {
                    range->ChooseListRow(CRangeDialog::kMode, CRangeDialog::kVisible);
                    seen.fromAfter = range->CurrentNumber(CRangeDialog::kFrom).value_or(-1);
                    seen.toAfter = range->CurrentNumber(CRangeDialog::kTo).value_or(-1);
                    seen.enabledAfter = range->IsControlEnabled(CRangeDialog::kFrom);
                    if (const std::string png = PicturesPath("program_image_range.png"); !png.empty())
                        SaveWindowPng(range->GetSafeHwnd(), png);
                });
                steps.push_back([range] { ClickButton(*range, "OK"); });
            } else {
                steps.push_back([range] { ClickButton(*range, "Cancel"); });
            }
            RunDialogSteps(program, range->GetSafeHwnd(), std::move(steps));
            return;
        }
        auto* dialog = dynamic_cast<CSaveImageWnd*>(&window);
        ASSERT_NE(dialog, nullptr) << window.GetTitle();
        windows.push_back({dialog->ImageCount(), dialog->CurrentFigure() ? dialog->CurrentFigure()->GetImage() : nullptr});
        RunDialogSteps(program, dialog->GetSafeHwnd(), {[dialog] { ClickButton(*dialog, "Cancel"); }});
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CTileView* view0 = FirstView(program);
        if (view0 == nullptr || view0->GetTile() == nullptr || view0->GetTile()->GetPanel() == nullptr) return true;
        CImagePanel& panel = *view0->GetTile()->GetPanel();
        DrainQueue();
        for (CTileImg* tile : panel.GetTiles()) tileImages.push_back(tile != nullptr ? tile->GetImage() : nullptr);
        visible = VisibleImageRange(panel);
        CPropertyManager& settings = program.App().Settings();
        settings.SetInt("Settings/Print/RangeDialogMode", 0, false);
        Corvane::ICommand* prompt = program.App().Commands()->FindByName("SavePrompt");
        EXPECT_NE(prompt, nullptr);
        if (prompt == nullptr) return true;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(prompt->Run(nullptr), 0) << "not held";
        settings.GetInt("Settings/Print/RangeDialogMode", storedMode, false);
        return true;
    };
    const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_GE(tileImages.size(), 2u) << "a panel of several tiles";
    ASSERT_EQ(ranges.size(), 3u) << run.AllMessages();
    // 1: a custom range over the whole list; From 2 takes the rest.
    EXPECT_EQ(ranges[0].mode, CRangeDialog::kCustom);
    EXPECT_EQ(ranges[0].from, 1);
    EXPECT_EQ(ranges[0].to, double(tileImages.size()));
    EXPECT_EQ(ranges[0].step, 1);
    EXPECT_TRUE(ranges[0].enabled);
    ASSERT_EQ(windows.size(), 2u) << "Cancel in the range shows no window";
    EXPECT_EQ(windows[0].count, tileImages.size() - 1);
    EXPECT_EQ(windows[0].first, tileImages[1]);
    // 2: the visible images, greyed.
    EXPECT_EQ(ranges[1].mode, CRangeDialog::kCustom);
    EXPECT_EQ(ranges[1].fromAfter, visible.from);
    EXPECT_EQ(ranges[1].toAfter, visible.to);
    EXPECT_FALSE(ranges[1].enabledAfter);
    EXPECT_EQ(windows[1].count, size_t(visible.to - visible.from + 1));
    EXPECT_EQ(windows[1].first, tileImages[size_t(visible.from - 1)]);
    // 3: the stored mode opens greyed; Cancel keeps it.
    EXPECT_EQ(ranges[2].mode, CRangeDialog::kVisible);
    EXPECT_FALSE(ranges[2].enabled);
    EXPECT_EQ(storedMode, CRangeDialog::kVisible);
}

// The save-image window's preview tools, driven by the injected mouse; each
// run saves what the preview showed, checked against the tile drawn the same
// way:
// 1. a right drag across the preview widens the window: the file is the
//    tile at that window;
// 2. a right drag, then "Reset window/level", then a left drag: the file is
//    the tile at the image's first window, moved by the drag in file pixels;
// 3. a drag with both buttons 8 units up doubles the zoom about the point
//    pressed; a short right click opens "Preview image tools", whose "Fit
//    to window" gives back the file of the tile as it is.
TEST_F(FigureProgramTest, ThePreviewsToolsChangeWhatTheFileTakes) {
    const fs::path folder = home.Root() / "ct";
    ASSERT_EQ(WriteSampleCT(folder.string(), 1).error, "");
    const fs::path out = home.Root() / "pictures";
    fs::create_directories(out);
    SIZE shownSize{}, view{};
    POINT origin{};
    struct SRun {
        double width = 0, centre = 0;  // the figure's window at Save
        double expectedWidth = 0, draggedWidth = 0;
        POINT moved{};                 // the pan in file pixels
        POINT expectedMove{};
        double filePixelsPerImagePixel = 1;
        double zoomBefore = 0, zoomAfter = 0;            // the image's width in the preview
        double explicitZoom = 0;                          // the figure's zoom after
        double pointBefore[2] = {}, pointAfter[2] = {};  // the image fraction under the press
        std::vector<std::string> tools;
        bool fitted = false;
    } runs[3];
    double initialWidth = 0, initialCentre = 0;
    int windows = 0;
    SViewerHooks hooks;
    hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& window) {
        auto* dialog = dynamic_cast<CSaveImageWnd*>(&window);
        ASSERT_NE(dialog, nullptr);
        const int n = windows++;
        if (n >= 3) return dialog->EndDialog(kIdCancel);
        SRun& r = runs[n];
        std::vector<std::function<void()>> steps;
        steps.push_back([dialog] { ClickField(dialog->ControlWindow(CSaveImageWnd::kLock)); });
        steps.push_back([dialog] { ClickField(dialog->ControlWindow(CSaveImageWnd::kWidth)); });
        steps.push_back([shownSize] { RetypeNumber(std::to_string(shownSize.cx)); });
        steps.push_back([dialog] { ClickField(dialog->ControlWindow(CSaveImageWnd::kHeight)); });
        steps.push_back([shownSize] { RetypeNumber(std::to_string(shownSize.cy)); });
        // Points of the preview on the screen.
        const auto at = [dialog](double fx, double fy) {
            const RECT p = dialog->PreviewRect();
            return ScreenPointOf(dialog->GetSafeHwnd(), POINT{p.left + int((p.right - p.left) * fx),
                                                             p.top + int((p.bottom - p.top) * fy)});
        };
        const auto name = [out](int i) { return (out / ("run" + std::to_string(i) + ".tif")).string(); };
        steps.push_back([dialog] {
            ClickField(dialog->ControlWindow(CSaveImageWnd::kPath));
        });
        steps.push_back([name, n] { RetypeText(name(n)); });
        if (n <= 1)
            steps.push_back([dialog, at, &r] {
                // The window widens by the travel as a fraction of the
                // picture's width times the series' widest window.
                CFigureData* f = dialog->CurrentFigure();
                SLightRange range{};
                ASSERT_TRUE(GetLightRange(*f->GetImage(), range));
                const RECT p = dialog->PreviewRect();
                const POINT from = at(0.5, 0.5), to = at(0.8, 0.5);
                r.expectedWidth = f->light.width + range.widest * (to.x - from.x) / double(p.right - p.left);
                program_test::InjectDrag(VK_RBUTTON, from, to, 6);
                r.draggedWidth = f->light.width;
            });
        if (n == 1) {
            steps.push_back([dialog] { ClickButton(*dialog, "Reset window/level"); });
            steps.push_back([dialog, at, &r] {
                CFigureData* f = dialog->CurrentFigure();
                // Where the image lies in the file before and after the drag.
                POINT before{}, after{};
                SIZE size{};
                f->LayoutInRect(dialog->OutputSize(), before, size);
                const RECT p = dialog->PreviewRect();
                const double scale = double(p.right - p.left) / dialog->OutputSize().cx;
                const POINT from = at(0.5, 0.5), to{from.x + 30, from.y + 18};
                r.expectedMove = POINT{int(std::lround(30 / scale)), int(std::lround(18 / scale))};
                program_test::InjectDrag(VK_LBUTTON, from, to, 5);
                f->LayoutInRect(dialog->OutputSize(), after, size);
                r.moved = POINT{after.x - before.x, after.y - before.y};
                // The pan is kept in whole image pixels: one of them in file pixels.
                if (f->GetImage() != nullptr && f->GetImage()->GetColumns() > 0)
                    r.filePixelsPerImagePixel = double(size.cx) / f->GetImage()->GetColumns();
            });
        }
        if (n == 2) {
            steps.push_back([dialog, at, &r, &program] {
                CFigureData* f = dialog->CurrentFigure();
                const RECT p = dialog->PreviewRect();
                const POINT press = at(0.3, 0.6);
                const double unit = program.App().DialogMetrics(nullptr).Scale(1.0f);
                // The image's size in the preview and the fraction of the
                // image under the press, before and after.
                const auto imagePoint = [&](double out[2]) {
                    POINT pos{};
                    SIZE size{};
                    f->LayoutInRect(SIZE{p.right - p.left, p.bottom - p.top}, pos, size);
                    const POINT corner = ScreenPointOf(dialog->GetSafeHwnd(), POINT{p.left, p.top});
                    out[0] = double(press.x - corner.x - pos.x) / size.cx;
                    out[1] = double(press.y - corner.y - pos.y) / size.cy;
                    return size;
                };
                InjectMouseMove(press);
                InjectMouseButton(VK_LBUTTON, true);
                InjectMouseButton(VK_RBUTTON, true);
                DrainQueue();
                r.zoomBefore = imagePoint(r.pointBefore).cx;
                const int up = int(std::lround(8 * unit));
                for (int i = 1; i <= 8; ++i) {
                    InjectMouseMove(POINT{press.x, press.y - up * i / 8});
                    DrainQueue();
                }
                InjectMouseButton(VK_RBUTTON, false);
                InjectMouseButton(VK_LBUTTON, false);
                DrainQueue();
                r.zoomAfter = imagePoint(r.pointAfter).cx;
                r.explicitZoom = f->zoomX;
            });
            // A short right click, on the driven clock, opens the tools.
            steps.push_back([at] {
                SetDrivenClock(true);
                InjectMouseMove(at(0.5, 0.5));
                InjectMouseButton(VK_RBUTTON, true);
                InjectMouseButton(VK_RBUTTON, false);
            });
            steps.push_back([dialog, &r] {
                SetDrivenClock(false);
                CTQChoiceMenu* menu = dialog->OpenMenu();
                ASSERT_NE(menu, nullptr) << "the preview's tools are open";
                r.tools = menu->Texts();
                const RECT fit = menu->EntryRect(CSaveImageWnd::kFitTo);
                InjectMouseMove(POINT{(fit.left + fit.right) / 2, (fit.top + fit.bottom) / 2});
                InjectMouseButton(VK_LBUTTON, true);
                InjectMouseButton(VK_LBUTTON, false);
            });
            steps.push_back([dialog, &r] { r.fitted = (dialog->CurrentFigure()->zoomMode & 1) == 0; });
        }
        steps.push_back([dialog, &r] {
            r.width = dialog->CurrentFigure()->light.width;
            r.centre = dialog->CurrentFigure()->light.centre;
            if (const std::string png = PicturesPath("program_save_preview_tools.png"); !png.empty()) {
                RedrawWindow(dialog->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
                SaveWindowPng(dialog->GetSafeHwnd(), png);
            }
            ClickButton(*dialog, "Save");
        });
        RunDialogSteps(program, dialog->GetSafeHwnd(), std::move(steps));
    };
    SOffscreenBitmap asShown, atRun0, atInitial;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CTileView* view0 = FirstView(program);
        if (view0 == nullptr || view0->GetTile() == nullptr) return true;
        CTileImg& tile = *view0->GetTile();
        CPropertyManager& settings = program.App().Settings();
        for (const char* path : {"Settings/SaveImage/UI/ShowOrientations", "Settings/SaveImage/UI/ShowOrientationCube",
                                 "Settings/SaveImage/UI/ShowScaleRuler", "Settings/SaveImage/UI/ShowOverlays",
                                 "Settings/SaveImage/UI/ShowOverlayInfo"})
            settings.SetInt(path, 0, false);
        settings.SetInt("Settings/SaveImage/TIFFCompressionMode", kTiffNone, false);
        const CLightSetting* initial = tile.GetImage()->FindLightSetting("Initial");
        if (initial == nullptr) return true;
        initialWidth = initial->width, initialCentre = initial->centre;
        tile.GetPanel()->UseLightWindowLevel(300.0, 40.0, true, true, false);
        DrainQueue();
        view = tile.m_sizeView, origin = tile.m_ptOrigin, shownSize = tile.m_sizeDisplayed;
        if (!tile.Render(asShown, RECT{0, 0, view.cx, view.cy})) return true;
        Corvane::ICommand* save = program.App().Commands()->FindByName("SaveImage");
        EXPECT_NE(save, nullptr);
        if (save == nullptr) return true;
        for (int i = 0; i < 3; ++i) save->Run(nullptr);
        // The tile at the windows the files took.
        tile.GetPanel()->UseLightWindowLevel(runs[0].width, runs[0].centre, true, true, false);
        DrainQueue();
        tile.Render(atRun0, RECT{0, 0, view.cx, view.cy});
        tile.GetPanel()->UseLightWindowLevel(initialWidth, initialCentre, true, true, false);
        DrainQueue();
        tile.Render(atInitial, RECT{0, 0, view.cx, view.cy});
        return true;
    };
    const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_EQ(windows, 3) << run.AllMessages();
    SSavedPicture files[3];
    for (int i = 0; i < 3; ++i) {
        files[i] = ReadSavedTiff((out / ("run" + std::to_string(i) + ".tif")).string());
        ASSERT_EQ(files[i].width, shownSize.cx) << "run " << i;
        ASSERT_EQ(files[i].height, shownSize.cy) << "run " << i;
    }
    // 1: a wider window, the level kept; the file is the tile at it.
    EXPECT_GT(runs[0].width, 300.0 + 1.0) << "the drag right widened the window";
    for (int i = 0; i < 2; ++i) EXPECT_NEAR(runs[i].draggedWidth, runs[i].expectedWidth, 1e-6) << "run " << i;
    EXPECT_DOUBLE_EQ(runs[0].centre, 40.0);
    const SPixelsOff first = PixelsOffTheTile(files[0].pixels, files[0].width, files[0].height, atRun0, origin, view);
    EXPECT_GT(first.compared, files[0].width * files[0].height / 2);
    EXPECT_EQ(first.off, 0);
    const SPixelsOff before = PixelsOffTheTile(files[0].pixels, files[0].width, files[0].height, asShown, origin, view);
    EXPECT_GT(before.off, before.compared / 50) << "not the tile at the window it had";
    // 2: the first window, moved as dragged.
    EXPECT_DOUBLE_EQ(runs[1].width, initialWidth);
    EXPECT_DOUBLE_EQ(runs[1].centre, initialCentre);
    // The drag in file pixels (the pan is kept in whole image pixels: an
    // image pixel of truncation and a file pixel of rounding).
    const double panSlack = runs[1].filePixelsPerImagePixel + 1;
    EXPECT_NEAR(runs[1].moved.x, runs[1].expectedMove.x, panSlack) << runs[1].filePixelsPerImagePixel;
    EXPECT_NEAR(runs[1].moved.y, runs[1].expectedMove.y, panSlack) << runs[1].filePixelsPerImagePixel;
    ASSERT_GT(runs[1].moved.x, 10);
    const SPixelsOff second = PixelsOffTheTile(
        files[1].pixels, files[1].width, files[1].height, atInitial,
        POINT{origin.x - runs[1].moved.x, origin.y - runs[1].moved.y}, view);
    EXPECT_GT(second.compared, files[1].width * files[1].height / 2);
    EXPECT_EQ(second.off, 0) << "the file is the tile at its first window, moved";
    const SPixelsOff unmoved = PixelsOffTheTile(files[1].pixels, files[1].width, files[1].height, atInitial, origin, view);
    EXPECT_GT(unmoved.off, unmoved.compared / 50) << "not the tile where it was";
    // 3: twice the zoom about the pressed point; the tools; fitted again.
    EXPECT_NEAR(runs[2].zoomAfter / runs[2].zoomBefore, 2.0, 0.02) << "twice the size in the preview";
    EXPECT_NEAR(runs[2].explicitZoom, 2.0, 1e-9) << "the fitted view went to zoom 1 first";
    // The pressed point stays on the same image point (within two pixels).
    EXPECT_NEAR(runs[2].pointAfter[0], runs[2].pointBefore[0], 2.0 / runs[2].zoomBefore);
    EXPECT_NEAR(runs[2].pointAfter[1], runs[2].pointBefore[1], 2.0 / runs[2].zoomBefore);
    EXPECT_EQ(runs[2].tools, (std::vector<std::string>{"Reset window/level", "Set fit to window"}));
    EXPECT_TRUE(runs[2].fitted);
    const SPixelsOff third = PixelsOffTheTile(files[2].pixels, files[2].width, files[2].height, asShown, origin, view);
    EXPECT_GT(third.compared, files[2].width * files[2].height / 2);
    EXPECT_EQ(third.off, 0) << "fitted again, the file is the tile as it is";
}

// The save-image window's preview drags, by the injected mouse: while the
// window, pan and zoom drags run the pointer shows the cursors a tile view
// shows for them (slots 6, 68 and 9 of the program's cursor table); a window
// drag whose capture is lost changes the window no more while the button is
// held, and released at its press within 500 ms (the driven clock) it opens
// no "Preview image tools".
TEST_F(FigureProgramTest, ThePreviewsDragsShowTheTileCursorsAndABrokenOffDragOpensNoTools) {
    const fs::path folder = home.Root() / "ct";
    ASSERT_EQ(WriteSampleCT(folder.string(), 1).error, "");
    struct SSeen {
        HCURSOR before = nullptr, during = nullptr, expected = nullptr;
    } seen[3];
    HCURSOR arrow = nullptr;
    bool menuAfterBreak = true, menuAfterClick = false;
    double widthBefore = 0, widthOut = 0, widthAtBreak = 0, widthAfter = 0;
    int windows = 0;
    SViewerHooks hooks;
    hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& window) {
        auto* dialog = dynamic_cast<CSaveImageWnd*>(&window);
        ASSERT_NE(dialog, nullptr);
        if (windows++ > 0) return dialog->EndDialog(kIdCancel);
        CEmbeddedImages& images = program.Frames().Shell()->Images();
        arrow = images.Cursor(1);
        const auto at = [dialog](double fx, double fy) {
            const RECT p = dialog->PreviewRect();
            return ScreenPointOf(dialog->GetSafeHwnd(), POINT{p.left + int((p.right - p.left) * fx),
                                                             p.top + int((p.bottom - p.top) * fy)});
        };
        std::vector<std::function<void()>> steps;
        // Window (right), pan (left), zoom (both): the cursor while each runs.
        const struct {
            std::vector<UINT> buttons;
            int slot;
        } drags[] = {{{VK_RBUTTON}, 6}, {{VK_LBUTTON}, 68}, {{VK_LBUTTON, VK_RBUTTON}, 9}};
        for (int d = 0; d < 3; ++d)
            steps.push_back([&, d, at, buttons = drags[d].buttons, slot = drags[d].slot] {
                SSeen& s = seen[d];
                s.expected = images.Cursor(slot);
                const POINT press = at(0.4, 0.5);
                InjectMouseMove(POINT{press.x - 3, press.y});
                InjectMouseMove(press);
                DrainQueue();
                s.before = GetCursor();
                for (UINT b : buttons) InjectMouseButton(b, true);
                DrainQueue();
                for (int i = 1; i <= 4; ++i) {
                    InjectMouseMove(POINT{press.x + 12 * i, press.y - 10 * i});
                    DrainQueue();
                }
                s.during = GetCursor();
                for (auto b = buttons.rbegin(); b != buttons.rend(); ++b) InjectMouseButton(*b, false);
                DrainQueue();
            });
        // Window drags whose capture is lost: one out and back to its press,
        // released there, and one moved on with the button still held.
        const auto moveTo = [at](int dx) {
            const POINT press = at(0.5, 0.5);
            InjectMouseMove(POINT{press.x + dx, press.y});
            DrainQueue();
        };
        const auto pressRight = [moveTo] {
            AdvanceDrivenClock(1000);
            moveTo(0);
            InjectMouseButton(VK_RBUTTON, true);
            DrainQueue();
        };
        steps.push_back([&, dialog, moveTo, pressRight] {
            SetDrivenClock(true);
            pressRight();
            widthBefore = dialog->CurrentFigure()->light.width;
            for (int dx : {20, 40, 60}) moveTo(dx);
            widthOut = dialog->CurrentFigure()->light.width;
            for (int dx : {40, 20, 0}) moveTo(dx);
            ::ReleaseCapture();
            DrainQueue();
            AdvanceDrivenClock(200);
            InjectMouseButton(VK_RBUTTON, false);
        });
        steps.push_back([&, dialog] {
            menuAfterBreak = dialog->OpenMenu() != nullptr;
            if (menuAfterBreak) {
                InjectKey(VK_ESCAPE, true);
                InjectKey(VK_ESCAPE, false);
            }
        });
        steps.push_back([&, dialog, moveTo, pressRight] {
            pressRight();
            for (int dx : {20, 40, 60}) moveTo(dx);
            widthAtBreak = dialog->CurrentFigure()->light.width;
            ::ReleaseCapture();
            DrainQueue();
            AdvanceDrivenClock(150);
            for (int dx : {80, 100, 120}) moveTo(dx);
            widthAfter = dialog->CurrentFigure()->light.width;
            InjectMouseButton(VK_RBUTTON, false);
            DrainQueue();
        });
        // A short click of the same button still opens the tools.
        steps.push_back([at] {
            AdvanceDrivenClock(1000);
            InjectMouseMove(at(0.5, 0.5));
            InjectMouseButton(VK_RBUTTON, true);
            InjectMouseButton(VK_RBUTTON, false);
        });
        steps.push_back([&, dialog] {
            SetDrivenClock(false);
            menuAfterClick = dialog->OpenMenu() != nullptr;
            if (menuAfterClick) {
                InjectKey(VK_ESCAPE, true);
                InjectKey(VK_ESCAPE, false);
            }
        });
        steps.push_back([dialog] { ClickButton(*dialog, "Cancel"); });
        RunDialogSteps(program, dialog->GetSafeHwnd(), std::move(steps));
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CTileView* view0 = FirstView(program);
        if (view0 == nullptr || view0->GetTile() == nullptr) return true;
        Corvane::ICommand* save = program.App().Commands()->FindByName("SaveImage");
        EXPECT_NE(save, nullptr);
        if (save != nullptr) save->Run(nullptr);
        return true;
    };
    const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded, {}, hooks);
    SetDrivenClock(false);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_EQ(windows, 1) << run.AllMessages();
    ASSERT_NE(arrow, nullptr);
    const char* names[3] = {"window", "pan", "zoom"};
    for (int d = 0; d < 3; ++d) {
        SCOPED_TRACE(names[d]);
        ASSERT_NE(seen[d].expected, nullptr) << "the tool's cursor is in the table";
        EXPECT_NE(seen[d].before, seen[d].expected) << "not shown before the press";
        EXPECT_EQ(seen[d].during, seen[d].expected) << "shown while the drag runs";
    }
    EXPECT_NE(widthOut, widthBefore) << "the drag changed the window";
    EXPECT_FALSE(menuAfterBreak) << "a drag is no click";
    EXPECT_NE(widthAtBreak, widthBefore) << "the second drag changed the window too";
    EXPECT_EQ(widthAfter, widthAtBreak) << "no drag after the break without a new press";
    EXPECT_TRUE(menuAfterClick) << "a short click opens the tools";
}

}  // namespace annotation_program

namespace annotation_program {

// The pixels of a window, as its top-level window's surface holds them now
// (nothing is drawn again for the look): how many have the colour.
int PixelsOfColour(HWND window, uint32_t colour) {
    const HWND root = GetAncestor(window, GA_ROOT);
    auto surface = GetWindowSurface(root);
    if (!surface) return -1;
    RECT r{}, top{};
    GetWindowRect(window, &r);
    GetWindowRect(root, &top);
    int count = 0;
    for (int y = r.top - top.top; y < r.bottom - top.top; ++y)
        for (int x = r.left - top.left; x < r.right - top.left; ++x)
            count += (surface->Pixel(x, y) & 0xFFFFFF) == colour;
    return count;
}

// The archive holds the study's frames back: "SaveImage" opens on an image
// still downloading, whose preview shows "Downloading..." on the kit's dark
// fill. When the frames come, the image's pump completes, the panel hears it
// (41069) and draws the pixels by itself: nothing is clicked or redrawn by
// the test in between (without the notice the panel stays as it was).
TEST_F(FigureProgramTest, APreviewShowingDownloadingDrawsTheImageWhenItsPixelsArrive) {
    Archive().SetHeadersOnly(true);
    Archive().HoldReplies("/cases/frame.jsp");
    SReleaseHeldAtEnd release{Archive()};
    bool incompleteAtOpen = false, readyAfter = false;
    int panelPixels = 0, fillBefore = -1, fillAfter = -1, windows = 0;
    SViewerHooks hooks;
    hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& window) {
        auto* dialog = dynamic_cast<CSaveImageWnd*>(&window);
        ASSERT_NE(dialog, nullptr) << window.GetTitle();
        ++windows;
        std::vector<std::function<void()>> steps;
        steps.push_back([&, dialog] {
            CSaveImagePreviewPanel* panel = dialog->PreviewPanel();
            CFigureData* figure = dialog->CurrentFigure();
            if (panel == nullptr || panel->GetSafeHwnd() == nullptr || figure == nullptr) {
                ADD_FAILURE() << "the preview panel shows the image";
                return;
            }
            // The window's first paint is done by now (the steps run when
            // its queue is empty).
            const uint32_t fill = KitColor(*panel->Metrics(), kToolbarBackgroundDarkColor).argb & 0xFFFFFF;
            RECT r{};
            GetWindowRect(panel->GetSafeHwnd(), &r);
            panelPixels = (r.right - r.left) * (r.bottom - r.top);
            fillBefore = PixelsOfColour(panel->GetSafeHwnd(), fill);
            Archive().ReleaseHeld();
            // Served as the modal loop serves until the panel shows the
            // image (a run where it never does ends at the run's time limit).
            const auto drawn = [&] {
                fillAfter = PixelsOfColour(panel->GetSafeHwnd(), fill);
                return ImageIsReady(figure->GetImage()) && fillAfter < panelPixels / 4;
            };
            MSG m;
            while (!drawn() && !TimedOut() && GetMessage(&m, nullptr, 0, 0) > 0) {
                if (program.App().MessageLoop().PreTranslateMessage(m)) continue;
                TranslateMessage(&m);
                DispatchMessage(&m);
            }
            readyAfter = ImageIsReady(figure->GetImage());
        });
        steps.push_back([dialog] { dialog->EndDialog(kIdCancel); });
        RunDialogSteps(program, dialog->GetSafeHwnd(), std::move(steps));
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CTileView* view = FirstView(program);
        if (view == nullptr || view->GetTile() == nullptr) return true;
        incompleteAtOpen = !view->GetTile()->IsImageComplete();
        if (Corvane::ICommand* save = program.App().Commands()->FindByName("SaveImage")) save->Run(nullptr);
        return true;
    };
    SProgramOptions byHttp;
    byHttp.streaming = 0;
    const SViewerRun run = RunViewer({LaunchFile("pending.qvs")}, EUntil::Loaded, byHttp, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_TRUE(incompleteAtOpen) << "the frames are held back";
    ASSERT_EQ(windows, 1) << run.AllMessages();
    ASSERT_GT(panelPixels, 0);
    EXPECT_GT(fillBefore, panelPixels * 3 / 4) << "\"Downloading...\" on the dark fill";
    EXPECT_TRUE(readyAfter);
    EXPECT_LT(fillAfter, panelPixels / 4) << "the image was drawn when its pixels came";
}

}  // namespace annotation_program
