/*
 * Checks how CQVPrivateBlock finds or reserves its block in group F215, moves legacy elements into
 * it, and reads, writes, inserts and removes elements there. Most results are read back from the
 * dataset by full element number, so the class is not used to confirm its own work. The fixture
 * collects the trace lines, and slot layouts and legacy layouts run as tables of cases. Further
 * tests cover tag normalisation, the custom fields kept in a sequence of the block, and the
 * reservation of blocks through nested items.
 */
#include <gtest/gtest.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcvrobow.h>

#include "DicomTestSupport.h"
#include "dicom/QVPrivateBlock.h"
#include "tests/dicom/DicomItemSupport.h"

namespace {

std::string TextAt(DcmItem& item, uint16_t element) {
    OFString text;
    if (item.findAndGetOFStringArray(F215(element), text, OFFalse).bad()) return "<none>";
    return std::string(text.c_str());
}

// A failed ASSERT leaves only this helper, not the calling test. The test is marked as failed but
// runs on.
void Put(DcmItem& item, uint16_t element, DcmEVR vr, const char* text) {
    ASSERT_TRUE(item.putAndInsertString(DcmTag(F215(element), vr), text).good());
}

class QVPrivateBlockTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The callback captures the fixture, so TearDown has to clear it before the fixture and
        // its trace vector are gone.
        SetQVPrivateBlockTrace([this](const std::string& line) { trace.push_back(line); });
    }
    void TearDown() override { SetQVPrivateBlockTrace(nullptr); }
    DcmDataset dataset;
    std::vector<std::string> trace;
};

TEST_F(QVPrivateBlockTest, FirstReadReservesWithoutWritingFirstWriteMakesTheCreator) {
    CQVPrivateBlock block(&dataset);
    OFString text;
    EXPECT_EQ(block.FindAndGetString(QVElement::kBestWindow, text, false), EC_TagNotFound);
    // The read already settles on slot 10, hence base 0x1000, yet the dataset stays empty. A plain
    // read must not mark a file as changed by leaving a creator behind.
    EXPECT_EQ(block.BlockBase(), 0x1000);
    EXPECT_EQ(dataset.card(), 0u);
    ASSERT_TRUE(block.PutAndInsertString(QVElement::kBestWindow, "400\\1500", true).good());
    EXPECT_EQ(TextAt(dataset, 0x0010), kQVPrivateCreator);
    EXPECT_EQ(TextAt(dataset, 0x1011), "400\\1500");
    DcmElement* element = nullptr;
    ASSERT_TRUE(dataset.findAndGetElement(F215(0x1011), element).good());
    EXPECT_EQ(element->getVR(), EVR_DS) << "the dictionary gives the block's VRs";
    EXPECT_EQ(trace.front(), "findandget runs");
}

// One layout of creator elements and the block that must come out of it. The base is the slot
// shifted left by eight bits: slot 0x12 gives 0x1200.
struct SlotCase {
    const char* name;
    std::vector<std::pair<uint16_t, const char*>> creators;  // slot, text
    uint16_t expectedBase;
};

class BlockSlotTest : public QVPrivateBlockTest, public ::testing::WithParamInterface<SlotCase> {};

TEST_P(BlockSlotTest, FindsOurCreatorWhereverItStands) {
    const SlotCase& c = GetParam();
    for (const auto& [slot, text] : c.creators) Put(dataset, slot, EVR_LO, text);
    // An element already in our block, wherever that is.
    for (const auto& [slot, text] : c.creators)
        if (std::string(text) == kQVPrivateCreator)
            Put(dataset, static_cast<uint16_t>(slot << 8 | 0x75), EVR_CS, "REPORT");
    // By now each creator of ours has an element at offset 0x75 of its block, for example 0x1275
    // for slot 0x12, so the block is in use and not just reserved.
    CQVPrivateBlock block(&dataset);
    ASSERT_TRUE(block.ReservePrivateBlock());
    EXPECT_EQ(block.BlockBase(), c.expectedBase);
    // Counted after the reservation, so the difference below comes from the write alone.
    const size_t before = dataset.card();
    ASSERT_TRUE(block.PutAndInsertString(QVElement::kOverlayCompression, "NONE", true).good());
    EXPECT_EQ(TextAt(dataset, c.expectedBase | 0x72), "NONE");
    // One element more means that only the value was added and the creator was already there. With
    // an empty dataset the count grows by two, value and creator, and the next check then wants
    // the creator in the slot of the expected base: 0x1000 >> 8 is 0x10.
    const bool hadCreator = dataset.card() == before + 1;
    EXPECT_TRUE(hadCreator || TextAt(dataset, c.expectedBase >> 8) == kQVPrivateCreator)
        << "no second block may be created";
}

