// Saving an image: the figure of a 512 x 512 CT image rendered at
// 4096 x 4096 and written as JPEG (quality 90), PNG and TIFF (LZW with the
// horizontal predictor) by the save road (CFigureData::SaveImageFile),
// beside the render alone and beside encoding the same RGB pixels with
// TurboJPEG (quality 90, 4:4:4), libpng (zlib's default level, as Cairo's
// writer uses) and libtiff (LZW, horizontal predictor), each writing its
// file. The goal: each save at most 1.25 x (its peer + the render alone).
// BM_Save10000 writes one 10000 x 10000 PNG and reports the process's peak
// resident memory (run it alone: --benchmark_filter=BM_Save10000).

#include <benchmark/benchmark.h>
#include <png.h>
#include <sys/resource.h>
#include <tiffio.h>
#include <turbojpeg.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "annotations/FigureData.h"
#include "bench/ViewportBenchSupport.h"
#include "platform/Graphics.h"
#include "platform/ImageFiles.h"

namespace {

// Compares the program's way of saving a picture with direct use of the image libraries on the
// same pixels. One shared world, built on first use, holds a synthetic CT image, its figure and a
// temporary folder. The save benchmarks render and encode that figure in one call, while the peers
// encode an RGB copy that is rendered once and cached. Since the peers' times leave out rendering,
// the render-alone time has to be added to them before comparing.
constexpr int kSide = 4096, kQuality = 90;

struct SWorld {
    CDcvImage* image = nullptr;
    std::unique_ptr<CFigureData> figure;
    std::string folder;
    SWorld() {
        StartBenchRenderPool();
        // A phantom: a disc of soft tissue with noise-like texture.
        image = NewBenchImage(512, 12, "1.2.3.4.1", "1", [](int64_t i) {
            // Turns the pixel index into coordinates around the centre: index 131328 is column 256
            // of row 256 and gives (0, 0).
            const int x = int(i % 512) - 256, y = int(i / 512) - 256;
            const bool inside = x * x + y * y < 200 * 200;
            // The multiplier scatters neighbouring indices, and the remainder adds 0 to 39, so the
            // disc holds 1040 to 1079 and the surroundings 24 to 63. Index 1 lies outside:
            // 2654435761 >> 27 is 19, giving 43. The product is computed in 64 bits and the result
            // is the same on every run.
            return static_cast<uint16_t>((inside ? 1040 : 24) + ((i * 2654435761u) >> 27) % 40);
        });
        figure = std::make_unique<CFigureData>(image);
        figure->InitFromImage();
        folder = (std::filesystem::temp_directory_path() / "qv_bench_save_image").string();
        std::filesystem::create_directories(folder);
    }
    // Runs at process exit, as the one instance is a function static, so the written pictures stay
    // on disk until then.
    ~SWorld() { std::filesystem::remove_all(folder); }
    // Grows in proportion to the picture: 4096 gives about 85.3 and 10000 about 208.3.
    double Metrics(int side) const { return side / 48.0; }
};

SWorld& World() {
    static SWorld world;
    return world;
}

SFigureRenderOptions Options() {
    // Used for the saves, the render alone and the peers' pixels alike, so all of them draw the
    // same content.
    SFigureRenderOptions o;
    o.showOrientations = o.showScaleRuler = o.showOverlayInfo = o.showAnnotations = true;
    return o;
}

// The rendered picture as RGB rows, for the peers.
const std::vector<uint8_t>& Rgb() {
    // Rendered at the first call and then kept. The peers fetch it before their timed loops, which
    // keeps the render out of their times.
    static const std::vector<uint8_t> rgb = [] {
        gfx::CBitmap picture(kSide, kSide);
        {
            // The scope ends the graphics object before the pixels are read back.
            gfx::CGraphics g(picture);
            World().figure->Render(RECT{0, 0, kSide, kSide}, World().Metrics(kSide), g, Options());
        }
        const CPixelSurface& surface = *picture.Surface();
        std::vector<uint8_t> out(size_t(kSide) * kSide * 3);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const uint32_t p = surface.Pixel(x, y);
                // Three bytes per pixel with no row padding: x = 2, y = 1 starts at (4096 + 2) * 3
                // = 12294.
                uint8_t* o = &out[(size_t(y) * kSide + x) * 3];
                // Red sits in bits 16 to 23, green in 8 to 15 and blue in 0 to 7. 0xFF102030
                // becomes 10, 20, 30 in hex, and the top byte is dropped.
                o[0] = uint8_t(p >> 16), o[1] = uint8_t(p >> 8), o[2] = uint8_t(p);
            }
        return out;
    }();
    return rgb;
}

