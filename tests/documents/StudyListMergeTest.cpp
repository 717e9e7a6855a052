// The study list takes the server's studyopeninfo: the Part's merge cases
// into lists already filled, hidden records found by the finds and skipped
// by the walks, the revival of an announced study when the document loads
// it, and emptied groups kept while a patient-folder panel shows them.

#include <gtest/gtest.h>

#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "documents/StudyListContainer.h"
#include "settings/DisplayFormats.h"
#include "tests/documents/StudyListLayout.h"

namespace {

using SStudy = CStudyListContainer::SOpenInfoStudy;

// The list as "A B | C", read under its lock.
std::string Layout(CStudyListContainer& list) {
    std::shared_lock lock(list.Lock());
    return StudyListLayout(list);
}

// Fills a list from "A B | C" (visible records; the first heads its group).
void Fill(CStudyListContainer& list, const std::string& layout) {
    std::unique_lock lock(list.Lock());
    std::istringstream in(layout);
    std::string word, head;
    bool newGroup = true;
    while (in >> word) {
        if (word == "|") {
            newGroup = true;
            continue;
        }
        SStudyListStudyData r;
        r.key = word;
        if (newGroup) head = word;
        list.AddRecord(r, newGroup ? std::string() : head);
        newGroup = false;
    }
}

TEST(StudyListMerge, OpenInfoCasesIntoFilledLists) {
    struct SCase {
        const char* name;
        const char* before;
        std::vector<SStudy> studies;
        const char* after;
    };
    const SCase cases[] = {
        {"empty list: the main study starts a group at the end", "", {{"X", "M", "Doe^J", "A1"}}, "M- X-"},
        {"a related study joins the group of its known main study", "A | Z", {{"B", "A", "", ""}}, "A B- | Z"},
        {"an unknown main study heads the group at the insertion point",
         "A | Z",
         {{"C", "M", "", ""}},
         "M- A C- | Z"},
        {"the insertion point moves past the group of a known main study",
         "A | Z",
         {{"B", "A", "", ""}, {"D", "M", "", ""}},
         "A B- | M- Z D-"},
        {"after the last group the new main study goes to the end",
         "A",
         {{"B", "A", "", ""}, {"D", "M", "", ""}},
         "A B- | M- D-"},
        {"known studies are not added twice", "A B", {{"B", "A", "", ""}, {"A", "A", "", ""}}, "A B"},
        {"a study without a main study, or without a UID, is ignored", "A", {{"B", "", "", ""}, {"", "A", "", ""}}, "A"},
        {"main and study UIDs are compared byte for byte", "a", {{"b", "A", "", ""}}, "A- a b-"},
    };
    for (const SCase& c : cases) {
        CStudyListContainer list;
        Fill(list, c.before);
        list.MergeStudyOpenInfo(c.studies);
        EXPECT_EQ(Layout(list), c.after) << c.name;
    }
}

TEST(StudyListMerge, HiddenRecordsAreFoundButNotWalkedUntilTheStudyLoads) {
    CStudyListContainer list;
    Fill(list, "A");
    list.MergeStudyOpenInfo({{"B", "A", "Doe^Jane", "ACC7"}, {"X", "M", "", ""}});
    std::vector<std::string> walked;
    {
        std::shared_lock lock(list.Lock());
        list.Enumerate([&](SStudyListStudyData& r) { walked.push_back(r.key); });
        SStudyListStudyData* b = list.FindByPrimaryKey("B");
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->state, 1);
        EXPECT_EQ(b->orderNumber, "ACC7");
        EXPECT_EQ(b->patientName, "Doe^Jane");  // UTF-8 kept as it came
        ASSERT_NE(b->GetMainRecord(), nullptr);
        EXPECT_EQ(b->GetMainRecord()->key, "A");
        EXPECT_EQ(list.FindByKey("B"), nullptr);  // the live-record look-up skips it
        EXPECT_EQ(list.FindByPrimaryKey(""), nullptr);
    }
    EXPECT_EQ(walked, (std::vector<std::string>{"A"}));
    // The document loads B: the announced record comes back in its place.
    {
        std::unique_lock lock(list.Lock());
        SStudyListStudyData r;
        r.key = "B";
        SStudyListStudyData* added = list.AddRecord(r, "");
        EXPECT_EQ(added, list.FindByPrimaryKey("B"));
    }
    EXPECT_EQ(Layout(list), "A B | M- X-");
    EXPECT_EQ(list.RecordCount(), 4u);
}

