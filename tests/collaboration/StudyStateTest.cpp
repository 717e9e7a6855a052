// The records a study's arrangement travels in: figure blocks, the study
// order record with its group entries, the sorted image index, and the image
// details record written on one document and applied to another.
#include <gtest/gtest.h>

#include <dcmtk/oflog/oflog.h>

#include <algorithm>
#include <list>
#include <set>
#include <string>
#include <vector>

#include "SessionNet.h"
#include "collaboration/CollabSession.h"
#include "collaboration/SessionOutlets.h"
#include "collaboration/StudyOutlet.h"
#include "collaboration/StudyState.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/QVPrivateBlock.h"
#include "documents/DicomDoc.h"
#include "tests/documents/DocumentDoubles.h"
#include "tests/documents/DocumentTestSupport.h"

namespace {

// Writes the value lowest byte first, so U32(2) gives 02 00 00 00. The shifts fix that order
// whatever the machine's own byte order is.
std::string U32(uint32_t v) {
    std::string out;
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
    return out;
}
// A string as the order record stores it: its length in four bytes, then the bytes. Counted("") is
// therefore four zero bytes, not nothing.
std::string Counted(const std::string& bytes) { return U32(uint32_t(bytes.size())) + bytes; }
// One literal piece of a figure block: code 0, a length byte, the bytes. Literal("4 ID a") gives
// 00 06 and six characters. The zero is built as a one-character string because a C string literal
// would end at it. This form holds only for fewer than 255 bytes, since 0xFF in the length's place
// announces a four-byte length.
std::string Literal(const std::string& bytes) { return std::string(1, '\0') + std::string(1, char(bytes.size())) + bytes; }

// ------------------------------------------------------------ figure blocks

struct SBlockCase {
    const char* name;
    std::string block;
    // The result expected of ReadFigureBlock; texts counts only when this is true.
    bool reads;
    std::vector<std::string> texts;
};

TEST(FigureBlock, PiecesJoinIntoFieldsThroughLiteralsTheSpanListAndSpansOfThePreviousField) {
    // A code from 131 up points into the previous field, counted from its first digit. With 133
    // the span starts at offset 2 of "5 ID ab", past the digit and the blank, and the next byte
    // takes four characters from there.
    const std::string spanOfPrevious = std::string(1, char(131 + 2)) + std::string(1, char(4));  // "ID a" of "5 ID ab"
    // A field is a decimal length, a blank and that many characters, and pieces may cut it
    // anywhere: "6", " ID" and " abc" join to "6 ID abc", which yields "ID abc". Code 1 reuses a
    // span taken earlier; a literal does not enter that list, so the code fails when only a
    // literal came before. In the case past the previous field, offset 3 plus 4 characters needs 7
    // bytes of "4 ID a", which has 6.
    const std::vector<SBlockCase> cases = {
        {"two literal fields", Literal("4 ID a") + Literal("4 ID b"), true, {"ID a", "ID b"}},
        {"a field in three pieces", Literal("6") + Literal(" ID") + Literal(" abc"), true, {"ID abc"}},
        {"a span of the previous field and the span list reused",
         Literal("5 ID ab") + Literal("4 ") + spanOfPrevious + Literal("4 ") + std::string(1, char(1)), true,
         {"ID ab", "ID a", "ID a"}},
        {"a field left incomplete at the end is left out", Literal("4 ID a") + Literal("9 ID"), true, {"ID a"}},
        {"an empty block", "", true, {}},
        {"a wide code and length (0xFF and a uint32)",
         std::string(1, char(0xFF)) + U32(0) + std::string(1, char(0xFF)) + U32(6) + "4 ID c", true, {"ID c"}},
        {"no digits first", Literal("x 4 ID a"), false, {}},
        {"a character other than a blank after the digits", Literal("4xID a"), false, {}},
        {"more bytes than announced", Literal("3 ID a"), false, {}},
        {"a span-list entry that is not there", Literal("4 ") + std::string(1, char(1)), false, {}},
        {"a span past the previous field",
         Literal("4 ID a") + Literal("4 ") + std::string(1, char(131 + 3)) + std::string(1, char(4)), false, {}},
        {"a literal run past the block", std::string(1, '\0') + std::string(1, char(20)) + "4 ID a", false, {}},
        {"a wide code cut short", std::string(1, char(0xFF)) + "\x01\x02", false, {}},
    };
    for (const SBlockCase& c : cases) {
        std::vector<std::string> texts;
        EXPECT_EQ(ReadFigureBlock(c.block, texts), c.reads) << c.name;
        // Of a block that fails, only the refusal is checked; what the reader may have left in
        // texts is not.
        if (c.reads) {
            EXPECT_EQ(texts, c.texts) << c.name;
        }
    }
}

TEST(FigureBlock, WhatTheWriterMakesReadsBack) {
    // The sets cover no text at all, a text with line ends in it, and one of 300 characters, a
    // length that does not fit in a single byte.
    const std::vector<std::vector<std::string>> sets = {
        {}, {"ID a\nsized 1 1\n"}, {"ID a", std::string(300, 'x'), "ID 1.2.3/4 5"}};
    for (const auto& texts : sets) {
        std::vector<std::string> back;
        ASSERT_TRUE(ReadFigureBlock(WriteFigureBlock(texts), back));
        EXPECT_EQ(back, texts);
    }
}

// ------------------------------------------------------------ study order

TEST(StudyOrderRecord, GroupEntriesTravelAndTheRecordReadsBackWhole) {
    // The studies differ in what could get lost: a group with a figure text beside one with only
    // the mark, a study with an empty key and no groups, and a key in capitals.
    const std::vector<SStudyOrderStudy> studies = {
        {"img-1", {{"img-1", {"ID img-2\n"}, false}, {"img-3", {}, true}}},
        {"", {}},
        {"IMG-4", {{"img-4", {}, false}}},
    };
    const std::string record = WriteStudyOrderRecord(studies);
    const std::set<std::string> known = {"img-1", "img-2", "img-3", "img-4"};
    // The reader puts every key and every image named in a figure text to this test. The set holds
    // small letters, so the ID is lowered first; an empty ID passes because the second study has
    // no key.
    const auto isKnown = [&](std::string_view id) {
        std::string lower(id);
        // The cast to unsigned char is needed because std::tolower is undefined for negative
        // values other than EOF, which a plain char can hold.
        for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        return id.empty() || known.count(lower) > 0;
    };
    std::vector<SStudyOrderStudy> back;
    ASSERT_TRUE(ReadStudyOrderRecord(record, isKnown, back));
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0].key, "img-1");
    ASSERT_EQ(back[0].groups.size(), 2u);
    EXPECT_EQ(back[0].groups[0].figureTexts, std::vector<std::string>{"ID img-2\n"});
    EXPECT_FALSE(back[0].groups[0].psGroup);
    EXPECT_TRUE(back[0].groups[1].psGroup) << "the presentation-state group's mark";
    EXPECT_TRUE(back[1].groups.empty());
    // The key comes back as it was written. Case is ignored only when asking whether the image is
    // known.
    EXPECT_EQ(back[2].key, "IMG-4");

    // The form sent before: a study's key and group count without the
    // entries, which every receiver dropped whole once a study had a group.
    const std::string countOnly = Counted("img-1") + U32(2);
    // The count announces two groups and the data ends there, so the first group's key cannot be
    // read and the whole record fails.
    EXPECT_FALSE(ReadStudyOrderRecord(countOnly, isKnown, back));

    struct SBad {
        const char* name;
        std::string record;
    };
    // A record is, for each study, a counted key and a group count, then for each group three
    // counted strings: key, figure block and one more. Each case breaks one part of that layout or
    // names an image isKnown does not accept. In the last case the C string ends at its zero byte,
    // so only one of the count's four bytes follows the key.
    const std::vector<SBad> bad = {
        {"a key no image has", Counted("img-9") + U32(0)},
        {"a key length past the data", U32(50) + "img-1"},
        {"a group key no image has", Counted("img-1") + U32(1) + Counted("img-9") + Counted("") + Counted("")},
        {"a figure text naming an image not here",
         Counted("img-1") + U32(1) + Counted("img-1") + Counted(WriteFigureBlock({"ID img-9\n"})) + Counted("")},
        {"a figure block that fails", Counted("img-1") + U32(1) + Counted("img-1") + Counted(Literal("x")) + Counted("")},
        {"the group count cut", Counted("img-1") + "\x01\x00"},
    };
    for (const SBad& c : bad) EXPECT_FALSE(ReadStudyOrderRecord(c.record, isKnown, back)) << c.name;
    // An empty record is valid, unlike one that is cut. The first read above filled back with
    // three studies, so finding it empty also shows that old entries do not stay in the output.
    EXPECT_TRUE(ReadStudyOrderRecord("", isKnown, back));
    EXPECT_TRUE(back.empty()) << "zero bytes: an empty order";
}

