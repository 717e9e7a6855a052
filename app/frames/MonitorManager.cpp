/*
 * Draws a strip of numbered page boxes with a plus box after them, and lets the user choose which
 * pages are shown, drag that choice along, add a page or ask for a page's removal. The page count
 * and the first shown page belong to the collection; the strip binds to them, changes them through
 * Set and resizes or repaints in OnInputDataChanged. Create must come first, since PageCount and
 * FirstShownPage answer 0 while unbound. OnMouseMove sets the hover state that the left button's
 * handlers act on and Paint shows.
 */
#include "app/frames/MonitorManager.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "layout/GridCollection.h"
#include "layout/VirtualHP.h"
#include "platform/Display.h"
#include "platform/Window.h"
#include "widgets/ToolbarMetrics.h"

namespace {

gfx::Color Colour(const IToolbarMetrics* metrics, int entry, COLORREF fallback, BYTE alpha = 255) {
    return gfx::Color::FromCOLORREF(metrics ? KitColorRef(*metrics, entry) : fallback, alpha);
}

gfx::RectF F(const RECT& r) { return {float(r.left), float(r.top), float(r.right - r.left), float(r.bottom - r.top)}; }

}  // namespace

CMonitorManager::~CMonitorManager() {
    m_pageCount.Unbind();
    m_firstShown.Unbind();
}

int CMonitorManager::PageCount() const {
    return m_pageCount.GetSource() ? std::max(0, int(m_pageCount.GetSource()->GetValue())) : 0;
}

int CMonitorManager::Shown() const {
    // One page per grid view in use: the frames join the collection one by one.
    const int views = m_collection ? m_collection->GetViewCount() : 0;
    // Never below 1. With a collection its view count decides and m_shownPages is ignored, so a
    // collection without views still counts as one page shown.
    return std::max(1, std::max(views, m_collection ? 0 : m_shownPages));
}

int CMonitorManager::FirstShownPage() const {
    return m_firstShown.GetSource() ? std::max(0, int(m_firstShown.GetSource()->GetValue())) : 0;
}

// At unit 32 and scale 1 this gives box 24, gap 5, height 32 and top 8, so the boxes repeat every
// 29 pixels. The | 1 makes the gap odd and thus never zero, and the height is at least the box, so
// m_top is not negative.
void CMonitorManager::ComputeGeometry() {
    const float unit = m_metrics ? static_cast<float>(m_metrics->Scale(1.0f)) : 32.0f;
    m_box = std::max(4, static_cast<int>(std::lround(unit * m_scale * 24.0f / 32.0f)));
    m_gap = static_cast<int>(std::lround(unit * m_scale * 4.0f / 32.0f)) | 1;
    m_height = std::max(m_box, static_cast<int>(std::lround(unit * m_scale)));
    m_top = m_height - m_box;
}

bool CMonitorManager::Create(HWND parent, int right, int top, int shownPages, int ownMonitor,
                             const IToolbarMetrics* metrics, float scale, CGridCollection& collection,
                             IMonitorManagerCallback* callback) {
    m_metrics = metrics;
    m_scale = scale;
    m_callback = callback;
    m_shownPages = std::max(1, shownPages);
    m_collection = &collection;
    m_ownMonitor = std::max(0, ownMonitor);
    m_pageCount.Bind(&collection.PageCount());
    m_firstShown.Bind(&collection.FirstShownPage());
    ComputeGeometry();
    m_right = right;
    m_stripTop = top;
    if (!EnsureClass(kClassName, CS_OWNDC | CS_HREDRAW | CS_VREDRAW)) return false;
    const int w = StripWidth();
    // The right edge is the fixed one, here and in Resize: a wider strip grows to the left.
    if (!CreateEx(0, kClassName, "", WS_CHILD | WS_VISIBLE, RECT{right - w, top, right, top + m_height}, parent, 0))
        return false;
    m_back = std::make_unique<gfx::CBitmap>(std::max(1, w), m_height);
    Redraw();
    return true;
}

