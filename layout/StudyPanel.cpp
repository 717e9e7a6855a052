/*
 * Hosts a thumbnail window in a panel and, for a frame's strip, fits a scroll bar beside it and
 * works out how thick the pane must be. Attaching and detaching run under one lock and decide
 * whether the window shows studies. A content change calls UpdateScrollRange, which feeds the bar,
 * and if the bar reports a change the children are placed again and the manager updates the
 * frames. An active strip's window and bar are bound to the same scroll value in the manager.
 * Turning the flow only changes m_orientation; the bar is rebuilt at the next placing or range
 * update.
 */
#include "layout/StudyPanel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "layout/CardContainer.h"
#include "layout/GridHost.h"
#include "layout/ThumbnailPanelWnd.h"
#include "platform/Gdi.h"
#include "settings/SectionHold.h"
#include "widgets/Scrollbar.h"
#include "widgets/ToolbarMetrics.h"

CStudyPanel::CStudyPanel(IThumbnailSource* source, const IToolbarMetrics* metrics, const SThumbnailSettings& settings)
    : m_source(source), m_metrics(metrics), m_settings(settings), m_orientation(settings.horizontalStrip ? 1 : 0) {}

CStudyPanel::~CStudyPanel() {
    // In a destructor this call reaches the base version, so the derived panel's scroll bar,
    // already gone, is not touched.
    DetachThumbnails();
    // The thumbnail window goes before the panel's own window.
    m_thumbnails.reset();
    // Whoever was still attaching or detaching has finished.
    CSectionHold hold(m_lock);
}

bool CStudyPanel::Create(HWND parent, const RECT& rect, UINT id) { return CreatePanel(parent, rect, id); }

int CStudyPanel::QueryDrop(POINT, const CWindowObject* dragged) const { return dragged ? -1 : 0; }

// Three cases: a detached window is attached again, a missing one is created, and a live one is
// refreshed. Without a window of its own the panel does nothing.
void CStudyPanel::AttachThumbnails() {
    if (!GetSafeHwnd()) return;
    CSectionHold hold(m_lock);
    if (m_thumbnails && m_thumbnails->IsDetached()) {
        m_thumbnails->SetDetached(false);
        return;
    }
    if (!m_thumbnails) {
        // Kept in a local until its window exists. If creation fails the member stays null and the
        // next attach tries again.
        auto thumbnails = std::make_unique<CTHPanelStudy>(m_source, m_metrics, m_settings);
        if (!thumbnails->Create(GetSafeHwnd(), GetClientRect())) return;
        m_thumbnails = std::move(thumbnails);
        return;  // made from the studies there are now
    }
    m_thumbnails->Refresh();
}

void CStudyPanel::DetachThumbnails() {
    CSectionHold hold(m_lock);
    if (!m_thumbnails) return;
    if (m_thumbnails->SetDetached(true) && m_thumbnails->GetSafeHwnd()) UpdateWindow(m_thumbnails->GetSafeHwnd());
}

// False means that nothing was done, not even the attach. Otherwise the manager's layout runs
// whether or not an attach was asked for.
bool CStudyPanel::Refresh(bool attach) {
    // Inside a redraw batch the frames are redrawn as a whole at its end.
    if (IGridHost* host = GetGridHost(); host && host->GetRepaintHold() > 0) return false;
    if (attach) AttachThumbnails();
    if (CThumbnailPanelManager* manager = GetThumbnailPanelManager()) manager->Layout(false);
    return true;
}

// The settings are also kept here for a thumbnail window that is made later.
void CStudyPanel::SetSettings(const SThumbnailSettings& settings) {
    m_settings = settings;
    m_orientation = settings.horizontalStrip ? 1 : 0;
    if (m_thumbnails) m_thumbnails->SetSettings(settings);
}

void CStudyPanel::SetMetrics(const IToolbarMetrics* metrics) {
    m_metrics = metrics;
    if (m_thumbnails) m_thumbnails->SetMetrics(metrics);
}

void CStudyPanel::OnPaint(HDC hdc, const PAINTSTRUCT& ps) {
    if (IsBusy()) return;
    // Only what the thumbnail window leaves free shows: the dark toolbar
    // colour at half intensity, as the splitter's bar.
    const COLORREF dark = m_metrics ? KitColorRef(*m_metrics, kToolbarBackgroundDarkColor) : RGB(16, 13, 11);
    // Halved per channel with integer division: the fallback 16, 13, 11 gives 8, 6, 5.
    HBRUSH brush = CreateSolidBrush(RGB(GetRValue(dark) / 2, GetGValue(dark) / 2, GetBValue(dark) / 2));
    FillRect(hdc, &ps.rcPaint, brush);
    DeleteObject(brush);
}

