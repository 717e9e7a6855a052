/*
 * Shows and edits one modality's compression at a time over a working table of all 55. OnInitPage
 * fills the table from the record, and TakeShownModality must bring the controls back into it
 * before another modality is shown or the page is stored. Entry 0 is the default, and -1 in
 * another entry means that it follows the default. StoreValues writes the table, packet size and
 * log count to the record, while the priority dialog's result goes there as soon as it ends with
 * 1.
 */
#include "settingsui/PropAdvanced.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/shell/CustomizableData.h"
#include "settings/ModalityTable.h"

namespace {

// Rounds to the nearest whole number; an empty or non-finite entry gives the fallback.
int Whole(const std::optional<double>& value, int fallback) {
    return value && std::isfinite(*value) ? static_cast<int>(std::lround(*value)) : fallback;
}

}  // namespace

// Searches by exact value: 32768 is row 4, while 5000 gives -1.
int CPropAdvanced::PacketRow(int bytes) {
    const auto it = std::find(kPacketSizes.begin(), kPacketSizes.end(), bytes);
    return it == kPacketSizes.end() ? -1 : static_cast<int>(it - kPacketSizes.begin());
}

CPropAdvanced::CPropAdvanced(bool editRight, std::function<int(CPriorityDlg&)> runPriorities)
    : CPropPage(kBit, kTemplateId, "Advanced"), m_editRight(editRight), m_runPriorities(std::move(runPriorities)) {}

void CPropAdvanced::OnAdded() {
    // The rows must stay in the order of kPacketSizes, because StoreValues uses the row as an
    // index into it.
    SetListItems(kPacketSize, {"Auto", "4K", "8K", "16K", "32K", "64K", "128K", "256K", "512K", "1024K"});
    std::vector<std::string> names;
    for (int m = 0; m < 55; ++m) names.emplace_back(ModalityName(m));
    SetListItems(kModality, std::move(names));
    // The row number is itself the stored value, 0 to 2.
    SetListItems(kCompression, {"Uncompressed", "Compressed", "Auto"});
    // A letter beeps; a count left out of range is clamped silently.
    SetNumberBeeps(kLogFiles, true, false);
}

void CPropAdvanced::OnInitPage() {
    const SCustomizeCopy& block = Sheet()->Record().values;
    for (int m = 0; m < 55; ++m) m_table[static_cast<size_t>(m)] = block.viewer.Value(kVkDicomCompress, m);
    m_modality = std::clamp(Sheet()->Options().initialSelections[0], 0, 54);
    // A size that is not in the list is shown as "Auto".
    ChooseListRow(kPacketSize, std::max(0, PacketRow(block.packetSize)));
    EnableControl(kPacketSize, m_editRight);
    ShowNumber(kLogFiles, std::clamp(block.dicomLogSize, 1, 100));
    EnableControl(kModality, Sheet()->FullAccess());
    EnableControl(kPriorities, m_editRight);
    ShowModality();
}

void CPropAdvanced::ShowModality() {
    ChooseListRow(kModality, m_modality);
    const int32_t own = m_table[static_cast<size_t>(m_modality)];
    // Entry 0 cannot follow itself, so it never counts as using the default.
    const bool useDefault = m_modality != 0 && own == -1;
    ShowCheck(kUseDefault, useDefault ? 1 : 0);
    EnableControl(kUseDefault, m_modality != 0 && m_editRight && Sheet()->FullAccess());
    // With entry 0 at 2, a modality at -1 shows the tick and "Auto", and one at 0 shows
    // "Uncompressed" without the tick. The tick must be set before ShowCompressionEnabled, which
    // reads it back.
    const int32_t shown = useDefault || own < 0 ? m_table[0] : own;
    ChooseListRow(kCompression, std::clamp(shown, 0, 2));
    ShowCompressionEnabled();
}

void CPropAdvanced::ShowCompressionEnabled() {
    const bool useDefault = m_modality != 0 && CurrentCheck(kUseDefault) != 0;
    // While ticked, the grey list shows the default's compression; after unticking, that row
    // remains as the starting choice.
    if (useDefault) ChooseListRow(kCompression, std::clamp(m_table[0], 0, 2));
    EnableControl(kCompression, !useDefault && m_editRight && Sheet()->FullAccess());
}

void CPropAdvanced::TakeShownModality() {
    const bool useDefault = m_modality != 0 && CurrentCheck(kUseDefault) != 0;
    const int choice = CurrentListChoice(kCompression);
    // No choice in the list (-1) is clamped to 0, so -1 gets into the table here only through the
    // tick.
    m_table[static_cast<size_t>(m_modality)] = useDefault ? -1 : std::clamp(choice, 0, 2);
}

void CPropAdvanced::OnListChoice(int id) {
    if (id != kModality) return;
    const int m = CurrentListChoice(kModality);
    if (m < 0 || m > 54 || m == m_modality) return;
    // Must come before m_modality changes, or the old modality's choice would land in the new
    // one's entry.
    TakeShownModality();
    m_modality = m;
    ShowModality();
}

void CPropAdvanced::OnCheckClicked(int id) {
    if (id == kUseDefault) ShowCompressionEnabled();
}

void CPropAdvanced::OnCommand(int id) {
    if (id == kPriorities && m_editRight) AdjustPriorities();
}

void CPropAdvanced::AdjustPriorities() {
    SCustomizeCopy& block = Sheet()->Record().values;
    CPriorityDlg dialog(block.priorityA, block.priorityB, Sheet()->GetMetrics(), GetSafeHwnd());
    m_dialog = &dialog;
    // Without a runner the result is -1 and counts as cancelled. The dialog is a local object, so
    // the pointer to it is cleared right after the run.
    const int result = m_runPriorities ? m_runPriorities(dialog) : -1;
    m_dialog = nullptr;
    if (result != 1) return;
    // The bounds wait in the record for the application's apply.
    block.priorityA = dialog.Left();
    block.priorityB = dialog.Right();
    block.prioritiesChanged = true;
}

bool CPropAdvanced::StoreValues() {
    SCustomizeCopy& block = Sheet()->Record().values;
    // The shown modality's latest choice is still only in the controls, so it is fetched before
    // the table is written out.
    TakeShownModality();
    const int row = CurrentListChoice(kPacketSize);
    if (row >= 0 && row < static_cast<int>(kPacketSizes.size())) block.packetSize = kPacketSizes[static_cast<size_t>(row)];
    for (int m = 0; m < 55; ++m) block.viewer.Value(kVkDicomCompress, m) = m_table[static_cast<size_t>(m)];
    block.dicomLogSize = std::clamp(Whole(CurrentNumber(kLogFiles), 1), 1, 100);
    return true;
}

void CPropAdvanced::OnResetAll() {
    m_modality = std::clamp(Sheet()->Options().initialSelections[0], 0, 54);
    if (Sheet()->FullAccess() && m_editRight) {
        // Each modality follows the default again, and the default becomes "Auto". The record
        // keeps its old values until StoreValues.
        m_table.fill(-1);
        m_table[0] = 2;
    }
    if (m_editRight) ChooseListRow(kPacketSize, 0);
    ShowModality();
}
