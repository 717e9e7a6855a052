/*
 * Builds the floating window through which the user picks the next label and changes the current
 * set. Two pages hold label buttons and one holds switches; all of them work directly on
 * CSpineManager, so there is nothing to commit on closing. Changes flow back through Refresh,
 * which updates the three pages and selects the tab that fits the label type. Tab ids, the
 * positions in m_pages and the label types 0 and 1 agree with one another, and the code relies on
 * that. Create makes the pages before the tabs, because selecting a tab needs its page.
 */
#include "overlays/SpineLabelWnd.h"

#include <cmath>

#include "overlays/SpineLabelManager.h"
#include "resources/StringTable.h"
#include "widgets/ToolbarMetrics.h"

namespace {

constexpr float kTabTop = 0.5f, kTabHeight = 0.85f, kGap = 0.03125f, kButtonRow = 1.0f, kButtonWidth = 3.0f;
// The switch pictures: a cross when off, a check mark when on.
constexpr uint32_t kOffIcon = 1363, kOnIcon = 1362;

std::string Text(int id) { return std::string(LoadStringText(id)); }

// The buttons of one label page in four groups (cervical, thoracic, lumbar,
// sacral), rows of 1 unit with 0.0625-unit gaps, a line between groups.
class CLabelTab final : public CSpineTab {
public:
    CLabelTab(IToolbarMetrics* metrics, CSpineManager& manager, bool interspaces)
        : CSpineTab(metrics, manager), m_interspaces(interspaces) {}

    void UpdateContent() override {
        // The layout needs the client width, so nothing is built until the page has a window.
        if (GetSafeHwnd() == nullptr) return;
        // The widgets first: they read their declarations when they paint.
        RemoveAllItems();
        RemoveAll();
        RECT client{};
        ::GetClientRect(GetSafeHwnd(), &client);
        IToolbarMetrics& metrics = *GetMetrics();
        // Narrow side columns: within the window's own margin the vertebra
        // page has five buttons a row and the interspace page four, so that
        // every button shows without scrolling.
        const float side = 0.05f;
        const float W = metrics.Unscale(client.right - client.left) - 2 * side, gap = 0.0625f;
        // The least button width plus one gap: 1.75 or 2.25 units, and 0.0625.
        const float step = m_interspaces ? 2.3125f : 1.8125f;
        // With W = 9.4 the vertebra page gets 9.4625 / 1.8125 = 5.2, so 5 buttons, and the
        // interspace page 9.4625 / 2.3125 = 4.09, so 4. At least one keeps the division below
        // valid on a very narrow page.
        const int perRow = std::max(1, static_cast<int>(std::floor((W + gap) / step)));
        // Spreads the leftover width over the row, so that the last button ends exactly at the
        // right margin: five buttons of 1.83 and four gaps make up 9.4.
        const float width = (W + gap) / static_cast<float>(perRow) - gap;
        const bool l6 = m_manager.GetIncludeL6();
        // First and last index of each group. The interspace page begins at 1, as stepping does,
        // and index 24 has a button on either page only with the sixth lumbar vertebra.
        const int groups[4][2] = {{m_interspaces ? 1 : 0, 6}, {7, 18}, {19, l6 ? 24 : 23}, {25, m_interspaces ? 28 : 29}};
        float y = 0.25f;
        for (int g = 0; g < 4; ++g) {
            if (g > 0) {
                y += 0.1875f;
                AddLine(side, y, W, 0.03125f);
                y += 0.03125f + 0.1875f;
            }
            int column = 0;
            for (int index = groups[g][0]; index <= groups[g][1]; ++index) {
                // Wrapping before a button is placed, not after, keeps a group that exactly fills
                // its last row from leaving an empty row.
                if (column == perRow) {
                    column = 0;
                    y += 1.0f + gap;
                }
                const std::string& text = m_interspaces ? m_manager.InterspaceText(index) : m_manager.VertebraText(index);
                // Every button is tied to the manager's one label index and stands for its own
                // value, so the buttons act as a single choice and follow the stepping.
                AddMultiStateItem(text, &m_manager.LabelIndex(), index, side + static_cast<float>(column) * (width + gap),
                                  y, width, 1.0f);
                ++column;
            }
            y += 1.0f;
        }
        Layout();
    }

private:
    void AddLine(float x, float y, float width, float height) { AddBackgroundPanel(x, y, width, height); }
    bool m_interspaces;
};

// The eight switches, in their order on the page.
constexpr int kOptionTexts[8] = {42609, 42610, 42611, 42612, 42613, 42614, 42615, 42616};

// The numbering here must agree with SetOption and kOptionTexts; index 7 is the default case.
bool GetOption(const ISpineManager& m, int i) {
    switch (i) {
        case 0: return m.GetIncludeL6();
        case 1: return m.GetReverse();
        case 2: return m.GetShowLines();
        case 3: return m.GetHideAutomatically();
        case 4: return m.GetAxial();
        case 5: return m.GetSagittal();
        case 6: return m.GetCoronal();
        default: return m.GetAppliedPlane();
    }
}

void SetOption(ISpineManager& m, int i, bool on) {
    switch (i) {
        case 0: m.SetIncludeL6(on); break;
        case 1: m.SetReverse(on); break;
        case 2: m.SetShowLines(on); break;
        case 3: m.SetHideAutomatically(on); break;
        case 4: m.SetAxial(on); break;
        case 5: m.SetSagittal(on); break;
        case 6: m.SetCoronal(on); break;
        default: m.SetAppliedPlane(on); break;
    }
}

class CSettingsTab final : public CSpineTab {
public:
    using CSpineTab::CSpineTab;

