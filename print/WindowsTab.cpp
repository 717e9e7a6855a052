/*
 * Holds the page settings being edited and passes each change on to the print window. An edit is
 * held to its range and stored, then Changed sends on the page grid where it is affected, marks
 * the layout and rebuilds the preview. Rows and columns are kept as shown on the turned page and
 * converted to portrait terms only when handed to the host.
 */
#include "print/WindowsTab.h"

#include <algorithm>
#include <cmath>

#include "print/PrintLayout.h"

// Converting NaN or infinity to int is undefined, hence the 0. For counts, halves go up: 2.5 gives
// 3.
int RoundTabValue(double value) {
    if (!std::isfinite(value)) return 0;
    return static_cast<int>(value + 0.5);
}

namespace {

// std::clamp would let NaN through, since its comparisons are all false. Infinity also gives the
// fallback, not the nearer limit.
double Held(double value, double minimum, double maximum, double otherwise) {
    if (!std::isfinite(value)) return otherwise;
    return std::clamp(value, minimum, maximum);
}

}  // namespace

// A landscape page shown with 2 rows and 3 columns is 3 rows and 2 columns in portrait terms.
int CWindowsTab::PortraitRows() const { return m_orientation != 0 ? RoundTabValue(m_columns) : RoundTabValue(m_rows); }

int CWindowsTab::PortraitColumns() const {
    return m_orientation != 0 ? RoundTabValue(m_rows) : RoundTabValue(m_columns);
}

// Rounds as it swaps, so 2.4 rows by 3 columns become 3 by 2, and a second swap does not bring the
// fraction back.
void CWindowsTab::SwapGrid() {
    const double rows = m_rows;
    m_rows = RoundTabValue(m_columns);
    m_columns = RoundTabValue(rows);
}

void CWindowsTab::Changed(int id) {
    switch (id) {
        case kOrientationChoice:
            // The counts can be kept because turning the page and swapping the shown grid cancel
            // out: portrait 2 by 3 becomes landscape 3 by 2, still 2 by 3 in portrait terms.
            m_host.SetPageLayout(m_orientation, -1, -1);
            // The shown grid turns with the page: the images a page stay.
            SwapGrid();
            Notify();
            break;
        case kRows:
        case kColumns:
            m_host.SetPageLayout(2, PortraitRows(), PortraitColumns());
            break;
        case kOverlayZoom:
        case kHeaderSize:
            break;
        default:
            return;
    }
    m_host.MarkLayoutModified();
    m_host.RebuildPreview();
}

void CWindowsTab::ChooseOrientation(int orientation) {
    // The list holds "Portrait" (0) and "Landscape" (1).
    const int chosen = orientation == 1 ? 1 : 0;
    // Going on with the same orientation would swap the grid although the page had not turned.
    if (chosen == m_orientation) return;
    m_orientation = chosen;
    Changed(kOrientationChoice);
}

void CWindowsTab::EditRows(double rows) {
    // A fraction stays in the value and is rounded only where a count is needed; a non-finite
    // input keeps the previous count.
    m_rows = Held(rows, 1, kMaxLayoutRows, m_rows);
    Changed(kRows);
}

void CWindowsTab::EditColumns(double columns) {
    m_columns = Held(columns, 1, kMaxLayoutCols, m_columns);
    Changed(kColumns);
}

void CWindowsTab::EditOverlayZoom(double zoom) {
    m_overlayZoom = Held(zoom, kMinOverlayZoom, kMaxOverlayZoom, m_overlayZoom);
    Changed(kOverlayZoom);
}

void CWindowsTab::EditHeaderSize(double size) {
    m_headerSize = Held(size, kMinHeaderSize, kMaxHeaderSize, m_headerSize);
    Changed(kHeaderSize);
}

void CWindowsTab::ToggleFlag(int index, bool on) {
    if (index < 0 || index >= static_cast<int>(m_flags.size())) return;
    m_flags[static_cast<size_t>(index)] = on;
    m_host.MarkLayoutModified();
    m_host.RebuildPreview();
}

void CWindowsTab::OnResetHeader() {
    m_headerText = m_host.DefaultHeaderText();
    Notify();
    m_host.RebuildPreview();
}

