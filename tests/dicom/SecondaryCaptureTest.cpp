// New secondary captures derived from an image: written, read back with
// DCMTK and checked as a secondary capture object.
#include <gtest/gtest.h>

#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmimgle/dcmimage.h>

#include "DicomTestSupport.h"
#include "StudyTestServices.h"
#include "WriterTestSupport.h"
#include "dicom/DicomFileHolder.h"
#include "dicom/SecondaryCapture.h"

namespace {

// Holds a synthetic 4 x 4 CT image in memory, with the attributes a capture needs and several it
// must drop. Tests change source if needed, call Image and derive captures from the result.
class SecondaryCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterQVPrivateDictionary();
        SetQVPrivateBlockTrace(nullptr);
        DcmDataset& ds = *source.getDataset();
        ds.putAndInsertString(DCM_SOPClassUID, UID_CTImageStorage);
        ds.putAndInsertString(DCM_SOPInstanceUID, "1.2.3.4.5");
        ds.putAndInsertString(DCM_StudyInstanceUID, "1.2.3.4");
        ds.putAndInsertString(DCM_SeriesInstanceUID, "1.2.3.4.1");
        ds.putAndInsertString(DCM_PatientName, "Test^Synthetic");
        ds.putAndInsertString(DCM_Modality, "CT");
        PutGrey12PixelModule(ds, 4, 4);
        ds.putAndInsertString(DCM_RescaleSlope, "2");
        ds.putAndInsertString(DCM_RescaleIntercept, "-1024");
        // What a secondary capture must not carry over.
        ds.putAndInsertString(DCM_PatientOrientation, "L\\P");
        ds.putAndInsertUint16(DCM_LargestImagePixelValue, 4095);
        ds.putAndInsertString(DCM_VOILUTFunction, "SIGMOID");
        // The source is grey, so this value suits neither result: a grey capture must drop it and
        // an RGB one must replace it with 0.
        ds.putAndInsertString(DCM_PlanarConfiguration, "1");
        DcmItem* item = nullptr;
        // The item number -2 makes DCMTK append a new item and create the sequence if needed, so
        // the sequences are present and not empty.
        ds.findOrCreateSequenceItem(DCM_SharedFunctionalGroupsSequence, item, -2);
        ds.findOrCreateSequenceItem(DCM_PerFrameFunctionalGroupsSequence, item, -2);
        ds.findOrCreateSequenceItem(DCM_VOILUTSequence, item, -2);
        // The stored range shifts the capture's rescale values; the tests below work out the
        // numbers from 100 and 900.
        PutPrivateRange(ds, 100, 900);
        std::vector<Uint16> pixels(16, 7);
        ds.putAndInsertUint16Array(DCM_PixelData, pixels.data(), 16);
        host.tempFolder = dir.Path("");
    }

    // Parses the dataset as it is at this moment, so a test that alters source must do so before
    // this call. The holder is handed to the image and not deleted here.
    ImagePtr Image() {
        ImagePtr image = ParseImage(*source.getDataset());
        auto* holder = new CDicomFileHolder();
        holder->InitFromDataset(&source, nullptr);
        holder->SetKind(CDicomFileHolder::kStored);
        image->SetFileHolder(holder);
        return image;
    }

    // The capture written to disk and read back.
    void WriteAndRead(CDicomFileHolder& capture, DcmFileFormat& read) {
        const std::string path = dir.Path("capture.dcm");
        ASSERT_TRUE(WriteHeldFile(capture.File(), capture.TransferSyntax(), path).good());
        ASSERT_TRUE(read.loadFile(path.c_str()).good());
    }

    static std::string Text(DcmItem& item, const DcmTagKey& key) {
        OFString value;
        return item.findAndGetOFStringArray(key, value).good() ? std::string(value.c_str()) : "<none>";
    }
    // A missing attribute gives 0xFFFF and not 0, because 0 is a real value for the planar
    // configuration.
    static Uint16 U16(DcmItem& item, const DcmTagKey& key) {
        Uint16 value = 0;
        return item.findAndGetUint16(key, value).good() ? value : 0xFFFF;
    }

    WriterHost host;
    CTestStudyServices services;  // UID root "1.2.3.4"
    // Members are initialised in the order of their declaration, so services has to stand above
    // this line.
    const std::string uidRoot = services.UidRoot();
    TempDir dir;
    DcmFileFormat source;
};

