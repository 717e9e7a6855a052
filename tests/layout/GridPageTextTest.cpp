/*
 * Checks the text form of a grid page in both directions: a page is written out, applied to a
 * second page and written again, and the two texts must agree. Hand-written texts cover what a
 * writer would not produce, such as wrong counts, bad IDs and truncated lengths; these must leave
 * a page with its borders alone and one request to the host. Further tests run the command records
 * that can follow the cells, apply a text to an existing grid, copy one page to another, and read
 * the tag form placed inside the same outer brackets.
 */
#include <gtest/gtest.h>

#include "settings/XMLDataWriter.h"
#include "tests/layout/LayoutTestSupport.h"

using namespace qvtest;

namespace {

// Starts from an empty string, so the result holds this page's text alone and two results can be
// compared directly.
std::string TextOf(CGridPage& page) {
    std::string text;
    page.WriteText(text, 0);
    return text;
}

std::string WithCommands(const std::string& commands) {
    return "(0 (0 )(1 2 5000 )(2 0 0 2 0 1 v1 2 1 0 1 v)" + std::to_string(commands.size()) + " " + commands + ")";
}

}  // namespace

TEST(GridPageText, TwoEmptyCellsWriteTheKnownTextAndApplyBack) {
    CHostScope scope;
    CPageFixture a;
    a.page->SetGrid(2, 1);
    const std::string text = TextOf(*a.page);
    EXPECT_EQ(text, "(0 (0 )(1 2 5000 )(2 0 0 2 0 1 v1 2 1 0 1 v)0 )");

    CPageFixture b;
    ASSERT_TRUE(b.page->ApplyText(text));
    EXPECT_EQ(TextOf(*b.page), text);
    EXPECT_EQ(Positions(b.page->VerticalLines()), (std::vector<double>{0, 0.5, 1}));
    // A text that applies cleanly makes no grid request to the host, in contrast to the malformed
    // ones below.
    EXPECT_TRUE(scope.host.gridModes.empty());

    CPageFixture empty;
    // A page without cells is written as a star, which ApplyText refuses when it is given back.
    EXPECT_EQ(TextOf(*empty.page), "*");
}

TEST(GridPageText, ContentAndUnevenLinesRoundTrip) {
    CHostScope scope;
    CPageFixture a;
    a.page->SetGrid(3, 2);
    a.page->VerticalLines()[2]->SetPosition(0.25);
    // The study name holds accented letters of two UTF-8 bytes each, so lengths must be handled in
    // bytes for the state to come back whole.
    ASSERT_TRUE(a.page->FindCellById(4)->CreateContent("image", ImageState(0x123456, "1.2.3 \xC3\xA9t\xC3\xA9"), false));
    ASSERT_TRUE(a.page->FindCellById(0)->CreateContent("base", "255 ", false));
    const std::string text = TextOf(*a.page);

    CPageFixture b;
    ASSERT_TRUE(b.page->ApplyText(text));
    EXPECT_EQ(TextOf(*b.page), text);
    // The dynamic cast proves that the content was rebuilt as an image panel; the values read from
    // it afterwards came through the text.
    auto* image = dynamic_cast<CTestImagePanel*>(b.page->FindCellById(4)->GetContent());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetBackground(), 0x123456u);
    EXPECT_EQ(image->studyId, "1.2.3 \xC3\xA9t\xC3\xA9");
    ASSERT_NE(b.page->FindCellById(0)->GetContent(), nullptr);
    EXPECT_EQ(b.page->FindCellById(0)->GetContent()->GetKindName(), "base");
}