// ------------------------------------------------------------ the sort

TEST(ListStudyImgSort, CaseBlindAndOfEqualKeysTheSecondHalfsFirst) {
    // The tag is the item's place before the sort; it tells apart items whose keys differ only in
    // case.
    struct SItem {
        std::string key;
        int tag;
    };
    std::list<SItem> items = {{"b", 0}, {"A", 1}, {"a", 2}, {"C", 3}, {"B", 4}};
    // A stable sort would give the tags 1, 2, 0, 4, 3. The rule here is different: where keys are
    // equal, the item from the second half comes first. The key function returns a view into the
    // item's own string, so no key is copied.
    MergeSortByKey(items, [](const SItem& item) -> std::string_view { return item.key; });
    std::vector<int> tags;
    for (const SItem& item : items) tags.push_back(item.tag);
    // Halves {b,A} and {a,C,B}: sorted {A,b} and {a,B,C}; merging puts the
    // second half's "a" before "A" and "B" before "b".
    EXPECT_EQ(tags, (std::vector<int>{2, 1, 4, 0, 3}));
    EXPECT_EQ(CompareImageIdNoCase("abc", "ABC"), 0);
    // When one ID is the beginning of the other, the shorter one sorts first.
    EXPECT_LT(CompareImageIdNoCase("ab", "abc"), 0);
}

