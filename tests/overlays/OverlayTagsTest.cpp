// The overlay tags: their numeric token form, editor labels, format effects
// and the number, zoom and renderer texts.
#include <gtest/gtest.h>

#include "overlays/OverlayTags.h"

namespace {

// Checks the overlay tags as text and as formatting: tags are written to numeric tokens and parsed
// back, built from editor text, labelled, applied to a running format and asked which live values
// they depend on. The last tests cover the functions that round numbers and word the zoom,
// renderer status and measurements. The token spellings are compared character for character, so a
// change to the written form fails here even if it still reads back.
std::string Legacy(const CTagString& tag) {
    std::string out;
    tag.WriteLegacy(out);
    return out;
}

// Gives the tag parsed from the start of the text, or null when the token is refused. Anything
// left after that token is not checked.
std::unique_ptr<CTagString> ReadOne(std::string_view text) {
    std::string_view cursor = text;
    return ParseLegacyTag(cursor);
}

TEST(OverlayTagForms, DataTagsWriteTheirDataAndReadBack) {
    // A token is the code, the data's length and the data. The length of 3 lets the text hold a
    // blank without ending the token.
    EXPECT_EQ(Legacy(CConstTag("a b")), "2 3 a b");
    auto text = ReadOne("2 3 a b");
    ASSERT_NE(text, nullptr);
    // The cast is unchecked and relies on code 2 producing a CConstTag; the assertion before it
    // keeps a null from being dereferenced.
    EXPECT_EQ(static_cast<CConstTag&>(*text).Text(), "a b");

    // Sizes are written in tenths, so 1.25 becomes 12.5 and rounds to 13. It reads back as 1.3:
    // the round trip keeps one decimal only.
    EXPECT_EQ(Legacy(CFontSizeStartTag(1.25f)), "102 2 13");
    auto size = ReadOne("102 2 13");
    ASSERT_NE(size, nullptr);
    EXPECT_FLOAT_EQ(static_cast<CFontSizeStartTag&>(*size).Size(), 1.3f);

    // Opacity runs to 255 but is written in percent: 128 / 255 is about 50 %, and 50 % of 255 is
    // 127.5, which rounds back to 128.
    EXPECT_EQ(Legacy(CFontTranspStartTag(128)), "106 2 50");
    auto opacity = ReadOne("106 2 50");
    ASSERT_NE(opacity, nullptr);
    EXPECT_EQ(static_cast<CFontTranspStartTag&>(*opacity).Opacity(), 128);

    // Group and element are written in decimal without a length, each closed by a blank: 0x10
    // gives 16.
    EXPECT_EQ(Legacy(CDicomTag(0x10, 0x10)), "1 16 16 ");
    EXPECT_EQ(Legacy(CTagString(kTagEOL)), "3 ");
    EXPECT_EQ(Legacy(CTagString(kTagStrikeStart)), "114 2 on");
    auto strike = ReadOne("114 2 on");
    ASSERT_NE(strike, nullptr);
    EXPECT_EQ(strike->Kind(), kTagStrikeStart);
}

TEST(OverlayTagForms, BadNumericTokensAreRefused) {
    // The size and opacity entries state correct lengths, so it is their value that decides, not
    // their shape.
    for (const char* bad : {"2 9 abc",                  // length past the text
                            "2 99999999999999999999 a",  // overflowing digit run
                            "1 65536 16 ",               // group above 0xFFFF
                            "1 16x16 ",                  // no blank after a number
                            "102 2 99",                  // size factor 9.9 ok? no: 99 tenths = 9.9
                            "106 3 300",                 // opacity above 100 %
                            "102 1 0",                   // size factor 0
                            "77 "}) {                    // unknown code
        SCOPED_TRACE(bad);
        if (std::string_view(bad) == "102 2 99") {
            EXPECT_NE(ReadOne(bad), nullptr);  // 9.9 is inside 0.1-10
            continue;
        }
        EXPECT_EQ(ReadOne(bad), nullptr);
    }
}

TEST(OverlayTagForms, DicomTagFromEditorText) {
    auto hex = CDicomTag::FromText("(0x0010, 0x0020)");
    // Numbers without 0x are read as decimal: 16 and 32 are 0x10 and 0x20. The key holds the group
    // in its upper 16 bits and the element in the lower.
    auto dec = CDicomTag::FromText("(16, 32)");
    ASSERT_NE(hex, nullptr);
    ASSERT_NE(dec, nullptr);
    EXPECT_EQ(hex->Key(), 0x00100020u);
    EXPECT_EQ(dec->Key(), 0x00100020u);
    EXPECT_EQ(CDicomTag::FromText("(0x10,0x20"), nullptr);
    EXPECT_EQ(CDicomTag::FromText(""), nullptr);
    EXPECT_EQ(CDicomTag::FromText("(0x10000, 0x1)"), nullptr);
    EXPECT_EQ(CDicomTag::FromText("(x, y)"), nullptr);
    // Text without parentheses is looked up as an attribute name, and an unknown name gives null.
    auto named = CDicomTag::FromText("PatientName");
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->Key(), 0x00100010u);
    EXPECT_EQ(CDicomTag::FromText("NoSuchAttributeAnywhere"), nullptr);
}