void CStudyPanel::OnSize(UINT kind, int cx, int cy) {
    Default();
    if (kind == SIZE_MINIMIZED || !m_thumbnails || !m_thumbnails->GetSafeHwnd()) return;
    MoveWindow(m_thumbnails->GetSafeHwnd(), 0, 0, cx, cy, TRUE);
}

CThumbPanel::CThumbPanel(IThumbnailSource* source, const IToolbarMetrics* metrics, const SThumbnailSettings& settings)
    : CStudyPanel(source, metrics, settings) {}

CThumbPanel::~CThumbPanel() {
    // The base destructor still detaches and destroys the thumbnail window. The callback captures
    // this object, whose derived part is gone by then, so it has to be cleared first.
    if (m_thumbnails) m_thumbnails->onContentChanged = nullptr;
    // The bar goes before the panel's window; the strip leaves the manager
    // with the thumbnail window.
    m_scrollbar.reset();
}

float CThumbPanel::Scale() const {
    const float s = m_metrics ? m_metrics->GetUIScale() : 1.0f;
    return s > 0 ? s : 1.0f;
}

// Rounded to whole pixels: 16 at scale 1, 20 at scale 1.25.
int CThumbPanel::ScrollbarThickness() const {
    return static_cast<int>(std::lround(kScrollbarUnits * Scale()));
}

void CThumbPanel::SetUp(CCardContainer* container) {
    SetContainer(container);
    if (container) container->SetHostedPanel(this);
    // The bar comes before the attach because AttachThumbnails ends in UpdateScrollRange, which
    // does nothing without a bar.
    MakeScrollbar();
    if (!m_thumbnails) AttachThumbnails();
    PlaceChildren();
}

// Replaces the bar and may leave none, when the window or the metrics are missing or creation
// fails. Callers must test m_scrollbar again afterwards.
void CThumbPanel::MakeScrollbar() {
    m_scrollbar.reset();
    if (!GetSafeHwnd() || !m_metrics) return;
    auto bar = std::make_unique<CTQScrollbar>();
    const RECT r = GetClientRect();
    const int t = ScrollbarThickness();
    const bool vertical = m_orientation != 1;
    const RECT place = vertical ? RECT{std::max(0, r.right - t), 0, r.right, r.bottom}
                                : RECT{0, std::max(0, r.bottom - t), r.right, r.bottom};
    if (!bar->Create(vertical ? CTQScrollbar::kVertical : CTQScrollbar::kHorizontal, place, GetSafeHwnd(),
                     GetSafeHwnd(), m_metrics))
        return;
    // While another viewer of a shared reading holds its control, the bar
    // scrolls nothing, as a grab and the wheel do not.
    bar->mayScroll = [this] { return !(m_source && m_source->PeerHoldsControl()); };
    // Hidden until the content runs past the strip.
    ShowWindow(bar->GetSafeHwnd(), SW_HIDE);
    m_scrollbar = std::move(bar);
    // These three record what the bar was built for. PlaceChildren and UpdateScrollRange compare
    // the orientation, OnMetricsChanged the other two, to decide on a rebuild.
    m_barOrientation = m_orientation;
    m_unitSize = m_metrics->Scale(1.0f);
    m_uiScale = m_metrics->GetUIScale();
    // A bar rebuilt while the strip is active must be bound again, or it would no longer follow
    // the scroll value its thumbnail window uses.
    if (CThumbnailPanelManager* manager = GetThumbnailPanelManager(); manager && m_shown && m_thumbnails &&
                                                                      m_thumbnails->IsScrollBound())
        m_scrollbar->Bind(&manager->scrollValue);
}

// Activating binds the scroll value before the strip joins the others; deactivating leaves them
// first and then unbinds. The range is updated last because its base depends on whether the window
// is bound.
void CThumbPanel::SetActive(bool active) {
    m_shown = m_laidOut = m_counting = active;
    CThumbnailPanelManager* manager = GetThumbnailPanelManager();
    if (active) {
        if (manager) {
            if (m_thumbnails) m_thumbnails->BindScrollValue(&manager->scrollValue);
            if (m_scrollbar) m_scrollbar->Bind(&manager->scrollValue);
        }
        if (m_thumbnails) m_thumbnails->JoinStrips(true);
    } else {
        if (m_thumbnails) {
            m_thumbnails->JoinStrips(false);
            m_thumbnails->BindScrollValue(nullptr);
        }
        if (m_scrollbar) m_scrollbar->Bind(nullptr);
        if (onDeactivated) onDeactivated();
    }
    UpdateScrollRange();
}

