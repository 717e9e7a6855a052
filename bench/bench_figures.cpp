// A stored figure of a 4096 x 3328 mammogram with 50 CAD marks drawn into a
// 1024 x 832 picture (Render: the pixels, then the marks), beside the pixel
// renderer alone drawing the same picture with the same display table (the
// floor: what the figure adds is its layout and its marks). And a
// presentation state (a window, a turn and 50 ellipses) of that mammogram,
// and of a 512 x 512 CT drawn at its own size, read and its figure
// rendered, beside DCMTK's DVPresentationState reading the state, taking the
// image and rendering it (at the image's own size, without the graphics, as
// the toolkit does).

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

constexpr int kMarks = 50;

// The two images: their size, depth, kind, window and the picture drawn.
struct SImageSpec {
    int width, height, bits;
    const char* name;
    const char* modality;
    const char* sopClassUid;
    double windowWidth, windowCentre;
    SIZE picture;
};
const SImageSpec kSpecs[] = {
    {4096, 3328, 14, "mg", "MG", UID_DigitalMammographyXRayImageStorageForPresentation, 8000, 6000, {1024, 832}},
    {512, 512, 12, "ct", "CT", UID_CTImageStorage, 400, 1040, {512, 512}},
};
const SImageSpec& Mg() { return kSpecs[0]; }

// Where mark i stands on the image: ten to a row, five rows.
POINT MarkAt(const SImageSpec& spec, int i) {
    return POINT{spec.width * (2 * (i % 10) + 1) / 20, spec.height * (2 * (i / 10) + 1) / 10};
}

// The same pixel values in both forms of an image.
uint16_t PixelAt(const SImageSpec& spec, int64_t i) {
    return uint16_t((i * 7 + i / spec.width * 3) & ((1 << spec.bits) - 1));
}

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

struct SBenchImage {
    explicit SBenchImage(const SImageSpec& spec) : spec(spec) {
        SetImagingHost(&imaging);
        SetTileHost(&host);
        StartBenchRenderPool();
        DicomObjectInfo info;
        info.columns = static_cast<uint16_t>(spec.width);
        info.rows = static_cast<uint16_t>(spec.height);
        info.bitsStored = static_cast<uint16_t>(spec.bits);
        info.sopInstanceUid = std::string("1.2.3.4.5.") + spec.name;
        info.sopClassUid = spec.sopClassUid;
        image = new CDcvImage();
        image->InitFromObject(nullptr, spec.name, info);
        image->SetNumbers("1", "1", 0, 1);
        image->InitGeometry(info, 0, 0, false);
        const int64_t count = int64_t{spec.width} * spec.height;
        auto bytes = std::shared_ptr<uint16_t[]>(new uint16_t[static_cast<size_t>(count)]);
        for (int64_t i = 0; i < count; ++i) bytes[static_cast<size_t>(i)] = PixelAt(spec, i);
        SImportedFrame frame;
        frame.bytes = bytes;
        frame.byteSize = count * 2;
        frame.width = spec.width;
        frame.height = spec.height;
        frame.bitsStored = spec.bits;
        CImportedPixelsFactory factory;
        IImagePixels* pixels = factory.CreateFramePixels(frame);
        image->AttachDicomImage(pixels);
        pixels->Release();
        figure = std::make_unique<CFigureData>(image);
        figure->light.width = spec.windowWidth, figure->light.centre = spec.windowCentre;
        for (int i = 0; i < kMarks; ++i) {
            const int x = MarkAt(spec, i).x, y = MarkAt(spec, i).y;
            figure->importedLines.push_back("r2mark_ex " + std::to_string(i + 1) + " 00ffff " + std::to_string(x) +
                                            " " + std::to_string(y) + " 0 0 0 0 0 0 0 | " + std::to_string(1 + i % 2) +
                                            " 0 0 0 -1 0 -1 <empty> n%2Fa n%2Fa \n");
        }
    }
    ~SBenchImage() {
        figure.reset();
        image->Release();
        SetTileHost(nullptr);
        SetImagingHost(nullptr);
    }
    const SImageSpec& spec;
    CBenchImagingHost imaging;
    CSharedLightHost host;
    CDcvImage* image = nullptr;
    std::unique_ptr<CFigureData> figure;
};

