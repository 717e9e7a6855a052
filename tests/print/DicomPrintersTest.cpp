#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "print/DicomPrinters.h"

namespace {

TEST(DicomPrinters, ListValuesSplitAtBackslashes) {
    using V = std::vector<std::string>;
    struct SCase {
        const char* value;
        V values;
    };
    const SCase cases[] = {
        {"8INX10IN\\\\14INX17IN\\A4", {"8INX10IN", "\\14INX17IN", "A4"}},
        {"\\\\A\\B", {"\\A", "B"}},
        {"A\\\\\\B", {"A", "B"}},  // three backslashes mark nothing
        {"\\\\", {}},
        {"", {}},
        {"ONE", {"ONE"}},
    };
    for (const SCase& c : cases) EXPECT_EQ(SplitPrinterList(c.value), c.values) << c.value;
    EXPECT_EQ(SplitPrinterList(std::string(5000, 'x')).front().size(), kMaxPrinterValueBytes);
    std::string many;
    for (int i = 0; i < 1000; ++i) many += "v\\";
    EXPECT_EQ(SplitPrinterList(many).size(), kMaxPrinterListValues);
}

TEST(DicomPrinters, FilmAspects) {
    struct SCase {
        const char* text;
        double aspect;
    };
    const SCase cases[] = {
        {"8INX10IN", 1.25},  {"\\14INX17IN", 17.0 / 14.0}, {"A4", 297.0 / 210.0}, {"\\A4", 297.0 / 210.0},
        {"A3", 420.0 / 297.0}, {"8_5INX11IN", 11.0 / 8.5},   {"14IN", 0},         {"0INX17IN", 0},
        {"XX", 0},           {"", 0},                       {"1_2_3X4", 4.0 / 1.2},
    };
    for (const SCase& c : cases) EXPECT_DOUBLE_EQ(FilmSizeAspect(c.text), c.aspect) << c.text;
    EXPECT_TRUE(std::isfinite(FilmSizeAspect("1" + std::string(400, '0') + "X1")));
}

TEST(DicomPrinters, PrintersOfTheConfiguration) {
    const std::string config =
        "[[GENERAL]]\n"
        "[NETWORK]\nPORT = 104\n"
        "[[COMMUNICATION]]\n"
        "[ DRYLASER ]\n"
        "TYPE =  printer \n"
        "SupportsTrim = yes\n"
        "SUPPORTSDECIMATECROP = maybe\n"
        "ANNOTATION = 1\n"
        "SESSIONLABELANNOTATION = ON\n"
        "DISPLAYFORMAT = 1,1\\2,2\\\\3,4\n"
        "FILMSIZEID = 8INX10IN\\\\14INX17IN\\A4\n"
        "MEDIUMTYPE = PAPER\\BLUE FILM\n"
        "Configuration_1 = PERCEPTION_LUT=OEM001\\x\n"
        "xConfiguration_Other = B\n"
        "[STORE]\n"
        "TYPE = STORAGE\n"
        "[PAPER]\n"
        "TYPE = PRINTER\n";
    const auto printers = ReadDicomPrinters(config);
    ASSERT_EQ(printers.size(), 2u);
    const SPrinterCapabilities& dry = printers[0];
    EXPECT_EQ(dry.name, "DRYLASER");
    EXPECT_TRUE(dry.supportsTrim);
    EXPECT_FALSE(dry.supportsDecimateCrop);
    EXPECT_TRUE(dry.annotation);
    EXPECT_TRUE(dry.sessionLabelAnnotation);
    EXPECT_EQ(dry.displayFormats, (std::vector<std::string>{"1,1", "2,2", "\\3,4"}));
    EXPECT_EQ(dry.mediumTypes, (std::vector<std::string>{"PAPER", "BLUE FILM"}));
    ASSERT_EQ(dry.filmSizes.size(), 3u);
    EXPECT_EQ(dry.filmSizes[1].first, "\\14INX17IN");
    EXPECT_DOUBLE_EQ(dry.filmSizes[1].second, 17.0 / 14.0);
    EXPECT_DOUBLE_EQ(dry.filmSizes[2].second, 297.0 / 210.0);
    // Whole values, unsplit, of every key naming Configuration_.
    EXPECT_EQ(dry.configurationInfos, (std::vector<std::string>{"PERCEPTION_LUT=OEM001\\x", "B"}));
    EXPECT_EQ(printers[1].name, "PAPER");
    EXPECT_TRUE(printers[1].filmSizes.empty());

    EXPECT_TRUE(ReadDicomPrinters("").empty());
    EXPECT_TRUE(ReadDicomPrinters("[[GENERAL]]\n[A]\nTYPE=PRINTER\n").empty());
    EXPECT_TRUE(LoadDicomPrinters("/nonexistent/dpr.cfg").empty());
}

}  // namespace
