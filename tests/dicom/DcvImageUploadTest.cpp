// An image written with its current pixels and wrapped in the multipart
// body of an upload: the body is parsed back part by part and the DICOM
// part read with DCMTK.
#include <gtest/gtest.h>

#include <filesystem>

#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcistrmb.h>
#include <dcmtk/dcmdata/dcuid.h>

#include "DicomTestSupport.h"
#include "WriterTestSupport.h"
#include "dicom/DicomFileHolder.h"
#include "dicom/MultipartBody.h"
#include "MultipartTestSupport.h"

namespace {

// GetStudyKey reads a plain member on each call, so a test can change the key after the image has
// been parsed and the next body is built with the new one.
class KeyGroup : public FakeGroup {
public:
    std::string GetStudyKey() const override { return key; }
    std::string key = "STUDY-KEY-17";
};

using multipart_test::ParseBody;
using multipart_test::Part;

// The image is given the addresses of group and pixels, so it must not outlive the fixture; each
// test keeps its ImagePtr in a local, which is gone before these members are destroyed.
class UploadTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterQVPrivateDictionary();
        SetQVPrivateBlockTrace(nullptr);
        host.tempFolder = dir.Path("");
        DcmDataset& ds = *file.getDataset();
        ds.putAndInsertString(DCM_SOPClassUID, UID_CTImageStorage);
        ds.putAndInsertString(DCM_SOPInstanceUID, "1.2.3.4.9");
        ds.putAndInsertString(DCM_Modality, "CT");
        PutGrey12PixelModule(ds, 3, 4);
        // The pixels live in the cache; the object only names them.
        CQVPrivateBlock block(&ds);
        block.PutAndInsertString(QVElement::kPixeldataReference, "cache:17", true);
        // Gives 0, 300, 600 up to 3300: within 12 bits (at most 4095) and mostly above 255, so a
        // lost high byte would show in the comparison.
        for (int i = 0; i < 12; ++i) values.push_back(static_cast<uint16_t>(i * 300));
    }

    // The dataset is parsed as it stands at this call, so a test that changes an element does so
    // first. The raw holder pointer stays behind for looking at the shared dataset; the fixture
    // never frees it.
    ImagePtr Image(bool withPixels = true) {
        ImagePtr image = ParseImage(*file.getDataset(), &group);
        holder = new CDicomFileHolder();
        holder->InitFromDataset(&file, nullptr);
        holder->SetKind(CDicomFileHolder::kStored);
        image->SetFileHolder(holder);
        if (withPixels) image->AttachDicomImage(&pixels);
        return image;
    }

    static std::unique_ptr<DcmFileFormat> Read(const std::string& bytes) {
        return multipart_test::ReadDicomBytes(bytes);
    }

    // This overload of is_empty throws when the folder does not exist, so a removed folder fails
    // the test and does not pass as an empty one.
    bool TempFolderEmpty() const {
        return std::filesystem::is_empty(host.tempFolder);
    }

    WriterHost host;
    TempDir dir;
    KeyGroup group;
    DcmFileFormat file;
    std::vector<uint16_t> values;
    BufferPixels pixels{4, 3, std::vector<uint16_t>{}};
    CDicomFileHolder* holder = nullptr;
};

TEST_F(UploadTest, SerializedFileCarriesThePixelsAndLeavesTheSharedDatasetAlone) {
    pixels = BufferPixels(4, 3, values);
    ImagePtr image = Image();
    const std::vector<uint8_t> bytes = image->SerializeWithPixels();
    ASSERT_FALSE(bytes.empty());
    EXPECT_TRUE(TempFolderEmpty());  // the temporary file is gone
    EXPECT_EQ(pixels.locks, pixels.unlocks);

    auto read = Read(std::string(bytes.begin(), bytes.end()));
    DcmDataset& ds = *read->getDataset();
    // DCMTK hands out a pointer into the dataset's own memory, so read has to stay alive as long
    // as words is used.
    const Uint16* words = nullptr;
    unsigned long count = 0;
    ASSERT_TRUE(ds.findAndGetUint16Array(DCM_PixelData, words, &count).good());
    ASSERT_EQ(count, 12u);
    EXPECT_TRUE(std::equal(values.begin(), values.end(), words));
    OFString text;
    EXPECT_TRUE(CQVPrivateBlock(&ds).FindAndGetString(QVElement::kPixeldataReference, text, false).bad());
    EXPECT_TRUE(ds.findAndGetOFString(DCM_SOPInstanceUID, text).good());
    EXPECT_EQ(text, "1.2.3.4.9");

    // The holder's dataset, shared with every reader, never changed.
    DcmDataset& shared = *holder->Dataset();
    EXPECT_FALSE(shared.tagExists(DCM_PixelData));
    EXPECT_TRUE(CQVPrivateBlock(&shared).FindAndGetString(QVElement::kPixeldataReference, text, false).good());
    EXPECT_EQ(text, "cache:17");
}

// A byte buffer of a dataset that allocates 16 bits is widened to words.
TEST_F(UploadTest, BytePixelsAreWidenedWhereTheDatasetAllocatesWords) {
    // Widening has to zero-extend: 255 stays 255, where sign extension would give 65535. Bytes
    // copied without widening would give 6 words, the first 0x0201 on a little-endian machine, not
    // 12 starting with 1.
    pixels = BufferPixels(4, 3, std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 255});
    ImagePtr image = Image();
    const std::vector<uint8_t> bytes = image->SerializeWithPixels();
    ASSERT_FALSE(bytes.empty());
    auto read = Read(std::string(bytes.begin(), bytes.end()));
    const Uint16* words = nullptr;
    unsigned long count = 0;
    ASSERT_TRUE(read->getDataset()->findAndGetUint16Array(DCM_PixelData, words, &count).good());
    ASSERT_EQ(count, 12u);
    EXPECT_EQ(words[0], 1);
    EXPECT_EQ(words[11], 255);
}

