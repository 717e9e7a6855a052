#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "print/LayoutCreator.h"
#include "print/LayoutManager.h"
#include "print/PrintLayoutList.h"
#include "settings/ModalityTable.h"

namespace {

using SItem = CLayoutCreatorLists::SItem;

std::vector<std::string> Texts(const std::vector<SItem>& items) {
    std::vector<std::string> texts;
    for (const SItem& item : items) texts.push_back(CLayoutCreatorLists::ItemText(item));
    return texts;
}

int Offered(const CLayoutCreatorLists& lists, const char* name) {
    for (size_t i = 0; i < lists.Offered().size(); ++i)
        if (CLayoutCreatorLists::ItemText(lists.Offered()[i]) == name) return int(i);
    return -1;
}

TEST(LayoutCreatorLists, TheTwoListsHoldEveryModalityOnce) {
    CLayoutCreatorLists lists;
    lists.Fill({});
    EXPECT_EQ(Texts(lists.Chosen()), (std::vector<std::string>{"All Modality"}));
    EXPECT_EQ(lists.Offered().size(), size_t(kModalityCount - 1));

    // Picking MR with the default made automatically: "All Modality" alone
    // goes, MR comes marked.
    lists.Add(Offered(lists, "MR"), true);
    EXPECT_EQ(Texts(lists.Chosen()), (std::vector<std::string>{"MR\tDefault"}));
    EXPECT_EQ(Offered(lists, "MR"), -1);
    lists.Add(Offered(lists, "CT"), false);
    EXPECT_EQ(Texts(lists.Chosen()), (std::vector<std::string>{"MR\tDefault", "CT"}));
    lists.MakeDefault(1);
    lists.MakeDefault(0);
    EXPECT_EQ(lists.Entries(),
              (std::vector<SLayoutModalityEntry>{{kModalityMR, false}, {kModalityCT, true}}));
    // Removed items come back unmarked, in name order.
    lists.Remove(0);
    EXPECT_EQ(Texts(lists.Chosen()), (std::vector<std::string>{"CT\tDefault"}));
    EXPECT_GE(Offered(lists, "MR"), 0);
    EXPECT_LT(Offered(lists, "MG"), Offered(lists, "MR"));
    lists.RemoveAll();
    EXPECT_TRUE(lists.Chosen().empty());
    EXPECT_EQ(lists.Offered().size(), size_t(kModalityCount - 1));
}

TEST(LayoutCreatorLists, AllModalityStaysAndUnknownCodesArePassedOver) {
    CLayoutCreatorLists lists;
    lists.Fill({{kModalityMR, false}, {0, true}, {kModalityCT, true}, {999, true}});
    // Sorted by name without regard to case; the code without a name is gone.
    EXPECT_EQ(Texts(lists.Chosen()), (std::vector<std::string>{"All Modality\tDefault", "CT\tDefault", "MR"}));
    lists.Remove(0);  // "All Modality": nothing
    EXPECT_EQ(lists.Chosen().size(), 3u);
    // "Remove all" stops at "All Modality", first in the list.
    lists.RemoveAll();
    EXPECT_EQ(lists.Chosen().size(), 3u);
    lists.MakeDefault(0);
    EXPECT_EQ(Texts(lists.Chosen()).front(), "All Modality");
    EXPECT_EQ(lists.Offered().size(), size_t(kModalityCount - 3));
}

TEST(LayoutCreatorLists, RefusedNamesHaveTheirMessages) {
    EXPECT_EQ(LayoutNameMessage(1592), "Invalid Name.");
    EXPECT_EQ(LayoutNameMessage(42851), "Only the default template may have the name Default.\nPlease select another name.");
    EXPECT_NE(LayoutNameMessage(42726).find("delete/edit the layout using this one."), std::string::npos);
    EXPECT_NE(LayoutNameMessage(42727).find("Do you want overwrite it?"), std::string::npos);
}

// Two layouts besides the default: "B" (CT, MR; default for CT) and "B2"
// (MR; default for MR).
std::string TwoLayouts() {
    CPrintLayoutList list;
    list.ReadText("");
    auto b = std::make_unique<CWindowsPrintLayout>();
    b->name = "B";
    b->modalities = {kModalityCT, kModalityMR};
    b->defaultFor = {kModalityCT};
    list.AddLayout(std::move(b));
    auto b2 = std::make_unique<CWindowsPrintLayout>();
    b2->name = "B2";
    b2->modalities = {kModalityMR};
    b2->rows = 3;
    list.AddLayout(std::move(b2));
    list.Layouts()[1]->defaultFor = {kModalityMR};
    return list.WriteText();
}

std::vector<std::string> RowTexts(const CLayoutManagerModel& model) {
    std::vector<std::string> rows;
    for (const auto& row : model.Rows()) rows.push_back(row.text);
    return rows;
}

TEST(LayoutManagerModel, RowsEditsAndTheCodesTheyClaim) {
    CPrintLayoutList source;
    ASSERT_TRUE(source.ReadText(TwoLayouts()));
    CLayoutManagerModel model(source);
    EXPECT_EQ(RowTexts(model), (std::vector<std::string>{"Default\tAll Modality\t", "B\tCT, MR\tCT", "B2\tMR\tMR"}));
    EXPECT_TRUE(model.IsDefaultRow(0));
    EXPECT_FALSE(model.IsDefaultRow(1));
    EXPECT_EQ(model.EditEntries(1), (std::vector<SLayoutModalityEntry>{{kModalityCT, true}, {kModalityMR, false}}));

    // "B" renamed "a" moves in front of "B2", never in front of the default;
    // taking MR as a default takes it from "B2".
    const int row = model.ApplyEdit(1, "a", {{kModalityCT, false}, {kModalityMR, true}});
    EXPECT_EQ(row, 1);
    EXPECT_EQ(RowTexts(model), (std::vector<std::string>{"Default\tAll Modality\t", "a\tCT, MR\tMR", "B2\tMR\t"}));
    EXPECT_TRUE(model.Changed());
    // A layout without defaults shows every modality marked.
    EXPECT_EQ(model.EditEntries(2), (std::vector<SLayoutModalityEntry>{{kModalityMR, true}}));

    // The source is untouched until the copies are handed over.
    EXPECT_EQ(source.Layouts()[0]->name, "B");
    model.Commit(source);
    ASSERT_EQ(source.Layouts().size(), 2u);
    EXPECT_EQ(source.Layouts()[0]->name, "a");
    EXPECT_TRUE(source.Layouts()[1]->defaultFor.empty());
}

TEST(LayoutManagerModel, DeleteAndResetChangeOnlyTheCopies) {
    CPrintLayoutList source;
    ASSERT_TRUE(source.ReadText(TwoLayouts()));
    auto& def = static_cast<CWindowsPrintLayout&>(*source.DefaultLayout());
    def.rows = 4;
    def.invertGrayscale = true;
    const std::string before = source.WriteText();
    const CPrintLayout* sourceDefault = source.DefaultLayout();
    {
        CLayoutManagerModel model(source);
        model.Delete(0);  // the default row: nothing
        EXPECT_EQ(model.Rows().size(), 3u);
        model.Delete(2);
        model.Delete(1);
        EXPECT_EQ(RowTexts(model), (std::vector<std::string>{"Default\tAll Modality\t"}));
        model.Reset();
        const auto& fresh = static_cast<const CWindowsPrintLayout&>(*model.Work().DefaultLayout());
        EXPECT_EQ(fresh.name, "Default");
        EXPECT_EQ(fresh.rows, 1);
        EXPECT_EQ(fresh.columns, 1);
        EXPECT_EQ(fresh.headerSize, 1.0);
        EXPECT_FALSE(fresh.invertGrayscale);
        EXPECT_TRUE(fresh.showOverlays && fresh.showScales && fresh.showImageInfo);
        EXPECT_TRUE(model.IsDefaultRow(0));
        EXPECT_TRUE(model.Changed());
        // Closed without OK: the model goes, the source is as it was and its
        // layouts are the same objects.
    }
    EXPECT_EQ(source.WriteText(), before);
    EXPECT_EQ(source.DefaultLayout(), sourceDefault);
    EXPECT_EQ(source.Layouts().size(), 2u);
}

}  // namespace
