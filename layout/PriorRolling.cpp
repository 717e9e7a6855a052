// Prior study rolling: the cells of the active virtual protocol move from the
// study they show to another study of the document without a layout change.
#include <algorithm>
#include <map>
#include <utility>

#include "layout/DefaultCellPanel.h"
#include "layout/GridCollection.h"
#include "layout/GridHost.h"
#include "layout/GridPage.h"
#include "layout/VirtualHP.h"

namespace {

// Neither 0 nor 1, so both step tests in SRoll fail and a relative entry keeps its step.
constexpr int kRollNoDirection = 2;
constexpr int kRollEntryKind = 3;

std::string TrimRight(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    return text;
}

}  // namespace

// One roll as RunRoll carries it out. A study missing from the map keeps its entries unchanged; a
// study mapped to null has its entries turned into relative ones when their cell is rewritten.
struct CGridCollection::SRoll {
    std::map<CDcvStudy*, CDcvStudy*> map;  // a null target: no study
    bool wrap = false;
    // The study that an entry one step outside the list comes back to: the last taken study when
    // rolling towards the front, the first when rolling towards the back.
    CDcvStudy* anchor = nullptr;
    int direction = kRollNoDirection;
    // 0 lets entries of every kind take part; any other value must equal the entry's kind.
    int entryKind = 0;

    bool KindCounts(const SSourceEntry& e) const { return entryKind == 0 || e.kind == entryKind; }
    // The relative step that names the anchor study.
    bool IsAnchorStep(int step) const {
        return (direction == 0 && step == -1) || (direction == 1 && step == 1);
    }
    bool MarksRelative(int step) const { return (direction == 0 && step <= -1) || (direction == 1 && step >= 1); }
};

// Builds the study map from positions in the document's list and hands it to RunRoll. With studies
// A, B, C and no wrap, modes 0 and 1 map B to A, C to B and A to none; the other modes map A to B,
// B to C and C to none.
void CGridCollection::RollPriors(int mode, bool wrap) {
    CVirtualHP* active = GetActiveVirtualHPObject();
    if (!active || !m_document) return;
    const bool restrict = mode == 0 || mode == 3 || m_document->RestrictsToModalities();
    std::vector<std::string> modalities = m_document->GetSelectedLayoutModalities();
    if (modalities.empty()) modalities = m_document->GetDocumentModalities();

    SRoll roll;
    roll.wrap = wrap;
    roll.direction = mode == 0 || mode == 1 ? 1 : 0;
    roll.entryKind = kRollEntryKind;
    const std::vector<CDcvStudy*> studies = m_document->GetStudiesFromCurrent();
    // A study is skipped only when it shares no modality with the list. If the study or the list
    // has no modalities at all, nothing is skipped, so missing data does not shut a study out.
    auto skippedForModality = [&](const CDcvStudy* study) {
        if (!restrict || modalities.empty()) return false;
        const std::vector<std::string> own = m_document->GetStudyModalities(study);
        if (own.empty()) return false;
        return std::none_of(own.begin(), own.end(), [&](const std::string& m) {
            return std::find(modalities.begin(), modalities.end(), m) != modalities.end();
        });
    };
    std::vector<CDcvStudy*> taken;
    for (CDcvStudy* study : studies)
        if (!m_document->IsExcluded(study) && !skippedForModality(study)) taken.push_back(study);
    const size_t n = taken.size();
    if (n > 0) {
        if (roll.direction == 1) {
            for (size_t i = 1; i < n; ++i) roll.map[taken[i]] = taken[i - 1];
            roll.anchor = taken.back();
            // Without wrap the first study has no successor and gets a null target. With wrap and
            // a single study no pair is added, so its entries stay as they are.
            if (!wrap)
                roll.map[taken.front()] = nullptr;
            else if (n >= 2)
                roll.map[taken.front()] = taken.back();
        } else {
            for (size_t i = 0; i + 1 < n; ++i) roll.map[taken[i]] = taken[i + 1];
            roll.anchor = taken.front();
            if (!wrap)
                roll.map[taken.back()] = nullptr;
            else if (n >= 2)
                roll.map[taken.back()] = taken.front();
        }
    }
    // Skipped studies are not in the chain above, and without a pair their cells would stay on
    // them. Each goes to the next taken study further down the list, in either direction: with
    // CT1, MR, CT2 and only CT wanted, MR maps to CT2. With none further down the target is null.
    if (restrict) {
        for (size_t i = 0; i < studies.size(); ++i) {
            if (m_document->IsExcluded(studies[i]) || !skippedForModality(studies[i])) continue;
            CDcvStudy* next = nullptr;
            for (size_t j = i + 1; j < studies.size() && !next; ++j)
                if (!m_document->IsExcluded(studies[j]) && !skippedForModality(studies[j])) next = studies[j];
            roll.map[studies[i]] = next;
        }
    }
    RunRoll(roll);
}

