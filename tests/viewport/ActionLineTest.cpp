// Reading action lines: words, verbs, fields of every kind, the verbs that
// read their own way, and texts cut short.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewport/ActionLine.h"

namespace {

std::vector<SActionCall> ReadAll(const std::string& text) {
    std::vector<SActionCall> calls;
    ReadActionLines(text, [&](const SActionCall& call) { calls.push_back(call); });
    return calls;
}

std::vector<std::string> Verbs(const std::string& text) {
    std::vector<std::string> verbs;
    for (const SActionCall& call : ReadAll(text)) verbs.push_back(call.verb);
    return verbs;
}

TEST(ActionLineReader, VerbsAreWholeCaseSensitiveWordsAndCutActionsEndTheText) {
    const struct {
        const char* text;
        std::vector<std::string> verbs;
    } cases[] = {
        {"", {}},
        {" \t\r\n  ", {}},
        {"flipx 1", {}},
        {"FlipX 1 FlipY 1", {"FlipX", "FlipY"}},
        {"FlipX 1\r\n\r\n\tFlipY 0", {"FlipX", "FlipY"}},
        {"FlipX 1 FlipX", {"FlipX"}},
        // An unknown verb's fields are skipped as words.
        {"SnapToBorder 3 4 1 FlipX 1", {"FlipX"}},
        {"FlipXY 1 RotateLeft 0", {"RotateLeft"}},
        // A cut action drops the rest of the text too.
        {"TileMode 2 2 0 FlipX 1", {"TileMode"}},
        {"CinePhase 3 1 FlipX 1", {"CinePhase"}},
        {"CinePhase 3 1", {}},
        {"ShiftLightWindowLevelStart ResetRoi CenterImage 1", {"ShiftLightWindowLevelStart", "ResetRoi", "CenterImage"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Verbs(c.text), c.verbs) << '"' << c.text << '"';
    EXPECT_EQ(ActionLineVerbs().size(), 53u);
}

TEST(ActionLineReader, NumbersAreReadFromTheStartOfTheirWord) {
    auto calls = ReadAll("CinePhase -5x 7 0 TileMode 99999999999 -99999999999 2 abc");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].ints, (std::vector<int32_t>{-5, 1, 0}));  // flags are 0 or 1
    EXPECT_EQ(calls[1].ints, (std::vector<int32_t>{INT32_MAX, INT32_MIN, 1, 0}));

    // Reals: decimal only; nothing that is not a finite number gets through.
    const struct {
        const char* word;
        double value;
    } reals[] = {{"4.000000e+02", 400.0}, {"-3.5", -3.5}, {"1e", 1.0},   {".5", 0.5},  {"nan", 0.0},
                 {"inf", 0.0},            {"-infinity", 0.0}, {"1e999", 0.0}, {"0x10", 0.0}, {"+7.25e-1x", 0.725}};
    for (const auto& r : reals) {
        calls = ReadAll(std::string("UseLightWindow ") + r.word + " 1");
        ASSERT_EQ(calls.size(), 1u) << r.word;
        EXPECT_DOUBLE_EQ(calls[0].reals[0], r.value) << r.word;
    }
}

TEST(ActionLineReader, TextFieldsRestOfLineAndTheCropNumbers) {
    auto calls = ReadAll("UpdateAnnotation 0 2 Left+kidney%2c+upper 1");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].texts, (std::vector<std::string>{"Left kidney, upper"}));
    EXPECT_EQ(calls[0].ints, (std::vector<int32_t>{0, 2, 1}));

    // The name keeps its blanks; reading goes on at the next line.
    calls = ReadAll("SetLightSettingName \t Lung  wide &amp; soft\r\nFlipX 1");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].texts, (std::vector<std::string>{"Lung  wide &amp; soft"}));
    EXPECT_EQ(calls[1].verb, "FlipX");
    calls = ReadAll("SetLightSettingName\nFlipY 1");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].texts, (std::vector<std::string>{""}));

    // UIDs stand as they are.
    calls = ReadAll("ApplyPSData 1.2.3%41 1");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].texts, (std::vector<std::string>{"1.2.3%41"}));

    calls = ReadAll("SetRoi 0 10 10 100 100");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].ints, (std::vector<int32_t>{0, 10, 10, 100, 100}));
    EXPECT_TRUE(ReadAll("SetRoi 0 10 10").empty());
    EXPECT_EQ(Verbs("SetRoi 0 10 10 FlipX 1"), (std::vector<std::string>{"FlipX"}));
    // The numbers may span lines; the ones after the first are skipped words.
    EXPECT_EQ(Verbs("SetRoi 1\n2 3\r\n4 5 FlipY 1"), (std::vector<std::string>{"SetRoi", "FlipY"}));
}

std::string LutText(const char* head, int values, const char* tail) {
    std::string text = head;
    for (int i = 0; i < values; ++i) text += " " + std::to_string(i % 7 == 0 ? 70000 + i : i);
    return text + tail;
}

TEST(ActionLineReader, LookUpTablesTakeTheirCountOfEntries) {
    // 8 bits, count 0: the full 256 entries, kept as bytes.
    auto calls = ReadAll(LutText("UseLightVOILUT %2aNULL%2a %2ANULL%2A 8 0 0", 256, " 1 FlipX 1"));
    ASSERT_EQ(calls.size(), 2u);
    const SActionLineLUT& lut = calls[0].lut;
    EXPECT_FALSE(lut.hasFirstText);
    EXPECT_FALSE(lut.hasSecondText);
    ASSERT_EQ(lut.entries.size(), 256u);
    EXPECT_EQ(lut.entries[5], 5);
    EXPECT_EQ(lut.entries[7], (70000 + 7) & 0xFF);
    EXPECT_EQ(calls[0].ints, (std::vector<int32_t>{1}));

    // 12 bits, count 0: 65536 16-bit entries.
    calls = ReadAll(LutText("UseLightSettingVOILUT Table+A VOI 12 -1024 0", 65536, " 1 0 1"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].lut.firstText, "Table A");
    EXPECT_EQ(calls[0].lut.secondText, "VOI");
    EXPECT_EQ(calls[0].lut.firstMapped, -1024);
    ASSERT_EQ(calls[0].lut.entries.size(), 65536u);
    EXPECT_EQ(calls[0].lut.entries[65535], 65535);
    EXPECT_EQ(calls[0].ints, (std::vector<int32_t>{1, 0, 1}));

    // More entries than the table holds: read, the surplus dropped.
    calls = ReadAll(LutText("UseLightVOILUT a b 8 0 300", 300, " 0"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].lut.entries.size(), 256u);
    EXPECT_EQ(calls[0].ints, (std::vector<int32_t>{0}));
    // A partial table: the rest is zero. A table cut short: nothing.
    calls = ReadAll(LutText("UseLightVOILUT a b 8 0 3", 3, " 1"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].lut.entries[2], 2);
    EXPECT_EQ(calls[0].lut.entries[3], 0);
    EXPECT_TRUE(ReadAll(LutText("UseLightVOILUT a b 8 0 0", 200, " 1")).empty());
    EXPECT_TRUE(ReadAll("UseLightVOILUT a b 8 0 1000000000 1 2 3").empty());
}

}  // namespace