// The rows spell out the creator text, and the test recognises our rows by comparing it with
// kQVPrivateCreator, so the two must stay equal. A creator of ours wins wherever it stands; only
// without one is the first free slot taken, as in the second row, where 10 is occupied and 11 is
// used.
const SlotCase kSlots[] = {
    {"EmptyDataset", {}, 0x1000},
    {"OtherCreatorInTen", {{0x10, "OTHER"}}, 0x1100},
    {"OursInElevenOtherInTen", {{0x10, "OTHER"}, {0x11, "QV group A"}}, 0x1100},
    // Slot 10 free and our block at 12: the block at 12 is ours, not a new one at 10.
    {"OursInTwelveBehindAFreeSlot", {{0x11, "OTHER"}, {0x12, "QV group A"}}, 0x1200},
    {"OursInTwelveTenAndElevenFree", {{0x12, "QV group A"}}, 0x1200},
};

INSTANTIATE_TEST_SUITE_P(Slots, BlockSlotTest, ::testing::ValuesIn(kSlots),
                         [](const ::testing::TestParamInfo<SlotCase>& info) {
                             // GoogleTest builds the test name from this text, so case names must
                             // be unique and hold no blanks or punctuation.
                             return std::string(info.param.name);
                         });

// Reading and writing must agree on the block: the value is replaced in place at 0x1275, and free
// slot 10 gets no creator.
TEST_F(QVPrivateBlockTest, ElementsUnderABlockBehindAFreeSlotAreFound) {
    Put(dataset, 0x0012, EVR_LO, kQVPrivateCreator);
    Put(dataset, 0x1275, EVR_CS, "REPORT");
    CQVPrivateBlock block(&dataset);
    OFString text;
    ASSERT_TRUE(block.FindAndGetString(QVElement::kAttachmentType, text, false).good());
    EXPECT_EQ(text, "REPORT");
    ASSERT_TRUE(block.PutAndInsertString(QVElement::kAttachmentType, "NOTE", true).good());
    EXPECT_EQ(TextAt(dataset, 0x1275), "NOTE");
    EXPECT_EQ(TextAt(dataset, 0x0010), "<none>");
}

TEST_F(QVPrivateBlockTest, EveryCreatorSlotTakenByOthersFailsWithoutWriting) {
    // Fills all 240 creator slots, 0x10 to 0xFF. The counter needs 16 bits: an 8-bit one would
    // wrap from 0xFF to 0 and the loop would not end.
    for (uint16_t slot = 0x10; slot <= 0xFF; ++slot) Put(dataset, slot, EVR_LO, "OTHER");
    const size_t before = dataset.card();
    CQVPrivateBlock block(&dataset);
    EXPECT_EQ(block.PutAndInsertString(QVElement::kBestWindow, "1", true), EC_QVPrivateTagRelocation);
    EXPECT_EQ(dataset.card(), before);
    // Looks through the whole trace, because the position of this line among the others is not
    // part of the contract.
    EXPECT_NE(std::find(trace.begin(), trace.end(), "couldn't calc"), trace.end());
}

// The two flags are separate because an element can be neither moved nor left: an unknown one
// under our own legacy block is deleted.
struct LegacyCase {
    const char* name;
    const char* legacyCreator;  // (F215,00BA), null for none
    uint16_t legacyElement;
    bool moves;       // into (F215,1011)
    bool legacyLeft;  // (F215,BAxx) still there
};

class LegacyMigrationTest : public QVPrivateBlockTest, public ::testing::WithParamInterface<LegacyCase> {};

