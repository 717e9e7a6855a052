/*
 * Copies two limits and their override flags from the record into members, lets the handlers
 * change them there, and writes them back in StoreValues. Loading, a box click and a reset all end
 * in ShowLimits, which derives the edit texts and the greying from those members. The computed
 * defaults are only read: they stand in the edits while a box is off and are never written to the
 * record.
 */
#include "settingsui/PropMemory.h"

#include <algorithm>
#include <cmath>

#include "app/shell/CustomizableData.h"

namespace {

// No number or a non-finite one gives the fallback, so an emptied edit keeps the previous limit;
// otherwise 99.5 becomes 100.
int64_t Typed(const std::optional<double>& value, int64_t fallback) {
    return value && std::isfinite(*value) ? static_cast<int64_t>(std::llround(*value)) : fallback;
}

}  // namespace

CPropMemory::CPropMemory(bool right) : CPropPage(kBit, kTemplateId, "Memory"), m_right(right) {}

// The sign test must come first: the clamp alone would turn -1 into 16 instead of 262144. Zero
// does become 16.
int64_t CPropMemory::Clamp(int64_t mb) { return mb < 0 ? kMaximum : std::clamp(mb, kMinimum, kMaximum); }

void CPropMemory::OnAdded() {
    // A letter beeps; a limit left out of range is clamped silently.
    for (int id : {kMapLimit, kBigLimit}) SetNumberBeeps(id, true, false);
}

void CPropMemory::OnInitPage() {
    const SCustomizeCopy& block = Sheet()->Record().values;
    m_mapOverride = block.mapLimitOverride;
    m_mapLimit = Clamp(block.mapLimit);
    m_mapDefault = block.computedMapLimit;
    m_bigOverride = block.bigLimitOverride;
    m_bigLimit = Clamp(block.bigLimit);
    m_bigDefault = block.computedBigLimit;
    ShowCheck(kMapOverride, m_mapOverride ? 1 : 0);
    ShowCheck(kBigOverride, m_bigOverride ? 1 : 0);
    ShowLimits();
}

void CPropMemory::ShowLimits() {
    // A box that is off shows its default, greyed.
    ShowNumber(kMapLimit, static_cast<double>(m_mapOverride ? m_mapLimit : m_mapDefault));
    ShowNumber(kBigLimit, static_cast<double>(m_bigOverride ? m_bigLimit : m_bigDefault));
    EnableControl(kMapOverride, m_right);
    EnableControl(kBigOverride, m_right);
    EnableControl(kMapLimit, m_right && m_mapOverride);
    EnableControl(kBigLimit, m_right && m_bigOverride);
}

void CPropMemory::OnSetActive() {
    if (Sheet()) Sheet()->SetResetAllTarget(Bit(), m_right);
}

void CPropMemory::OnCheckClicked(int id) {
    if (id != kMapOverride && id != kBigOverride) return;
    // What the edit shows until now is kept as the limit while its box was on.
    if (m_mapOverride) m_mapLimit = Clamp(Typed(CurrentNumber(kMapLimit), m_mapLimit));
    if (m_bigOverride) m_bigLimit = Clamp(Typed(CurrentNumber(kBigLimit), m_bigLimit));
    // Read only after both edits were taken over: the old flags tell whether an edit held a limit
    // or just the default.
    m_mapOverride = CurrentCheck(kMapOverride) != 0;
    m_bigOverride = CurrentCheck(kBigOverride) != 0;
    ShowLimits();
}

bool CPropMemory::StoreValues() {
    SCustomizeCopy& block = Sheet()->Record().values;
    m_mapOverride = CurrentCheck(kMapOverride) != 0;
    m_bigOverride = CurrentCheck(kBigOverride) != 0;
    if (m_mapOverride) m_mapLimit = Typed(CurrentNumber(kMapLimit), m_mapLimit);
    if (m_bigOverride) m_bigLimit = Typed(CurrentNumber(kBigLimit), m_bigLimit);
    block.mapLimitOverride = m_mapOverride;
    // Written even with the override off, so the user's limit is still there when the box is
    // ticked later.
    block.mapLimit = Clamp(m_mapLimit);
    block.bigLimitOverride = m_bigOverride;
    block.bigLimit = Clamp(m_bigLimit);
    return true;
}

void CPropMemory::OnResetAll() {
    if (!m_right) return;
    m_mapOverride = m_bigOverride = false;
    m_mapLimit = Clamp(m_mapDefault);
    m_bigLimit = Clamp(m_bigDefault);
    ShowCheck(kMapOverride, 0);
    ShowCheck(kBigOverride, 0);
    ShowLimits();
}
