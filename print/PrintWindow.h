#pragma once
// The print window ("Print", dialog 42800): the pages of the print list as
// they will print, drawn in the box 1000 (paged with the arrows or the wheel
// over it; a click selects a tile, "Delete" drops its image, "Delete all"
// empties the list), the page grid (orientation, rows, columns), the page
// header (text and size) and the chosen printer. "Print..." asks for the
// printer, the pages and the copies (CPrintDialog) and prints them through
// the printing system; the images stay after a failure. User-interface
// thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/QVDialog.h"
#include "platform/print/Printing.h"
#include "print/PrintJob.h"
#include "print/PrintPage.h"

class CPrintDialog;

class CPrintWnd final : public CQVDialog {
public:
    static constexpr int kTemplateId = 42800;
    static constexpr int kPreview = 1000, kPageText = 1001, kOrientation = 1003, kRows = 1005, kColumns = 1006;
    static constexpr int kHeaderText = 1008, kHeaderSize = 1009, kPrinterText = 1010;
    static constexpr int kPrevious = 1690, kNext = 1691, kDelete = 1696, kDeleteAll = 1697, kShowSettings = 42844;

    struct SHost {
        print::IPrintSystem* printSystem = nullptr;
        // Runs a dialog modally over the window.
        std::function<int(CQVDialog& dialog)> runDialog;
        // A line of the program's log.
        std::function<void(const std::string& line)> log;
        // A message to the user over the window.
        std::function<void(const std::string& text)> tell;
    };

    CPrintWnd(IToolbarMetrics* metrics, HWND parent, CPrintPageModel& model, SPageRenderSettings& settings,
              SHost host);
    ~CPrintWnd() override;

    // The preview's box and the page inside it (client pixels).
    RECT PreviewBox() const;
    RECT PreviewPage() const;
    // The page index shown and the page count.
    int Page() const { return m_model.Page(); }
    int PageCount() const { return m_model.PageCount(); }
    // Runs the print dialog and prints; the outcome of the last print.
    bool PrintWithDialog();
    const SPrintJobOutcome& LastOutcome() const { return m_outcome; }
    // The printer chosen (the printing system's default at first).
    const std::string& Printer() const { return m_printer; }
    // The services, set before the run (they may name the window itself).
    void SetHost(SHost host);
    // Selects a tile of the shown page (-1: none), as a click does.
    void SelectTile(int tile);
    void GoToPage(int page);

    void PaintOverlay(gfx::CGraphics& graphics) override;

protected:
    void OnInitDialog() override;
    bool OnOK() override;
    void OnCommand(int id) override;
    void OnListChoice(int id) override;
    void OnNumberChanged(int id) override;
    void OnEditFocusLost(int id) override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void UpdateControls();
    void Repaint();
    void ChoosePrinter(const std::string& name);

    CPrintPageModel& m_model;
    SPageRenderSettings& m_settings;
    SHost m_host;
    std::string m_printer;
    print::SDestinationInfo m_info;
    SPrintJobOutcome m_outcome;
    bool m_quiet = false;
};

// The print dialog ("Print", dialog 42801) over the printing system's
// destinations: the printer, All, Pages (up to ten ranges, "2-3,7") or the
// current page, and the copies. OK ("Print") ends with 1 after the ranges
// read; Apply (3) keeps the choices without printing; Cancel (2).
class CPrintDialog final : public CQVDialog {
public:
    static constexpr int kTemplateId = 42801;
    static constexpr int kPrinter = 1002, kWhich = 1003, kRanges = 1004, kCopies = 1005, kError = 1006, kApply = 1007;
    static constexpr int kResultApply = 3;

    CPrintDialog(IToolbarMetrics* metrics, HWND parent, std::vector<print::SDestination> printers,
                 const std::string& chosen, int pageCount);

    const std::string& Printer() const { return m_printer; }
    EPageChoice Choice() const { return m_choice; }
    const std::vector<SPageRange>& Ranges() const { return m_ranges; }
    int Copies() const { return m_copies; }

protected:
    void OnInitDialog() override;
    bool OnOK() override;
    void OnCommand(int id) override;
    void OnListChoice(int id) override;

private:
    bool TakeChoices();

    std::vector<print::SDestination> m_printers;
    std::string m_printer;
    int m_pageCount;
    EPageChoice m_choice = EPageChoice::All;
    std::vector<SPageRange> m_ranges;
    int m_copies = 1;
};
