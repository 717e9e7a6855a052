/*
 * Fills and colours two strips of tabs and turns a user's pick into a call on ITabSheetHost or
 * IReportEntries. A strip may report selections that the sheet itself caused, so m_quiet is raised
 * around the sheet's own changes and OnTabSelect returns early while it is set. CTabSheet keeps
 * m_studies in the order of its tabs, so the list and the strip have to change together. Until
 * Create succeeds m_strip is null, and the methods that touch the strip check for that.
 */
#include "widgets/TabSheet.h"

#include "StringTable.h"
#include "widgets/ToolbarMetrics.h"

namespace {

constexpr int kPanelBackgroundColor = 1;
constexpr int kEmptyTabString = 41243;

// The sums are made in int, so bright channels do not wrap: 255 and 254 give 509, halved to 254.
// The result is opaque whatever the alpha of the inputs.
gfx::Color Mean(gfx::Color a, gfx::Color b) {
    return gfx::Color(255, static_cast<BYTE>((a.R() + b.R()) / 2), static_cast<BYTE>((a.G() + b.G()) / 2),
                      static_cast<BYTE>((a.B() + b.B()) / 2));
}

// Mostly the first colour, a little of the second.
gfx::Color Blend(gfx::Color a, gfx::Color b) {
    // The weights add up to 256, so two equal channels come back unchanged and the result fits a
    // BYTE. For 255 and 0 the mix is 55590 / 256, cut to 217.
    auto mix = [](BYTE x, BYTE y) { return static_cast<BYTE>((x * 218 + y * 38) / 256); };
    return gfx::Color(255, mix(a.R(), b.R()), mix(a.G(), b.G()), mix(a.B(), b.B()));
}

// The parts both strips share; the page colours differ.
STabSheetColors CommonColors(const IToolbarMetrics& m) {
    const gfx::Color text = KitColor(m, kToolbarTextColor), light = KitColor(m, kToolbarBackgroundLightColor);
    // kBackground, kFill and kSelectedFill are left to the two callers, which must set them
    // because ColorStrip passes on every index.
    STabSheetColors c;
    c.colors[CTabControl::kBorder] = Blend(light, text);
    c.colors[CTabControl::kSelectedBorder] = Mean(light, text);
    c.colors[CTabControl::kText] = text;
    c.colors[CTabControl::kSelectedText] = text;
    c.colors[CTabControl::kHover] = KitColor(m, kToolbarHotColor);
    return c;
}

void ColorStrip(CTabControl* strip, const STabSheetColors& c) {
    // No strip before a successful Create: the colours are dropped, not kept for later.
    // CTabSheet::Create applies them itself, CSubSheet::Create leaves that to its caller.
    if (!strip) return;
    for (int i = 0; i < CTabControl::kColorCount; ++i) strip->SetColor(i, c.colors[i]);
    strip->Redraw();
}

}  // namespace

STabSheetColors StudyStripColors(const IToolbarMetrics& m) {
    STabSheetColors c = CommonColors(m);
    const gfx::Color light = KitColor(m, kToolbarBackgroundLightColor), dark = KitColor(m, kToolbarBackgroundDarkColor);
    c.colors[CTabControl::kBackground] = KitColor(m, kPanelBackgroundColor);
    c.colors[CTabControl::kFill] = dark;
    c.colors[CTabControl::kSelectedFill] = Mean(light, dark);
    return c;
}

STabSheetColors VersionStripColors(const IToolbarMetrics& m) {
    STabSheetColors c = CommonColors(m);
    const gfx::Color light = KitColor(m, kToolbarBackgroundLightColor), dark = KitColor(m, kToolbarBackgroundDarkColor);
    c.colors[CTabControl::kBackground] = Mean(light, dark);
    // The same mean as the background, so an unselected tab stands out by its border and text
    // alone.
    c.colors[CTabControl::kFill] = Mean(light, dark);
    c.colors[CTabControl::kSelectedFill] = light;
    return c;
}

// ------------------------------------------------------------ study strip

CTabSheet::CTabSheet(ITabSheetHost& host) : m_host(host) {}

CTabSheet::~CTabSheet() {
    if (m_strip) {
        // Raised before the tabs go, so that a selection reported during the removal does not
        // reach the host from a dying sheet.
        m_quiet = true;
        m_strip->RemoveAllTabs();
        m_strip->DestroyWindow();
    }
}