TEST(StudyListMerge, PatientNamesTakeTheConfiguredLayout) {
    CDisplayFormats formats;
    formats.nameFormat = {{0, ","}, {1, ""}};  // "Family, Given"
    CStudyListContainer list;
    list.MergeStudyOpenInfo({{"S", "M", "M\xC3\xBCller^Anna\\Mueller^Anna", "A"}, {"T", "M", "", ""}}, &formats);
    std::shared_lock lock(list.Lock());
    // Both records named by the study get the laid-out name, each value of
    // the name separated by a backslash; UTF-8 stays UTF-8.
    EXPECT_EQ(list.FindByPrimaryKey("M")->patientName, "M\xC3\xBCller, Anna\\Mueller, Anna");
    EXPECT_EQ(list.FindByPrimaryKey("S")->patientName, "M\xC3\xBCller, Anna\\Mueller, Anna");
    EXPECT_EQ(list.FindByPrimaryKey("T")->patientName, "");
    // With no layout configured the name stays as the server sent it.
    CDisplayFormats none;
    CStudyListContainer plain;
    plain.MergeStudyOpenInfo({{"S", "M", "Doe^J", ""}}, &none);
    std::shared_lock plainLock(plain.Lock());
    EXPECT_EQ(plain.FindByPrimaryKey("S")->patientName, "Doe^J");
}

TEST(StudyListMerge, KnownRecordsWithoutANameTakeTheServersName) {
    // The launch text named A's patient for neither A nor B (the folder's
    // tab would show the study's key); Z came with a name of its own.
    CDisplayFormats none;
    CStudyListContainer list;
    Fill(list, "A B | Z");
    {
        std::unique_lock lock(list.Lock());
        list.FindByPrimaryKey("Z")->patientName = "Roe^R";
    }
    list.MergeStudyOpenInfo({{"B", "A", "Doe^J", ""}, {"Z", "Z", "Other^O", ""}, {"C", "A", "", ""}}, &none);
    std::shared_lock lock(list.Lock());
    EXPECT_EQ(list.FindByPrimaryKey("A")->patientName, "Doe^J") << "the group's head, named by its study";
    EXPECT_EQ(list.FindByPrimaryKey("B")->patientName, "Doe^J");
    EXPECT_EQ(list.FindByPrimaryKey("Z")->patientName, "Roe^R") << "a name the record has stays";
    EXPECT_EQ(list.FindByPrimaryKey("C")->patientName, "") << "an empty name names nothing";
}

TEST(StudyListMerge, EmptiedGroupLivesUntilItsPanelLetsGo) {
    CStudyListContainer list;
    Fill(list, "A | Z");
    int panel = 0;
    std::unique_lock lock(list.Lock());
    CStudyListContainer::SEntry& group = list.Entries().back();
    group.folderPanel = &panel;
    const StudyListMainEntry* records = &group.records;
    ASSERT_TRUE(list.RemoveRecord(list.FindByKey("Z")));
    EXPECT_EQ(list.Entries().size(), 1u);
    EXPECT_EQ(list.RetiredGroupCount(), 1u);
    EXPECT_TRUE(records->empty());  // still there for the panel
    list.ReleaseFolderPanel(&panel);
    EXPECT_EQ(list.RetiredGroupCount(), 0u);
    // A group without a panel goes at once.
    ASSERT_TRUE(list.RemoveRecord(list.FindByKey("A")));
    EXPECT_TRUE(list.Entries().empty());
    EXPECT_EQ(list.RetiredGroupCount(), 0u);
}

}  // namespace
