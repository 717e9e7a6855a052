// The kinds of object the import meets, small: each must come through the
// extraction whole. With QV_WRITE_IMPORT_SEEDS=<folder> they are also written
// there, which is how the import fuzzer's seed corpus is made.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <dcmtk/dcmdata/dcdeftag.h>

#include "ImageProcessSupport.h"
#include "dicom/DicomCodecs.h"
#include "dicom/DicomFileHolder.h"
#include "dicom/OrganisationUid.h"
#include "dicom/QVPrivateBlock.h"

namespace {

// A recipe, not an object: make builds a fresh file at each call, and the test calls it twice for
// syntaxes it compares with the plain one. frames is the number the extraction must deliver, 0 for
// objects without an image. The name also becomes the file name of a written seed.
struct Seed {
    const char* name;
    std::function<std::unique_ptr<DcmFileFormat>()> make;
    E_TransferSyntax xfer;
    size_t frames;
};

// Describes a grid of 6 rows and 5 columns, so 30 pixels per frame. stored must be at least 1 and
// below 32 for the shift that builds the mask.
MonoSpec Mono(uint16_t allocated, uint16_t stored, uint32_t frames) {
    MonoSpec spec;
    spec.rows = 6;
    spec.columns = 5;
    spec.frames = frames;
    spec.bitsAllocated = allocated;
    spec.bitsStored = stored;
    spec.highBit = static_cast<uint16_t>(stored - 1);
    const uint32_t mask = (1u << stored) - 1;
    // The mask is captured by value because the function outlives this call. The frame number
    // enters the sum so that swapped frames differ: with 12 bits, pixel 1 is 131 in frame 0 and
    // 148 in frame 1. With 8 bits, pixel 2 wraps from 262 to 6.
    spec.value = [mask](uint32_t f, uint32_t i) { return static_cast<uint16_t>((i * 131 + f * 17) & mask); };
    return spec;
}

// Two overlays of different kinds over one 12-bit image: group 0x6000 brings its own bit data,
// while group 0x6002 points into the pixel words.
std::unique_ptr<DcmFileFormat> WithOverlays() {
    auto file = MakeMonoObject(Mono(16, 12, 1));
    DcmDataset& ds = *file->getDataset();
    ds.putAndInsertUint16(DcmTagKey(0x6000, 0x0010), 6);
    ds.putAndInsertUint16(DcmTagKey(0x6000, 0x0011), 5);
    ds.putAndInsertUint16(DcmTagKey(0x6000, 0x0100), 1);
    ds.putAndInsertUint16(DcmTagKey(0x6000, 0x0102), 0);
    ds.putAndInsertString(DcmTagKey(0x6000, 0x0040), "G");
    ds.putAndInsertString(DcmTagKey(0x6000, 0x0050), "1\\1");
    // 6 rows of 5 columns need 30 bits, which fill four bytes with two bits left over.
    const Uint8 bits[4] = {0x81, 0x42, 0x24, 0x18};
    ds.putAndInsertUint8Array(DcmTag(0x6000, 0x3000, EVR_OB), bits, 4);
    ds.putAndInsertUint16(DcmTagKey(0x6002, 0x0100), 16);
    // The pixels use bits 0 to 11, so bit 13 lies outside the stored value. Mono masks its values
    // to 12 bits, so this plane is empty.
    ds.putAndInsertUint16(DcmTagKey(0x6002, 0x0102), 13);
    return file;
}

std::unique_ptr<DcmFileFormat> Palette() {
    auto file = MakeMonoObject(Mono(8, 8, 1));
    DcmDataset& ds = *file->getDataset();
    ds.putAndInsertString(DCM_PhotometricInterpretation, "PALETTE COLOR");
    // 16 entries, first mapped pixel value 0, 16 bits per entry. Pixel values above 15 occur too;
    // by the DICOM rule they take the last entry.
    const Uint16 descriptor[3] = {16, 0, 16};
    std::vector<Uint16> table(16);
    for (int c = 0; c < 3; ++c) {
        // The offset of 1000 per channel makes the three tables differ, so mixed-up channels
        // change the colours. The largest entry is 15 * 4096 + 2000 = 63440, which still fits 16
        // bits.
        for (int i = 0; i < 16; ++i) table[i] = static_cast<Uint16>((i * 4096 + c * 1000) & 0xFFFF);
        ds.putAndInsertUint16Array(DcmTagKey(0x0028, static_cast<Uint16>(0x1101 + c)), descriptor, 3);
        ds.putAndInsertUint16Array(DcmTag(0x0028, static_cast<Uint16>(0x1201 + c), EVR_OW), table.data(), 16);
    }
    return file;
}

// An object without pixel data: a few private elements, and a study sequence whose item holds the
// accession number. It has to pass the extraction with 0 frames.
std::unique_ptr<DcmFileFormat> StudyInformation() {
    auto file = std::make_unique<DcmFileFormat>();
    DcmDataset& ds = *file->getDataset();
    ds.putAndInsertString(DCM_SOPClassUID, StudyInformationClassUid().c_str());
    ds.putAndInsertString(DCM_SOPInstanceUID, "1.2.3.4.5");
    CQVPrivateBlock block(&ds);
    block.PutAndInsertString(0x45, "PARTIAL", true);
    block.PutAndInsertString(0x47, "20240102", true);
    block.PutAndInsertString(0x48, "1030", true);
    DcmItem* study = nullptr;
    block.FindOrCreateSequenceItem(QVElement::kStudySequence, study, -2);
    study->putAndInsertString(DCM_AccessionNumber, "A1");
    return file;
}

const Seed kSeeds[] = {
    {"mono12", [] { return MakeMonoObject(Mono(16, 12, 1)); }, EXS_LittleEndianExplicit, 1},
    {"mono16_implicit", [] { return MakeMonoObject(Mono(16, 16, 2)); }, EXS_LittleEndianImplicit, 2},
    {"mono16_bigendian", [] { return MakeMonoObject(Mono(16, 16, 1)); }, EXS_BigEndianExplicit, 1},
    {"mono8_bigendian", [] { return MakeMonoObject(Mono(8, 8, 3)); }, EXS_BigEndianExplicit, 3},
    {"mono1_packed",
     [] {
         MonoSpec spec = Mono(8, 8, 1);
         spec.bitsAllocated = 1;
         spec.bitsStored = 1;
         spec.highBit = 0;
         spec.rows = 8;
         // 64 pixels of one bit make exactly the 8 bytes below, which replace the pixel data
         // MakeMonoObject wrote.
         spec.columns = 8;
         auto file = MakeMonoObject(spec);
         // One pixel per row is set. DICOM packs the first pixel into the lowest bit, so the set
         // pixel moves from the first column in row 0 to the last in row 7. Reading the bits in
         // the other order would mirror this diagonal.
         const Uint8 packed[8] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};
         file->getDataset()->putAndInsertUint8Array(DCM_PixelData, packed, 8);
         return file;
     },
     EXS_LittleEndianExplicit, 1},
    {"monochrome1_signed",
     [] {
         MonoSpec spec = Mono(16, 12, 1);
         spec.photometric = "MONOCHROME1";
         spec.pixelRepresentation = 1;
         // Replaces the masked generator, because negative values need their sign in the upper
         // bits as well. The values run from -500 at pixel 0, stored as 0xFE0C, to 660 at pixel
         // 29, within the signed 12-bit range.
         spec.value = [](uint32_t, uint32_t i) { return static_cast<uint16_t>(static_cast<int16_t>(i * 40) - 500); };
         return MakeMonoObject(spec);
     },
     EXS_LittleEndianExplicit, 1},
    {"rgb8", [] { return MakeRgbObject(4, 5); }, EXS_LittleEndianExplicit, 1},
    {"ybr422",
     [] {
         auto file = MakeRgbObject(2, 2);
         file->getDataset()->putAndInsertString(DCM_PhotometricInterpretation, "YBR_FULL_422");
         // In 4:2:2 two neighbouring pixels share their colour: luminance 20 and 40 with 120 and
         // 130, then 60 and 80 with 140 and 110. Four pixels take 8 bytes here, not 12.
         const Uint8 ybr[8] = {20, 40, 120, 130, 60, 80, 140, 110};
         file->getDataset()->putAndInsertUint8Array(DCM_PixelData, ybr, 8);
         return file;
     },
     EXS_LittleEndianExplicit, 1},
    {"palette", Palette, EXS_LittleEndianExplicit, 1},
    {"overlays", WithOverlays, EXS_LittleEndianExplicit, 1},
    {"pdf", [] { return MakePdfObject("%PDF-1.4 tiny"); }, EXS_LittleEndianExplicit, 0},
    {"study_information", StudyInformation, EXS_LittleEndianExplicit, 0},
    {"rle_mono12x2", [] { return MakeMonoObject(Mono(16, 12, 2)); }, EXS_RLELossless, 2},
    {"rle_rgb", [] { return MakeRgbObject(4, 5); }, EXS_RLELossless, 1},
    {"jpegll_mono16", [] { return MakeMonoObject(Mono(16, 16, 1)); }, EXS_JPEGProcess14SV1, 1},
    {"jpegls_mono8x2", [] { return MakeMonoObject(Mono(8, 8, 2)); }, EXS_JPEGLSLossless, 2},
    {"jpegls_rgb", [] { return MakeRgbObject(4, 5); }, EXS_JPEGLSLossless, 1},
};