TEST(GridPageText, MalformedTextsEmptyThePageAndAskForOneCell) {
    struct SCase {
        const char* fault;
        std::string text;
    };
    const std::string ok = "(0 (0 )(1 2 5000 )(2 0 0 2 0 1 v1 2 1 0 1 v)0 )";
    // The cases are mostly the good text with one thing wrong, so that a refusal can be traced to
    // that fault. In "line count above the entries" the list promises one horizontal line and
    // closes without it. In "cut short" the first 20 characters end at "(2", right after the cell
    // count.
    const SCase cases[] = {
        {"only a star", "*"},
        {"version other than 0", "(1 (0 )(1 2 5000 )(2 0 0 2 0 1 v1 2 1 0 1 v)0 )"},
        {"no opening bracket", "0 (0 )(0 )(1 0 0 1 0 1 v)0 )"},
        {"line count above the entries", "(0 (1 )(1 2 5000 )(2 0 0 2 0 1 v1 2 1 0 1 v)0 )"},
        {"line count below the entries", "(0 (0 )(0 2 5000 )(2 0 0 2 0 1 v1 2 1 0 1 v)0 )"},
        {"inner line with a border's ID", "(0 (0 )(1 1 5000 )(2 0 0 1 0 1 v1 1 1 0 1 v)0 )"},
        {"two lines with one ID", "(0 (0 )(2 2 3000 2 6000 )(2 0 0 2 0 1 v1 2 1 0 1 v)0 )"},
        {"inner line on the border", "(0 (0 )(1 2 0 )(2 0 0 2 0 1 v1 2 1 0 1 v)0 )"},
        {"inner line past the border", "(0 (0 )(1 2 20000 )(2 0 0 2 0 1 v1 2 1 0 1 v)0 )"},
        {"cell names a missing line", "(0 (0 )(1 2 5000 )(2 0 0 7 0 1 v1 2 1 0 1 v)0 )"},
        {"inverted cell", "(0 (0 )(1 2 5000 )(2 0 2 0 0 1 v1 2 1 0 1 v)0 )"},
        {"cell count above the entries", "(0 (0 )(1 2 5000 )(3 0 0 2 0 1 v1 2 1 0 1 v)0 )"},
        {"cell count below the entries", "(0 (0 )(1 2 5000 )(1 0 0 2 0 1 v1 2 1 0 1 v)0 )"},
        {"two cells with one ID", "(0 (0 )(1 2 5000 )(2 0 0 2 0 1 v0 2 1 0 1 v)0 )"},
        {"unknown content letter", "(0 (0 )(1 2 5000 )(2 0 0 2 0 1 x1 2 1 0 1 v)0 )"},
        {"content length past the end", "(0 (0 )(1 2 5000 )(2 0 0 2 0 1 i99 image"},
        {"page command length past the end", "(0 (0 )(1 2 5000 )(2 0 0 2 0 1 v1 2 1 0 1 v)9 lmo)"},
        {"missing final bracket", "(0 (0 )(1 2 5000 )(2 0 0 2 0 1 v1 2 1 0 1 v)0 "},
        {"number without its blank", "(0(0 )(1 2 5000 )(2 0 0 2 0 1 v1 2 1 0 1 v)0 )"},
        {"number beyond 32 bits", "(0 (0 )(1 2 99999999999 )(2 0 0 2 0 1 v1 2 1 0 1 v)0 )"},
        {"negative number", "(0 (0 )(1 2 -5000 )(2 0 0 2 0 1 v1 2 1 0 1 v)0 )"},
        {"cut short", ok.substr(0, 20)},
        {"no cells", "(0 (0 )(0 )(0 )0 )"},
        {"tag form without cells", "(<Frame><ID>0</ID><Lines><VL><ID>100</ID><P>0.4</P></VL></Lines></Frame>)"},
        {"tag form that is not a page", "(<Frame><Lines><VL><ID>100</ID><P>nan</P></VL></Lines><Cells><C><LID>100</LID>"
                                        "<RID>1</RID></C></Cells></Frame>)"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.fault);
        CHostScope scope;
        CPageFixture f;
        // The page starts with four cells and inner lines, so the checks below show that a refused
        // text also removes what was there before.
        f.page->SetGrid(2, 2);
        EXPECT_FALSE(f.page->ApplyText(c.text));
        EXPECT_TRUE(f.page->Cells().empty());
        EXPECT_EQ(f.page->LineCount(), 4u);
        ASSERT_EQ(scope.host.gridModes.size(), 1u);
        // One request for a 1 by 1 grid is expected; a second one for the same text would fail the
        // size check above.
        EXPECT_EQ(scope.host.gridModes[0], (std::pair<int, int>{1, 1}));
        // The page takes a good text afterwards.
        EXPECT_TRUE(f.page->ApplyText(ok));
        EXPECT_EQ(f.page->Cells().size(), 2u);
    }
}