// One request with its expected result. The grey depth follows from the largest pixel: 5 needs 3
// bits, 1023 needs 10, and an image of zeros still gets 1. pixelBytes is width x height x bytes
// per pixel, so 4 x 3 words are 24.
struct CaptureCase {
    int type;
    int width, height;
    std::vector<uint8_t> bytes;  // the caller's pixels, as bytes
    const char* photometric;
    Uint16 samples, bitsAllocated, bitsStored;
    size_t pixelBytes;
};

// Fills the rest up to count with zeros; values must not hold more than count entries. The bytes
// keep the machine's own order, which suits a caller passing 16-bit pixels from memory.
std::vector<uint8_t> Words(std::initializer_list<uint16_t> values, size_t count) {
    std::vector<uint16_t> words(count, 0);
    std::copy(values.begin(), values.end(), words.begin());
    std::vector<uint8_t> bytes(count * 2);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

TEST_F(SecondaryCaptureTest, WrittenCapturesReadBackAsValidSecondaryCaptures) {
    std::vector<uint8_t> rgb(10 * 10 * 3);
    // Gives the values 0 to 199 in turn, so swapped colour samples or shifted rows would show in
    // the byte comparison.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i % 200);
    const CaptureCase cases[] = {
        {kCapture8BitGrey, 3, 2, {0, 1, 2, 3, 4, 5}, "MONOCHROME2", 1, 8, 3, 6},
        {kCapture16BitGrey, 4, 3, Words({1023, 5, 512}, 12), "MONOCHROME2", 1, 16, 10, 24},
        {kCapture16BitGrey, 2, 2, Words({}, 4), "MONOCHROME2", 1, 16, 1, 8},  // all zero
        {kCapture8BitRGB, 10, 10, rgb, "RGB", 3, 8, 8, 300},
    };
    ImagePtr image = Image();
    for (const CaptureCase& c : cases) {
        SCOPED_TRACE(c.type);
        // An empty UID asks for a new one, which comes back through this variable.
        std::string uid;
        auto capture = CreateSecondaryCapture(*image, c.bytes.data(), c.type, c.width, c.height, uid, "", "");
        ASSERT_NE(capture, nullptr);
        EXPECT_EQ(capture->GetKind(), CDicomFileHolder::kNewFile);
        EXPECT_TRUE(capture->OwnerId().empty());
        // Searching backwards from position 0 can match only at the start, so this is a test for
        // the prefix.
        EXPECT_EQ(uid.rfind(uidRoot + ".4.", 0), 0u) << uid;
        DcmFileFormat read;
        WriteAndRead(*capture, read);
        DcmDataset& ds = *read.getDataset();
        DcmMetaInfo& meta = *read.getMetaInfo();

        EXPECT_EQ(Text(ds, DCM_SOPClassUID), UID_SecondaryCaptureImageStorage);
        EXPECT_EQ(Text(meta, DCM_MediaStorageSOPClassUID), UID_SecondaryCaptureImageStorage);
        EXPECT_EQ(Text(ds, DCM_SOPInstanceUID), uid);
        // The file header repeats class and instance UID of the dataset; the two places must agree
        // for the file to be consistent.
        EXPECT_EQ(Text(meta, DCM_MediaStorageSOPInstanceUID), uid);
        EXPECT_EQ(Text(meta, DCM_TransferSyntaxUID), UID_LittleEndianExplicitTransferSyntax);
        EXPECT_EQ(Text(ds, DCM_ImageType), "DERIVED\\SECONDARY");
        EXPECT_EQ(Text(ds, DCM_SecondaryCaptureDeviceManufacturer), "Corvane");
        EXPECT_EQ(Text(ds, DCM_SecondaryCaptureDeviceManufacturerModelName), "Corvane PACS Viewer");
        EXPECT_EQ(Text(ds, DCM_PatientName), "Test^Synthetic");
        EXPECT_EQ(Text(ds, DCM_PhotometricInterpretation), c.photometric);
        EXPECT_EQ(U16(ds, DCM_SamplesPerPixel), c.samples);
        EXPECT_EQ(U16(ds, DCM_BitsAllocated), c.bitsAllocated);
        EXPECT_EQ(U16(ds, DCM_BitsStored), c.bitsStored);
        EXPECT_EQ(U16(ds, DCM_HighBit), c.bitsStored - 1);
        EXPECT_EQ(U16(ds, DCM_Columns), c.width);
        EXPECT_EQ(U16(ds, DCM_Rows), c.height);
        // The planar configuration belongs to images with several samples per pixel. It must be
        // absent for grey, and for RGB it is 0, which means the samples are stored pixel by pixel.
        EXPECT_EQ(ds.tagExists(DCM_PlanarConfiguration), c.samples == 3);
        if (c.samples == 3) {
            EXPECT_EQ(U16(ds, DCM_PlanarConfiguration), 0);
        }
        // Range 100..900 with slope 2 and intercept -1024.
        EXPECT_EQ(Text(ds, DCM_RescaleIntercept), "-824.000000");
        EXPECT_EQ(Text(ds, DCM_RescaleSlope), "2.000000");
        for (const DcmTagKey& gone : {DCM_PatientOrientation, DCM_LargestImagePixelValue, DCM_VOILUTFunction,
                                      DCM_SharedFunctionalGroupsSequence, DCM_PerFrameFunctionalGroupsSequence,
                                      DCM_VOILUTSequence})
            EXPECT_FALSE(ds.tagExists(gone)) << gone.toString();
        // Walks the top level of the dataset only. The private range put into the source must not
        // come along, because it describes the old pixels.
        for (DcmObject* o = ds.nextInContainer(nullptr); o != nullptr; o = ds.nextInContainer(o))
            EXPECT_NE(o->getTag().getGroup(), kQVPrivateGroup) << o->getTag().toString();

        unsigned long count = 0;
        // DCMTK hands out pixel data by its word size, so each depth needs its own getter. Words
        // arrive in the machine's order and can be compared with the caller's bytes directly.
        if (c.bitsAllocated == 16) {
            const Uint16* words = nullptr;
            ASSERT_TRUE(ds.findAndGetUint16Array(DCM_PixelData, words, &count).good());
            ASSERT_EQ(count * 2, c.pixelBytes);
            EXPECT_EQ(0, std::memcmp(words, c.bytes.data(), c.pixelBytes));
        } else {
            const Uint8* stored = nullptr;
            ASSERT_TRUE(ds.findAndGetUint8Array(DCM_PixelData, stored, &count).good());
            // The 8-bit cases have 6 and 300 bytes, both even, so no padding byte adds to the
            // count.
            ASSERT_EQ(count, c.pixelBytes);
            EXPECT_EQ(0, std::memcmp(stored, c.bytes.data(), c.pixelBytes));
        }
        // The pixel module is complete and consistent enough to be rendered.
        DicomImage rendered(&read, EXS_LittleEndianExplicit);
        EXPECT_EQ(rendered.getStatus(), EIS_Normal) << DicomImage::getString(rendered.getStatus());
    }
}

TEST_F(SecondaryCaptureTest, UidsAndDeviceTexts) {
    ImagePtr image = Image();
    // Passes the source's own UID in, as a caller might who reuses the variable. It is replaced by
    // a new one, since two different objects must not share an instance UID.
    std::string uid = image->GetSopInstanceUid();
    auto capture = CreateSecondaryCapture(*image, nullptr, kCapture8BitGrey, 2, 2, uid, "Maker", "Model 5");
    ASSERT_NE(capture, nullptr);
    EXPECT_NE(uid, "1.2.3.4.5");  // the image's own UID is never reused
    EXPECT_EQ(uid.rfind(uidRoot + ".4.", 0), 0u);
    std::string second;
    auto other = CreateSecondaryCapture(*image, nullptr, kCapture8BitGrey, 2, 2, second, "", "");
    EXPECT_NE(second, uid);

    // A UID that is neither empty nor the source's is kept as it is, even outside the viewer's own
    // root.
    std::string given = "1.2.826.0.1.3680043.9.7777.77";
    auto kept = CreateSecondaryCapture(*image, nullptr, kCapture8BitGrey, 2, 2, given, "", "");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(given, "1.2.826.0.1.3680043.9.7777.77");
    EXPECT_EQ(Text(*kept->Dataset(), DCM_SOPInstanceUID), given);
    EXPECT_EQ(Text(*capture->Dataset(), DCM_SecondaryCaptureDeviceManufacturer), "Maker");
    EXPECT_EQ(Text(*capture->Dataset(), DCM_SecondaryCaptureDeviceManufacturerModelName), "Model 5");
    // The source is untouched.
    EXPECT_EQ(Text(*image->GetFileHolder()->Dataset(), DCM_SOPInstanceUID), "1.2.3.4.5");
    // One of the attributes a capture drops; finding it here shows that it was removed from a
    // copy.
    EXPECT_TRUE(image->GetFileHolder()->Dataset()->tagExists(DCM_PatientOrientation));
}

// Without pixels the capture is black and keeps its whole allocated depth
// for the pixels the caller writes later (a depth of 0 is not valid DICOM).
TEST_F(SecondaryCaptureTest, WithoutPixelsTheCaptureIsBlackWithItsFullDepth) {
    ImagePtr image = Image();
    for (int type : {kCapture8BitGrey, kCapture16BitGrey}) {
        std::string uid;
        auto capture = CreateSecondaryCapture(*image, nullptr, type, 5, 3, uid, "", "");
        ASSERT_NE(capture, nullptr);
        DcmFileFormat read;
        // Goes through a file, so the depth and the padding are checked as another program would
        // find them.
        WriteAndRead(*capture, read);
        DcmDataset& ds = *read.getDataset();
        const Uint16 allocated = type == kCapture16BitGrey ? 16 : 8;
        EXPECT_EQ(U16(ds, DCM_BitsStored), allocated);
        EXPECT_EQ(U16(ds, DCM_HighBit), allocated - 1);
        DcmElement* pixelData = nullptr;
        ASSERT_TRUE(ds.findAndGetElement(DCM_PixelData, pixelData).good());
        const size_t length = pixelData->getLength();
        Uint8* bytes = nullptr;
        // Access as bytes can fail for 16-bit pixel data, which is accepted here because the words
        // are fetched below instead.
        ASSERT_TRUE(pixelData->getUint8Array(bytes).good() || allocated == 16);
        if (allocated == 16) {
            Uint16* words = nullptr;
            ASSERT_TRUE(pixelData->getUint16Array(words).good());
            bytes = reinterpret_cast<Uint8*>(words);
        }
        // For 15 pixels, 8 bits give 15 + 1 = 16 bytes. With 16 bits the size is 30, and clearing
        // the low bit of 31 keeps it at 30.
        EXPECT_EQ(length, (15u * allocated / 8 + 1) & ~1u);  // padded to even
        EXPECT_TRUE(std::all_of(bytes, bytes + length, [](Uint8 b) { return b == 0; }));
    }
}

// A request that cannot become a valid object returns null: an unknown type, a size of zero or
// less, too many bytes, a side above 65535, or an image without a file.
TEST_F(SecondaryCaptureTest, BadRequestsGiveNothing) {
    ImagePtr image = Image();
    std::string uid;
    EXPECT_EQ(CreateSecondaryCapture(*image, nullptr, 3, 2, 2, uid, "", ""), nullptr);
    EXPECT_EQ(CreateSecondaryCapture(*image, nullptr, -1, 2, 2, uid, "", ""), nullptr);
    EXPECT_EQ(CreateSecondaryCapture(*image, nullptr, 0, 0, 2, uid, "", ""), nullptr);
    EXPECT_EQ(CreateSecondaryCapture(*image, nullptr, 0, 2, -5, uid, "", ""), nullptr);
    // Both sides still fit in 16 bits, so only the total can refuse this. The 4294836225 pixels
    // would stay just below 4 GB at one byte each; it takes the larger pixels of this type to go
    // beyond.
    EXPECT_EQ(CreateSecondaryCapture(*image, nullptr, 2, 65535, 65535, uid, "", ""), nullptr);  // beyond 4 GB
    EXPECT_EQ(CreateSecondaryCapture(*image, nullptr, 0, 70000, 1, uid, "", ""), nullptr);      // no 16-bit size
    ImagePtr noFile = NewImage();
    EXPECT_EQ(CreateSecondaryCapture(*noFile, nullptr, 0, 2, 2, uid, "", ""), nullptr);
}

// An inverted stored range negates the slope.
TEST_F(SecondaryCaptureTest, InvertedRangeNegatesTheSlope) {
    // Replaces the range from SetUp and has to come before Image, which parses the dataset.
    PutPrivateRange(*source.getDataset(), 900, 100);
    ImagePtr image = Image();
    std::string uid;
    auto capture = CreateSecondaryCapture(*image, nullptr, kCapture8BitGrey, 2, 2, uid, "", "");
    ASSERT_NE(capture, nullptr);
    EXPECT_EQ(Text(*capture->Dataset(), DCM_RescaleSlope), "-2.000000");
    // The first end of the range, now 900, maps to stored value 0: -1024 + 2 x 900 = 776. From
    // there the values fall, hence the slope of -2.
    EXPECT_EQ(Text(*capture->Dataset(), DCM_RescaleIntercept), "776.000000");
}

}  // namespace
