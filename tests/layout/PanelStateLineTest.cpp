// The panel state line: written by a panel, read by the image document, and
// the panel it creates; the restore helpers; creating, cloning and syncing
// panels from figures; the nearest slice of a stack.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>

#include "dicom/DcvGroup.h"
#include "dicom/DcvStudy.h"
#include "dicom/DicomObjectInfo.h"
#include "dicom/ImagePlane.h"
#include "dicom/SeriesDescriptor.h"
#include "layout/ImageCellPanel.h"
#include "layout/ImageDocument.h"
#include "resources/Resources.h"
#include "tests/dicom/StudyTestServices.h"
#include "tests/imaging/RenderTestSupport.h"
#include "tests/layout/LayoutTestSupport.h"
#include "tests/layout/SyntheticDocument.h"
#include "tests/viewport/TileTestSupport.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

using namespace qvtest;

namespace panel_state_test {

// The hosts an image panel reaches, a page to put panels on, and the
// document; the document's images outlive the panels (declared first).
struct SWorld {
    explicit SWorld(int first = 3, int second = 2, int prior = 1, SImageShape shape = SImageShape(64, 64, 0.5, 0.5))
        : document(first, second, prior, shape) {
        SetImagingHost(&imaging);
    }
    ~SWorld() { SetImagingHost(nullptr); }
    CImagePanel& Make(const std::string& line) {
        made.push_back(images.CreatePanel(*fixture.page, "image", line, nullptr));
        EXPECT_NE(made.back(), nullptr) << line;
        static CImagePanel none;
        return made.back() ? static_cast<CImageCellPanel&>(*made.back()).Panel() : none;
    }
    SPanelStateRead Read(const std::string& line, bool expect = true) {
        SPanelStateRead read;
        EXPECT_EQ(ReadPanelStateLine(line, document, IdentitySeriesSelector(), nullptr, read), expect) << line;
        return read;
    }
    CSyntheticDocument document;
    CHostScope scope;
    FakeTileHost tileHost;
    render_test::CTestHost imaging;
    CPageFixture fixture{400, 400, 2, 10};
    CImageDocument images{document};
    std::vector<std::unique_ptr<ICellPanel>> made;
};

std::string Line(const PanelFigureList& figures) {
    std::string out;
    for (const SPanelFigure& f : figures) out += f.image ? f.image->GetImageId() + " " : "- ";
    return out;
}

std::string Ids(const CImagePanel& panel) {
    std::string out;
    for (const CTileImg* tile : panel.GetTiles()) out += tile->GetImage()->GetImageId() + " ";
    return out;
}

}  // namespace panel_state_test

using namespace panel_state_test;

TEST(PanelStateRestore, BracketedTextAndStudyWords) {
    struct SBracket {
        const char* text;
        bool found;
        const char* out;
        const char* rest;
    };
    const SBracket brackets[] = {
        {"<<<CT Chest>>> 3", true, "CT Chest", "3"},
        {"<<<<x>>>", true, "<x", ""},
        {"<<<a>>b>>>  next", true, "a>>b", "next"},
        {"<<<never closed", true, "", ""},
        {"plain 3", false, "", "plain 3"},
    };
    for (const SBracket& b : brackets) {
        SCOPED_TRACE(b.text);
        std::string_view cursor = b.text;
        std::string out;
        EXPECT_EQ(ReadBracketedText(cursor, out), b.found);
        EXPECT_EQ(out, b.out);
        EXPECT_EQ(cursor, b.rest);
    }
    struct SWord {
        const char* word;
        bool ok;
        int kind, number;
    };
    // '_' names a study the list does not place, so that it is found again.
    const SWord words[] = {{"c0", true, 1, 0}, {"p2", true, 3, 2}, {"u1", true, 2, 1}, {"_1", true, 0, 1},
                           {"3", true, 3, 2},  {"0", true, 1, 0},  {"x4", true, 2, 4}, {"c", false, 0, 0},
                           {"c-1", false, 0, 0}, {"p99999999999", false, 0, 0}, {"#1", false, 0, 0}};
    for (const SWord& w : words) {
        SCOPED_TRACE(w.word);
        int kind = -5, number = -5;
        ASSERT_EQ(ParseStudyWord(w.word, kind, number), w.ok);
        if (w.ok) {
            EXPECT_EQ(std::make_pair(kind, number), std::make_pair(w.kind, w.number));
        }
    }
    for (int mode = 0; mode < kStackModeCount; ++mode) EXPECT_EQ(FindStackMode(StackModeName(mode)), mode);
    EXPECT_STREQ(StackModeDisplayName(25), "Stack: series of same desc from the selected group studies");
    EXPECT_EQ(FindStackMode("stackallseriesps"), -1);
}

// Lines of the older numbering: the series position counted over the
// shown series moves past the localizer series before it; a line of five
// numbers, or one that names no open study, gives nothing.
TEST(PanelStateRestore, AnOlderSeriesIndexLineCountsOverAllTheStudysSeries) {
    CTestStudyServices services;
    auto study = CDcvStudy::Create(nullptr);
    // Series 1 is a localizer series, 0 and 2 are not.
    for (int i = 0; i < 3; ++i) {
        DicomObjectInfo record;
        record.seriesInstanceUid = "1.2.3." + std::to_string(i + 1);
        record.seriesNumber = std::to_string(i + 1);
        study->FindOrCreateGroup(record);
    }
    ASSERT_EQ(study->Groups().size(), 3u);
    study->Groups()[1]->allLocalizers = true;
    auto studyAt = [&](int index) { return index == 0 ? study.get() : nullptr; };
    struct SCase {
        const char* line;
        const char* converted;
    };
    const SCase cases[] = {
        {"2 1 7 0 0 0 <<<CT Chest>>> 4 n", "2 1 1 0 0 0 <<<CT Chest>>> 4 n"},
        {"1 1 0 5 0 1 rest", "1 1 0 5 0 2 rest"},
        {"  3 2 1 0 0 1", "3 2 1 0 0 2"},
        {"1 1 0 0 0 9 far", "1 1 0 0 0 9 far"},
        {"1 1 0 0 0", ""},
        {"1 1 0 0 1 0 x", ""},
        {"1 1 0 0 0 z x", ""},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ConvertSeriesIndexLine(c.line, studyAt), c.converted);
    }
}

