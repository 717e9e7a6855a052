#pragma once
// The options sheet: tabbed pages over one record of the viewer's settings.
// Each page is a dialog template of its own; the sheet lays them one over
// the other in one window below rows of tabs, shows the page of the tab in
// front, and turns the third button into "Reset all" for that page. A page
// copies its block of the record when it is first shown, writes it back at
// OK (only pages that were shown) and writes nothing at Cancel.
//
// A page addresses its controls by the ids of its own template; the sheet
// keeps them apart by adding the page's control base (see ControlBase).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/dialogs/QVDialog.h"
#include "widgets/TabControl.h"

class CCustomizableData;
class CPropCustomize;

class CPropPage {
public:
    CPropPage(uint32_t bit, int templateId, std::string caption)
        : m_bit(bit), m_templateId(templateId), m_caption(std::move(caption)) {}
    virtual ~CPropPage() = default;
    CPropPage(const CPropPage&) = delete;
    CPropPage& operator=(const CPropPage&) = delete;

    uint32_t Bit() const { return m_bit; }
    int TemplateId() const { return m_templateId; }
    const std::string& Caption() const { return m_caption; }
    // The sheet the page belongs to (null before it is added).
    CPropCustomize* Sheet() const { return m_sheet; }
    // Whether the page's window was shown once (only those write back at OK).
    bool WasShown() const { return m_shown; }
    // What the sheet adds to the ids of this page's controls.
    static int ControlBase(uint32_t bit);
    int ControlBase() const { return ControlBase(m_bit); }

    // The page's control values, by the ids of its template (forwarded to
    // the sheet's dialog; before the run they are kept for it).
    void SetListItems(int id, std::vector<std::string> rows);
    void SetListChoice(int id, int row);
    void ShowListRows(int id, std::vector<std::string> rows, int choice);
    std::vector<std::string> ListRows(int id) const;
    int CurrentListChoice(int id) const;
    void ChooseListRow(int id, int row);
    std::optional<double> CurrentNumber(int id) const;
    void ShowNumber(int id, double value);
    void SetNumber(int id, double value);
    void SetNumberBeeps(int id, bool refusedKey, bool leftOutOfRange);
    void ShowCheck(int id, int state);
    int CurrentCheck(int id) const;
    void SetCheck(int id, int state);
    void EnableControl(int id, bool enabled);
    bool IsControlEnabled(int id) const;
    void SetButtonText(int id, const std::string& text);
    std::string ButtonText(int id) const;
    HWND ControlWindow(int id) const;
    std::string CurrentText(int id) const;
    void ShowText(int id, const std::string& text);
    void SetItemText(int id, const std::string& text);
    // A list's columns and cell painter (before the run, in OnAdded).
    void SetListColumns(int id, std::vector<float> rightEdges);
    void SetListCellPainter(int id, CTQListWnd::FCellPainter painter);
    // The sheet's window (owner of what a page opens), null outside the run.
    HWND GetSafeHwnd() const;

    // The page's steps, called by the sheet.
    // The page was added to the sheet (before the run): fills its lists.
    virtual void OnAdded() {}
    // The page shows for the first time: copies its block into its controls.
    virtual void OnInitPage() {}
    // The page comes in front (after its first OnInitPage).
    virtual void OnSetActive();
    // OK: the controls go into the page's block; false keeps the sheet open.
    virtual bool StoreValues() { return true; }
    // "Reset all" with the page in front: the built-in values are shown;
    // nothing reaches the record before OK.
    virtual void OnResetAll() {}
    virtual void OnCommand(int id) { (void)id; }
    virtual void OnListChoice(int id) { (void)id; }
    virtual void OnCheckClicked(int id) { (void)id; }
    virtual void OnNumberChanged(int id) { (void)id; }
    virtual void OnEditFocusLost(int id) { (void)id; }

private:
    friend class CPropCustomize;
    int Id(int id) const { return id < 0 ? id : ControlBase() + id; }