void CThumbPanel::AttachThumbnails() {
    CStudyPanel::AttachThumbnails();
    if (!m_thumbnails) return;
    if (!m_thumbnails->onContentChanged) m_thumbnails->onContentChanged = [this] { UpdateScrollRange(); };
    // Needed even with the callback set, since a window created just now got its content before
    // the callback existed.
    UpdateScrollRange();
}

void CThumbPanel::DetachThumbnails() {
    // The marks were made from the window's study items, so they are removed before the window
    // lets go of the studies.
    if (m_scrollbar) m_scrollbar->RemoveAllStudyData();
    CStudyPanel::DetachThumbnails();
}

int CThumbPanel::GetPreferredThickness() const {
    const bool vertical = m_orientation != 1;
    const int thickness = m_thumbnails ? m_thumbnails->PaneExtent() : 128;
    const int item = m_thumbnails ? m_thumbnails->ContentLength() : 128;
    const RECT r = GetSafeHwnd() ? GetClientRect() : RECT{};
    const int length = vertical ? r.Height() : r.Width();
    const CThumbnailPanelManager* manager = GetThumbnailPanelManager();
    const bool spanning = manager && manager->IsSmartScrollActive();
    // With a line of 128, scale 1 and a strip 600 long, content of 500 gives 128 and content of
    // 900 gives 144. Spanning adds the bar even to short content.
    if (item <= length && !spanning) return thickness;
    return thickness + ScrollbarThickness();
}

int CThumbPanel::DragResize(int from, int to, bool apply) {
    if (!m_shown) return 0;
    CThumbnailPanelManager* manager = GetThumbnailPanelManager();
    int count = 0;
    if (manager && manager->SettingsCounter() > 0) {
        // While settings are being applied the strip keeps its stored count.
        count = manager->GetMode() != 0 ? manager->RequestedSize() : 0;
    } else {
        const int L = m_thumbnails ? m_thumbnails->PaneExtent() : 128;
        int a = 0, b = 0;
        if (L > 0) {
            // Both ends snap to the nearest line count after taking off 7 pixels. With L = 128, a
            // drag from 135 to 100 gives 1 for both, but its 35 pixels exceed the quarter line of
            // 32, so b becomes 0 and the strip collapses. A drag to 103 moves exactly 32 and
            // changes nothing.
            a = (from - 7 + L / 2) / L;
            b = (to - 7 + L / 2) / L;
            // A drag of more than a quarter line moves one line that way.
            if (a == b && std::abs(to - from) > L / 4) b = to > from ? a + 1 : a - 1;
        }
        count = std::clamp(b, 0, kMaximumCount);
    }
    const int result = count > 0 ? GetPreferredThickness() : 0;
    // Without apply the call is a preview: the thickness is answered and the manager's count
    // stays.
    if (m_counting && apply && manager) manager->SetStripSize(count);
    return result;
}

int CThumbPanel::OnMetricsChanged(bool force) {
    if (!m_shown) return 0;
    const int unit = m_metrics ? m_metrics->Scale(1.0f) : 0;
    const float scale = m_metrics ? m_metrics->GetUIScale() : 0.0f;
    if (force || unit != m_unitSize || scale != m_uiScale) {
        // The thumbnails take the new metrics first and the range is computed last, since it reads
        // lengths from the window after it has been laid out and placed.
        if (m_thumbnails) m_thumbnails->SetMetrics(m_metrics);
        MakeScrollbar();
        PlaceChildren();
        UpdateScrollRange();
    }
    const CThumbnailPanelManager* manager = GetThumbnailPanelManager();
    return manager && manager->GetMode() != 0 && manager->StripSize() > 0 ? GetPreferredThickness() : 0;
}

