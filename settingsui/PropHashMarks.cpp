/*
 * Moves the hash mark settings between the sheet's record and the page's controls, forcing the
 * numbers into their ranges both ways. OnInitPage copies the record and StoreValues writes the
 * controls back; OnResetAll touches only the controls and the page's own tables, so a reset
 * reaches the record through a later StoreValues. Show ends with EnableLimits, which reads the
 * boxes just set. The tables must be loaded before StoreValues runs, or their initial zeros would
 * overwrite the record's entries.
 */
#include "settingsui/PropHashMarks.h"

#include <algorithm>
#include <cmath>

#include "app/shell/CustomizableData.h"

namespace {

// The block's Magic X values: limit 1, its switch, limit 2, its switch.
constexpr int kLimit1 = 0, kLimit1On = 1, kLimit2 = 2, kLimit2On = 3;

int Limit(int value) { return std::clamp(value, 1, CPropHashMarks::kMaxLimit); }

// An empty or non-finite field gives the fallback; the test comes first because std::lround has no
// defined result for NaN or infinity. 2.5 gives 3.
int Whole(const std::optional<double>& value, int fallback) {
    return value && std::isfinite(*value) ? static_cast<int>(std::lround(*value)) : fallback;
}

}  // namespace

CPropHashMarks::CPropHashMarks() : CPropPage(kBit, kTemplateId, "Hash marks") {}

CPropHashMarks::SValues CPropHashMarks::Clamped(const SCustomizeCopy& block) {
    SValues v;
    v.distance = std::clamp(block.hashmarkDistance, 0, kMaxDistance);
    v.angle = std::clamp(block.localizerAngle, 0, kMaxAngle);
    v.dimmed = block.magicX[kLimit1On] != 0;
    v.disabled = block.magicX[kLimit2On] != 0;
    v.dimmedLimit = Limit(block.magicX[kLimit1]);
    v.disabledLimit = Limit(block.magicX[kLimit2]);
    return v;
}

// Distance and angle are not set here and keep the 0 that SValues starts with.
CPropHashMarks::SValues CPropHashMarks::BuiltIn() {
    SValues v;
    v.dimmed = v.disabled = true;
    v.dimmedLimit = 10;
    v.disabledLimit = 100;
    return v;
}

void CPropHashMarks::OnAdded() {
    // Typing a letter beeps; the distance and the angle beep also when left
    // out of range, the two limits are clamped silently.
    for (int id : {kDistance, kAngle}) SetNumberBeeps(id, true, true);
    for (int id : {kDimmedLimit, kDisableLimit}) SetNumberBeeps(id, true, false);
}

void CPropHashMarks::OnInitPage() {
    const SCustomizeCopy& block = Sheet()->Record().values;
    for (int m = 0; m < 55; ++m) {
        m_allLocalizers[static_cast<size_t>(m)] = block.viewer.Value(kVkAllLocalizerLines, m);
        m_allHashMarks[static_cast<size_t>(m)] = block.viewer.Value(kVkAllHashMarks, m);
    }
    Show(Clamped(block));
}

void CPropHashMarks::Show(const SValues& v) {
    ShowNumber(kDistance, v.distance);
    ShowNumber(kAngle, v.angle);
    ShowCheck(kDimmedCheck, v.dimmed ? 1 : 0);
    ShowCheck(kDisableCheck, v.disabled ? 1 : 0);
    ShowNumber(kDimmedLimit, v.dimmedLimit);
    ShowNumber(kDisableLimit, v.disabledLimit);
    EnableLimits();
}

void CPropHashMarks::EnableLimits() {
    // A greyed limit keeps its number and StoreValues still writes it, so switching a limit off
    // does not lose it.
    EnableControl(kDimmedLimit, CurrentCheck(kDimmedCheck) != 0);
    EnableControl(kDisableLimit, CurrentCheck(kDisableCheck) != 0);
}

void CPropHashMarks::OnCheckClicked(int id) {
    if (id == kDimmedCheck || id == kDisableCheck) EnableLimits();
}

bool CPropHashMarks::StoreValues() {
    SCustomizeCopy& block = Sheet()->Record().values;
    // An empty distance or angle is stored as 0, an empty limit as 1.
    block.hashmarkDistance = std::clamp(Whole(CurrentNumber(kDistance), 0), 0, kMaxDistance);
    block.localizerAngle = std::clamp(Whole(CurrentNumber(kAngle), 0), 0, kMaxAngle);
    block.magicX[kLimit1On] = CurrentCheck(kDimmedCheck) != 0 ? 1 : 0;
    block.magicX[kLimit2On] = CurrentCheck(kDisableCheck) != 0 ? 1 : 0;
    block.magicX[kLimit1] = Limit(Whole(CurrentNumber(kDimmedLimit), 1));
    block.magicX[kLimit2] = Limit(Whole(CurrentNumber(kDisableLimit), 1));
    // The tables go with the record: the viewer takes them only when it applies it.
    for (int m = 0; m < 55; ++m) {
        block.viewer.Value(kVkAllLocalizerLines, m) = m_allLocalizers[static_cast<size_t>(m)];
        block.viewer.Value(kVkAllHashMarks, m) = m_allHashMarks[static_cast<size_t>(m)];
    }
    return true;
}

void CPropHashMarks::OnResetAll() {
    // Default off, every modality following Default.
    m_allLocalizers.fill(-1);
    m_allHashMarks.fill(-1);
    // Entry 0 is Default and needs a value of its own, so it is set after the fill.
    m_allLocalizers[0] = m_allHashMarks[0] = 0;
    Show(BuiltIn());
}
