// The two lists of a name editor: what Start, Add, Remove and RemoveAll
// leave in them, "All Modality" there exactly while nothing else is chosen.
#include <gtest/gtest.h>

#include <algorithm>

#include "settings/ModalityChoice.h"
#include "settings/ModalityTable.h"

namespace {

// Turns a modality id into its row number, because Add and Remove take rows, not ids. An id that
// is not in the list gives -1, which Add refuses, so a failed look-up before an Add ends the test
// at its ASSERT_TRUE.
int RowOf(const std::vector<CModalityChoice::SRow>& rows, int id) {
    auto at = std::find_if(rows.begin(), rows.end(), [id](const CModalityChoice::SRow& r) { return r.id == id; });
    return at == rows.end() ? -1 : int(at - rows.begin());
}

TEST(ModalityChoice, StartMovesTheCallersModalitiesAndSortsThemByText) {
    struct SCase {
        std::vector<int> given, chosen;  // chosen: the ids in row order
    };
    const SCase cases[] = {
        {{}, {0}},
        {{0}, {0}},
        {{kModalityMR, kModalityCT}, {kModalityCT, kModalityMR}},
        // Out of range and repeated ones are passed by.
        {{kModalityCT, 99, -1, kModalityCT}, {kModalityCT}},
        {{99}, {0}},
    };
    for (const SCase& c : cases) {
        CModalityChoice lists("All Modality");
        lists.Start(c.given);
        EXPECT_EQ(lists.ChosenIds(), c.chosen);
        // The "All Modality" row, id 0, sits among the chosen rows but is not one of the
        // modalities, so it is taken off the sum. Given MR and CT the sum is (kModalityCount - 3)
        // + 2 - 0; given nothing it is (kModalityCount - 1) + 1 - 1.
        EXPECT_EQ(lists.Available().size() + lists.Chosen().size() - (lists.AllChosen() ? 1 : 0),
                  size_t(kModalityCount - 1))
            << "every modality is in exactly one list";
        EXPECT_EQ(RowOf(lists.Available(), 0), -1);
    }
    // Start is not called here: the constructor alone has to leave both lists filled.
    CModalityChoice lists;
    EXPECT_EQ(lists.Chosen().front().text, "All Modality") << "string 1582 by default";
    EXPECT_EQ(lists.Available().front().id, 1) << "available in index order";
    EXPECT_EQ(lists.Available().back().id, kModalityCount - 1);
}

TEST(ModalityChoice, AddingReplacesAllModalityAndRemovingTheLastBringsItBack) {
    CModalityChoice lists("All Modality");
    lists.Start({});
    // The 0 is a row number, not the id. The same call succeeds further down, once row 0 holds CT.
    EXPECT_FALSE(lists.Remove(0)) << "All Modality cannot be removed";
    EXPECT_FALSE(lists.Add(-1));
    // The size is the first row number past the end, -1 the last one before the start.
    EXPECT_FALSE(lists.Add(int(lists.Available().size())));
    ASSERT_TRUE(lists.Add(RowOf(lists.Available(), kModalityMR)));
    EXPECT_EQ(lists.ChosenIds(), std::vector<int>{kModalityMR});
    // The row is looked up again because taking MR out may have shifted the rows of the available
    // list.
    ASSERT_TRUE(lists.Add(RowOf(lists.Available(), kModalityCT)));
    EXPECT_EQ(lists.ChosenIds(), (std::vector<int>{kModalityMR, kModalityCT})) << "appended, not sorted";
    EXPECT_EQ(RowOf(lists.Available(), kModalityCT), -1);

    ASSERT_TRUE(lists.Remove(RowOf(lists.Chosen(), kModalityMR)));
    EXPECT_EQ(lists.ChosenIds(), std::vector<int>{kModalityCT});
    EXPECT_GE(RowOf(lists.Available(), kModalityMR), 0) << "back among the available";
    ASSERT_TRUE(lists.Remove(0));
    EXPECT_EQ(lists.ChosenIds(), std::vector<int>{0});
    EXPECT_TRUE(lists.AllChosen());
    EXPECT_EQ(lists.Available().size(), size_t(kModalityCount - 1));
    // The available rows go back sorted by text, case ignored.
    const auto& rows = lists.Available();
    // Lowers copies of both texts, since a plain comparison would put capitals before small
    // letters.
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        std::string x = a.text, y = b.text;
        for (char& ch : x) ch = char(tolower(ch));
        for (char& ch : y) ch = char(tolower(ch));
        return x < y;
    }));
}

TEST(ModalityChoice, RemoveAllTakesEveryModalityBack) {
    CModalityChoice lists("All Modality");
    lists.Start({kModalityUS, kModalityCT, kModalityMG});
    lists.RemoveAll();
    EXPECT_EQ(lists.ChosenIds(), std::vector<int>{0});
    EXPECT_EQ(lists.Available().size(), size_t(kModalityCount - 1));
    // With nothing chosen a second call must change nothing: no second "All Modality" row, and id
    // 0 not moved to the available ones.
    lists.RemoveAll();
    EXPECT_EQ(lists.ChosenIds(), std::vector<int>{0}) << "All Modality stays";
    EXPECT_EQ(CModalityChoice::Texts(lists.Chosen()), std::vector<std::string>{"All Modality"});
}

}  // namespace
