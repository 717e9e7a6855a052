// Objects received for the studies a document already shows: each goes to
// its study, which moves to the end of the study list; an object of no
// listed study, or one that is not DICOM, is refused and changes nothing.
#include <gtest/gtest.h>

#include <dcmtk/oflog/oflog.h>

#include "DocumentDoubles.h"
#include "DocumentTestSupport.h"
#include "dicom/DcvStudy.h"
#include "dicom/QVPrivateBlock.h"
#include "documents/DicomDoc.h"
#include "documents/MultiDicomDocManager.h"

namespace {

// The CT Image Storage class of the DICOM standard. FindImageByUid takes a class as well as an
// instance, so the lookups below pass both.
const char* const kCt = "1.2.840.10008.5.1.4.1.1.2";

class ReceivedObjectsTest : public ::testing::Test, protected TRecordingDocuments<> {
protected:
    // Fills the document with two studies of one image each before every test, so that there is an
    // order to change and a refused object has something to leave as it was.
    void SetUp() override {
        OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
        RegisterQVPrivateDictionary();
        doc = manager.CreateDocument();
        for (const char* study : {"1.2.5.1", "1.2.5.2"}) {
            auto* pump = new CDicomPump();
            pump->document = doc;
            auto file = MakeImageObject(study, std::string(study) + ".1", std::string(study) + ".1.1", "");
            // A failed EXPECT does not return, so the pump is still released when the import goes
            // wrong.
            EXPECT_EQ(ImportObject(*pump, *file, "first"), 0);
            pump->Release();
        }
    }
    // Puts the object into the series SetUp already made for that study, so only the instance is
    // new. The string is built from the byte range, not from a C string, so zero bytes in the
    // object are kept.
    static std::string Received(const std::string& study, const std::string& instance) {
        auto file = MakeImageObject(study, study + ".1", instance, "");
        const std::vector<uint8_t> bytes = ObjectBytes(*file);
        return std::string(bytes.begin(), bytes.end());
    }
    std::vector<std::string> StudyOrder() {
        std::vector<std::string> keys;
        for (CDcvStudy* study : doc->Studies()) keys.push_back(study->studyInstanceUid);
        return keys;
    }

    CDicomDoc* doc = nullptr;
};

TEST_F(ReceivedObjectsTest, EachObjectJoinsItsStudyWhichMovesToTheEnd) {
    ASSERT_EQ(doc->StudyCount(), 2);
    // The starting order is read from the document instead of being assumed; the test depends only
    // on the moves. From {first, second}, an object for first gives {second, first}, and one for
    // second turns that back.
    const std::vector<std::string> before = StudyOrder();
    const std::string first = before.front(), second = before.back();

    EXPECT_TRUE(doc->AttachReceivedObjects({Received(first, first + ".1.7")}));
    EXPECT_EQ(StudyOrder(), (std::vector<std::string>{second, first}));
    CDcvImage* image = doc->FindImageByUid(kCt, first + ".1.7");
    ASSERT_NE(image, nullptr);

    EXPECT_TRUE(doc->AttachReceivedObjects({Received(second, second + ".1.8")}));
    EXPECT_EQ(StudyOrder(), (std::vector<std::string>{first, second}));
    EXPECT_NE(doc->FindImageByUid(kCt, second + ".1.8"), nullptr);
    EXPECT_EQ(doc->StudyCount(), 2);
}

TEST_F(ReceivedObjectsTest, ObjectsOfNoListedStudyAreRefusedAndTheOthersStillTaken) {
    const std::vector<std::string> before = StudyOrder();
    const std::string first = before.front(), second = before.back();
    struct SCase {
        const char* what;
        std::string bytes;
    };
    // Each entry fails for its own reason. The last one names a listed study, and a whole object
    // made the same way is accepted in the test above, so only the missing rest can cause its
    // refusal.
    const SCase refused[] = {
        {"unknown study", Received("1.2.5.99", "1.2.5.99.1.1")},
        {"not DICOM", std::string("plain text, no DICOM here")},
        {"empty", std::string()},
        {"cut short", Received(first, first + ".1.9").substr(0, 200)},
    };
    for (const SCase& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(doc->AttachReceivedObjects({c.bytes}));
        EXPECT_EQ(StudyOrder(), before);
        EXPECT_EQ(doc->StudyCount(), 2);
    }
    // Refusal also means that the image cannot be found afterwards, not just that the study list
    // is unchanged.
    EXPECT_EQ(doc->FindImageByUid(kCt, "1.2.5.99.1.1"), nullptr);

    // One refused object does not keep the next one out.
    EXPECT_FALSE(doc->AttachReceivedObjects({Received("1.2.5.99", "1.2.5.99.1.2"), Received(first, first + ".1.10")}));
    // The call answered false because of the first object, yet the second was filed and its study
    // moved: false means that not everything was taken, not that nothing was.
    EXPECT_EQ(StudyOrder(), (std::vector<std::string>{second, first}));
    EXPECT_NE(doc->FindImageByUid(kCt, first + ".1.10"), nullptr);
}

}  // namespace
