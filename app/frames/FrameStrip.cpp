/*
 * Draws a frame's strip with tabs at the left, an optional status text and the minimise, maximise
 * and close buttons at the right, and lets its free area drag the frame. ButtonRect is the base of
 * the layout: hit tests, painting, the status area and the width of the tabs all derive from it. A
 * press either arms a button in m_pressed or starts a drag from m_anchor. Both take the mouse
 * capture, and OnLButtonUp tells them apart by m_dragging.
 */
#include "app/frames/FrameStrip.h"

#include <algorithm>

#include "platform/Graphics.h"
#include "widgets/ToolbarMetrics.h"

namespace {
constexpr const char* kStripClass = "QVFrameStrip";
}

CFrameStrip::CFrameStrip(const IToolbarMetrics* metrics) : m_metrics(metrics) {}

CFrameStrip::~CFrameStrip() {
    // The tab control goes while its parent window and its owner, this object, still exist.
    m_tabs.reset();
    DestroyWindow();
}

bool CFrameStrip::Create(HWND frame, const RECT& rect) {
    EnsureClass(kStripClass);
    if (!CreateEx(0, kStripClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, rect, frame)) return false;
    m_tabs = std::make_unique<CTabControl>();
    if (!m_tabs->Create(RECT{0, 0, 1, 1}, GetSafeHwnd())) return false;
    m_tabs->SetOwner(this);
    // Colours the tabs and also gives them their real size, since they were created at 1 by 1.
    SetMetrics(m_metrics);
    return true;
}

void CFrameStrip::SetMetrics(const IToolbarMetrics* metrics) {
    m_metrics = metrics;
    // Without metrics the tab control keeps the colours it has; the layout below runs either way.
    if (m_tabs && m_metrics) {
        const gfx::Color dark = KitColor(*m_metrics, kToolbarBackgroundDarkColor);
        const gfx::Color light = KitColor(*m_metrics, kToolbarBackgroundLightColor);
        const gfx::Color text = KitColor(*m_metrics, kToolbarTextColor);
        m_tabs->SetColor(CTabControl::kBackground, dark);
        m_tabs->SetColor(CTabControl::kFill, light);
        m_tabs->SetColor(CTabControl::kSelectedFill, light);
        m_tabs->SetColor(CTabControl::kText, text);
        m_tabs->SetColor(CTabControl::kSelectedText, text);
        m_tabs->SetColor(CTabControl::kHover, KitColor(*m_metrics, kToolbarHotColor));
    }
    LayoutTabs();
    InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
}

void CFrameStrip::SetActive(bool active) {
    if (active == m_active) return;
    m_active = active;
    InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
}

RECT CFrameStrip::ButtonRect(EButton button) const {
    const RECT r = GetClientRect();
    const int side = r.Height();
    // Buttons are squares as high as the strip, counted from the right edge. In a strip 400 wide
    // and 24 high the last one spans 376 to 400 and the one before it 352 to 376.
    const int right = r.right - (kButtonCount - 1 - button) * side;
    return RECT{right - side, 0, right, side};
}

CFrameStrip::EButton CFrameStrip::ButtonAt(POINT p) const {
    for (int b = 0; b < kButtonCount; ++b)
        if (ButtonRect(static_cast<EButton>(b)).Contains(p)) return static_cast<EButton>(b);
    return kNone;
}

RECT CFrameStrip::StatusRect() const {
    // An empty rectangle means no room is reserved, and LayoutTabs then runs the tabs up to the
    // buttons.
    if (m_status.empty() || !IsWindow()) return RECT{};
    const RECT r = GetClientRect();
    // In a very narrow strip the buttons start left of 0, so the edge is clamped. The width is the
    // smaller of a third of the space and four strip heights: with buttons from 328 and a height
    // of 24 that is 96, with buttons from 150 it is 50.
    const int right = std::max(0, static_cast<int>(ButtonRect(kMinimise).left));
    // Room for "Loaded 100 %" in the strip's small font, whatever the text now,
    // so that the tabs do not move while the figure grows.
    const int width = std::min(right / 3, r.Height() * 4);
    return RECT{right - width, 0, right, r.Height()};
}

void CFrameStrip::SetStatusText(const std::string& text) {
    if (text == m_status) return;
    // The room depends on whether there is a text, not on its length, so the tabs are laid out
    // again only when it appears or vanishes. m_status must be set before that, because StatusRect
    // reads it.
    const bool roomChanged = text.empty() != m_status.empty();
    m_status = text;
    if (roomChanged) LayoutTabs();
    InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
}