void CWindowsTab::LoadLayout(const CPrintLayout& layout) {
    // The kind check is what makes the static_cast below valid.
    if (layout.PrinterKind() != kPrinterWindows) return;
    const auto& windows = static_cast<const CWindowsPrintLayout&>(layout);
    // A new orientation turns the page as the user's choice does (the grid
    // swap is overwritten by the layout's own grid below).
    const int orientation = windows.orientation == 1 ? 1 : 0;
    if (orientation != m_orientation) {
        m_orientation = orientation;
        m_host.SetPageLayout(m_orientation, -1, -1);
        SwapGrid();
    }
    m_rows = std::clamp(windows.rows, 1, kMaxLayoutRows);
    m_columns = std::clamp(windows.columns, 1, kMaxLayoutCols);
    // Needs the new orientation and both counts in place, since the portrait conversion reads all
    // three.
    m_host.SetPageLayout(m_orientation, PortraitRows(), PortraitColumns());
    // A non-finite number in the layout gives the tab's initial value, not the one left from the
    // layout before.
    m_overlayZoom = Held(windows.overlayZoom, kMinOverlayZoom, kMaxOverlayZoom, 0.0);
    m_headerSize = Held(windows.headerSize, kMinHeaderSize, kMaxHeaderSize, 1.0);
    // The order must match EFlag, by which StoreLayout reads the flags back.
    m_flags = {windows.invertGrayscale, windows.showOverlays,    windows.showOrientationInfo, windows.showOrientationCube,
               windows.showScales,      windows.showAnnotations, windows.showImageInfo};
    Notify();
    m_host.RebuildPreview();
}

void CWindowsTab::StoreLayout(CPrintLayout& layout) const {
    if (layout.PrinterKind() != kPrinterWindows) return;
    auto& windows = static_cast<CWindowsPrintLayout&>(layout);
    windows.orientation = m_orientation;
    // Counts are stored as shown, not in portrait terms, matching what LoadLayout expects.
    windows.rows = RoundTabValue(m_rows);
    windows.columns = RoundTabValue(m_columns);
    windows.overlayZoom = m_overlayZoom;
    windows.invertGrayscale = m_flags[kInvert];
    windows.showOverlays = m_flags[kOverlays];
    windows.showOrientationInfo = m_flags[kOrientationInfo];
    windows.showOrientationCube = m_flags[kOrientationCube];
    windows.showScales = m_flags[kScales];
    windows.showAnnotations = m_flags[kAnnotations];
    windows.showImageInfo = m_flags[kImageInfo];
    windows.headerSize = m_headerSize;
}

bool CWindowsTab::SetOrientation(int orientation) {
    if (orientation == 2) return false;
    const int chosen = orientation == 1 ? 1 : 0;
    if (chosen == m_orientation) return false;
    SwapGrid();
    m_orientation = chosen;
    // Comes after both the swap and the new orientation, so listeners never see one without the
    // other.
    Notify();
    return true;
}

void CWindowsTab::SetGrid(int rows, int columns) {
    rows = std::clamp(rows, 1, kMaxLayoutRows);
    columns = std::clamp(columns, 1, kMaxLayoutCols);
    bool changed = false;
    // Compares rounded counts: a value of 2.4 already counts as 2 and is left as it is.
    if (RoundTabValue(m_rows) != rows) {
        m_rows = rows;
        changed = true;
    }
    if (RoundTabValue(m_columns) != columns) {
        m_columns = columns;
        changed = true;
    }
    if (!changed) return;
    Notify();
    m_host.SetPageLayout(2, PortraitRows(), PortraitColumns());
    m_host.MarkLayoutModified();
    m_host.RebuildPreview();
}

void CWindowsTab::RefreshDefaultText() {
    if (m_headerEdited) return;
    m_headerText = m_host.DefaultHeaderText();
    Notify();
}

bool CWindowsTab::CheckTextEdited() {
    // Compares with the default of this moment, so it has to run before the active study changes;
    // otherwise an untouched old default would count as edited. RefreshDefaultText relies on the
    // flag set here, not on the text itself.
    m_headerEdited = m_headerText != m_host.DefaultHeaderText();
    return m_headerEdited;
}

void CWindowsTab::SetPrinterAndPaper(std::string printer, std::string paper) {
    m_printerText = std::move(printer);
    m_paperText = std::move(paper);
    Notify();
}
