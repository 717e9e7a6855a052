/*
 * Drives RollPriors and ReplaceStudyInCells on a collection whose document is a small in-memory
 * fake, then reads back the sources of the cells. The fixture attaches the fake, gives studies 0
 * to 2 the same four series and sets up a page with two cells. A test fills cells with source
 * entries, makes the call and compares study, series and relative step by address or value. Panel
 * identity tells whether a cell was rebuilt or left alone, so sources have to be fetched again
 * after a call.
 */
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>

#include "tests/layout/CollectionFixture.h"

using namespace qvtest;

namespace {

// Studies and series stand in as distinct addresses; the layout never reads them.
std::array<char, 16> g_studies;
std::array<char, 64> g_series;
CDcvStudy* Study(int i) { return reinterpret_cast<CDcvStudy*>(&g_studies[static_cast<size_t>(i)]); }
// Eight slots per study keep the addresses of different studies apart as long as index stays below
// 8: Series(1, 2) is slot 10, Series(2, 3) is slot 19.
CDcvGroup* Series(int study, int index) {
    return reinterpret_cast<CDcvGroup*>(&g_series[static_cast<size_t>(study * 8 + index)]);
}

class CTestDocument final : public ILayoutDocument {
public:
    bool HasDocument() const override { return true; }
    void ClearCurrentProtocolName() override {}
    std::vector<std::string> GetSelectedLayoutModalities() const override { return selected; }
    std::vector<std::string> GetDocumentModalities() const override { return {}; }
    int CountPriorStudies(const std::vector<std::string>*) const override { return 0; }
    bool GetNthStudySeriesDescriptions(int, int, const std::vector<std::string>*,
                                       std::vector<std::string>&) const override {
        return false;
    }
    std::vector<CDcvStudy*> GetStudiesFromCurrent() const override { return studies; }
    bool IsExcluded(const CDcvStudy* s) const override { return excluded.count(s) > 0; }
    std::vector<std::string> GetStudyModalities(const CDcvStudy* s) const override {
        auto it = modalities.find(s);
        return it == modalities.end() ? std::vector<std::string>{} : it->second;
    }
    // Count and descriptions come from the same list, so an index below this count is valid in
    // GetSeriesDescription, which does no check of its own.
    int GetSeriesCount(const CDcvStudy* s) const override { return static_cast<int>(Descriptions(s).size()); }
    // Turns the address back into a study number by trying the 16 possible ones, since Series
    // needs the number. An address outside that range gives null.
    CDcvGroup* GetSeries(const CDcvStudy* s, int index) const override {
        for (int i = 0; i < 16; ++i)
            if (Study(i) == s) return Series(i, index);
        return nullptr;
    }
    std::string GetSeriesDescription(const CDcvStudy* s, int index) const override {
        return Descriptions(s)[static_cast<size_t>(index)];
    }
    // Gives one result per wanted description, in the same order: the position of the first equal
    // candidate, or -1. Wanted {"AX T2", "SAG"} against {"LOC", "AX T1", "AX T2"} gives {2, -1}.
    // The comparison is exact, so "AX T1  " with its blanks does not equal "AX T1" here.
    std::vector<int> MatchDescriptions(const std::vector<std::string>& wanted,
                                       const std::vector<std::string>& candidates) const override {
        std::vector<int> out;
        for (const std::string& w : wanted) {
            int found = -1;
            for (size_t i = 0; i < candidates.size() && found < 0; ++i)
                if (candidates[i] == w) found = static_cast<int>(i);
            out.push_back(found);
        }
        return out;
    }
    bool RestrictsToModalities() const override { return restrict; }

    // A study without an entry yields an empty list, hence a series count of 0.
    std::vector<std::string> Descriptions(const CDcvStudy* s) const {
        auto it = series.find(s);
        return it == series.end() ? std::vector<std::string>{} : it->second;
    }

    std::vector<CDcvStudy*> studies;
    std::set<const CDcvStudy*> excluded;
    std::map<const CDcvStudy*, std::vector<std::string>> modalities;
    std::map<const CDcvStudy*, std::vector<std::string>> series;
    std::vector<std::string> selected;
    // Stays false in these tests; the modality test gets its restriction from the roll mode
    // instead.
    bool restrict = false;
};

struct SRollFixture {
    SRollFixture() : f(1) {
        f.collection.SetDocument(&doc);
        for (int i = 0; i < 3; ++i) {
            doc.studies.push_back(Study(i));
            // The second description carries trailing blanks on purpose of the matching checks,
            // while the entries ask for plain "AX T1".
            doc.series[Study(i)] = {"LOC", "AX T1  ", "AX T2", "COR"};
        }
        page = f.collection.GetPage(0);
        page->SetGrid(2, 1);
    }
    // Members are destroyed in reverse order, so doc goes before f. Detaching it first keeps the
    // collection from holding a pointer to a dead document during its own teardown.
    ~SRollFixture() { f.collection.SetDocument(nullptr); }
    // Puts an image panel with these sources into a cell.
    ICellPanel* Fill(int cell, const SourceList& sources) {
        CGridCell* c = page->FindCellById(cell);
        EXPECT_TRUE(c->CreateContent("image", ImageState(RGB(9, 9, 9), "s"), false, &sources));
        return c->GetContent();
    }
    // The reference belongs to the panel now in the cell, and a roll can replace that panel, so
    // call this again afterwards. The cell must exist and have content, as nothing is checked for
    // null.
    const SourceList& SourcesOf(int cell) { return *page->FindCellById(cell)->GetContent()->GetSources(); }