void CMonitorManager::Reposition(int right, int top) {
    m_right = right;
    m_stripTop = top;
    Resize();
}

void CMonitorManager::Resize() {
    if (!GetSafeHwnd()) return;
    const int w = StripWidth();
    if (!m_back || m_back->Width() != w || m_back->Height() != m_height)
        m_back = std::make_unique<gfx::CBitmap>(std::max(1, w), m_height);
    MoveWindow(GetSafeHwnd(), m_right - w, m_stripTop, w, m_height, TRUE);
    Redraw();
}

void CMonitorManager::Redraw() {
    if (GetSafeHwnd()) InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
}

void CMonitorManager::UpdateFrames(int frames, int ownMonitor) {
    frames = std::max(1, frames);
    if (frames != m_shownPages) {
        // A frame more needs a page of its own before the pages show again.
        if (PageCount() < frames) SetPageCount(frames);
        m_shownPages = frames;
    }
    m_ownMonitor = ownMonitor < PageCount() ? std::max(0, ownMonitor) : std::max(0, PageCount() - 1);
    Redraw();
}

void CMonitorManager::SetPageCount(int n) {
    if (n == PageCount() || !m_pageCount.GetSource()) return;
    // Without an active screen there is no page to add.
    if (m_collection && !m_collection->GetActiveVirtualHPObject()) return;
    // The target can only raise the count: with a smaller n the loop below does not run, and no
    // page is removed.
    const int target = std::min(kMaxPages, std::max(n, Shown()));
    // The collection adds one page per raise (told through the strip's own
    // holder), so the count goes up a page at a time; a refused page ends it.
    while (PageCount() < target) {
        const int before = PageCount();
        m_pageCount.Set(before + 1);
        if (PageCount() <= before) break;
        // The bound count and the active screen's own count both have to rise: with before at 2,
        // each must report 3 or more.
        if (m_collection && m_collection->GetActiveVirtualHPObject() &&
            m_collection->GetActiveVirtualHPObject()->GetPageCount() <= before)
            break;
    }
    Resize();
}

void CMonitorManager::OnInputDataChanged(uint32_t id) {
    // Ids with this bit are dropped without a repaint or a callback. Of the others, only the page
    // count leads to a new strip width.
    if (id & kInputDataEnabledBit) return;
    if (m_pageCount.GetSource() && id == m_pageCount.GetSource()->GetId()) Resize();
    else Redraw();
    if (m_callback) m_callback->OnStripWidthChanged();
}

// With box 24, gap 5 and top 8, box 0 spans 3-26 by 4-28 and box 1 starts at 32. An i equal to
// PageCount gives the place of the plus box.
RECT CMonitorManager::BoxRect(int i) const {
    const int x = m_gap / 2 + i * (m_box + m_gap) + 1, y = m_top / 2;
    return RECT{x, y, x + m_box - 1, y + m_box};
}

int CMonitorManager::BoxAt(int x) const {
    // A slot is a box with its share of the gap, so there is no dead space between boxes: at step
    // 29, x 28 is page 0 and x 29 is page 1. The plus box gives -1.
    const int i = x / (m_box + m_gap);
    return i >= 0 && i < PageCount() ? i : -1;
}

void CMonitorManager::SetFirstShown(int page) {
    if (!m_firstShown.GetSource()) return;
    // 5 pages with 2 shown allow 0 to 3; fewer pages than shown leave only 0.
    page = std::clamp(page, 0, std::max(0, PageCount() - Shown()));
    if (page != FirstShownPage()) m_firstShown.Set(page);
    Redraw();
}