TEST(PanelStateLine, NormalFormRoundTripsStackModesFlagsLightLinkAndInset) {
    SWorld w;
    CImagePanel& panel = w.Make("1 1 0 1 c0 0 <<<CT Chest>>> smartlinkid -1 unifywl 0");
    ASSERT_EQ(Ids(panel), "a-1_1 a-2_1 a-3_1 ");
    EXPECT_EQ(panel.m_nStackIndex, 1);
    // The head names the primary study's first series and its description.
    std::string line;
    panel.WriteStateLine(line, 0);
    EXPECT_EQ(line.rfind("1 1 0 1 c0 0 <<<CT Chest>>>", 0), 0u) << line;

    // Stack modes: their words (with "ps"), read back as the same mode.
    struct SMode {
        int mode;
        bool ps;
        const char* word;
        bool figures;  // the synthetic document gathers figures for it
    };
    const SMode modes[] = {
        {1, false, " stackallstudies ", true},         {1, true, " stackallstudiesps ", true},
        {2, true, " stackallseriesps c0 ", true},      {3, false, " stackselseries_samedesc c0 ", true},
        {4, true, " stackallseries_samedescps ", true}, {8, false, " stack_unseen_series_study c0 ", false},
        {10, false, " stackpriorseries_samedesc ", true}, {11, true, " stackpriorstudiesps ", true},
        {19, false, " stack_study_ps ", true},         {24, false, " stack_all_priors_ki ", true},
        {25, true, " stackgroupseries_samedescps ", true},
    };
    for (const SMode& m : modes) {
        SCOPED_TRACE(m.word);
        panel.SetStackMode(m.mode, m.ps, "");
        panel.WriteStateLine(line, 0);
        EXPECT_NE(line.find(m.word), std::string::npos) << line;
        SPanelStateRead read;
        EXPECT_EQ(ReadPanelStateLine(line, w.document, IdentitySeriesSelector(), nullptr, read), m.figures);
        EXPECT_EQ(read.stackMode, m.mode);
        EXPECT_EQ(read.stackWithPS, m.ps);
        // Descriptions stand only for the modes that gather by them.
        const bool described = m.mode == 3 || m.mode == 4 || m.mode == 10 || m.mode == 25;
        EXPECT_EQ(read.description, described ? "CT Chest" : "");
    }
    // Same description over all studies: both "CT Chest" series, the prior's too.
    panel.SetStackMode(4, false, "");
    panel.WriteStateLine(line, 0);
    EXPECT_EQ(Line(w.Read(line).figures), "a-1_1 a-2_1 a-3_1 p-1_1 ");
    // Same description from the head study's group: a main study gathers
    // from the main studies, a prior from itself alone.
    const struct {
        const char* head;
        const char* figures;
    } groups[] = {{"1 1 0 0 c0 0", "a-1_1 a-2_1 a-3_1 "}, {"1 1 0 0 p0 0", "p-1_1 "}};
    for (const auto& g : groups) {
        SCOPED_TRACE(g.head);
        EXPECT_EQ(Line(w.Read(std::string(g.head) + " <<<CT Chest>>> stackgroupseries_samedesc unifywl 0").figures),
                  g.figures);
    }
    panel.SetStackMode(0, false, "");

    // Zoom flags 5 are written as 4 and read back as 5.
    for (CTileImg* tile : panel.GetTiles()) {
        int changed = 1;
        tile->SetZoom(5, 2.0, 2.0, changed, false, true, 0);
    }
    ASSERT_EQ(panel.GetFirstViewTile()->m_nZoomFlags, 5);
    // A light name with XML specials and a character beyond the basic plane.
    const std::string light = "W&L <\"bone\"> 'x' \xF0\x9D\x94\xB8";
    for (CTileImg* tile : panel.GetTiles()) tile->m_light.name = light;
    panel.m_nSmartLinkId = 3;
    panel.m_chSmartLinkMark = 'm';
    panel.SetPipImage(w.document.Image(0, 1, 0), 0.3f, 2);
    panel.WriteStateLine(line, 0);
    EXPECT_NE(line.find(" zoom 0 4 2.000000 2.000000 "), std::string::npos) << line;
    EXPECT_NE(line.find(" light 51 W&amp;L &lt;&quot;bone&quot;&gt; &apos;x&apos; \xF0\x9D\x94\xB8"), std::string::npos)
        << line;
    EXPECT_NE(line.find(" smartlinkid 3m unifywl 0 pip 2|0.300000|0|1|0"), std::string::npos) << line;
    const SPanelStateRead read = w.Read(line);
    EXPECT_TRUE(read.zoom.valid);
    EXPECT_EQ(read.zoom.zoomMode, 5);
    EXPECT_EQ(read.light, light);
    EXPECT_EQ(read.smartLinkId, 3);
    EXPECT_EQ(read.mark, 'm');
    EXPECT_EQ(read.pipImageId, "b-1_1");
    EXPECT_EQ(read.pipCorner, 2);
    EXPECT_FLOAT_EQ(read.pipSize, 0.3f);
    // The panel made from it is linked in mirror mode and shows the inset.
    CImagePanel& again = w.Make(line);
    EXPECT_EQ(again.m_nSmartLinkId, 3);
    EXPECT_EQ(again.m_nMirrorLink, 1);
    ASSERT_NE(again.m_pPipTile, nullptr);
    EXPECT_EQ(again.m_pPipTile->GetImage(), w.document.Image(0, 1, 0));
    EXPECT_EQ(again.m_nPipCorner, 2);
    EXPECT_EQ(again.GetFirstViewTile()->m_nZoomFlags & CTileImg::kZoomExplicit, 1);
}