// ------------------------------------------------------------ on documents

class StudyStateDocuments : public ::testing::Test, protected TRecordingDocuments<> {
protected:
    // The dictionary of private tags is registered before a test builds or imports an object.
    // Logging is held to fatal messages to keep the test output readable.
    void SetUp() override {
        OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
        RegisterQVPrivateDictionary();
    }
    // Two studies: the first with a series of two images, the second of one.
    CDicomDoc* MakeDocument() {
        CDicomDoc* doc = manager.CreateDocument();
        // The columns are the study, series and SOP instance UID. The third also serves as the
        // name under which the object is imported.
        const char* rows[][3] = {{"1.2.5", "1.2.5.1", "1.2.5.1.1"},
                                 {"1.2.5", "1.2.5.1", "1.2.5.1.2"},
                                 {"1.2.6", "1.2.6.1", "1.2.6.1.1"}};
        // The number runs on across the series, so the three images get 1, 2 and 3.
        int n = 0;
        for (const auto& row : rows) {
            auto file = MakeImageObject(row[0], row[1], row[2], "");
            file->getDataset()->putAndInsertString(DCM_InstanceNumber, std::to_string(++n).c_str());
            // Each object goes through a pump of its own, which must know its document before
            // ImportObject runs. The pump is given up with Release, not deleted.
            auto* pump = new CDicomPump();
            pump->document = doc;
            // EXPECT, not ASSERT: a fatal assertion returns without a value, which does not
            // compile in a function that returns the document.
            EXPECT_EQ(ImportObject(*pump, *file, row[2]), 0);
            pump->Release();
        }
        return doc;
    }
};

TEST_F(StudyStateDocuments, TheOrderOfADocumentWithGroupsReadsBackAgainstItsOwnIndex) {
    CDicomDoc* doc = MakeDocument();
    ASSERT_EQ(doc->StudyCount(), 2);
    const std::string record = WriteStudyOrderRecord(StudyOrderOf(doc));
    CListStudyImg list;
    list.Fill(doc);
    // The count has to be taken here, because building the index on the next line empties the
    // list.
    ASSERT_EQ(list.Count(), 3u);
    const CSortedStudyImages index(list);
    EXPECT_EQ(list.Count(), 0u) << "the list is moved into the index";
    std::vector<CDcvImage*> images;
    // The images come in document order, so 0 and 1 belong to the first study and 2 to the second.
    // The key checks at the end of the test rely on this.
    ForEachDocumentImage(doc, [&](CDcvImage* image) { images.push_back(image); });
    for (CDcvImage* image : images) {
        std::string upper = image->GetImageId();
        for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(index.Find(upper), image) << "found in any case: " << upper;
    }
    EXPECT_EQ(index.Find("no such image"), nullptr);
    std::vector<SStudyOrderStudy> back;
    // The document's own index decides which IDs are known, as a receiver would check a record
    // against its images. The empty ID is let through without a search.
    ASSERT_TRUE(ReadStudyOrderRecord(record, [&](std::string_view id) { return id.empty() || index.Find(id); }, back));
    ASSERT_EQ(back.size(), 2u);
    ASSERT_EQ(back[0].groups.size(), 1u) << "the study's group travels";
    // Each study's key is the ID of its first image: image 0 for the first study and image 2 for
    // the second.
    EXPECT_EQ(back[0].key, images[0]->GetImageId());
    EXPECT_EQ(back[1].key, images[2]->GetImageId());
}