void CFrameStrip::LayoutTabs() {
    if (!m_tabs || !IsWindow()) return;
    const RECT r = GetClientRect();
    const RECT status = StatusRect();
    const int right = std::max(0, static_cast<int>(status.Width() > 0 ? status.left : ButtonRect(kMinimise).left));
    MoveWindow(m_tabs->GetSafeHwnd(), 0, 0, right, r.Height(), TRUE);
}

void CFrameStrip::OnSize(UINT kind, int cx, int cy) {
    Default();
    if (kind != SIZE_MINIMIZED && cx > 0 && cy > 0) LayoutTabs();
}

void CFrameStrip::OnPaint(HDC hdc, const PAINTSTRUCT&) {
    const RECT r = GetClientRect();
    gfx::CGraphics g(hdc);
    const gfx::Color dark = m_metrics ? KitColor(*m_metrics, kToolbarBackgroundDarkColor) : gfx::Color(16, 13, 11);
    const gfx::Color text = m_metrics ? KitColor(*m_metrics, kToolbarTextColor) : gfx::Color(220, 220, 220);
    // An inactive frame's glyphs are dimmed.
    const gfx::Color glyph = m_active ? text : gfx::Color(160, text.R(), text.G(), text.B());
    g.FillRectangle(dark, gfx::RectF{0, 0, static_cast<float>(r.Width()), static_cast<float>(r.Height())});
    g.SetSmoothingMode(gfx::SmoothingMode::AntiAlias);
    // The font comes from the metrics, so without them no text is drawn. A quarter of the strip
    // height stays free between the right-aligned text and the buttons.
    if (const RECT status = StatusRect(); status.Width() > 0 && m_metrics) {
        gfx::StringFormat f;
        f.align = gfx::StringAlignment::Far;
        f.lineAlign = gfx::StringAlignment::Center;
        f.noWrap = true;
        f.ellipsis = true;
        const float margin = static_cast<float>(r.Height()) / 4;
        g.DrawString(m_status, m_metrics->GetSmallFont(),
                     gfx::RectF{static_cast<float>(status.left), 0, status.Width() - margin,
                                static_cast<float>(r.Height())},
                     f, text);
    }
    HWND frame = GetParent(GetSafeHwnd());
    const bool zoomed = frame && IsZoomed(frame);
    for (int b = 0; b < kButtonCount; ++b) {
        const RECT br = ButtonRect(static_cast<EButton>(b));
        const float side = static_cast<float>(br.Height());
        // The glyph box is 0.32 of the button with 0.34 on either side, which centres it. The pen
        // below is 1 pixel up to a side of 24 and 2 at 48.
        const float x = static_cast<float>(br.left) + side * 0.34f, y = side * 0.34f, s = side * 0.32f;
        const float pen = std::max(1.0f, side / 24.0f);
        switch (b) {
            case kMinimise: g.DrawLine(glyph, pen, {x, y + s}, {x + s, y + s}); break;
            case kMaximise:
                if (zoomed) {
                    // A zoomed frame shows the restore glyph: a smaller square in front and two
                    // edges of another behind it.
                    g.DrawRectangle(glyph, pen, {x, y + s * 0.25f, s * 0.75f, s * 0.75f});
                    g.DrawLine(glyph, pen, {x + s * 0.25f, y}, {x + s, y});
                    g.DrawLine(glyph, pen, {x + s, y}, {x + s, y + s * 0.75f});
                } else {
                    g.DrawRectangle(glyph, pen, {x, y, s, s});
                }
                break;
            case kClose:
                g.DrawLine(glyph, pen, {x, y}, {x + s, y + s});
                g.DrawLine(glyph, pen, {x + s, y}, {x, y + s});
                break;
            default: break;
        }
    }
}

void CFrameStrip::OnLButtonDown(WPARAM, POINT p) {
    m_pressed = ButtonAt(p);
    if (m_pressed != kNone) {
        // With the capture, the release arrives here even when the pointer has left the strip, so
        // m_pressed gets cleared.
        SetCapture(GetSafeHwnd());
        return;
    }
    // BeginDrag works in screen coordinates, because client coordinates shift as the frame moves.
    ClientToScreen(GetSafeHwnd(), &p);
    BeginDrag(p);
}

void CFrameStrip::OnTabStripBackgroundPress(UINT, POINT screen) { BeginDrag(screen); }