TEST(GridPageText, EmptyTextsAskForASingleCell) {
    CHostScope scope;
    // Unlike a malformed text, an empty one succeeds, and the page itself ends with one cell in
    // place of its nine.
    for (const char* text : {"", "()", "( )"}) {
        CPageFixture f;
        f.page->SetGrid(3, 3);
        EXPECT_TRUE(f.page->ApplyText(text)) << text;
        EXPECT_EQ(f.page->Cells().size(), 1u);
    }
}

TEST(GridPageText, UpdateModeKeepsTheCellsAndChecksTheCounts) {
    CHostScope scope;
    CPageFixture f;
    f.page->SetGrid(2, 1);
    CGridCell* left = f.page->FindCellById(0);
    SPageApplyOptions update;
    update.update = true;
    // The image record is the letter i, the length and name of the kind, then the length and bytes
    // of the state. The next cell follows at once with no separator, so a wrong length would
    // misread the rest.
    const std::string withImage = "(0 (0 )(1 2 5000 )(2 0 0 2 0 1 i5 image" + std::to_string(ImageState(7, "s").size()) +
                                  " " + ImageState(7, "s") + "1 2 1 0 1 v)0 )";
    ASSERT_TRUE(f.page->ApplyText(withImage, &update));
    EXPECT_EQ(f.page->FindCellById(0), left);  // the same cell, now with content
    ASSERT_NE(left->GetContent(), nullptr);
    EXPECT_TRUE(left->GetContent()->IsImagePanel());
    // This text has no inner line and one cell, while the page has one and two. Update mode
    // refuses it and empties the page, so cell pointers taken earlier must not be used after this
    // call.
    EXPECT_FALSE(f.page->ApplyText("(0 (0 )(0 )(1 0 0 1 0 1 v)0 )", &update));  // a different page
    EXPECT_TRUE(f.page->Cells().empty());
}