TEST_F(StudyStateDocuments, CalibrationsReachTheOtherDocumentsImagesAndAShortRecordStopsWithinAnImage) {
    CDicomDoc* a = MakeDocument();
    std::vector<CDcvImage*> ofA;
    ForEachDocumentImage(a, [&](CDcvImage* image) { ofA.push_back(image); });
    ASSERT_EQ(ofA.size(), 3u);
    // The arguments are the spacing in X and in Y, the single spacing, whether that single one
    // applies, and the spacing source; the getters below read these back. Image 1 is left alone,
    // so the record also carries an image that nobody calibrated.
    ofA[0]->SetCalibration(0.5, 0.25, 0.7, true, 2, true);
    ofA[2]->SetCalibration(1.5, 1.5, 2.1, false, 3, true);
    const std::string record = WriteImageDetails(a);
    // Every image takes the same number of bytes, calibrated or not.
    ASSERT_EQ(record.size(), 3 * kImageDetailsSize);

    // The second document is built from the same rows, so image i of b is the counterpart of image
    // i of a.
    CDicomDoc* b = MakeDocument();
    std::vector<CDcvImage*> ofB;
    ForEachDocumentImage(b, [&](CDcvImage* image) { ofB.push_back(image); });
    ASSERT_EQ(ofB.size(), 3u);
    // The result is the number of images reached, which includes the one without a calibration.
    EXPECT_EQ(ApplyImageDetails(b, record), 3);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(ofB[i]->GetManualCalibrationX(), ofA[i]->GetManualCalibrationX()) << i;
        EXPECT_DOUBLE_EQ(ofB[i]->GetManualCalibrationY(), ofA[i]->GetManualCalibrationY()) << i;
        EXPECT_DOUBLE_EQ(ofB[i]->GetManualCalibrationSingle(), ofA[i]->GetManualCalibrationSingle()) << i;
        EXPECT_EQ(ofB[i]->IsManualCalibrationSingle(), ofA[i]->IsManualCalibrationSingle()) << i;
        EXPECT_EQ(ofB[i]->GetSpacingSource(), ofA[i]->GetSpacingSource()) << i;
    }

    // 31 bytes: the first image's three spacings and its flag, not its source.
    CDicomDoc* c = MakeDocument();
    std::vector<CDcvImage*> ofC;
    ForEachDocumentImage(c, [&](CDcvImage* image) { ofC.push_back(image); });
    // Read before the record is applied, so the check below compares with this image's own earlier
    // value and not with an assumed default.
    const int sourceBefore = ofC[0]->GetSpacingSource();
    // The cut falls inside the first image's entry. The values that are whole are set, the one cut
    // off leaves the image's value in place, and the image still counts, hence 1.
    EXPECT_EQ(ApplyImageDetails(c, std::string_view(record).substr(0, 31)), 1);
    EXPECT_DOUBLE_EQ(ofC[0]->GetManualCalibrationX(), 0.5);
    EXPECT_DOUBLE_EQ(ofC[0]->GetManualCalibrationY(), 0.25);
    EXPECT_DOUBLE_EQ(ofC[0]->GetManualCalibrationSingle(), 0.7);
    EXPECT_TRUE(ofC[0]->IsManualCalibrationSingle());
    EXPECT_EQ(ofC[0]->GetSpacingSource(), sourceBefore) << "the source was not in the record";
    // The full record holds 1.5 for this image, so 0.0 shows that nothing behind the cut was
    // applied.
    EXPECT_DOUBLE_EQ(ofC[2]->GetManualCalibrationX(), 0.0) << "the images after stay as they were";
}

}  // namespace