    CCollectionFixture f;
    CTestDocument doc;
    CGridPage* page;
};

// Leaves series unset, so a series expected after a call must have been found by the code under
// test. The default kind 3 is the one RollPriors moves.
SSourceEntry Entry(const std::string& description, int index, CDcvStudy* study, int step = 0, int kind = 3) {
    SSourceEntry e;
    e.description = description;
    e.kind = kind;
    e.index = index;
    e.study = study;
    e.relativeStep = step;
    return e;
}

}  // namespace

TEST(PriorRolling, CellsMoveToTheNextPriorWithTheirSeriesMatchedByDescription) {
    SRollFixture r;
    ICellPanel* rolled = r.Fill(0, {Entry("AX T1", 1, Study(0)), Entry("AX T2", 1, Study(0))});
    ICellPanel* kept = r.Fill(1, {Entry("AX T1", 1, Study(0), 0, 1)});
    r.f.collection.RollPriors(2, false);  // d = 0: each study to the one after it
    EXPECT_NE(r.page->FindCellById(0)->GetContent(), rolled);
    EXPECT_EQ(r.page->FindCellById(1)->GetContent(), kept);  // no entry of kind 3
    const SourceList& got = r.SourcesOf(0);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].study, Study(1));
    EXPECT_EQ(got[0].series, Series(1, 1));  // trailing blanks of the series' description do not count
    // Same index, same first letter, different descriptions: each has its own match.
    EXPECT_EQ(got[1].series, Series(1, 2));
    EXPECT_TRUE(r.f.collection.GetItemMap().applied);
    // Equal counts mean that no host batch is left open, and a hold of 0 that repainting is
    // released again after the roll.
    EXPECT_EQ(r.f.scope.host.batchBegins, r.f.scope.host.batchEnds);
    EXPECT_EQ(r.f.scope.host.repaintHold, 0);
}

// Mode 2 walks up the study list and mode 1 walks down it, towards index 0. With study 1 excluded
// the list is in effect {0, 2}, so study 0 goes to 2. Wrapping joins the two ends, but a single
// study has no other to go to.
TEST(PriorRolling, RollMapsFollowDirectionWrapAndExclusion) {
    struct SCase {
        const char* name;
        int mode;
        bool wrap;
        std::vector<int> studies;
        std::vector<int> excluded;
        int from;
        int want;  // -2: cell untouched
    };
    const SCase cases[] = {
        {"d 0 to the next prior", 2, false, {0, 1, 2}, {}, 0, 1},
        {"d 0 last without wrap maps to no study: no change", 2, false, {0, 1, 2}, {}, 2, -2},
        {"d 0 last with wrap goes to the first", 2, true, {0, 1, 2}, {}, 2, 0},
        {"d 1 back to the newer study", 1, false, {0, 1, 2}, {}, 2, 1},
        {"d 1 current without wrap maps to no study: no change", 1, false, {0, 1, 2}, {}, 0, -2},
        {"d 1 current with wrap goes to the oldest", 1, true, {0, 1, 2}, {}, 0, 2},
        {"excluded study is skipped", 2, false, {0, 1, 2}, {1}, 0, 2},
        {"single study with wrap: no entry", 2, true, {0}, {}, 0, -2},
        {"single study without wrap: no study, no change", 2, false, {0}, {}, 0, -2},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture per case, because a roll changes the cells and the next case must start
        // from untouched ones.
        SRollFixture r;
        r.doc.studies.clear();
        for (int s : c.studies) r.doc.studies.push_back(Study(s));
        for (int s : c.excluded) r.doc.excluded.insert(Study(s));
        ICellPanel* before = r.Fill(0, {Entry("AX T2", 2, Study(c.from))});
        r.f.collection.RollPriors(c.mode, c.wrap);
        if (c.want == -2) {
            EXPECT_EQ(r.page->FindCellById(0)->GetContent(), before);
            // Leaves before the study checks: -2 is only a marker, and Study(-2) would index
            // outside the array.
            continue;
        }
        const SourceList& got = r.SourcesOf(0);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].study, Study(c.want));
        // "AX T2" sits at position 2 in every study, so want 1 expects Series(1, 2), slot 10.
        EXPECT_EQ(got[0].series, Series(c.want, 2));
    }
}