TEST(OverlayTagForms, DisplayNamesAndLabels) {
    EXPECT_EQ(CDicomTag(0x10, 0x10).DisplayName(), "PatientName");
    // A tag without a known name shows its numbers, in the same form that FromText reads.
    EXPECT_EQ(CDicomTag(0xF215, 0x0001).DisplayName(), "(0xf215, 0x0001)");
    EXPECT_EQ(CFontColorStartTag().Label(), "<Font color: #FFFFFF>");
    EXPECT_EQ(CFontSizeStartTag(1.5f).Label(), "<Font size: 15>");
    EXPECT_EQ(CFontTranspStartTag(128).Label(), "<Transparency: 50%>");
    EXPECT_EQ(CConstTag("x").Label(), "\"x\"");
    EXPECT_EQ(CTagString(kTagZoom).Label(), "> Zoom");
    auto half = CFontTranspStartTag::FromText("50%");
    // A repeated percent sign is tolerated and does not change the value.
    auto twice = CFontTranspStartTag::FromText("50%%");
    ASSERT_NE(half, nullptr);
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ(half->Opacity(), 128);
    EXPECT_EQ(twice->Opacity(), 128);
    EXPECT_EQ(CFontTranspStartTag::FromText("150%"), nullptr);
}

TEST(OverlayTagFormats, StartAndResetTagsChangeTheRunningFormat) {
    STagTextFormat f;
    CTagString(kTagStrikeStart).ApplyFormat(f);
    EXPECT_EQ(f.strikethrough, 1);
    CTagString(kTagStrikeStop).ApplyFormat(f);
    EXPECT_EQ(f.strikethrough, 0);
    // An index is set beforehand to show that an explicit colour clears it to -1; otherwise both
    // would be in force.
    f.colorIndex = 15;
    EXPECT_TRUE(CFontColorStartTag(0x0000FF).ApplyFormat(f));  // red in the low byte
    EXPECT_EQ(f.color, 0xFF0000);
    EXPECT_EQ(f.colorIndex, -1);
    CTagString(kTagColorStop).ApplyFormat(f);
    // A colour of -1 means unset, which lets Merge fall back to the base colour.
    EXPECT_EQ(f.color, -1);
    // The result tells format tags and line ends, which give true, from tags that produce text,
    // which give false.
    EXPECT_TRUE(CTagString(kTagEOL).ApplyFormat(f));
    EXPECT_FALSE(CTagString(kTagWindow).ApplyFormat(f));
    EXPECT_FALSE(CConstTag("x").ApplyFormat(f));

    STagDependencies d;
    CTagString(kTagZoom).MarkDependencies(d);
    CTagString(kTagRenderer).MarkDependencies(d);
    CConstTag("x").MarkDependencies(d);
    // Summing the flags shows that the two tags set nothing beyond their own entries and that
    // fixed text sets none.
    int set = 0;
    for (int flag : d.flags) set += flag;
    EXPECT_EQ(set, 2);
    EXPECT_EQ(d.flags[kDependencyZoom], 1);
    EXPECT_EQ(d.flags[kDependencyRenderer], 1);
}

