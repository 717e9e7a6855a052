// One set of synthetic images encoded into every transfer syntax a modality
// sends, with DCMTK's and OpenJPEG's own tools; our registered decoders must
// give back exactly what the reference decoders give, and the original for
// lossless syntaxes.
#include <gtest/gtest.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include "DicomTestSupport.h"
#include "dicom/DicomCodecs.h"

namespace {

// Chooses how a case gets its encoded file and its reference. The DCMTK tools read and write whole
// DICOM files, while the OpenJPEG tools handle single images, so that path has to wrap the
// codestreams itself.
enum class Encoder { DcmtkTool, OpenJpeg };

// One row of the codec table. The lossless flag decides whether the decoded samples are also
// compared with the original; lossy rows are held to the reference decoder alone.
struct CodecCase {
    const char* name;
    Encoder encoder;
    const char* encode;     // DCMTK tool and options, or opj_compress options
    const char* reference;  // DCMTK reference decoder (unused for OpenJPEG)
    E_TransferSyntax xfer;
    bool lossless;
    uint16_t maxBits;  // deepest images the syntax takes
};

const CodecCase kCodecs[] = {
    {"RLE", Encoder::DcmtkTool, "dcmcrle", "dcmdrle", EXS_RLELossless, true, 16},
    {"JpegLosslessSV1", Encoder::DcmtkTool, "dcmcjpeg +e1", "dcmdjpeg", EXS_JPEGProcess14SV1, true, 16},
    {"JpegLosslessSV6", Encoder::DcmtkTool, "dcmcjpeg +el +sv 6", "dcmdjpeg", EXS_JPEGProcess14, true, 16},
    {"JpegBaseline", Encoder::DcmtkTool, "dcmcjpeg +eb", "dcmdjpeg", EXS_JPEGProcess1, false, 8},
    {"JpegExtended", Encoder::DcmtkTool, "dcmcjpeg +ee", "dcmdjpeg", EXS_JPEGProcess2_4, false, 12},
    {"JpegSpectral", Encoder::DcmtkTool, "dcmcjpeg +es", "dcmdjpeg", EXS_JPEGProcess6_8, false, 12},
    {"JpegProgressive", Encoder::DcmtkTool, "dcmcjpeg +ep", "dcmdjpeg", EXS_JPEGProcess10_12, false, 12},
    {"JpegLsLossless", Encoder::DcmtkTool, "dcmcjpls +el", "dcmdjpls", EXS_JPEGLSLossless, true, 16},
    {"JpegLsNearLossless", Encoder::DcmtkTool, "dcmcjpls +en", "dcmdjpls", EXS_JPEGLSLossy, false, 16},
    {"J2kLossless", Encoder::OpenJpeg, "", nullptr, EXS_JPEG2000LosslessOnly, true, 16},
    {"J2kLossy", Encoder::OpenJpeg, "-r 8", nullptr, EXS_JPEG2000, false, 16},
};

// The odd sizes matter because DICOM values have even length: 13 x 17 single bytes make 221 and
// need a pad byte. In the three-frame image each frame is 77 bytes, so the second frame starts at
// an odd offset.
const TestImageShape kImages[] = {
    {"Mono8Odd", 13, 17, 1, 8, 1},        {"Mono12", 11, 15, 1, 12, 1},
    {"Mono16", 7, 9, 1, 16, 1},           {"Rgb8Odd", 9, 13, 3, 8, 1},
    {"Mono8ThreeFrames", 7, 11, 1, 8, 3}, {"Mono16TwoFrames", 10, 8, 1, 16, 2},
    {"Rgb8TwoFrames", 8, 6, 3, 8, 2},
};

struct Combination {
    CodecCase codec;
    TestImageShape image;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Combination. Without it a failing case would be printed as raw bytes.
void PrintTo(const Combination& c, std::ostream* out) {
    *out << c.codec.name << " of " << c.image.name;
}

// Pairs each codec with the images it can hold. The seven 16-bit codecs take all seven images, the
// three 12-bit ones take five and the 8-bit one takes four, which makes 49 + 15 + 4 = 68 cases.
std::vector<Combination> Combinations() {
    std::vector<Combination> all;
    for (const CodecCase& codec : kCodecs)
        for (const TestImageShape& image : kImages)
            if (image.bitsStored <= codec.maxBits) all.push_back({codec, image});
    return all;
}

class TransferSyntaxTest : public ::testing::TestWithParam<Combination> {
protected:
    // Runs once before the first case, so the decoders are registered before any file is decoded.
    static void SetUpTestSuite() { RegisterDicomCodecs(); }
    // GoogleTest builds a new fixture for each case, so the fixed file names below belong to one
    // case at a time.
    TempDir dir;

