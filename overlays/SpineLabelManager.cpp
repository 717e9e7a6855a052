/*
 * Keeps one current label set behind m_current, which points at m_default, at a copy in
 * m_frameSets or at an entry of m_sets, and derives the texts and the next label from it.
 * SelectSetForActiveImage moves that pointer, and BuildLabelNames then rebuilds the texts, places
 * the index and refreshes the window. Code that replaces or clears one of those lists first points
 * m_current back at m_default, or it would dangle. The index is shared with the window's buttons,
 * so the window goes before the holder is unbound.
 */
#include "overlays/SpineLabelManager.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "dicom/DcvImage.h"
#include "overlays/SpineLabelWnd.h"
#include "settings/PropertyManager.h"
#include "settings/TextHelpers.h"
#include "widgets/ToolbarMetrics.h"

namespace {

// The first set, in list order, of the greatest match above 0 over the
// texts (names as compared: see NormalizeNameText); the texts are tried in
// their (sorted) order and the best over all of them counts. Keywords are
// compared in the same form, so that "L-Spine" finds "L SPINE".
const SSpineLabelSet* BestSet(const SpineLabelSetList& sets, const std::set<std::string>& texts) {
    const SSpineLabelSet* best = nullptr;
    size_t bestLength = 0;
    for (const std::string& text : texts) {
        for (const SSpineLabelSet& set : sets) {
            std::vector<std::string> keywords;
            for (const std::string& k : set.keywords) keywords.push_back(NormalizeNameText(k));
            std::sort(keywords.begin(), keywords.end());
            const size_t length = LongestKeywordMatch(text, keywords);
            if (length > bestLength) bestLength = length, best = &set;
        }
    }
    return best;
}

std::string Format(const std::string& a, const std::string& b) { return a + " - " + b; }

}  // namespace

size_t LongestKeywordMatch(const std::string& text, const std::vector<std::string>& keywords) {
    size_t best = 0;
    for (const std::string& keyword : keywords) {
        // A keyword no longer than the best so far cannot win, and an empty one would be found at
        // position 0 of any text.
        if (keyword.size() <= best || keyword.empty()) continue;
        const size_t at = text.find(keyword);
        if (at == std::string::npos) continue;
        const size_t end = at + keyword.size();
        // In "L SPINE" the keyword "SPINE" is found at 2, with a space before it and the end of
        // the text after it, and counts 5; "PINE" at 3 has an S before it and counts nothing.
        if ((at == 0 || text[at - 1] == ' ') && (end == text.size() || text[end] == ' ')) best = keyword.size();
    }
    return best;
}

const SSpineLabelSet* FindSpineLabelSetForGroup(const SpineLabelSetList& sets, const CDcvImage& image) {
    std::set<std::string> study, series;
    // One call fills both key sets; this function matches the series keys, its sibling below the
    // study keys.
    image.CollectLabelKeys(study, series);
    return BestSet(sets, series);
}

const SSpineLabelSet* FindSpineLabelSetForStudy(const SpineLabelSetList& sets, const CDcvImage& image) {
    std::set<std::string> study, series;
    image.CollectLabelKeys(study, series);
    return BestSet(sets, study);
}

const SSpineLabelSet* FindSpineLabelSetForStudyText(const SpineLabelSetList& sets, const std::string& description) {
    std::string key = NormalizeNameText(description);
    if (key.empty()) return nullptr;
    return BestSet(sets, {std::move(key)});
}

CSpineManager::CSpineManager(SServices services) : m_services(std::move(services)) {
    // Bound first, because BuildLabelNames already sets the index through the holder.
    m_indexHolder.Bind(&m_index);
    BuildLabelNames();
}

CSpineManager::~CSpineManager() {
    if (m_window) {
        // Moved out of the member first, so that when the window's destructor calls
        // OnWindowDestroyed the pointers differ and the call returns at once.
        std::unique_ptr<CSpineLabelWnd> window = std::move(m_window);
        if (window->GetSafeHwnd() != nullptr) window->DestroyWindow();
    }
    m_indexHolder.Unbind();
}