TEST_F(UploadTest, BodyHoldsFourPartsAndTheIntactFile) {
    pixels = BufferPixels(4, 3, values);
    ImagePtr image = Image();
    const std::string body = image->BuildUploadBody();
    EXPECT_TRUE(TempFolderEmpty());
    std::vector<Part> parts;
    ASSERT_TRUE(ParseBody(body, parts)) << body.substr(0, 400);
    ASSERT_EQ(parts.size(), 4u);
    const char* names[] = {"cStudy", "cModality", "cSOP"};
    const char* contents[] = {"STUDY-KEY-17", "CT", "1.2.3.4.9"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(parts[i].headers["Content-Disposition"], std::string("form-data; name=\"") + names[i] + "\"");
        EXPECT_EQ(parts[i].headers["Content-Type"], "text/plain");
        EXPECT_EQ(parts[i].content, contents[i]);
    }
    EXPECT_EQ(parts[3].headers["Content-Disposition"], "form-data; name=\"cFile\"; filename=\"CT.1.2.3.4.9.dcm\"");
    EXPECT_EQ(parts[3].headers["Content-Type"], "application/dcm");
    // The image is serialized again and compared byte for byte, so serialization has to be
    // repeatable: a new UID or time stamp in each run would break the equality.
    const std::vector<uint8_t> expected = image->SerializeWithPixels();
    EXPECT_EQ(parts[3].content, std::string(expected.begin(), expected.end()));
    auto read = Read(parts[3].content);
    const Uint16* words = nullptr;
    unsigned long count = 0;
    ASSERT_TRUE(read->getDataset()->findAndGetUint16Array(DCM_PixelData, words, &count).good());
    EXPECT_TRUE(std::equal(values.begin(), values.end(), words));
}

TEST_F(UploadTest, UnknownClassIsSCAndNoPixelsLeaveTheFileOut) {
    // SetUp left Modality at CT and just the class changes, so the SC expected below follows from
    // the SOP class and not from the Modality element.
    file.getDataset()->putAndInsertString(DCM_SOPClassUID, "1.2.3.999");
    ImagePtr image = Image(false);
    std::vector<Part> parts;
    ASSERT_TRUE(ParseBody(image->BuildUploadBody(), parts));
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[1].content, "SC");

    pixels = BufferPixels(4, 3, values);
    image->AttachDicomImage(&pixels);
    parts.clear();
    ASSERT_TRUE(ParseBody(image->BuildUploadBody(), parts));
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_NE(parts[3].headers["Content-Disposition"].find("filename=\"SC.1.2.3.4.9.dcm\""), std::string::npos);
}

// A SOP instance UID from a damaged object must not add header lines or end
// the quoted file name; one that holds the boundary must not split the body.
TEST_F(UploadTest, HostileUidCannotInjectHeadersOrParts) {
    file.getDataset()->putAndInsertString(DCM_SOPInstanceUID, "1.2\r\nX-Evil:1\";name=\"x\\");
    pixels = BufferPixels(4, 3, values);
    ImagePtr image = Image();
    const std::string body = image->BuildUploadBody();
    std::vector<Part> parts;
    ASSERT_TRUE(ParseBody(body, parts));
    ASSERT_EQ(parts.size(), 4u);
    // Just Content-Disposition and Content-Type: the line break in the UID would otherwise make
    // X-Evil a third header.
    EXPECT_EQ(parts[3].headers.size(), 2u);
    // The parse keeps the quotes of the UID; the file name escapes them.
    const std::string uid = image->GetSopInstanceUid();
    ASSERT_NE(uid.find('"'), std::string::npos);
    EXPECT_EQ(parts[3].headers["Content-Disposition"],
              "form-data; name=\"cFile\"; filename=\"CT." + QuoteMultipartFileName(uid) + ".dcm\"");
    // Two quotes around cFile and two around the file name. The UID's own two appear as %22;
    // unescaped they would make six.
    EXPECT_EQ(std::count(parts[3].headers["Content-Disposition"].begin(),
                         parts[3].headers["Content-Disposition"].end(), '"'),
              4);

    // The key is swapped after parsing and holds a full delimiter line. A body carrying it as
    // content would be split there, so the builder returns an empty string instead.
    group.key = std::string("K\r\n--") + kUploadBoundary + "\r\nContent-Type: text/plain\r\n\r\nforged";
    EXPECT_TRUE(image->BuildUploadBody().empty());
}

// The percent sign is escaped too, so 50% becomes 50%25; otherwise a name that already contains
// %22 could not be told from one with an escaped quote.
TEST(MultipartBody, FileNameQuoting) {
    const std::pair<const char*, const char*> cases[] = {
        {"MG.1.2.3.dcm", "MG.1.2.3.dcm"},
        {"a\"b", "a%22b"},
        {"a\\b", "a%5Cb"},
        {"50%", "50%25"},
        {"x\r\ny\tz\x7f", "x%0D%0Ay%09z%7F"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(QuoteMultipartFileName(in), out) << in;
}

}  // namespace
