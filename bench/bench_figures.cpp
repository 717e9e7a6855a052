// A stored figure of a 4096 x 3328 mammogram with 50 CAD marks drawn into a
// 1024 x 832 picture (Render: the pixels, then the marks), beside the pixel
// renderer alone drawing the same picture with the same display table (the
// floor: what the figure adds is its layout and its marks). And a
// presentation state of that mammogram (a window, a turn and 50 ellipses)
// read and its figure rendered into the same picture, beside DCMTK's
// DVPresentationState reading the state, taking the image and rendering it
// (at the image's own size, without the graphics, as the toolkit does).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmpstat/dvpstat.h>
#include <dcmtk/oflog/oflog.h>

#include "annotations/AnnotatedPresentationState.h"
#include "annotations/FigureData.h"
#include "annotations/PresentationStateReader.h"
#include "annotations/PresentationStateWriter.h"
#include "dicom/QVPrivateBlock.h"
#include "bench/ViewportBenchSupport.h"
#include "imaging/DicomImage.h"
#include "imaging/LightCharacteristic.h"
#include "platform/OffscreenBitmap.h"

namespace {

constexpr int kWidth = 4096, kHeight = 3328, kMarks = 50;
constexpr SIZE kPicture{1024, 832};

// Where mark i stands on the image: ten to a row, five rows.
POINT MarkAt(int i) { return POINT{200 + (i % 10) * 380, 300 + (i / 10) * 600}; }

// Shares one built display table between renders, as the program's tile
// host does, so that neither row builds its table inside the timing.
class CSharedLightHost final : public DefaultTileHost {
public:
    ~CSharedLightHost() {
        if (m_light != nullptr) m_light->Release();
    }
    CLightCharacteristic* AcquireLightCharacteristic(const CLightCharacteristic::SValues& values) override {
        if (m_light == nullptr || !m_light->Matches(values)) {
            if (m_light != nullptr) m_light->Release();
            m_light = new CLightCharacteristic(values);
            m_light->ApplyColorize();
        }
        m_light->AddRef();
        return m_light;
    }

private:
    CLightCharacteristic* m_light = nullptr;
};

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
            const int x = MarkAt(i).x, y = MarkAt(i).y;
            figure->importedLines.push_back("r2mark_ex " + std::to_string(i + 1) + " 00ffff " + std::to_string(x) +
                                            " " + std::to_string(y) + " 0 0 0 0 0 0 0 | " + std::to_string(1 + i % 2) +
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
    CSharedLightHost host;
    CDcvImage* image = nullptr;
    std::unique_ptr<CFigureData> figure;
};

SMammogram& Mammogram() {
    static SMammogram world;
    return world;
}

// Both rows draw the same pixels; the figure's must also show every mark,
// or its row would time less than it claims. Each mark's spot in the
// picture (rows bottom up) must differ from the floor's picture there.
int MarksShown(const SOffscreenBitmap& figure, const SOffscreenBitmap& floor, POINT at, SIZE shown) {
    int seen = 0;
    for (int i = 0; i < kMarks; ++i) {
        const int x = at.x + MarkAt(i).x * shown.cx / kWidth;
        const int y = at.y + MarkAt(i).y * shown.cy / kHeight;
        bool differs = false;
        for (int dy = -12; dy <= 12 && !differs; ++dy)
            for (int dx = -12; dx <= 12 && !differs; ++dx) {
                const int px = x + dx, py = y + dy;
                if (px < 0 || py < 0 || px >= figure.width || py >= figure.height) continue;
                const size_t offset = (size_t(figure.height - 1 - py) * size_t(figure.width) + size_t(px)) * 4;
                differs = std::memcmp(figure.bits + offset, floor.bits + offset, 3) != 0;
            }
        seen += differs ? 1 : 0;
    }
    return seen;
}

// The floor's work: the figure's display table applied by the pixel
// renderer into a picture laid out as the figure lays it out.
struct SFloor {
    explicit SFloor(SMammogram& w) : pixels(CDicomImagePixels::ImageOf(w.image->GetPixelObject())) {
        CLightCharacteristic::SValues values;
        if (MakeImageLightValues(*w.image, 0, false, w.figure->light.width, w.figure->light.centre,
                                 w.figure->light.GetCurve(), values))
            light = w.host.AcquireLightCharacteristic(values);
        w.figure->LayoutInRect(kPicture, at, shown);
    }
    ~SFloor() {
        if (light != nullptr) light->Release();
    }
    bool Draw(CFigureData& figure, SOffscreenBitmap& out) const {
        const RECT rect{0, 0, kPicture.cx, kPicture.cy};
        return light != nullptr && pixels != nullptr && out.Create(rect, false) &&
               pixels->RenderFigure(at, shown, kPicture, &rect, &figure, out, 2, light, POINT{}, SIZE{});
    }
    CDicomImage* pixels;
    CLightCharacteristic* light = nullptr;
    POINT at{0, 0};
    SIZE shown{};
};

void BM_FigureRenderWith50Marks(benchmark::State& state) {
    SMammogram& w = Mammogram();
    SFigureRenderOptions options;
    options.showAnnotations = true;
    {
        const SFloor floor(w);
        SOffscreenBitmap figure, bare;
        if (!w.figure->RenderToBitmap(kPicture, 32.0, options, figure) || !floor.Draw(*w.figure, bare)) {
            state.SkipWithError("no render");
            return;
        }
        const int shown = MarksShown(figure, bare, floor.at, floor.shown);
        if (shown != kMarks) {
            state.SkipWithError(("marks drawn: " + std::to_string(shown) + " of " + std::to_string(kMarks)).c_str());
            return;
        }
    }
    for (auto _ : state) {
        SOffscreenBitmap out;
        if (!w.figure->RenderToBitmap(kPicture, 32.0, options, out)) state.SkipWithError("no render");
        benchmark::DoNotOptimize(out.bits);
    }
}
BENCHMARK(BM_FigureRenderWith50Marks)->Unit(benchmark::kMillisecond);

void BM_PixelRendererAloneSamePicture(benchmark::State& state) {
    SMammogram& w = Mammogram();
    const SFloor floor(w);
    for (auto _ : state) {
        SOffscreenBitmap out;
        if (!floor.Draw(*w.figure, out)) state.SkipWithError("no render");
        benchmark::DoNotOptimize(out.bits);
    }
}
BENCHMARK(BM_PixelRendererAloneSamePicture)->Unit(benchmark::kMillisecond);

// The mammogram as a DICOM image with the same pixels, and a state of it.
struct SStateCase {
    SStateCase() {
        OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
        RegisterQVPrivateDictionary();
        SetQVPrivateBlockTrace(nullptr);
        const char* uid = "1.2.3.4.5";
        DcmDataset& d = *image.getDataset();
        d.putAndInsertString(DCM_SOPClassUID, UID_DigitalMammographyXRayImageStorageForPresentation);
        d.putAndInsertString(DCM_SOPInstanceUID, uid);
        d.putAndInsertString(DCM_StudyInstanceUID, "1.2.3.4");
        d.putAndInsertString(DCM_SeriesInstanceUID, "1.2.3.4.1");
        d.putAndInsertString(DCM_Modality, "MG");
        d.putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
        d.putAndInsertUint16(DCM_SamplesPerPixel, 1);
        d.putAndInsertUint16(DCM_Rows, static_cast<Uint16>(kHeight));
        d.putAndInsertUint16(DCM_Columns, static_cast<Uint16>(kWidth));
        d.putAndInsertUint16(DCM_BitsAllocated, 16);
        d.putAndInsertUint16(DCM_BitsStored, 14);
        d.putAndInsertUint16(DCM_HighBit, 13);
        d.putAndInsertUint16(DCM_PixelRepresentation, 0);
        const size_t count = size_t{kWidth} * kHeight;
        std::vector<Uint16> values(count);
        for (size_t i = 0; i < count; ++i) values[i] = Uint16((i * 7 + i / kWidth * 3) & 0x3FFF);
        d.putAndInsertUint16Array(DCM_PixelData, values.data(), static_cast<unsigned long>(count));
        SPsFigureRecord f;
        f.sopClassUid = UID_DigitalMammographyXRayImageStorageForPresentation;
        f.sopInstanceUid = uid;
        f.imageColumns = kWidth, f.imageRows = kHeight;
        f.hasWindow = true, f.windowCentre = 6000, f.windowWidth = 8000;
        f.orientation = 4;
        for (int i = 0; i < kMarks; ++i) {
            SPsGraphicObject g;
            const float x = static_cast<float>(MarkAt(i).x), y = static_cast<float>(MarkAt(i).y);
            g.type = "ELLIPSE";
            g.points = {{x - 40, y}, {x + 40, y}, {x, y - 25}, {x, y + 25}};
            f.graphics.push_back(g);
        }
        record.figureLists = {{f}};
        SPsWriteOptions options;
        options.label = "BENCH";
        options.uidRoot = "1.2.826.0.1.3680043.2.1143";
        std::string why;
        state = WritePresentationState(
            record, [this](const SPsFigureRecord&) -> DcmItem* { return image.getDataset(); }, options, why);
    }
    DcmFileFormat image;
    SPresentationRecord record;
    std::unique_ptr<DcmFileFormat> state;
};

SStateCase& StateCase() {
    static SStateCase c;
    return c;
}

// Ours: the state read, its figure made and drawn. False when the state
// was not read whole or the figure not drawn.
bool ReadAndRender(CDcvImage* image, DcmDataset& state, SOffscreenBitmap& out, size_t& graphics) {
    SPresentationRecord read;
    std::string why;
    if (!ReadPresentationState(state, read, why) || read.FigureCount() != 1) return false;
    const SPsFigureRecord& f = read.figureLists.at(0).at(0);
    graphics = f.graphics.size();
    CFigureData figure(image);
    FigureFromRecord(f, figure);
    SFigureRenderOptions options;
    options.showAnnotations = true;
    return figure.RenderToBitmap(kPicture, 32.0, options, out);
}

void BM_ReadStateAndRenderFigure(benchmark::State& state) {
    SMammogram& w = Mammogram();
    SStateCase& c = StateCase();
    if (!c.state) {
        state.SkipWithError("no state written");
        return;
    }
    {
        SOffscreenBitmap out;
        size_t graphics = 0;
        if (!ReadAndRender(w.image, *c.state->getDataset(), out, graphics) || graphics != size_t{kMarks}) {
            state.SkipWithError(("read or render fell short: graphics " + std::to_string(graphics)).c_str());
            return;
        }
    }
    for (auto _ : state) {
        SOffscreenBitmap out;
        size_t graphics = 0;
        if (!ReadAndRender(w.image, *c.state->getDataset(), out, graphics)) state.SkipWithError("no render");
        benchmark::DoNotOptimize(out.bits);
    }
}
BENCHMARK(BM_ReadStateAndRenderFigure)->Unit(benchmark::kMillisecond);

void BM_DcmtkReadStateAttachAndRender(benchmark::State& state) {
    SStateCase& c = StateCase();
    if (!c.state) {
        state.SkipWithError("no state written");
        return;
    }
    for (auto _ : state) {
        DVPresentationState toolkit;
        if (toolkit.read(*c.state->getDataset()).bad() || toolkit.attachImage(c.image.getDataset(), OFFalse).bad()) {
            state.SkipWithError("DVPresentationState could not take the state or the image");
            break;
        }
        const void* pixels = nullptr;
        unsigned long width = 0, height = 0;
        if (toolkit.getPixelData(pixels, width, height).bad() || width == 0) {
            state.SkipWithError("DVPresentationState rendered nothing");
            break;
        }
        benchmark::DoNotOptimize(pixels);
        toolkit.detachImage();
    }
}
BENCHMARK(BM_DcmtkReadStateAttachAndRender)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
