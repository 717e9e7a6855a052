#pragma once
// The Windows tab of the print window: the settings of a page layout for a
// printer of the machine while they are edited (orientation, rows and
// columns of images a page, overlay zoom, the seven display switches, the
// page header's text and size) and the chosen printer and paper. Every edit
// reaches the print window at once: the page grid, the "layout changed"
// mark and a new preview. The tab holds the values; the print window shows
// them in its controls and hands it the user's edits. User-interface thread.

#include <array>
#include <functional>
#include <string>

#include "widgets/LayoutPicker.h"

class CPrintLayout;

// What the tab asks of the print window.
class IWindowsTabHost {
public:
    // Orientation 0 portrait, 1 landscape, 2 keep; a count of -1 keeps.
    // Rows and columns in portrait terms.
    virtual void SetPageLayout(int orientation, int rows, int columns) = 0;
    virtual void MarkLayoutModified() = 0;
    // Draws the preview again from the tab's values.
    virtual void RebuildPreview() = 0;
    // The default page header: the label of the active study (empty without).
    virtual std::string DefaultHeaderText() const = 0;

protected:
    ~IWindowsTabHost() = default;
};

class CWindowsTab final : public IPrintLayoutTab {
public:
    // Data ids of the tab's values; the seven switches are named by their
    // icons.
    static constexpr int kOrientationList = 1003, kOrientationChoice = 1004, kRows = 1005, kColumns = 1006;
    static constexpr int kOverlayZoom = 1007, kHeaderText = 1008, kHeaderSize = 1009;
    static constexpr int kPrinterText = 1010, kPaperText = 1011;
    static constexpr int kGridPicker = 1314, kResetHeader = 1554, kPageSetup = 42747;
    // In the order the layout's flags are listed: "InvertGrayscale",
    // "ShowOverlays", "ShowOrientationInfo", "ShowOrientationCube",
    // "ShowScales", "ShowAnnotations", "ShowImageInfo".
    static constexpr std::array<int, 7> kFlagIds{1247, 972, 977, 976, 979, 951, 964};
    enum EFlag { kInvert, kOverlays, kOrientationInfo, kOrientationCube, kScales, kAnnotations, kImageInfo };

    // The header text starts empty: the window refreshes it once it is made.
    explicit CWindowsTab(IWindowsTabHost& host) : m_host(host) {}

    // The values as shown.
    int SelectedOrientation() const { return m_orientation; }
    double RowsValue() const { return m_rows; }
    double ColumnsValue() const { return m_columns; }
    double OverlayZoom() const { return m_overlayZoom; }
    double HeaderSize() const { return m_headerSize; }
    bool Flag(int index) const { return m_flags[static_cast<size_t>(index)]; }
    const std::string& HeaderTextValue() const { return m_headerText; }
    const std::string& PrinterText() const { return m_printerText; }
    const std::string& PaperText() const { return m_paperText; }
    bool HeaderEdited() const { return m_headerEdited; }

    // The grid handed to the preview: the shown rows and columns turned
    // back to portrait terms on a landscape page.
    int PortraitRows() const;
    int PortraitColumns() const;

    // The user's edits, as the controls report them (numbers are held to the
    // inputs' ranges).
    void ChooseOrientation(int orientation);
    void EditRows(double rows);
    void EditColumns(double columns);
    void EditOverlayZoom(double zoom);
    void EditHeaderSize(double size);
    void EditHeaderText(const std::string& text) { m_headerText = text; }
    // "PrintChangedVisibleSettings": one of the seven switches pressed.
    void ToggleFlag(int index, bool on);
    // "OnResetHeader": the default header text; the edited flag stays.
    void OnResetHeader();

    // A Windows layout's values into the tab, and the tab's into a layout;
    // layouts of another kind are left alone.
    void LoadLayout(const CPrintLayout& layout);
    void StoreLayout(CPrintLayout& layout) const;
    // From the print window: 0 portrait, 1 landscape, 2 keep. Swaps the
    // grid without telling the window again. True when it changed.
    bool SetOrientation(int orientation);
    // The grid picker's cell.
    void SetGrid(int rows, int columns);
    void SetRowsAndColumns(int rows, int columns) override { SetGrid(rows, columns); }

    // The header text follows the active study until the user edits it.
    void RefreshDefaultText();
    bool CheckTextEdited();
    std::string GetHeaderText() const { return m_headerText; }

    void SetPrinterAndPaper(std::string printer, std::string paper);

    // Called after each value the tab changed itself, so the window's
    // controls follow.
    std::function<void()> onValuesChanged;

private:
    void Changed(int id);
    void SwapGrid();
    void Notify() const {
        if (onValuesChanged) onValuesChanged();
    }

    IWindowsTabHost& m_host;
    int m_orientation = 0;
    double m_rows = 1, m_columns = 1;
    double m_overlayZoom = 0, m_headerSize = 1;
    std::array<bool, 7> m_flags{false, true, true, true, true, true, true};
    std::string m_headerText, m_printerText, m_paperText;
    bool m_headerEdited = false;
};

// Truncation of value + 0.5, as the tab rounds every count.
int RoundTabValue(double value);