TEST(PanelStateLine, DetailedFormListsTilesByUidsAndCompletesAFullGroup) {
    SWorld w;
    CImagePanel& panel = w.Make("2 1 0 0 c0 0 <<<>>> smartlinkid -1 unifywl 0");
    panel.m_nCineSpeed = 80;
    panel.m_nCineMode = 1;
    panel.m_nCineStep = -1;
    panel.SetPipImage(w.document.Image(0, 1, 1), 0.25f, 1);
    std::string line;
    panel.WriteStateLine(line, 1);
    // Each tile with its live figure text, fields escaped.
    std::string expected = "2 1 0 0 c0 0 <<<>>> detailed 0 80 1 -1";
    for (CTileImg* tile : panel.GetTiles()) {
        std::string figure;
        tile->WriteFigureText(figure, true);
        EXPECT_NE(figure.find("ID "), std::string::npos);
        expected += " [[1.2.1|1.2.1.1|" + tile->GetImage()->GetImageId() + "|" + EscapeTileField(figure) + "]]";
    }
    EXPECT_EQ(line, expected + " fullgroup smartlinkid -1 unifywl 0 pipd 1|0.250000|b-2_1");
    CImagePanel& again = w.Make(line);
    EXPECT_EQ(Ids(again), "a-1_1 a-2_1 a-3_1 ");
    EXPECT_EQ(again.m_nCineSpeed, 80);
    EXPECT_EQ(again.m_nCineMode, 1);
    EXPECT_EQ(again.m_nCineStep, -1);
    EXPECT_EQ(again.m_nTileCols, 2);
    ASSERT_NE(again.m_pPipTile, nullptr);
    EXPECT_EQ(again.m_pPipTile->GetImage(), w.document.Image(0, 1, 1));

    struct SCase {
        const char* name;
        std::string tiles;
        const char* images;
    };
    const SCase cases[] = {
        // The missing image goes between the two that the line lists.
        {"full group", " [1.2.1|1.2.1.1|a-3_1|] [1.2.1|1.2.1.1|a-1_1|text with blanks\nand a line] fullgroup", "a-3_1 a-1_1 a-2_1 "},
        {"tiles of two series", " [1.2.1|1.2.1.2|b-2_1|] [1.2.1|1.2.1.1|a-1_1|]", "b-2_1 a-1_1 "},
        {"bracket of two bars passed over", " [1.2.1|1.2.1.1] [1.2.1|1.2.1.1|a-2_1|]", "a-2_1 "},
        {"unknown image passed over", " [1.2.1|1.2.1.1|zz|] [1.2.1|1.2.1.1|a-2_1|]", "a-2_1 "},
        {"an open bracket ends the list", " [1.2.1|1.2.1.1|a-2_1|] [1.2.1|1.2.1.1|a-1_1|", "a-2_1 "},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Line(w.Read("1 1 0 0 c0 0 <<<>>> detailed 0 150 0 1" + c.tiles).figures), c.images);
    }
    // The figure text is kept with its tile and written again.
    const SPanelStateRead read = w.Read("1 1 0 0 c0 0 <<<>>> detailed 0 150 0 1 [1.2.1|1.2.1.1|a-1_1|keep me]");
    ASSERT_EQ(read.figures.size(), 1u);
    EXPECT_EQ(read.figures[0].figureText, "keep me");
    EXPECT_TRUE(read.figures[0].restored);
    // A repeated image makes at most the cap of tiles.
    std::string repeated = "1 1 0 0 c0 0 <<<>>> detailed 0 150 0 1";
    for (size_t i = 0; i < kMaxStateTiles + 50; ++i) repeated += " [1.2.1|1.2.1.1|a-1_1|]";
    EXPECT_EQ(w.Read(repeated).figures.size(), kMaxStateTiles);
}