    // Encodes with OpenJPEG frame by frame, wraps the codestreams and returns
    // the reference decode of opj_decompress. The first frame of a multi-frame
    // image is split into two fragments, as some senders do.
    bool EncodeJpeg2000(const Combination& c, const std::string& out, std::vector<uint16_t>& reference) {
        const TestImageShape& shape = c.image;
        const std::vector<uint16_t> samples = MakeSamples(shape);
        // Samples of one frame with all channels: 8 x 6 with three samples gives 144, so frame 1
        // starts at sample 144.
        const size_t frameSamples = static_cast<size_t>(shape.rows) * shape.columns * shape.samples;
        const char* ext = shape.samples == 3 ? ".ppm" : ".pgm";
        std::vector<std::vector<std::vector<uint8_t>>> frames;
        for (uint32_t f = 0; f < shape.frames; ++f) {
            const std::string input = dir.Path("f" + std::to_string(f) + ext);
            const std::string stream = dir.Path("f" + std::to_string(f) + ".j2k");
            const std::string decoded = dir.Path("r" + std::to_string(f) + ext);
            if (!WritePNM(input, samples.data() + f * frameSamples, shape)) return false;
            // Small images take few resolution levels.
            if (!RunTool("opj_compress -n 2 -i " + input + " -o " + stream + " " + c.codec.encode))
                return false;
            if (!RunTool("opj_decompress -i " + stream + " -o " + decoded)) return false;
            std::vector<uint16_t> frameReference;
            unsigned width = 0, height = 0, channels = 0;
            if (!ReadPNM(decoded, frameReference, width, height, channels)) return false;
            // Frames are appended in order, so the reference lines up with samples read from the
            // whole multi-frame image.
            reference.insert(reference.end(), frameReference.begin(), frameReference.end());
            std::vector<uint8_t> bytes = ReadWholeFile(stream);
            // The size check keeps the tail from being empty. The cut at 40 is even, so the head
            // fragment needs no padding, and single-frame images stay in one fragment.
            if (shape.frames > 1 && f == 0 && bytes.size() > 40) {
                std::vector<uint8_t> head(bytes.begin(), bytes.begin() + 40);
                std::vector<uint8_t> tail(bytes.begin() + 40, bytes.end());
                frames.push_back({head, tail});
            } else {
                frames.push_back({bytes});
            }
        }
        auto file = MakeImageFile(shape);
        // Colour files go out labelled as YBR, so the RGB expected at the end of the test shows
        // that decoding rewrites the attribute.
        if (shape.samples == 3)
            file->getDataset()->putAndInsertString(DCM_PhotometricInterpretation,
                                                   c.codec.lossless ? "YBR_RCT" : "YBR_ICT");
        if (!WrapEncapsulated(*file, c.codec.xfer, frames)) return false;
        return file->saveFile(out.c_str(), c.codec.xfer).good();
    }
};

// Encodes the image, has a reference tool decode it, then decodes the same file in this process
// and compares the samples.
TEST_P(TransferSyntaxTest, DecodesLikeTheReference) {
    const Combination& c = GetParam();
    const std::string original = dir.Path("original.dcm");
    const std::string encoded = dir.Path("encoded.dcm");
    const std::string referenceFile = dir.Path("reference.dcm");
    ASSERT_TRUE(MakeImageFile(c.image)->saveFile(original.c_str(), EXS_LittleEndianExplicit).good());

    std::vector<uint16_t> reference;
    std::string why;
    if (c.codec.encoder == Encoder::DcmtkTool) {
        ASSERT_TRUE(RunTool(std::string(c.codec.encode) + " " + original + " " + encoded));
        // The tool does the reference decoding and writes the result to a file, so the decoders
        // under test have no part in it.
        ASSERT_TRUE(RunTool(std::string(c.codec.reference) + " " + encoded + " " + referenceFile));
        DcmFileFormat referenceDecode;
        ASSERT_TRUE(referenceDecode.loadFile(referenceFile.c_str()).good());
        ASSERT_TRUE(ReadSamples(*referenceDecode.getDataset(), reference, why)) << why;
    } else {
        ASSERT_TRUE(EncodeJpeg2000(c, encoded, reference));
    }

    DcmFileFormat ours;
    ASSERT_TRUE(ours.loadFile(encoded.c_str()).good());
    // Guards against an empty success: a file left uncompressed would match the reference without
    // any decoder having run.
    ASSERT_EQ(ours.getDataset()->getOriginalXfer(), c.codec.xfer) << "the encoder did not encode";
    // This call runs the registered decoder. The check after it confirms that an uncompressed form
    // is now available, since ReadSamples comes next.
    ASSERT_TRUE(ours.getDataset()->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).good());
    ASSERT_TRUE(ours.getDataset()->canWriteXfer(EXS_LittleEndianExplicit));
    std::vector<uint16_t> decoded;
    ASSERT_TRUE(ReadSamples(*ours.getDataset(), decoded, why)) << why;

    // Lossy syntaxes must match too, sample for sample and with no tolerance.
    EXPECT_EQ(decoded, reference);
    if (c.codec.lossless) {
        EXPECT_EQ(decoded, MakeSamples(c.image));
    }
    if (c.image.samples == 3 && c.codec.encoder == Encoder::OpenJpeg) {
        OFString photometric;
        ours.getDataset()->findAndGetOFString(DCM_PhotometricInterpretation, photometric);
        EXPECT_EQ(photometric, "RGB");
    }
}

// GoogleTest wants unique names made of letters, digits and underscores, such as RLE_Mono8Odd, so
// new table entries must keep to those characters.
INSTANTIATE_TEST_SUITE_P(AllSyntaxes, TransferSyntaxTest, ::testing::ValuesIn(Combinations()),
                         [](const ::testing::TestParamInfo<Combination>& info) {
                             return std::string(info.param.codec.name) + "_" + info.param.image.name;
                         });

}  // namespace