void CFrameStrip::BeginDrag(POINT screen) {
    // A second press during a drag must not reset the anchor, and without a parent there is
    // nothing to move.
    if (m_dragging || !GetParent(GetSafeHwnd())) return;
    // The button is up again already (a click sent as one press and release):
    // its release went where the pointer was, not here, and nothing is dragged.
    if (!(GetAsyncKeyState(VK_LBUTTON) & 0x8000)) return;
    m_anchor = screen;
    m_dragging = true;
    // Needed above all when the press came through the tab control, as further moves would
    // otherwise go to that window.
    SetCapture(GetSafeHwnd());
    SetCursor(LoadCursor(nullptr, IDC_SIZEALL));
}

void CFrameStrip::OnMouseMove(WPARAM keys, POINT) {
    if (!m_dragging) return;
    // A release that reached another window still ends the drag.
    if (!(keys & MK_LBUTTON)) {
        EndDrag();
        return;
    }
    // The strip moves with the frame: the pointer on the screen is what counts.
    POINT screen{};
    GetCursorPos(&screen);
    DragTo(screen);
}

void CFrameStrip::DragTo(POINT screen) {
    // No travel since the last step, so a zoomed frame is not restored by a mere click.
    if (screen == m_anchor) return;
    HWND frame = GetParent(GetSafeHwnd());
    RECT now{};
    GetWindowRect(frame, &now);
    if (IsZoomed(frame)) {
        // Restored at its normal size under the pointer: a point grabbed near
        // an end of the strip keeps its distance from that end, one in the
        // middle comes to the middle of the frame.
        WINDOWPLACEMENT placement;
        GetWindowPlacement(frame, &placement);
        const int w = placement.rcNormalPosition.Width(), h = placement.rcNormalPosition.Height();
        const int fromLeft = m_anchor.x - now.left, fromRight = now.right - m_anchor.x;
        // With a normal width of 800, a frame zoomed over 0 to 1920 and grabbed at 1800 has 120 to
        // its right edge. A pointer now at 1790 gives left 1790 + 120 - 800 = 1110, so the right
        // edge lands at 1910, again 120 away.
        int left = screen.x - w / 2;
        if (fromLeft < w / 2) left = screen.x - fromLeft;
        else if (fromRight < w / 2) left = screen.x + fromRight - w;
        // Restoring puts the frame at its old normal position, so the move under the pointer has
        // to follow. Later steps then take the other branch.
        ShowWindow(frame, SW_RESTORE);
        SetWindowPos(frame, nullptr, left, now.top, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
        // The frame moves by the pointer's travel: from anchor (500, 10) to (520, 15), a frame at
        // (100, 50) goes to (120, 55).
        SetWindowPos(frame, nullptr, now.left + screen.x - m_anchor.x, now.top + screen.y - m_anchor.y, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // The next step measures from here, as the frame has already made this one.
    m_anchor = screen;
}

void CFrameStrip::EndDrag() {
    if (!m_dragging) return;
    // Cleared before ReleaseCapture, which calls back into OnCaptureChanged.
    m_dragging = false;
    if (GetCapture() == GetSafeHwnd()) ReleaseCapture();
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
}

void CFrameStrip::OnCaptureChanged(HWND gaining) {
    // Losing the capture to another window ends the drag; taking it again for this strip does not.
    if (gaining != GetSafeHwnd()) m_dragging = false;
}

void CFrameStrip::OnLButtonUp(WPARAM, POINT p) {
    if (m_dragging) {
        EndDrag();
        return;
    }
    // Copied and cleared first, so every way out leaves no button armed. The command runs only if
    // the release falls on the button that was pressed; sliding off cancels it.
    const EButton pressed = m_pressed;
    m_pressed = kNone;
    if (GetCapture() == GetSafeHwnd()) ReleaseCapture();
    if (pressed == kNone || ButtonAt(p) != pressed) return;
    HWND frame = GetParent(GetSafeHwnd());
    if (!frame) return;
    // Close is the starting value and the other two buttons replace it. The frame's state at
    // release decides between restore and maximise.
    WPARAM command = SC_CLOSE;
    if (pressed == kMinimise) command = SC_MINIMIZE;
    else if (pressed == kMaximise) command = IsZoomed(frame) ? SC_RESTORE : SC_MAXIMIZE;
    // The frame may go with the command: nothing of this object is used after it.
    PostMessage(frame, WM_SYSCOMMAND, command, 0);
}