TEST_P(LegacyMigrationTest, OwnLegacyElementsMoveIntoTheBlock) {
    const LegacyCase& c = GetParam();
    if (c.legacyCreator) Put(dataset, 0x00BA, EVR_LO, c.legacyCreator);
    Put(dataset, c.legacyElement, EVR_DS, "350\\80");
    CQVPrivateBlock block(&dataset);
    // Reserving the block is enough to run the migration; no value has to be read or written
    // first.
    ASSERT_TRUE(block.ReservePrivateBlock());
    EXPECT_EQ(TextAt(dataset, 0x1011), c.moves ? "350\\80" : "<none>");
    // The creator appears only if something moved. Dropping an unknown element must not leave an
    // empty block behind.
    EXPECT_EQ(TextAt(dataset, 0x0010), c.moves ? kQVPrivateCreator : "<none>");
    EXPECT_EQ(TextAt(dataset, c.legacyElement) != "<none>", c.legacyLeft);
    // Legacy elements without any creator count as ours. Only a foreign creator at 00BA protects
    // itself and its elements from the migration.
    const bool ours = c.legacyCreator == nullptr || std::string(c.legacyCreator) == kQVLegacyCreator;
    EXPECT_EQ(TextAt(dataset, 0x00BA) != "<none>", !ours);
}

const LegacyCase kLegacy[] = {
    {"NoLegacyCreator", nullptr, 0xBA11, true, false},
    {"LegacyCreatorOfOurs", "Brenmoor", 0xBA11, true, false},
    {"LegacyCreatorOfSomeoneElse", "SOMEONE", 0xBA11, false, true},
    {"UnknownLegacyElementIsDropped", nullptr, 0xBA99, false, false},
};

INSTANTIATE_TEST_SUITE_P(Legacy, LegacyMigrationTest, ::testing::ValuesIn(kLegacy),
                         [](const ::testing::TestParamInfo<LegacyCase>& info) {
                             return std::string(info.param.name);
                         });

// With both forms present the block's value "1" stays, and the legacy "2" is deleted instead of
// being copied over it.
TEST_F(QVPrivateBlockTest, ExistingBlockValueWinsOverItsLegacyTwin) {
    Put(dataset, 0x0010, EVR_LO, kQVPrivateCreator);
    Put(dataset, 0x1011, EVR_DS, "1");
    Put(dataset, 0xBA11, EVR_DS, "2");
    CQVPrivateBlock block(&dataset);
    ASSERT_TRUE(block.ReservePrivateBlock());
    EXPECT_EQ(TextAt(dataset, 0x1011), "1");
    EXPECT_EQ(TextAt(dataset, 0xBA11), "<none>");
}

TEST_F(QVPrivateBlockTest, LegacyValuesReadWithoutDictionaryAreMovedWithTheirVR) {
    // Written in implicit VR, the legacy elements come back as raw bytes.
    DcmFileFormat file;
    Put(*file.getDataset(), 0xBA11, EVR_DS, "350\\80");
    // A negative value shows that the sign survives the way through raw bytes.
    const Sint32 minimum = -1024;
    ASSERT_TRUE(file.getDataset()->putAndInsertSint32(DcmTag(F215(0xBA21), EVR_SL), minimum).good());
    TempDir dir;
    // Implicit VR writes no value representation to the file, so after loading it has to be
    // supplied from elsewhere before the values can be read by type.
    ASSERT_TRUE(file.saveFile(dir.Path("legacy.dcm").c_str(), EXS_LittleEndianImplicit).good());
    DcmFileFormat read;
    ASSERT_TRUE(read.loadFile(dir.Path("legacy.dcm").c_str()).good());
    DcmDataset& ds = *read.getDataset();
    CQVPrivateBlock block(&ds);
    OFString text;
    // This first read triggers the migration; nothing reserved the block explicitly beforehand.
    ASSERT_TRUE(block.FindAndGetString(QVElement::kBestWindow, text, false).good());
    EXPECT_EQ(text, "350\\80");
    DcmElement* element = nullptr;
    ASSERT_TRUE(block.FindAndGetElement(QVElement::kMinPixelValue, element, false).good());
    Sint32 value = 0;
    // Reading a Sint32 works only on an element with a fitting VR, so success here shows that the
    // raw bytes became a signed number again.
    ASSERT_TRUE(element->getSint32(value).good());
    EXPECT_EQ(value, -1024);
}

