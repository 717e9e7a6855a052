/*
 * Runs the glass from window messages. A press, a drag step or a placement by the family ends in
 * ShowAt or AttachToPanel, which look up the panel under the client centre, hang the glass there
 * and pass the relative centre to the smart link. OnPaint then finds the view under the centre
 * again and has its tile rendered at the glass's factor. m_nState tells hidden, shown and dragged
 * apart, while m_bSizing and m_bCreating mark size changes made by the code so that they are not
 * taken for the user's. m_nUnitSize ties pixel sizes to the monitor, and the panel host carries
 * changes to the other glasses.
 */
#include "viewport/MagnifierWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/Display.h"
#include "platform/Graphics.h"
#include "platform/MessageQueue.h"
#include "platform/OffscreenBitmap.h"
#include "settings/ColorSettings.h"
#include "viewport/ImagePanel.h"
#include "viewport/ImagePanelHost.h"
#include "viewport/SmartLink.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"
#include "imaging/ProcessedImage.h"
#include "widgets/ToolbarMetrics.h"

namespace {

constexpr char kClassName[] = "TQMAGWINDOW";
constexpr int kLargest = 800;
constexpr int kIconSize = 32, kFontSize = 20;

// Cuts toward zero, so 12.9 gives 12 and -12.9 gives -12. The clamp comes before the cast because
// converting a double outside the integer's range is undefined; a value that is not finite gives
// 0.
int32_t Trunc(double v) {
    if (!std::isfinite(v)) return 0;
    return static_cast<int32_t>(std::clamp(v, -1e9, 1e9));
}

// The right and bottom edges lie outside, as usual for a RECT. An empty rectangle holds no point,
// which matters for m_rcCloseButton before the first paint.
bool Contains(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

}  // namespace

CMagnifierWindow::~CMagnifierWindow() {
    // The pointer and the capture are given back while the window still exists, since EndDrag
    // compares the capture with its handle. The panel and the host drop their links to the glass
    // before the window goes.
    EndDrag();
    if (m_pPanel != nullptr) m_pPanel->DetachMagnifier(this);
    // A master hands its family to its first follower.
    ImagePanelHostOrDefault().MagnifierDestroyed(*this);
    DestroyWindow();
}

bool CMagnifierWindow::Create(SIZE size, double zoom, int largest) {
    // Not-a-number would pass through std::clamp unchanged, hence the test for a finite value
    // first.
    m_dZoom = std::isfinite(zoom) ? std::clamp(zoom, 1.0, 20.0) : 3.0;
    // The upper limit never falls below kLargest: a largest of 600 gives sides of 160 to 800, one
    // of 1200 gives 240 to 1200. The lower limit is derived from the upper one, so the clamps
    // below get their bounds in order.
    m_nMaxSize = std::max(largest, kLargest);
    m_nMinSize = m_nMaxSize / 5;
    const int w = std::clamp(int(size.cx), m_nMinSize, m_nMaxSize), h = std::clamp(int(size.cy), m_nMinSize, m_nMaxSize);
    // Without CS_DBLCLKS the window would get no double clicks, and OnLButtonDblClk would not run.
    // The redraw styles repaint the whole face on a size change, as the close button moves with
    // the right edge.
    EnsureClass(kClassName, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW);
    m_bCreating = true;
    const bool made = CreateEx(WS_EX_TOPMOST, kClassName, "", WS_POPUP, RECT{0, 0, w, h}, nullptr);
    m_bCreating = false;
    return made;
}

bool CMagnifierWindow::ResizeInUnits(double width, double height) {
    // The unit stays at -1 until SetUnitSize or RescaleFor gives one; before that a size in units
    // has no meaning in pixels and is refused.
    if (!IsWindow() || m_nUnitSize <= 0 || !std::isfinite(width) || !std::isfinite(height)) return false;
    // Truncated, within the glass's own limits.
    const int w = std::clamp(int(std::clamp(width * m_nUnitSize, 0.0, 1e6)), m_nMinSize, m_nMaxSize);
    // The product is held to 0 ... 1e6 as a double, so the cast to int stays in range. With a unit
    // of 32, a height of 10.4 gives 332.8 and so 332 pixels.
    const int h = std::clamp(int(std::clamp(height * m_nUnitSize, 0.0, 1e6)), m_nMinSize, m_nMaxSize);
    // The WM_SIZE sent from within SetWindowPos finds this flag set and skips OnSized, which would
    // otherwise size the family again from each member being sized.
    m_bSizing = true;
    SetWindowPos(GetSafeHwnd(), nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSENDCHANGING);
    m_bSizing = false;
    return m_nState != 0;
}

void CMagnifierWindow::ShowAgain() {
    if (!IsWindow() || m_nState == 0) return;
    SetWindowPos(GetSafeHwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
    UpdateWindow(GetSafeHwnd());
}

// The factor is stored without limits, and OnPaint divides by it; LimitMagnifierFactor brings a
// value from outside into range beforehand. An equal factor returns at once, so a listener that
// sets the same factor again causes no further round.
void CMagnifierWindow::SetFactor(double factor) {
    if (factor == m_dZoom) return;
    m_dZoom = factor;
    Redraw();
    ImagePanelHostOrDefault().MagnifierChanged(*this, IImagePanelHost::kMagnifierZoomed);
}

void CMagnifierWindow::SaveSizeInUnits() {
    RECT r{};
    if (!IsWindow() || !GetWindowRect(GetSafeHwnd(), &r)) return;
    // The unit is taken from the monitor under the window's centre, with m_nUnitSize as the
    // fallback. At a scale of 2 the unit is 64, and a window of 640 by 480 is saved as 10 by 7.5.
    const IToolbarMetrics* metrics =
        ImagePanelHostOrDefault().GetMetricsAtPoint(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    const double unit = metrics != nullptr ? 32.0 * metrics->GetUIScale() : double(m_nUnitSize);
    // Written as a negation so that not-a-number is turned away too, along with the -1 of a unit
    // not yet known.
    if (!(unit > 0)) return;
    ImagePanelHostOrDefault().SaveMagnifierSize((r.right - r.left) / unit, (r.bottom - r.top) / unit);
}

void CMagnifierWindow::OnSized() {
    // The user sized this member: the family follows, in units, and the
    // followers are placed again around their centres.
    if (m_nUnitSize > 0) {
        const RECT client = GetClientRect();
        ImagePanelHostOrDefault().ResizeMagnifierFamily(double(client.right - client.left) / m_nUnitSize,
                                                        double(client.bottom - client.top) / m_nUnitSize, *this);
    }
    // Pulling one edge shifts the centre, so another panel may now lie under it and the relative
    // point has changed even though the glass was not moved.
    AttachToPanel(POINT{0, 0}, true);
    SaveSizeInUnits();
    ImagePanelHostOrDefault().MagnifierChanged(*this, IImagePanelHost::kMagnifierSized);
}

// The popup has no sizing frame of its own; these answers make the default window procedure treat
// the outer band as one.
LRESULT CMagnifierWindow::HitTest(POINT screen) const {
    RECT r{};
    if (!GetWindowRect(GetSafeHwnd(), &r) || !Contains(r, screen)) return HTNOWHERE;
    // A thin band along the edges sizes the glass; the close button keeps
    // its corner.
    const int band = std::max(3, m_nUnitSize > 0 ? m_nUnitSize / 8 : 4);
    POINT client = screen;
    ScreenToClient(GetSafeHwnd(), &client);
    if (Contains(m_rcCloseButton, client)) return HTCLIENT;
    const bool left = screen.x < r.left + band, right = screen.x >= r.right - band;
    const bool top = screen.y < r.top + band, bottom = screen.y >= r.bottom - band;
    // Corners are tested before sides, because a corner point also satisfies both side tests and
    // would then size in one direction only.
    if (top && left) return HTTOPLEFT;
    if (top && right) return HTTOPRIGHT;
    if (bottom && left) return HTBOTTOMLEFT;
    if (bottom && right) return HTBOTTOMRIGHT;
    if (left) return HTLEFT;
    if (right) return HTRIGHT;
    if (top) return HTTOP;
    if (bottom) return HTBOTTOM;
    return HTCLIENT;
}

POINT CMagnifierWindow::ClientCentreOnScreen() const {
    const RECT client = GetClientRect();
    POINT centre{(client.right - client.left) / 2, (client.bottom - client.top) / 2};
    ClientToScreen(GetSafeHwnd(), &centre);
    return centre;
}

// Fills in the size in each case, so a caller can centre the window with it even when the answer
// is false. Going from a unit of 32 to 48 turns 320 pixels into 480.
bool CMagnifierWindow::RescaleFor(POINT at, SIZE& size) {
    RECT r{};
    GetWindowRect(GetSafeHwnd(), &r);
    size = SIZE{r.right - r.left, r.bottom - r.top};
    const IToolbarMetrics* metrics = ImagePanelHostOrDefault().GetMetricsAtPoint(at);
    if (metrics == nullptr) return false;
    const int unit = int(32.0 * metrics->GetUIScale() + 0.5);
    if (unit <= 0 || unit == m_nUnitSize) return false;
    if (m_nUnitSize > 0) {
        size.cx = std::max(1, int(double(size.cx) / m_nUnitSize * unit + 0.5));
        size.cy = std::max(1, int(double(size.cy) / m_nUnitSize * unit + 0.5));
    }
    // The first known unit is only taken over: with no earlier unit there is no ratio, so the size
    // stays and the answer is false. Storing the unit also makes a second call for the same
    // monitor return early.
    const bool resized = m_nUnitSize > 0;
    m_nUnitSize = unit;
    return resized;
}

void CMagnifierWindow::ShowAt(POINT screen) {
    if (!IsWindow()) return;
    SIZE size{};
    const bool resized = RescaleFor(screen, size);
    // Besides OnSized, the flag holds off the WM_MOVE branch, which could rescale for the
    // pointer's monitor instead of the one asked for here.
    m_bSizing = true;
    SetWindowPos(GetSafeHwnd(), nullptr, screen.x - size.cx / 2, screen.y - size.cy / 2, size.cx, size.cy,
                 (resized ? 0 : SWP_NOSIZE) | SWP_NOZORDER | SWP_NOACTIVATE);
    m_bSizing = false;
    // Only a hidden glass changes state, so placing one that is being dragged does not end its
    // drag.
    if (m_nState == 0) {
        ShowWindow(GetSafeHwnd(), SW_SHOWNOACTIVATE);
        m_nState = 1;
    }
    InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
    UpdateWindow(GetSafeHwnd());
}

void CMagnifierWindow::Hide() {
    if (m_nState == 0 || !IsWindow()) return;
    // EndDrag comes first, as it turns state 2 into 1; run after the state is cleared it would
    // find no drag to end.
    EndDrag();
    ShowWindow(GetSafeHwnd(), SW_HIDE);
    // Cleared before the host is told: if the family's update calls Hide on this glass again, the
    // test at the top returns at once.
    m_nState = 0;
    // A hidden master takes its followers with it.
    if (m_pMaster == this) ImagePanelHostOrDefault().SyncMagnifierFamily(*this);
    ImagePanelHostOrDefault().MagnifierChanged(*this, IImagePanelHost::kMagnifierHidden);
}

// Gives the centre as fractions of the panel's client area: 200, 150 in a panel of 800 by 600
// gives 0.25, 0.25. On false the panel may still be set (an empty client area), so callers must go
// by the result.
bool CMagnifierWindow::RelativeCentre(CImagePanel*& panel, float& x, float& y) const {
    CTileView* view = GetViewUnderCentre();
    panel = view != nullptr ? view->GetPanel() : nullptr;
    if (panel == nullptr || panel->GetSafeHwnd() == nullptr) return false;
    RECT r{};
    ::GetClientRect(panel->GetSafeHwnd(), &r);
    POINT topLeft{0, 0};
    ClientToScreen(panel->GetSafeHwnd(), &topLeft);
    const POINT c = ClientCentreOnScreen();
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return false;
    x = float(c.x - topLeft.x) / float(w);
    y = float(c.y - topLeft.y) / float(h);
    return true;
}

void CMagnifierWindow::AttachToPanel(POINT offset, bool keepPosition) {
    if (!IsWindow()) return;
    IImagePanelHost& host = ImagePanelHostOrDefault();
    host.SetActiveMagnifier(*this);
    if (!keepPosition && (offset.x != 0 || offset.y != 0)) {
        RECT r{};
        GetWindowRect(GetSafeHwnd(), &r);
        // For a master this move can reach the WM_MOVE branch and change the size for a new
        // monitor, which shifts the centre. The centre is therefore read only afterwards.
        SetWindowPos(GetSafeHwnd(), nullptr, r.left + offset.x, r.top + offset.y, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    CImagePanel* panel = nullptr;
    float x = 0, y = 0;
    if (!RelativeCentre(panel, x, y)) panel = nullptr;
    if (panel != m_pPanel) {
        // The old panel lets go before the new one takes the glass in. Both may report through
        // SetAttachedPanel, so m_pPanel is set last and ends at the new panel whatever came in
        // between.
        if (m_pPanel != nullptr) m_pPanel->DetachMagnifier(this);
        if (panel != nullptr) panel->AttachMagnifier(this);
        m_pPanel = panel;
        // The family's glasses over other panels go until the link places them.
        host.SyncMagnifierFamily(*this);
    }
    // Runs on every step, also over an unchanged panel, since this is what moves the followers
    // along.
    if (panel != nullptr && panel->GetSmartLink() != nullptr) panel->GetSmartLink()->MirrorMagnifier(*panel, x, y, m_pMaster);
    InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
    UpdateWindow(GetSafeHwnd());
    host.MagnifierChanged(*this, IImagePanelHost::kMagnifierMoved);
}

void CMagnifierWindow::Reseat() {
    CImagePanel* panel = nullptr;
    float x = 0, y = 0;
    // With no panel under the centre the glass keeps its present attachment; AttachToPanel would
    // let it go.
    if (!IsWindow() || !IsWindowVisible(GetSafeHwnd()) || !RelativeCentre(panel, x, y) || panel == nullptr) return;
    AttachToPanel(POINT{0, 0}, true);
}

void CMagnifierWindow::Redraw() {
    if (IsWindow() && IsWindowVisible(GetSafeHwnd())) InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
}

void CMagnifierWindow::Place(int x, int y, IMagnifier*) {
    // Only two negative values together mean hiding. One alone is a real place, such as -200, 300
    // on a monitor left of the primary one; the point is the screen position of the centre.
    if (x < 0 && y < 0) Hide();
    else ShowAt(POINT{x, y});
}

CTileView* CMagnifierWindow::ViewAt(POINT screen) const {
    // The glass lies over the point: it is left out of the look-up.
    HWND hwnd = GetSafeHwnd();
    const LONG_PTR ex = hwnd != nullptr ? GetWindowLongPtr(hwnd, GWL_EXSTYLE) : 0;
    // The transparent style lets the look-up reach the window below. It is put back from the saved
    // value straight after the call, ahead of the early returns.
    if (hwnd != nullptr) SetWindowLongPtr(hwnd, GWL_EXSTYLE, ex | WS_EX_TRANSPARENT);
    CImagePanel* panel = ImagePanelHostOrDefault().PanelAtScreenPoint(screen);
    if (hwnd != nullptr) SetWindowLongPtr(hwnd, GWL_EXSTYLE, ex);
    if (panel == nullptr) return nullptr;
    const int state = panel->m_nDisplayState;
    // In any other display state there is no view to magnify, and the glass paints its empty face.
    if (state != 3 && state != 5 && state != 7 && state != 9) return nullptr;
    CTileView* found = nullptr;
    for (CTileView* view : panel->GetViews()) {
        RECT r{};
        if (view->GetSafeHwnd() == nullptr || !GetWindowRect(view->GetSafeHwnd(), &r) || !Contains(r, screen)) continue;
        found = view;
        if (panel->m_bMaximized) break;  // the first over a maximized panel, else the last
    }
    return found;
}

CTileView* CMagnifierWindow::GetViewUnderCentre() const { return ViewAt(ClientCentreOnScreen()); }

// The product decides the form: 0.5 at a factor of 3 gives "1.50 : 1", 0.1 at 3 gives "1 : 3.33".
// Zero, negative and non-finite products are caught before the division.
std::string CMagnifierWindow::MagnificationText(double tileZoom, double zoom) {
    const double m = tileZoom * zoom;
    char text[64];
    if (!std::isfinite(m) || m <= 0) return "1 : 1";
    if (m > 1) std::snprintf(text, sizeof text, "%.2f : 1", m);
    else if (m < 1) std::snprintf(text, sizeof text, "1 : %.2f", 1 / m);
    else return "1 : 1";
    return text;
}

void CMagnifierWindow::OnPaint(HDC dc, const PAINTSTRUCT&) {
    const RECT client = GetClientRect();
    const int w = client.right - client.left, h = client.bottom - client.top;
    CTileView* view = GetViewUnderCentre();
    CTileImg* tile = view != nullptr ? view->GetTile() : nullptr;
    // From here on a null tile stands for the empty face; a tile without pixels, or without the
    // enhanced result the mode asks for, is treated the same way.
    if (tile != nullptr && tile->GetPixelImage() == nullptr) tile = nullptr;
    // The enhanced mode: its magnification (the plain one without such a
    // mode) and the image's enhanced result, without which nothing shows.
    double zoom = m_dZoom, enhancedZoom = 0;
    const bool enhanced = m_nEnhancedRoiId != 0;
    const bool enhancedEntry = enhanced && ImagePanelHostOrDefault().GetEnhancedMagnifierZoom(m_nEnhancedRoiId, enhancedZoom);
    if (enhancedEntry && std::isfinite(enhancedZoom)) zoom = std::clamp(enhancedZoom, 1.0, 20.0);
    CDicomImage* enhancedPixels = nullptr;
    if (enhanced && tile != nullptr) {
        CProcessedDicomImageData* copy = tile->GetProcessedCopy();
        enhancedPixels = copy != nullptr ? copy->GetShownResult() : nullptr;
        if (enhancedPixels == nullptr) tile = nullptr;
    }
    const CImagePanel* panel = tile != nullptr ? tile->GetPanel() : nullptr;
    const COLORREF background = panel != nullptr ? panel->m_crBackground : 0;
    const IToolbarMetrics* metrics = panel != nullptr ? panel->m_pMetrics : nullptr;
    // The fallbacks match a scale of 1: a unit of 32, and 0.625 times that, 20, for font and
    // margin. At a scale of 1.5 they become 48 and 30.
    const double unit = metrics != nullptr ? 32.0 * metrics->GetUIScale() : 32.0;
    const int icon = metrics != nullptr ? metrics->GetOverlayIconSize() : kIconSize;
    const int fontSize = metrics != nullptr ? int(0.625 * unit + 0.5) : kFontSize;
    const int margin = metrics != nullptr ? int(0.625 * unit + 0.5) : kFontSize;
    // Set on each paint, even without an image, because HitTest and the button handlers read it to
    // find the close button.
    m_rcCloseButton = RECT{w - icon, 0, w, icon};

    SOffscreenBitmap bitmap;
    bool rendered = false;
    if (tile != nullptr && view->GetSafeHwnd() != nullptr) {
        // The view paints first, so that the tile's placement is current.
        UpdateWindow(view->GetSafeHwnd());
        RECT viewRect{};
        GetWindowRect(view->GetSafeHwnd(), &viewRect);
        const POINT centre = ClientCentreOnScreen();
        const double z = zoom;
        // The screen square of w / z by h / z around the centre, shown at z.
        const int sw = Trunc(w / z), sh = Trunc(h / z);
        const POINT source{centre.x - sw / 2, centre.y - sh / 2};
        const POINT image{viewRect.left + tile->m_ptOrigin.x, viewRect.top + tile->m_ptOrigin.y};
        // Example: a 300 by 300 glass at 3 covers 100 screen pixels. With its centre at 500, 400
        // the source starts at 450, 350; an image at 400, 300 then starts at -150, -150 in the
        // glass, and 600 displayed pixels become 1800.
        const POINT origin{Trunc((image.x - source.x) * z), Trunc((image.y - source.y) * z)};
        const SIZE displayed{std::max(1, Trunc(tile->m_sizeDisplayed.cx * z)),
                             std::max(1, Trunc(tile->m_sizeDisplayed.cy * z))};
        // Rebuilt first, as the render call below is handed the resulting characteristic.
        tile->RebuildLightCharacteristic();
        rendered = tile->Render(nullptr, origin, displayed, SIZE{w, h}, client, 0, m_nState == 2 ? 3 : 2, 1.0,
                                tile->GetLightCharacteristic(), true, enhancedPixels, &bitmap) != 0 &&
                   bitmap.kind == SOffscreenBitmap::kDib;
    }
    HDC target = rendered ? bitmap.BeginPaint() : dc;
    if (target == nullptr) return;
    gfx::CGraphics g(target);
    if (g.Ok()) {
        // Needed because OnEraseBkgnd leaves the old face standing. A rendered bitmap already
        // holds the picture and must not be cleared.
        if (!rendered) g.Clear(gfx::Color::FromCOLORREF(background));
        // The close button: a cross on a dark square.
        const gfx::RectF box{float(w - icon), 0, float(icon), float(icon)};
        g.SetSmoothingMode(gfx::SmoothingMode::AntiAlias);
        g.FillRectangle(gfx::Color(0xC0, 0x20, 0x20, 0x20), box);
        const float inset = icon * 0.28f, pen = std::max(1.5f, icon / 12.0f);
        const gfx::Color white(0xFF, 0xFF, 0xFF);
        g.DrawLine(white, pen, {box.X + inset, inset}, {box.X + icon - inset, icon - inset});
        g.DrawLine(white, pen, {box.X + icon - inset, inset}, {box.X + inset, icon - inset});
        if (rendered && enhancedEntry) {
            // The enhancement picture: a disc half light, half dark, on the
            // button's square.
            const gfx::RectF mark{float(margin), float(margin), float(icon), float(icon)};
            g.FillRectangle(gfx::Color(0xC0, 0x20, 0x20, 0x20), mark);
            const float d = icon * 0.64f, x = mark.X + (icon - d) / 2, y = mark.Y + (icon - d) / 2;
            g.FillEllipse(gfx::Color(0xFF, 0x30, 0x30, 0x30), gfx::RectF{x, y, d, d});
            // The clip confines the white disc to the left half, leaving the dark disc visible on
            // the right.
            g.SetClip(gfx::RectF{x, y, d / 2, d});
            g.FillEllipse(white, gfx::RectF{x, y, d, d});
            g.ResetClip();
            g.DrawEllipse(white, pen * 0.6f, gfx::RectF{x, y, d, d});
        }
        if (rendered) {
            // The magnification, right-aligned beside the button, on a shadow.
            COLORREF colour = RGB(255, 255, 255);
            if (metrics != nullptr && metrics->GetColorSettings() != nullptr && metrics->GetColorSettings()->loaded)
                colour = GetModalityColor(*metrics->GetColorSettings(), tile->GetImageModality(),
                                          ColorIndexOfKey("InfoOvlyCol"));
            // Green counts double, as it looks brighter. RGB(100, 60, 90) gives 120 and a light
            // shadow; with a green of 70 it gives 140 and a dark one.
            const int brightest = std::max({int(GetRValue(colour)), 2 * int(GetGValue(colour)), int(GetBValue(colour))});
            const gfx::Color shadow = brightest < 128 ? gfx::Color(0xAF, 255, 255, 255) : gfx::Color(0xAF, 0, 0, 0);
            const gfx::CFont font("Serif", float(fontSize));
            gfx::StringFormat format;
            format.align = gfx::StringAlignment::Far;
            format.lineAlign = gfx::StringAlignment::Center;
            const std::string text = MagnificationText(tile->m_dZoomX, zoom);
            g.DrawStringAt(text, font, {float(w - icon + 2), float(fontSize + 2)}, format, shadow);
            g.DrawStringAt(text, font, {float(w - icon), float(fontSize)}, format, gfx::Color::FromCOLORREF(colour));
        }
    }
    if (rendered) {
        bitmap.EndPaint(target);
        // Picture, button and text reach the window in one copy, so no half-drawn face appears
        // during a drag.
        bitmap.Blit(dc);
    }
    m_bShowedImage = rendered;
}

namespace {
// The pointer on the screen when the message being handled was made. A
// drag moves the glass under the pointer, so a move queued before the last
// step carries a client point of the glass's old place; its screen point
// holds.
POINT MessageScreenPoint() {
    const DWORD pos = GetMessagePos();
    // The signed macros keep negative coordinates, which occur on monitors left of or above the
    // primary one.
    return POINT{GET_X_LPARAM(static_cast<LPARAM>(pos)), GET_Y_LPARAM(static_cast<LPARAM>(pos))};
}
}  // namespace

void CMagnifierWindow::OnLButtonDown(WPARAM, POINT point) {
    if (!ImagePanelHostOrDefault().CheckCollaborationControl()) return;
    // The glass the user takes becomes its family's master.
    ImagePanelHostOrDefault().MakeMagnifierMaster(*this);
    // With the capture, moves and the release arrive even when the pointer is outside the glass.
    SetCapture(GetSafeHwnd());
    if (Contains(m_rcCloseButton, point)) {
        // The press only arms the button. The state stays as it is, so moves do not drag, and the
        // release decides about closing.
        m_bClosePressed = true;
        return;
    }
    m_ptDragStart = MessageScreenPoint();
    m_nState = 2;
    // The pointer hides while the glass follows it.
    if (!m_bCursorHidden) {
        m_bCursorHidden = true;
        // ShowCursor keeps a counter, and the pointer disappears only below zero, hence the loop.
        // m_bCursorHidden makes this happen once per drag.
        while (::ShowCursor(FALSE) >= 0) {
        }
    }
}

void CMagnifierWindow::OnMouseMove(WPARAM, POINT) {
    if (m_nState != 2) return;
    const POINT screen = MessageScreenPoint();
    const POINT offset{screen.x - m_ptDragStart.x, screen.y - m_ptDragStart.y};
    // The start moves along with each step, so the offset covers only the last one: from 500, 400
    // to 507, 398 it is 7, -2.
    m_ptDragStart = screen;
    AttachToPanel(offset, false);
}

void CMagnifierWindow::EndDrag() {
    if (m_nState == 2) m_nState = 1;
    if (m_bCursorHidden) {
        m_bCursorHidden = false;
        while (::ShowCursor(TRUE) < 1) {
        }
    }
    // ReleaseCapture sends WM_CAPTURECHANGED to this window at once. State and pointer flag are
    // already reset by then, so that branch does not call EndDrag again.
    if (GetSafeHwnd() != nullptr && GetCapture() == GetSafeHwnd()) ReleaseCapture();
}

void CMagnifierWindow::OnLButtonUp(WPARAM, POINT point) {
    if (m_bClosePressed) {
        m_bClosePressed = false;
        EndDrag();
        // A release away from the button cancels the closing.
        if (Contains(m_rcCloseButton, point)) Close();
        return;
    }
    // Reached without a drag when control was refused at the press or the capture was lost
    // meanwhile.
    if (m_nState != 2) return;
    EndDrag();
    // Drawn smooth again at rest (the followers too).
    AttachToPanel(POINT{0, 0}, true);
}

void CMagnifierWindow::OnLButtonDblClk(WPARAM, POINT) { Close(); }

void CMagnifierWindow::Close() {
    // The flag is not cleared again, so onClosed runs at most once for a glass.
    if (m_bClosing) return;
    m_bClosing = true;
    Hide();
    // The owner deletes the glass once the message that closed it is done.
    if (onClosed) onClosed(this);
}

// A case that breaks goes on to the base class; one that returns 0 keeps the message from it.
LRESULT CMagnifierWindow::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_CAPTURECHANGED:
            // A lost capture ends the drag and shows the pointer again.
            if (reinterpret_cast<HWND>(lParam) != GetSafeHwnd()) {
                m_bClosePressed = false;
                if (m_nState == 2 || m_bCursorHidden) EndDrag();
            }
            return 0;
        case WM_MOUSEWHEEL:
        case WM_KEYDOWN: {
            // 33 to 40 are the key codes from Page Up to the Down arrow, with End and Home among
            // them; other keys go to the base class.
            if (msg == WM_KEYDOWN && (wParam < 33 || wParam > 40)) break;
            CTileView* view = GetViewUnderCentre();
            CImagePanel* panel = view != nullptr ? view->GetPanel() : nullptr;
            if (panel == nullptr || !ImagePanelHostOrDefault().CheckCollaborationControl()) return 0;
            ImagePanelHostOrDefault().SetActivePanel(panel);
            if (msg == WM_MOUSEWHEEL) {
                panel->ScrollByWheel(GET_WHEEL_DELTA_WPARAM(wParam));
            } else {
                // Home and End step by a single image like the other keys.
                const int step = wParam == VK_UP || wParam == VK_LEFT || wParam == VK_PRIOR || wParam == VK_HOME ? -1 : 1;
                panel->ScrollToImage(panel->m_nStackIndex + step, true, 0, true);
            }
            InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
            return 0;
        }
        case WM_NCHITTEST: return HitTest(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        case WM_NCLBUTTONDOWN:
            // Sizing by the edges waits for the session's control like a drag.
            if (static_cast<LRESULT>(wParam) >= HTLEFT && static_cast<LRESULT>(wParam) <= HTBOTTOMRIGHT &&
                !ImagePanelHostOrDefault().CheckCollaborationControl())
                return 0;
            break;
        case WM_GETMINMAXINFO: {
            auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
            if (info == nullptr) break;
            // These limits bind the user's sizing by the edges; ResizeInUnits applies the same
            // ones itself.
            info->ptMaxSize = info->ptMaxTrackSize = POINT{m_nMaxSize, m_nMaxSize};
            info->ptMinTrackSize = POINT{m_nMinSize, m_nMinSize};
            return 0;
        }
        case WM_SIZE: {
            const LRESULT result = CWindowObject::WindowProc(msg, wParam, lParam);
            // What remains after the three tests is a size change by the user on a shown glass.
            if (!m_bSizing && !m_bCreating && m_nState != 0) OnSized();
            return result;
        }
        case WM_ACTIVATE: SaveSizeInUnits(); break;
        case WM_MOVE: {
            // A master carried to a monitor of another unit takes its size;
            // a follower is sized where its panel places it.
            if (m_bSizing || m_pMaster != this) break;
            POINT cursor{};
            GetCursorPos(&cursor);
            RECT r{};
            GetWindowRect(GetSafeHwnd(), &r);
            // The pointer decides while it is inside the glass, so a dragged glass changes size as
            // the pointer crosses to the other monitor; otherwise the centre decides.
            const POINT at = Contains(r, cursor) ? cursor : POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
            SIZE size{};
            if (RescaleFor(at, size)) {
                m_bSizing = true;
                SetWindowPos(GetSafeHwnd(), nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
                m_bSizing = false;
            }
            break;
        }
        default: break;
    }
    return CWindowObject::WindowProc(msg, wParam, lParam);
}
