/*
 * Checks the text form of study information from both sides: the writer's exact output, then the
 * reader's handling of that output and of hand-written text. A block is a run of "#key: value"
 * lines closed by "#end", and several blocks may follow one another in one text. Within a block
 * the objects come last, each as a UID line, a type line and a file line. The file line completes
 * an object, so the reader holds the UID and type until it arrives.
 */
#include "disc/StudyInfoText.h"

#include <gtest/gtest.h>

namespace {

// The objects differ on purpose: one has a UID and two do not, and the types 0, 1 and 3 leave a
// gap, so a type cannot pass for a list position. objectCount is left unset, because the writer
// takes the count from the list.
SStudyInformationBlock SampleBlock() {
    SStudyInformationBlock b;
    b.patientName = "DOE^JANE";
    b.patientId = "P1";
    b.date = "20260101";
    b.time = "101500";
    b.accessionNumber = "A17";
    b.description = "CT chest";
    b.studyUid = "1.2.3";
    b.modality = "CT\\MR";
    b.path = "/media/cd/";
    b.objects = {{0, "1.2.3.4", "DICOM\\S01O0001"}, {1, "", "DICOM\\SR1"}, {3, "", "DICOM\\P0001"}};
    return b;
}

TEST(StudyInfoText, WritesEveryLineInOrder) {
    // The whole text is compared, so a changed key, order or space fails here. An unset
    // packagePath writes no line at all, unlike the other empty values.
    EXPECT_EQ(WriteStudyInformationBlock(SampleBlock()),
              "#patientname: DOE^JANE\n#patientid: P1\n#date: 20260101\n#time: 101500\n#accessionnum: A17\n"
              "#description: CT chest\n#kesto: \n#studyuid: 1.2.3\n#modality: CT\\MR\n#path: /media/cd/\n"
              "#objcount: 3\n#objUID: 1.2.3.4\n#objType: 0\n#obj: DICOM\\S01O0001\n"
              "#objUID: \n#objType: 1\n#obj: DICOM\\SR1\n#objUID: \n#objType: 3\n#obj: DICOM\\P0001\n#end\n");
    // Missing values still write their lines, empty.
    EXPECT_EQ(WriteStudyInformationBlock({}),
              "#patientname: \n#patientid: \n#date: \n#time: \n#accessionnum: \n#description: \n#kesto: \n"
              "#studyuid: \n#modality: \n#path: \n#objcount: 0\n#end\n");
}

TEST(StudyInfoText, RoundTripsTwoBlocks) {
    SStudyInformationBlock second = SampleBlock();
    second.studyUid = "9.8";
    second.packagePath = "/media/cd/DICOM\\BSTUDY1";
    // Two objects against three: a list or count carried over from the first block would show.
    second.objects.pop_back();
    const auto blocks = ReadStudyInformation(WriteStudyInformationBlock(SampleBlock()) + WriteStudyInformationBlock(second));
    ASSERT_EQ(blocks.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        // The conditional yields a temporary in both cases, and the const reference keeps it alive
        // for the loop body.
        const SStudyInformationBlock& want = i == 0 ? SampleBlock() : second;
        EXPECT_EQ(blocks[i].patientName, want.patientName);
        EXPECT_EQ(blocks[i].accessionNumber, want.accessionNumber);
        EXPECT_EQ(blocks[i].studyUid, want.studyUid);
        EXPECT_EQ(blocks[i].packagePath, want.packagePath);
        EXPECT_EQ(blocks[i].path, want.path);
        EXPECT_EQ(blocks[i].modality, want.modality);
        // Compared with the list size, since the expected blocks never set objectCount.
        EXPECT_EQ(blocks[i].objectCount, static_cast<int>(want.objects.size()));
        ASSERT_EQ(blocks[i].objects.size(), want.objects.size());
        for (size_t k = 0; k < want.objects.size(); ++k) {
            EXPECT_EQ(blocks[i].objects[k].type, want.objects[k].type);
            EXPECT_EQ(blocks[i].objects[k].uid, want.objects[k].uid);
            EXPECT_EQ(blocks[i].objects[k].file, want.objects[k].file);
        }
    }
}

TEST(StudyInfoText, ALineFeedInAValueCannotInjectAnObject) {
    SStudyInformationBlock b = SampleBlock();
    // Written unchanged, this value would start two lines of its own and give the reader a fourth
    // object.
    b.description = "x\n#obj: ..\\..\\etc\\passwd\n#objType: 0";
    b.patientName = "A\rB\tC";
    const std::string text = WriteStudyInformationBlock(b);
    EXPECT_NE(text.find("#description: x #obj: ..\\..\\etc\\passwd #objType: 0\n"), std::string::npos) << text;
    const auto blocks = ReadStudyInformation(text);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].objects.size(), 3u);
    EXPECT_EQ(blocks[0].patientName, "A B C");
}

TEST(StudyInfoText, ReadingRules) {
    // objcount is the number read from the text, not a tally: "-4" stands beside one object, and
    // "2x" reads as 2 beside none.
    struct Case {
        const char* text;
        size_t blocks;
        const char* uid;        // of the first block
        int objcount;
        size_t objects;
        const char* firstObjUid;
        int firstObjType;
    } cases[] = {
        // No "#end": the whole text is one block.
        {"#studyuid: 1.2\n#objcount: 1\n#obj: A\n", 1, "1.2", 1, 1, "", 0},
        // "obj" without "objUID"/"objType": empty UID, type 0; the pending ones clear after each object.
        {"#objUID: 7\n#objType: 3\n#obj: A\n#obj: B\n#end\n", 1, "", 0, 2, "7", 3},
        // Values trimmed; blank lines and lines without "#" skipped; unknown keys ignored.
        {"\n\nstudyuid: 5\n#studyuid:    1.5 \t\r\n#zzz: q\n#objcount: 2x\n#end\n", 1, "1.5", 2, 0, "", 0},
        // Colons straight after "#" skipped; a line without ":" is all key.
        {"#::studyuid: 3\n#end\n#end\n", 2, "3", 0, 0, "", 0},
        // The colon and one character after it are consumed.
        {"#studyuid:9.9\n#end\n", 1, ".9", 0, 0, "", 0},
        // atoi rules.
        {"#objcount: -4\n#objType: 99999999999\n#obj: X\n", 1, "", -4, 1, "", 2147483647},
        {"", 0, "", 0, 0, "", 0},
    };
    for (const Case& c : cases) {
        const auto blocks = ReadStudyInformation(c.text);
        ASSERT_EQ(blocks.size(), c.blocks) << c.text;
        // The empty text gives no block to index.
        if (blocks.empty()) continue;
        EXPECT_EQ(blocks[0].studyUid, c.uid) << c.text;
        EXPECT_EQ(blocks[0].objectCount, c.objcount) << c.text;
        ASSERT_EQ(blocks[0].objects.size(), c.objects) << c.text;
        if (c.objects) {
            EXPECT_EQ(blocks[0].objects[0].uid, c.firstObjUid) << c.text;
            EXPECT_EQ(blocks[0].objects[0].type, c.firstObjType) << c.text;
        }
    }
}

}  // namespace