TEST(PanelStateLine, OutsideInputIsRefusedOrHeldToItsRange) {
    SWorld w;
    const std::string head = "1 1 0 0 c0 0 <<<CT Chest>>>";
    struct SCase {
        const char* name;
        std::string line;
        bool readable;
    };
    const SCase refused[] = {
        {"five head words", "1 1 0 0 c0", false},
        {"light past the end", head + " light 10 abcdef", false},
        {"negative light length", head + " light -1 abc", false},
        {"presname past the end", head + " presname 99 PS", false},
        {"ipe past the end", head + " ipe 4 <a>", false},
        {"negative ipe length", head + " ipe -4 <a>", false},
        {"zero columns", "0 1 0 0 c0 0 <<<>>>", false},
        {"too many views", "17 16 0 0 c0 0 <<<>>>", false},
        {"columns past 64 bits", "99999999999999999999 1 0 0 c0 0 <<<>>>", false},
        {"series not in the study", "1 1 0 0 c0 7 <<<>>>", false},
        {"study not in the document", "1 1 0 0 p5 0 <<<>>>", false},
        {"cut-off zoom", head + " zoom 0 1 2.0", false},
        {"cut-off unify", head + " showpsoverlays 1 smartlinkid 2n unifywl", false},
        {"ends after showpsoverlays", head + " showpsoverlays 1", true},
        {"stack ruler without value", head + " stackruler", true},
        {"unknown word stops the settings", head + " sparkle invert", true},
        {"settings out of order stop", head + " invert light 4 Bone", true},
    };
    for (const SCase& c : refused) {
        SCOPED_TRACE(c.name);
        w.Read(c.line, c.readable);
    }
    // What was read before the stop stays; unread settings keep their defaults.
    SPanelStateRead read = w.Read(head + " invert light 4 Bone");
    EXPECT_TRUE(read.invert);
    EXPECT_EQ(read.light, "");
    read = w.Read(head + " showpsoverlays 1");
    EXPECT_EQ(read.smartLinkId, -1);
    EXPECT_EQ(read.unify, -1);
    EXPECT_EQ(read.carried.stackRuler, -1);
    EXPECT_EQ(w.Read(head + " stackruler").carried.stackRuler, 0);

    // Zoom records out of range are not applied; positions are held to 0..1.
    struct SZoom {
        const char* values;
        bool valid;
    };
    const SZoom zooms[] = {{"8 1 1.0 1.0 0.5 0.5", false},       {"-1 1 1.0 1.0 0.5 0.5", false},
                           {"0 8193 1.0 1.0 0.5 0.5", false},    {"0 4097 1.0 1.0 0.5 0.5", true},
                           {"0 1 0.0 1.0 0.5 0.5", false},       {"0 1 1.0 10001 0.5 0.5", false},
                           {"0 1 nan 1.0 0.5 0.5", false},       {"0 1 1.0 1.0 inf 0.5", false},
                           {"7 1919 0.00001 10000 0.5 0.5", true}};
    for (const SZoom& z : zooms) {
        SCOPED_TRACE(z.values);
        EXPECT_EQ(w.Read(head + " zoom " + z.values).zoom.valid, z.valid);
    }
    read = w.Read(head + " zoom 0 0 2.0 2.0 -3.5 7.0");
    EXPECT_EQ(read.zoom.positionX, 0.0);
    EXPECT_EQ(read.zoom.positionY, 1.0);
    // The inset as the panel takes it; a series past the study leaves it out.
    EXPECT_EQ(w.Read(head + " pip 1|0.25|0|1|0").pipImageId, "b-1_1");
    EXPECT_EQ(w.Read(head + " pip 1|0.25|0|9|0").pipCorner, -1);
    EXPECT_EQ(w.Read(head + " pip 4|0.25|0|1|0").pipCorner, -1);
    EXPECT_EQ(w.Read(head + " pip 1|nan|0|1|0").pipCorner, -1);
    EXPECT_FLOAT_EQ(w.Read(head + " pipd 0|9.0|a-2_1").pipSize, 0.5f);
    // Cine speed 0 or below keeps the default.
    CImagePanel& panel = w.Make("1 1 0 0 c0 0 <<<>>> detailed 0 -5 0 1 [1.2.1|1.2.1.1|a-1_1|]");
    EXPECT_EQ(panel.m_nCineSpeed, CImagePanel().m_nCineSpeed);
    // Multiseries groups: two series, one group for the second reference.
    read = w.Read(head + " multiseries <<<CT <Lung> & more>>> c0 1 showpsoverlays 0");
    EXPECT_EQ(Line(read.figures), "a-1_1 a-2_1 a-3_1 b-1_1 b-2_1 ");
    ASSERT_EQ(read.references.size(), 2u);
    CImagePanel& two = w.Make(head + " multiseries <<<CT <Lung> & more>>> c0 1 showpsoverlays 0");
    std::string line;
    two.WriteStateLine(line, 0);
    EXPECT_NE(line.find(">>> multiseries <<<CT <Lung> & more>>> c0 1 zoom"), std::string::npos) << line;
    // An unresolved series keeps its reference, 10000 past its index.
    read = w.Read(head + " multiseries <<<gone>>> c0 6");
    ASSERT_EQ(read.references.size(), 2u);
    EXPECT_EQ(read.references[1].index, 10006);
    EXPECT_EQ(read.references[1].series, nullptr);
}

TEST(PanelStateLine, ViewWrittenAndAppliedOnAFreshPanel) {
    SWorld w;
    CImagePanel& panel = w.Make("1 1 0 0 c0 0 <<<>>>");
    CTileImg& tile = *panel.GetFirstViewTile();
    ASSERT_GT(tile.m_sizeView.cx, 0);
    // Explicit zoom 3, panned, flipped, inverted.
    panel.ApplyOrientation(4, false, false, false);
    int changed = 1;
    for (CTileImg* t : panel.GetTiles()) {
        changed = 1;
        t->SetZoom(CTileImg::kZoomExplicit, 3.0, 3.0, changed, false, true, 0);
    }
    changed = 0;
    // The view's centre over the image (a position off it is held to its edge).
    tile.SetOrigin(POINT{60, 120}, changed, false);
    panel.UseLightInvert(1, false, false, false);
    std::string line;
    panel.WriteStateLine(line, 0);
    EXPECT_NE(line.find(" invert"), std::string::npos) << line;
    CImagePanel& fresh = w.Make(line);
    const CTileImg& now = *fresh.GetFirstViewTile();
    EXPECT_EQ(now.m_nOrientation, tile.m_nOrientation);
    EXPECT_EQ(now.m_nZoomFlags & CTileImg::kZoomExplicit, CTileImg::kZoomExplicit);
    EXPECT_DOUBLE_EQ(now.m_dZoomX, 3.0);
    EXPECT_EQ(now.m_sizeDisplayed, tile.m_sizeDisplayed);
    EXPECT_NEAR(now.m_ptOrigin.x, tile.m_ptOrigin.x, 1) << line;
    EXPECT_NEAR(now.m_ptOrigin.y, tile.m_ptOrigin.y, 1);
    EXPECT_EQ(now.m_bInvert, 1);

    // A clone takes every tile's state, crop included.
    tile.m_bCropRequested = true;
    tile.m_rcCropRequested = RECT{4, 4, 40, 40};
    auto clone = panel.CloneToNewPanel(w.fixture.page->GetSafeHwnd(), RECT{0, 0, 200, 200});
    ASSERT_NE(clone, nullptr);
    const CTileImg& copied = *clone->GetTiles().front();
    EXPECT_TRUE(copied.m_bCropRequested);
    EXPECT_EQ(copied.m_rcCropRequested, (RECT{4, 4, 40, 40}));
    EXPECT_EQ(copied.m_nOrientation, tile.m_nOrientation);
    EXPECT_DOUBLE_EQ(copied.m_dZoomX, 3.0);
    EXPECT_EQ(copied.m_bInvert, 1);
}

