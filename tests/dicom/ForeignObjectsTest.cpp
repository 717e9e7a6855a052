// Objects as other systems write them, made with DCMTK's own tools: each is
// read the way the viewer reads outside objects (file holder, then the pixel
// decode) and must give what DCMTK gives, or be refused with a reason a user
// can act on.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <zlib.h>

#include "DicomTestSupport.h"
#include "dicom/DicomCodecs.h"
#include "dicom/DicomFileHolder.h"
#include "dicom/PixelDecode.h"

namespace {

class ForeignObjectsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterDicomCodecs(); }

    // Reads `path` from memory, from the path and whole, decodes each and
    // hands the dataset to `check`.
    template <class Check>
    void ReadEveryWay(const std::string& path, E_TransferSyntax expectedSyntax, Check check) {
        const std::vector<uint8_t> bytes = ReadWholeFile(path);
        for (int way = 0; way < 3; ++way) {
            SCOPED_TRACE(way == 0 ? "from memory" : way == 1 ? "from the path" : "whole");
            CDicomFileHolder holder;
            if (way == 0) holder.InitFromBuffer(bytes.data(), bytes.size());
            if (way == 1) holder.InitFromPath(path);
            if (way != 2) holder.Read();
            if (way == 2) holder.InitFromFile(path, "owner");
            ASSERT_TRUE(holder.Status().good()) << holder.Status().text();
            std::string why;
            const OFCondition decoded = DecodePixelData(*holder.Dataset(), &why);
            ASSERT_TRUE(decoded.good()) << why;
            EXPECT_EQ(holder.TransferSyntax(), expectedSyntax);
            check(*holder.Dataset());
        }
    }

    // The reason DecodePixelData gives for the object in `path`.
    std::string Refusal(const std::string& path) {
        CDicomFileHolder holder;
        holder.InitFromPath(path);
        holder.Read();
        if (holder.Status().bad()) return std::string("read failed: ") + holder.Status().text();
        std::string why;
        if (DecodePixelData(*holder.Dataset(), &why).good()) return "decoded";
        return why;
    }

    TempDir dir;
};

// 32-bit samples (RT dose, colour with 32-bit samples) in frame, pixel,
// sample order; values that use all four bytes.
std::vector<uint32_t> Samples32(uint16_t rows, uint16_t columns, uint16_t samples, uint32_t frames) {
    std::vector<uint32_t> values(static_cast<size_t>(rows) * columns * samples * frames);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<uint32_t>(i * 2654435761u) ^ static_cast<uint32_t>(i % 7 == 0 ? 0 : 0x01000000u * i);
    return values;
}

std::unique_ptr<DcmFileFormat> Make32BitFile(uint16_t rows, uint16_t columns, uint16_t samples, uint32_t frames) {
    auto file = MakeImageFile({"32", rows, columns, samples, 16, frames});
    DcmDataset& ds = *file->getDataset();
    ds.putAndInsertUint16(DCM_BitsAllocated, 32);
    ds.putAndInsertUint16(DCM_BitsStored, 32);
    ds.putAndInsertUint16(DCM_HighBit, 31);
    const std::vector<uint32_t> values = Samples32(rows, columns, samples, frames);
    std::vector<Uint16> words(values.size() * 2);
    std::memcpy(words.data(), values.data(), values.size() * 4);
    ds.putAndInsertUint16Array(DCM_PixelData, words.data(), static_cast<unsigned long>(words.size()));
    return file;
}