void CMonitorManager::OnMouseMove(WPARAM, POINT pt) {
    // Windows drops a leave request once it has fired, so OnMouseLeave clears m_tracking and the
    // next move asks again.
    if (!m_tracking) {
        TRACKMOUSEEVENT tme;
        tme.dwFlags = TME_LEAVE;
        tme.hwndTrack = GetSafeHwnd();
        TrackMouseEvent(&tme);
        m_tracking = true;
    }
    const int step = m_box + m_gap;
    if (m_dragging) {
        // The shown window stays between the first page and the last first page.
        const int first = FirstShownPage(), last = std::max(0, PageCount() - Shown());
        m_dragOffset = std::clamp(int(pt.x - m_dragStart.x), -first * step, (last - first) * step);
        Redraw();
        return;
    }
    const int windowLeft = FirstShownPage() * step, windowRight = windowLeft + std::min(Shown(), PageCount()) * step;
    int mode = kOverBox;
    if (pt.x > step * PageCount()) mode = kOverAdd;
    else if (pt.x > windowLeft && pt.x < windowRight) mode = kOverShown;
    if (mode != m_hover) {
        m_hover = mode;
        SetCursor(LoadCursor(nullptr, mode == kOverAdd ? IDC_HAND : mode == kOverShown ? IDC_SIZEWE : IDC_ARROW));
    }
    const int hovered = BoxAt(pt.x);
    if (hovered != m_hovered) {
        m_hovered = hovered;
        Redraw();
    }
}

void CMonitorManager::OnMouseLeave() {
    m_tracking = false;
    m_hovered = -1;
    m_hover = kOutside;
    Redraw();
}

void CMonitorManager::OnLButtonDown(WPARAM, POINT pt) {
    // A press on the shown window may become a click or a drag; OnLButtonUp decides.
    if (m_hover == kOverShown) {
        m_dragging = true;
        m_dragStart = pt;
        m_dragOffset = 0;
        SetCapture(GetSafeHwnd());
        return;
    }
    // Puts the clicked page on the strip's own monitor: page index 4 with own monitor 1 asks for 3
    // as the first page, which SetFirstShown then limits.
    if (m_hovered >= 0) SetFirstShown(m_hovered - m_ownMonitor);
}

void CMonitorManager::OnLButtonUp(WPARAM, POINT pt) {
    if (m_dragging) {
        m_dragging = false;
        ReleaseCapture();
        const int step = m_box + m_gap;
        if (pt.x == m_dragStart.x && pt.y == m_dragStart.y) {
            if (m_hovered >= 0) SetFirstShown(m_hovered - m_ownMonitor);
        } else {
            // Whole boxes, half a box and half a gap away from zero.
            const int half = m_box / 2 + m_gap / 2;
            // Integer division cuts towards zero, so a negative offset is turned positive first to
            // round alike. Box 24 and gap 5 give a half of 14: offsets 15 and -15 move one page,
            // 14 and -14 none.
            const int boxes = m_dragOffset >= 0 ? (m_dragOffset + half) / step : -((-m_dragOffset + half) / step);
            // Cleared before the first page changes, so that no repaint adds the old offset to the
            // new position.
            m_dragOffset = 0;
            SetFirstShown(FirstShownPage() + boxes);
        }
        m_dragOffset = 0;
        Redraw();
        return;
    }
    // m_hover dates from the last move, so the release point is tested again.
    if (m_hover == kOverAdd && pt.x > (m_box + m_gap) * PageCount()) {
        if (PageCount() >= kMaxPages || !m_pageCount.GetSource()) return;
        m_pageCount.Set(PageCount() + 1);
        // Brings the new last page into view: going from 5 to 6 pages with 2 shown makes 4 the
        // first.
        SetFirstShown(PageCount() - Shown());
        Resize();
        if (m_callback) m_callback->OnStripWidthChanged();
    }
}

void CMonitorManager::OnRButtonUp(WPARAM, POINT pt) {
    // With no more pages than shown ones the click is ignored. Otherwise the strip only reports
    // the page, and removing it is left to the callback.
    if (m_dragging || pt.x > (m_box + m_gap) * PageCount() || PageCount() <= Shown()) return;
    const int page = BoxAt(pt.x);
    if (page >= 0 && m_callback) m_callback->OnRemovePage(page);
}