bool CTabSheet::Create(HWND parent) {
    m_parent = parent;
    auto strip = std::make_unique<CTabControl>();
    if (!strip->Create(RECT{0, 0, 1, kDefaultStripHeight}, parent)) return false;
    // Stored only once the window exists, so a non-null m_strip means a usable strip. The one
    // pixel width it was made with lasts until RecalcLayout below.
    m_strip = std::move(strip);
    if (const IToolbarMetrics* metrics = m_host.FrameMetrics()) ApplyColors(*metrics);
    RecalcLayout();
    return true;
}

HWND CTabSheet::StripWindow() const { return m_strip ? m_strip->GetSafeHwnd() : nullptr; }

void CTabSheet::ApplyColors(const IToolbarMetrics& metrics) { ColorStrip(m_strip.get(), StudyStripColors(metrics)); }

// Title first, then UID. An empty result, also given for a null study, means "no tab" to
// AddStudyTab and SyncTabs.
std::string CTabSheet::LabelOf(CDcvStudy* study) {
    if (!study) return {};
    std::string label = m_host.StudyTitle(study);
    return label.empty() ? m_host.StudyUid(study) : label;
}

CDcvStudy* CTabSheet::StudyOfTab(int index) const {
    return index >= 0 && index < static_cast<int>(m_studies.size()) ? m_studies[static_cast<size_t>(index)] : nullptr;
}

bool CTabSheet::AddStudyTab(const std::string& uid) {
    if (!m_strip) return false;
    CDcvStudy* study = m_host.FindOpenStudy(uid);
    const std::string label = LabelOf(study);
    if (label.empty()) return false;
    m_quiet = true;
    m_strip->AddTab(-1, kStudyTabId, label, this, false, false, -1, kStudyTabMaxWidth);
    m_quiet = false;
    m_studies.push_back(study);
    // The first tab is the one a strip highlights by itself; later tabs leave the selection alone.
    if (m_studies.size() == 1) m_current = 0;
    return true;
}

// Works in three steps: collect the studies that have a label, rebuild if the strip differs,
// select the current study. With three studies of which the second has no label, the third one
// becomes tab 1 although its document index is 2.
void CTabSheet::SyncTabs(int n) {
    if (!m_strip) return;
    // The studies that have something to show, in the document's order.
    std::vector<CDcvStudy*> wanted;
    std::vector<std::string> labels;
    for (int i = 0; i < n; ++i) {
        CDcvStudy* study = m_host.StudyAt(i);
        std::string label = LabelOf(study);
        if (label.empty()) continue;
        wanted.push_back(study);
        labels.push_back(std::move(label));
    }
    // None asked for empties the strip.
    bool same = n >= 1 && wanted == m_studies;
    // The labels are compared too, since a study can get a new title while its pointer stays the
    // same.
    for (size_t i = 0; same && i < labels.size(); ++i) {
        const STabData* tab = m_strip->GetTabData(m_strip->GetTabAt(static_cast<int>(i)));
        same = tab && tab->text == labels[i];
    }
    if (!same) {
        ++m_rebuilds;
        m_quiet = true;
        m_strip->RemoveAllTabs();
        m_studies.clear();
        for (size_t i = 0; i < wanted.size(); ++i) {
            m_strip->AddTab(-1, kStudyTabId, labels[i], this, false, false, -1, kStudyTabMaxWidth);
            m_studies.push_back(wanted[i]);
        }
        m_quiet = false;
        // A filled strip highlights its first tab.
        m_current = m_studies.empty() ? -1 : 0;
        m_strip->Redraw();
    }
    // Called before the selection below, so the host may still see tab 0 as current after a
    // rebuild.
    m_host.OnStudyTabsSynced(*this, !same);
    CDcvStudy* current = m_host.CurrentStudy();
    for (size_t i = 0; current && i < m_studies.size(); ++i)
        if (m_studies[i] == current) {
            // Not silent, so the highlight follows. If the current study has no tab, the loop ends
            // without a match and the selection stays.
            SelectTab(static_cast<int>(i), false);
            break;
        }
}

// Selection by code: the host gets no OnStudyTabPicked, as m_quiet holds back the strip's report.
// The outlet is told even if the index was current already.
void CTabSheet::SelectTab(int index, bool silent) {
    if (index != m_current) {
        m_current = index;
        if (!silent && m_strip) {
            if (TabPosition tab = m_strip->GetTabAt(index)) {
                m_quiet = true;
                m_strip->SelectTab(tab);
                m_quiet = false;
            }
        }
    }
    if (m_outlet) m_outlet->SendReportTab(index);
}

