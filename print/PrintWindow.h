#pragma once
// The print window ("Print", dialog 42800): the pages of the print list as
// they will print, drawn in the box 1000 (paged with the arrows or the wheel
// over it; a click selects a tile, "Delete" drops its image, "Delete all"
// empties the list), and the Windows tab's settings beside it: the chosen
// printer and paper, the page grid (orientation, rows, columns, or the grid
// picker), the overlay zoom and the seven display switches, the page header
// (text, reset, size). "Print..." asks for the
// printer, the pages and the copies (CPrintDialog) and prints them through
// the printing system; the images stay after a failure. While the archive's
// DICOM print configuration names film printers, a tab strip above the
// settings offers the DICOM tab beside the Windows tab: the film printer and
// the Image, Film, Session and Miscellaneous settings under a tab strip of
// their own, and "Print..." sends the list as films (DicomPrintService.h).
// User-interface thread.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/dialogs/QVDialog.h"
#include "platform/print/Printing.h"
#include "print/DicomPrintService.h"
#include "print/LayoutCreator.h"
#include "print/PrintJob.h"
#include "print/PrintLayoutList.h"
#include "print/PrintPage.h"
#include "print/WindowsTab.h"
#include "widgets/TabControl.h"

class CPrintDialog;
class CPrintPreviewPanel;
class IPropertyManager;

class CPrintGridPicker;

// The layout in force across runs of the print window: the entry chosen in
// "Apply layout:" (by name: the layouts may be read anew between runs) and
// whether the settings changed since it was applied.
struct SLayoutInForce {
    std::string name;
    bool modified = false;
    bool applied = false;  // the chosen layout was applied once
};

class CPrintWnd final : public CQVDialog, private IWindowsTabHost, private IDicomTabHost, private ITabCallback {
public:
    static constexpr int kTemplateId = 42800;
    static constexpr int kPreview = 1000, kPageText = 1001, kOrientation = CWindowsTab::kOrientationList;
    static constexpr int kRows = CWindowsTab::kRows, kColumns = CWindowsTab::kColumns;
    static constexpr int kOverlayZoom = CWindowsTab::kOverlayZoom, kHeaderText = CWindowsTab::kHeaderText;
    static constexpr int kHeaderSize = CWindowsTab::kHeaderSize, kPrinterText = CWindowsTab::kPrinterText;
    static constexpr int kPaperText = CWindowsTab::kPaperText, kGridPicker = CWindowsTab::kGridPicker;
    static constexpr int kResetHeader = CWindowsTab::kResetHeader, kPageSetup = CWindowsTab::kPageSetup;
    static constexpr int kLayoutList = 1002, kSaveLayout = 1260, kManageLayouts = 998;
    static constexpr int kPrevious = 1690, kNext = 1691, kDelete = 1696, kDeleteAll = 1697, kShowSettings = 42844;
    // The settings tabs' strip, and the pages of the template: the Windows
    // tab, the DICOM tab and the DICOM tab's four sub-tabs.
    static constexpr int kTabStrip = 1012;
    static constexpr int kWindowsPage = 1, kDicomPage = 2, kImagePage = 3, kFilmPage = 4, kSessionPage = 5, kMiscPage = 6;
    // The DICOM tab: the printer and the strip of its sub-tabs.
    static constexpr int kDicomPrinter = 1020, kSubTabStrip = 1021;
    // Image: the overlay zoom, the seven display switches (in CImageTab's
    // order), the upscaling and the minimum resolution.
    static constexpr int kDicomOverlayZoom = 1030, kDicomFirstFlag = 1031, kUpscaling = 1038, kMinimumResolution = 1040;
    // Film: orientation, display format, trim, decimate/crop, true size,
    // illumination and reflection.
    static constexpr int kFilmOrientation = 1050, kDisplayFormat = 1051, kTrim = 1052, kDecimateCrop = 1053;
    static constexpr int kTrueSize = 1054, kIllumination = 1055, kReflection = 1056;
    // Session: copies, destination, priority, owner, medium, annotation,
    // the three prepend boxes, the session label and its reset.
    static constexpr int kCopies = 1060, kDestination = 1061, kPriority = 1062, kOwner = 1063, kMedium = 1064;
    static constexpr int kAnnotation = 1065, kFirstPrepend = 1066, kSessionLabel = 1069, kResetSessionLabel = 1070;
    // Miscellaneous: CMiscTab's lists in order.
    static constexpr int kFirstMiscList = 1080;
    // The printing modes: the index of the chosen settings tab.
    static constexpr int kWindowsMode = 0, kDicomMode = 1;