TEST(PanelStateLine, ResizeKeepsTheOffsetFromTheCentre) {
    SWorld w;
    CImagePanel& panel = w.Make("1 1 0 0 c0 0 <<<>>>");
    CTileImg& tile = *panel.GetFirstViewTile();
    tile.SetViewSize(SIZE{400, 400});
    int changed = 1;
    tile.SetZoom(CTileImg::kZoomExplicit, 2.0, 2.0, changed, false, true, 0);
    changed = 0;
    tile.SetOrigin(POINT{150, 90}, changed, false);
    const int dx = tile.m_ptOrigin.x - 200, dy = tile.m_ptOrigin.y - 200;
    tile.SetViewSizeKeepingCentre(SIZE{800, 600});
    EXPECT_EQ(tile.m_ptOrigin.x - 400, dx);
    EXPECT_EQ(tile.m_ptOrigin.y - 300, dy);
    // A copy in panels of other sizes keeps it too, whatever size its view
    // had while the copy was made.
    for (const RECT rect : {RECT{0, 0, 300, 300}, RECT{0, 0, 120, 500}, RECT{0, 0, 800, 600}}) {
        SCOPED_TRACE(rect.right * 1000 + rect.bottom);
        auto copy = panel.CloneToNewPanel(w.fixture.page->GetSafeHwnd(), rect);
        ASSERT_NE(copy, nullptr);
        CTileImg& twin = *copy->GetFirstViewTile();
        twin.SetViewSizeKeepingCentre(SIZE{640, 480});
        EXPECT_DOUBLE_EQ(twin.m_dZoomX, 2.0);
        EXPECT_EQ(twin.m_ptOrigin.x - 320, dx);
        EXPECT_EQ(twin.m_ptOrigin.y - 240, dy);
    }
}

TEST(PanelCreation, IndexPastTheStackCloneSyncAndAFailedWindow) {
    SWorld w(12, 2, 1);
    // Stack index 20 of 12 shows the last tile.
    CImagePanel& panel = w.Make("1 1 0 20 c0 0 <<<>>>");
    EXPECT_EQ(panel.GetTileCount(), 12);
    EXPECT_EQ(panel.m_nStackIndex, 11);
    EXPECT_EQ(panel.GetFirstViewTile()->GetImage(), w.document.Image(0, 0, 11));

    // A 2 x 2 clone at index 5 with cine speed 80.
    CImagePanel& grid = w.Make("2 2 0 5 c0 0 <<<>>> detailed 0 80 0 1 [1.2.1|1.2.1.1|a-1_1|] fullgroup");
    grid.SetStackMode(2, true, "");
    ASSERT_EQ(grid.m_nStackIndex, 5);
    grid.GetTiles().front()->m_nAutoPSMode = 1;
    std::vector<int64_t> serials;
    for (const CTileImg* tile : grid.GetTiles()) serials.push_back(tile->GetFigureId());
    auto clone = grid.CloneToNewPanel(w.fixture.page->GetSafeHwnd(), RECT{0, 0, 300, 300});
    ASSERT_NE(clone, nullptr);
    // Both panels' tiles have new serials, each its own; the automatic
    // presentation-state binding moved to the copy.
    std::vector<int64_t> after;
    for (const CImagePanel* p : {static_cast<const CImagePanel*>(&grid), static_cast<const CImagePanel*>(clone.get())})
        for (const CTileImg* tile : p->GetTiles()) after.push_back(tile->GetFigureId());
    for (int64_t serial : after) EXPECT_EQ(std::count(serials.begin(), serials.end(), serial), 0) << serial;
    std::vector<int64_t> distinct = after;
    std::sort(distinct.begin(), distinct.end());
    EXPECT_EQ(std::unique(distinct.begin(), distinct.end()), distinct.end()) << "no serial twice";
    EXPECT_EQ(clone->GetTiles().front()->m_nAutoPSMode, 1);
    EXPECT_EQ(grid.GetTiles().front()->m_nAutoPSMode, 0);
    EXPECT_EQ(clone->m_nTileCols, 2);
    EXPECT_EQ(clone->m_nTileRows, 2);
    EXPECT_EQ(clone->m_nStackIndex, 5);
    EXPECT_EQ(clone->m_nCineSpeed, 80);
    EXPECT_EQ(clone->GetStackMode(), 2);
    EXPECT_TRUE(clone->IsStackWithPS());
    EXPECT_EQ(clone->SeriesReferences(), grid.SeriesReferences());
    EXPECT_EQ(Ids(*clone), Ids(grid));
    EXPECT_EQ(clone->GetViews()[1]->GetTile()->GetImage(), w.document.Image(0, 0, 6));

    // Syncing: A C D over A B C D removes B only; A B over A appends B.
    CImagePanel& sync = w.Make("1 1 0 0 c0 0 <<<>>> detailed 0 150 0 1 [1.2.1|1.2.1.1|a-1_1|] [1.2.1|1.2.1.1|a-2_1|]"
                               " [1.2.1|1.2.1.1|a-3_1|] [1.2.1|1.2.1.1|a-4_1|]");
    const CTileImg* keptA = sync.GetTiles().front();
    auto figure = [&](int n) { return SPanelFigure{w.document.Image(0, 0, static_cast<size_t>(n)), nullptr, {}, false}; };
    EXPECT_EQ(sync.SyncTiles({figure(0), figure(2), figure(3)}), 0);
    EXPECT_EQ(Ids(sync), "a-1_1 a-3_1 a-4_1 ");
    EXPECT_EQ(sync.GetTiles().front(), keptA);
    EXPECT_EQ(sync.GetTileRuns().size(), 2u);
    CImagePanel& one = w.Make("1 1 0 0 c0 0 <<<>>> detailed 0 150 0 1 [1.2.1|1.2.1.1|a-1_1|]");
    EXPECT_EQ(one.SyncTiles({figure(0), figure(1)}), 1);
    EXPECT_EQ(Ids(one), "a-1_1 a-2_1 ");
    EXPECT_EQ(one.m_bIsStack, 1);

    // A window that cannot be made: no panel, nothing else changes.
    HWND gone = nullptr;
    {
        CPageFixture other(100, 100, 2, 10);
        gone = other.page->GetSafeHwnd();
    }
    CImagePanel orphan;
    EXPECT_FALSE(orphan.CreateForFigures(gone, RECT{0, 0, 10, 10}, {figure(0)}, CImagePanel::SCreation{}));
    EXPECT_EQ(orphan.GetTileCount(), 0);
    EXPECT_FALSE(orphan.CreateForFigures(w.fixture.page->GetSafeHwnd(), RECT{0, 0, 10, 10}, {}, CImagePanel::SCreation{}));
    EXPECT_TRUE(w.document.HasDocument());
    // A cell whose line makes no panel stays empty.
    w.fixture.page->SetFactory(&w.images);
    ASSERT_TRUE(w.fixture.page->SetGrid(1, 1));
    CGridCell* cell = w.fixture.page->Cells()[0].get();
    EXPECT_FALSE(cell->CreateContent("image", "1 1 0 0 c0 9 <<<>>>", true));
    EXPECT_EQ(cell->GetContent(), nullptr);
}

