/*
 * Pins down how a study-list record behaves when it is inserted, compared and copied. A helper
 * builds local records from two keys, and MarkInserted then settles the second key and supplies
 * the lock block. That block does not exist before insertion, so the tests call MarkInserted
 * before they read through it.
 */
#include <gtest/gtest.h>

#include "dicom/StudyListStudyData.h"

namespace {

SStudyListStudyData Record(const char* key, const char* secondKey) {
    SStudyListStudyData r;
    r.key = key;
    r.secondKey = secondKey;
    return r;
}

TEST(StudyListStudyData, EmptySecondKeyTakesTheKeyOnInsertion) {
    SStudyListStudyData launch = Record("1.2.840.99.7", "");
    SStudyListStudyData inserted(launch);
    // The key moves into the empty second key here. The probe below has an empty key and carries
    // the UID as its second key alone, so it could not match otherwise.
    inserted.MarkInserted(4);
    EXPECT_EQ(inserted.sequenceNumber, 4);
    EXPECT_TRUE(SStudyListStudyData::MatchesSecondKey(inserted, Record("", "1.2.840.99.7")));
    EXPECT_EQ(inserted.lockBlock->keysDiffer, 0);
    EXPECT_TRUE(launch.secondKey.empty()) << "the caller's record is not touched";
}

TEST(StudyListStudyData, KeysCompareWithoutRegardToCase) {
    struct Case {
        const char* key;
        const char* second;
        const char* probe;
        bool matchesKey;
        uint8_t keysDiffer;
    } cases[] = {
        {"acc-ABC", "ACC-abc", "ACC-ABC", true, 0},  // differ in case only: equal
        {"acc-ABC", "other", "acc-abc", true, 1},
        {"acc-ABC", "", "acc-AB", false, 0},
        {"", "", "", true, 0},
    };
    for (const Case& c : cases) {
        SStudyListStudyData r = Record(c.key, c.second);
        // Insertion also works out keysDiffer: "acc-ABC" with "other" gives 1, while an empty
        // second key takes the key and gives 0.
        r.MarkInserted(0);
        EXPECT_EQ(SStudyListStudyData::MatchesKey(r, Record(c.probe, "")), c.matchesKey) << c.key << " " << c.probe;
        EXPECT_EQ(r.lockBlock->keysDiffer, c.keysDiffer) << c.key << " " << c.second;
    }
    // This record is never inserted, so comparing second keys needs no lock block. The differing
    // keys "k" and "x" play no part.
    SStudyListStudyData r = Record("k", "Second-Key");
    EXPECT_TRUE(SStudyListStudyData::MatchesSecondKey(r, Record("x", "SECOND-key")));
    EXPECT_FALSE(SStudyListStudyData::MatchesSecondKey(r, Record("k", "k")));
}

TEST(StudyListStudyData, CopyOfBoundRecordIsUnboundAndNotInserted) {
    SStudyListStudyData original = Record("a", "b");
    original.orderNumber = "ORD1";
    original.patientName = "Doe^Jane";
    original.kind = 3;
    original.state = 1;
    original.MarkInserted(9);
    original.study = reinterpret_cast<CDcvStudy*>(&original);  // any non-null marker
    StudyListMainEntry entry{&original};
    original.mainEntry = &entry;
    original.scheme = "https";
    original.port = 443;
    ASSERT_TRUE(original.SetPackedNumber(3));

    // Keys and patient fields carry over, while bindings, sequence number, scheme and port return
    // to their unset values.
    SStudyListStudyData copy(original);
    EXPECT_EQ(copy.key, "a");
    EXPECT_EQ(copy.secondKey, "b");
    EXPECT_EQ(copy.orderNumber, "ORD1");
    EXPECT_EQ(copy.patientName, "Doe^Jane");
    EXPECT_EQ(copy.kind, 3);
    EXPECT_EQ(copy.state, 1);
    EXPECT_EQ(copy.study, nullptr);
    EXPECT_EQ(copy.mainEntry, nullptr);
    EXPECT_EQ(copy.lockBlock, nullptr);
    EXPECT_EQ(copy.sequenceNumber, -1);
    EXPECT_TRUE(copy.scheme.empty());
    EXPECT_EQ(copy.port, 0);

    // The original keeps its block and the number stored before the copy.
    EXPECT_EQ(original.lockBlock->packedNumber, 3);
    EXPECT_FALSE(copy.SetPackedNumber(5)) << "no lock block before insertion";
    EXPECT_EQ(original.GetMainRecord(), &original);
    EXPECT_EQ(copy.GetMainRecord(), nullptr);
    StudyListMainEntry empty;
    copy.mainEntry = &empty;
    EXPECT_EQ(copy.GetMainRecord(), nullptr) << "an empty main entry answers null, not a crash";
}

}  // namespace
