// The display look-up table of a 16-bit image: building it (window, sigmoid,
// VOI LUT, modality LUT) and building plus applying it to a 512 x 512 and a
// 4096 x 4096 frame (the table applied by the display's direct copy, on one
// thread), next to DCMTK rendering the same frame with the same window through
// DicomImage::getOutputData.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmimgle/dcmimage.h>

#include "dicom/DisplayLUT.h"
#include "dicom/LUTInfo.h"
#include "imaging/Resample.h"

namespace {

// A CT-like frame: signed 16-bit stored values, intercept -1024.
constexpr double kIntercept = -1024;
// Lowest signed 16-bit value; subtracting it moves stored values into 0 to 65535 so they can index
// a table: -32768 becomes 0, 0 becomes 32768 and 32767 becomes 65535.
constexpr int kMinimum = -32768;

// The fixed seed gives the same pixels for the same side on every call, so both rendering
// benchmarks work on identical frames.
std::vector<int16_t> MakeFrame(int side) {
    std::mt19937 rng(7);
    std::vector<int16_t> v(static_cast<size_t>(side) * side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // Distance from the centre as a fraction of the side: 0 in the middle, 0.5 at the
            // middle of an edge, about 0.71 in a corner. The disc below 0.45 therefore stays
            // inside the frame.
            const double r = std::hypot(x - side / 2.0, y - side / 2.0) / side;
            // Inside the disc this gives 664 to 1527, outside it 0 to 63, so the cast to 16 bits
            // never overflows.
            v[static_cast<size_t>(y) * side + x] =
                static_cast<int16_t>((r < 0.45 ? 1064 + 400 * std::cos(r * 20) : 0) + (rng() % 64));
        }
    return v;
}

SDisplayLUTInputs CTWindow(double centre) {
    SDisplayLUTInputs in;
    // Undoes the shift of the buffer and applies the rescale in one step: stored 1064 sits in the
    // buffer as 33832, and 33832 - 33792 = 40, the default centre.
    in.intercept = kMinimum + kIntercept;  // buffer values count from the lowest stored value
    in.slope = 1;
    in.windowWidth = 400;
    in.windowCentre = centre;
    in.voiFunction = "LINEAR";
    in.inputBits = 16;
    return in;
}

void BM_BuildDisplayLUT(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    std::vector<int32_t> curve(4096), bent(65536);
    for (int j = 0; j < 4096; ++j) curve[j] = static_cast<int32_t>(4095 * std::pow(j / 4095.0, 1.3));
    // One entry for each of the 65536 possible buffer values, where the curve above has 4096.
    for (int j = 0; j < 65536; ++j) bent[j] = static_cast<int32_t>(4095 * std::pow(j / 65535.0, 0.6));
    CLUTInfoRef voi(CLUTInfo::FromValues(-1000, 12, curve));
    CLUTInfoRef modality(CLUTInfo::FromValues(0, 12, bent));
    SDisplayLUTInputs in = CTWindow(40);
    if (kind == 1) in.voiFunction = "SIGMOID";
    // The inputs take a plain pointer, so the references above must live until the loop ends.
    if (kind == 2) in.voiLUT = voi.get();
    // The commas keep all three assignments under the one condition. This table yields 0 to 4095,
    // so the window moves to about 1250 to 2750, within that range.
    if (kind == 3) in.modalityLUT = modality.get(), in.windowCentre = 2000, in.windowWidth = 1500;
    if (kind == 4) in.outputBits = 16;
    // Indexed by kind: the order must follow the conditions above, and a new kind also needs a
    // wider range in the registration.
    static const char* const names[] = {"linear-8bit", "sigmoid-8bit", "voi-lut-8bit", "modality-lut-8bit",
                                        "linear-16bit"};
    state.SetLabel(names[kind]);
    for (auto _ : state) {
        auto table = BuildDisplayLUT(in);
        benchmark::DoNotOptimize(table.get());
    }
}
BENCHMARK(BM_BuildDisplayLUT)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

// Ours: a new table for a new window, then one look-up per pixel.
void BM_OursBuildAndApply(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const std::vector<int16_t> frame = MakeFrame(side);
    std::vector<uint16_t> buffer(frame.size());
    // Shifted once before the loop, so the conversion isn't part of the measured time.
    for (size_t i = 0; i < frame.size(); ++i) buffer[i] = static_cast<uint16_t>(frame[i] - kMinimum);
    std::vector<uint8_t> out(frame.size());
    int step = 0;
    for (auto _ : state) {
        // The centre alternates between 40 and 41, so consecutive passes never ask for the same
        // window.
        auto table = BuildDisplayLUT(CTWindow(40 + (step++ & 1)));
        SResampleJob job;
        job.sourcePixels = reinterpret_cast<const uint8_t*>(buffer.data());
        job.sourceSize = {side, side};
        job.zoomedSize = job.sourceSize;
        // Points into the table, which must outlive the resampling call below.
        job.lut = table->bytes.data();
        job.runLength = side;
        job.runCount = side;
        job.sourceX1 = side;
        job.sourceSpan = side;
        job.zoomX1 = side;
        job.zoomY1 = side;
        job.destStart = out.data();
        ResampleImage<CPixelM16, CPixelDDD, CPixelM08>(job, 0);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(frame.size()));
}
BENCHMARK(BM_OursBuildAndApply)->Arg(512)->Arg(4096)->Unit(benchmark::kMillisecond);

// DCMTK: the same frame and window rendered to 8 bits.
void BM_DcmtkGetOutputData(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const std::vector<int16_t> frame = MakeFrame(side);
    DcmFileFormat file;
    DcmDataset& ds = *file.getDataset();
    ds.putAndInsertString(DCM_SOPClassUID, UID_CTImageStorage);
    ds.putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds.putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds.putAndInsertUint16(DCM_Rows, static_cast<Uint16>(side));
    ds.putAndInsertUint16(DCM_Columns, static_cast<Uint16>(side));
    ds.putAndInsertUint16(DCM_BitsAllocated, 16);
    ds.putAndInsertUint16(DCM_BitsStored, 16);
    ds.putAndInsertUint16(DCM_HighBit, 15);
    // Marks the pixels as signed, so the frame goes in unshifted and the plain -1024 intercept
    // suffices.
    ds.putAndInsertUint16(DCM_PixelRepresentation, 1);
    ds.putAndInsertString(DCM_RescaleSlope, "1");
    ds.putAndInsertString(DCM_RescaleIntercept, "-1024");
    ds.putAndInsertUint16Array(DCM_PixelData, reinterpret_cast<const Uint16*>(frame.data()),
                               static_cast<unsigned long>(frame.size()));
    DicomImage image(&ds, EXS_LittleEndianExplicit);
    if (image.getStatus() != EIS_Normal) {
        state.SkipWithError("DCMTK could not read the frame");
        return;
    }
    int step = 0;
    for (auto _ : state) {
        image.setWindow(40 + (step++ & 1), 400);
        // The returned buffer belongs to the image and must not be freed here.
        const void* out = image.getOutputData(8);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(frame.size()));
}
BENCHMARK(BM_DcmtkGetOutputData)->Arg(512)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
