/*
 * Merges the templates of several option pages into one dialog and passes events between the sheet
 * and its pages. LoadTemplate shifts each page's control ids by a base taken from the page's bit;
 * the event handlers find the page from the shifted id and subtract the base again. Pages have to
 * be added before the template is loaded, which also sets the sizes MakeTabRows needs. Activate
 * initialises a page when it first comes to the front, and OnOK stores only pages that got that
 * far.
 */
#include "settingsui/PropSheet.h"

#include <algorithm>
#include <bit>

#include "StringTable.h"
#include "app/shell/CustomizableData.h"
#include "widgets/ToolbarMetrics.h"

namespace {

// The ids of the sheet's own buttons, which a page's template may also name.
constexpr int kOkButton = 1, kCancelButton = 2;
// Room between the tab rows and the page, and below the page for the buttons.
constexpr float kPageGap = 0.3f, kButtonRow = 1.0f, kButtonGap = 0.4f, kButtonWidth = 4.0f;
constexpr float kTabRowHeight = 0.8f;

std::string Text(int id) { return std::string(LoadStringText(id)); }

// The font's average character width in units: half its height, which is
// 8 points at 96 dots an inch on a 32-pixel unit.
constexpr float kAverageCharacterUnits = 8.0f * 96.0f / 72.0f / 32.0f / 2.0f;

// Estimates a tab's width from the caption's length in bytes plus 0.8 units of padding. An average
// character is 1/6 unit, so "Prefetch" with 8 letters needs about 2.13 units.
float TabUnits(const std::string& caption) {
    return static_cast<float>(caption.size()) * kAverageCharacterUnits + 0.8f;
}

}  // namespace

// The order of the tabs, which is not the numeric order: 0x800 stands between 0x80 and 0x100. A
// bit that is not listed ranks behind all the others in AddPage.
const uint32_t CPropCustomize::kPageOrder[15] = {0x1,  0x2,   0x4,   0x8,    0x10,   0x20,   0x40,  0x80,
                                                 0x800, 0x100, 0x200, 0x400, 0x1000, 0x2000, 0x4000};

// Expects a single set bit. Bit 0x1 gives 100000 and 0x40 gives 700000, so control 3058 of the
// latter page is 703058 in the sheet. A page's own ids have to stay below 100000, or they would
// run into the next page's range.
int CPropPage::ControlBase(uint32_t bit) { return (std::countr_zero(bit) + 1) * 100000; }