    struct SHost {
        print::IPrintSystem* printSystem = nullptr;
        // Runs a dialog modally over the window.
        std::function<int(CQVDialog& dialog)> runDialog;
        // A line of the program's log.
        std::function<void(const std::string& line)> log;
        // A message to the user over the window.
        std::function<void(const std::string& text)> tell;
        // A message box (kMb… style) over the window: the button pressed.
        std::function<int(const std::string& text, const std::string& caption, unsigned style)> messageBox;
        // The default page header: the active study's label (none: empty).
        std::function<std::string()> studyLabel;
        // The print manager's layouts, where they are saved, and its layout
        // manager over the window (true when the layouts changed).
        CPrintLayoutList* layouts = nullptr;
        SLayoutInForce* inForce = nullptr;
        std::function<void()> saveLayouts;
        std::function<bool()> manageLayouts;
        CPLCreatorWnd::SHost creator;
        // The open document's modalities (none: every layout is offered).
        std::function<CModalityList()> documentModalities;
        // Opens the settings window at a folder over the window; none while
        // the program has no settings window ("Show settings" is greyed).
        std::function<void(const std::string& folder)> openSettings;
        // The film side; without its configuration path there is no DICOM tab.
        SDicomPrintServiceHost dicom;
        // The profile the caption's pin is kept in ("Frame/Panels/PrintPanelOnTop"),
        // and whether printed images leave the list.
        IPropertyManager* settings = nullptr;
    };
    // The window's size the reader left it at, in layout units (0: the
    // template's).
    static constexpr const char* kWidthKey = "Settings/Print/WindowWidth";
    static constexpr const char* kHeightKey = "Settings/Print/WindowHeight";
    // Where the caption's pin is kept: 1 pinned (the window stays above the
    // frames and open when another window takes the activation).
    static constexpr const char* kPinnedKey = "Frame/Panels/PrintPanelOnTop";
    // After a print: 1 the images leave the list (and the window closes), 2
    // the reader is asked first, anything else keeps them.
    static constexpr const char* kRemoveAfterPrintingKey = "Settings/Print/RemoveImgsAfterPrinting";
    // Why "Show settings" is greyed, in its tip.
    static constexpr const char* kNoSettingsWindowTip =
        "The print settings open in the settings window, which this version does not have yet.";

    CPrintWnd(IToolbarMetrics* metrics, HWND parent, CPrintPageModel& model, SPageRenderSettings& settings,
              SHost host);
    ~CPrintWnd() override;

    // The preview's box and the page inside it (client pixels).
    RECT PreviewBox() const;
    RECT PreviewPage() const;
    // The page index shown and the page count.
    int Page() const { return m_model.Page(); }
    int PageCount() const { return m_model.PageCount(); }
    // "Print...": once every image of the list has finished downloading, the
    // pages (the print dialog first) or the films of the chosen tab print;
    // after a print that succeeded the images leave the list as the profile
    // says. True when they left it (the window then closes).
    bool Print();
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

    // The Windows tab's values and the "layout changed" mark.
    CWindowsTab& WindowsTab() { return m_tab; }
    bool LayoutModified() const { return m_inForce->modified; }
    // "Page setup": the paper, the orientation and the margins (thousandths
    // of an inch) of the page; true when the user took them.
    bool PageSetup();
    const std::optional<SPageMargins>& ChosenMargins() const { return m_margins; }
    // "Apply layout:": the entries (a null layout marks the changed entry,
    // the name of the layout in force followed by " *").
    struct SLayoutEntry {
        std::string text;
        CPrintLayout* layout = nullptr;
    };
    const std::vector<SLayoutEntry>& LayoutEntries() const { return m_entries; }
    int LayoutChoice() const { return m_entryChoice; }
    // Refills the entries from the print manager's layouts, keeping the
    // layout in force by its name.
    void FillLayoutList();
    // The header takes the active study's label unless the user edited it.
    void RefreshDefaultText();
    // Chooses an entry as the user does (the layout is applied).
    void ChooseLayout(int entry);
    void ApplyLayout(const CPrintLayout& layout);
    // "Save layout": the layout creator, then the settings as a layout.
    bool SaveLayout();
    // The layout creator while "Save layout" runs it, else null.
    CPLCreatorWnd* Creator() const { return m_creator; }
    // The grid picker while it is open, else null.
    CPrintGridPicker* GridPicker() const { return m_picker; }
    // Opens the grid picker at a screen point, as the button does at the
    // cursor.
    void OpenGridPicker(POINT screen);