TEST_F(QVPrivateBlockTest, NestedSearchUsesEachItemsOwnBlock) {
    DcmItem* first = nullptr;
    DcmItem* second = nullptr;
    ASSERT_TRUE(dataset.findOrCreateSequenceItem(DCM_ReferencedImageSequence, first, -2).good());
    // The second -2 appends another item instead of returning the first. The first item stays
    // without a block, so the nested search has to get past it.
    ASSERT_TRUE(dataset.findOrCreateSequenceItem(DCM_ReferencedImageSequence, second, -2).good());
    Put(*second, 0x0010, EVR_LO, "OTHER");
    Put(*second, 0x0011, EVR_LO, kQVPrivateCreator);
    Put(*second, 0x1175, EVR_CS, "NESTED");
    CQVPrivateBlock block(&dataset);
    OFString text;
    // Without the nested flag only the dataset itself counts, and that has no such element. With
    // it, the second item's value is found in block 11, although the dataset's own block would be
    // 10.
    EXPECT_EQ(block.FindAndGetString(QVElement::kAttachmentType, text, false), EC_TagNotFound);
    ASSERT_TRUE(block.FindAndGetString(QVElement::kAttachmentType, text, true).good());
    EXPECT_EQ(text, "NESTED");
}

TEST_F(QVPrivateBlockTest, SequenceItemsAndInsertedLegacyElements) {
    CQVPrivateBlock block(&dataset);
    DcmItem* overlay = nullptr;
    // The item returned here can hold a private block of its own, which is why a second
    // CQVPrivateBlock is put on it below.
    ASSERT_TRUE(block.FindOrCreateSequenceItem(QVElement::kOverlaySequence, overlay, -2).good());
    CQVPrivateBlock overlayBlock(overlay);
    ASSERT_TRUE(overlayBlock.PutAndInsertString(QVElement::kOverlayCompression, "NONE", true).good());
    DcmItem* again = nullptr;
    ASSERT_TRUE(block.FindAndGetSequenceItem(QVElement::kOverlaySequence, again, 0).good());
    // The same pointer, not just equal content: both calls hand out the item inside the dataset,
    // so changes made through it reach the dataset.
    EXPECT_EQ(again, overlay);

    auto* legacyState = new DcmOtherByteOtherWord(DcmTag(F215(0xBA94), EVR_OB));
    const Uint8 state[] = {'o', 'n', 0, 0};
    legacyState->putUint8Array(state, 4);
    // The element is inserted under its legacy tag BA94 but has to be found as kPluginState. From
    // here on the dataset owns it, so it is looked up again rather than used through the old
    // pointer.
    ASSERT_TRUE(block.InsertElement(legacyState, true, false).good());
    DcmElement* moved = nullptr;
    ASSERT_TRUE(block.FindAndGetElement(QVElement::kPluginState, moved, false).good());
    EXPECT_TRUE(block.IsBlockElement(moved, QVElement::kPluginState));
    // Removing detaches the element and passes it to the caller, who has to delete it.
    DcmElement* removed = block.RemoveElement(QVElement::kPluginState);
    EXPECT_EQ(removed, moved);
    delete removed;
}

TEST(QVPrivateTags, NormalizeAndRecognise) {
    struct Case {
        DcmTagKey in;
        DcmTagKey out;
    };
    // Any block number is brought to block 10, so 0x2194 becomes 0x1094. Legacy DA elements go
    // through a table instead of keeping their low byte: 0xDA51 becomes 0x1071. Unknown legacy
    // elements and tags of other groups come back unchanged.
    const Case cases[] = {
        {F215(0xBA94), F215(0x1094)}, {F215(0x2194), F215(0x1094)}, {F215(0xDA51), F215(0x1071)},
        {F215(0xBAEE), F215(0xBAEE)}, {DCM_Modality, DCM_Modality},
    };
    for (const Case& c : cases) {
        DcmTag out;
        NormalizePrivateTag(DcmTag(c.in), out);
        EXPECT_EQ(DcmTagKey(out), c.out) << c.in.toString();
    }
    DcmTag normalized;
    NormalizePrivateTag(DcmTag(F215(0x3311)), normalized);
    EXPECT_EQ(normalized.getEVR(), EVR_DS);
    EXPECT_TRUE(IsQVPrivateDataTag(F215(0x1011)));
    // A creator element names a block but is not data of it.
    EXPECT_FALSE(IsQVPrivateDataTag(F215(0x0010)));
    EXPECT_EQ(LegacyElementNumber(0xDA43), 0x6C);
    // An unknown legacy element gives -1, since 0 would be a possible offset.
    EXPECT_EQ(LegacyElementNumber(0xBA99), -1);
}

