/*
 * Feeds raw ISO 2022 byte strings to the decoder and whole datasets to the converter built for
 * them. The first test checks single values with the two flags that set the starting state and the
 * delimiters. The second checks which character set declarations count as Japanese, then that a
 * dataset is converted completely or not at all.
 */
#include <gtest/gtest.h>

#include <string>

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>

#include "dicom/JapaneseText.h"

namespace {

struct DecodeCase {
    const char* what;
    const char* in;
    // True where bytes from 0xA1 up mean half-width katakana before any escape: 0xD4 is then
    // U+FF94.
    bool firstIsKatakana;
    bool personName;
    bool decodes;
    const char* utf8;
};

// Escape sequences switch the code sets; delimiters return to the initial
// state; anything outside the active set is refused, not guessed.
TEST(JapaneseText, DecodesIso2022Runs) {
    const DecodeCase cases[] = {
        {"katakana then kanji", "\xD4\xCF\xC0\xDE^\x1B$B;3ED\x1B(B", true, true, true,
         "\xEF\xBE\x94\xEF\xBE\x8F\xEF\xBE\x80\xEF\xBE\x9E^\xE5\xB1\xB1\xE7\x94\xB0"},
        {"supplementary kanji (IR 159)", "\x1B$(D0!\x1B(B", false, false, true, "\xE4\xB8\x82"},
        {"designated katakana", "\x1B)I\xD4^A", false, true, true, "\xEF\xBE\x94^A"},
        {"katakana designation ends at a name delimiter", "\x1B)I\xD4^\xD4", false, true, false, ""},
        {"but not in other text", "\x1B)I\xD4^\xD4", false, false, true, "\xEF\xBE\x94^\xEF\xBE\x94"},
        {"unknown escape", "\x1B$)CA", false, false, false, ""},
        {"high byte without katakana", "A\xB1", false, false, false, ""},
        {"half a kanji at the end", "\x1B$B;", false, false, false, ""},
        {"delimiter inside two-byte mode", "\x1B$B;3\\ED", false, false, false, ""},
        {"escape cut short", "AB\x1B$", false, false, false, ""},
    };
    for (const DecodeCase& c : cases) {
        // The preset text shows that a refused value leaves the output untouched.
        std::string out = "unchanged";
        EXPECT_EQ(DecodeJapaneseIso2022(c.in, c.firstIsKatakana, c.personName, out), c.decodes) << c.what;
        EXPECT_EQ(out, c.decodes ? std::string(c.utf8) : std::string("unchanged")) << c.what;
    }
}

TEST(JapaneseText, ConvertsTheDatasetOrLeavesItAsItWas) {
    EXPECT_TRUE(IsJapaneseIso2022("ISO 2022 IR 13\\ISO 2022 IR 87"));
    // An empty first value is accepted, but the single value IR 13 above a second one is not
    // enough, and one foreign set refuses the whole list.
    EXPECT_TRUE(IsJapaneseIso2022("\\ISO 2022 IR 87"));
    EXPECT_FALSE(IsJapaneseIso2022("ISO 2022 IR 13"));
    EXPECT_FALSE(IsJapaneseIso2022("\\ISO 2022 IR 87\\ISO 2022 IR 149"));

    DcmDataset dataset;
    dataset.putAndInsertString(DCM_SpecificCharacterSet, "ISO 2022 IR 13\\ISO 2022 IR 87");
    dataset.putAndInsertString(DCM_PatientName, "\xD4\xCF\xC0\xDE^\x1B$B;3ED\x1B(B");
    dataset.putAndInsertString(DCM_StudyDescription, "\x1B$B;3\x1B(B");
    ASSERT_TRUE(ConvertJapaneseToUTF8(dataset).good());
    OFString text;
    dataset.findAndGetOFString(DCM_StudyDescription, text);
    EXPECT_EQ(std::string(text.c_str()), "\xE5\xB1\xB1");
    dataset.findAndGetOFString(DCM_SpecificCharacterSet, text);
    // ISO_IR 192 is DICOM's term for UTF-8. It has to change together with the texts, or a reader
    // would decode them by the old sets.
    EXPECT_EQ(std::string(text.c_str()), "ISO_IR 192");

    DcmDataset broken;
    broken.putAndInsertString(DCM_SpecificCharacterSet, "\\ISO 2022 IR 87");
    broken.putAndInsertString(DCM_StudyDescription, "\x1B$B;3\x1B(B");
    // With an empty first character set the byte 0xB1 has no meaning, so this value fails.
    // StudyDescription has the lower tag and would already be changed if values were stored one by
    // one as they decode.
    broken.putAndInsertString(DCM_PatientName, "A\xB1");
    EXPECT_TRUE(ConvertJapaneseToUTF8(broken).bad());
    broken.findAndGetOFString(DCM_StudyDescription, text);
    EXPECT_EQ(std::string(text.c_str()), "\x1B$B;3\x1B(B") << "nothing converted when one value fails";
}

}  // namespace