void BM_RenderAlone(benchmark::State& state) {
    for (auto _ : state) {
        // The bitmap is created inside the loop, so its allocation is part of the measured time.
        gfx::CBitmap picture(kSide, kSide);
        gfx::CGraphics g(picture);
        if (!World().figure->Render(RECT{0, 0, kSide, kSide}, World().Metrics(kSide), g, Options()))
            state.SkipWithError("no render");
        benchmark::DoNotOptimize(picture.Surface());
    }
}
BENCHMARK(BM_RenderAlone)->Unit(benchmark::kMillisecond);

void BM_Save(benchmark::State& state) {
    const int type = static_cast<int>(state.range(0));
    SImageFileRequest request;
    request.type = type;
    // The meaning depends on the type: a quality for JPEG, a compression for TIFF, and -1 for PNG.
    request.parameter = type == kImageFileJpeg ? kQuality : type == kImageFileTiff ? kTiffLzw : -1;
    request.path = World().folder + "/ours" + ImageFileExtension(type);
    for (auto _ : state)
        if (!World().figure->RenderToFile(SIZE{kSide, kSide}, World().Metrics(kSide), Options(), request))
            state.SkipWithError("not saved");
    state.SetLabel(type == kImageFileJpeg ? "JPEG" : type == kImageFilePng ? "PNG" : "TIFF LZW");
}
BENCHMARK(BM_Save)->Arg(kImageFileJpeg)->Arg(kImageFilePng)->Arg(kImageFileTiff)->Unit(benchmark::kMillisecond);

void BM_TurboJpeg(benchmark::State& state) {
    const std::vector<uint8_t>& rgb = Rgb();
    tjhandle handle = tjInitCompress();
    const std::string path = World().folder + "/peer.jpg";
    for (auto _ : state) {
        // A null pointer makes TurboJPEG allocate the output buffer itself, which is why tjFree
        // has to release it in each iteration.
        unsigned char* jpeg = nullptr;
        unsigned long size = 0;
        // The 0 after the width is the pitch and stands for tightly packed rows, here 4096 * 3 =
        // 12288 bytes, as Rgb() lays them out.
        if (tjCompress2(handle, rgb.data(), kSide, 0, kSide, TJPF_RGB, &jpeg, &size, TJSAMP_444, kQuality, 0) != 0)
            state.SkipWithError(tjGetErrorStr2(handle));
        std::FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(jpeg, 1, size, file);
        std::fclose(file);
        tjFree(jpeg);
    }
    tjDestroy(handle);
}
BENCHMARK(BM_TurboJpeg)->Unit(benchmark::kMillisecond);

void BM_LibPng(benchmark::State& state) {
    const std::vector<uint8_t>& rgb = Rgb();
    const std::string path = World().folder + "/peer.png";
    for (auto _ : state) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        // libpng reports an error by jumping back here with a nonzero value, so the jump point
        // must be set before the first call that writes.
        if (setjmp(png_jmpbuf(png))) {
            state.SkipWithError("libpng failed");
            break;
        }
        png_init_io(png, file);
        png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < kSide; ++y) png_write_row(png, rgb.data() + size_t(y) * kSide * 3);
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
    }
}
BENCHMARK(BM_LibPng)->Unit(benchmark::kMillisecond);

void BM_LibTiff(benchmark::State& state) {
    const std::vector<uint8_t>& rgb = Rgb();
    const std::string path = World().folder + "/peer.tif";
    for (auto _ : state) {
        TIFF* tiff = TIFFOpen(path.c_str(), "w");
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kSide);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kSide);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        // The predictor tag belongs to the LZW codec, so libtiff accepts it only after the
        // compression has been set.
        TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        // The default is worked out from the size of a row, so width, samples and bits must be set
        // by now.
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
        std::vector<uint8_t> row(size_t(kSide) * 3);
        for (int y = 0; y < kSide; ++y) {
            // libtiff's predictor works in place: a copy of the row, as the save road makes its own rows.
            std::copy_n(rgb.data() + size_t(y) * kSide * 3, row.size(), row.data());
            // Compressed strips are written sequentially, so the rows must come in rising order.
            TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0);
        }
        // Closing writes out the last strip and the directory, so it belongs inside the timed
        // loop.
        TIFFClose(tiff);
    }
}
BENCHMARK(BM_LibTiff)->Unit(benchmark::kMillisecond);

void BM_Save10000(benchmark::State& state) {
    rusage before{};
    // The peak resident size never falls during a process, so this earlier value shows how much of
    // the final peak was already reached before the save.
    getrusage(RUSAGE_SELF, &before);
    SImageFileRequest request;
    request.type = kImageFilePng;
    request.path = World().folder + "/big.png";
    for (auto _ : state)
        if (!World().figure->RenderToFile(SIZE{10000, 10000}, World().Metrics(10000), Options(), request))
            state.SkipWithError("not saved");
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // Linux reports ru_maxrss in KiB, so 2097152 becomes 2048.
    state.counters["peak_MB"] = double(after.ru_maxrss) / 1024.0;
    state.counters["peak_before_MB"] = double(before.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_Save10000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