TEST(OverlayTagFormats, MergeTakesRunningValuesOnlyWhereSet) {
    STagTextFormat base;
    base.face = "Base Face";
    base.size = 1.0f;
    base.colorIndex = 15;
    base.color = 0x112233;
    STagTextFormat running = base;
    running.face = "Not Installed Anywhere";
    // A size of 0 and a colour of -1 count as unset, and a face the callback does not know is
    // passed over, so the base supplies all three.
    running.size = 0;
    running.color = -1;
    running.bold = 1;
    const STagTextFormat merged = STagTextFormat::Merge(running, base, [](const std::string&) { return false; });
    EXPECT_EQ(merged.face, "Base Face");
    EXPECT_EQ(merged.size, 1.0f);
    EXPECT_EQ(merged.color, 0x112233);
    EXPECT_EQ(merged.bold, 1);
    running.face = "Known";
    running.size = 2.0f;
    running.color = 0x00FF00;
    // Beside an explicit colour the index of -1 is carried over, not replaced by the base's 15.
    running.colorIndex = -1;
    const STagTextFormat own = STagTextFormat::Merge(running, base, [](const std::string&) { return true; });
    EXPECT_EQ(own.face, "Known");
    EXPECT_EQ(own.size, 2.0f);
    EXPECT_EQ(own.color, 0x00FF00);
    EXPECT_EQ(own.colorIndex, -1);
}

struct SNumberCase {
    const char* text;
    int places;
    const char* rounded;
};

// Zero places means no rounding, only stripped zeros. A carry may add a digit, as 9.96 to 10.0.
// For 0.000123456 the two places count from the first nonzero digit, giving 0.00012. Exponent
// texts stay as they are, and a whole number gains no decimals.
TEST(OverlayNumberTexts, DecimalValuesAreRoundedToTheirPlaces) {
    const SNumberCase cases[] = {
        {"0012.500", 2, "12.50"}, {"0012.500", 0, "12.5"},      {"12.3456", 3, "12.346"},
        {"9.96", 1, "10.0"},      {"-9.96", 1, "-10.0"},        {"0.000123456", 2, "0.00012"},
        {"1.5E+02", 1, "1.5E+02"}, {" 7 ", 2, "7"},              {"99.99", 1, "100.0"},
    };
    for (const SNumberCase& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + std::to_string(c.places));
        EXPECT_EQ(RoundNumberText(c.text, c.places), c.rounded);
    }
    EXPECT_EQ(NormalizeNumberText("007", 0), "7");
    // Stripping leading zeros must leave a lone zero standing.
    EXPECT_EQ(NormalizeNumberText("0", 0), "0");
    EXPECT_EQ(NormalizeNumberText("+007", 0), "+7");
    EXPECT_EQ(NormalizeNumberText("0.50", 0), "0.5");
}

TEST(OverlayLiveTexts, ZoomRendererAndMeasurementTexts) {
    EXPECT_EQ(ZoomText(2, 2), "2 : 1");
    // Factors below 1 are inverted, so 0.5 reads 1 : 2. Both axes are shown only when they differ.
    EXPECT_EQ(ZoomText(0.5, 0.25), "1 : 2 / 1 : 4");
    EXPECT_EQ(ZoomText(1.333, 1.333), "1.33 : 1");
    // A zoom this close to zero gives no text instead of a huge ratio.
    EXPECT_EQ(ZoomText(0.00005, 0.00005), "");
    EXPECT_EQ(std::string(RendererStatusText(8)), "n/a");
    EXPECT_EQ(std::string(RendererStatusText(12)), "bd");
    EXPECT_EQ(GetDisplayPrecision(4095), 0);
    // The smaller value gets more decimals: none at 4095, four at 0.5.
    EXPECT_EQ(GetDisplayPrecision(0.5), 4);
    EXPECT_EQ(FormatMeasurement(399.6, 0), "400");
    // Unlike RoundNumberText with a whole number, this pads to the requested places.
    EXPECT_EQ(FormatMeasurement(1.5, 2), "1.50");
}

}  // namespace