    // The caption's pin, set without its command: pinned, the window is
    // also made topmost (unpinned, the topmost state stays). The profile's
    // value is taken whenever the window shows and after the profile was
    // read again.
    void SetPinned(bool pinned);
    // A dialog or print job of the window's own is running: the window does
    // not close when it loses the activation meanwhile.
    bool IsBusy() const { return m_busy > 0; }

    // The print list changed from outside while the window shows (images
    // added from the frame, a study or the document closed).
    void ListChanged();
    void CalcWindowRect(HWND parent, RECT* out) override;

    // The cells of the shown page in the box (client pixels), as drawn.
    std::vector<RECT> PreviewCells() const;
    // The panel the page shows in while the window shows (else null).
    CPrintPreviewPanel* PreviewPanel() const { return m_panel.get(); }

    // The film side, once the host gave one (else null).
    CDicomPrintService* DicomService() const { return m_dicom.get(); }
    // The printers were read again: the strip offers "DICOM" while there is
    // one (the Windows tab is chosen when it goes).
    void ShowDicomTab(bool shown);
    // Reads the printers of the configuration as it is now into the DICOM
    // tab (the strip offers it while there is one).
    void ReloadDicomPrinters();
    // The chosen settings tab (kWindowsMode, kDicomMode) as the strip's
    // click chooses it, and the DICOM tab's sub-tab (0 Image, 1 Film, 2
    // Session, 3 Miscellaneous).
    void ChooseSettingsTab(int mode);
    void ChooseDicomSubTab(int index);
    int PrintingMode() const { return m_mode; }
    int DicomSubTab() const { return m_subTab; }
    // The strips while the window shows (else null).
    CTabControl* TabStrip() const { return m_tabStrip.get(); }
    CTabControl* SubTabStrip() const { return m_subTabStrip.get(); }
    // The page height over its width the preview draws: the printer's paper,
    // or in DICOM mode the chosen film size as the film lies (0: none).
    double GetPageAspect() const;
    // Prints the list as films with the DICOM tab's settings; true when
    // every film reached the printer.
    bool PrintFilms();

protected:
    void OnInitDialog() override;
    bool OnOK() override;
    void OnCommand(int id) override;
    void OnListChoice(int id) override;
    void OnNumberChanged(int id) override;
    void OnCheckClicked(int id) override;
    void OnEditFocusLost(int id) override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnModelessEnded(int result) override;
    int CreationFlags() const override { return kMovable | kPinButton | kResizable; }
    // The template's size, or the size the reader left the window at
    // (never smaller than the template).
    int CalcWidth() override;
    int CalcHeight() override;
    // The settings column follows the right edge, the row of buttons below
    // the preview the bottom edge.
    std::pair<float, float> TemplateShift(float x, float y) const override;
    // The pin as the reader set it is kept in the profile.
    void OnPinCommand() override;

private:
    // Marks the window busy for as long as it lives.
    class CBusy {
    public:
        explicit CBusy(CPrintWnd& window) : m_window(window) { ++m_window.m_busy; }
        ~CBusy() { --m_window.m_busy; }
        CBusy(const CBusy&) = delete;
        CBusy& operator=(const CBusy&) = delete;

