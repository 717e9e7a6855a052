// The information panel's rows on DCMTK-made datasets: the listing of a
// dataset with one- and three-item sequences, an unknown private element,
// AT, multi-valued US, native and encapsulated pixels; the name filter with
// the rows that lead to its matches; the caps on nesting, rows and value
// texts with their last rows; and values read within their element's length
// from crafted bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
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


// The listing against DCMTK's own dcmdump of the same file: every element
// in the same order at the same nesting, named from the same dictionary,
// with the same string, US and AT values. A sequence of one item lists its
// item's elements directly under it, so its item line (and one level) is
// left out of dcmdump's listing for the comparison.
TEST_F(InfoRowsTest, RowsAndNestingEqualDcmdumpsListing) {
    if (std::system("command -v dcmdump > /dev/null 2>&1") != 0) GTEST_SKIP() << "dcmdump is not installed";
    DcmFileFormat file;
    DcmDataset& d = *file.getDataset();
    FillSample(d);
    // Deeper nesting: two content items, each with a one-item code sequence
    // holding a three-item sequence.
    auto* content = new DcmSequenceOfItems(DCM_ContentSequence);
    for (int i = 0; i < 2; ++i) {
        auto* item = new DcmItem();
        item->putAndInsertString(DCM_ValueType, i ? "TEXT" : "CODE");
        auto* name = new DcmSequenceOfItems(DCM_ConceptNameCodeSequence);
        auto* code = new DcmItem();
        code->putAndInsertString(DCM_CodeValue, ("C" + std::to_string(i)).c_str());
        auto* modifiers = new DcmSequenceOfItems(DCM_ReferencedSeriesSequence);
        for (int k = 0; k < 3; ++k) AddItemWith(*modifiers, DCM_SeriesInstanceUID, ("1.9." + std::to_string(k)).c_str());
        code->insert(modifiers);
        name->insert(code);
        item->insert(name);
        content->insert(item);
    }
    d.insert(content);
    const std::string path = testing::TempDir() + "qv-info-rows-dcmdump.dcm";
    ASSERT_TRUE(file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());

    // dcmdump's lines: "(gggg,eeee) VR value  # length, multiplicity Name",
    // two blanks of indentation a level.
    FILE* pipe = popen(("dcmdump +L '" + path + "'").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string dump;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) dump.append(buffer, n);
    ASSERT_EQ(pclose(pipe), 0) << dump;
    std::remove(path.c_str());

    auto upper = [](std::string t) {
        for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return t;
    };
    // One line of dcmdump's data set: indentation level, tag, VR, value text
    // and the dictionary name after the "# length, multiplicity" comment.
    struct SDumpLine {
        size_t level = 0;
        std::string tag, vr, value, name;
    };
    auto parse = [&](const std::string& text, SDumpLine& out) {
        const size_t at = text.find_first_not_of(' ');
        if (at == std::string::npos || at + 15 > text.size() || text[at] != '(' || text[at + 5] != ',' ||
            text[at + 10] != ')')
            return false;
        out.level = at / 2;
        out.tag = upper(text.substr(at, 11));
        out.vr = text.substr(at + 12, 2);
        const std::string rest = text.substr(at + 15);
        const size_t hash = rest.rfind('#');
        if (hash == std::string::npos) return false;
        out.value = rest.substr(0, hash);
        out.value.erase(out.value.find_last_not_of(' ') + 1);
        // "#  12, 1 Name" or "# u/l, 1 Name" (a sequence of undefined length).
        size_t k = rest.find(',', hash);
        if (k == std::string::npos) return false;
        ++k;
        while (k < rest.size() && (rest[k] == ' ' || std::isdigit(static_cast<unsigned char>(rest[k])))) ++k;
        out.name = rest.substr(k);
        return !out.name.empty();
    };
    struct SFrame {
        size_t level;
        std::string name;
        int count, index;
        bool collapsed;
    };
    std::vector<SFrame> open;
    std::vector<std::string> want;
    std::istringstream in(dump);
    bool inData = false;
    for (std::string text; std::getline(in, text);) {
        if (text.rfind("# Dicom-Data-Set", 0) == 0) inData = true;
        SDumpLine m;
        if (!inData || !parse(text, m)) continue;
        const size_t level = m.level;
        const std::string tag = m.tag;
        if (tag == "(FFFE,E00D)" || tag == "(FFFE,E0DD)") continue;
        // A line at a level ends every sequence opened at that level or deeper.
        while (!open.empty() && open.back().level >= level) open.pop_back();
        size_t shift = 0;
        for (const SFrame& f : open) shift += f.collapsed ? 1 : 0;
        if (tag == "(FFFE,E000)") {
            ASSERT_FALSE(open.empty()) << text;
            SFrame& sequence = open.back();
            ++sequence.index;
            if (sequence.collapsed) continue;
            const size_t depth = level - shift;
            want.push_back(std::to_string(depth) + "|" + std::string(depth, '>') + " Item " +
                           std::to_string(sequence.index) + "/" + std::to_string(sequence.count) + " - " +
                           sequence.name + "||-");
            continue;
        }
        const size_t depth = level - shift;
        const std::string vr = m.vr, value = m.value, name = m.name;
        std::string shown = "*";
        if (vr == "SQ") {
            const size_t count_at = value.find("#=");
            ASSERT_NE(count_at, std::string::npos) << text;
            const int count = std::atoi(value.c_str() + count_at + 2);
            open.push_back(SFrame{level, name, count, 0, count == 1});
            shown = "-";
        } else if (value.size() >= 2 && value.front() == '[' && value.back() == ']') {
            shown = value.substr(1, value.size() - 2);
        } else if (vr == "US" || vr == "AT") {
            shown = upper(value);
        }
        want.push_back(std::to_string(depth) + "|" + (depth ? std::string(depth, '>') + " " : "") + name + "|" + tag +
                       "|" + shown);
    }
    ASSERT_FALSE(want.empty()) << dump;

    std::vector<std::string> got;
    for (const SInfoRow& r : MakeInfoRows(d, "")) {
        static const std::set<std::string> texts = {"AE", "AS", "CS", "DA", "DS", "DT", "IS", "LO", "LT",
                                                    "PN", "SH", "ST", "TM", "UC", "UI", "UR", "UT"};
        std::string shown = r.hasValue ? "*" : "-";
        if (r.hasValue && (r.vr == "US" || r.vr == "AT")) shown = upper(r.value);
        else if (r.hasValue && texts.count(r.vr)) shown = r.value;
        got.push_back(std::to_string(r.depth) + "|" + r.FirstColumn() + "|" + r.tag + "|" + shown);
    }
    // The first row that differs, with the listing it came from.
    for (size_t i = 0; i < std::min(got.size(), want.size()); ++i)
        if (got[i] != want[i]) {
            ADD_FAILURE() << "row " << i << ": " << got[i] << "\ndcmdump: " << want[i] << "\n" << dump;
            break;
        }
    EXPECT_EQ(got.size(), want.size()) << dump;
}

}  // namespace