TEST(GridPageText, PageCommandsMoveLinesRebuildAndSwapPanels) {
    struct SCase {
        const char* name;
        std::string commands;
        size_t cells;
        std::vector<double> vertical;
    };
    const SCase cases[] = {
        {"line moved", "lmov2 2500?", 2, {0, 0.25, 1}},
        {"line past its neighbour stays", "lmov2 10000?", 2, {0, 0.5, 1}},
        {"border never moves", "lmov1 9000?", 2, {0, 0.5, 1}},
        {"unknown line ignored", "lmoh9 2500?", 2, {0, 0.5, 1}},
        {"regular grid", "spn3 2?", 6, {0, 1.0 / 3, 2.0 / 3, 1}},
        {"grid of zero columns refused", "spn0 2?", 2, {0, 0.5, 1}},
        {"grid too fine for the page refused", "spn50 1?", 2, {0, 0.5, 1}},
        {"grid from a character code", "sp2\x03 1?", 3, {0, 1.0 / 3, 2.0 / 3, 1}},
        {"unknown key skipped", "xyz123?lmov2 7500?", 2, {0, 0.75, 1}},
        {"record without its terminator ends the run", "lmov2 2500", 2, {0, 0.5, 1}},
        {"two records", "lmov2 6000?spn3 1?", 3, {0, 1.0 / 3, 2.0 / 3, 1}},
        {"lines made by a rebuild have no ID yet", "spn2 1?lmov2 6000?", 2, {0, 0.5, 1}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CHostScope scope;
        CPageFixture f;
        // The call succeeds even where a command is refused or ignored: a bad command leaves the
        // page as it is, whereas a bad page text empties it.
        ASSERT_TRUE(f.page->ApplyText(WithCommands(c.commands)));
        EXPECT_EQ(f.page->Cells().size(), c.cells);
        const std::vector<double> got = Positions(f.page->VerticalLines());
        ASSERT_EQ(got.size(), c.vertical.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.vertical[i], 1e-9);
    }

    CHostScope scope;
    CPageFixture f;
    const std::string state = ImageState(9, "x");
    // Two records in one run: the first puts an image panel into cell 1, the second switches what
    // that cell shows. The order matters, as the second acts on a cell that has just received its
    // content.
    const std::string put = "spb1 i5 image" + std::to_string(state.size()) + " " + state + "?mvo1 t?";
    ASSERT_TRUE(f.page->ApplyText(WithCommands(put)));
    CGridCell* cell = f.page->FindCellById(1);
    ASSERT_NE(cell->GetContent(), nullptr);
    EXPECT_EQ(cell->GetShownPanel(), cell->GetDefaultPanel());  // "mvo" with 't' shows the default panel
    f.page->ApplyPageCommands("mvo1 f?");
    EXPECT_EQ(cell->GetShownPanel(), cell->GetContent());
    f.page->ApplyPageCommands("spb1 n?");
    // With 'n' the content itself is removed, while "mvo" merely chose between the content and the
    // default panel.
    EXPECT_EQ(cell->GetContent(), nullptr);
}

TEST(GridPage, CopyFromReproducesLinesLocksAndDescriptionsWithIdsFrom100) {
    CHostScope scope;
    CPageFixture a;
    a.page->SetGrid(2, 2);
    // The borders take the first two places in the list, so index 2 is the inner line.
    a.page->HorizontalLines()[2]->SetPosition(0.3);
    a.page->VerticalLines()[2]->SetLocked(true);
    CGridCell* described = a.page->FindCellById(3);
    const std::string state = ImageState(5, "study");
    described->SetDeferredContent("image", state);
    ASSERT_TRUE(described->CreateContent("image", state, false));

    CPageFixture b;
    // The target starts with a different grid, so the copy must replace its nine cells and not add
    // to them.
    b.page->SetGrid(3, 3);
    ASSERT_TRUE(b.page->CopyFrom(a.page.get()));
    ASSERT_EQ(b.page->Cells().size(), 4u);
    EXPECT_EQ(Positions(b.page->HorizontalLines()), (std::vector<double>{0, 0.3, 1}));
    EXPECT_EQ(Positions(b.page->VerticalLines()), (std::vector<double>{0, 0.5, 1}));
    EXPECT_TRUE(b.page->VerticalLines()[2]->IsLocked());
    // The source's inner lines took 100 and 101, its cells 102 on.
    EXPECT_EQ(a.page->HorizontalLines()[2]->GetId(), 100);
    EXPECT_EQ(a.page->VerticalLines()[2]->GetId(), 101);
    // The copied cells carry 102 to 105 in list order, following the two inner lines in one shared
    // run of numbers.
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(b.page->Cells()[i]->GetId(), static_cast<int32_t>(102 + i));
    EXPECT_EQ(b.page->Cells()[3]->GetStateText(), state);
    EXPECT_EQ(b.page->Cells()[0]->GetStateText(), "");

    // A null source and the page itself are both refused.
    EXPECT_FALSE(b.page->CopyFrom(nullptr));
    EXPECT_FALSE(b.page->CopyFrom(b.page.get()));
}

TEST(GridPage, TagFormInsideATextKeepsLinksBetweenCells) {
    CHostScope scope;
    CPageFixture a;
    a.page->SetGrid(2, 2);
    a.page->VerticalLines()[2]->SetPosition(0.4);
    a.page->FindCellById(0)->LinkTo(a.page->FindCellById(3));
    CXMLDataWriter writer;
    writer.WriteObject(*a.page);
    // The outer brackets are what ApplyText expects around a page, and the tags stand inside them
    // in place of the numbers.
    const std::string text = "(" + writer.GetText() + ")";

    CPageFixture b;
    ASSERT_TRUE(b.page->ApplyText(text));
    ASSERT_EQ(b.page->Cells().size(), 4u);
    EXPECT_EQ(Positions(b.page->VerticalLines()), (std::vector<double>{0, 0.4, 1}));
    CGridCell* first = b.page->Cells()[0].get();
    ASSERT_NE(first->GetLinkedCell(), nullptr);
    // The link must lead to a cell of the new page, and the cell it leads to must know where it
    // came from.
    EXPECT_EQ(first->GetLinkedCell(), b.page->Cells()[3].get());
    EXPECT_EQ(b.page->Cells()[3]->GetLinkedFrom(), first);
}