// The 32-bit samples of an uncompressed dataset, interleaved whatever its
// Planar Configuration.
std::vector<uint32_t> Read32(DcmDataset& ds) {
    Uint16 rows = 0, columns = 0, spp = 0, planar = 0;
    Sint32 frames = 1;
    ds.findAndGetUint16(DCM_Rows, rows);
    ds.findAndGetUint16(DCM_Columns, columns);
    ds.findAndGetUint16(DCM_SamplesPerPixel, spp);
    ds.findAndGetUint16(DCM_PlanarConfiguration, planar);
    if (ds.findAndGetSint32(DCM_NumberOfFrames, frames).bad() || frames < 1) frames = 1;
    const size_t plane = static_cast<size_t>(rows) * columns;
    const size_t count = plane * spp * static_cast<size_t>(frames);
    const Uint16* words = nullptr;
    unsigned long length = 0;
    if (ds.findAndGetUint16Array(DCM_PixelData, words, &length).bad() || length < count * 2) return {};
    std::vector<uint32_t> raw(count);
    std::memcpy(raw.data(), words, count * 4);
    if (spp == 1 || planar == 0) return raw;
    std::vector<uint32_t> samples(count);
    for (size_t f = 0; f < static_cast<size_t>(frames); ++f)
        for (size_t s = 0; s < spp; ++s)
            for (size_t i = 0; i < plane; ++i)
                samples[(f * plane + i) * spp + s] = raw[f * plane * spp + s * plane + i];
    return samples;
}

// Deflated Explicit VR Little Endian: the dataset inflates to more than the
// file holds, which must not be taken for lengths that lie.
TEST_F(ForeignObjectsTest, DeflatedObjectIsReadWhateverItInflatesTo) {
    // A smooth image, as most are: it deflates well.
    const TestImageShape shape{"d", 64, 48, 1, 16, 2};
    auto file = MakeImageFile(shape);
    std::vector<uint16_t> smooth(size_t(64) * 48 * 2);
    for (size_t i = 0; i < smooth.size(); ++i) smooth[i] = static_cast<uint16_t>(i % 48 * 40 + i / 3072);
    file->getDataset()->putAndInsertUint16Array(DCM_PixelData, smooth.data(), static_cast<unsigned long>(smooth.size()));
    ASSERT_TRUE(file->saveFile(dir.Path("plain.dcm").c_str(), EXS_LittleEndianExplicit).good());
    ASSERT_TRUE(RunTool("dcmconv +td " + dir.Path("plain.dcm") + " " + dir.Path("deflated.dcm")));
    // Smaller than its pixel data alone: the old check against the file
    // size refused exactly this.
    ASSERT_LT(ReadWholeFile(dir.Path("deflated.dcm")).size(), 64u * 48 * 2 * 2);
    ReadEveryWay(dir.Path("deflated.dcm"), EXS_DeflatedLittleEndianExplicit, [&](DcmDataset& ds) {
        std::vector<uint16_t> samples;
        std::string why;
        ASSERT_TRUE(ReadSamples(ds, samples, why)) << why;
        EXPECT_EQ(samples, smooth);
    });
}

// Raw deflate, as a deflated object holds its dataset.
std::vector<uint8_t> RawDeflate(const std::vector<uint8_t>& plain) {
    z_stream zlib{};
    EXPECT_EQ(deflateInit2(&zlib, 1, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<uint8_t> out(deflateBound(&zlib, uLong(plain.size())));
    zlib.next_in = const_cast<Bytef*>(plain.data());
    zlib.avail_in = uInt(plain.size());
    zlib.next_out = out.data();
    zlib.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&zlib, Z_FINISH), Z_STREAM_END);
    out.resize(out.size() - zlib.avail_out);
    deflateEnd(&zlib);
    return out;
}