TEST(PanelCreation, MergingAPanelAppendsItsImagesWithTheirStatesAndItsSeriesReferences) {
    SWorld w(3, 2, 1);
    CImagePanel& into = w.Make("1 1 0 1 c0 0 <<<>>>");
    CImagePanel& from = w.Make("1 1 0 0 c0 1 <<<>>>");
    ASSERT_EQ(into.GetTileCount(), 3);
    ASSERT_EQ(from.GetTileCount(), 2);
    ASSERT_FALSE(from.SeriesReferences().empty());
    ASSERT_NE(into.SeriesReferences(), from.SeriesReferences()) << "two series";
    from.RotateRight(true, false, false);
    const int turned = from.GetTiles().front()->GetOrientation();
    const std::string before = Ids(into), theirs = Ids(from);
    const CDcvImage* shown = into.GetFirstViewTile()->GetImage();
    const size_t references = into.SeriesReferences().size();
    const int own = into.GetTiles().front()->GetOrientation();
    ASSERT_NE(own, turned);

    EXPECT_EQ(into.MergeFrom(from), 2);
    EXPECT_EQ(Ids(into), before + theirs);
    EXPECT_EQ(into.GetTiles().back()->GetOrientation(), turned) << "the new tiles take the source tiles' state";
    EXPECT_EQ(into.GetTiles().front()->GetOrientation(), own) << "its own tiles stay as they were";
    EXPECT_EQ(into.GetFirstViewTile()->GetImage(), shown) << "the panel still shows its image";
    EXPECT_EQ(into.SeriesReferences().size(), references + from.SeriesReferences().size());
    EXPECT_EQ(into.SeriesReferences().back(), from.SeriesReferences().back());
    EXPECT_EQ(from.GetTileCount(), 2) << "the source keeps its tiles";
    // Merged again: the images come again, the references once.
    EXPECT_EQ(into.MergeFrom(from), 2);
    EXPECT_EQ(into.GetTileCount(), 7);
    EXPECT_EQ(into.SeriesReferences().size(), references + from.SeriesReferences().size());
    // Itself, or a panel without tiles: nothing.
    EXPECT_EQ(into.MergeFrom(into), 0);
    CImagePanel empty;
    EXPECT_EQ(into.MergeFrom(empty), 0);
    EXPECT_EQ(into.GetTileCount(), 7);

    // The list form: the panel's own tiles first, then the given ones.
    CImagePanel& one = w.Make("1 1 0 0 c0 1 <<<>>>");
    EXPECT_EQ(one.SyncTilesWithList({from.GetTiles().back()}), 1);
    EXPECT_EQ(one.GetTileCount(), 3);
    EXPECT_EQ(one.GetTiles().back()->GetImage(), from.GetTiles().back()->GetImage());
}

TEST(PanelCreation, SeriesOfOneDescriptionAreMatchedByTheDescriptionMatcher) {
    SWorld w(3, 2, 1);
    CDcvGroup& chest = *w.document.studies[0].series[0].group;
    CDcvGroup& lung = *w.document.studies[0].series[1].group;
    CDcvGroup& prior = *w.document.studies[1].series[0].group;
    // By the text the descriptions must be equal but for case; the matcher
    // weighs their words, and a shared modality word is enough for it.
    const struct {
        const char* wanted;
        CDcvGroup* series;
        bool byText, byMatcher;
    } cases[] = {
        {"CT Chest", &chest, true, true},
        {"ct chest", &chest, true, true},
        {"CT Chest", &prior, true, true},
        {"CT Chest", &lung, false, true},
        {"CT <Lung> & more", &lung, true, true},
        {"MR Knee", &chest, false, false},
        {"", &chest, false, false},  // an empty description matches only an empty one
    };
    for (bool withMatcher : {false, true}) {
        CTestStudyServices services;
        CSeriesDescriptor matcher(std::string(SeriesDescriptionKeywordsResource()), "", "");
        if (withMatcher) services.matcher = &matcher;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.wanted) + (withMatcher ? " by the matcher" : " by the text"));
            PanelFigureList figures{SPanelFigure{w.document.Image(0, 0, 0), nullptr, {}, false}};
            int64_t counter = 5;
            const bool matched = CountMatchingSeriesImages(w.document, *c.series, c.wanted, figures, counter);
            const int64_t images = static_cast<int64_t>(w.document.GetImagesOf(*c.series).size());
            EXPECT_EQ(matched, withMatcher ? c.byMatcher : c.byText);
            EXPECT_EQ(counter, 5 + (matched ? images : 0));
            EXPECT_EQ(static_cast<int64_t>(figures.size()), 1 + (matched ? images : 0));
        }
    }
    // The stack of one description over all studies, read with the matcher:
    // both chest series, and the lung series that shares "CT" with them.
    CTestStudyServices services;
    CSeriesDescriptor matcher(std::string(SeriesDescriptionKeywordsResource()), "", "");
    services.matcher = &matcher;
    CImagePanel& panel = w.Make("1 1 0 0 c0 0 <<<CT Chest>>>");
    panel.SetStackMode(4, false, "");
    std::string line;
    panel.WriteStateLine(line, 0);
    EXPECT_EQ(Line(w.Read(line).figures), "a-1_1 a-2_1 a-3_1 b-1_1 b-2_1 p-1_1 ");
}