TEST_F(QVPrivateBlockTest, CustomFieldsSetReadAndDelete) {
    QVCustomFields fields(&dataset);
    EXPECT_FALSE(fields.GetCustomField("Priority"));
    // A field without a name is refused, as it could not be found again.
    EXPECT_FALSE(fields.SetCustomField("", std::string("x")));
    ASSERT_TRUE(fields.SetCustomField("Priority", std::string("STAT")));
    // An empty value is a value: it reads back as "", while a missing field gives no value at all.
    ASSERT_TRUE(fields.SetCustomField("Reader", std::string("")));
    ASSERT_TRUE(fields.SetCustomField("Priority", std::string("ROUTINE")));
    EXPECT_EQ(fields.GetCustomField("Priority"), "ROUTINE");
    EXPECT_EQ(fields.GetCustomField("Reader"), "");

    // A second object on the same dataset shows that the fields are in the dataset and not only in
    // the first object's memory.
    QVCustomFields reread(&dataset);
    EXPECT_EQ(reread.GetCustomField("Priority"), "ROUTINE");
    // Passing nullopt deletes the field, which is different from setting it to an empty text.
    ASSERT_TRUE(reread.SetCustomField("Priority", std::nullopt));
    EXPECT_FALSE(reread.GetCustomField("Priority"));
    ASSERT_TRUE(reread.SetCustomField("Reader", std::nullopt));
    EXPECT_EQ(TextAt(dataset, 0x10A0), "<none>") << "the last field takes the sequence with it";
    // Deleting a field that does not exist counts as success, because the wanted result is already
    // there.
    EXPECT_TRUE(reread.SetCustomField("Missing", std::nullopt));
}

TEST_F(QVPrivateBlockTest, CustomFieldItemWithoutANameStopsTheWrite) {
    QVCustomFields fields(&dataset);
    ASSERT_TRUE(fields.SetCustomField("A", std::string("1")));
    CQVPrivateBlock block(&dataset);
    DcmItem* nameless = nullptr;
    // Index 0 fetches the item that field "A" made, and deleting its name leaves a damaged
    // sequence behind.
    ASSERT_TRUE(block.FindOrCreateSequenceItem(QVElement::kCustomFieldSequence, nameless, 0).good());
    CQVPrivateBlock itemBlock(nameless);
    delete itemBlock.RemoveElement(QVElement::kFieldName);
    QVCustomFields again(&dataset);
    // The write is refused rather than adding "B" to a sequence with an item that cannot be
    // identified.
    EXPECT_FALSE(again.SetCustomField("B", std::string("2")));
}

TEST_F(QVPrivateBlockTest, ReserveBlocksInTreeMigratesEveryItem) {
    DcmItem* item = nullptr;
    ASSERT_TRUE(dataset.findOrCreateSequenceItem(DCM_ReferencedImageSequence, item, -2).good());
    Put(*item, 0x0010, EVR_LO, "OTHER");
    Put(*item, 0xBA12, EVR_DS, "40");
    ReserveBlocksInTree(&dataset);
    // Slot 10 of the item is taken by another maker, so its block becomes 11 and legacy 0xBA12
    // moves to 0x1112. The item decides its block by its own creators, not by those of the dataset
    // around it.
    EXPECT_EQ(TextAt(*item, 0x1112), "40");
    EXPECT_EQ(TextAt(*item, 0x0011), kQVPrivateCreator);
}

}  // namespace
