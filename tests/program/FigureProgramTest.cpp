// Figures in the running viewer: the sample CT windowed, turned a quarter
// with "Rotate image right" and measured with a ruler drawn by the injected
// mouse; "Copy to clipboard" then holds the tile's figure: its pixels are the
// tile's own (window and turn included) everywhere but along the ruler,
// which the copy draws too.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "annotations/AnnRuler.h"
#include "annotations/AnnotationSet.h"
#include "platform/Clipboard.h"
#include "platform/ClipboardImage.h"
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