void CThumbPanel::PlaceChildren() {
    // Moving a child sends its size message at once, and the content change this may report leads
    // back here through UpdateScrollRange. The flag stops that loop in both methods.
    if (m_placing || !GetSafeHwnd()) return;
    m_placing = true;
    // The flow turned: the bar turns with it.
    if (m_scrollbar && m_barOrientation != m_orientation) MakeScrollbar();
    const RECT r = GetClientRect();
    const int t = ScrollbarThickness();
    HWND bar = m_scrollbar ? m_scrollbar->GetSafeHwnd() : nullptr;
    // Reads the bar's own style bit. IsWindowVisible would also answer false while a parent is
    // hidden, and the bar would lose its room.
    const bool barShown = bar && (GetWindowLongPtr(bar, GWL_STYLE) & WS_VISIBLE) != 0;
    const int room = barShown ? t : 0;
    const bool vertical = m_orientation != 1;
    if (m_thumbnails && m_thumbnails->GetSafeHwnd()) {
        if (vertical)
            MoveWindow(m_thumbnails->GetSafeHwnd(), 0, 0, std::max(0, r.Width() - room), r.Height(), TRUE);
        else
            MoveWindow(m_thumbnails->GetSafeHwnd(), 0, 0, r.Width(), std::max(0, r.Height() - room), TRUE);
    }
    // A hidden bar is moved as well, so it is already in place when it is shown.
    if (bar) {
        if (vertical)
            MoveWindow(bar, std::max(0, r.Width() - t), 0, t, r.Height(), TRUE);
        else
            MoveWindow(bar, 0, std::max(0, r.Height() - t), r.Width(), t, TRUE);
    }
    m_placing = false;
}

void CThumbPanel::UpdateScrollRange() {
    if (!m_scrollbar || !m_thumbnails || m_placing) return;
    if (m_barOrientation != m_orientation) PlaceChildren();
    // PlaceChildren may have rebuilt the bar, and a failed rebuild leaves none.
    if (!m_scrollbar) return;
    const int visible = m_thumbnails->VisibleLength();
    if (visible <= 0) return;
    const CThumbnailPanelManager* manager = GetThumbnailPanelManager();
    // Past the manager's applied offset the shared value is this strip's.
    const int base = manager && m_thumbnails->IsScrollBound()
                         ? static_cast<int>(std::lround(manager->AppliedOffset() * m_thumbnails->StripScale()))
                         : 0;
    // With a base of 300, a largest offset of 500 and 400 visible, the content is 1200, so the bar
    // can travel 800: the base plus the window's own offset.
    const int content = base + m_thumbnails->MaxScrollOffset() + visible;
    const bool changed = m_scrollbar->SetRange(content, visible, m_thumbnails->StripScale());
    // The marks are renewed even when the range stays the same, as the studies behind it may
    // differ.
    AddScrollMarks();
    // Also ends the round trip: updating the frames can resize this panel, which calls this method
    // again, and an unchanged range stops here.
    if (!changed) return;
    PlaceChildren();
    // The bar came or went: the frames' panes take its thickness or give it back.
    if (CThumbnailPanelManager* m = GetThumbnailPanelManager(); m && m_shown) m->UpdateFrames();
}

// Needs both the bar and the thumbnail window; UpdateScrollRange, its caller, has tested them.
void CThumbPanel::AddScrollMarks() {
    m_scrollbar->RemoveAllStudyData();
    const bool vertical = m_orientation != 1;
    // Turns client positions into positions in the content, so the marks do not depend on how far
    // the strip is scrolled.
    const int shift = m_thumbnails->StripStart() + m_thumbnails->ScrollOffset();
    std::vector<std::pair<int, CPanelStudy*>> starts;
    for (CPanelStudy* study : m_thumbnails->StudyItems()) {
        const RECT r = m_thumbnails->ClientRectOf(study);
        starts.emplace_back((vertical ? r.top : r.left) + shift, study);
    }
    if (starts.empty()) return;
    m_scrollbar->SetStudyOffset(-starts.front().first);
    for (size_t i = 0; i < starts.size(); ++i) {
        const int extent = vertical ? starts[i].second->GetSize().cy : starts[i].second->GetSize().cx;
        // A mark reaches to the next study's start, gaps included, and the last one uses its own
        // extent. Starts of 10, 210 and 500 with a last extent of 150 give 200, 290 and 150, with
        // a study offset of -10.
        const int count = i + 1 < starts.size() ? starts[i + 1].first - starts[i].first : extent;
        m_scrollbar->AddStudyData(std::max(0, count), starts[i].second->Entry().study);
    }
}

// Does not call the base version, which would stretch the thumbnail window over the bar. The sizes
// passed in are ignored because PlaceChildren reads the client area itself.
void CThumbPanel::OnSize(UINT kind, int, int) {
    Default();
    HWND parent = GetParent(GetSafeHwnd());
    if (kind == SIZE_MINIMIZED || (parent && IsIconic(parent))) return;
    PlaceChildren();
    UpdateScrollRange();
}
