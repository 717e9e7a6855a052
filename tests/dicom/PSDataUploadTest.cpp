// A presentation state's file as bytes and the multipart body that uploads
// it, read back part by part; and what an upload's success changes in the
// state and the study.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcuid.h>

#include "MultipartTestSupport.h"
#include "StudyTestServices.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvStudy.h"
#include "dicom/DicomFileHolder.h"
#include "dicom/DicomObjectInfo.h"
#include "dicom/MultipartBody.h"
#include "dicom/PSData.h"

namespace {

using multipart_test::ParseBody;
using multipart_test::Part;

// A state whose file the annotation layer builds on first demand.
class CBuiltOnDemandPS final : public CPSData {
public:
    CBuiltOnDemandPS(CDcvStudy* owner, std::unique_ptr<DcmFileFormat> made) : CPSData(owner, nullptr), m_made(std::move(made)) {}
    CDicomFileHolder* GetDicomFile(bool build) override {
        std::lock_guard hold(Lock());
        asks.push_back(build);
        if (!m_holder && build && m_made) {
            m_holder = new CDicomFileHolder();
            m_holder->InitFromDataset(m_made.get(), nullptr);
            m_holder->SetTransferSyntax(EXS_LittleEndianExplicit);
            m_holder->AddRef();
        }
        return m_holder;
    }
    std::vector<bool> asks;

private:
    std::unique_ptr<DcmFileFormat> m_made;
};

class PSDataUploadTest : public ::testing::Test {
protected:
    void SetUp() override { study->cacheKey = "STUDY-KEY-9"; }

    static std::unique_ptr<DcmFileFormat> StateFile(const char* uid) {
        auto file = std::make_unique<DcmFileFormat>();
        DcmDataset& ds = *file->getDataset();
        ds.putAndInsertString(DCM_SOPClassUID, UID_GrayscaleSoftcopyPresentationStateStorage);
        ds.putAndInsertString(DCM_SOPInstanceUID, uid);
        ds.putAndInsertString(DCM_ContentLabel, "LUNG");
        // Binary values with zero bytes inside, as a real state's may carry.
        const Uint8 zeros[] = {0, 0, 7, 0, 0, 0, 9, 0};
        ds.putAndInsertUint8Array(DCM_ICCProfile, zeros, sizeof zeros);
        return file;
    }
    // A stored state: its file read whole from the archive.
    CPSData* StoredState(const char* uid) {
        m_file = StateFile(uid);
        auto* holder = new CDicomFileHolder();
        holder->InitFromDataset(m_file.get(), nullptr);
        holder->SetKind(CDicomFileHolder::kStored);
        return study->AddPresentationStateData(holder, CPSData::kImported);
    }
    static std::string TextPart(const std::string& name, const std::string& value) {
        return MultipartDelimiter(kUploadBoundary) + "\r\nContent-Disposition: form-data; name=\"" + name +
               "\"\r\nContent-Type: text/plain\r\n\r\n" + value;
    }

