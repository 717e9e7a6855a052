/*
 * Checks how DICOM attributes become display text and letters: person names, view codes,
 * laterality, and plain or private tag values. Most tests build a dataset in memory, put an image
 * over it through a file holder and compare what the image's getters return. Images without a
 * holder cover the failure paths. Where a test declares a FakeHost, the host supplies the name and
 * date formats, so it must exist before the calls that use them.
 */
#include <gtest/gtest.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include "ImageTestDoubles.h"
#include "dicom/DcvImage.h"
#include "dicom/DicomFileHolder.h"
#include "dicom/QVPrivateBlock.h"
#include "dicom/TagText.h"

namespace {

// Packs group and element into one number, so (0010,0020) becomes 0x00100020. The cast comes
// before the shift because a group of 0x8000 or above would otherwise be shifted into the sign bit
// of an int.
uint32_t Key(const DcmTagKey& tag) { return static_cast<uint32_t>(tag.getGroup()) << 16 | tag.getElement(); }

// A null member leaves that attribute out of the item altogether, which differs from an empty
// value.
struct Code {
    const char* scheme;
    const char* value;
    const char* meaning;
};

void PutCode(DcmItem& item, const Code& code) {
    if (code.value) item.putAndInsertString(DCM_CodeValue, code.value);
    if (code.scheme) item.putAndInsertString(DCM_CodingSchemeDesignator, code.scheme);
    if (code.meaning) item.putAndInsertString(DCM_CodeMeaning, code.meaning);
}

// A view code item with its modifier items, appended to the sequence.
void AddViewItem(DcmDataset& dataset, const DcmTagKey& sequence, const Code& code, std::vector<Code> modifiers = {}) {
    DcmItem* item = nullptr;
    // Item number -2 makes DCMTK append a new item, so repeated calls build up a sequence in call
    // order. A failed ASSERT leaves this helper only; the calling test carries on.
    ASSERT_TRUE(dataset.findOrCreateSequenceItem(sequence, item, -2).good());
    PutCode(*item, code);
    for (const Code& modifier : modifiers) {
        DcmItem* m = nullptr;
        ASSERT_TRUE(item->findOrCreateSequenceItem(DCM_ViewModifierCodeSequence, m, -2).good());
        PutCode(*m, modifier);
    }
}

// An image whose tag reads go to a copy of `file`.
ImagePtr ImageOver(DcmFileFormat& file) {
    auto* holder = new CDicomFileHolder();
    holder->InitFromDataset(&file, "test");
    ImagePtr image = NewImage();
    image->SetFileHolder(holder);
    return image;
}

// Components are numbered from zero, so "$1 $0" turns "DOE^JOHN" into "JOHN DOE". In
// "DOE^JOHN^^^^EXTRA" component 4 is empty: the blank before it is dropped as well, and the sixth
// component does not slide into its place.
TEST(LayoutPersonName, LaysNamesOutByTemplate) {
    struct Case {
        const char* value;
        const char* nameTemplate;
        const char* expected;
    } cases[] = {
        {"DOE^JOHN", "$1 $0", "JOHN DOE"},
        {"DOE^JOHN", "$0, $1", "DOE, JOHN"},
        {"DOE", "$1 $0", "DOE"},  // without a caret the value stays as it is
        {"^JOHN", "$0, $1", "JOHN"},  // literal text only between two present components
        {"DOE^JOHN^Q^DR^JR", kDefaultListNameFormat, "DR. JOHN Q. DOE JR"},
        {"DOE^JOHN", kDefaultListNameFormat, "JOHN DOE"},
        // The template is taken as read: a backslash escape is two characters.
        {"DOE^JOHN", "$0\\t$1", "DOE\\t JOHN"},
        {"DOE^JOHN", "no components", ""},
        {"DOE^JOHN^^^^EXTRA", "$0 $4", "DOE"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LayoutPersonName(c.value, c.nameTemplate), c.expected) << c.value << " with " << c.nameTemplate;

    // The overloads without a template argument ask the host for one, so the host is set up first.
    FakeHost host;
    host.nameTemplate = "$0, $1";
    EXPECT_EQ(LayoutPersonName("DOE^JOHN"), "DOE, JOHN");
    EXPECT_STREQ(LayoutPersonNameCopy("DOE^JOHN").get(), "DOE, JOHN");
    // Null and empty input both give an empty string, so callers can use the result without a null
    // check.
    EXPECT_STREQ(LayoutPersonNameCopy(nullptr).get(), "");
    EXPECT_STREQ(LayoutPersonNameCopy("").get(), "");
}

TEST(ReplaceCharMB, ReplacesOnlyWholeCharacters) {
    std::string text = "medio-lateral oblique view";
    EXPECT_EQ(ReplaceCharMB(text, ' ', '-'), 2);
    EXPECT_EQ(text, "medio-lateral-oblique-view");
    // The literal is split after \xA9 because a hex escape takes in as many hex digits as follow,
    // and the "d" of "dio" would become part of it.
    std::string utf8 = "vue m\xC3\xA9" "dio lat\xC3\xA9rale";
    EXPECT_EQ(ReplaceCharMB(utf8, ' ', '-'), 2);
    EXPECT_EQ(utf8, "vue-m\xC3\xA9" "dio-lat\xC3\xA9rale");
    // 0xA9 is the second byte of each accented letter in the text. A bytewise search would find it
    // twice and break both characters.
    EXPECT_EQ(ReplaceCharMB(utf8, '\xA9', 'x'), 0);  // never inside a character
}

// Magnification and spot letters go in front of the view in the order read: spot then
// magnification makes MLO into SMLO and then MSMLO. Roll, implant and cleavage letters go behind
// it, and in these cases only the first of them counts, so CC with two rolls stays CCRL. A code
// value is matched together with its scheme, which is why R-10226 gives MLO under SRT but nothing
// under DCM.
TEST(ViewCode, LettersOfViewAndModifierCodes) {
    struct Case {
        const char* name;
        Code view;
        std::vector<Code> modifiers;
        bool result;
        const char* letters;
    } cases[] = {
        {"magnified MLO", {"SRT", "R-10226", "medio-lateral oblique"}, {{"SRT", "R-102D6", "m"}}, true, "MMLO"},
        {"first roll only", {"SRT", "R-10242", "cc"}, {{"SRT", "R-102D3", "a"}, {"SRT", "R-102D4", "b"}}, true, "CCRL"},
        {"no roll after implant", {"SRT", "R-10242", "cc"}, {{"SRT", "R-102D5", "a"}, {"SRT", "R-102D3", "b"}}, true,
         "CCID"},
        {"spot then magnification", {"SRT", "R-10226", "x"}, {{"SRT", "R-102D7", "s"}, {"SRT", "R-102D6", "m"}}, true,
         "MSMLO"},
        {"magnification then spot", {"SRT", "R-10226", "x"}, {{"SRT", "R-102D6", "m"}, {"SRT", "R-102D7", "s"}}, true,
         "SMMLO"},
        {"other scheme", {"99CP875", "CP875-1", "iso"}, {}, true, "ISO"},
        {"legacy SNOMED code", {"SNM3", "Y-X1770", "xccl"}, {}, true, "XCCL"},
        {"cleavage", {"SNM3", "R-10242", "cc"}, {{"SNM3", "R-102D2", "cv"}, {"SNM3", "R-102CA", "ri"}}, true, "CCCV"},
        {"unknown SNOMED code", {"SRT", "R-99999", "x"}, {}, false, ""},
        {"modifier of another scheme", {"SRT", "R-10224", "ml"}, {{"99CP875", "CP875-2", "x"}}, true, "ML"},
        {"foreign scheme", {"DCM", "R-10226", "x"}, {}, false, ""},
    };
    for (const Case& c : cases) {
        // A fresh file for each case, since AddViewItem appends and would otherwise leave the
        // earlier views in the sequence.
        DcmFileFormat file;
        AddViewItem(*file.getDataset(), DCM_ViewCodeSequence, c.view, c.modifiers);
        ImagePtr image = ImageOver(file);
        std::string view, meaning;
        EXPECT_EQ(image->GetViewCode(Key(DCM_ViewCodeSequence), view, meaning), c.result) << c.name;
        EXPECT_EQ(view, c.letters) << c.name;
    }
}

TEST(ViewCode, MeaningKeepsBlanksAsDashesAndMissingSequenceGivesFalse) {
    DcmFileFormat file;
    AddViewItem(*file.getDataset(), DCM_ViewCodeSequence, {"SRT", "R-10226", "medio-lateral oblique"});
    ImagePtr image = ImageOver(file);
    std::string view, meaning;
    ASSERT_TRUE(image->GetViewCode(Key(DCM_ViewCodeSequence), view, meaning));
    EXPECT_EQ(meaning, "medio-lateral-oblique");
    // The view still holds the letters of the successful call above, so the empty string expected
    // next shows that a failed lookup clears it.
    EXPECT_FALSE(image->GetViewCode(Key(DCM_PartialViewCodeSequence), view, meaning));
    EXPECT_EQ(view, "");

    // With no file holder there is nothing to read, and the call answers false.
    ImagePtr bare = NewImage();
    EXPECT_FALSE(bare->GetViewCode(Key(DCM_ViewCodeSequence), view, meaning));
}

TEST(ViewCode, PartialViewLetters) {
    DcmFileFormat file;
    DcmDataset& dataset = *file.getDataset();
    AddViewItem(dataset, DCM_PartialViewCodeSequence, {"SRT", "R-42191", "superior"});
    AddViewItem(dataset, DCM_PartialViewCodeSequence, {"SRT", "R-404CC", "anterior part"});
    AddViewItem(dataset, DCM_PartialViewCodeSequence, {"DCM", "G-A104", "ignored"});
    AddViewItem(dataset, DCM_PartialViewCodeSequence, {"SRT", "G-A110", nullptr});  // no meaning: passed over
    ImagePtr image = ImageOver(file);
    // The letters go in as well as out: the call extends the view code it is given, here CC.
    std::string letters = "CC", meaning;
    EXPECT_TRUE(image->GetPartialViewCode(Key(DCM_PartialViewCodeSequence), letters, meaning));
    // Superior adds S in front, giving SCC, and the anterior part adds A behind, giving SCCA. The
    // DCM item adds no letter but still supplies the meaning, as the last item that has one.
    EXPECT_EQ(letters, "SCCA");
    EXPECT_EQ(meaning, "ignored");
}

TEST(TagValues, DisplayRawAndMissingValues) {
    FakeHost host;  // names "family, given", dates d.m.Y
    DcmFileFormat file;
    DcmDataset& dataset = *file.getDataset();
    dataset.putAndInsertString(DCM_PatientName, "DOE^JOHN");
    dataset.putAndInsertString(DCM_StudyDate, "20200131");
    dataset.putAndInsertString(DCM_StudyTime, "1234");
    // Present but empty. It reads as found with the text "Empty Value", unlike the absent
    // accession number further down, which is not found.
    dataset.putAndInsertString(DCM_PatientID, "");
    dataset.putAndInsertUint16(DCM_Rows, 512);
    dataset.putAndInsertString(DCM_InstanceNumber, "17");
    ImagePtr image = ImageOver(file);

    struct Case {
        DcmTagKey tag;
        const char* display;
        const char* raw;
    } cases[] = {
        {DCM_PatientName, "DOE, JOHN", "DOE^JOHN"},
        {DCM_StudyDate, "31.01.2020", "20200131"},
        {DCM_StudyTime, "12:34:00", "1234"},
        {DCM_PatientID, "Empty Value", "Empty Value"},
        {DCM_Rows, "512", "512"},
    };
    for (const Case& c : cases) {
        std::string text;
        EXPECT_TRUE(image->GetTagString(Key(c.tag), text));
        EXPECT_EQ(text, c.display) << c.tag.toString();
        EXPECT_TRUE(image->GetTagRawString(Key(c.tag), text));
        EXPECT_EQ(text, c.raw) << c.tag.toString();
        // The fallback text is for absent tags; an empty element still gives its display text.
        EXPECT_EQ(image->GetTagText(Key(c.tag), "none"), c.display);
    }
    // Preset so that the check shows a failed read clearing the caller's string.
    std::string text = "stale";
    EXPECT_FALSE(image->GetTagString(Key(DCM_AccessionNumber), text));
    EXPECT_EQ(text, "");
    EXPECT_EQ(image->GetTagText(Key(DCM_AccessionNumber), "none"), "none");

    uint16_t value = 1;
    EXPECT_TRUE(image->GetTagUint16(Key(DCM_Rows), value));
    EXPECT_EQ(value, 512);
    // Instance Number is stored as text, so this read has to convert "17" to a number.
    EXPECT_TRUE(image->GetTagUint16(Key(DCM_InstanceNumber), value));
    EXPECT_EQ(value, 17);
    EXPECT_FALSE(image->GetTagUint16(Key(DCM_Columns), value));
    // A failed read sets the value to 0 instead of leaving the 17 from the call before.
    EXPECT_EQ(value, 0);
}

// A null column leaves the element out, while "" stores it empty. Both are passed over: an empty
// image laterality gives way to "R", but when it holds "L" the "R" is not looked at. With no
// usable element the result is false and the text is empty.
TEST(TagValues, LateralityTakesTheFirstUsableElement) {
    struct Case {
        const char* imageLaterality;
        const char* laterality;
        const char* frameLaterality;
        bool found;
        const char* expected;
    } cases[] = {
        {"L", "R", nullptr, true, "L"},
        {"", "R", nullptr, true, "R"},
        {nullptr, "", "L", true, "L"},
        {"", "", nullptr, false, ""},
        {nullptr, nullptr, nullptr, false, ""},
    };
    for (const Case& c : cases) {
        DcmFileFormat file;
        DcmDataset& dataset = *file.getDataset();
        if (c.imageLaterality) dataset.putAndInsertString(DCM_ImageLaterality, c.imageLaterality);
        if (c.laterality) dataset.putAndInsertString(DCM_Laterality, c.laterality);
        if (c.frameLaterality) dataset.putAndInsertString(DCM_FrameLaterality, c.frameLaterality);
        ImagePtr image = ImageOver(file);
        std::string text;
        EXPECT_EQ(image->GetLaterality(text), c.found);
        EXPECT_EQ(text, c.expected);
    }
}

TEST(TagValues, WritesValuesAndPrivateFields) {
    DcmFileFormat file;
    file.getDataset()->putAndInsertString(DCM_PatientName, "DOE^JOHN");
    ImagePtr image = ImageOver(file);

    EXPECT_TRUE(image->SetTagValue(Key(DCM_PatientID), "ID-1", -1, EVR_LO));
    std::string text;
    EXPECT_TRUE(image->GetTagRawString(Key(DCM_PatientID), text));
    EXPECT_EQ(text, "ID-1");
    // A VR conflict fails and leaves the value as it was.
    EXPECT_FALSE(image->SetTagValue(Key(DCM_PatientName), "X", -1, EVR_LO));
    EXPECT_TRUE(image->GetTagRawString(Key(DCM_PatientName), text));
    EXPECT_EQ(text, "DOE^JOHN");

    uint32_t tag = 0;
    ASSERT_TRUE(image->GetPrivateFieldTag(QVElement::kAttachmentType, tag));
    EXPECT_EQ(tag >> 16, 0xF215u);
    // Only the low byte is fixed by the element number. The byte above it is the block that the
    // private creator reserves in the dataset, so the test does not pin it to a value.
    EXPECT_EQ(tag & 0xFF, QVElement::kAttachmentType);
    ASSERT_TRUE(image->SetPrivateField(QVElement::kAttachmentType, "report", -1, EVR_LO));
    // Reads through a block over the holder's own dataset, which shows that the value was written
    // there and is visible outside the image's methods.
    CQVPrivateBlock block(image->GetFileHolder()->Dataset());
    OFString stored;
    ASSERT_TRUE(block.FindAndGetString(QVElement::kAttachmentType, stored, false).good());
    EXPECT_EQ(std::string(stored.c_str()), "report");

    // Without a file holder there is no dataset to write to, so the setters and the tag lookup all
    // answer false.
    ImagePtr bare = NewImage();
    EXPECT_FALSE(bare->SetTagValue(Key(DCM_PatientID), "x", -1, EVR_LO));
    EXPECT_FALSE(bare->SetPrivateField(QVElement::kAttachmentType, "x", -1, EVR_LO));
    EXPECT_FALSE(bare->GetPrivateFieldTag(QVElement::kAttachmentType, tag));
}

}  // namespace
