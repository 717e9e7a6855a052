#pragma once
// The "Spine" page of the options sheet: the spine label sets, one per exam
// type, each with the keywords that pick it, where and in which direction
// labelling starts; and what all sets share: the sixth lumbar vertebra,
// the lines, the panel's hiding, the planes, the label texts (the prefixes
// of the vertebra numbers) and the sizes of the label boxes. The page works
// on copies of the viewer's sets and hands them to the record at OK.
//
// The set list and its rules live in CSpineSetEditor, which has no window;
// the page shows it and reads its controls into it.

#include <functional>
#include <string>
#include <vector>

#include "settings/SpineLabelSets.h"
#include "settingsui/PropSheet.h"

// One entry of a start list: its text and the index the labelling reads.
struct SSpineStartItem {
    std::string text;
    int index = 0;
};

class CSpineSetEditor {
public:
    // The twelve box sizes "Reset all" gives (CervicalH, CervicalV, ... OtherInterV).
    static const float kResetSizes[12];

    // The vertebrae a set may start at: C1 ... S5, with L6 when it is
    // counted; the index always counts L6 (C1 0, L5 23, L6 24, S1 25).
    static std::vector<SSpineStartItem> VertebraItems(bool includeL6);
    // The interspaces: "C2 - C3" ... "S4 - S5", with "L5 - L6" and "L6 - S1"
    // in place of "L5 - S1" when L6 is counted. The index is the one the
    // labelling of interspaces reads: the interspace below vertebra i is i
    // (C2 - C3 is 1, L5 - L6 or L5 - S1 23, L6 - S1 24, S1 - S2 25).
    static std::vector<SSpineStartItem> InterspaceItems(bool includeL6);
    // Where a start index goes when L6 is turned on or off: L5 and L6 (and
    // the interspace above the sacrum) trade places, the others stay.
    static int VertebraAfterL6(int index, bool includeL6);
    static int InterspaceAfterL6(int index, bool includeL6);
    // The size kind a start shows (0 cervical, 1 thoracic, 2 lumbar, 3
    // sacral vertebrae, 4 C-C interspace, 5 other interspace).
    static int SizeKindOf(int labelType, int vertebra, int interspace);

    // Takes copies of `sets`; the set whose name `shown` begins (whatever
    // its case) is the current one, else the first.
    void Reset(const SpineLabelSetList& sets, const std::string& shown);
    const SpineLabelSetList& Sets() const { return m_sets; }
    // The position of the set shown (-1: none, or a new set not named yet).
    int Current() const { return m_current; }
    bool Creating() const { return m_creating; }
    // The set shown or being made (null: none).
    SSpineLabelSet* Shown();
    void Select(int position);
    // The first set whose name begins with `text`, whatever its case (-1: none).
    int FindByPrefix(const std::string& text) const;

    // A new set with `like`'s values and no name or keywords; it joins the
    // list when it is named.
    void BeginNew(const SSpineLabelSet& like);
    // Names the new set. A name that an existing set's name begins with
    // selects that set and adds nothing; an empty one does nothing. A new
    // set takes its normalised name as its first keyword
    // unless a set already has it. Returns the position selected (-1: none).
    int NameNew(const std::string& name);
    // The set used when no keyword fits (the one named "Default", else the
    // first): it has no keywords and is never deleted.
    int DefaultPosition() const;
    bool ShowsDefault() const;
    // Deletes a set other than the default one; the first is selected then.
    bool Delete(int position);

    // The set (other than the shown one) that has the keyword, null when none.
    const SSpineLabelSet* KeywordOwner(const std::string& keyword) const;
    // Adds the normalised keyword to the shown set (not the default one). An
    // empty one, or one the set has, is not added; one of another set only
    // when `useAnyway` (given that set's name) says yes.
    bool AddKeyword(const std::string& text, const std::function<bool(const std::string&)>& useAnyway);
    bool RemoveKeyword(const std::string& keyword);

    // What every set shares is the shown set's: L6, lines, hiding, the four
    // planes, the label texts and the sizes.
    void Share(const SSpineLabelSet& values);

private:
    SpineLabelSetList m_sets;
    SSpineLabelSet m_draft;
    int m_current = -1;
    bool m_creating = false;
};

class CPropSpine final : public CPropPage {
public:
    static constexpr int kTemplateId = 711;
    static constexpr uint32_t kBit = 0x400;
    enum EControl : int {
        kExamType = 4900, kNewSet = 4901, kDeleteSet = 4902, kKeywords = 4903, kAddKeyword = 4904,
        kDeleteKeyword = 4905, kName = 4906, kKeywordText = 4908, kStartKind = 4767, kStartVertebra = 4768,
        kStartInterspace = 4770, kIncludeL6 = 4771, kReverse = 4907, kShowLines = 4914, kHide = 4772,
        kCervicalText = 4910, kThoracicText = 4911, kLumbarText = 4912, kSacralText = 4913, kHeight = 4930,
        kWidth = 4931, kSizeKind = 4923, kAxial = 4935, kSagittal = 4936, kCoronal = 4937, kApplied = 4938,
    };
    static constexpr int kMaxSize = 1000;

    struct SServices {
        // "This keyword exists in <set> keyword list. Use it anyway?": true for yes.
        std::function<bool(const std::string& text, const std::string& caption)> ask;
    };
    explicit CPropSpine(SServices services);

    const CSpineSetEditor& Editor() const { return m_editor; }

    void OnAdded() override;
    void OnInitPage() override;
    bool StoreValues() override;
    void OnResetAll() override;
    void OnCommand(int id) override;
    void OnListChoice(int id) override;
    void OnCheckClicked(int id) override;
    void OnNumberChanged(int id) override;
    void OnEditFocusLost(int id) override;

private:
    void ShowRows(int id, std::vector<std::string> rows, int choice);
    // The shown set into the controls, and back.
    void LoadSet();
    void StoreSet();
    // The controls of what all sets share into `m_values`.
    void ReadShared();
    void ShowShared();
    void ShowStarts();
    void ShowSizeKind();
    void ShowKeywords();
    void UpdateButtons();

    SServices m_services;
    bool m_showing = false;
    CSpineSetEditor m_editor;
    // The page's values: what every set shares, the start of the shown set.
    SSpineLabelSet m_values;
    int m_startKind = 0, m_vertebra = 0, m_interspace = 1, m_sizeKind = 0;
};
