/*
 * Loads hanging protocol records from their stored forms and checks the screens, monitor page
 * texts and flags that come out. LoadFromText takes tagged text, a bracketed tree or older lines
 * that begin with a level number, and fills the same record from each, while ToXmlText writes the
 * tagged form. Page texts are kept as plain strings under a screen and a monitor index and are not
 * interpreted here. Other tests feed gaps, misplaced tags and very large indexes, which must
 * neither fail a read nor make the record grow past its limits.
 */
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
    // The text has no Detailed tag, and loading it gives 0, not the -1 that a fresh record holds.
    EXPECT_EQ(hp.Detailed, 0);
}

TEST(HangingProtocol, WrittenRecordsReadBack) {
    CHangingProtocol hp;
    hp.Modality = "MG OT";
    hp.AddMonitorData(0, 0, "(0 (0 )(0 )(1 0 0 1 0 1 v)0 )");
    // Monitor 1 is skipped on purpose, to leave an empty slot between two filled ones.
    hp.AddMonitorData(0, 2, "*");
    // The angle brackets and the ampersand have meaning in XML, so this text comes back unchanged
    // only if the writer escapes it and the reader undoes that.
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
    // The flag was not set on this screen, and -1 keeps that state apart from a stored 0 or 1.
    EXPECT_EQ(back.GetScreen(1)->ShowAllLocalizer, -1);
    // An empty monitor slot reads back as a monitor with an empty page text;
    // from then on the text is stable.
    CHangingProtocol again;
    // The comparison is with the second writing, not the first, because the empty slot has become
    // a real monitor in between.
    again.LoadFromText("", back.ToXmlText());
    EXPECT_EQ(again.ToXmlText(), back.ToXmlText());

    // ActiveHP is written together with the Detailed marker, so both must be set for the value 1
    // to come back.
    back.Detailed = 1;
    back.ActiveHP = 1;
    CHangingProtocol detailed;
    detailed.LoadFromText("", back.ToXmlText());
    EXPECT_EQ(detailed.Detailed, 1);
    EXPECT_EQ(detailed.ActiveHP, 1);
}

TEST(HangingProtocol, MissingNamesMonitorsAndScreens) {
    CHangingProtocol hp;
    // Screens without a name are named by their place, counted from 1. The monitor holds a tag but
    // no page text, so it exists and reads as empty, and the tag is not written out again.
    hp.LoadFromText("", "<HP><Data><VirtualHP/><VirtualHP><Monitor><MRebuildPS>x</MRebuildPS></Monitor></VirtualHP>"
                        "</Data></HP>");
    ASSERT_EQ(hp.screens.size(), 2u);
    EXPECT_EQ(hp.screens[0]->Name, "1");
    EXPECT_EQ(hp.screens[1]->Name, "2");
    ASSERT_EQ(hp.screens[1]->monitors.size(), 1u);
    EXPECT_EQ(hp.GetMonitorData(1, 0), "");
    EXPECT_EQ(hp.ToXmlText().find("MRebuildPS"), std::string::npos);

    CHangingProtocol sparse;
    // Adding to screen 3 grows the list to four and creates that screen alone. The slots before it
    // stay null, so code that walks the screens or monitors must test each pointer.
    sparse.AddMonitorData(3, 1, "page");
    ASSERT_EQ(sparse.screens.size(), 4u);
    EXPECT_EQ(sparse.screens[0], nullptr);
    EXPECT_EQ(sparse.screens[3]->Name, "4");
    EXPECT_EQ(sparse.screens[3]->monitors[0], nullptr);
    EXPECT_EQ(sparse.GetMonitorData(3, 1), "page");
    // Reading outside the lists, beyond the end or below zero, gives an empty text and adds
    // nothing.
    EXPECT_EQ(sparse.GetMonitorData(9, 0), "");
    EXPECT_EQ(sparse.GetMonitorData(3, -1), "");
    // Far-off indices from stored text do not make the record grow without bound.
    sparse.AddMonitorData(1 << 30, 0, "x");
    sparse.AddMonitorData(0, 1 << 30, "x");
    EXPECT_EQ(sparse.screens.size(), 4u);
}

