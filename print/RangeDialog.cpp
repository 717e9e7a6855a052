/*
 * Runs a dialog that yields a from/to/step range of 1-based image positions, with helpers that
 * propose such a range and turn it into list indexes. The constructor picks the opening mode and
 * numbers, OnInitDialog puts them on the controls, and OnOK reads the controls back into m_chosen.
 * Both modes therefore end as plain numbers in the same struct.
 */
#include "print/RangeDialog.h"

#include <algorithm>
#include <cmath>

#include "settings/PropertyManager.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

namespace {
constexpr const char* kModeSetting = "Settings/Print/RangeDialogMode";
}  // namespace

// Counts in long long so that adding a large step cannot overflow int. With count 5 and the range
// 2 to 9 by 2 it visits 2 and 4, stops at 6 and returns 1 and 3; a step or start below 1 takes
// nothing.
std::vector<size_t> TakeRangePositions(size_t count, SImageRange range) {
    std::vector<size_t> taken;
    if (range.step < 1 || range.from < 1) return taken;
    for (long long next = range.from; next <= range.to && next <= static_cast<long long>(count); next += range.step)
        taken.push_back(static_cast<size_t>(next - 1));
    return taken;
}

SImageRange VisibleImageRange(const CImagePanel& panel) {
    SImageRange range;
    const CTileView* first = panel.GetFirstView();
    const CTileImg* shown = first != nullptr ? first->GetTile() : nullptr;
    if (shown == nullptr || shown->GetImage() == nullptr) return range;
    const auto& tiles = panel.GetTiles();
    const auto at = std::find(tiles.begin(), tiles.end(), shown);
    if (at == tiles.end()) return range;
    const int count = static_cast<int>(tiles.size());
    range.from = static_cast<int>(std::distance(tiles.begin(), at)) + 1;
    // The views may reach past the end of the list: with 10 tiles, 4 views and the first shown at
    // position 8, the range is 8 to 10, not 11.
    range.to = std::min(range.from + static_cast<int>(panel.GetViews().size()) - 1, count);
    return range;
}

CRangeDialog::CRangeDialog(IToolbarMetrics* metrics, HWND parent, CPropertyManager& settings, int count,
                           SImageRange visible)
    : CQVDialog(kTemplateId, metrics, parent), m_settings(settings), m_count(std::max(1, count)), m_visible(visible) {
    int32_t mode = kCustom;
    m_settings.GetInt(kModeSetting, mode, false);
    m_mode = mode == kVisible ? kVisible : kCustom;
    SetListItems(kMode, {"Custom range", "Visible images"});
    SetListChoice(kMode, m_mode);
    m_chosen = m_mode == kVisible ? m_visible : SImageRange{1, m_count, 1};
    SetNumber(kFrom, m_chosen.from);
    SetNumber(kTo, m_chosen.to);
    SetNumber(kStep, 1);
    for (int id : {kFrom, kTo, kStep}) SetNumberFormat(id, "%.0f");
}

void CRangeDialog::OnInitDialog() {
    // The numbers are shown again within their ranges, which the panel gives.
    for (int id : {kFrom, kTo, kStep}) SetNumberRange(id, 1, m_count);
    ShowNumber(kFrom, m_chosen.from);
    ShowNumber(kTo, m_chosen.to);
    ShowNumber(kStep, m_chosen.step);
    ShowMode(m_mode);
}

void CRangeDialog::ShowMode(int mode) {
    const bool custom = mode != kVisible;
    for (int id : {kFrom, kTo, kStep}) EnableControl(id, custom);
    if (!custom) {
        // OnOK reads the greyed controls too, so they must hold the shown range.
        ShowNumber(kFrom, m_visible.from);
        ShowNumber(kTo, m_visible.to);
        ShowNumber(kStep, 1);
    }
}

void CRangeDialog::OnListChoice(int id) {
    if (id != kMode) return;
    const int row = CurrentListChoice(kMode);
    m_mode = row == kVisible ? kVisible : kCustom;
    ShowMode(m_mode);
}

bool CRangeDialog::OnOK() {
    // Halves round up, so 2.5 becomes 3, and a control without a number counts as 1.
    auto rounded = [this](int id) { return static_cast<int>(std::floor(CurrentNumber(id).value_or(1) + 0.5)); };
    m_chosen = SImageRange{rounded(kFrom), rounded(kTo), rounded(kStep)};
    const int row = CurrentListChoice(kMode);
    m_settings.SetInt(kModeSetting, row == kVisible ? kVisible : kCustom, false);
    return true;
}