TEST(PanelCreation, NearestSliceAtFineAndCoarseSpacing) {
    for (double spacing : {0.5, 1.0, 5.0}) {
        SCOPED_TRACE(spacing);
        SImageShape shape(8, 8, 1.0, 1.0);
        shape.placed = true;
        SWorld w(1, 1, 1, shape);
        auto& series = w.document.studies[0].series[0];
        series.images.clear();
        for (int k = 0; k < 6; ++k) {
            SImageShape slice = shape;
            slice.name = "z" + std::to_string(k);
            slice.position = {0.0, 0.0, k * spacing};
            series.images.push_back(MakeImage(slice));
            series.images.back()->SetGroup(series.group.get());
            series.images.back()->SetPositionNumbers(k + 1, k);
        }
        CImagePanel& panel = w.Make("1 1 0 0 c0 0 <<<>>>");
        ASSERT_EQ(panel.GetTileCount(), 6);
        SImagePlane probe;
        GetImagePlaneOf(*series.images[0], probe);
        const double base = probe.centre.z;
        struct SAt {
            double z;
            int index;
        };
        // Halfway between two slices the first of them wins.
        for (const SAt& at : {SAt{2.4, 2}, SAt{2.6, 3}, SAt{1.5, 1}, SAt{-3, 0}, SAt{40, 5}}) {
            probe.centre.z = base + at.z * spacing;
            probe.position.z = at.z * spacing;
            EXPECT_EQ(panel.FindNearestImageIndex(probe), at.index) << at.z;
        }
        SImagePlane a, b;
        GetImagePlaneOf(*series.images[1], a);
        GetImagePlaneOf(*series.images[4], b);
        EXPECT_NEAR(PlaneDistance(a, b, 0.0), 3 * spacing, 1e-9);
        a.invalid = 1;
        EXPECT_LT(PlaneDistance(a, b, 0.0), 0.0);
    }
}

TEST(PanelStateLine, GivenSeriesReferencesReplaceTheLines) {
    SWorld w;
    const std::string line = "1 1 0 0 c0 0 <<<CT Chest>>>";
    SourceList given(1);
    given[0].series = w.document.studies[0].series[1].group.get();
    given[0].kind = 1;
    given[0].index = 1;
    SPanelStateRead read;
    ASSERT_TRUE(ReadPanelStateLine(line, w.document, IdentitySeriesSelector(), &given, read));
    EXPECT_EQ(Line(read.figures), "b-1_1 b-2_1 ");
    EXPECT_EQ(read.references, given);
    // A reference not bound to a series yet leaves the line's own series.
    given[0].series = nullptr;
    given[0].relativeStep = 1;
    ASSERT_TRUE(ReadPanelStateLine(line, w.document, IdentitySeriesSelector(), &given, read));
    EXPECT_EQ(Line(read.figures), "a-1_1 a-2_1 a-3_1 ");
    EXPECT_EQ(read.references, given);
}


// The series references a stack mode gives the panel of a stack: one a
// series in tile order for mode 0, else one naming the first tile's study
// (no series for the study modes 2, 3 and 8) with the text or the first
// series' description; a written line of a stacked panel names that study.
TEST(PanelStateLine, TheStackModeRebuildsTheSeriesReferences) {
    SWorld w;
    SPanelStateRead read = w.Read("1 1 0 0 c0 0 <<<CT Chest>>>");
    // The two series of the primary study, the second then the first.
    for (const TestImage& image : w.document.studies[0].series[0].images) {
        SPanelFigure figure;
        figure.image = image.get();
        read.figures.push_back(figure);
    }
    read.figures.erase(read.figures.begin(), read.figures.begin() + 3);
    for (size_t i = 0; i < 2; ++i) {
        SPanelFigure figure;
        figure.image = w.document.Image(0, 1, i);
        read.figures.insert(read.figures.begin() + static_cast<ptrdiff_t>(i), figure);
    }
    ASSERT_EQ(Line(read.figures), "b-1_1 b-2_1 a-1_1 a-2_1 a-3_1 ");
    CDcvStudy* study = w.document.studies[0].Handle();
    struct SCase {
        int mode;
        const char* text;
        std::vector<std::string> descriptions;
        std::vector<int> indices;
        bool series;
    };
    const SCase cases[] = {
        {0, "", {"CT <Lung> & more", "CT Chest"}, {1, 0}, true},
        {2, "", {"CT <Lung> & more"}, {-1}, false},
        {19, "states", {"states"}, {1}, true},
        {4, "", {"CT <Lung> & more"}, {1}, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.mode);
        read.stackMode = c.mode;
        read.stackModeRead = true;
        read.references.clear();
        std::unique_ptr<CImageCellPanel> made = w.images.CreateImagePanel(*w.fixture.page, read);
        ASSERT_NE(made, nullptr);
        CImagePanel& panel = made->Panel();
        panel.SetStackMode(c.mode, false, c.text);
        const SourceList& refs = panel.SeriesReferences();
        ASSERT_EQ(refs.size(), c.descriptions.size());
        for (size_t i = 0; i < refs.size(); ++i) {
            EXPECT_EQ(refs[i].description, c.descriptions[i]) << i;
            EXPECT_EQ(refs[i].index, c.indices[i]) << i;
            EXPECT_EQ(refs[i].study, study) << i;
            EXPECT_EQ(refs[i].kind, 1) << i;
            EXPECT_EQ(refs[i].series != nullptr, c.series) << i;
        }
        std::string line;
        panel.WriteStateLine(line, 0);
        EXPECT_EQ(line.rfind("1 1 0 0 c0 ", 0), 0u) << line;
    }
}

