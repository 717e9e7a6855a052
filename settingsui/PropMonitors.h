#pragma once
// The "View" page of the options sheet: the monitors the viewer runs on
// (their colour class, the resolution size with its big-monitor threshold,
// the virtual-monitor grid of a split screen), where the thumbnail panel
// sits, which panels stay on top, the corner image overlay (its size and
// corner) and, per modality, whether orientation markers are shown.
// Everything, the overlay included, reaches the viewer at OK only.
// Which monitor is primary, disabled or shows a thumbnail panel is shown
// greyed: the viewer does not re-make its frames from the sheet.

#include <array>
#include <optional>
#include <string>

#include "app/shell/CustomizeApply.h"
#include "settingsui/PropSheet.h"

class CPropMonitors final : public CPropPage {
public:
    static constexpr int kTemplateId = 701;
    static constexpr uint32_t kBit = 0x2;
    enum EControl : int {
        kColumns = 3094, kRows = 3096, kMonitor = 3470, kColourClass = 3471, kPrimary = 3472, kDisable = 3473,
        kThumbnailPanel = 3704, kLocation = 3705, kInfoOnTop = 3312, kReportOnTop = 3313, kPrintOnTop = 3314,
        kCollaborationOnTop = 3315, kFolderOnTop = 3328, kOverlaySize = 5211, kBottomLeft = 5209,
        kBottomRight = 5210, kMarkerModality = 3502, kMarkerShow = 3503, kResolution = 3474, kBigPixel = 5262,
    };
    static constexpr int kMaxMonitors = 8;

    CPropMonitors();

    // The grid of virtual monitors as the page keeps it: both within 1..8
    // and, when `fix`, the other one lowered to 8 ÷ this one.
    struct SGrid {
        int columns = 1, rows = 1;
    };
    static SGrid FixColumns(SGrid grid, int columns, bool fix);
    static SGrid FixRows(SGrid grid, int rows, bool fix);
    // The colour class a monitor shows: 0 "Auto", 1 "B/W", 2 "Color".
    static int ColourClass(const SCustomizeMonitors& m, int monitor);
    static void SetColourClass(SCustomizeMonitors& m, int monitor, int colourClass);
    // The threshold text ("2.5") as a number; nothing for a text that is not
    // a positive finite number.
    static std::optional<float> ParseBigPixel(const std::string& text);

    void OnAdded() override;
    void OnInitPage() override;
    bool StoreValues() override;
    void OnResetAll() override;
    void OnCheckClicked(int id) override;
    void OnListChoice(int id) override;
    void OnNumberChanged(int id) override;

private:
    void ShowMonitor();
    void ShowGrid(bool fixRows);
    void ShowOverlayCorner();

    SCustomizeMonitors m_values;
    SGrid m_grid;
    int m_shown = 0;          // the monitor the page shows
    int m_corner = 1;         // 0 bottom left, 1 bottom right
    int m_overlayPercent = 25;
    std::array<int32_t, 55> m_markers{};
    int m_markerModality = 0;
    bool m_showingGrid = false;
};