    // Built once: a label and a switch per option, in two blocks of four.
    void Build(float width) {
        ISpineManager& manager = m_manager;
        float y = 0.5f;
        for (int i = 0; i < 8; ++i) {
            // The row before already added 0.0625, so the space between the blocks comes to
            // exactly 0.5: row 3 ends at 4.6875 and row 4 starts at 5.1875.
            if (i == 4) y += 0.5f - 0.0625f;
            SLabelStyle style;
            style.horizontalAlign = 0;
            style.verticalAlign = 1;
            AddTextLabel(Text(kOptionTexts[i]), 0.5f, y, width - 2.0f, 1.0f, style);
            // The callback outlives this function, but manager is a reference, so the capture
            // refers to the manager itself. The manager owns the window and destroys it in its own
            // destructor.
            m_toggles[static_cast<size_t>(i)] =
                &AddToggle(3100 + i, width - 1.5f, y, 1.0f, 1.0f, GetOption(manager, i) ? 1 : 0,
                           [&manager, i](int32_t on) { SetOption(manager, i, on != 0); }, {kOffIcon, kOnIcon});
            y += 1.0f + 0.0625f;
        }
    }
    void UpdateContent() override {
        for (int i = 0; i < 8; ++i)
            if (SInputData<int32_t>* toggle = m_toggles[static_cast<size_t>(i)]) {
                const int32_t value = GetOption(m_manager, i) ? 1 : 0;
                // Setting the first option makes the manager refresh the window, which comes back
                // here during the switch's own callback; a switch that already agrees is not
                // written again.
                if (toggle->GetValue() != value) toggle->Set(value);
            }
    }
    SInputData<int32_t>* Toggle(int i) const { return m_toggles[static_cast<size_t>(i)]; }

private:
    std::array<SInputData<int32_t>*, 8> m_toggles{};
};

}  // namespace

CSpineLabelWnd::CSpineLabelWnd(IToolbarMetrics* metrics, CSpineManager& manager)
    : CTQFloatingWindow(metrics), m_manager(manager) {}

CSpineLabelWnd::~CSpineLabelWnd() {
    // Told before the parts go. The tab control goes next, since it was given this window as its
    // callback, then the windows of the pages.
    m_manager.OnWindowDestroyed(this);
    if (m_tabs && m_tabs->GetSafeHwnd() != nullptr) m_tabs->DestroyWindow();
    m_tabs.reset();
    for (auto& page : m_pages)
        if (page && page->GetSafeHwnd() != nullptr) page->DestroyWindow();
}

int CSpineLabelWnd::CalcWidth() { return m_metrics->Scale(kWidthUnits); }

int CSpineLabelWnd::CalcHeight() { return m_metrics->Scale(kHeightUnits); }