TEST(ImportSeeds, EveryKindOfObjectComesThroughTheExtraction) {
    // Dictionary and codecs are registered before the loop, as the seeds are built and encoded
    // inside it. The table above holds only the functions.
    RegisterQVPrivateDictionary();
    RegisterDicomCodecs();
    SetQVPrivateBlockTrace(nullptr);
    const char* folder = std::getenv("QV_WRITE_IMPORT_SEEDS");
    for (const Seed& seed : kSeeds) {
        SCOPED_TRACE(seed.name);
        auto file = seed.make();
        // Compressed syntaxes need their pixel data converted first. The uncompressed ones differ
        // only in how the data set is written, which ToBytes does by itself.
        if (DcmXfer(seed.xfer).isEncapsulated()) {
            ASSERT_TRUE(Encode(*file, seed.xfer));
        }
        const std::vector<uint8_t> bytes = ToBytes(*file, seed.xfer);
        ASSERT_FALSE(bytes.empty());
        // Keeps each seed small, as a corpus for fuzzing should be; a larger image in the table
        // would fail here.
        EXPECT_LT(bytes.size(), 4096u);
        // Null when the variable is not set, and then nothing is written. The stream creates files
        // but no folders, so the folder must exist beforehand.
        if (folder != nullptr) {
            std::ofstream out(std::string(folder) + "/" + seed.name + ".dcm", std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        CDicomFileHolder holder;
        // The buffer is declared before the holder and so outlives it, whether or not the holder
        // keeps pointing into it.
        holder.InitFromBuffer(bytes.data(), bytes.size());
        holder.Read();
        ASSERT_TRUE(holder.Status().good());
        CMemoryExtractedDataStore store;
        RecordingProcess process(holder.Dataset(), seed.name, store);
        RecordingMessages messages;
        process.SetMessages(&messages);
        EXPECT_EQ(process.Process(), 0) << process.ErrorText();
        EXPECT_EQ(process.frames.size(), seed.frames);
        EXPECT_TRUE(messages.messages.empty());
        // Plain seeds would be compared with themselves, and objects without frames have nothing
        // to compare. Eight seeds go on: one implicit, two big endian, two RLE and three JPEG or
        // JPEG-LS.
        if (seed.xfer == EXS_LittleEndianExplicit || seed.frames == 0) continue;
        // Every other syntax (all lossless here) gives the frames of the plain one.
        auto plain = seed.make();
        // Written from a second, newly made file, since the first may already hold compressed
        // pixel data.
        const std::vector<uint8_t> plainBytes = ToBytes(*plain, EXS_LittleEndianExplicit);
        CDicomFileHolder plainHolder;
        plainHolder.InitFromBuffer(plainBytes.data(), plainBytes.size());
        plainHolder.Read();
        CMemoryExtractedDataStore plainStore;
        RecordingProcess reference(plainHolder.Dataset(), seed.name, plainStore);
        ASSERT_EQ(reference.Process(), 0);
        // Stops the test if the counts differ, because the loop below uses one index for both
        // lists.
        ASSERT_EQ(reference.frames.size(), process.frames.size());
        // Whole frames are compared byte by byte, so a missing byte swap in the big endian seeds
        // or a loss in a codec shows at once.
        for (size_t f = 0; f < process.frames.size(); ++f) EXPECT_EQ(process.frames[f].bytes, reference.frames[f].bytes);
    }
    // Sets the trace again after the loop, since it is shared with other tests in the same
    // process.
    SetQVPrivateBlockTrace({});
}

}  // namespace