// This and the following forwarders let a page use its own control ids. Before AddPage has set
// m_sheet, the setters do nothing and the getters give an empty value, 0, false or -1.
void CPropPage::SetListItems(int id, std::vector<std::string> rows) {
    if (m_sheet) m_sheet->SetListItems(Id(id), std::move(rows));
}
void CPropPage::SetListChoice(int id, int row) {
    if (m_sheet) m_sheet->SetListChoice(Id(id), row);
}
void CPropPage::ShowListRows(int id, std::vector<std::string> rows, int choice) {
    if (m_sheet) m_sheet->ShowListRows(Id(id), std::move(rows), choice);
}
std::vector<std::string> CPropPage::ListRows(int id) const {
    return m_sheet ? m_sheet->ListRows(Id(id)) : std::vector<std::string>{};
}
int CPropPage::CurrentListChoice(int id) const { return m_sheet ? m_sheet->CurrentListChoice(Id(id)) : -1; }
void CPropPage::ChooseListRow(int id, int row) {
    if (m_sheet) m_sheet->ChooseListRow(Id(id), row);
}
std::optional<double> CPropPage::CurrentNumber(int id) const {
    if (!m_sheet) return std::nullopt;
    if (m_sheet->IsRunning()) return m_sheet->CurrentNumber(Id(id));
    return m_sheet->GetNumber(Id(id));
}
// ShowNumber, ShowCheck and ShowText choose between the sheet's Show and Set calls by whether it
// is running, so a page can use the same call before and during the run.
void CPropPage::ShowNumber(int id, double value) {
    if (!m_sheet) return;
    if (m_sheet->IsRunning()) m_sheet->ShowNumber(Id(id), value);
    else m_sheet->SetNumber(Id(id), value);
}
void CPropPage::SetNumber(int id, double value) {
    if (m_sheet) m_sheet->SetNumber(Id(id), value);
}
void CPropPage::SetNumberBeeps(int id, bool refusedKey, bool leftOutOfRange) {
    if (m_sheet) m_sheet->SetNumberBeeps(Id(id), refusedKey, leftOutOfRange);
}
void CPropPage::ShowCheck(int id, int state) {
    if (!m_sheet) return;
    if (m_sheet->IsRunning()) m_sheet->ShowCheck(Id(id), state);
    else m_sheet->SetCheck(Id(id), state);
}
int CPropPage::CurrentCheck(int id) const { return m_sheet ? m_sheet->CurrentCheck(Id(id)) : 0; }
void CPropPage::SetCheck(int id, int state) {
    if (m_sheet) m_sheet->SetCheck(Id(id), state);
}
void CPropPage::EnableControl(int id, bool enabled) {
    if (m_sheet) m_sheet->EnableControl(Id(id), enabled);
}
bool CPropPage::IsControlEnabled(int id) const { return m_sheet && m_sheet->IsControlEnabled(Id(id)); }
void CPropPage::SetButtonText(int id, const std::string& text) {
    if (m_sheet) m_sheet->SetButtonText(Id(id), text);
}
std::string CPropPage::ButtonText(int id) const { return m_sheet ? m_sheet->ButtonText(Id(id)) : std::string(); }
HWND CPropPage::ControlWindow(int id) const { return m_sheet ? m_sheet->ControlWindow(Id(id)) : nullptr; }
std::string CPropPage::CurrentText(int id) const { return m_sheet ? m_sheet->CurrentText(Id(id)) : std::string(); }
void CPropPage::ShowText(int id, const std::string& text) {
    if (!m_sheet) return;
    if (m_sheet->IsRunning()) m_sheet->ShowText(Id(id), text);
    else m_sheet->SetItemText(Id(id), text);
}
void CPropPage::SetItemText(int id, const std::string& text) {
    if (m_sheet) m_sheet->SetItemText(Id(id), text);
}
void CPropPage::SetListColumns(int id, std::vector<float> rightEdges) {
    if (m_sheet) m_sheet->SetListColumns(Id(id), std::move(rightEdges));
}
void CPropPage::SetListCellPainter(int id, CTQListWnd::FCellPainter painter) {
    if (m_sheet) m_sheet->SetListCellPainter(Id(id), std::move(painter));
}
HWND CPropPage::GetSafeHwnd() const { return m_sheet ? m_sheet->GetSafeHwnd() : nullptr; }

// Activate calls this each time the page comes to the front. Without it "Reset all" would still go
// to the page that was active before.
void CPropPage::OnSetActive() {
    if (m_sheet) m_sheet->SetResetAllTarget(m_bit, true);
}

// Rounds the row count up: 9 tabs in a width of 2400 with a widest tab of 300 fit 8 to a row and
// need 2 rows. At least one tab goes in each row, even if it is wider than the sheet, which also
// avoids a division by zero.
int SheetTabRows(int tabs, int width, int widest) {
    if (tabs <= 0) return 0;
    const int perRow = std::max(1, widest > 0 ? width / widest : tabs);
    return (tabs + perRow - 1) / perRow;
}

// Spreads the sheet's width over the fullest row, in dialog units. 800 pixels, 9 tabs in 2 rows
// and 1365 pixels per 1024 units give 5 tabs a row and 800 * 1024 / (5 * 1365) = 120. The 64-bit
// product cannot overflow for any int width.
int SheetMinimumTabWidth(int sheetWidth, int tabs, int rows, int pixelsOf1024DialogUnits) {
    if (tabs <= 0 || rows <= 0 || pixelsOf1024DialogUnits <= 0) return 0;
    const int perRow = (tabs + rows - 1) / rows;
    return static_cast<int>(static_cast<int64_t>(sheetWidth) * 1024 / (perRow * pixelsOf1024DialogUnits));
}

CPropCustomize::CPropCustomize(CCustomizableData& record, SOptions options, IToolbarMetrics* metrics, HWND parent)
    : CQVDialog(kSheetId, metrics, parent), m_record(record), m_options(std::move(options)) {
    SetTitle(m_options.caption);
}