    CTestStudyServices services;
    std::shared_ptr<CDcvStudy> study = CDcvStudy::Create(nullptr);
    std::unique_ptr<DcmFileFormat> m_file;
};

// Three text fields and the file part "PR.<uid>.psg"; the file's zero bytes
// travel whole, and the held file is written from a copy.
TEST_F(PSDataUploadTest, BodyCarriesTheFieldsAndTheWholeFile) {
    CPSData* state = StoredState("1.2.3");
    const std::string bytes = state->ReadFileBytes();
    ASSERT_GT(bytes.size(), 132u);
    EXPECT_EQ(bytes.compare(128, 4, "DICM"), 0);
    EXPECT_NE(bytes.find(std::string("\0\0\7\0\0\0\11\0", 8)), std::string::npos);

    const std::string body = state->BuildUploadBody();
    std::vector<Part> parts;
    ASSERT_TRUE(ParseBody(body, parts)) << body.substr(0, 400);
    ASSERT_EQ(parts.size(), 4u);
    const char* names[] = {"cStudy", "cModality", "cSOP"};
    const char* values[] = {"STUDY-KEY-9", "PR", "1.2.3"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(parts[i].headers["Content-Disposition"], std::string("form-data; name=\"") + names[i] + "\"");
        EXPECT_EQ(parts[i].content, values[i]);
    }
    EXPECT_EQ(parts[3].headers["Content-Disposition"], "form-data; name=\"cFile\"; filename=\"PR.1.2.3.psg\"");
    EXPECT_EQ(parts[3].headers["Content-Type"], "application/dcm");
    EXPECT_EQ(parts[3].content, bytes);
    // Every byte counted: the fields, the file part's header and the file.
    const std::string fileHeader = MultipartDelimiter(kUploadBoundary) +
                                   "\r\nContent-Disposition: form-data; name=\"cFile\"; filename=\"PR.1.2.3.psg\"\r\n"
                                   "Content-Type: application/dcm\r\n\r\n";
    EXPECT_EQ(body, TextPart("cStudy", "STUDY-KEY-9") + TextPart("cModality", "PR") + TextPart("cSOP", "1.2.3") +
                        fileHeader + bytes + MultipartDelimiter(kUploadBoundary) + "--\r\n");

    auto read = multipart_test::ReadDicomBytes(parts[3].content);
    OFString text;
    EXPECT_TRUE(read->getDataset()->findAndGetOFString(DCM_ContentLabel, text).good());
    EXPECT_EQ(text, "LUNG");
    EXPECT_TRUE(read->getMetaInfo()->findAndGetOFString(DCM_MediaStorageSOPInstanceUID, text).good());
    EXPECT_EQ(text, "1.2.3");
    // The held file, shared with its readers, did not get the meta header.
    EXPECT_FALSE(state->Holder()->File()->getMetaInfo()->tagExists(DCM_MediaStorageSOPInstanceUID));
}

// Without a file there is no body: the pump reports a failure instead of
// uploading the three fields and marking the state sent.
TEST_F(PSDataUploadTest, StateWithoutFileGivesNoBody) {
    auto* state = new CPSData(study.get(), nullptr);
    state->sopInstanceUid = "1.2.3";
    study->AddPresentationState(state);
    EXPECT_EQ(state->ReadFileBytes(), "");
    EXPECT_EQ(state->BuildUploadBody(), "");
}

// A state made here has its file built when the upload asks with building
// allowed; its UID comes from that file.
TEST_F(PSDataUploadTest, UploadAsksTheAnnotationLayerToBuildTheFile) {
    auto* state = new CBuiltOnDemandPS(study.get(), StateFile("1.2.840.99.7"));
    study->AddPresentationState(state);
    std::vector<Part> parts;
    ASSERT_TRUE(ParseBody(state->BuildUploadBody(), parts));
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[2].content, "1.2.840.99.7");
    EXPECT_EQ(parts[3].headers["Content-Disposition"], "form-data; name=\"cFile\"; filename=\"PR.1.2.840.99.7.psg\"");
    ASSERT_FALSE(state->asks.empty());
    EXPECT_TRUE(state->asks.front());
    EXPECT_EQ(state->GetSOPInstanceUID(), "1.2.840.99.7");
}

// A value that holds the boundary would split the body: no body at all.
TEST_F(PSDataUploadTest, BoundaryInAValueGivesNoBody) {
    CPSData* state = StoredState("1.2.3");
    study->cacheKey = std::string("key") + kUploadBoundary;
    EXPECT_EQ(state->BuildUploadBody(), "");
}

// Sent: the file no longer counts as read whole, and a state made here (3)
// or taken over (4) becomes the archive's (1), as does the first group
// carrying its mark; an archive state changes no group.
TEST_F(PSDataUploadTest, MarkSentTurnsAStateIntoTheArchives) {
    struct SCase {
        int32_t kind;
        int32_t marks[2];
        int32_t expectedMarks[2];
    };
    const SCase cases[] = {
        {CPSData::kMadeHere, {3, 3}, {1, 3}},
        {CPSData::kMaxKind, {3, 4}, {3, 1}},
        {CPSData::kImported, {3, 4}, {3, 4}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.kind);
        study = CDcvStudy::Create(nullptr);
        DicomObjectInfo first, second;
        first.seriesInstanceUid = "9.1";
        first.seriesNumber = "1";
        second.seriesInstanceUid = "9.2";
        second.seriesNumber = "2";
        CDcvGroup* groups[] = {study->FindOrCreateGroup(first), study->FindOrCreateGroup(second)};
        ASSERT_NE(groups[0], groups[1]);
        for (int i = 0; i < 2; ++i) groups[i]->presentationKind = c.marks[i];
        CPSData* state = StoredState("1.2.3");
        state->kind = c.kind;
        state->MarkSent();
        EXPECT_EQ(state->kind, CPSData::kImported);
        EXPECT_EQ(state->Holder()->GetKind(), CDicomFileHolder::kReadFromStream);
        EXPECT_EQ(groups[0]->presentationKind, c.expectedMarks[0]);
        EXPECT_EQ(groups[1]->presentationKind, c.expectedMarks[1]);
    }
}

}  // namespace
