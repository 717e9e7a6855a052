/*
 * Edits a working copy of the monitor settings, the screen grid, the overlay's corner and size,
 * and one orientation marker flag per modality. OnInitPage loads and clamps the copy, the handlers
 * change it as the user clicks, and only StoreValues writes it to the record. Colour class,
 * primary, disabled and thumbnail state belong to the monitor picked in the list and are kept as
 * bit masks or an index; the resolution choice and the pixel threshold are shared by all monitors.
 */
#include "settingsui/PropMonitors.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/shell/CustomizableData.h"
#include "settings/ModalityTable.h"

namespace {

constexpr int kModalities = 55;

// Bit i stands for monitor i, counted from 0: mask 5 gives 1 for monitors 0 and 2. An index
// outside 0..31 reads as 0, which also avoids an undefined shift.
int MaskBit(uint32_t mask, int i) { return i >= 0 && i < 32 && (mask >> i) & 1u ? 1 : 0; }

void SetBit(uint32_t& mask, int i, bool on) {
    if (i < 0 || i >= 32) return;
    if (on) mask |= 1u << i;
    else mask &= ~(1u << i);
}

std::string BigPixelText(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

}  // namespace

CPropMonitors::CPropMonitors() : CPropPage(kBit, kTemplateId, "View") {}

// The columns just entered win and the rows give way. With fix, rows are cut to the integer
// quotient kMaxMonitors / columns; as columns is already at most kMaxMonitors, that is at least 1.
// Without fix, both numbers are only brought into range and their product is not looked at.
CPropMonitors::SGrid CPropMonitors::FixColumns(SGrid grid, int columns, bool fix) {
    grid.columns = std::clamp(columns, 1, kMaxMonitors);
    grid.rows = std::clamp(grid.rows, 1, kMaxMonitors);
    if (fix && grid.columns * grid.rows > kMaxMonitors) grid.rows = kMaxMonitors / grid.columns;
    return grid;
}

// Mirror of FixColumns: here the rows win and the columns are cut.
CPropMonitors::SGrid CPropMonitors::FixRows(SGrid grid, int rows, bool fix) {
    grid.rows = std::clamp(rows, 1, kMaxMonitors);
    grid.columns = std::clamp(grid.columns, 1, kMaxMonitors);
    if (fix && grid.columns * grid.rows > kMaxMonitors) grid.columns = kMaxMonitors / grid.rows;
    return grid;
}

// Returns the row of the colour list: 0 "Auto", 1 "B/W", 2 "Color". The colour bit is tested
// first, so it wins if a loaded record has both bits set.
int CPropMonitors::ColourClass(const SCustomizeMonitors& m, int monitor) {
    if (MaskBit(m.colour, monitor)) return 2;
    return MaskBit(m.greyscale, monitor) ? 1 : 0;
}

// Writes both masks each time, so a monitor never ends up with both bits set, and class 0 clears
// both.
void CPropMonitors::SetColourClass(SCustomizeMonitors& m, int monitor, int colourClass) {
    SetBit(m.greyscale, monitor, colourClass == 1);
    SetBit(m.colour, monitor, colourClass == 2);
}

// The whole text must be a number above 0 and up to 1000; only blanks may follow it. "2.5 " gives
// 2.5, while "2.5x", "0" and an empty text give nullopt, on which the callers keep the last good
// value.
std::optional<float> CPropMonitors::ParseBigPixel(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    const double value = std::strtod(begin, &end);
    if (end == begin || !std::isfinite(value) || value <= 0 || value > 1000) return std::nullopt;
    while (*end == ' ') ++end;
    if (*end != '\0') return std::nullopt;
    return static_cast<float>(value);
}

void CPropMonitors::OnAdded() {
    SetNumberBeeps(kColumns, true, false);
    SetNumberBeeps(kRows, true, false);
    SetNumberBeeps(kOverlaySize, true, true);
    // The order of these three lists is part of the data: row numbers are used directly as colour
    // class, resolutionSize and location.
    SetListItems(kColourClass, {"Auto", "B/W", "Color"});
    SetListItems(kResolution, {"Auto", "Big", "Small"});
    SetListItems(kLocation, {"Hide", "Left", "Top"});
    std::vector<std::string> names;
    for (int m = 0; m < kModalities; ++m) names.emplace_back(ModalityName(m));
    SetListItems(kMarkerModality, std::move(names));
}

void CPropMonitors::OnInitPage() {
    const SCustomizeCopy& block = Sheet()->Record().values;
    m_values = block.monitors;
    // Clamped before the rest because the masks hold 32 bits and the clamp of the selection below
    // needs an upper bound of at least 0.
    m_values.monitorCount = std::clamp(m_values.monitorCount, 1, 32);
    m_values.resolutionSize = std::clamp(m_values.resolutionSize, 0, 2);
    m_values.location = std::clamp(m_values.location, 0, 2);
    if (!std::isfinite(m_values.bigPixel) || m_values.bigPixel <= 0) m_values.bigPixel = 2.5f;
    m_shown = std::clamp(m_values.selected, 0, m_values.monitorCount - 1);
    // Without a split the grid is the machine's monitors in one row.
    m_grid = m_values.split ? SGrid{std::clamp(m_values.columns, 1, kMaxMonitors), std::clamp(m_values.rows, 1, kMaxMonitors)}
                            : SGrid{std::min(m_values.monitorCount, kMaxMonitors), 1};
    // Corner 0 is bottom left and 1 bottom right; StoreValues adds 2 again, so the record gets 2
    // or 3. Any loaded value but 2 counts as right.
    m_corner = m_values.pipLocation == 2 ? 0 : 1;
    // The record holds a fraction and the edit a percentage: 0.25 is shown as 25.
    m_overlayPercent = std::clamp(static_cast<int>(m_values.pipMaxSize * 100.0f), 5, 50);
    // All modalities are copied at once, so switching the modality list loses no change made
    // before.
    for (int m = 0; m < kModalities; ++m) m_markers[static_cast<size_t>(m)] = block.viewer.Value(kVkShowOrientInfo, m);
    m_markerModality = std::clamp(Sheet()->Options().initialSelections[1], 0, kModalities - 1);

    std::vector<std::string> monitors;
    for (int i = 0; i < m_values.monitorCount; ++i) {
        char text[64];
        std::snprintf(text, sizeof text, "Monitor #%d", i + 1);
        monitors.emplace_back(text);
    }
    ShowListRows(kMonitor, std::move(monitors), m_shown);
    ShowMonitor();
    ChooseListRow(kLocation, m_values.location);
    const std::pair<int, int> onTop[] = {{kInfoOnTop, m_values.infoOnTop},
                                         {kReportOnTop, m_values.reportOnTop},
                                         {kPrintOnTop, m_values.printOnTop},
                                         {kCollaborationOnTop, m_values.collaborationOnTop},
                                         {kFolderOnTop, m_values.folderOnTop}};
    for (const auto& [id, on] : onTop) ShowCheck(id, on != 0 ? 1 : 0);
    // Nothing in the viewer keeps the print panel on top from the sheet.
    EnableControl(kPrintOnTop, false);
    ShowGrid(false);
    EnableControl(kColumns, m_values.split);
    EnableControl(kRows, m_values.split);
    ShowNumber(kOverlaySize, m_overlayPercent);
    ShowOverlayCorner();
    // Without full access the overlay controls are greyed, and OnResetAll leaves them alone too.
    const bool full = Sheet()->FullAccess();
    EnableControl(kOverlaySize, full);
    EnableControl(kBottomLeft, full);
    EnableControl(kBottomRight, full);
    ChooseListRow(kMarkerModality, m_markerModality);
    ShowCheck(kMarkerShow, m_markers[static_cast<size_t>(m_markerModality)] != 0 ? 1 : 0);
}

void CPropMonitors::ShowMonitor() {
    ChooseListRow(kColourClass, ColourClass(m_values, m_shown));
    ChooseListRow(kResolution, m_values.resolutionSize);
    ShowText(kBigPixel, BigPixelText(m_values.bigPixel));
    // The threshold can be typed only while the resolution is "Auto" (row 0).
    EnableControl(kBigPixel, m_values.resolutionSize == 0);
    ShowCheck(kPrimary, m_shown == m_values.primary ? 1 : 0);
    ShowCheck(kDisable, MaskBit(m_values.disabled, m_shown));
    ShowCheck(kThumbnailPanel, MaskBit(m_values.thumbnails, m_shown));
    // The frames are not made again from the sheet: these three only show.
    for (int id : {kPrimary, kDisable, kThumbnailPanel}) EnableControl(id, false);
}

// With fixRows the rows are kept and the columns cut until the grid fits.
void CPropMonitors::ShowGrid(bool fixRows) {
    if (fixRows) m_grid = FixRows(m_grid, m_grid.rows, true);
    // While set, OnNumberChanged returns at once. Otherwise a notice from writing the first edit
    // could be taken for typing and refit the grid before the second is written.
    m_showingGrid = true;
    ShowNumber(kColumns, m_grid.columns);
    ShowNumber(kRows, m_grid.rows);
    m_showingGrid = false;
}

void CPropMonitors::ShowOverlayCorner() {
    ShowCheck(kBottomLeft, m_corner == 0 ? 1 : 0);
    ShowCheck(kBottomRight, m_corner == 1 ? 1 : 0);
}

void CPropMonitors::OnListChoice(int id) {
    const int row = CurrentListChoice(id);
    // A negative row means no choice; it must not reach the clamps below, which would turn it into
    // row 0.
    if (row < 0) return;
    switch (id) {
    case kMonitor:
        // The threshold typed so far belongs to the values, not to a monitor.
        if (auto value = ParseBigPixel(CurrentText(kBigPixel))) m_values.bigPixel = *value;
        m_shown = std::clamp(row, 0, m_values.monitorCount - 1);
        ShowMonitor();
        break;
    case kColourClass:
        SetColourClass(m_values, m_shown, row);
        break;
    case kResolution:
        m_values.resolutionSize = std::clamp(row, 0, 2);
        EnableControl(kBigPixel, m_values.resolutionSize == 0);
        break;
    case kLocation:
        m_values.location = std::clamp(row, 0, 2);
        break;
    case kMarkerModality:
        m_markerModality = std::clamp(row, 0, kModalities - 1);
        ShowCheck(kMarkerShow, m_markers[static_cast<size_t>(m_markerModality)] != 0 ? 1 : 0);
        break;
    default:
        break;
    }
}

void CPropMonitors::OnCheckClicked(int id) {
    switch (id) {
    case kBottomLeft:
    case kBottomRight:
        // One of the two corners at a time; the click picks its own.
        m_corner = id == kBottomLeft ? 0 : 1;
        // Both boxes are rewritten from m_corner, so clicking the corner already chosen leaves it
        // ticked.
        ShowOverlayCorner();
        break;
    case kMarkerShow:
        m_markers[static_cast<size_t>(m_markerModality)] = CurrentCheck(kMarkerShow) != 0 ? 1 : 0;
        break;
    default:
        break;
    }
}

void CPropMonitors::OnNumberChanged(int id) {
    if (m_showingGrid || (id != kColumns && id != kRows)) return;
    const auto value = CurrentNumber(id);
    if (!value || !std::isfinite(*value)) return;
    const int typed = static_cast<int>(std::lround(*value));
    const SGrid before = m_grid;
    m_grid = id == kColumns ? FixColumns(m_grid, typed, true) : FixRows(m_grid, typed, true);
    // The edits are rewritten only when the grid changed. Typing 0 over 1 column clamps to 1
    // again, so the edit is left as typed; StoreValues clamps it once more.
    if (m_grid.columns != before.columns || m_grid.rows != before.rows) ShowGrid(false);
}

bool CPropMonitors::StoreValues() {
    SCustomizeCopy& block = Sheet()->Record().values;
    if (auto value = ParseBigPixel(CurrentText(kBigPixel))) m_values.bigPixel = *value;
    // Without a split the grid is merely derived from the monitor count, so the stored columns and
    // rows stay as loaded.
    if (m_values.split) {
        const auto columns = CurrentNumber(kColumns), rows = CurrentNumber(kRows);
        if (columns && std::isfinite(*columns)) m_grid = FixColumns(m_grid, static_cast<int>(std::lround(*columns)), false);
        if (rows && std::isfinite(*rows)) m_grid = FixRows(m_grid, static_cast<int>(std::lround(*rows)), false);
        m_values.columns = m_grid.columns;
        m_values.rows = m_grid.rows;
    }
    if (const auto size = CurrentNumber(kOverlaySize); size && std::isfinite(*size))
        m_overlayPercent = std::clamp(static_cast<int>(std::lround(*size)), 5, 50);
    m_values.infoOnTop = CurrentCheck(kInfoOnTop) != 0 ? 1 : 0;
    m_values.reportOnTop = CurrentCheck(kReportOnTop) != 0 ? 1 : 0;
    m_values.printOnTop = CurrentCheck(kPrintOnTop) != 0 ? 1 : 0;
    m_values.collaborationOnTop = CurrentCheck(kCollaborationOnTop) != 0 ? 1 : 0;
    m_values.folderOnTop = CurrentCheck(kFolderOnTop) != 0 ? 1 : 0;
    // The overlay travels with the rest: a cancelled sheet leaves it alone.
    m_values.pipLocation = m_corner + 2;
    m_values.pipMaxSize = static_cast<float>(m_overlayPercent) / 100.0f;
    // The working count was clamped to 1..32 at load, so the record's own count is saved here and
    // put back after the whole structure is copied over it.
    const int count = block.monitors.monitorCount;
    block.monitors = m_values;
    block.monitors.monitorCount = count;
    for (int m = 0; m < kModalities; ++m) block.viewer.Value(kVkShowOrientInfo, m) = m_markers[static_cast<size_t>(m)];
    return true;
}

// Changes the working copy and the controls only; the record follows in StoreValues. The colour
// masks are cleared for every monitor, not just the shown one, while primary and disabled stay as
// they are.
void CPropMonitors::OnResetAll() {
    m_values.bigPixel = 2.5f;
    m_values.greyscale = m_values.colour = 0;
    m_values.resolutionSize = 0;
    m_values.thumbnails = 0;
    m_values.carried = 1;
    m_values.location = 1;
    m_values.infoOnTop = m_values.reportOnTop = 0;
    m_values.printOnTop = m_values.collaborationOnTop = 1;
    m_values.folderOnTop = 0;
    m_grid = m_values.split ? SGrid{1, 1} : SGrid{std::min(m_values.monitorCount, kMaxMonitors), 1};
    if (Sheet()->FullAccess()) {
        m_overlayPercent = 25;
        m_corner = 1;
        ShowNumber(kOverlaySize, m_overlayPercent);
        ShowOverlayCorner();
    }
    ShowMonitor();
    ChooseListRow(kLocation, m_values.location);
    ShowCheck(kInfoOnTop, 0);
    ShowCheck(kReportOnTop, 0);
    ShowCheck(kPrintOnTop, 1);
    ShowCheck(kCollaborationOnTop, 1);
    ShowCheck(kFolderOnTop, 0);
    ShowGrid(true);
    // Turns the marker on for all modalities, not only for the one the list shows.
    m_markers.fill(1);
    m_markerModality = std::clamp(Sheet()->Options().initialSelections[1], 0, kModalities - 1);
    ChooseListRow(kMarkerModality, m_markerModality);
    ShowCheck(kMarkerShow, 1);
}