// ------------------------------------------------------------ through the outlet

namespace outlet_case {

using namespace collab_test;

// Both hosts report this archive, and it is the server that the launch text of the late joiner
// test names.
const SStudyArchive kPacs{"http", "pacs", 80};

// A viewer's program as far as the study outlet sees it: a launch text and
// a document (loaded on demand by the test).
class CDocumentHost final : public IStudyOutletHost {
public:
    // The text is handed over even when nothing is open; the result is what tells whether a study
    // is shown.
    bool CurrentLaunchText(std::string& text) override {
        text = launch;
        return shown;
    }
    std::string SessionId() override { return "S"; }
    std::string UserName() override { return "u"; }
    SStudyArchive Archive() override { return kPacs; }
    std::string TempFolder() override { return ::testing::TempDir(); }
    // The path is ignored and nothing is loaded: the test has already set the document. Opening
    // only marks it as shown, and the load counts as finished when the test calls
    // DocumentFinished.
    bool OpenLaunchFile(const std::string&) override {
        shown = true;
        return true;
    }
    bool CloseDocument() override {
        shown = false;
        return true;
    }
    bool DocumentShown() override { return shown; }
    void MarkOpenedFromPeer(bool) override {}
    bool OpenedFromPeer() override { return false; }
    // Null until a study is open, even if the test has already set the document.
    CDicomDoc* CurrentDocument() override { return shown ? document : nullptr; }
    // Counts how often the outlet reports that an order changed the arrangement, so a test can
    // also show that it did not.
    void StudyOrderApplied() override { ++hung; }
    void Log(const std::string& line) override { log.push_back(line); }
    int hung = 0;

