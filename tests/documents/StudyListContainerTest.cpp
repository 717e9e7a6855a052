// The study list's own operations: adding, inserting, removing and
// attaching by position over lists of several shapes, the finds that see
// hidden records and the walks that skip them, the list positions a study
// takes from its record, and the patient-folder panels told of a new group
// head or removed when the list is cleared.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/DicomObjectInfo.h"
#include "documents/StudyListContainer.h"
#include "tests/dicom/StudyTestServices.h"
#include "tests/documents/StudyListLayout.h"

namespace {

using SPos = CStudyListContainer::SPosition;


// Sets just these three fields, so secondKey stays empty and AddStudy fills it from the key. A
// non-zero state makes the record hidden.
SStudyListStudyData SlcRecord(const std::string& key, int state = 0, int kind = 0) {
    SStudyListStudyData r;
    r.key = key;
    r.state = state;
    r.kind = kind;
    return r;
}

// Fills a list from "A B- | C" with AddStudy (a trailing "-" hides a record).
void SlcFill(CStudyListContainer& list, const std::string& layout) {
    // The caller must hold the list's exclusive lock, since the filling takes none itself.
    std::istringstream in(layout);
    std::string word, head;
    bool newGroup = true;
    while (in >> word) {
        if (word == "|") {
            newGroup = true;
            continue;
        }
        // Extraction with >> yields no empty word, so back() is valid here. The mark is cut off
        // before the head is remembered, so the group after "H-" is still addressed as "H".
        const bool hidden = word.back() == '-';
        if (hidden) word.pop_back();
        if (newGroup) head = word;
        // An empty group key makes AddStudy open a group, and the head's key makes it join that
        // group. For "A B- | C" the calls are A with "", B (state 1) with "A", then C with "".
        list.AddStudy(SlcRecord(word, hidden ? 1 : 0), newGroup ? std::string() : head);
        newGroup = false;
    }
}

// The study model asks the document's list for the records in order; this
// stand-in walks the list under test (whose lock the test holds).
class CSlcServices final : public CTestStudyServices {
public:
    // Keeps a reference, so the list has to be declared before this object and outlive it.
    explicit CSlcServices(CStudyListContainer& list) : m_list(list) {}
    // The pointers refer to the list's own records and hold only while the caller's lock keeps the
    // list unchanged. ForEachRecord skips hidden records, so they are missing from the answer.
    std::vector<const SStudyListStudyData*> StudyListRecords(CDicomDoc*) override {
        std::vector<const SStudyListStudyData*> out;
        m_list.ForEachRecord([&](SStudyListStudyData& r) { out.push_back(&r); });
        return out;
    }

private:
    CStudyListContainer& m_list;
};

// Records what the list tells its panels. The pointers serve as map keys and are not dereferenced,
// so a test may pass the address of any variable as a panel.
class CSlcPanels final : public IPatientFolderPanels {
public:
    void RemovePanel(void* panel) override { removed.push_back(panel); }
    // Looking up an unknown panel adds it with an empty key, which is also what is returned.
    std::string PanelStudyKey(void* panel) override { return keys[panel]; }
    void SetPanelStudyKey(void* panel, const std::string& key) override {
        // The counter rises even if the key is the same as before, so a needless call would show
        // up in a test.
        keys[panel] = key;
        ++renames;
    }
    std::vector<void*> removed;
    std::map<void*, std::string> keys;
    int renames = 0;
};

// Each case fills a fresh list, makes one change and compares the whole layout, so a side effect
// on another group, on the order or on a hidden mark fails the case too.
TEST(StudyListContainer, AddInsertAndRemoveByPosition) {
    struct SCase {
        const char* name;
        const char* before;
        std::function<void(CStudyListContainer&)> change;
        const char* after;
    };
    // Turns a key into a position by the find that also sees hidden records. With record false the
    // group stays set and the record is cleared, which is how a case addresses a group as a whole.
    auto at = [](CStudyListContainer& l, const char* key, bool record = true) {
        SPos p;
        EXPECT_NE(l.FindByPrimaryKey(key, &p), nullptr) << key;
        if (!record) p.record = nullptr;
        return p;
    };
    const SCase cases[] = {
        {"add without a group key starts a group at the end", "A | B",
         [](CStudyListContainer& l) { l.AddStudy(SlcRecord("N"), ""); }, "A | B | N"},
        {"add joins the group headed by the key", "A X | B",
         [](CStudyListContainer& l) { l.AddStudy(SlcRecord("N", 1), "A"); }, "A X N- | B"},
        {"only a group's head names it", "A X | B",
         [](CStudyListContainer& l) { l.AddStudy(SlcRecord("N"), "X"); }, "A X | B | N"},
        {"group keys compare byte for byte", "A | B",
         [](CStudyListContainer& l) { l.AddStudy(SlcRecord("N"), "a"); }, "A | B | N"},
        {"a hidden head still names its group", "A- X",
         [](CStudyListContainer& l) { l.AddStudy(SlcRecord("N"), "A"); }, "A- X N"},
        {"insert goes before the position's record", "A X Y | B",
         [&](CStudyListContainer& l) { l.InsertStudy(at(l, "Y"), SlcRecord("N")); }, "A X N Y | B"},
        {"insert before a head heads the group", "A X | B",
         [&](CStudyListContainer& l) { l.InsertStudy(at(l, "B"), SlcRecord("N", 1)); }, "A X | N- B"},
        {"insert without a record goes to the group's end", "A X | B",
         [&](CStudyListContainer& l) { l.InsertStudy(at(l, "A", false), SlcRecord("N")); }, "A X N | B"},
        {"insert without a group does nothing", "A",
         [](CStudyListContainer& l) { EXPECT_EQ(l.InsertStudy({}, SlcRecord("N")), nullptr); }, "A"},
        {"remove unlinks the record", "A X Y | B",
         [&](CStudyListContainer& l) { EXPECT_TRUE(l.RemoveStudy(at(l, "X"))); }, "A Y | B"},
        {"removing a hidden record", "A X- | B",
         [&](CStudyListContainer& l) { EXPECT_TRUE(l.RemoveStudy(at(l, "X"))); }, "A | B"},
        {"removing a group's last record removes the group", "A | B | C",
         [&](CStudyListContainer& l) { EXPECT_TRUE(l.RemoveStudy(at(l, "B"))); }, "A | C"},
        {"a position without a record removes nothing", "A",
         [&](CStudyListContainer& l) { EXPECT_FALSE(l.RemoveStudy(at(l, "A", false))); }, "A"},
    };
    for (const SCase& c : cases) {
        CStudyListContainer list;
        // Declared after the list, so the lock is released before the list is destroyed.
        std::unique_lock lock(list.Lock());
        SlcFill(list, c.before);
        c.change(list);
        EXPECT_EQ(StudyListLayout(list), c.after) << c.name;
        // Every record knows its group, and the group lists agree with the kinds.
        for (const auto& e : list.Entries()) {
            // The two lists of a group must grow and shrink together. Each record also points back
            // at its group's record list, and that pointer must still be right after groups before
            // or after it were added or removed.
            EXPECT_EQ(e.records.size(), e.folderKinds.size()) << c.name;
            for (const SStudyListStudyData* r : e.records) EXPECT_EQ(r->mainEntry, &e.records) << c.name;
        }
    }
}

TEST(StudyListContainer, RecordsTakeTheTemplateAndTheCounters) {
    CStudyListContainer list;
    std::unique_lock lock(list.Lock());
    // The group key differs from the record's own key, which is what sets keysDiffer to 1 below.
    // The record made from "T" has no group key, takes "T" itself and gets 0.
    SStudyListStudyData t = SlcRecord("S", 1, 3);
    t.secondKey = "M";
    t.orderNumber = "ACC";
    t.patientName = "Doe";
    // AddStudy returns the list's own record and not the template. The pointer is read again after
    // two further adds, so adding must not move existing records.
    SStudyListStudyData* related = list.AddStudy(t, "");
    SStudyListStudyData* own = list.AddStudy(SlcRecord("T"), "");
    SStudyListStudyData* third = list.AddStudy(SlcRecord("U", 2), "");
    EXPECT_EQ(related->secondKey, "M");
    EXPECT_EQ(related->orderNumber, "ACC");
    EXPECT_EQ(related->patientName, "Doe");
    EXPECT_EQ(related->kind, 3);
    EXPECT_EQ(related->state, 1);
    EXPECT_EQ(related->study, nullptr);
    ASSERT_TRUE(related->lockBlock);
    EXPECT_EQ(related->lockBlock->keysDiffer, 1);  // "related study"
    EXPECT_EQ(own->secondKey, "T");                // an empty group key takes the key
    EXPECT_EQ(own->lockBlock->keysDiffer, 0);
    // Numbers are given in order of adding, from 0: S has 0, T has 1 and U has 2.
    EXPECT_EQ(related->sequenceNumber, 0);
    EXPECT_EQ(third->sequenceNumber, 2);
    using C = CStudyListContainer;
    // The three records have the states 1, 0 and 2, so each of the first three counters is 1. Then
    // come the number of records, 3, and the next sequence number, also 3.
    EXPECT_EQ(list.Counters(), (std::array<int32_t, 5>{1, 1, 1, 3, 3}));
    // Taking out the one record of state 1 lowers the announced count from 1 to 0 and the record
    // count from 3 to 2.
    list.RemoveRecord(related);
    EXPECT_EQ(list.Counters()[C::kCountAnnounced], 0);
    EXPECT_EQ(list.Counters()[C::kCountRecords], 2);
    list.Clear();
    // The sequence keeps counting across a clear.
    EXPECT_EQ(list.Counters(), (std::array<int32_t, 5>{0, 0, 0, 0, 3}));
    EXPECT_EQ(list.AddStudy(SlcRecord("V"), "")->sequenceNumber, 3);
}

TEST(StudyListContainer, FindsSeeHiddenRecordsAndWalksSkipThem) {
    CStudyListContainer list;
    std::unique_lock lock(list.Lock());
    // Covers a hidden head, a group with nothing visible in it and a hidden record between two
    // visible ones.
    SlcFill(list, "H- A | B- | C D- E");
    // Written straight into the record after it was added; the find below must see the new value,
    // so it cannot rely on the key given at adding.
    list.FindByPrimaryKey("E")->secondKey = "grp";
    SPos p;
    ASSERT_EQ(list.FindByPrimaryKey("H", &p), list.Entries().front().records[0]);
    EXPECT_EQ(p.group, &list.Entries().front());
    EXPECT_EQ(list.FindByPrimaryKey("h"), nullptr);  // byte for byte
    EXPECT_EQ(list.FindByPrimaryKey(""), nullptr);
    EXPECT_EQ(list.FindByKey("H"), nullptr);  // the live-record look-up skips hidden ones
    ASSERT_NE(list.FindBySecondaryKey("grp", &p), nullptr);
    EXPECT_EQ(p.record->key, "E");
    EXPECT_EQ(list.FindBySecondaryKey("B")->key, "B");  // an empty group key became the key
    EXPECT_EQ(list.FindBySecondaryKey(""), nullptr);

    // Begin gives the first record, hidden or not; the walks only visible ones.
    EXPECT_EQ(list.Begin(p)->key, "H");
    EXPECT_EQ(list.FirstGroup(), &list.Entries().front());
    std::string walked;
    // The position is the walk's cursor: FirstStudy sets it and NextStudy moves it on. The walk
    // passes over H, the whole group of B, and D, giving "ACE", and leaves the cursor without a
    // group at its end.
    for (SStudyListStudyData* r = list.FirstStudy(p); r; r = list.NextStudy(p)) walked += r->key;
    EXPECT_EQ(walked, "ACE");
    EXPECT_EQ(p.group, nullptr);
    std::string records;
    list.ForEachRecord([&](SStudyListStudyData& r) { records += r.key; });
    EXPECT_EQ(records, "ACE");
    int groups = 0;
    // Groups are visited whether or not they hold a visible record, so the group of B counts and
    // the result is 3.
    list.ForEachListGroup([&](CStudyListContainer::SEntry&) { ++groups; });
    EXPECT_EQ(groups, 3);
    std::string kinds;
    // C and D get kind 3 while E keeps 0, so the walk over the last group for kind 3 must leave
    // out E.
    list.FindByPrimaryKey("C")->kind = 3;
    list.FindByPrimaryKey("D")->kind = 3;
    list.ForEachWithId(list.Entries().back(), 3, [&](SStudyListStudyData& r) { kinds += r.key; });
    EXPECT_EQ(kinds, "CD");  // hidden records of the group count here

    CStudyListContainer empty;
    std::unique_lock emptyLock(empty.Lock());
    // The cursor still comes from the other list; an empty list must answer null and not follow
    // it.
    EXPECT_EQ(empty.Begin(p), nullptr);
    EXPECT_EQ(empty.FirstGroup(), nullptr);
    EXPECT_EQ(empty.FirstStudy(p), nullptr);
}

// Builds the description of a small one-slice object. PrepareObjectImport runs first, so the
// values set after it are the ones that remain. Series and instance numbers are the same for every
// slice, which leaves the UIDs and the modality to tell two apart.
DicomObjectInfo SlcSlice(const char* series, const char* sop, const char* modality) {
    DicomObjectInfo r;
    PrepareObjectImport(r, nullptr);
    r.rows = r.columns = 8;
    r.bitsAllocated = r.bitsStored = 16;
    r.highBit = 15;
    r.modality = modality;
    r.seriesNumber = "1";
    // FindOrCreateGroup gets a different series UID for each of the two slices, so they cannot be
    // taken for one series.
    r.seriesInstanceUid = series;
    r.instanceNumber = "1";
    r.sopInstanceUid = sop;
    return r;
}

TEST(StudyListContainer, AttachTakesThePositionFromTheRecordAndWalksReachTheStudies) {
    CStudyListContainer list;
    CSlcServices services(list);
    std::unique_lock lock(list.Lock());
    // A current study with two priors and an announced one, then two unrelated groups.
    list.AddStudy(SlcRecord("A", 0, 1), "");
    list.AddStudy(SlcRecord("P1", 0, 3), "A");
    list.AddStudy(SlcRecord("H", 1, 3), "A");
    list.AddStudy(SlcRecord("P2", 0, 3), "A");
    list.AddStudy(SlcRecord("U", 0, 2), "");
    list.AddStudy(SlcRecord("V", 0, 2), "");
    // Within A's group the index counts records of the same kind, hidden ones included: P1 is 0, H
    // takes 1, so P2 is 2. For kind 2 it runs on across groups: U is 0 and V, in the next group,
    // is 1.
    struct SCase {
        const char* key;
        int kind, index;
    } cases[] = {{"A", 1, 0}, {"P1", 3, 0}, {"P2", 3, 2}, {"U", 2, 0}, {"V", 2, 1}};
    // The list is handed plain pointers, so this map keeps the studies alive while the records
    // refer to them.
    std::map<std::string, std::shared_ptr<CDcvStudy>> studies;
    for (const SCase& c : cases) {
        auto study = CDcvStudy::Create(nullptr);
        study->studyInstanceUid = c.key;
        SPos p;
        SStudyListStudyData* r = list.FindByPrimaryKey(c.key, &p);
        list.AttachStudy(p, study.get());
        // Attaching must link both ways, from the record to the study and from the study to its
        // record.
        EXPECT_EQ(r->study, study.get()) << c.key;
        EXPECT_EQ(study->studyListRecord, r) << c.key;
        EXPECT_EQ(study->GetListPositionKind(), c.kind) << c.key;
        EXPECT_EQ(study->GetListPositionIndex(), c.index) << c.key;
        studies[c.key] = study;
    }
    // Attaching the same study again changes nothing; a null study unbinds.
    SPos p;
    list.FindByPrimaryKey("V", &p);
    list.AttachStudy(p, studies["V"].get());
    EXPECT_EQ(studies["V"]->studyListRecord, p.record);
    // Unbinding clears the record's side; the record itself stays in the list, as the layout
    // further down shows.
    list.AttachStudy(p, nullptr);
    EXPECT_EQ(p.record->study, nullptr);
    studies["V"]->studyListRecord = nullptr;  // the document's part when it releases a study

    // A record of kind 0 takes the kind the study computes from the list.
    auto second = CDcvStudy::Create(nullptr);
    second->studyInstanceUid = "Q";
    SStudyListStudyData* q = list.AddStudy(SlcRecord("Q"), "A");
    // The position is put together by hand from A's group and the new record. The record came with
    // kind 0 and ends with 3, like the other priors of that group.
    list.AttachStudy({&list.Entries().front(), q}, second.get());
    EXPECT_EQ(q->kind, 3);
    // A study the list did not name heads a new group at the end.
    auto stray = CDcvStudy::Create(nullptr);
    stray->studyInstanceUid = "W";
    stray->accessionNumber = "ACC-W";
    // An empty position makes the list create the record itself, with the study UID as key and the
    // accession number as order number.
    list.AttachStudy({}, stray.get());
    EXPECT_EQ(StudyListLayout(list), "A P1 H- P2 Q | U | V | W");
    ASSERT_NE(stray->studyListRecord, nullptr);
    EXPECT_EQ(stray->studyListRecord->orderNumber, "ACC-W");
    EXPECT_EQ(stray->GetListPositionKind(), 2);

    // The walks: studies of visible records in order, their groups and images.
    std::string order;
    // A callback that returns null lets the walk go on, and the first non-null result ends it and
    // is returned. Here all studies are visited, so the walk itself returns null.
    EXPECT_EQ(list.Enumerate([&](CDcvStudy* s) -> CDcvStudy* {
        order += s->studyInstanceUid;
        return nullptr;
    }), nullptr);
    EXPECT_EQ(order, "AP1P2QUW");  // V has no study now
    EXPECT_EQ(list.ForEachStudyUntil([](CDcvStudy* s) { return s->studyInstanceUid == "Q" ? s : nullptr; }),
              second.get());
    EXPECT_EQ(list.FindIf([](CDcvStudy& s) { return s.studyInstanceUid == "U"; }), studies["U"].get());
    // Counts records and not attached studies, so the hidden H is included although it has no
    // study.
    EXPECT_EQ(list.CountKindInGroup(studies["A"].get()), 4);  // P1, H, P2, Q
    EXPECT_EQ(list.CountKindInGroup(studies["U"].get()), 0);

    DicomObjectInfo ct = SlcSlice("1.2.s1", "1.2.i1", "CT");
    DicomObjectInfo mr = SlcSlice("1.2.s2", "1.2.i2", "MR");
    CDcvGroup* ctGroup = studies["P1"]->FindOrCreateGroup(ct);
    CDcvImage* ctImage = ctGroup->AddImage(nullptr, 1, 1, 0, 0, ct, true);
    // Needed for the filter checks below: without a modality of its own P1 would pass the MR
    // filter and come before P2.
    studies["P1"]->AddModality("CT");
    CDcvGroup* mrGroup = studies["P2"]->FindOrCreateGroup(mr);
    CDcvImage* mrImage = mrGroup->AddImage(nullptr, 1, 1, 0, 0, mr, true);
    studies["P2"]->AddModality("MR");
    std::vector<CDcvGroup*> groups;
    list.ForEachSeriesGroup([&](CDcvGroup* g) { groups.push_back(g); });
    // Series groups come in the order of the list, P1 before P2, so the first image found by a
    // condition that accepts everything is the CT one.
    EXPECT_EQ(groups, (std::vector<CDcvGroup*>{ctGroup, mrGroup}));
    EXPECT_EQ(list.FindImage([](CDcvImage*) { return true; }), ctImage);
    EXPECT_EQ(list.FindImage([&](CDcvImage* i) { return i == mrImage; }), mrImage);
    EXPECT_EQ(list.FindImage([](CDcvImage*) { return false; }), nullptr);

    // The n-th prior, with and without a modality filter (studies without
    // modalities pass any filter).
    EXPECT_EQ(list.FindNthOfKind(3, nullptr, 0), studies["P1"].get());
    EXPECT_EQ(list.FindNthOfKind(3, nullptr, 2), second.get());
    EXPECT_EQ(list.FindNthOfKind(3, nullptr, 3), nullptr);
    const std::vector<int32_t> mrOnly{services.GetModalityId("MR")};
    // The filter drops P1, which has CT alone. P2 becomes number 0, and Q, which has no modality,
    // follows as number 1.
    EXPECT_EQ(list.FindNthOfKind(3, &mrOnly, 0), studies["P2"].get());
    EXPECT_EQ(list.FindNthOfKind(3, &mrOnly, 1), second.get());
    // V was unbound above, so the studies of kind 2 are U and W, and number 1 is W.
    EXPECT_EQ(list.FindNthOfKind(2, nullptr, 1), stray.get());
}

TEST(StudyListContainer, PanelsHearOfANewHeadAndGoWithTheList) {
    CStudyListContainer list;
    CSlcPanels panels;
    list.SetFolderPanels(&panels);
    std::unique_lock lock(list.Lock());
    SlcFill(list, "A X | B");
    // Their addresses alone matter, as two distinct panel pointers; the values are not used.
    int first = 0, second = 0;
    list.Entries().front().folderPanel = &first;
    list.Entries().back().folderPanel = &second;
    // Written into the map directly, so the rename counter is still 0 when the first insert is
    // checked.
    panels.keys[&first] = "A";
    SPos p;
    list.FindByPrimaryKey("X", &p);
    // The first group becomes A N X. Its head is still A, so the panel must not be told anything.
    list.InsertStudy(p, SlcRecord("N"));
    EXPECT_EQ(panels.renames, 0);  // not the head
    list.FindByPrimaryKey("A", &p);
    // M now stands before A and heads the group, so the panel showing it must take M as its study
    // key, in exactly one call.
    list.InsertStudy(p, SlcRecord("M"));
    EXPECT_EQ(panels.keys[&first], "M");
    EXPECT_EQ(panels.renames, 1);
    // Removing a group's last study leaves its panel alone; the group waits for it.
    list.RemoveRecord(list.FindByPrimaryKey("B"));
    EXPECT_TRUE(panels.removed.empty());
    // The emptied group has left the visible entries but is kept aside, because its panel still
    // refers to it.
    EXPECT_EQ(list.RetiredGroupCount(), 1u);
    list.Clear();
    // Clear removes the panels of both the group still in the list and the one kept aside, in this
    // order.
    EXPECT_EQ(panels.removed, (std::vector<void*>{&first, &second}));
    EXPECT_EQ(list.RetiredGroupCount(), 0u);
}

TEST(StudyListContainer, ReadersWalkWhileTheListChanges) {
    CStudyListContainer list;
    {
        // The inner block releases the exclusive lock before the threads start; held any longer,
        // it would keep the readers out.
        std::unique_lock lock(list.Lock());
        SlcFill(list, "A X | B");
    }
    std::atomic<bool> stop{false};
    std::atomic<int> inconsistent{0}, walks{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            while (!stop.load()) {
                // Taken anew for each pass, so the writer gets a chance between passes, while
                // within one pass the list must not change.
                std::shared_lock lock(list.Lock());
                size_t visible = 0, walked = 0, records = 0;
                // Two independent ways of walking must agree on the number of visible records. The
                // sizes are not compared with fixed numbers, because a pass may fall before,
                // between or after the writer's steps.
                list.ForEachRecord([&](SStudyListStudyData&) { ++visible; });
                SPos p;
                for (SStudyListStudyData* r = list.FirstStudy(p); r; r = list.NextStudy(p)) ++walked;
                for (const auto& e : list.Entries()) {
                    // A group that lost its last record must leave the entries under the same
                    // lock, so no reader may meet an empty one.
                    if (e.records.empty()) ++inconsistent;
                    // The comparison adds 1 for a record that points back at the group it is found
                    // in. The sum therefore reaches RecordCount only if every back pointer is
                    // right.
                    for (const SStudyListStudyData* r : e.records) records += r->mainEntry == &e.records;
                }
                // The writer leaves A alone, so it must be found in every pass.
                if (walked != visible || records != list.RecordCount() || !list.FindByPrimaryKey("A")) ++inconsistent;
                ++walks;
            }
        });
    // The writer merges announced studies and takes them out again, in
    // rounds, until the readers have walked a good many times.
    for (int round = 0; round < 200 || walks.load() < 200; ++round) {
        const std::string n = std::to_string(round);
        // Called without holding the lock, which this thread takes only afterwards for the
        // removals. In round 7, S7 joins A's group, and the unknown main study M7 is added as a
        // record along with T7, giving "A X S7- | M7- B T7-".
        list.MergeStudyOpenInfo({{"S" + n, "A", "", ""}, {"T" + n, "M" + n, "", ""}});
        std::unique_lock lock(list.Lock());
        // M has to be removed too, since the merge created it. All three go under one lock, which
        // brings the list back to "A X | B" for the next round.
        for (const std::string& key : {"S" + n, "T" + n, "M" + n}) list.RemoveRecord(list.FindByPrimaryKey(key));
        if (round > 100000) break;
    }
    stop = true;
    // All readers must have ended before the results are read and before the list they refer to
    // goes away.
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(inconsistent.load(), 0);
    // Without a single pass the check for inconsistencies would succeed without having tested
    // anything.
    EXPECT_GT(walks.load(), 0);
    std::shared_lock lock(list.Lock());
    EXPECT_EQ(StudyListLayout(list), "A X | B");
    EXPECT_EQ(list.Lock().ReaderCount(), 1);  // this reader only
}

}  // namespace