TEST(HangingProtocol, PageTextsOutsideAMonitorAreIgnored) {
    CHangingProtocol hp;
    // One text lies directly in the screen and one in a monitor nested in another. Neither may
    // replace the outer monitor's own text, and the nested monitor must not be counted as a second
    // one.
    hp.LoadFromText("", "<HP><Data><VirtualHP><MData>stray</MData><MRebuildPS>x</MRebuildPS><Monitor><Monitor>"
                        "<MData>inner</MData></Monitor><MData>page</MData></Monitor></VirtualHP></Data></HP>");
    ASSERT_EQ(hp.screens.size(), 1u);
    ASSERT_EQ(hp.screens[0]->monitors.size(), 1u);
    EXPECT_EQ(hp.GetMonitorData(0, 0), "page");
    EXPECT_EQ(hp.Modality, "");
}

TEST(HangingProtocol, TreeFormReadsHeaderAndScreens) {
    struct SCase {
        const char* header;
        const char* modality;
        int detailed;
        int openAll;
    };
    const SCase cases[] = {
        {"(modality[ MG OT ])", "MG OT", 0, 0},
        {"(modality[ ])", "", 0, 0},
        {"(Detailed 1) (modality[ CT ])", "CT", 1, 0},
        {"(OpenAllStudiesPSLinked) (layoutname (~ X))", "", 0, 4},
        {"(OpenAllStudiesLinked)", "", 0, 3},
    };
    for (const SCase& c : cases) {
        CHangingProtocol hp;
        // An old value shows the difference between a header without a modality, which leaves it
        // alone, and "modality[ ]", which clears it.
        hp.Modality = "old";
        // Row gives the screen and Col the monitor. Of the three numbers after them, the second
        // and third are the localizer and hasmark flags, so "0 1 0" sets them to 1 and 0. The page
        // text comes next, then the two link texts.
        hp.LoadFromText("", std::string("(5 (layoutname (~ Smart Grid)) ") + c.header +
                                " () ((Row 0 Col 0 0 1 0 (0 (0 )(0 )(1 0 0 1 0 1 v)0 ) (1 1 0 ) (0 1 ))"
                                " (Row 1 Col 1 0 0 1 (0 (0 )(0 )(0 )))"
                                " (Row x Col 0 0 0 0 *)))");
        SCOPED_TRACE(c.header);
        EXPECT_EQ(hp.level, 5);
        // An empty expected modality is ambiguous, so the header is searched for the word to tell
        // whether the old value should remain.
        EXPECT_EQ(hp.Modality, c.modality == std::string() && std::string(c.header).find("modality") == std::string::npos
                                   ? "old"
                                   : c.modality);
        EXPECT_EQ(hp.Detailed, c.detailed);
        EXPECT_EQ(hp.OpenAllStudies, c.openAll);
        ASSERT_EQ(hp.screens.size(), 2u);  // the entry whose screen is no number is skipped
        EXPECT_EQ(hp.GetMonitorData(0, 0), "(0 (0 )(0 )(1 0 0 1 0 1 v)0 )");
        EXPECT_EQ(hp.GetScreen(0)->ShowAllLocalizer, 1);
        EXPECT_EQ(hp.GetScreen(0)->ShowAllHasmark, 0);
        // The text between the brackets is kept as it stands, including the blank at its end.
        EXPECT_EQ(hp.GetScreen(0)->SmartLink, "1 1 0 ");
        EXPECT_EQ(hp.GetScreen(0)->ScreenLink, "0 1 ");
        EXPECT_EQ(hp.GetMonitorData(1, 1), "(0 (0 )(0 )(0 ))");
        EXPECT_EQ(hp.GetScreen(1)->ShowAllLocalizer, -1);  // only monitor 0 carries the screen's flags
        hp.Clear();
        EXPECT_EQ(hp.OpenAllStudies, 0);
    }
}