bool CSpineLabelWnd::Create(HWND frame) {
    SetTitle(Text(42605));
    const float W = kWidthUnits - 2 * GetMargin();
    // W and H are in toolbar units, inside the margins and below the title; they turn into pixels
    // further down.
    const float H = kHeightUnits - GetTopOffset() - 2 * GetMargin();
    const float buttonsTop = H - kButtonRow;
    AddActionButton(Text(41998), -1, W - 2 * kButtonWidth - kGap, buttonsTop, kButtonWidth, kButtonRow,
                    [this](int32_t) { OnReset(); });
    AddActionButton(Text(41990), -1, W - kButtonWidth, buttonsTop, kButtonWidth, kButtonRow,
                    [this](int32_t) { OnOk(); });
    if (!CTQFloatingWindow::Create(frame, kMovable | kCloseButton)) return false;
    Layout();
    IToolbarMetrics& metrics = *m_metrics;
    const int left = metrics.Scale(GetMargin()), top = metrics.Scale(GetTopOffset());
    const int width = metrics.Scale(W);
    const int pageTop = top + metrics.Scale(kTabTop + kTabHeight + kGap);
    // Taken as a difference of pixel positions, so that the page ends where the button row starts,
    // whatever the rounding of each part.
    const int pageHeight = top + metrics.Scale(buttonsTop) - pageTop;
    m_pages[0] = std::make_unique<CLabelTab>(m_metrics, m_manager, false);
    m_pages[1] = std::make_unique<CLabelTab>(m_metrics, m_manager, true);
    auto settings = std::make_unique<CSettingsTab>(m_metrics, m_manager);
    // The switches are declared before the page has a window, whereas the label pages fill
    // themselves in UpdateContent once they have one.
    settings->Build(W);
    m_pages[2] = std::move(settings);
    for (auto& page : m_pages) {
        // On failure the caller drops the whole object, and the destructor copes with pages and
        // tabs that were not made.
        if (!page->Create(GetSafeHwnd(), POINT{left, pageTop}, SIZE{width, pageHeight}, this)) return false;
        page->Layout();
        // All pages share one rectangle, so they start hidden and OnTabSelect shows one.
        ShowWindow(page->GetSafeHwnd(), SW_HIDE);
    }
    m_tabs = std::make_unique<CTabControl>();
    const int tabTop = top + metrics.Scale(kTabTop);
    if (!m_tabs->Create(RECT{left, tabTop, left + width, tabTop + metrics.Scale(kTabHeight)}, GetSafeHwnd()))
        return false;
    const gfx::Color a = KitColor(metrics, kToolbarBackgroundDarkColor), b = KitColor(metrics, kToolbarBackgroundLightColor);
    const gfx::Color d = KitColor(metrics, kToolbarTextColor);
    auto mix = [](gfx::Color x, gfx::Color y, int wx) {
        // wx is the share of the first colour in 256ths: channels 200 and 100 give 150 with 128,
        // and 114 with 38.
        auto channel = [wx](BYTE p, BYTE q) { return static_cast<BYTE>((p * wx + q * (256 - wx)) / 256); };
        return gfx::Color(255, channel(x.R(), y.R()), channel(x.G(), y.G()), channel(x.B(), y.B()));
    };
    m_tabs->SetColor(CTabControl::kBorder, mix(a, b, 38));
    m_tabs->SetColor(CTabControl::kSelectedBorder, mix(a, b, 128));
    m_tabs->SetColor(CTabControl::kBackground, b);
    m_tabs->SetColor(CTabControl::kFill, b);
    m_tabs->SetColor(CTabControl::kSelectedFill, b);
    m_tabs->SetColor(CTabControl::kText, mix(a, b, 205));
    m_tabs->SetColor(CTabControl::kSelectedText, a);
    m_tabs->SetColor(CTabControl::kHover, d);
    m_tabs->AddTab(-1, 0, Text(42606), this, false, false);
    m_tabs->AddTab(-1, 1, Text(42607), this, false, false);
    m_tabs->AddTab(-1, 2, Text(42608), this, false, false);
    // The first tab is selected without its callback: show its page.
    OnTabSelect(0, m_tabs->GetFirstTab());
    Refresh();
    return true;
}

// Returns -1 until the tabs exist.
int CSpineLabelWnd::ShownPage() const { return m_tabs ? m_tabs->GetTabId(m_tabs->GetSelectedTab()) : -1; }

void CSpineLabelWnd::Refresh() {
    // Hidden pages are updated too, so a page is current when its tab is chosen.
    for (auto& page : m_pages)
        if (page) page->UpdateContent();
    // The settings page stays in front, or changing an option there would throw the user back to a
    // label page.
    if (!m_tabs || ShownPage() == 2) return;
    const int wanted = m_manager.GetLabelType() == 0 ? 0 : 1;
    if (ShownPage() != wanted) m_tabs->SelectTab(m_tabs->GetTabAt(wanted));
}

bool CSpineLabelWnd::OnTabSelect(int id, TabPosition) {
    if (id < 0 || id > 2 || !m_pages[static_cast<size_t>(id)]) return false;
    HWND page = m_pages[static_cast<size_t>(id)]->GetSafeHwnd();
    EnableWindow(page, TRUE);
    ShowWindow(page, SW_SHOW);
    // Choosing a label page also chooses what is placed next; the settings page leaves the label
    // type alone.
    if (id == 0) m_manager.SetLabelType(0);
    if (id == 1) m_manager.SetLabelType(1);
    // Repaints at once, child windows included, instead of waiting for the next paint message.
    if (GetSafeHwnd() != nullptr) RedrawWindow(GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    return true;
}

void CSpineLabelWnd::OnTabDeselect(int id, TabPosition) {
    if (id < 0 || id > 2 || !m_pages[static_cast<size_t>(id)]) return;
    HWND page = m_pages[static_cast<size_t>(id)]->GetSafeHwnd();
    // Disabled as well as hidden, so the page takes no input until OnTabSelect enables it again.
    EnableWindow(page, FALSE);
    ShowWindow(page, SW_HIDE);
}

void CSpineLabelWnd::OnReset() { m_manager.ResetAll(); }

void CSpineLabelWnd::OnOk() { m_manager.HideWindow(); }

// Closing hides the window just as the OK button does; the manager keeps the object for the next
// showing.
void CSpineLabelWnd::OnCloseCommand() { m_manager.HideWindow(); }
