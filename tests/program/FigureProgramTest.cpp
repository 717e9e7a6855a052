// Figures in the running viewer: the sample CT windowed, turned a quarter
// with "Rotate image right" and measured with a ruler drawn by the injected
// mouse; "Copy to clipboard" then holds the tile's figure: its pixels are the
// tile's own (window and turn included) everywhere but along the ruler,
// which the copy draws too. "SaveImage" writes the same picture to a file.
#include <jpeglib.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "annotations/AnnRuler.h"
#include "annotations/AnnotationSet.h"
#include "platform/Clipboard.h"
#include "platform/ClipboardImage.h"
#include "platform/ImageFiles.h"
#include "platform/OffscreenBitmap.h"
#include "settings/PropertyManager.h"
#include "tests/program/AnnotationProgramSupport.h"
#include "tools/SampleStudy.h"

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

TEST_F(FigureProgramTest, CopyToClipboardHoldsTheWindowedTurnedTileWithItsRuler) {
    const fs::path folder = home.Root() / "ct";
    const SSampleStudy written = WriteSampleCT(folder.string(), 1);
    ASSERT_EQ(written.error, "");

    bool copied = false, rotated = false, windowed = false;
    int rulers = -1, width = -1, height = -1, wantWidth = 0, wantHeight = 0;
    int offAlongRuler = -1, offElsewhere = -1, coloured = -1;
    SViewerHooks hooks;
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

        EXPECT_EQ(program.App().Commands()->FindByName("CopyImageToClipboard")->Run(nullptr), 0);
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
    ASSERT_TRUE(copied) << "the clipboard holds a picture";
    EXPECT_EQ(width, wantWidth) << "the copy is the image as the tile shows it";
    EXPECT_EQ(height, wantHeight);
    EXPECT_EQ(offElsewhere, 0) << "away from the ruler the copy is the tile's pixels";
    EXPECT_GT(offAlongRuler, 80) << "the ruler is in the copy";
    EXPECT_GT(coloured, 40) << "drawn in the annotation colour";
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

// "SaveImage" writes the active tile's figure into the stored folder in the
// stored type: a TIFF without compression is the tile's pixels; with "Show
// image information" on, the corner texts are drawn into the corners and
// the middle stays the tile's; a JPEG at the stored quality follows it
// closely; a second save keeps the first file.
TEST_F(FigureProgramTest, SaveImageWritesTheTilesPictureAsTiffAndJpegWithItsCornerTexts) {
    const fs::path folder = home.Root() / "ct";
    ASSERT_EQ(WriteSampleCT(folder.string(), 1).error, "");
    const fs::path out = home.Root() / "pictures";
    fs::create_directories(out);
    SSavedPicture plain, texts, jpeg;
    std::vector<fs::path> written;
    SOffscreenBitmap pixels;
    POINT origin{};
    SIZE view{};
    SViewerHooks hooks;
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
        settings.SetString("Settings/SaveImage/Folder", out.string(), false);
        tile.GetPanel()->UseLightWindowLevel(300.0, 40.0, true, true, false);
        DrainQueue();
        view = tile.m_sizeView, origin = tile.m_ptOrigin;
        if (!tile.Render(pixels, RECT{0, 0, view.cx, view.cy})) return true;
        Corvane::ICommand* save = program.App().Commands()->FindByName("SaveImage");
        EXPECT_NE(save, nullptr);
        if (save == nullptr) return true;
        auto saveOnce = [&] {
            std::vector<fs::path> before;
            for (const auto& entry : fs::directory_iterator(out)) before.push_back(entry.path());
            save->Run(nullptr);
            for (const auto& entry : fs::directory_iterator(out))
                if (std::find(before.begin(), before.end(), entry.path()) == before.end()) written.push_back(entry.path());
            return written.empty() ? fs::path() : written.back();
        };
        settings.SetInt("Settings/SaveImage/Extension", kImageFileTiff, false);
        settings.SetInt("Settings/SaveImage/TIFFCompressionMode", kTiffNone, false);
        plain = ReadSavedTiff(saveOnce().string());
        settings.SetInt("Settings/SaveImage/UI/ShowOverlayInfo", 1, false);
        settings.SetInt("Settings/SaveImage/TIFFCompressionMode", kTiffLzw, false);
        texts = ReadSavedTiff(saveOnce().string());
        settings.SetInt("Settings/SaveImage/UI/ShowOverlayInfo", 0, false);
        settings.SetInt("Settings/SaveImage/Extension", kImageFileJpeg, false);
        settings.SetInt("Settings/SaveImage/JPEGQuality", 95, false);
        jpeg = ReadSavedJpeg(saveOnce().string());
        return true;
    };
    const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_EQ(written.size(), 3u) << "each save wrote a file of its own";
    EXPECT_EQ(written[0].extension(), ".tif");
    EXPECT_EQ(written[1].stem().string(), written[0].stem().string() + "_2") << "the first file is kept";
    EXPECT_EQ(written[2].extension(), ".jpg");
    ASSERT_GT(plain.width, 0);
    ASSERT_EQ(texts.width, plain.width);
    ASSERT_EQ(jpeg.width, plain.width);
    ASSERT_EQ(jpeg.height, plain.height);
    if (const char* pictures = std::getenv("QV_TEST_PICTURES")) {
        CPixelSurface shown(texts.width, texts.height);
        for (int y = 0; y < texts.height; ++y)
            for (int x = 0; x < texts.width; ++x)
                shown.SetPixelValue(x, y, 0xFF000000u | texts.pixels[size_t(y) * texts.width + x]);
        shown.SavePng(std::string(pictures) + "/figure-saved-ct-texts.png");
    }
    // Without the texts the file is the tile's pixels; with them only the
    // corners differ; the JPEG is close everywhere.
    int plainOff = 0, middleOff = 0, cornerOff = 0, jpegWorst = 0, compared = 0;
    for (int y = 0; y < plain.height; ++y)
        for (int x = 0; x < plain.width; ++x) {
            const int vx = origin.x + x, vy = origin.y + y;
            if (vx < 0 || vy < 0 || vx >= view.cx || vy >= view.cy) continue;
            ++compared;
            const uint32_t tile = Rgb(pixels, vx, vy);
            const size_t i = size_t(y) * plain.width + x;
            plainOff += Channels(plain.pixels[i], tile) > 1;
            const bool corner = (y < plain.height / 5 || y > plain.height * 4 / 5) &&
                                (x < plain.width / 3 || x > plain.width * 2 / 3);
            const bool middle = y > plain.height / 3 && y < plain.height * 2 / 3;
            const bool off = Channels(texts.pixels[i], plain.pixels[i]) > 1;
            if (corner) cornerOff += off;
            if (middle) middleOff += off;
            jpegWorst = std::max(jpegWorst, Channels(jpeg.pixels[i], plain.pixels[i]));
        }
    EXPECT_GT(compared, plain.width * plain.height / 2);
    EXPECT_EQ(plainOff, 0);
    EXPECT_GT(cornerOff, 100) << "the corner texts are drawn";
    EXPECT_EQ(middleOff, 0) << "the texts keep to the corners";
    EXPECT_LE(jpegWorst, 40);
}

}  // namespace annotation_program