CPropCustomize::~CPropCustomize() = default;

// The sheet owns the page even if the options leave its bit out; such a page gets no OnAdded, no
// tab and no events. OnAdded comes after m_sheet is set, so the page's calls already reach the
// sheet.
void CPropCustomize::AddPage(std::unique_ptr<CPropPage> page) {
    if (!page) return;
    page->m_sheet = this;
    CPropPage* added = page.get();
    m_owned.push_back(std::move(page));
    if ((m_options.bits & added->Bit()) == 0) return;
    m_pages.push_back(added);
    const auto rank = [](const CPropPage* p) {
        return std::find(std::begin(kPageOrder), std::end(kPageOrder), p->Bit()) - std::begin(kPageOrder);
    };
    std::stable_sort(m_pages.begin(), m_pages.end(), [&](auto* a, auto* b) { return rank(a) < rank(b); });
    added->OnAdded();
}

CPropPage* CPropCustomize::PageOf(uint32_t bit) const {
    for (CPropPage* page : m_pages)
        if (page->Bit() == bit) return page;
    return nullptr;
}

// Ids below 100000 belong to the sheet itself. For 703058 the division gives 7, which matches the
// page whose base is 700000.
CPropPage* CPropCustomize::PageOfControl(int id) const {
    if (id < 100000) return nullptr;
    for (CPropPage* page : m_pages)
        if (id / 100000 == page->ControlBase() / 100000) return page;
    return nullptr;
}

// One page without a template fails the whole sheet, as does a sheet without pages. The page sizes
// set here are read again by MakeTabRows.
std::optional<SDialogTemplate> CPropCustomize::LoadTemplate() {
    SDialogTemplate sheet;
    sheet.caption = m_options.caption;
    std::vector<SDialogTemplate> pages;
    m_pageWidth = 0, m_pageHeight = 0;
    float widestTab = 0;
    for (CPropPage* page : m_pages) {
        std::optional<SDialogTemplate> t = FindDialogTemplate(page->TemplateId());
        if (!t) return std::nullopt;
        // The page's own buttons of a dialog run stand for the sheet's.
        std::erase_if(t->controls, [](const SDialogControl& c) {
            return c.kind == SDialogControl::kButton &&
                   (c.id == kOkButton || c.id == kCancelButton || c.id == kResetAllButton);
        });
        float bottom = 0;
        // The height is taken from the lowest remaining control, not from the template, so the
        // room of the removed buttons is not kept.
        for (const SDialogControl& c : t->controls) bottom = std::max(bottom, c.y + c.height);
        m_pageWidth = std::max(m_pageWidth, t->width);
        m_pageHeight = std::max(m_pageHeight, bottom);
        widestTab = std::max(widestTab, TabUnits(page->Caption()));
        pages.push_back(std::move(*t));
    }
    if (pages.empty()) return std::nullopt;
    // SheetTabRows works on whole numbers, so both widths are passed in hundredths of a unit to
    // keep their fractions: 20.5 becomes 2050.
    const int rows = SheetTabRows(static_cast<int>(m_pages.size()), static_cast<int>(m_pageWidth * 100),
                                  static_cast<int>(widestTab * 100));
    m_pageTop = rows * kTabRowHeight + kPageGap;
    for (size_t i = 0; i < pages.size(); ++i) {
        const int base = m_pages[i]->ControlBase();
        for (SDialogControl c : pages[i].controls) {
            // Negative ids stay as they are; shifting -1 by the first page's base would make it
            // 99999, an ordinary looking id.
            if (c.id >= 0) c.id += base;
            c.y += m_pageTop;
            // The same page number that ShowPage is given later, so one call shows or hides all of
            // a page's controls.
            c.page = base / 100000;
            sheet.controls.push_back(std::move(c));
        }
    }
    sheet.width = m_pageWidth;
    sheet.height = m_pageTop + m_pageHeight + kButtonGap + kButtonRow;
    // "Reset all" where the framework's Apply stood, twice as wide towards
    // the left; OK and Cancel one button width further left.
    const float y = sheet.height - kButtonRow, right = sheet.width;
    // These are positions before the shift of one button width made below. On a sheet 30 wide, OK
    // ends up at 13.4, Cancel at 17.7 and "Reset all" at 22, reaching to the right edge at 30.
    const float apply = right - kButtonWidth, cancel = apply - 0.3f - kButtonWidth, ok = cancel - 0.3f - kButtonWidth;
    sheet.controls.push_back({SDialogControl::kButton, kOkButton, Text(41990), ok - kButtonWidth, y, kButtonWidth,
                              kButtonRow});
    sheet.controls.push_back({SDialogControl::kButton, kCancelButton, Text(41991), cancel - kButtonWidth, y,
                              kButtonWidth, kButtonRow});
    sheet.controls.push_back({SDialogControl::kButton, kResetAllButton, Text(41998), apply - kButtonWidth, y,
                              2 * kButtonWidth, kButtonRow});
    return sheet;
}