    std::string launch;
    bool shown = false;
    // Borrowed: the fixture's manager creates it, and the host does not release it.
    CDicomDoc* document = nullptr;
    std::vector<std::string> log;
};

class StudyStateOutlet : public StudyStateDocuments {
protected:
    // "images of a group | of the next; next study ..." by SOP instance UID.
    static std::string Arrangement(CDicomDoc* doc) {
        // Images of one group follow each other without a separator. A series of two reads
        // "1.2.5.1.11.2.5.1.2", and cutting it gives "1.2.5.1.1 | 1.2.5.1.2".
        std::string out;
        for (CDcvStudy* study : doc->Studies()) {
            if (!out.empty()) out += "; ";
            bool first = true;
            for (CDcvGroup* group : study->Groups()) {
                if (!first) out += " | ";
                first = false;
                for (CDcvImage* image : group->GetImages()) out += image->GetSopInstanceUid();
            }
        }
        return out;
    }
    // Must stay declared before the two references, because members are initialised in this order
    // and AddViewer needs the net.
    CSessionNet net;
    CNetViewer& ann = net.AddViewer("Ann", 0x7F000002);
    CNetViewer& cid = net.AddViewer("Cid", 0x7F000004);
    CDocumentHost annHost, cidHost;
};

TEST_F(StudyStateOutlet, ALateJoinerTakesTheHoldersCalibrationsAndOrderOnceItsStudyHasLoaded) {
    annHost.document = MakeDocument();
    annHost.launch = "#Host: http://pacs\r\n#StudyURL: http://pacs/s?f=1.2.5\r\n#PackedNo: 1\r\n";
    // Ann has her study open before the session starts. Cid's document exists as well, but his
    // host keeps it hidden until the holder's open arrives.
    annHost.shown = true;
    std::vector<CDcvImage*> ofAnn, ofCid;
    ForEachDocumentImage(annHost.document, [&](CDcvImage* image) { ofAnn.push_back(image); });
    ofAnn[1]->SetCalibration(0.3, 0.3, 0.42, false, 2, true);
    cidHost.document = MakeDocument();
    ForEachDocumentImage(cidHost.document, [&](CDcvImage* image) { ofCid.push_back(image); });
    // Both outlets get their hosts before the session is created, so they are in place when the
    // messages start.
    ann.S().Study().SetHost(&annHost);
    cid.S().Study().SetHost(&cidHost);

    net.Create(ann, "Reading");
    // Messages move only while the net is pumped, so every step that sends something is followed
    // by a Pump before its effect is checked.
    net.Pump();
    ann.A().InviteUser(cid.name, cid.AddressText());
    net.Pump();
    ASSERT_TRUE(cid.approvalShown);
    cid.A().ApprovalOk();
    net.Pump();
    ASSERT_TRUE(cidHost.shown) << "the holder's open reached Cid";
    // Cid's images already exist here, so the record could have been applied at once. It has to
    // wait until his study reports that it has loaded.
    EXPECT_EQ(ofCid[1]->GetSpacingSource(), ofCid[0]->GetSpacingSource()) << "nothing applied while loading";
    EXPECT_DOUBLE_EQ(ofCid[1]->GetManualCalibrationX(), 0.0);

    // This call releases what was held back: the calibrations and the order are applied now.
    cid.S().Study().DocumentFinished();
    net.Pump();
    EXPECT_DOUBLE_EQ(ofCid[1]->GetManualCalibrationX(), 0.3);
    EXPECT_DOUBLE_EQ(ofCid[1]->GetManualCalibrationSingle(), 0.42);
    EXPECT_EQ(ofCid[1]->GetSpacingSource(), 2);
    // The order record (a study with a group) reads and applies on the member.
    EXPECT_NE(std::find(cidHost.log.begin(), cidHost.log.end(), "Collaboration: study order of 2 studies applied"),
              cidHost.log.end())
        << ::testing::PrintToString(cidHost.log);
    EXPECT_EQ(cid.A().initState, 4);
    EXPECT_EQ(cidHost.hung, 0) << "an order that moves nothing hangs nothing again";

    // Ann cuts her first series before its second image and puts the part
    // cut off behind the rest; the series command tells the members.
    CDcvStudy* annStudy = annHost.document->Studies().front();
    CDcvGroup* series = annStudy->Groups().front();
    // Cuts before index 1, so the first image stays in its group and the second gets a group of
    // its own.
    annStudy->SplitGroup(series, 1);
    // A group is named by one of its images, so this list puts the group of the second image
    // first.
    ASSERT_TRUE(annStudy->ApplyGroupOrder({ofAnn[1], ofAnn[0]}));
    ASSERT_EQ(Arrangement(annHost.document), "1.2.5.1.2 | 1.2.5.1.1; 1.2.6.1.1");
    ann.S().Study().SendStudyStructureAndActiveImage();
    net.Pump();
    // Cid's first study still had both images in one group, so applying the order has to cut his
    // series as well as move its parts.
    EXPECT_EQ(Arrangement(cidHost.document), "1.2.5.1.2 | 1.2.5.1.1; 1.2.6.1.1");
    EXPECT_EQ(cidHost.hung, 1) << "the member's cells show its series as they now stand";

    // Cid holds no control: an order he sends goes nowhere.
    CDcvStudy* cidStudy = cidHost.document->Studies().front();
    // The change itself works on Cid's own document. Only the sending is held back, so Ann's
    // arrangement stays as it was.
    ASSERT_TRUE(cidStudy->ApplyGroupOrder({ofCid[0], ofCid[1]}));
    cid.S().Study().SendStudyStructureAndActiveImage();
    net.Pump();
    EXPECT_EQ(Arrangement(annHost.document), "1.2.5.1.2 | 1.2.5.1.1; 1.2.6.1.1");

    // A figure text names its image by the object's name, which is not the
    // image ID (that carries the frame): an order with one still applies.
    ASSERT_NE(ofCid[1]->GetObjectName(), ofCid[1]->GetImageId());
    // Names only the first study and its two groups. The first group carries a figure text that
    // refers to the second image by its object name.
    const std::vector<SStudyOrderStudy> withFigure = {
        {ofCid[0]->GetImageId(),
         {{ofCid[0]->GetImageId(), {"ID " + ofCid[1]->GetObjectName() + "\n"}, false},
          {ofCid[1]->GetImageId(), {}, false}}}};
    EXPECT_TRUE(cid.S().Study().OnThumbnails(WriteStudyOrderRecord(withFigure))) << ::testing::PrintToString(cidHost.log);
    // The study 1.2.6 is not in the record and ends up in front of the one that is.
    EXPECT_EQ(Arrangement(cidHost.document), "1.2.6.1.1; 1.2.5.1.1 | 1.2.5.1.2");
}

// Two studies may hold objects of the same name, whose images then have the
// same ID: each entry of the order takes a study of its own, and its groups
// are found in that study.
TEST_F(StudyStateOutlet, StudiesWhoseObjectsShareANameEachTakeTheirOwnPlace) {
    const auto make = [&] {
        CDicomDoc* doc = manager.CreateDocument();
        struct SRow {
            const char *study, *series, *number, *name;
        };
        // The first and third row share the name CT0001 but not the study, so their images get the
        // same ID while their UIDs still tell them apart in Arrangement.
        const SRow rows[] = {{"1.2.5", "1.2.5.1", "1", "DICOM/CT/CT0001"},
                             {"1.2.5", "1.2.5.2", "2", "DICOM/CT/CT0002"},
                             {"1.2.6", "1.2.6.1", "1", "DICOM/CT/CT0001"}};
        for (const SRow& row : rows) {
            auto file = MakeImageObject(row.study, row.series, std::string(row.series) + ".1", "");
            file->getDataset()->putAndInsertString(DCM_SeriesNumber, row.number);
            auto* pump = new CDicomPump();
            pump->document = doc;
            EXPECT_EQ(ImportObject(*pump, *file, row.name), 0);
            pump->Release();
        }
        return doc;
    };
    CDicomDoc* ofAnn = make();
    cidHost.document = make();
    // No session runs in this test, so the document is marked as shown by hand and the record is
    // given straight to the outlet.
    cidHost.shown = true;
    cid.S().Study().SetHost(&cidHost);
    ASSERT_EQ(Arrangement(cidHost.document), "1.2.5.1.1 | 1.2.5.2.1; 1.2.6.1.1");
    // Ann puts the second series of the first study in front.
    CDcvStudy* first = ofAnn->Studies()[0];
    // Only the group to go first is named; the other one keeps its place behind it.
    ASSERT_TRUE(first->ApplyGroupOrder({first->Groups()[1]->GetImage(0)}));
    ASSERT_EQ(Arrangement(ofAnn), "1.2.5.2.1 | 1.2.5.1.1; 1.2.6.1.1");
    EXPECT_TRUE(cid.S().Study().OnThumbnails(WriteStudyOrderRecord(StudyOrderOf(ofAnn))))
        << ::testing::PrintToString(cidHost.log);
    // CT0001 stands in both entries of the record. Looked up across the whole document it could
    // match the image of the other study, and the first study's groups would not be found where
    // they belong.
    EXPECT_EQ(Arrangement(cidHost.document), "1.2.5.2.1 | 1.2.5.1.1; 1.2.6.1.1");
}

}  // namespace outlet_case