void CSpineManager::BuildTexts() {
    const SSpineLabelSet& set = *m_current;
    char number[16];
    for (int i = 0; i < 30; ++i) {
        // Indexes 0-6, 7-18, 19-24 and 25-29 are the four regions, each numbered from 1: index 24
        // is region 2 and gets 24 - 19 + 1 = 6, index 25 is region 3 and gets 1.
        const int region = i <= 6 ? 0 : i <= 18 ? 1 : i <= 24 ? 2 : 3;
        const int first = region == 0 ? 0 : region == 1 ? 7 : region == 2 ? 19 : 25;
        std::snprintf(number, sizeof number, "%d", i - first + 1);
        m_vertebrae[i] = set.prefixes[region] + number;
    }
    for (int i = 0; i < 29; ++i) m_interspaces[i] = Format(m_vertebrae[i], m_vertebrae[i + 1]);
    // Interspace 23 is the one text that depends on includeL6: without the sixth lumbar vertebra
    // it joins vertebra 23 directly to 25. Entry 24 is still filled, but Step passes over it then.
    m_interspaces[23] = Format(m_vertebrae[23], m_vertebrae[set.includeL6 ? 24 : 25]);
}

void CSpineManager::BuildLabelNames() {
    BuildTexts();
    m_indexHolder.Set(m_current->startIndex);
    Refresh();
}

void CSpineManager::Refresh() {
    if (m_window && m_window->GetSafeHwnd() != nullptr) m_window->Refresh();
}

// Null when the index does not fit the label type: 29 is the last vertebra, but there is no
// interspace 29. The pointer is to a member string, whose content changes when the texts are
// rebuilt.
const std::string* CSpineManager::GetCurrentLabelText() const {
    const int i = m_index.GetValue();
    if (m_current->labelType == 0 && i >= 0 && i < 30) return &m_vertebrae[i];
    if (m_current->labelType == 1 && i >= 0 && i < 29) return &m_interspaces[i];
    return nullptr;
}

int CSpineManager::GetCurrentRegion() const {
    const int i = m_index.GetValue();
    const SSpineLabelSet& set = *m_current;
    if (set.labelType == 0) return i <= 6 ? 0 : i <= 18 ? 1 : i <= 24 ? 2 : i <= 30 ? 3 : 0;
    if (set.labelType != 1) return 11;
    // Interspaces inside a region give 4, 6, 8 and 10, those across two regions 5, 7 and 9. Index
    // 23 gives 9 without the sixth lumbar vertebra; with it 23 gives 8 and 24 gives 9.
    if (i <= 5) return 4;
    if (i == 6) return 5;
    if (i <= 17) return 6;
    if (i == 18) return 7;
    const int lumbosacral = set.includeL6 ? 24 : 23;
    return i < lumbosacral ? 8 : i == lumbosacral ? 9 : 10;
}

void CSpineManager::SetIncludeL6(bool on) {
    m_current->includeL6 = on;
    m_interspaces[23] = Format(m_vertebrae[23], m_vertebrae[on ? 24 : 25]);
    Refresh();
}

// The mask follows the current set, so each plane setter writes its flag before calling this.
void CSpineManager::RewritePlaneMask() { m_planeMask = m_current->PlaneMask(); }
void CSpineManager::SetAxial(bool on) { m_current->axial = on, RewritePlaneMask(); }
void CSpineManager::SetSagittal(bool on) { m_current->sagittal = on, RewritePlaneMask(); }
void CSpineManager::SetCoronal(bool on) { m_current->coronal = on, RewritePlaneMask(); }
void CSpineManager::SetAppliedPlane(bool on) { m_current->applied = on, RewritePlaneMask(); }