bool CTabSheet::OnTabSelect(int, TabPosition tab) {
    if (m_quiet || !tab || !m_strip) return true;
    // Updated before the outlet and the host are called, so either of them reads the new index
    // from CurrentTab.
    m_current = m_strip->IndexOf(tab);
    if (m_outlet) m_outlet->SendReportTab(m_current);
    m_host.OnStudyTabPicked(*this, StudyOfTab(m_current));
    return true;
}

void CTabSheet::RecalcLayout(const RECT* area) {
    if (!m_strip || !m_parent) return;
    RECT client{};
    if (area) client = *area;
    else GetClientRect(m_parent, &client);
    const IToolbarMetrics* metrics = m_host.FrameMetrics();
    const int height = metrics ? metrics->Scale(0.875f) : kDefaultStripHeight;
    SetWindowPos(m_strip->GetSafeHwnd(), nullptr, client.left, client.top, client.right - client.left, height,
                 SWP_SHOWWINDOW | SWP_NOZORDER | SWP_NOACTIVATE);
    m_page = client;
    // A client area lower than the strip gives an empty page, not an inverted one: with a bottom
    // of 20 and a height of 28 the top becomes 20.
    m_page.top = std::min(client.bottom, client.top + height);
    m_host.PageMoved(m_page);
}

// ---------------------------------------------------------- version strip

CSubSheet::CSubSheet(IReportEntries& entries) : m_entries(entries) {}

CSubSheet::~CSubSheet() {
    if (m_strip) {
        m_quiet = true;
        m_strip->RemoveAllTabs();
        m_strip->DestroyWindow();
    }
}

bool CSubSheet::Create(HWND parent, const RECT& rect) {
    auto strip = std::make_unique<CTabControl>();
    if (!strip->Create(rect, parent)) return false;
    m_strip = std::move(strip);
    return true;
}

void CSubSheet::ApplyColors(const IToolbarMetrics& metrics) { ColorStrip(m_strip.get(), VersionStripColors(metrics)); }

void CSubSheet::AddTab(const std::string& label) {
    // The label is kept even without a strip, so Labels() lists what was added either way.
    m_labels.push_back(label);
    if (!m_strip) return;
    m_quiet = true;
    m_strip->AddTab(-1, kVersionTabId, label, this, false, false);
    m_quiet = false;
}

void CSubSheet::AddEmptyTab() {
    AddTab(std::string(LoadStringText(kEmptyTabString)));
    if (m_strip) {
        m_quiet = true;
        m_strip->SelectTab(m_strip->GetTabAt(m_strip->GetTabCount() - 1));
        m_quiet = false;
    }
    ApplySelection();
}

// Moves the index and the highlight only; the report's entry follows when ApplySelection or Show
// is called.
void CSubSheet::SelectTab(int index) {
    m_current = index;
    if (!m_strip) return;
    if (TabPosition tab = m_strip->GetTabAt(index)) {
        m_quiet = true;
        m_strip->SelectTab(tab);
        m_quiet = false;
    }
}

void CSubSheet::Show() {
    if (m_strip) {
        EnableWindow(m_strip->GetSafeHwnd(), TRUE);
        ShowWindow(m_strip->GetSafeHwnd(), SW_SHOW);
    }
    ApplySelection();
}

// With 5 entries tab 0 maps to entry 4 and tab 4 to entry 0. A tab past the last entry gives a
// negative number and changes nothing, as does a report without entries.
void CSubSheet::ApplySelection() {
    if (m_current < 0 || !m_entries.HasReport()) return;
    // The tabs list the entries newest first.
    const int entry = m_entries.EntryCount() - m_current - 1;
    if (entry >= 0) m_entries.SetCurrentEntry(entry);
}

bool CSubSheet::OnTabSelect(int, TabPosition tab) {
    if (m_quiet || !m_strip) return true;
    // No tab becomes -1, which ApplySelection ignores.
    const int index = tab ? m_strip->IndexOf(tab) : -1;
    if (index == m_current) return true;
    m_current = index;
    if (!m_entries.WebPageReady()) m_entries.ShowTabPage(index);
    ApplySelection();
    return true;
}
