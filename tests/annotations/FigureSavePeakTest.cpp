// A figure saved as a picture file holds one picture of the file's size at a
// time, besides what the file's writer needs: the test binary counts the
// large blocks alive at once (its own operator new, below).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <new>
#include <string>

#include <unistd.h>

#include "annotations/FigureData.h"
#include "imaging/ImagingHost.h"
#include "platform/ImageFiles.h"
#include "platform/OffscreenBitmap.h"
#include "tests/common/PictureFiles.h"
#include "tests/imaging/RenderTestSupport.h"
#include "tests/viewport/TileTestSupport.h"

namespace {

// Blocks of at least a mebibyte: the pictures and the writers' buffers.
constexpr size_t kLargeBlock = size_t(1) << 20;
constexpr int kSlots = 256;

struct SLargeBlocks {
    std::mutex lock;
    void* at[kSlots] = {};
    size_t size[kSlots] = {};
    size_t live = 0, peak = 0, base = 0;
};
SLargeBlocks& Blocks() {
    static SLargeBlocks blocks;
    return blocks;
}
std::atomic<int> g_largeAlive{0};

void* Allocate(size_t n) {
    void* p = std::malloc(n == 0 ? 1 : n);
    if (p == nullptr) return nullptr;
    if (n >= kLargeBlock) {
        SLargeBlocks& b = Blocks();
        std::lock_guard<std::mutex> guard(b.lock);
        for (int i = 0; i < kSlots; ++i)
            if (b.at[i] == nullptr) {
                b.at[i] = p;
                b.size[i] = n;
                b.live += n;
                if (b.live > b.peak) b.peak = b.live;
                g_largeAlive.fetch_add(1, std::memory_order_relaxed);
                break;
            }
    }
    return p;
}

void Release(void* p) {
    if (p == nullptr) return;
    if (g_largeAlive.load(std::memory_order_relaxed) != 0) {
        SLargeBlocks& b = Blocks();
        std::lock_guard<std::mutex> guard(b.lock);
        for (int i = 0; i < kSlots; ++i)
            if (b.at[i] == p) {
                b.live -= b.size[i];
                b.at[i] = nullptr;
                g_largeAlive.fetch_sub(1, std::memory_order_relaxed);
                break;
            }
    }
    std::free(p);
}

// The largest sum of large blocks alive at once since the last reset, above
// what was alive then.
size_t PeakSinceReset() {
    std::lock_guard<std::mutex> guard(Blocks().lock);
    return Blocks().peak - Blocks().base;
}
void ResetPeak() {
    std::lock_guard<std::mutex> guard(Blocks().lock);
    Blocks().peak = Blocks().base = Blocks().live;
}

}  // namespace

void* operator new(size_t n) {
    if (void* p = Allocate(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n) {
    if (void* p = Allocate(n)) return p;
    throw std::bad_alloc();
}
void* operator new(size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }

namespace {

namespace fs = std::filesystem;

// Each writer's file from a 1600 x 1200 figure: the large blocks alive at
// once stay within one picture (7.3 MiB) and the writer's own buffer (BMP:
// the file's bytes; GIF: a palette index a pixel). Before, the figure's
// picture, its opaque copy and the drawn bitmap lived together: three.
TEST(FigureSavePeak, ASaveHoldsOnePictureAndWhatItsWriterNeeds) {
    render_test::CTestHost imaging;
    SetImagingHost(&imaging);
    FakeTileHost host;
    TestImage image = MakeImage(SImageShape(64, 48, 0.5, 0.5));
    CFigureData figure(image.get());
    const SIZE size{1600, 1200};
    const double picture = double(size.cx) * size.cy * 4;
    SFigureRenderOptions options;
    options.showOverlayInfo = false;
    // The pixels the file must hold: the figure as drawn.
    SOffscreenBitmap drawn;
    ASSERT_TRUE(figure.RenderToBitmap(size, 32.0, options, drawn));
    const fs::path folder = fs::temp_directory_path() / ("qvfigurepeak-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    struct SCase {
        const char* name;
        int32_t type;
        int32_t parameter;
        double writerShare;  // the writer's buffer, in pictures
    };
    const SCase cases[] = {
        {"peak.png", kImageFilePng, -1, 0.0},
        {"peak.jpg", kImageFileJpeg, 90, 0.0},
        {"peak.tif", kImageFileTiff, kTiffLzw, 0.0},
        {"peak.bmp", kImageFileBmp, -1, 0.75},
        {"peak.gif", kImageFileGif, -1, 0.5},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (folder / c.name).string();
        ResetPeak();
        ASSERT_TRUE(figure.RenderToFile(size, 32.0, options, SImageFileRequest{path, c.type, c.parameter}));
        const double peak = double(PeakSinceReset());
        EXPECT_GE(peak, picture) << "the picture itself is counted";
        EXPECT_LE(peak, picture * (1.1 + c.writerShare));
        ASSERT_TRUE(fs::exists(path));
    }
    // The rows are where the file says: top row first, pixel for pixel.
    const SPictureFile bmp = ReadBmpFile((folder / "peak.bmp").string());
    ASSERT_EQ(bmp.width, size.cx);
    ASSERT_EQ(bmp.height, size.cy);
    int off = 0;
    for (int y = 0; y < size.cy; y += 7)
        for (int x = 0; x < size.cx; x += 5) {
            const uint8_t* p = drawn.bits + (size_t(drawn.height - 1 - y) * drawn.width + size_t(x)) * 4;
            const uint32_t want = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
            if (bmp.rgb[size_t(y) * size.cx + size_t(x)] != want) ++off;
        }
    EXPECT_EQ(off, 0);
    fs::remove_all(folder);
    SetImagingHost(nullptr);
}

}  // namespace