// A roll with a single pair. The panel only supplies the study to replace; RunRoll visits the
// cells of the whole active protocol, so others bound to that study change too. With no direction
// the null anchor is not consulted.
void CGridCollection::ReplaceStudyInCells(CDcvStudy* study, ICellPanel* panel) {
    if (!study || !panel || !panel->IsImagePanel()) return;
    CDcvStudy* from = panel->GetCurrentStudy();
    if (!from || !GetActiveVirtualHPObject()) return;
    SRoll roll;
    roll.map[from] = study;
    roll.direction = kRollNoDirection;
    roll.entryKind = 0;
    RunRoll(roll);
}

// Works in three passes: collect the wanted descriptions and the cells to change, match the
// descriptions once per target study, then rewrite the cells. Panels are replaced only after the
// walk over the cells has ended.
void CGridCollection::RunRoll(SRoll& roll) {
    CVirtualHP* active = GetActiveVirtualHPObject();
    if (!active) return;
    IGridHost* host = GetGridHost();
    // The batch closed at the end is opened here.
    if (host) host->BeginBatchUpdate();

    // The flag tells two null answers apart: bound with null means there is no study to move to,
    // unbound means that neither the map nor the anchor applies to the entry.
    auto targetOf = [&](const SSourceEntry& e, bool& bound) -> CDcvStudy* {
        bound = false;
        if (!roll.KindCounts(e)) return nullptr;
        if (e.study) {
            auto it = roll.map.find(e.study);
            if (it == roll.map.end()) return nullptr;
            bound = true;
            return it->second;
        }
        if (roll.IsAnchorStep(e.relativeStep)) {
            bound = true;
            return roll.anchor;
        }
        return nullptr;
    };

    // Wanted descriptions per target study, keyed by entry index and the whole description.
    using Key = std::pair<int, std::string>;
    std::map<CDcvStudy*, std::map<Key, CDcvGroup*>> wanted;
    std::vector<CGridCell*> marked;
    active->ForEachCell([&](CGridCell& cell) {
        ICellPanel* panel = cell.GetContent() ? cell.GetContent() : cell.GetDefaultPanel();
        SourceList* sources = panel ? panel->GetSources() : nullptr;
        if (!sources) return;
        bool marks = false;
        for (const SSourceEntry& e : *sources) {
            if (!roll.KindCounts(e)) continue;
            bool bound = false;
            CDcvStudy* target = targetOf(e, bound);
            // An entry whose study maps to null does not mark its cell. Such a cell is rewritten
            // only if another of its entries marks it.
            if (bound && target) {
                marks = true;
                if (!e.description.empty()) wanted[target][Key{e.index, e.description}] = nullptr;
            } else if (!e.study && roll.MarksRelative(e.relativeStep)) {
                marks = true;
            }
        }
        if (marks) marked.push_back(&cell);
    });

    if (m_document) {
        for (auto& [study, keys] : wanted) {
            std::vector<std::string> candidates;
            const int count = m_document->GetSeriesCount(study);
            for (int i = 0; i < count; ++i) candidates.push_back(TrimRight(m_document->GetSeriesDescription(study, i)));
            std::vector<std::string> descriptions;
            // The keys are walked in map order here and again below, so match k belongs to key k.
            // Neither walk may leave out a key.
            for (const auto& [key, series] : keys) descriptions.push_back(key.second);
            const std::vector<int> match = m_document->MatchDescriptions(descriptions, candidates);
            size_t k = 0;
            for (auto& [key, series] : keys) {
                const int index = k < match.size() ? match[k] : -1;
                if (index >= 0 && index < count) series = m_document->GetSeries(study, index);
                ++k;
            }
        }
    }
    m_itemMap->applied = true;

    for (CGridCell* cell : marked) {
        ICellPanel* panel = cell->GetContent() ? cell->GetContent() : cell->GetDefaultPanel();
        const SourceList old = *panel->GetSources();
        SourceList updated;
        for (const SSourceEntry& e : old) {
            bool bound = false;
            CDcvStudy* target = targetOf(e, bound);
            if (bound) {
                // The decision is made for the cell, not the entry. If the cell has wanted
                // descriptions in the target study, one match is enough to move it, and an entry
                // without a match is then bound with a null series. If none matches, the entry
                // becomes relative, as it does without a target.
                bool matchedForCell = false, wantsAny = false;
                if (target)
                    for (const SSourceEntry& other : old) {
                        if (other.description.empty() || !roll.KindCounts(other)) continue;
                        auto w = wanted[target].find(Key{other.index, other.description});
                        if (w == wanted[target].end()) continue;
                        wantsAny = true;
                        if (w->second) matchedForCell = true;
                    }
                if (!target || (wantsAny && !matchedForCell)) {
                    SSourceEntry relative = e;
                    relative.study = nullptr;
                    relative.series = nullptr;
                    // One step outside the list, on the side the entry left by. A roll the other
                    // way finds this step in IsAnchorStep and binds the entry to the anchor again.
                    relative.relativeStep = roll.direction == 0 ? 1 : -1;
                    updated.push_back(relative);
                    continue;
                }
                SSourceEntry bind = e;
                bind.study = target;
                bind.relativeStep = 0;
                bind.series = nullptr;
                if (!e.description.empty()) {
                    auto w = wanted[target].find(Key{e.index, e.description});
                    if (w != wanted[target].end()) bind.series = w->second;
                } else if (m_document && e.index >= 0 && e.index < m_document->GetSeriesCount(target)) {
                    bind.series = m_document->GetSeries(target, e.index);
                }
                updated.push_back(bind);
            } else if (roll.KindCounts(e) && !e.study) {
                // Entries still outside the list keep their distance to it: towards the front a
                // step of 3 becomes 2 and -1 becomes -2, towards the back -2 becomes -1.
                SSourceEntry moved = e;
                if (roll.direction == 0) ++moved.relativeStep;
                if (roll.direction == 1) --moved.relativeStep;
                updated.push_back(moved);
            } else {
                updated.push_back(e);
            }
        }
        std::string line;
        ICellPanel* content = cell->GetContent();
        if (content && content->IsImagePanel() && content->WriteStateLine(line)) {
            // The old panel is kept alive until the new content has been made, and destroyed only
            // then.
            std::unique_ptr<ICellPanel> previous = cell->SetPanel(nullptr);
            cell->CreateContent("image", line, false, &updated);
            previous.reset();
        } else if (!content && !cell->GetDefaultPanel()->GetStoredStateLine().empty()) {
            // The state line is copied before the content is made, so the call does not depend on
            // what happens to the default panel meanwhile.
            const std::string stored = cell->GetDefaultPanel()->GetStoredStateLine();
            *cell->GetDefaultPanel()->GetSources() = updated;
            if (cell->CreateContent("image", stored, false, &updated)) {
                if (ICellPanel* made = cell->GetContent()) made->SelectImageIndex(0);
            }
        } else {
            *panel->GetSources() = updated;
        }
        cell->InvalidateFrame();
    }
    if (m_document) m_document->InvalidateThumbnails();
    // The function's only early return comes before the batch is opened, so the two calls stay
    // paired. A return added in between would have to end the batch too.
    if (host) host->EndBatchUpdate();
}
