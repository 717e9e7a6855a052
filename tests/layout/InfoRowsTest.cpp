// The information panel's rows on DCMTK-made datasets: the listing of a
// dataset with one- and three-item sequences, an unknown private element,
// AT, multi-valued US, native and encapsulated pixels; the name filter with
// the rows that lead to its matches; the caps on nesting, rows and value
// texts with their last rows; and values read within their element's length
// from crafted bytes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcistrmb.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dctk.h>
#include <dcmtk/oflog/oflog.h>

#include "layout/InfoRows.h"

namespace {

// "depth|first column|tag|value" of every row ("-" for no value).
std::vector<std::string> Lines(const std::vector<SInfoRow>& rows) {
    std::vector<std::string> lines;
    for (const SInfoRow& r : rows)
        lines.push_back(std::to_string(r.depth) + "|" + r.FirstColumn() + "|" + r.tag + "|" +
                        (r.hasValue ? r.value : "-"));
    return lines;
}

DcmItem* AddItemWith(DcmSequenceOfItems& sequence, const DcmTagKey& key, const char* value) {
    auto* item = new DcmItem();
    item->putAndInsertString(key, value);
    sequence.insert(item);
    return item;
}

// The panel's sample: patient, a three-item and a one-item sequence, an
// unknown private element, AT, multi-valued US and native pixels.
void FillSample(DcmDataset& d) {
    d.putAndInsertString(DCM_PatientName, "Yamada^Taro=山田^太郎");
    d.putAndInsertString(DCM_PatientID, "QV-1");
    auto* three = new DcmSequenceOfItems(DCM_ReferencedImageSequence);
    AddItemWith(*three, DCM_ReferencedSOPInstanceUID, "1.2.3.1");
    AddItemWith(*three, DCM_ReferencedSOPInstanceUID, "1.2.3.2");
    DcmItem* withName = AddItemWith(*three, DCM_ReferencedSOPInstanceUID, "1.2.3.3");
    withName->putAndInsertString(DCM_CodeMeaning, "inner");
    withName->putAndInsertString(DCM_PersonName, "Inner^Name");
    d.insert(three);
    auto* one = new DcmSequenceOfItems(DCM_ProcedureCodeSequence);
    AddItemWith(*one, DCM_CodeValue, "P1");
    d.insert(one);
    d.putAndInsertString(DcmTag(0x0009, 0x0010, EVR_LO), "QV UNKNOWN MAKER");
    DcmTag unknown(0x0009, 0x1001, EVR_LO);
    unknown.setPrivateCreator("QV UNKNOWN MAKER");
    d.putAndInsertString(unknown, "secret");
    auto* at = new DcmAttributeTag(DCM_FrameIncrementPointer);
    at->putTagVal(DCM_FrameTime, 0);
    at->putTagVal(DcmTagKey(0x0018, 0x1065), 1);
    d.insert(at);
    const Uint16 lut[3] = {4096, 0, 16};
    d.putAndInsertUint16Array(DCM_LUTDescriptor, lut, 3);
    d.putAndInsertUint16(DCM_Rows, 2);
    d.putAndInsertUint16(DCM_Columns, 2);
    const Uint8 pixels[4] = {1, 2, 3, 4};
    d.putAndInsertUint8Array(DCM_PixelData, pixels, 4);
}

class InfoRowsTest : public testing::Test {
protected:
    static void SetUpTestSuite() { OFLog::configure(OFLogger::FATAL_LOG_LEVEL); }
};

TEST_F(InfoRowsTest, TheListingFollowsTheDatasetsOrderAndNesting) {
    DcmDataset d;
    FillSample(d);
    const std::vector<std::string> want = {
        "0|ProcedureCodeSequence|(0008,1032)|-",
        "1|> CodeValue|(0008,0100)|P1",
        "0|ReferencedImageSequence|(0008,1140)|-",
        "1|> Item 1/3 - ReferencedImageSequence||-",
        "2|>> ReferencedSOPInstanceUID|(0008,1155)|1.2.3.1",
        "1|> Item 2/3 - ReferencedImageSequence||-",
        "2|>> ReferencedSOPInstanceUID|(0008,1155)|1.2.3.2",
        "1|> Item 3/3 - ReferencedImageSequence||-",
        "2|>> CodeMeaning|(0008,0104)|inner",
        "2|>> ReferencedSOPInstanceUID|(0008,1155)|1.2.3.3",
        "2|>> PersonName|(0040,A123)|Inner^Name",
        "0|PrivateCreator|(0009,0010)|QV UNKNOWN MAKER",
        "0|Unknown Tag & Data|(0009,1001)|secret",
        "0|PatientName|(0010,0010)|Yamada^Taro=山田^太郎",
        "0|PatientID|(0010,0020)|QV-1",
        "0|FrameIncrementPointer|(0028,0009)|(0018,1063)\\(0018,1065)",
        "0|Rows|(0028,0010)|2",
        "0|Columns|(0028,0011)|2",
        "0|LUTDescriptor|(0028,3002)|4096\\0\\16",
        "0|PixelData|(7FE0,0010)|DcmOtherByteOtherWord",
    };
    // The dataset keeps ascending tag order; so does the list.
    std::vector<std::string> got = Lines(MakeInfoRows(d, ""));
    EXPECT_EQ(got, want);
}

TEST_F(InfoRowsTest, TheNameFilterKeepsMatchesAndThePathToThem) {
    DcmDataset d;
    FillSample(d);
    struct SCase {
        const char* search;
        std::vector<std::string> want;
    };
    const SCase cases[] = {
        // "name": the patient's name and, inside the third item, the person
        // name with the sequence and item rows that lead to it.
        {"NaMe",
         {"0|ReferencedImageSequence|(0008,1140)|-", "1|> Item 3/3 - ReferencedImageSequence||-",
          "2|>> PersonName|(0040,A123)|Inner^Name", "0|PatientName|(0010,0010)|Yamada^Taro=山田^太郎"}},
        // A match on a sequence lists it whole, items and all.
        {"ProcedureCode", {"0|ProcedureCodeSequence|(0008,1032)|-", "1|> CodeValue|(0008,0100)|P1"}},
        {"imagesequence",
         {"0|ReferencedImageSequence|(0008,1140)|-", "1|> Item 1/3 - ReferencedImageSequence||-",
          "2|>> ReferencedSOPInstanceUID|(0008,1155)|1.2.3.1", "1|> Item 2/3 - ReferencedImageSequence||-",
          "2|>> ReferencedSOPInstanceUID|(0008,1155)|1.2.3.2", "1|> Item 3/3 - ReferencedImageSequence||-",
          "2|>> CodeMeaning|(0008,0104)|inner", "2|>> ReferencedSOPInstanceUID|(0008,1155)|1.2.3.3",
          "2|>> PersonName|(0040,A123)|Inner^Name"}},
        // Inside a one-item sequence: no item row on the way.
        {"codevalue", {"0|ProcedureCodeSequence|(0008,1032)|-", "1|> CodeValue|(0008,0100)|P1"}},
        // Two matches in different items of one sequence: each item's row.
        {"sopinstance",
         {"0|ReferencedImageSequence|(0008,1140)|-", "1|> Item 1/3 - ReferencedImageSequence||-",
          "2|>> ReferencedSOPInstanceUID|(0008,1155)|1.2.3.1", "1|> Item 2/3 - ReferencedImageSequence||-",
          "2|>> ReferencedSOPInstanceUID|(0008,1155)|1.2.3.2", "1|> Item 3/3 - ReferencedImageSequence||-",
          "2|>> ReferencedSOPInstanceUID|(0008,1155)|1.2.3.3"}},
        {"unknown", {"0|Unknown Tag & Data|(0009,1001)|secret"}},
        {"no such element", {}},
    };
    for (const SCase& c : cases) EXPECT_EQ(Lines(MakeInfoRows(d, InfoSearchKey(c.search))), c.want) << c.search;
}

TEST_F(InfoRowsTest, ValueTextsByRepresentation) {
    struct SCase {
        DcmElement* element;
        const char* want;
    };
    auto* empty = new DcmUnsignedShort(DCM_Rows);
    auto* ss = new DcmSignedShort(DCM_PixelPaddingValue);
    const Sint16 signedValues[2] = {-5, 7};
    ss->putSint16Array(signedValues, 2);
    auto* ul = new DcmUnsignedLong(DCM_SimpleFrameList);
    ul->putUint32(4000000000u, 0);
    auto* sl = new DcmSignedLong(DCM_ReferencePixelX0);
    sl->putSint32(-123456, 0);
    auto* fl = new DcmFloatingPointSingle(DCM_RecommendedDisplayFrameRateInFloat);
    fl->putFloat32(2.5f, 0);
    fl->putFloat32(0.125f, 1);
    auto* fd = new DcmFloatingPointDouble(DCM_RealWorldValueLUTData);
    fd->putFloat64(1e-7, 0);
    auto* ob = new DcmOtherByteOtherWord(DcmTag(DCM_ICCProfile, EVR_OB));
    const Uint8 bytes[2] = {1, 2};
    ob->putUint8Array(bytes, 2);
    auto* un = new DcmOtherByteOtherWord(DcmTag(0x0011, 0x1010, EVR_UN));
    un->putUint8Array(bytes, 2);
    auto* text = new DcmLongText(DCM_ImageComments);
    text->putString("line one\r\nline two\\second value");
    auto* sv = new DcmUnsigned64bitVeryLong(DCM_SelectorSVValue);
    sv->putUint64(5, 0);
    auto* encapsulated = new DcmPixelData(DCM_PixelData);
    auto* sequence = new DcmPixelSequence(DcmTag(DCM_PixelData, EVR_OB));
    sequence->insert(new DcmPixelItem(DcmTag(DCM_Item, EVR_OB)));
    auto* fragment = new DcmPixelItem(DcmTag(DCM_Item, EVR_OB));
    const Uint8 jpeg[4] = {0xFF, 0xD8, 0xFF, 0xD9};
    fragment->putUint8Array(jpeg, 4);
    sequence->insert(fragment);
    encapsulated->putOriginalRepresentation(EXS_JPEGProcess14SV1, nullptr, sequence);
    const SCase cases[] = {
        {empty, "Empty Value"},
        {ss, "-5\\7"},
        {ul, "4000000000"},
        {sl, "-123456"},
        {fl, "2.5\\0.125"},
        {fd, "1e-07"},
        {ob, "DcmOtherByteOtherWord"},
        {un, "DcmOtherByteOtherWord"},
        {text, "line one  line two\\second value"},
        {sv, "DicomElement"},
        {encapsulated, "DcmPixelSequence"},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(InfoValueText(*c.element, 4096), c.want) << DcmTag(c.element->getTag()).getTagName();
        delete c.element;
    }
}

TEST_F(InfoRowsTest, CapsCutTheListAndSaySoInALastRow) {
    // Nesting: a chain of one-item sequences 100 deep.
    DcmDataset deep;
    DcmItem* at = &deep;
    for (int i = 0; i < 100; ++i) {
        auto* sequence = new DcmSequenceOfItems(DCM_ContentSequence);
        auto* item = new DcmItem();
        item->putAndInsertString(DCM_CodeValue, std::to_string(i).c_str());
        sequence->insert(item);
        at->insert(sequence);
        at = item;
    }
    // Rows: 500 elements in a 200-row list.
    DcmDataset wide;
    for (Uint16 e = 1; e <= 500; ++e) wide.putAndInsertString(DcmTag(0x0011, static_cast<Uint16>(0x1000 + e), EVR_LO), "v");
    // Values: 5000 characters in a 4096-character text, and 3000 US values.
    DcmDataset longValues;
    longValues.putAndInsertString(DCM_ImageComments, std::string(5000, 'x').c_str());
    std::vector<Uint16> many(3000, 12345);
    longValues.putAndInsertUint16Array(DCM_LUTData, many.data(), static_cast<unsigned long>(many.size()));

    SInfoLimits limits;
    limits.maxDepth = 64;
    limits.maxRows = 200;
    limits.maxValueChars = 4096;
    struct SCase {
        const char* name;
        DcmDataset* dataset;
        EInfoCap cap;
        size_t limit;
    };
    const SCase cases[] = {{"deep", &deep, EInfoCap::kDepth, 64},
                           {"wide", &wide, EInfoCap::kRows, 197},
                           {"long", &longValues, EInfoCap::kValue, 4096}};
    for (const SCase& c : cases) {
        SInfoWalkResult result;
        const std::vector<SInfoRow> rows = MakeInfoRows(*c.dataset, "", limits, &result);
        ASSERT_FALSE(rows.empty()) << c.name;
        EXPECT_TRUE(rows.back().notice) << c.name;
        EXPECT_EQ(rows.back().name, InfoCapText(c.cap, c.limit)) << c.name;
        EXPECT_LE(rows.size(), limits.maxRows) << c.name;
        int deepest = 0;
        size_t longest = 0;
        for (const SInfoRow& r : rows) {
            deepest = std::max(deepest, r.depth);
            longest = std::max(longest, r.value.size());
        }
        EXPECT_LE(deepest, 64) << c.name;
        EXPECT_LE(longest, 4096u) << c.name;
    }
    // The deep chain lists its sequences at depths 0 to 63 and the items of
    // the first 63 (a code value each); the wide one stops at 197 rows
    // before its last row; a long text keeps 4096 of its characters.
    EXPECT_EQ(MakeInfoRows(deep, "", limits).size(), 64u + 63u + 1u);
    EXPECT_EQ(MakeInfoRows(wide, "", limits).size(), 198u);
    EXPECT_EQ(MakeInfoRows(longValues, "", limits)[0].value.size(), 4096u);
    // A filter reaching into the deep chain is capped the same way.
    EXPECT_EQ(MakeInfoRows(deep, "code value", limits).back().name, InfoCapText(EInfoCap::kDepth, 64));
}

// Bytes of an explicit VR little endian dataset: one element each.
std::string Element(Uint16 group, Uint16 element, const char vr[2], const std::string& value, size_t length) {
    std::string b;
    auto u16 = [&b](Uint16 v) { b += static_cast<char>(v & 0xFF), b += static_cast<char>(v >> 8); };
    u16(group), u16(element);
    b += vr[0], b += vr[1];
    u16(static_cast<Uint16>(length));
    return b + value;
}

TEST_F(InfoRowsTest, ValuesAreReadWithinTheirElementsLength) {
    struct SCase {
        const char* name;
        std::string bytes;
        std::vector<std::string> want;
    };
    const SCase cases[] = {
        // The name's length is 4: the next element's bytes are its own row.
        {"text", Element(0x0010, 0x0010, "PN", "ABCD", 4) + Element(0x0010, 0x0020, "LO", "ID", 2),
         {"0|PatientName|(0010,0010)|ABCD", "0|PatientID|(0010,0020)|ID"}},
        // Zero bytes inside a text and bytes that are no UTF-8 show as
        // blanks and question marks, one each.
        {"bytes", Element(0x0010, 0x0010, "PN", std::string("A\0B\xC3(", 5) + " ", 6),
         {"0|PatientName|(0010,0010)|A B?("}},
        // An FD of twelve bytes holds one whole value; the four bytes
        // after it are no second one.
        {"partial", Element(0x0018, 0x1318, "FD", std::string("\0\0\0\0\0\0\xF8\x3F\x01\x02\x03\x04", 12), 12),
         {"0|dBdt|(0018,1318)|1.5"}},
    };
    for (const SCase& c : cases) {
        DcmDataset d;
        DcmInputBufferStream stream;
        stream.setBuffer(c.bytes.data(), static_cast<offile_off_t>(c.bytes.size()));
        stream.setEos();
        d.transferInit();
        const OFCondition status = d.read(stream, EXS_LittleEndianExplicit);
        d.transferEnd();
        EXPECT_TRUE(status.good() || status == EC_StreamNotifyClient) << c.name << ": " << status.text();
        EXPECT_EQ(Lines(MakeInfoRows(d, "")), c.want) << c.name;
    }
}

}  // namespace
