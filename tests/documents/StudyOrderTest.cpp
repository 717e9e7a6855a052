// A document's studies and series arranged as another viewer of the same
// document lists them: each study named by an image, its series by their
// first images. A series named by an image from its middle is cut there
// first (the other viewer cut it); what is named comes in the list's order.
#include <gtest/gtest.h>

#include <dcmtk/oflog/oflog.h>

#include <string>
#include <vector>

#include "DocumentDoubles.h"
#include "DocumentTestSupport.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/QVPrivateBlock.h"
#include "documents/DicomDoc.h"

namespace {

class StudyOrderTest : public ::testing::Test, protected TRecordingDocuments<> {
protected:
    void SetUp() override {
        OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
        RegisterQVPrivateDictionary();
    }
    // Study 1.2.5: series 1 of three images (a, b, c) and series 2 of one
    // (d); study 1.2.6: one series of one image (e).
    CDicomDoc* MakeDocument() {
        CDicomDoc* doc = manager.CreateDocument();
        struct SRow {
            const char *study, *series, *instance, *seriesNumber;
            int number;
        };
        const SRow rows[] = {{"1.2.5", "1.2.5.1", "a", "1", 1}, {"1.2.5", "1.2.5.1", "b", "1", 2},
                             {"1.2.5", "1.2.5.1", "c", "1", 3}, {"1.2.5", "1.2.5.2", "d", "2", 1},
                             {"1.2.6", "1.2.6.1", "e", "1", 1}};
        for (const SRow& row : rows) {
            auto file = MakeImageObject(row.study, row.series, row.instance, "");
            file->getDataset()->putAndInsertString(DCM_InstanceNumber, std::to_string(row.number).c_str());
            file->getDataset()->putAndInsertString(DCM_SeriesNumber, row.seriesNumber);
            auto* pump = new CDicomPump();
            pump->document = doc;
            EXPECT_EQ(ImportObject(*pump, *file, row.instance), 0);
            pump->Release();
        }
        return doc;
    }
    static CDcvImage* Image(CDicomDoc* doc, const std::string& uid) {
        CDcvImage* found = nullptr;
        for (CDcvStudy* study : doc->Studies())
            for (CDcvGroup* group : study->Groups())
                for (CDcvImage* image : group->GetImages())
                    if (image && image->GetSopInstanceUid() == uid) found = image;
        return found;
    }
    // "study: images of a group | images of the next group; next study: ..."
    static std::string Arrangement(CDicomDoc* doc) {
        std::string out;
        for (CDcvStudy* study : doc->Studies()) {
            if (!out.empty()) out += "; ";
            out += study->studyInstanceUid + ":";
            bool first = true;
            for (CDcvGroup* group : study->Groups()) {
                out += first ? " " : " | ";
                first = false;
                for (CDcvImage* image : group->GetImages()) out += image->GetSopInstanceUid();
            }
        }
        return out;
    }
};

struct SOrderCase {
    const char* name;
    // Per study: the image naming it ("" none) and the images naming its
    // groups ("?" an image this document lacks).
    std::vector<std::pair<std::string, std::vector<std::string>>> order;
    bool applied;
    const char* arrangement;
};

TEST_F(StudyOrderTest, StudiesAndSeriesTakeTheOrderListedAndASeriesNamedInItsMiddleIsCutThere) {
    const SOrderCase cases[] = {
        {"as loaded", {{"a", {"a", "d"}}, {"e", {"e"}}}, true, "1.2.5: abc | d; 1.2.6: e"},
        {"studies swapped, series swapped",
         {{"e", {"e"}}, {"d", {"d", "a"}}},
         true,
         "1.2.6: e; 1.2.5: d | abc"},
        {"a series cut before its second image", {{"a", {"a", "b", "d"}}, {"e", {"e"}}}, true,
         "1.2.5: a | bc | d; 1.2.6: e"},
        {"cut, and the part cut off listed last", {{"b", {"b", "d", "a"}}, {"e", {"e"}}}, true,
         "1.2.5: bc | d | a; 1.2.6: e"},
        {"a series left out stays after those named", {{"d", {"d"}}, {"e", {"e"}}}, true,
         "1.2.5: d | abc; 1.2.6: e"},
        {"a study named by no image keeps its place, the other still moves",
         {{"", {}}, {"a", {"d", "a"}}},
         false,
         "1.2.6: e; 1.2.5: d | abc"},
        {"a group of an image this document lacks", {{"a", {"?", "d", "a"}}, {"e", {"e"}}}, false,
         "1.2.5: d | abc; 1.2.6: e"},
    };
    for (const SOrderCase& c : cases) {
        CDicomDoc* doc = MakeDocument();
        ASSERT_EQ(Arrangement(doc), "1.2.5: abc | d; 1.2.6: e") << c.name;
        std::vector<SStudyOrderEntry> entries;
        for (const auto& [key, groups] : c.order) {
            SStudyOrderEntry entry;
            entry.image = key.empty() ? nullptr : Image(doc, key);
            for (const std::string& g : groups) entry.groups.push_back(g == "?" ? nullptr : Image(doc, g));
            entries.push_back(entry);
        }
        EXPECT_EQ(doc->ApplyStudyOrder(entries), c.applied) << c.name;
        EXPECT_EQ(Arrangement(doc), c.arrangement) << c.name;
    }
}

TEST_F(StudyOrderTest, TheCutOffPartIsASeriesOfItsOwnThatJoinsBackToTheRest) {
    CDicomDoc* doc = MakeDocument();
    CDcvStudy* study = doc->Studies().front();
    ASSERT_TRUE(study->ApplyGroupOrder({Image(doc, "a"), Image(doc, "c")}));
    ASSERT_EQ(Arrangement(doc), "1.2.5: ab | c | d; 1.2.6: e");
    // The part is marked as cut off, so that joining takes it back.
    CDcvGroup* rest = study->Groups()[1];
    study->MergeWithNeighbour(rest, true);
    EXPECT_EQ(Arrangement(doc), "1.2.5: abc | d; 1.2.6: e");
}

}  // namespace