void CPropCustomize::MakeTabRows() {
    m_strips.clear();
    HWND hwnd = GetSafeHwnd();
    if (hwnd == nullptr || m_pages.empty()) return;
    // Recovers the row count from the page's top. Adding 0.5 rounds, because 1.9 - 0.3 over 0.8
    // may come out just below 2 and would be cut to 1.
    const int rows = std::max(1, static_cast<int>((m_pageTop - kPageGap) / kTabRowHeight + 0.5f));
    const int count = static_cast<int>(m_pages.size()), perRow = (count + rows - 1) / rows;
    const float unit = static_cast<float>(GetMetrics()->Scale(1.0f));
    RECT client{};
    ::GetClientRect(hwnd, &client);
    // 1024 dialog units: a quarter of the average character width each.
    const int dialogUnits = static_cast<int>(kAverageCharacterUnits * unit * 256.0f);
    m_minTabWidth = rows > 1 ? SheetMinimumTabWidth(client.right - client.left, count, rows, dialogUnits) : 0;
    const float left = GetMargin() * unit, top = (GetMargin() + GetTopOffset()) * unit;
    for (int r = 0; r < rows; ++r) {
        auto strip = std::make_unique<CTabControl>();
        const RECT box{static_cast<int32_t>(left), static_cast<int32_t>(top + r * kTabRowHeight * unit),
                       static_cast<int32_t>(left + m_pageWidth * unit),
                       static_cast<int32_t>(top + (r + 1) * kTabRowHeight * unit)};
        if (!strip->Create(box, hwnd)) continue;
        ColourTabStripAsPage(*strip, *GetMetrics());
        strip->BeginUpdate();
        // Rows fill in page order: 9 pages in 2 rows give 5 tabs, then 4.
        for (int i = r * perRow; i < std::min(count, (r + 1) * perRow); ++i) {
            // The strip's layout units are pixels of a 24-pixel strip.
            const float scale = std::max(0.1f, (box.bottom - box.top) / 24.0f);
            const int minimum = m_minTabWidth > 0 ? static_cast<int>(m_minTabWidth / scale) : -1;
            // The tab's id is the page's bit, by which OnTabSelect and ShowPageOf find the page
            // again.
            strip->AddTab(-1, static_cast<int>(m_pages[static_cast<size_t>(i)]->Bit()),
                          m_pages[static_cast<size_t>(i)]->Caption(), this, false, false, minimum);
        }
        // A strip picks its first tab by itself; only the front page's tab is picked.
        m_selecting = true;
        // With m_selecting set, OnTabSelect returns at once, so clearing the pick does not bring a
        // page to the front.
        strip->SelectTab(nullptr);
        m_selecting = false;
        strip->EndUpdate();
        m_strips.push_back(std::move(strip));
    }
}

void CPropCustomize::OnInitDialog() {
    // Every page but the first hides; the first is initialised and in front.
    for (CPropPage* page : m_pages) ShowPage(page->ControlBase() / 100000, false);
    MakeTabRows();
    // The strips have to exist by now, since ShowPageOf picks the front page's tab in them.
    if (!m_pages.empty()) ShowPageOf(m_pages.front()->Bit());
}