TEST(PriorRolling, RelativeEntriesStepNearerAndTheAnchorBinds) {
    SRollFixture r;
    // A step of -3 moves one nearer to -2 and still names no study, so the entry stays relative.
    r.Fill(0, {Entry("AX T1", 1, nullptr, -3)});
    r.Fill(1, {Entry("COR", 3, nullptr, -1), Entry("", 9, Study(0))});
    r.f.collection.RollPriors(2, false);
    ASSERT_EQ(r.SourcesOf(0).size(), 1u);
    EXPECT_EQ(r.SourcesOf(0)[0].relativeStep, -2);
    EXPECT_EQ(r.SourcesOf(0)[0].study, nullptr);
    const SourceList& second = r.SourcesOf(1);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].study, Study(0));  // step -1 is the anchor, the first taken study
    EXPECT_EQ(second[0].series, Series(0, 3));
    // Without a description and with an index past the target's series: bound, no series.
    EXPECT_EQ(second[1].study, Study(1));
    EXPECT_EQ(second[1].series, nullptr);
}

TEST(PriorRolling, EntriesLeftWithoutAStudyBecomeRelative) {
    SRollFixture r;
    // One entry that finds a study is enough for the cell to be rebuilt, so the other has to be
    // expressed as relative. When the only entry finds none, the cell is left as it was.
    r.Fill(0, {Entry("AX T1", 1, Study(0)), Entry("COR", 3, Study(2))});
    r.f.collection.RollPriors(2, false);
    const SourceList& got = r.SourcesOf(0);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].study, Study(1));
    EXPECT_EQ(got[1].study, nullptr);  // the last study maps to no study
    EXPECT_EQ(got[1].relativeStep, 1);
    // Nothing of the cell matched in the target study: relative too.
    SRollFixture q;
    // Mode 1 with wrap takes study 0 to study 2, which has no "SAG". The index 1 does not serve as
    // a substitute for a description that fails to match, and the step is -1 in this direction
    // against +1 in the other.
    q.Fill(0, {Entry("SAG", 1, Study(0))});
    q.f.collection.RollPriors(1, true);
    EXPECT_EQ(q.SourcesOf(0)[0].study, nullptr);
    EXPECT_EQ(q.SourcesOf(0)[0].relativeStep, -1);
}

TEST(PriorRolling, ModalityRestrictionSkipsOtherModalities) {
    SRollFixture r;
    // Only studies 0 and 2 share the selected modality, so the taken list is {0, 2}. Study 1 is no
    // member of it but still needs a target for cells that show it.
    r.doc.selected = {"CT"};
    r.doc.modalities[Study(0)] = {"CT"};
    r.doc.modalities[Study(1)] = {"MR"};
    r.doc.modalities[Study(2)] = {"CT"};
    r.Fill(0, {Entry("AX T1", 1, Study(0))});
    r.Fill(1, {Entry("AX T1", 1, Study(1))});
    r.f.collection.RollPriors(3, false);  // mode 3 restricts, d = 0
    EXPECT_EQ(r.SourcesOf(0)[0].study, Study(2));
    EXPECT_EQ(r.SourcesOf(1)[0].study, Study(2));  // the skipped study maps to the next taken one
}

TEST(PriorRolling, ReplaceStudyInCellsMovesEveryEntryOfThatStudy) {
    SRollFixture r;
    // Kinds 0 and 5 are used here because replacement goes by study alone, unlike a roll, which
    // leaves an entry of kind 1 in place.
    ICellPanel* panel = r.Fill(0, {Entry("AX T1", 1, Study(0), 0, 0)});
    // The call receives a panel and not the old study, so the panel must carry it. The cast relies
    // on the fixture creating a CTestImagePanel for "image" content.
    static_cast<CTestImagePanel*>(panel)->study = Study(0);
    r.Fill(1, {Entry("COR", 3, Study(0), 0, 5)});
    r.f.collection.ReplaceStudyInCells(Study(2), panel);
    EXPECT_EQ(r.SourcesOf(0)[0].study, Study(2));
    EXPECT_EQ(r.SourcesOf(1)[0].study, Study(2));
    EXPECT_EQ(r.SourcesOf(1)[0].series, Series(2, 3));
    r.f.collection.ReplaceStudyInCells(nullptr, panel);  // nothing without a study
    EXPECT_EQ(r.SourcesOf(0)[0].study, Study(2));
}