void CSpineManager::Step(int delta) {
    const SSpineLabelSet& set = *m_current;
    if (set.hideAuto) HideWindow();
    const int move = set.reverse ? -delta : delta;
    int next = m_index.GetValue() + move;
    // Without a sixth lumbar vertebra the step goes past it in the
    // direction it moves (backward from S1 is L5, whatever reverse says).
    if (next == 24 && !set.includeL6) next = move < 0 ? 23 : 25;
    if (set.labelType == 0) {
        if (next > 29) next = 0;
        if (next < 0) next = 29;
    } else if (set.labelType == 1) {
        // Interspace stepping runs from 1 to 28 and leaves out 0, which has no button on the
        // window's page either: after 28 comes 1, and before 1 comes 28.
        if (next > 28) next = 1;
        if (next < 1) next = 28;
    }
    m_indexHolder.Set(next);
}

void CSpineManager::OnInputDataChanged(uint32_t rawId) {
    if ((rawId & kInputDataEnabledBit) != 0) return;
    if (rawId == kLabelIndexId) {
        // A label button of the window: the set remembers where labelling stands.
        if (m_current->hideAuto) HideWindow();
        m_current->startIndex = m_index.GetValue();
    }
}

void CSpineManager::ResetLabelling() {
    const auto same = std::find_if(m_sets.begin(), m_sets.end(),
                                   [this](const SSpineLabelSet& s) { return s.name == m_current->name; });
    // A listed set of the same name restores the current one; failing that, a frame's copy takes
    // over the default set whole. The default set without a listed namesake stays as it is and
    // just supplies its start index.
    if (m_current != &m_default || same != m_sets.end()) *m_current = same != m_sets.end() ? *same : m_default;
    m_indexHolder.Set(m_current->startIndex);
    // The texts follow the restored prefixes.
    BuildTexts();
    Refresh();
}

void CSpineManager::ForgetFrameSets() {
    // Before the list is cleared, since m_current may point into it. ResetLabelling then works on
    // the default set.
    m_current = &m_default;
    m_frameSets.clear();
    ResetLabelling();
}

void CSpineManager::SetSets(const SpineLabelSetList& sets) {
    // m_current may point at an entry of m_sets, which the next assignment replaces. Copies in
    // m_frameSets stay, so a frame met earlier finds its own copy again.
    m_current = &m_default;
    m_sets = sets;
    for (SSpineLabelSet& set : m_sets) set.MakeSane();
    for (const SSpineLabelSet& set : m_sets)
        if (set.name == kDefaultSpineSetName) m_default = set;
    // New prefixes show at once; where labelling stands does not change.
    BuildTexts();
    Refresh();
}

void CSpineManager::LoadSets(IPropertyManager& tree) {
    SpineLabelSetList sets;
    LoadSpineLabelSets(tree, sets, false, m_planeMask);
    // Taken before the stored elements are read into the sets, so the mask reflects the first set
    // as LoadSpineLabelSets gave it.
    if (!sets.empty()) m_planeMask = sets.front().PlaneMask();
    std::string elements;
    if (tree.GetString("Settings/SpineLabels", elements, false) && !elements.empty())
        ReadSpineLabelSetElements(elements, sets);
    SetSets(sets);
    // A profile read afresh: labelling starts where its default set says.
    m_indexHolder.Set(m_current->startIndex);
    Refresh();
}

// Writes the listed sets and the mask; what was changed in the default set or in a frame's copy is
// not part of m_sets.
void CSpineManager::SaveSets(IPropertyManager& tree) { SaveSpineLabelSets(tree, m_sets, m_planeMask); }