TEST(HangingProtocol, LegacyFormLevels) {
    struct SCase {
        const char* text;
        int level;
        int localizer, hashmark;
        const char* modality;
        std::vector<std::string> monitors;
        const char* smartLink;
    };
    // The first number is the level, and the flags follow it, except that level 4 has one more
    // number before them. Bracketed groups become the monitors' pages in order, with inner
    // brackets kept, and a star between them adds no monitor. At level 2 a length precedes the
    // link text: "5 links" takes five characters and leaves the rest out.
    const SCase cases[] = {
        {"1 1 0 0 (0 (0 )(0 )(0 )) * (a b)", 1, 1, 0, "", {"(0 (0 )(0 )(0 ))", "(a b)"}, ""},
        {"2 0 1 0 (p1) (p2) 5 links 0 1 ", 2, 0, 1, "", {"(p1)", "(p2)"}, "links"},
        {"3 1 1 0 x modality[ MG OT ] (page)", 3, 1, 1, "MG OT", {"(page)"}, ""},
        {"4 3 0 0 0 junk () x modality[ CT ] (page) *x*", 4, 0, 0, "CT", {"(page)"}, ""},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.text);
        CHangingProtocol hp;
        hp.LoadFromText("", c.text);
        EXPECT_EQ(hp.level, c.level);
        ASSERT_EQ(hp.screens.size(), 1u);
        EXPECT_EQ(hp.screens[0]->Name, "1");
        EXPECT_EQ(hp.screens[0]->ShowAllLocalizer, c.localizer);
        EXPECT_EQ(hp.screens[0]->ShowAllHasmark, c.hashmark);
        EXPECT_EQ(hp.Modality, c.modality);
        ASSERT_EQ(hp.screens[0]->monitors.size(), c.monitors.size());
        for (size_t i = 0; i < c.monitors.size(); ++i) EXPECT_EQ(hp.GetMonitorData(0, static_cast<int>(i)), c.monitors[i]);
        EXPECT_EQ(hp.screens[0]->SmartLink, c.smartLink);
        EXPECT_EQ(hp.Detailed, 0);
    }
    // Not XML and no level 1-5 first: the record stays cleared.
    for (const char* text : {"9 1 0 0 (p)", "x (p)", "(6 (a))", "-1 0 0 0 (p)"}) {
        CHangingProtocol hp;
        // The bracketed form is held to the same range, so "(6 (a))" yields nothing although its
        // shape is right.
        hp.LoadFromText("", text);
        EXPECT_TRUE(hp.screens.empty()) << text;
    }
}

TEST(HangingProtocol, ShortFormIndexesStayInsideTheRecord) {
    CHangingProtocol hp;
    // Adding 1 to 2147483647 would overflow a 32-bit int, so an index must be checked before it is
    // used to size a list. Row 63 with Col 63 is accepted, while the negative row and the huge
    // ones add nothing.
    hp.LoadFromText("", "(5 () ((Row 2147483647 Col 0 0 1 0 (p)) (Row 0 Col 2147483647 0 1 0 (p))"
                        " (Row 63 Col 63 0 1 0 (p)) (Row 64 Col 0 0 1 0 (p)) (Row -1 Col 0 0 1 0 (p))))");
    ASSERT_EQ(hp.screens.size(), static_cast<size_t>(hpElements::kMaxScreens));
    EXPECT_EQ(hp.GetMonitorData(63, 63), "(p)");
    // Two hundred pages exceed the limit for one screen. The surplus is dropped and the load still
    // yields its screen.
    std::string many = "1 0 0 0";
    for (int i = 0; i < 200; ++i) many += " (p)";
    hp.Clear();
    hp.LoadFromText("", many);
    ASSERT_EQ(hp.screens.size(), 1u);
    EXPECT_EQ(hp.screens[0]->monitors.size(), static_cast<size_t>(hpElements::kMaxMonitors));
}
