#include <gtest/gtest.h>

#include "layout/HangingProtocol.h"

using hpElements::CHangingProtocol;

TEST(HangingProtocol, BuiltInSmartGridReadsOneScriptedScreen) {
    CHangingProtocol hp;
    hp.LoadFromText("", "<HP><Version>6</Version><Name>~ Smart Grid</Name><Data><VirtualHP><VID>0</VID><Name>1</Name>"
                        "<RebuildPS>3</RebuildPS><ShowAllLocalizer>1</ShowAllLocalizer><ShowAllHasmark>0</ShowAllHasmark>"
                        "<Script>StackSeries( 5);</Script></VirtualHP></Data></HP>");
    ASSERT_EQ(hp.screens.size(), 1u);
    EXPECT_EQ(hp.screens[0]->Name, "1");
    EXPECT_EQ(hp.screens[0]->ShowAllLocalizer, 1);
    EXPECT_EQ(hp.screens[0]->ShowAllHasmark, 0);
    EXPECT_EQ(hp.screens[0]->Script, "StackSeries( 5);");
    EXPECT_TRUE(hp.screens[0]->monitors.empty());
    EXPECT_EQ(hp.Detailed, 0);
}

TEST(HangingProtocol, WrittenRecordsReadBack) {
    CHangingProtocol hp;
    hp.Modality = "MG OT";
    hp.AddMonitorData(0, 0, "(0 (0 )(0 )(1 0 0 1 0 1 v)0 )");
    hp.AddMonitorData(0, 2, "*");
    hp.AddMonitorData(1, 0, "x <&> y");
    hp.GetScreen(1)->SmartLink = "links";
    hp.GetScreen(1)->ScreenLink = "0 1 0 2 ";
    hp.GetScreen(1)->ActiveMonID = 3;
    const std::string text = hp.ToXmlText();
    EXPECT_EQ(text.find("Detailed"), std::string::npos);  // Detailed -1: no marker, no ActiveHP

    CHangingProtocol back;
    back.LoadFromText("", text);
    ASSERT_EQ(back.screens.size(), 2u);
    EXPECT_EQ(back.Modality, "MG OT");
    EXPECT_EQ(back.ActiveHP, 0);
    EXPECT_EQ(back.GetMonitorData(0, 0), "(0 (0 )(0 )(1 0 0 1 0 1 v)0 )");
    EXPECT_EQ(back.GetMonitorData(0, 1), "");
    EXPECT_EQ(back.GetMonitorData(0, 2), "*");
    EXPECT_EQ(back.GetMonitorData(1, 0), "x <&> y");
    EXPECT_EQ(back.GetScreen(1)->SmartLink, "links");
    EXPECT_EQ(back.GetScreen(1)->ScreenLink, "0 1 0 2 ");
    EXPECT_EQ(back.GetScreen(1)->ActiveMonID, 3);
    EXPECT_EQ(back.GetScreen(1)->ShowAllLocalizer, -1);
    // An empty monitor slot reads back as a monitor with an empty page text;
    // from then on the text is stable.
    CHangingProtocol again;
    again.LoadFromText("", back.ToXmlText());
    EXPECT_EQ(again.ToXmlText(), back.ToXmlText());

    back.Detailed = 1;
    back.ActiveHP = 1;
    CHangingProtocol detailed;
    detailed.LoadFromText("", back.ToXmlText());
    EXPECT_EQ(detailed.Detailed, 1);
    EXPECT_EQ(detailed.ActiveHP, 1);
}

TEST(HangingProtocol, MissingNamesMonitorsAndScreens) {
    CHangingProtocol hp;
    hp.LoadFromText("", "<HP><Data><VirtualHP/><VirtualHP><Monitor><MRebuildPS>x</MRebuildPS></Monitor></VirtualHP>"
                        "</Data></HP>");
    ASSERT_EQ(hp.screens.size(), 2u);
    EXPECT_EQ(hp.screens[0]->Name, "1");
    EXPECT_EQ(hp.screens[1]->Name, "2");
    ASSERT_EQ(hp.screens[1]->monitors.size(), 1u);
    EXPECT_EQ(hp.GetMonitorData(1, 0), "");
    EXPECT_EQ(hp.ToXmlText().find("MRebuildPS"), std::string::npos);

    CHangingProtocol sparse;
    sparse.AddMonitorData(3, 1, "page");
    ASSERT_EQ(sparse.screens.size(), 4u);
    EXPECT_EQ(sparse.screens[0], nullptr);
    EXPECT_EQ(sparse.screens[3]->Name, "4");
    EXPECT_EQ(sparse.screens[3]->monitors[0], nullptr);
    EXPECT_EQ(sparse.GetMonitorData(3, 1), "page");
    EXPECT_EQ(sparse.GetMonitorData(9, 0), "");
    EXPECT_EQ(sparse.GetMonitorData(3, -1), "");
    // Far-off indices from stored text do not make the record grow without bound.
    sparse.AddMonitorData(1 << 30, 0, "x");
    sparse.AddMonitorData(0, 1 << 30, "x");
    EXPECT_EQ(sparse.screens.size(), 4u);
}

TEST(HangingProtocol, ShortFormsGoToTheInstalledParser) {
    struct SParser final : hpElements::IShortFormParser {
        void Parse(CHangingProtocol& record, std::string_view text) override {
            seen = std::string(text);
            record.AddMonitorData(0, 0, "short");
        }
        std::string seen;
    } parser;
    CHangingProtocol hp;
    hp.LoadFromText("", "5 (layoutname X)");
    EXPECT_TRUE(hp.screens.empty());  // no parser: nothing read
    hpElements::SetShortFormParser(&parser);
    hp.LoadFromText("", "5 (layoutname X)");
    hpElements::SetShortFormParser(nullptr);
    EXPECT_EQ(parser.seen, "5 (layoutname X)");
    EXPECT_EQ(hp.GetMonitorData(0, 0), "short");
    CHangingProtocol empty;
    empty.LoadFromText("", "");
    EXPECT_TRUE(empty.screens.empty());
}

TEST(HangingProtocol, PageTextsOutsideAMonitorAreIgnored) {
    CHangingProtocol hp;
    hp.LoadFromText("", "<HP><Data><VirtualHP><MData>stray</MData><MRebuildPS>x</MRebuildPS><Monitor><Monitor>"
                        "<MData>inner</MData></Monitor><MData>page</MData></Monitor></VirtualHP></Data></HP>");
    ASSERT_EQ(hp.screens.size(), 1u);
    ASSERT_EQ(hp.screens[0]->monitors.size(), 1u);
    EXPECT_EQ(hp.GetMonitorData(0, 0), "page");
    EXPECT_EQ(hp.Modality, "");
}