// A deflated dataset may inflate only to what it declares (its pixels plus
// room for the rest): a small object that inflates to megabytes of zeros or
// of one huge element is refused at once with the reason.
TEST_F(ForeignObjectsTest, DeflatedDatasetIsBoundedByWhatItDeclares) {
    const TestImageShape shape{"b", 8, 8, 1, 16, 1};
    auto file = MakeImageFile(shape);
    ASSERT_TRUE(file->saveFile(dir.Path("small.dcm").c_str(), EXS_DeflatedLittleEndianExplicit).good());
    const std::vector<uint8_t> bytes = ReadWholeFile(dir.Path("small.dcm"));
    // Preamble, "DICM", then the meta group's length element ("UL", 4 bytes).
    ASSERT_GT(bytes.size(), 144u);
    const size_t metaEnd = 144 + (bytes[140] | bytes[141] << 8 | bytes[142] << 16 | size_t(bytes[143]) << 24);
    ASSERT_LT(metaEnd, bytes.size());
    // The object's own dataset, and the same with a huge private element behind it.
    std::vector<uint8_t> dataset;
    {
        const auto written = ReadWholeFile(dir.Path("small.dcm"));
        z_stream zlib{};
        ASSERT_EQ(inflateInit2(&zlib, -MAX_WBITS), Z_OK);
        dataset.resize(1 << 20);
        zlib.next_in = const_cast<Bytef*>(written.data() + metaEnd);
        zlib.avail_in = uInt(written.size() - metaEnd);
        zlib.next_out = dataset.data();
        zlib.avail_out = uInt(dataset.size());
        ASSERT_EQ(inflate(&zlib, Z_FINISH), Z_STREAM_END);
        dataset.resize(dataset.size() - zlib.avail_out);
        inflateEnd(&zlib);
    }
    std::vector<uint8_t> huge = dataset;
    const uint32_t hugeLength = 70u << 20;
    for (int b : {0xE1, 0x7F, 0x10, 0x10, int('O'), int('B'), 0, 0}) huge.push_back(uint8_t(b));
    for (int shift = 0; shift < 32; shift += 8) huge.push_back(uint8_t(hugeLength >> shift));
    huge.resize(huge.size() + hugeLength, 0);

    struct SCase {
        const char* what;
        std::vector<uint8_t> dataset;
        const char* reason;  // null: read
    };
    const SCase cases[] = {
        {"its own dataset", dataset, nullptr},
        {"16 MiB of zeros", std::vector<uint8_t>(16u << 20, 0), "no DICOM dataset"},
        {"a 70 MiB element behind 8 x 8 pixels", huge, "inflates to more than"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> object(bytes.begin(), bytes.begin() + long(metaEnd));
        const std::vector<uint8_t> deflated = RawDeflate(c.dataset);
        object.insert(object.end(), deflated.begin(), deflated.end());
        CDicomFileHolder holder;
        holder.InitFromBuffer(object.data(), object.size());
        holder.Read();
        if (!c.reason) {
            EXPECT_TRUE(holder.Status().good()) << holder.Status().text();
        } else {
            EXPECT_TRUE(holder.Status().bad());
            EXPECT_NE(std::string(holder.Status().text()).find(c.reason), std::string::npos) << holder.Status().text();
        }
    }
}

// Uncompressed YBR_FULL_422 holds two samples a pixel; it is decoded to RGB
// and must show what DCMTK's dcm2pnm shows.
TEST_F(ForeignObjectsTest, UncompressedYbrFull422IsDecodedToRgbAsDcmtkDoes) {
    const uint16_t rows = 5, columns = 8;
    auto file = MakeImageFile({"y", rows, columns, 3, 8, 1});
    DcmDataset& ds = *file->getDataset();
    ds.putAndInsertString(DCM_PhotometricInterpretation, "YBR_FULL_422");
    std::vector<Uint8> ybr;
    for (size_t pair = 0; pair < size_t(rows) * columns / 2; ++pair) {
        ybr.push_back(static_cast<Uint8>(pair * 37 % 256));       // Y1
        ybr.push_back(static_cast<Uint8>((pair * 37 + 90) % 256));  // Y2
        ybr.push_back(static_cast<Uint8>(pair * 53 % 256));       // Cb
        ybr.push_back(static_cast<Uint8>(255 - pair * 29 % 256));  // Cr
    }
    ds.putAndInsertUint8Array(DCM_PixelData, ybr.data(), static_cast<unsigned long>(ybr.size()));
    ASSERT_TRUE(file->saveFile(dir.Path("ybr.dcm").c_str(), EXS_LittleEndianExplicit).good());
    ASSERT_TRUE(RunTool("dcm2pnm +op " + dir.Path("ybr.dcm") + " " + dir.Path("ybr.ppm")));
    std::vector<uint16_t> reference;
    unsigned width = 0, height = 0, channels = 0;
    ASSERT_TRUE(ReadPNM(dir.Path("ybr.ppm"), reference, width, height, channels));
    ASSERT_EQ(channels, 3u);
    ReadEveryWay(dir.Path("ybr.dcm"), EXS_LittleEndianExplicit, [&](DcmDataset& decoded) {
        OFString photometric;
        decoded.findAndGetOFString(DCM_PhotometricInterpretation, photometric);
        EXPECT_EQ(photometric, "RGB");
        std::vector<uint16_t> samples;
        std::string why;
        ASSERT_TRUE(ReadSamples(decoded, samples, why)) << why;
        EXPECT_EQ(samples, reference);
    });
    // Too short even for two samples a pixel: refused with the sizes.
    ds.putAndInsertUint8Array(DCM_PixelData, ybr.data(), static_cast<unsigned long>(ybr.size() - 8));
    ASSERT_TRUE(file->saveFile(dir.Path("short.dcm").c_str(), EXS_LittleEndianExplicit).good());
    EXPECT_EQ(Refusal(dir.Path("short.dcm")),
              "YBR_FULL_422 pixel data of 72 bytes is shorter than the image needs (80)");
}

// The same with 16-bit samples, against dcm2pnm's 16-bit output (ASCII).
TEST_F(ForeignObjectsTest, SixteenBitYbrFull422IsDecodedToRgbAsDcmtkDoes) {
    const uint16_t rows = 3, columns = 4;
    auto file = MakeImageFile({"y", rows, columns, 3, 16, 1});
    DcmDataset& ds = *file->getDataset();
    ds.putAndInsertString(DCM_PhotometricInterpretation, "YBR_FULL_422");
    std::vector<Uint16> ybr;
    for (size_t pair = 0; pair < size_t(rows) * columns / 2; ++pair)
        for (const size_t k : {size_t{11}, size_t{29}, size_t{7}, size_t{41}})
            ybr.push_back(static_cast<Uint16>((pair * k * 997 + k * 4099) % 65536));
    ds.putAndInsertUint16Array(DCM_PixelData, ybr.data(), static_cast<unsigned long>(ybr.size()));
    ASSERT_TRUE(file->saveFile(dir.Path("ybr16.dcm").c_str(), EXS_LittleEndianExplicit).good());
    ASSERT_TRUE(RunTool("dcm2pnm +opw " + dir.Path("ybr16.dcm") + " " + dir.Path("ybr16.ppm")));
    // "P3 width height maxval" and the samples, as text.
    std::ifstream in(dir.Path("ybr16.ppm"));
    std::string magic;
    unsigned width = 0, height = 0, maxValue = 0;
    in >> magic >> width >> height >> maxValue;
    ASSERT_EQ(magic, "P3");
    ASSERT_EQ(maxValue, 65535u);
    std::vector<uint16_t> reference;
    for (unsigned value = 0; in >> value;) reference.push_back(static_cast<uint16_t>(value));
    ASSERT_EQ(reference.size(), size_t(rows) * columns * 3);
    ReadEveryWay(dir.Path("ybr16.dcm"), EXS_LittleEndianExplicit, [&](DcmDataset& decoded) {
        std::vector<uint16_t> samples;
        std::string why;
        ASSERT_TRUE(ReadSamples(decoded, samples, why)) << why;
        EXPECT_EQ(samples, reference);
    });
}

// RLE Lossless with 32 bits allocated: four segments a sample. Ours must
// give what DCMTK's RLE decoder gives, and the original.
TEST_F(ForeignObjectsTest, RleWith32BitSamplesDecodesLikeDcmtk) {
    for (const uint16_t samples : {uint16_t{1}, uint16_t{3}}) {
        SCOPED_TRACE(samples);
        const std::string plain = dir.Path("plain.dcm"), rle = dir.Path("rle.dcm"), reference = dir.Path("ref.dcm");
        ASSERT_TRUE(Make32BitFile(7, 5, samples, 2)->saveFile(plain.c_str(), EXS_LittleEndianExplicit).good());
        ASSERT_TRUE(RunTool("dcmcrle " + plain + " " + rle));
        ASSERT_TRUE(RunTool("dcmdrle " + rle + " " + reference));
        DcmFileFormat dcmtk;
        ASSERT_TRUE(dcmtk.loadFile(reference.c_str()).good());
        const std::vector<uint32_t> expected = Read32(*dcmtk.getDataset());
        ASSERT_EQ(expected, Samples32(7, 5, samples, 2));
        ReadEveryWay(rle, EXS_RLELossless, [&](DcmDataset& ds) { EXPECT_EQ(Read32(ds), expected); });
    }
}

// 32-bit samples survive DCMTK's conversion to Explicit VR Big Endian: both
// objects read as the same values.
TEST_F(ForeignObjectsTest, ThirtyTwoBitSamplesReadAlikeInLittleAndBigEndian) {
    const std::string little = dir.Path("little.dcm"), big = dir.Path("big.dcm");
    ASSERT_TRUE(Make32BitFile(6, 4, 1, 3)->saveFile(little.c_str(), EXS_LittleEndianExplicit).good());
    ASSERT_TRUE(RunTool("dcmconv +tb " + little + " " + big));
    std::vector<std::vector<uint32_t>> read;
    ReadEveryWay(little, EXS_LittleEndianExplicit, [&](DcmDataset& ds) { read.push_back(Read32(ds)); });
    ReadEveryWay(big, EXS_BigEndianExplicit, [&](DcmDataset& ds) { read.push_back(Read32(ds)); });
    ASSERT_EQ(read.size(), 6u);
    for (const std::vector<uint32_t>& values : read) EXPECT_EQ(values, Samples32(6, 4, 1, 3));
}

// What a user reads when an object is refused: the attribute or the value
// at fault, not a codec's generic text.
TEST_F(ForeignObjectsTest, RefusalsSayWhatIsWrong) {
    const std::string plain = dir.Path("plain.dcm"), rle = dir.Path("rle.dcm"), jpeg = dir.Path("jpeg.dcm");
    ASSERT_TRUE(MakeImageFile({"p", 8, 6, 1, 8, 1})->saveFile(plain.c_str(), EXS_LittleEndianExplicit).good());
    ASSERT_TRUE(RunTool("dcmcrle " + plain + " " + rle));
    ASSERT_TRUE(RunTool("dcmcjpeg +eb " + plain + " " + jpeg));
    struct Case {
        const char* source;
        const char* change;  // dcmodify options
        const char* said;
    };
    const Case cases[] = {
        {"jpeg", "-m \"(0028,0100)=32\"", "unsupported Bits Allocated 32 in JPEG Baseline"},
        {"rle", "-m \"(0028,0100)=32\"", "frame 1: RLE header lists 1 segments, the image needs 4 (RLE Lossless)"},
        {"rle", "-e \"(0028,0010)\"", "Rows (0028,0010) missing"},
        {"rle", "-e \"(0028,0100)\"", "Bits Allocated (0028,0100) missing"},
        {"rle", "-m \"(0028,0010)=9\"", "frame 1: RLE segment 1 holds 48 of 54 bytes (RLE Lossless)"},
        {"rle", "-m \"(0028,0010)=7\"", "frame 1: RLE segment 1 runs past its plane (RLE Lossless)"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        const std::string changed = dir.Path("changed" + std::to_string(++index) + ".dcm");
        ASSERT_TRUE(RunTool(std::string("cp ") + (std::string(c.source) == "rle" ? rle : jpeg) + " " + changed));
        ASSERT_TRUE(RunTool(std::string("dcmodify -nb ") + c.change + " " + changed));
        EXPECT_EQ(Refusal(changed), c.said);
    }
}

}  // namespace