    uint32_t m_bit;
    int m_templateId;
    std::string m_caption;
    CPropCustomize* m_sheet = nullptr;
    bool m_shown = false;
};

// The tab rows and the minimum tab width of a sheet of `tabs` tabs, `width`
// pixels wide, whose tabs want `widest` pixels at least: as many tabs in a
// row as fit, the rows stacked.
int SheetTabRows(int tabs, int width, int widest);
// The minimum tab width (pixels) of a sheet with more than one row of tabs:
// the sheet's width × 1024 ÷ (tabs per row × the pixels of 1024 horizontal
// dialog units), in whole numbers; tabs per row = ⌈tabs ÷ rows⌉.
int SheetMinimumTabWidth(int sheetWidth, int tabs, int rows, int pixelsOf1024DialogUnits);

class CPropCustomize final : public CQVDialog, public ITabCallback {
public:
    static constexpr int kResetAllButton = 12321;
    // The sheet's own id (its caption's text).
    static constexpr int kSheetId = 42122;
    // The page bits, in the order the pages are added (Memory after Cache).
    static const uint32_t kPageOrder[15];

    struct SOptions {
        std::string caption;        // "Customize %s", filled by the caller
        int currentModality = 0;    // an index into the per-modality tables
        int initialSelections[3] = {0, 0, 0};
        uint32_t bits = 0;          // the pages shown
        bool fullAccess = false;
    };

    CPropCustomize(CCustomizableData& record, SOptions options, IToolbarMetrics* metrics, HWND parent);
    ~CPropCustomize() override;

    // Adds a page; it shows when its bit is among the sheet's bits. Pages
    // are shown in the fixed order whatever order they are added in.
    void AddPage(std::unique_ptr<CPropPage> page);

    CCustomizableData& Record() { return m_record; }
    const SOptions& Options() const { return m_options; }
    bool FullAccess() const { return m_options.fullAccess; }
    // The pages shown, in order.
    const std::vector<CPropPage*>& Pages() const { return m_pages; }
    CPropPage* PageOf(uint32_t bit) const;
    // The page in front ("Reset all" acts on it).
    uint32_t ActivePageBit() const { return m_activeBit; }
    // Brings a page to the front as a click on its tab does.
    void ShowPageOf(uint32_t bit);
    // The "Reset all" button's target and state.
    void SetResetAllTarget(uint32_t bit, bool enable);

    // The rows of tabs (one strip a row) and the minimum tab width used.
    const std::vector<std::unique_ptr<CTabControl>>& TabRows() const { return m_strips; }
    int MinimumTabWidth() const { return m_minTabWidth; }

    // ITabCallback
    bool OnTabSelect(int id, TabPosition tab) override;
    void OnTabDeselect(int, TabPosition) override {}
    void OnTabRemoved(int, TabPosition) override {}
    void OnTabMoved(int, TabPosition, int) override {}

protected:
    std::optional<SDialogTemplate> LoadTemplate() override;
    void OnInitDialog() override;
    bool OnOK() override;
    void OnCommand(int id) override;
    void OnListChoice(int id) override;
    void OnCheckClicked(int id) override;
    void OnNumberChanged(int id) override;
    void OnEditFocusLost(int id) override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    CPropPage* PageOfControl(int id) const;
    void Activate(CPropPage& page);
    void MakeTabRows();

    CCustomizableData& m_record;
    SOptions m_options;
    std::vector<std::unique_ptr<CPropPage>> m_owned;
    std::vector<CPropPage*> m_pages;  // those shown, in order
    uint32_t m_activeBit = 0;
    float m_pageTop = 0, m_pageWidth = 0, m_pageHeight = 0, m_stripHeight = 0.8f;
    std::vector<std::unique_ptr<CTabControl>> m_strips;
    int m_minTabWidth = 0;
    bool m_selecting = false;
};