// Picks the tab in the strip that holds it and clears the others, as found stays null there.
// m_selecting keeps these picks from activating a page, so Activate runs just once, at the end.
void CPropCustomize::ShowPageOf(uint32_t bit) {
    CPropPage* page = PageOf(bit);
    if (page == nullptr || !IsRunning()) return;
    m_selecting = true;
    for (auto& strip : m_strips) {
        TabPosition found = nullptr;
        for (TabPosition tab = strip->GetFirstTab(); tab; tab = strip->GetNextTab(tab))
            if (strip->GetTabId(tab) == static_cast<int>(bit)) found = tab;
        strip->SelectTab(found);
    }
    m_selecting = false;
    Activate(*page);
}

void CPropCustomize::Activate(CPropPage& page) {
    for (CPropPage* other : m_pages)
        if (other != &page) ShowPage(other->ControlBase() / 100000, false);
    ShowPage(page.ControlBase() / 100000, true);
    if (!page.m_shown) {
        // Set before OnInitPage, so events raised while the page fills its controls already pass
        // the m_shown test and reach it. As OnInitPage runs only once, edits survive a change of
        // tabs.
        page.m_shown = true;
        page.OnInitPage();
    }
    page.OnSetActive();
    // The page in front at once, its texts with it.
    if (HWND hwnd = GetSafeHwnd())
        RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

bool CPropCustomize::OnTabSelect(int id, TabPosition) {
    if (m_selecting) return true;
    CPropPage* page = PageOf(static_cast<uint32_t>(id));
    if (page == nullptr) return false;
    // One tab is picked among all the rows.
    m_selecting = true;
    for (auto& strip : m_strips) {
        bool mine = false;
        for (TabPosition tab = strip->GetFirstTab(); tab; tab = strip->GetNextTab(tab))
            mine = mine || strip->GetTabId(tab) == id;
        // Only the other rows are cleared; the strip with the clicked tab is left alone.
        if (!mine) strip->SelectTab(nullptr);
    }
    m_selecting = false;
    Activate(*page);
    return true;
}

// The target is remembered even when the sheet is not running; only the button's text and state
// wait for that.
void CPropCustomize::SetResetAllTarget(uint32_t bit, bool enable) {
    m_activeBit = bit;
    if (!IsRunning()) return;
    SetButtonText(kResetAllButton, Text(41998));
    EnableControl(kResetAllButton, enable);
}

// Pages store in tab order and the first refusal stops the loop, so the pages before it have
// already written to the record.
bool CPropCustomize::OnOK() {
    // Only pages shown once copied their block; the others keep what the
    // application filled in.
    for (CPropPage* page : m_pages)
        if (page->m_shown && !page->StoreValues()) return false;
    return true;
}

// "Reset all" is the sheet's own control and is handled before the lookup by page. Other ids go on
// without their base: 703061 reaches its page as 3061.
void CPropCustomize::OnCommand(int id) {
    if (id == kResetAllButton) {
        if (CPropPage* page = PageOf(m_activeBit)) page->OnResetAll();
        return;
    }
    if (CPropPage* page = PageOfControl(id)) page->OnCommand(id - page->ControlBase());
}

// The m_shown test here and in the next three handlers holds back events for a page that
// OnInitPage has not filled yet, whose handler would work on empty state.
void CPropCustomize::OnListChoice(int id) {
    if (CPropPage* page = PageOfControl(id); page && page->m_shown) page->OnListChoice(id - page->ControlBase());
}

void CPropCustomize::OnCheckClicked(int id) {
    if (CPropPage* page = PageOfControl(id); page && page->m_shown) page->OnCheckClicked(id - page->ControlBase());
}

void CPropCustomize::OnNumberChanged(int id) {
    if (CPropPage* page = PageOfControl(id); page && page->m_shown) page->OnNumberChanged(id - page->ControlBase());
}

void CPropCustomize::OnEditFocusLost(int id) {
    if (CPropPage* page = PageOfControl(id); page && page->m_shown) page->OnEditFocusLost(id - page->ControlBase());
}

LRESULT CPropCustomize::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    // Windows sends WM_DESTROY to a parent before it destroys the child windows, so the strips are
    // released while the sheet's window still exists.
    if (msg == WM_DESTROY) m_strips.clear();
    return CQVDialog::WindowProc(msg, wParam, lParam);
}