// One image at a time holds the hosts.
SBenchImage& Image(const SImageSpec& spec) {
    static std::unique_ptr<SBenchImage> world;
    if (!world || &world->spec != &spec) {
        world.reset();
        world = std::make_unique<SBenchImage>(spec);
    }
    return *world;
}

// Both rows draw the same pixels; the figure's must also show every mark,
// or its row would time less than it claims. Each mark's spot in the
// picture (rows bottom up) must differ from the floor's picture there.
int MarksShown(const SImageSpec& spec, const SOffscreenBitmap& figure, const SOffscreenBitmap& floor, POINT at,
               SIZE shown) {
    int seen = 0;
    for (int i = 0; i < kMarks; ++i) {
        const int x = at.x + MarkAt(spec, i).x * shown.cx / spec.width;
        const int y = at.y + MarkAt(spec, i).y * shown.cy / spec.height;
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
    explicit SFloor(SBenchImage& w)
        : pixels(CDicomImagePixels::ImageOf(w.image->GetPixelObject())), picture(w.spec.picture) {
        CLightCharacteristic::SValues values;
        if (MakeImageLightValues(*w.image, 0, false, w.figure->light.width, w.figure->light.centre,
                                 w.figure->light.GetCurve(), values))
            light = w.host.AcquireLightCharacteristic(values);
        w.figure->LayoutInRect(picture, at, shown);
    }
    ~SFloor() {
        if (light != nullptr) light->Release();
    }
    bool Draw(CFigureData& figure, SOffscreenBitmap& out) const {
        const RECT rect{0, 0, picture.cx, picture.cy};
        return light != nullptr && pixels != nullptr && out.Create(rect, false) &&
               pixels->RenderFigure(at, shown, picture, &rect, &figure, out, 2, light, POINT{}, SIZE{});
    }
    CDicomImage* pixels;
    SIZE picture;
    CLightCharacteristic* light = nullptr;
    POINT at{0, 0};
    SIZE shown{};
};

void BM_FigureRenderWith50Marks(benchmark::State& state) {
    SBenchImage& w = Image(Mg());
    SFigureRenderOptions options;
    options.showAnnotations = true;
    {
        const SFloor floor(w);
        SOffscreenBitmap figure, bare;
        if (!w.figure->RenderToBitmap(Mg().picture, 32.0, options, figure) || !floor.Draw(*w.figure, bare)) {
            state.SkipWithError("no render");
            return;
        }
        const int shown = MarksShown(Mg(), figure, bare, floor.at, floor.shown);
        if (shown != kMarks) {
            state.SkipWithError(("marks drawn: " + std::to_string(shown) + " of " + std::to_string(kMarks)).c_str());
            return;
        }
    }
    for (auto _ : state) {
        SOffscreenBitmap out;
        if (!w.figure->RenderToBitmap(Mg().picture, 32.0, options, out)) state.SkipWithError("no render");
        benchmark::DoNotOptimize(out.bits);
    }
}
BENCHMARK(BM_FigureRenderWith50Marks)->Unit(benchmark::kMillisecond);

void BM_PixelRendererAloneSamePicture(benchmark::State& state) {
    SBenchImage& w = Image(Mg());
    const SFloor floor(w);
    for (auto _ : state) {
        SOffscreenBitmap out;
        if (!floor.Draw(*w.figure, out)) state.SkipWithError("no render");
        benchmark::DoNotOptimize(out.bits);
    }
}
BENCHMARK(BM_PixelRendererAloneSamePicture)->Unit(benchmark::kMillisecond);

// The image as a DICOM image with the same pixels, and a state of it.
struct SStateCase {
    explicit SStateCase(const SImageSpec& spec) {
        OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
        RegisterQVPrivateDictionary();
        SetQVPrivateBlockTrace(nullptr);
        const std::string uid = std::string("1.2.3.4.5.") + spec.name;
        DcmDataset& d = *image.getDataset();
        d.putAndInsertString(DCM_SOPClassUID, spec.sopClassUid);
        d.putAndInsertString(DCM_SOPInstanceUID, uid.c_str());
        d.putAndInsertString(DCM_StudyInstanceUID, "1.2.3.4");
        d.putAndInsertString(DCM_SeriesInstanceUID, "1.2.3.4.1");
        d.putAndInsertString(DCM_Modality, spec.modality);
        d.putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
        d.putAndInsertUint16(DCM_SamplesPerPixel, 1);
        d.putAndInsertUint16(DCM_Rows, static_cast<Uint16>(spec.height));
        d.putAndInsertUint16(DCM_Columns, static_cast<Uint16>(spec.width));
        d.putAndInsertUint16(DCM_BitsAllocated, 16);
        d.putAndInsertUint16(DCM_BitsStored, static_cast<Uint16>(spec.bits));
        d.putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(spec.bits - 1));
        d.putAndInsertUint16(DCM_PixelRepresentation, 0);
        const size_t count = size_t(spec.width) * size_t(spec.height);
        std::vector<Uint16> values(count);
        for (size_t i = 0; i < count; ++i) values[i] = PixelAt(spec, int64_t(i));
        d.putAndInsertUint16Array(DCM_PixelData, values.data(), static_cast<unsigned long>(count));
        SPsFigureRecord f;
        f.sopClassUid = spec.sopClassUid;
        f.sopInstanceUid = uid;
        f.imageColumns = spec.width, f.imageRows = spec.height;
        f.hasWindow = true, f.windowCentre = spec.windowCentre, f.windowWidth = spec.windowWidth;
        f.orientation = 4;
        // Ellipses of about a hundredth of the image across.
        const float rx = spec.width / 100.0f, ry = spec.width / 160.0f;
        for (int i = 0; i < kMarks; ++i) {
            SPsGraphicObject g;
            const float x = static_cast<float>(MarkAt(spec, i).x), y = static_cast<float>(MarkAt(spec, i).y);
            g.type = "ELLIPSE";
            g.points = {{x - rx, y}, {x + rx, y}, {x, y - ry}, {x, y + ry}};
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

SStateCase& StateCase(const SImageSpec& spec) {
    static SStateCase mg(kSpecs[0]), ct(kSpecs[1]);
    return &spec == &kSpecs[0] ? mg : ct;
}

// Ours: the state read, its figure made and drawn. False when the state
// was not read whole or the figure not drawn.
bool ReadAndRender(CDcvImage* image, SIZE picture, DcmDataset& state, SOffscreenBitmap& out, size_t& graphics) {
    SPresentationRecord read;
    std::string why;
    if (!ReadPresentationState(state, read, why) || read.FigureCount() != 1) return false;
    const SPsFigureRecord& f = read.figureLists.at(0).at(0);
    graphics = f.graphics.size();
    CFigureData figure(image);
    FigureFromRecord(f, figure);
    SFigureRenderOptions options;
    options.showAnnotations = true;
    return figure.RenderToBitmap(picture, 32.0, options, out);
}

// Argument 0: the mammogram, 1: the CT.
void BM_ReadStateAndRenderFigure(benchmark::State& state) {
    const SImageSpec& spec = kSpecs[state.range(0)];
    SBenchImage& w = Image(spec);
    SStateCase& c = StateCase(spec);
    state.SetLabel(spec.modality);
    if (!c.state) {
        state.SkipWithError("no state written");
        return;
    }
    {
        SOffscreenBitmap out;
        size_t graphics = 0;
        if (!ReadAndRender(w.image, spec.picture, *c.state->getDataset(), out, graphics) ||
            graphics != size_t{kMarks}) {
            state.SkipWithError(("read or render fell short: graphics " + std::to_string(graphics)).c_str());
            return;
        }
    }
    for (auto _ : state) {
        SOffscreenBitmap out;
        size_t graphics = 0;
        if (!ReadAndRender(w.image, spec.picture, *c.state->getDataset(), out, graphics))
            state.SkipWithError("no render");
        benchmark::DoNotOptimize(out.bits);
    }
}
BENCHMARK(BM_ReadStateAndRenderFigure)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_DcmtkReadStateAttachAndRender(benchmark::State& state) {
    const SImageSpec& spec = kSpecs[state.range(0)];
    SStateCase& c = StateCase(spec);
    state.SetLabel(spec.modality);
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
BENCHMARK(BM_DcmtkReadStateAttachAndRender)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