namespace panel_state_test {

// Figures of images by their number in the synthetic series "a" of five.
PanelFigureList FiguresOf(const CSyntheticDocument& doc, std::initializer_list<int> numbers) {
    PanelFigureList figures;
    for (int n : numbers)
        figures.push_back(SPanelFigure{n > 0 ? doc.Image(0, 0, size_t(n - 1)) : doc.Image(0, 1, 0), nullptr,
                                       "text " + std::to_string(n), true});
    return figures;
}

}  // namespace panel_state_test

// The rest of a series goes into the gaps of a figure list: each missing
// image after the last figure of an image before it in the series.
TEST(PanelStateLine, CompletingAFigureListToItsSeriesFillsTheGapsInSeriesOrder) {
    SWorld w(5, 2, 1);
    std::vector<CDcvImage*> series;
    for (size_t i = 0; i < 5; ++i) series.push_back(w.document.Image(0, 0, i));
    struct SCase {
        const char* name;
        std::initializer_list<int> listed;  // image numbers; 0 an image of the other series
        size_t limit;
        const char* images;
    } cases[] = {
        {"images 3 and 5: 1, 2 and 4 added in order", {3, 5}, kMaxStateTiles, "a-1_1 a-2_1 a-3_1 a-4_1 a-5_1 "},
        {"reversed: each goes after the last before it", {5, 3}, kMaxStateTiles, "a-1_1 a-2_1 a-5_1 a-3_1 a-4_1 "},
        {"the whole series: nothing added", {1, 2, 3, 4, 5}, kMaxStateTiles, "a-1_1 a-2_1 a-3_1 a-4_1 a-5_1 "},
        {"a repeated image is added once", {4, 4}, kMaxStateTiles, "a-1_1 a-2_1 a-3_1 a-4_1 a-4_1 a-5_1 "},
        {"another series' image comes before none", {0, 2}, kMaxStateTiles, "a-1_1 b-1_1 a-2_1 a-3_1 a-4_1 a-5_1 "},
        {"up to the cap of tiles", {3, 5}, 4, "a-1_1 a-2_1 a-3_1 a-5_1 "},
        {"a full list gets nothing", {3, 5}, 2, "a-3_1 a-5_1 "},
    };
    for (const SCase& c : cases) {
        PanelFigureList figures = panel_state_test::FiguresOf(w.document, c.listed);
        CompleteFigureListToSeries(figures, series, c.limit);
        EXPECT_EQ(panel_state_test::Line(figures), c.images) << c.name;
        // The listed figures keep their own texts; the added ones start plain.
        for (const SPanelFigure& f : figures) {
            const bool listed = f.restored;
            EXPECT_EQ(f.figureText.empty(), !listed) << c.name;
        }
    }
    PanelFigureList none;
    CompleteFigureListToSeries(none, series);
    EXPECT_TRUE(none.empty()) << "an empty list names no series";
}

TEST(PanelCreation, SortingTheTilesFollowsTheKeyAndKeepsTheShownImage) {
    SImageShape shape(8, 8, 1.0, 1.0);
    shape.placed = true;
    shape.frameOfReference = "1.2.9";
    struct SCase {
        const char* name;
        std::vector<int> slices;  // z of each tile, in tile order
        int key;
        std::vector<int> sorted;
    };
    const SCase cases[] = {
        {"rising to falling", {0, 1, 2, 3, 4, 5}, 0, {5, 4, 3, 2, 1, 0}},
        {"falling to rising", {5, 4, 3, 2, 1, 0}, 5, {0, 1, 2, 3, 4, 5}},
        {"two runs into one", {3, 4, 5, 0, 1, 2}, 5, {0, 1, 2, 3, 4, 5}},
        {"the present order kept", {0, 1, 2, 3, 4, 5}, 7, {0, 1, 2, 3, 4, 5}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        SWorld w(1, 1, 1, shape);
        auto& series = w.document.studies[0].series[0];
        series.images.clear();
        for (size_t k = 0; k < c.slices.size(); ++k) {
            SImageShape slice = shape;
            slice.name = "z" + std::to_string(c.slices[k]);
            slice.position = {0.0, 0.0, 2.0 * c.slices[k]};
            series.images.push_back(MakeImage(slice));
            series.images.back()->SetGroup(series.group.get());
            series.images.back()->SetPositionNumbers(static_cast<int>(k) + 1, static_cast<int>(k));
        }
        CImagePanel& panel = w.Make("1 1 0 2 c0 0 <<<>>>");
        ASSERT_EQ(panel.GetTileCount(), 6);
        const CDcvImage* shown = panel.GetFirstViewTile()->GetImage();
        EXPECT_TRUE(panel.SortTiles(c.key));
        std::string want;
        for (int z : c.sorted) want += "z" + std::to_string(z) + "_1 ";
        EXPECT_EQ(Ids(panel), want);
        EXPECT_EQ(panel.GetFirstViewTile()->GetImage(), shown) << "the shown image stays";
    }
    // One tile is no stack.
    SWorld one(1, 1, 1, shape);
    EXPECT_FALSE(one.Make("1 1 0 0 c0 0 <<<>>>").SortTiles(5));
}