    private:
        CPrintWnd& m_window;
    };
    // The window, or one of its children or of the windows it owns.
    bool IsOwnWindow(HWND window) const;
    // A message box over the window (busy meanwhile): the button pressed.
    int Ask(int textId, int captionId, unsigned style);
    // After a print that succeeded: the images leave the list as the
    // profile says; true when they left.
    bool RemoveImagesAfterPrinting();
    friend class CPrintGridPicker;
    friend class CPrintPreviewPanel;
    void RebuildCellAreas();
    // The margins of the page drawn in that rectangle.
    SPageMargins PageMarginsFor(const RECT& page) const;
    // Redraws without taking the cells' areas again (from inside them).
    void RepaintCells();
    void SelectCellOnly(int tile);
    // IWindowsTabHost
    void SetPageLayout(int orientation, int rows, int columns) override;
    void MarkLayoutModified() override;
    void RebuildPreview() override;
    std::string DefaultHeaderText() const override;
    // IDicomTabHost
    std::string StudyLabelText() const override { return DefaultHeaderText(); }
    bool InDicomMode() const override { return m_mode == kDicomMode; }
    // ITabCallback: the settings tabs' strip and the sub-tabs' strip.
    bool OnTabSelect(int id, TabPosition tab) override;
    void OnTabDeselect(int, TabPosition) override {}
    void OnTabRemoved(int, TabPosition) override {}
    void OnTabMoved(int, TabPosition, int) override {}
    // The strips over their boxes in the template, made with the window.
    void CreateTabStrips();
    // The strip shows that tab chosen (the window's own choice).
    void SelectStripTab(CTabControl* strip, int index);
    // The DICOM tab's values into its controls; a choice or value of its
    // controls into the tab.
    void ShowDicomValues();
    bool TakeDicomChoice(int id);
    bool TakeDicomNumber(int id, double value);
    bool TakeDicomCheck(int id, int state);
    void TakeDicomTexts();
    // The pages the chosen tabs show.
    void ShowChosenPages();
    // The preview's grid from the chosen tab.
    void TakeGridOfMode();
    // The controls, the preview and the strips placed for the window's
    // size as it is now.
    void PlaceForSize();

    // The tab's values into the controls (without their change reports) and
    // into the settings the pages are drawn with.
    void ShowTabValues();
    void TakeTabValues();
    void ShowLayoutEntries();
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
    int m_media = -1;  // index into the printer's media, -1: A4
    std::optional<SPageMargins> m_margins;  // page setup's, else the medium's own
    CWindowsTab m_tab{*this};
    // The entries of "Apply layout:" point into the print manager's layouts;
    // they are refilled whenever those change.
    std::vector<SLayoutEntry> m_entries;
    int m_entryChoice = -1;
    bool m_changingLayout = false;
    SLayoutInForce m_ownInForce;
    SLayoutInForce* m_inForce = &m_ownInForce;
    CPLCreatorWnd* m_creator = nullptr;
    int m_busy = 0;
    CPrintGridPicker* m_picker = nullptr;  // it deletes itself; its destructor clears this
    // The page's panel (made when the window exists, gone with it).
    std::unique_ptr<CPrintPreviewPanel> m_panel;
    // Where the reader left the window (screen), for its next showing.
    std::optional<POINT> m_lastPlace;
    std::unique_ptr<CDicomPrintService> m_dicom;
    int m_mode = kWindowsMode;
    int m_subTab = 0;
    bool m_dicomShown = false;  // the strip offers "DICOM"
    bool m_syncingStrip = false;  // a strip is told of a choice, or tells one
    std::unique_ptr<CTabControl> m_tabStrip, m_subTabStrip;
    // Each control's place in the template (units, margins added).
};

// The grid picker of the Windows tab: up to 8 × 8 cells; the cell picked
// sets the tab's rows and columns. It deletes itself when a cell is picked
// or it closes; a window that closes first deletes it.
class CPrintGridPicker final : public CTQPrintPreviewLayout {
public:
    CPrintGridPicker(IToolbarMetrics* metrics, CPrintWnd& window);
    ~CPrintGridPicker() override;

private:
    CPrintWnd& m_window;
};

// The margins of a medium (hundredths of a millimetre) in thousandths of an
// inch, as the page-setup dialog shows them.
SPageMargins MediumMarginsInThousandths(const SMediaSize& media);
// Why margins (thousandths of an inch) do not fit the paper as it is turned;
// empty when they do.
std::string CheckPageSetupMargins(const SMediaSize& media, const SPageMargins& margins);

// The page-setup dialog ("Page Setup", dialog 42802): the printer's papers,
// the orientation and the margins in thousandths of an inch. OK keeps the
// dialog open while the margins leave no room on the paper.
class CPageSetupDialog final : public CQVDialog {
public:
    static constexpr int kTemplateId = 42802;
    static constexpr int kPaper = 1002, kOrientation = 1003, kLeft = 1004, kTop = 1005, kRight = 1006, kBottom = 1007;
    static constexpr int kError = 1008;

    CPageSetupDialog(IToolbarMetrics* metrics, HWND parent, std::vector<print::SMedia> media, int chosen,
                     int orientation, const SPageMargins& margins);

    int Media() const { return m_media; }
    int Orientation() const { return m_orientation; }
    const SPageMargins& Margins() const { return m_margins; }

protected:
    bool OnOK() override;

private:
    std::vector<print::SMedia> m_papers;
    int m_media = 0;
    int m_orientation;
    SPageMargins m_margins;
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
