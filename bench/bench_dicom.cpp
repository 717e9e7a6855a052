// Decoding throughput of our RLE and JPEG 2000 decoders beside what they
// stand next to: DCMTK's own RLE decoder on the same RLE object, and a bare
// OpenJPEG decode of the same codestream (the cost of our wrapper and its
// checks). Images are synthetic: a 512 x 512 16-bit CT-like slice and a
// 512 x 512 RGB frame.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/dcmdata/dcrleerg.h>
#include <openjpeg.h>

#include "../tests/dicom/DicomTestSupport.h"
#include "dicom/DicomCodecs.h"
#include "dicom/J2KCodec.h"
#include "dicom/PixelFrames.h"

namespace {

const TestImageShape kCT{"ct", 512, 512, 1, 16, 1};
const TestImageShape kRGB{"rgb", 512, 512, 3, 8, 1};

// The image RLE-encoded by DCMTK's own encoder.
std::unique_ptr<DcmDataset> RleObject(const TestImageShape& shape) {
    // The encoder is registered only for this conversion and removed again, so that it plays no
    // part in the timed decoding.
    DcmRLEEncoderRegistration::registerCodecs();
    auto file = MakeImageFile(shape);
    auto dataset = std::make_unique<DcmDataset>(*file->getDataset());
    dataset->chooseRepresentation(EXS_RLELossless, nullptr);
    // Drops the uncompressed pixels. If they stayed, asking for little endian later would find
    // them ready and no decoder would run.
    dataset->removeAllButCurrentRepresentations();
    DcmRLEEncoderRegistration::cleanup();
    return dataset;
}

// DCMTK keeps one global list of codecs. Both RLE decoders are taken off it first and just one is
// put back, so the flag alone decides which one is timed.
void DecodeRle(benchmark::State& state, const TestImageShape& shape, bool ours) {
    const std::unique_ptr<DcmDataset> compressed = RleObject(shape);
    UnregisterDicomCodecs();
    DcmRLEDecoderRegistration::cleanup();
    if (ours)
        RegisterDicomCodecs();
    else
        DcmRLEDecoderRegistration::registerCodecs();
    {
        // Time only a decoder that gives back the image.
        DcmDataset check(*compressed);
        std::vector<uint16_t> samples;
        std::string why;
        // Compares every sample with the generated image, so a fast but wrong decoder is reported
        // as an error and gets no time.
        if (check.chooseRepresentation(EXS_LittleEndianExplicit, nullptr).bad() ||
            !ReadSamples(check, samples, why) || samples != MakeSamples(shape)) {
            state.SkipWithError("decoded image differs");
            return;
        }
    }
    for (auto _ : state) {
        // The dataset keeps its decoded pixels, so a second conversion of the same one would cost
        // nearly nothing. Each pass therefore decodes a fresh copy, made while the clock is
        // stopped.
        state.PauseTiming();
        DcmDataset copy(*compressed);
        state.ResumeTiming();
        if (copy.chooseRepresentation(EXS_LittleEndianExplicit, nullptr).bad())
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(copy);
    }
    // Throughput is in decoded bytes: 512 x 512 x 1 x 2 = 524,288 for the CT slice and 512 x 512 x
    // 3 x 1 = 786,432 for the RGB frame.
    state.SetBytesProcessed(state.iterations() * shape.rows * shape.columns * shape.samples *
                            (shape.bitsStored > 8 ? 2 : 1));
    UnregisterDicomCodecs();
    DcmRLEDecoderRegistration::cleanup();
}

void BM_RleOurs_CT(benchmark::State& s) {
    DecodeRle(s, kCT, true);
}
void BM_RleDcmtk_CT(benchmark::State& s) {
    DecodeRle(s, kCT, false);
}
void BM_RleOurs_RGB(benchmark::State& s) {
    DecodeRle(s, kRGB, true);
}
void BM_RleDcmtk_RGB(benchmark::State& s) {
    DecodeRle(s, kRGB, false);
}

// One lossless codestream of the CT slice, made with opj_compress.
const std::vector<uint8_t>& Codestream() {
    // The tool runs once per process, on the first call, and both JPEG 2000 benchmarks decode
    // these same bytes from memory.
    static const std::vector<uint8_t> bytes = [] {
        TempDir dir;
        const std::vector<uint16_t> samples = MakeSamples(kCT);
        WritePNM(dir.Path("ct.pgm"), samples.data(), kCT);
        RunTool("opj_compress -i " + dir.Path("ct.pgm") + " -o " + dir.Path("ct.j2k"));
        return ReadWholeFile(dir.Path("ct.j2k"));
    }();
    return bytes;
}

void BM_J2kOurs_CT(benchmark::State& state) {
    const std::vector<uint8_t>& stream = Codestream();
    auto file = MakeImageFile(kCT);
    PixelFrameLayout layout;
    std::string why;
    // The layout gives the size of the output buffer, so it must be read before the buffer is
    // made.
    ReadPixelFrameLayout(*file->getDataset(), 4, layout, why);
    std::vector<uint8_t> out(layout.frameBytes);
    const std::vector<uint16_t> expected = MakeSamples(kCT);
    // The codestream is lossless, so the decoded frame must equal the generated samples byte for
    // byte before anything is timed.
    if (DecodeJ2KFrame(stream.data(), stream.size(), layout, out.data(), &why).bad() ||
        std::memcmp(out.data(), expected.data(), out.size()) != 0) {
        state.SkipWithError("decoded image differs");
        return;
    }
    for (auto _ : state) {
        if (DecodeJ2KFrame(stream.data(), stream.size(), layout, out.data(), &why).bad())
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * layout.frameBytes);
}

// A read position over bytes that it does not own; the static codestream outlives it.
struct Source {
    const uint8_t* data;
    size_t size;
    size_t position;
};

void BM_J2kBareOpenJpeg_CT(benchmark::State& state) {
    const std::vector<uint8_t>& stream = Codestream();
    for (auto _ : state) {
        // Made anew in each pass, so that reading starts at position 0 again.
        Source source{stream.data(), stream.size(), 0};
        opj_stream_t* s = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
        // No free function is given, because the source lives on the stack and OpenJPEG must not
        // release it.
        opj_stream_set_user_data(s, &source, nullptr);
        opj_stream_set_user_data_length(s, source.size);
        opj_stream_set_read_function(s, [](void* buffer, OPJ_SIZE_T bytes, void* user) -> OPJ_SIZE_T {
            auto* src = static_cast<Source*>(user);
            // OpenJPEG takes -1, not 0, as the end of the data. With 300 bytes left and 1,000
            // asked for, one call gives 300 and the next gives -1.
            if (src->position >= src->size) return static_cast<OPJ_SIZE_T>(-1);
            const size_t n = std::min<size_t>(bytes, src->size - src->position);
            std::memcpy(buffer, src->data + src->position, n);
            src->position += n;
            return n;
        });
        opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
        opj_dparameters_t parameters;
        opj_set_default_decoder_parameters(&parameters);
        opj_setup_decoder(codec, &parameters);
        opj_image_t* image = nullptr;
        // Reading the header creates the image and decoding fills it. The samples stay in
        // OpenJPEG's own 32-bit components, whereas DecodeJ2KFrame also has to deliver them in the
        // caller's buffer.
        if (!opj_read_header(s, codec, &image) || !opj_decode(codec, s, image))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image);
        // All three objects belong to this pass and are released within it, so their cost is part
        // of the measured time.
        opj_image_destroy(image);
        opj_destroy_codec(codec);
        opj_stream_destroy(s);
    }
    // Two bytes a sample, so that the rate compares directly with the one from BM_J2kOurs_CT.
    state.SetBytesProcessed(state.iterations() * kCT.rows * kCT.columns * 2);
}

BENCHMARK(BM_RleOurs_CT)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RleDcmtk_CT)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RleOurs_RGB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RleDcmtk_RGB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_J2kOurs_CT)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_J2kBareOpenJpeg_CT)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