void CSpineManager::SelectSetForActiveImage() {
    SSpineLabelSet* choice = &m_default;
    if (const CDcvImage* image = m_services.activeImage ? m_services.activeImage() : nullptr) {
        const std::string& frame = image->GetFrameOfReferenceUid();
        const auto known = std::find_if(m_frameSets.begin(), m_frameSets.end(),
                                        [&frame](const auto& entry) { return entry.first == frame; });
        if (known != m_frameSets.end()) {
            choice = &known->second;
        } else {
            const SSpineLabelSet* matched = FindSpineLabelSetForGroup(m_sets, *image);
            // Series keywords go before study keywords. A frame that matches neither is not
            // remembered: it uses the default set and is matched again at the next call.
            if (matched == nullptr) matched = FindSpineLabelSetForStudy(m_sets, *image);
            if (matched != nullptr) {
                // A copy, so that changes made for this frame leave the listed set alone. The
                // std::list keeps its entries in place as it grows, so m_current stays valid.
                m_frameSets.emplace_back(frame, *matched);
                choice = &m_frameSets.back().second;
            }
        }
    } else if (m_services.studyDescriptions) {
        // No image to go by: the document's studies choose, if all that name
        // a set name the same one (the listed set itself, not a copy).
        const SSpineLabelSet* common = nullptr;
        bool differ = false;
        for (const std::string& description : m_services.studyDescriptions()) {
            const SSpineLabelSet* matched = FindSpineLabelSetForStudyText(m_sets, description);
            if (matched == nullptr) continue;
            // Compared by address, as the matches point into m_sets. Descriptions that match set A
            // and nothing give A; A and B give the default set.
            if (common != nullptr && matched != common) {
                differ = true;
                break;
            }
            common = matched;
        }
        if (common != nullptr && !differ) choice = &m_sets[static_cast<size_t>(common - m_sets.data())];
    }
    // Choosing the same set again changes nothing, so the index stays where stepping left it.
    if (choice != m_current) {
        m_current = choice;
        BuildLabelNames();
    }
}

void CSpineManager::ShowWindowAt(POINT screen) {
    SelectSetForActiveImage();
    IToolbarMetrics* metrics = m_services.metricsAt ? m_services.metricsAt(screen) : nullptr;
    if (metrics == nullptr) return;
    const int width = static_cast<int>(10.3f * metrics->Scale(1.0f) + 0.5f);
    const int height = static_cast<int>(15.0f * metrics->Scale(1.0f) + 0.5f);
    const RECT area = m_services.workAreaAt ? m_services.workAreaAt(screen) : RECT{0, 0, 1 << 16, 1 << 16};
    int x = screen.x, y = screen.y;
    // The right edge is handled before the left, so a window wider than the area keeps its left
    // side visible. With a scale of 40 the width is 412: at x = 1800 in an area ending at 1920 it
    // moves to 1508. The height works the same way.
    if (x + width > area.right) x = area.right - width;
    if (x < area.left) x = area.left;
    if (y + height > area.bottom) y = area.bottom - height;
    if (y < area.top) y = area.top;
    // The window was laid out with the metrics it was made with, so other metrics need a new one.
    if (m_window && m_window->GetMetrics() != metrics) {
        std::unique_ptr<CSpineLabelWnd> old = std::move(m_window);
        if (old->GetSafeHwnd() != nullptr) old->DestroyWindow();
    }
    if (!m_window) {
        auto window = std::make_unique<CSpineLabelWnd>(metrics, *this);
        // m_window is assigned after Create succeeds; on failure the local object is destroyed and
        // the next call tries again.
        if (!window->Create(m_services.parentFrame ? m_services.parentFrame() : nullptr)) return;
        m_window = std::move(window);
    }
    SetWindowPos(m_window->GetSafeHwnd(), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOREDRAW | SWP_NOZORDER | SWP_NOACTIVATE);
    m_window->Refresh();
    ShowWindow(m_window->GetSafeHwnd(), SW_SHOWNOACTIVATE);
    m_shown = true;
}

// The window is kept, so that the next ShowWindowAt with the same metrics can reuse it.
void CSpineManager::HideWindow() {
    if (!m_window) return;
    if (m_window->GetSafeHwnd() != nullptr) ShowWindow(m_window->GetSafeHwnd(), SW_HIDE);
    m_shown = false;
}

void CSpineManager::ResetAll() {
    if (m_services.removeAllLabels) m_services.removeAllLabels();
    ResetLabelling();
}

void CSpineManager::OnWindowDestroyed(CSpineLabelWnd* window) {
    if (window != m_window.get()) return;
    m_shown = false;
}