void CMonitorManager::Paint(gfx::CGraphics& g) {
    const int w = m_back ? m_back->Width() : 0, n = PageCount();
    const gfx::Color panel = Colour(m_metrics, kToolbarBackgroundDarkColor, RGB(60, 60, 60));
    const gfx::Color hot = Colour(m_metrics, kToolbarHotColor, RGB(200, 120, 40));
    const gfx::Color line = Colour(m_metrics, kToolbarTextColor, RGB(230, 230, 230));
    const COLORREF light = m_metrics ? KitColorRef(*m_metrics, kToolbarBackgroundLightColor) : RGB(120, 120, 120);
    g.SetSmoothingMode(gfx::SmoothingMode::None);
    g.FillRectangle(gfx::Color(panel.R() / 2, panel.G() / 2, panel.B() / 2), {0, 0, float(w), float(m_height)});
    g.SetSmoothingMode(gfx::SmoothingMode::AntiAlias);
    const gfx::CFont font("Microsoft Sans Serif", std::max(6.0f, m_box * 0.55f));
    // Runs one past the last page: the extra turn draws the plus box, dimmed and without an
    // outline once kMaxPages is reached.
    for (int i = 0; i <= n; ++i) {
        const RECT r = BoxRect(i);
        if (i < n) {
            g.FillRectangle(i == m_hovered ? hot : panel, F(r));
            g.DrawRectangle(line, 1.0f, F(r));
            g.DrawStringCentred(std::to_string(i + 1), font, {(r.left + r.right) / 2.0f, (r.top + r.bottom) / 2.0f}, line);
        } else {
            g.FillRectangle(gfx::Color::FromCOLORREF(light, n < kMaxPages ? 255 : 0x7f), F(r));
            if (n < kMaxPages) g.DrawRectangle(line, 1.0f, F(r));
            g.DrawStringCentred("+", font, {(r.left + r.right) / 2.0f, (r.top + r.bottom) / 2.0f}, line);
        }
    }
    // The page on the strip's own monitor.
    if (const int own = FirstShownPage() + m_ownMonitor; own < n) {
        RECT r = BoxRect(own);
        g.DrawRectangle(hot, 1.0f, {float(r.left - 1), float(r.top - 1), float(r.right - r.left + 2), float(r.bottom - r.top + 2)});
    }
    // The window of the shown pages.
    const int step = m_box + m_gap;
    // The drag offset moves just this frame; the bound first page changes at the release.
    const float left = float(FirstShownPage() * step + m_dragOffset), width = float(std::min(Shown(), n) * step);
    g.FillRectangle(gfx::Color(0x60, hot.R(), hot.G(), hot.B()), {left, 0, width, float(m_height)});
    const gfx::Color frame((line.R() + panel.R()) / 2, (line.G() + panel.G()) / 2, (line.B() + panel.B()) / 2);
    g.DrawRectangle(frame, 1.0f, {left, 0, width - 1, float(m_height - 1)});
    g.DrawLine(frame, 1.0f, {0, float(m_height - 1)}, {left, float(m_height - 1)});
    g.DrawLine(frame, 1.0f, {left + width, float(m_height - 1)}, {float(w), float(m_height - 1)});
}

void CMonitorManager::OnPaint(HDC hdc, const PAINTSTRUCT&) {
    if (!m_back) return;
    {
        // Painted off screen first, so a half-drawn strip does not show. The inner scope ends this
        // drawing before the bitmap serves as the source.
        gfx::CGraphics back(*m_back);
        if (back.Ok()) Paint(back);
    }
    gfx::CGraphics g(hdc);
    if (g.Ok()) g.DrawImage(*m_back, 0.0f, 0.0f);
}