namespace feature_case {

using namespace collab_test;

// The program's active image panel as the feature outlet sees it.
class CActivePanelHost final : public IFeatureOutletHost {
public:
    // Without a grid or an active panel there is nothing the outlet could name on the sending side
    // or find on the receiving side.
    CGridCollection* Grid() override { return nullptr; }
    CImagePanel* ActiveImagePanel() override { return nullptr; }
    // Null pointers are recorded too, so "made none active" differs from "was not called".
    void SetActiveImagePanel(CImagePanel* panel) override { set.push_back(panel); }
    std::vector<CImagePanel*> set;
};

TEST(FeatureOutletActiveImage, TheInitialStateNamesTheHoldersActivePanelAndANameOfNoImagePanelMakesNoneActive) {
    CSessionNet net;
    CNetViewer& ann = net.AddViewer("Ann", 0x7F000002);
    CNetViewer& bea = net.AddViewer("Bea", 0x7F000003);
    CActivePanelHost annHost, beaHost;
    ann.S().Feature().SetHost(&annHost);
    bea.S().Feature().SetHost(&beaHost);
    net.Create(ann, "Reading");
    net.Pump();
    ann.A().InviteUser(bea.name, bea.AddressText());
    net.Pump();
    ASSERT_TRUE(bea.approvalShown);
    bea.A().ApprovalOk();
    net.Pump();
    // One entry that is null: Bea's host was called exactly once and told that no panel is active.
    EXPECT_EQ(beaHost.set, std::vector<CImagePanel*>{nullptr}) << "Ann's grid has no image panel to name";
    EXPECT_TRUE(annHost.set.empty()) << "Bea holds no control: her answer does not go out";
    EXPECT_EQ(bea.A().initState, 4);
}

}  // namespace feature_case
