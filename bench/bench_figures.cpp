// A stored figure of a 4096 x 3328 mammogram with 50 CAD marks drawn into a
// 1024 x 832 picture (Render: the pixels, then the marks), beside the pixel
// renderer alone drawing the same picture with the same display table (the
// floor: what the figure adds is its layout and its marks).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "annotations/FigureData.h"
#include "bench/ViewportBenchSupport.h"
#include "imaging/DicomImage.h"
#include "imaging/LightCharacteristic.h"
#include "platform/OffscreenBitmap.h"

namespace {

constexpr int kWidth = 4096, kHeight = 3328, kMarks = 50;
constexpr SIZE kPicture{1024, 832};

struct SMammogram {
    SMammogram() {
        SetImagingHost(&imaging);
        SetTileHost(&host);
        StartBenchRenderPool();
        DicomObjectInfo info;
        info.columns = kWidth;
        info.rows = kHeight;
        info.bitsStored = 14;
        info.sopInstanceUid = "1.2.3.4.5";
        info.sopClassUid = "1.2.840.10008.5.1.4.1.1.1.2";
        image = new CDcvImage();
        image->InitFromObject(nullptr, "mg", info);
        image->SetNumbers("1", "1", 0, 1);
        image->InitGeometry(info, 0, 0, false);
        const int64_t count = int64_t{kWidth} * kHeight;
        auto bytes = std::shared_ptr<uint16_t[]>(new uint16_t[static_cast<size_t>(count)]);
        for (int64_t i = 0; i < count; ++i) bytes[static_cast<size_t>(i)] = uint16_t((i * 7 + i / kWidth * 3) & 0x3FFF);
        SImportedFrame frame;
        frame.bytes = bytes;
        frame.byteSize = count * 2;
        frame.width = kWidth;
        frame.height = kHeight;
        frame.bitsStored = 14;
        CImportedPixelsFactory factory;
        IImagePixels* pixels = factory.CreateFramePixels(frame);
        image->AttachDicomImage(pixels);
        pixels->Release();
        figure = std::make_unique<CFigureData>(image);
        figure->light.width = 8000, figure->light.centre = 6000;
        for (int i = 0; i < kMarks; ++i) {
            const int x = 200 + (i % 10) * 380, y = 300 + (i / 10) * 600;
            figure->importedLines.push_back("r2mark_ex " + std::to_string(i + 1) + " 00ffff " + std::to_string(x) + " " +
                                            std::to_string(y) + " 0 0 0 0 0 0 0 | " + std::to_string(1 + i % 2) +
                                            " 0 0 0 -1 0 -1 <empty> n%2Fa n%2Fa \n");
        }
    }
    ~SMammogram() {
        figure.reset();
        image->Release();
        SetTileHost(nullptr);
        SetImagingHost(nullptr);
    }
    CBenchImagingHost imaging;
    DefaultTileHost host;
    CDcvImage* image = nullptr;
    std::unique_ptr<CFigureData> figure;
};

SMammogram& Mammogram() {
    static SMammogram world;
    return world;
}

void BM_FigureRenderWith50Marks(benchmark::State& state) {
    SMammogram& w = Mammogram();
    SFigureRenderOptions options;
    options.showAnnotations = true;
    for (auto _ : state) {
        SOffscreenBitmap out;
        if (!w.figure->RenderToBitmap(kPicture, 32.0, options, out)) state.SkipWithError("no render");
        benchmark::DoNotOptimize(out.bits);
    }
}
BENCHMARK(BM_FigureRenderWith50Marks)->Unit(benchmark::kMillisecond);

void BM_PixelRendererAloneSamePicture(benchmark::State& state) {
    SMammogram& w = Mammogram();
    CLightCharacteristic::SValues values;
    if (!MakeImageLightValues(*w.image, 0, false, w.figure->light.width, w.figure->light.centre, nullptr, values)) {
        state.SkipWithError("no light values");
        return;
    }
    auto* light = new CLightCharacteristic(values);
    CDicomImage* pixels = CDicomImagePixels::ImageOf(w.image->GetPixelObject());
    POINT at{0, 0};
    SIZE shown{};
    w.figure->LayoutInRect(kPicture, at, shown);
    const RECT rect{0, 0, kPicture.cx, kPicture.cy};
    for (auto _ : state) {
        SOffscreenBitmap out;
        out.Create(rect, false);
        if (!pixels->RenderFigure(at, shown, kPicture, &rect, w.figure.get(), out, 2, light, POINT{}, SIZE{}))
            state.SkipWithError("no render");
        benchmark::DoNotOptimize(out.bits);
    }
    light->Release();
}
BENCHMARK(BM_PixelRendererAloneSamePicture)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
