// The template editor's list: the items of the page's buttons, the values
// the font dialogs open with, and reading the items back into tags.
#include <gtest/gtest.h>

#include "overlays/TagListEditor.h"
#include "overlays/TagTextCreator.h"

namespace {

TEST(OverlayEditor, AddTagsAfterTheSelectionWithBreaksInSeveralLines) {
    STagListEditor editor;
    editor.items = {"PatientName", "\"x\""};
    editor.selected = 0;
    editor.tagNames = {"PatientID", "StudyDate"};
    editor.tagSelection = {0, 1};
    // With true, each chosen name becomes three items: a break, the name quoted with a colon as a
    // caption, and the name itself. The six new items go in behind index 0, so "x" moves from 1 to
    // 7.
    editor.AddTagItems(true);
    const std::vector<std::string> expected = {"PatientName", "<Break>",     "\"PatientID:\"", "PatientID",
                                               "<Break>",     "\"StudyDate:\"", "StudyDate",    "\"x\""};
    EXPECT_EQ(editor.items, expected);
    // The selection lands on the last inserted item, StudyDate, so a further insertion would
    // continue after it.
    EXPECT_EQ(editor.selected, 6);
    EXPECT_TRUE(editor.modified);
    EXPECT_TRUE(editor.tagSelection.empty());
}

TEST(OverlayEditor, StyledRangesAroundTheSelection) {
    STagListEditor empty;
    empty.InsertBold();
    EXPECT_EQ(empty.items, (std::vector<std::string>{"<Bold on>", "<Bold reset>"}));
    // The selection rests on the opening item, so what is inserted after it falls between the
    // pair.
    EXPECT_EQ(empty.selected, 0);

    STagListEditor editor;
    editor.items = {"A", "B", "C"};
    editor.selected = 1;
    // The value is joined to the prefix and closed with ">". B moves from index 1 to 2 and the
    // selection moves with it.
    editor.InsertStyledRange("<Font size: ", "12", "<Font size reset>");
    EXPECT_EQ(editor.items, (std::vector<std::string>{"A", "<Font size: 12>", "B", "<Font size reset>", "C"}));
    EXPECT_EQ(editor.selected, 2);
    // The lookup concerns the style in force at the selection: at B the range is still open, while
    // at C the reset at index 3 has ended it.
    EXPECT_EQ(editor.FindOpenStyleValue("<Font size: ", "<Font size reset>"), "12");
    editor.selected = 4;
    EXPECT_EQ(editor.FindOpenStyleValue("<Font size: ", "<Font size reset>"), "") << "closed before the selection";
    editor.selected = -1;
    EXPECT_EQ(editor.FindOpenStyleValue("<Font size: ", "<Font size reset>"), "");
}

TEST(OverlayEditor, TextItemsAreAddedOrEdited) {
    STagListEditor editor;
    editor.items = {"\"old\"", "PatientName"};
    editor.selected = 0;
    // Kinds seen in this test: 0 a tag name, 1 a quoted text, 2 a break, 3 no selection.
    EXPECT_EQ(editor.SelectedKind(), 1);
    std::string offered;
    // With a text selected, the callback gets it without its quotes and the answer replaces it in
    // place; with a tag selected, the answer becomes a new item.
    editor.AddOrEditText([&](const std::string& start) {
        offered = start;
        return std::optional<std::string>("new");
    });
    EXPECT_EQ(offered, "old");
    EXPECT_EQ(editor.items[0], "\"new\"");
    editor.selected = 1;
    EXPECT_EQ(editor.SelectedKind(), 0);
    editor.AddOrEditText([](const std::string&) { return std::optional<std::string>("added"); });
    EXPECT_EQ(editor.items.back(), "\"added\"");
    EXPECT_EQ(editor.selected, 2);
    EXPECT_FALSE(editor.AddOrEditText([](const std::string&) { return std::nullopt; })) << "cancelled";
    EXPECT_EQ(editor.items.size(), 3u);
    editor.selected = -1;
    EXPECT_EQ(editor.SelectedKind(), 3);
    editor.InsertBreak();
    EXPECT_EQ(editor.SelectedKind(), 2);
}

TEST(OverlayEditor, ItemsReadBackIntoTagsAndNamelessItemsAreSkippedAlone) {
    CTagTextCreatorSet set;
    set.LoadDefaults();
    CTagTextCreator& t = *set.GetTemplate(8, 3);
    // An inheriting template would ignore the list, leaving no tags to check.
    t.SetInherit(false);
    STagListEditor editor;
    editor.items = {"\"\"",        "\"",           "PatientName", "<Font color: #ff0000>", "<Font size: 12>",
                    "<Transparency: 50%>", "NoSuchName", "> Window",   "<Break>",              "(0x0010, 0x0020)"};
    const std::vector<std::string> skipped = ReadFromEditor(t, editor);
    EXPECT_EQ(skipped, (std::vector<std::string>{"\"", "NoSuchName"}));
    // Ten items less two skipped. Tag indices therefore run one behind the items from PatientName
    // on, and two behind after NoSuchName. The casts below are unchecked and rely on this order.
    ASSERT_EQ(t.Tags().size(), 8u) << "the items after a nameless one are kept";
    EXPECT_EQ(static_cast<const CConstTag&>(*t.Tags()[0]).Text(), "");
    // Red sits in the high byte here, the reverse of a Windows RGB() value.
    EXPECT_EQ(static_cast<const CFontColorStartTag&>(*t.Tags()[2]).Color(), 0xFF0000u);
    // The item holds tenths: 12 reads as 1.2.
    EXPECT_FLOAT_EQ(static_cast<const CFontSizeStartTag&>(*t.Tags()[3]).Size(), 1.2f);
    EXPECT_EQ(static_cast<const CFontTranspStartTag&>(*t.Tags()[4]).Opacity(), 128);
    EXPECT_EQ(t.Tags()[5]->Kind(), kTagWindow);
    // The group fills the upper 16 bits of the key, the element the lower.
    EXPECT_EQ(static_cast<const CDicomTag&>(*t.Tags()[7]).Key(), 0x00100020u);
    // The list made from the template reads back to the same tags.
    STagListEditor again;
    FillEditorList(t, again);
    std::string before;
    t.WriteLegacyText(before);
    // Reading into the same template must replace its tags; appending would make the second text
    // longer than the first.
    ReadFromEditor(t, again);
    std::string after;
    t.WriteLegacyText(after);
    EXPECT_EQ(after, before);
    // An inheriting template ignores the list.
    CTagTextCreator& inheriting = *set.GetTemplate(8, 5);
    ASSERT_TRUE(inheriting.Inherits());
    ReadFromEditor(inheriting, editor);
    EXPECT_TRUE(inheriting.Inherits());
    EXPECT_TRUE(inheriting.Tags().empty());
}

TEST(OverlayEditor, DialogValuesAndTheDictionaryNames) {
    EXPECT_EQ(ClampFontSizeValue(40), 30);
    EXPECT_EQ(ClampFontSizeValue(1), 2);
    EXPECT_EQ(ClampTransparencyValue(150), 100);
    const std::vector<std::string> names = DictionaryTagNames();
    EXPECT_GT(names.size(), 1000u);
    // A binary search needs the names in ascending order, so this also depends on how the list is
    // sorted.
    EXPECT_TRUE(std::binary_search(names.begin(), names.end(), "PatientName"));
    STagListEditor editor;
    ASSERT_EQ(editor.infoItems.size(), 15u);
    EXPECT_EQ(editor.infoItems[0], "> Window");
    EXPECT_EQ(editor.infoItems[14], "> Density");
}

}  // namespace
