/*
 * Lays out square tiles along the pane's longer side and turns mouse input on them into series
 * hung in grid cells. Refresh copies the series from the source, and tile places are then computed
 * on demand from the client size, the bar's thickness and m_offset, so nothing about them is
 * stored. The wheel and the scroll bar both change m_offset, and its notice repaints the pane. A
 * press, a move and a release share m_pressed and m_dragging, and either kind of release ends in
 * HangInto.
 */
#include "app/frames/ThumbnailContainer.h"

#include <algorithm>
#include <cstdlib>

#include "layout/GridCell.h"
#include "layout/ImageCellPanel.h"
#include "platform/Graphics.h"
#include "widgets/Scrollbar.h"
#include "widgets/ToolbarMetrics.h"

namespace {

constexpr const char* kThumbnailContainerClass = "QVThumbnailContainer";

gfx::Color ToColor(COLORREF c) { return gfx::Color(255, GetRValue(c), GetGValue(c), GetBValue(c)); }

}  // namespace

CThumbnailContainer::CThumbnailContainer(IThumbnailSource* source, const IToolbarMetrics* metrics, ICellTarget* cells)
    : m_source(source), m_metrics(metrics), m_cells(cells) {
    // The pane listens to its own offset, so a move by the bar and one by SetScrollOffset repaint
    // by the same route.
    m_offsetHolder.Bind(&m_offset);
}

CThumbnailContainer::~CThumbnailContainer() {
    if (m_dragging) EndDrag();
    m_offsetHolder.Unbind();
    // The bar is bound to m_offset, which is declared after it and would be destroyed first; the
    // explicit reset lets the bar go while the offset still exists.
    m_bar.reset();
    DestroyWindow();
}

bool CThumbnailContainer::Create(HWND parent, const RECT& rect) {
    EnsureClass(kThumbnailContainerClass, 0, LoadCursor(nullptr, IDC_ARROW));
    if (!CreateEx(0, kThumbnailContainerClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, rect,
                  parent))
        return false;
    // Done after the window exists, because LayoutBar does nothing without one.
    Refresh();
    return true;
}

void CThumbnailContainer::SetMetrics(const IToolbarMetrics* metrics) {
    m_metrics = metrics;
    // The bar is made for its metrics: a new one follows them.
    m_bar.reset();
    LayoutBar();
    if (IsWindow()) InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
}

void CThumbnailContainer::Refresh() {
    m_series = m_source ? m_source->ShownSeries() : std::vector<SThumbnailSeries>{};
    LayoutBar();
    if (IsWindow()) InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
}

bool CThumbnailContainer::Vertical() const {
    const RECT r = GetClientRect();
    // A square pane counts as vertical.
    return r.Height() >= r.Width();
}

int CThumbnailContainer::Pad() const { return m_metrics ? std::max(1, m_metrics->Scale(0.125f)) : 4; }

int CThumbnailContainer::ViewLength() const {
    const RECT r = GetClientRect();
    return Vertical() ? r.Height() : r.Width();
}

int CThumbnailContainer::BarThickness() const {
    const RECT r = GetClientRect();
    const int across = Vertical() ? r.Width() : r.Height();
    // Measured without the bar: the tiles fill the pane's width.
    const int side = std::max(0, across - 2 * Pad());
    // One pad leads and one follows each tile. With a pad of 4 in a pane 100 wide and 400 high the
    // side is 92: four tiles take 4 + 4 * 96 = 388 and need no bar, five take 484 and do.
    // Measuring with the bar in place could make the narrower tiles fit, and the answer would then
    // depend on itself.
    const int content = Pad() + static_cast<int>(m_series.size()) * (side + Pad());
    if (side <= 0 || content <= ViewLength()) return 0;
    return std::min(across / 4, m_metrics ? std::max(6, m_metrics->Scale(0.375f)) : 12);
}

int CThumbnailContainer::TileSide() const {
    const RECT r = GetClientRect();
    // The bar's room comes off the tile side, so tiles shrink when it is needed. In the pane of
    // 100 by 400 with five tiles, a bar of 12 leaves a side of 80, a content length of 4 + 5 * 84
    // = 424 and a largest offset of 24.
    const int across = (Vertical() ? r.Width() : r.Height()) - BarThickness();
    return std::max(0, across - 2 * Pad());
}

int CThumbnailContainer::ContentLength() const {
    const int side = TileSide();
    return side <= 0 ? 0 : Pad() + static_cast<int>(m_series.size()) * (side + Pad());
}

int CThumbnailContainer::MaxScrollOffset() const { return std::max(0, ContentLength() - ViewLength()); }

void CThumbnailContainer::SetScrollOffset(int pixels) {
    const int clamped = std::clamp(pixels, 0, MaxScrollOffset());
    // An unchanged offset raises no notice and no repaint.
    if (clamped == m_offset.Get()) return;
    // The bar hears it through the value; this pane repaints on the same call.
    m_offset.Set(clamped);
}

void CThumbnailContainer::ScrollByWheel(int delta) {
    const int step = TileSide() + Pad();
    // A step no longer than the pad means the tiles have no room, so there is nothing to scroll
    // by.
    if (step <= Pad() || delta == 0) return;
    // With a step of 84, a delta of -120 adds 84 to the offset and a delta of 60 takes 42 off. The
    // product is formed in 64 bits so that it cannot overflow.
    SetScrollOffset(ScrollOffset() - static_cast<int>(static_cast<int64_t>(delta) * step / 120));
}

void CThumbnailContainer::OnInputDataChanged(uint32_t id) {
    // The enabled bit is masked out, so a notice about the offset counts with or without it.
    if ((id & ~kInputDataEnabledBit) != m_offset.GetId()) return;
    if (IsWindow()) InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
}

void CThumbnailContainer::LayoutBar() {
    if (!IsWindow()) return;
    // A shorter list or a longer pane may leave the offset past the end.
    if (m_offset.Get() > MaxScrollOffset()) m_offset.Set(MaxScrollOffset());
    const int thickness = BarThickness();
    // Zero thickness also means the largest offset is 0, so the clamp above has already brought
    // the tiles back to the start.
    if (thickness <= 0) {
        if (m_bar && m_bar->IsWindow()) ShowWindow(m_bar->GetSafeHwnd(), SW_HIDE);
        return;
    }
    const RECT r = GetClientRect();
    const bool vertical = Vertical();
    const RECT place = vertical ? RECT{r.right - thickness, 0, r.right, r.bottom}
                                : RECT{0, r.bottom - thickness, r.right, r.bottom};
    if (!m_bar && m_metrics) {
        auto bar = std::make_unique<CTQScrollbar>();
        if (!bar->Create(vertical ? CTQScrollbar::kVertical : CTQScrollbar::kHorizontal, place, GetSafeHwnd(),
                         GetSafeHwnd(), m_metrics))
            return;
        // Kept only once its window is made; after a failure m_bar stays null and the next layout
        // tries again.
        m_bar = std::move(bar);
        m_bar->Bind(&m_offset);
    }
    if (!m_bar) return;
    MoveWindow(m_bar->GetSafeHwnd(), place.left, place.top, place.Width(), place.Height(), TRUE);
    m_bar->SetRange(ContentLength(), ViewLength(), 1.0);
}

RECT CThumbnailContainer::TileRect(size_t index) const {
    if (index >= m_series.size()) return RECT{};
    const int pad = Pad();
    const int side = TileSide();
    if (side <= 0) return RECT{};
    // With a pad of 4, a side of 80 and an offset of 24, tile 1 starts at 4 + 84 - 24 = 64. Tiles
    // scrolled past the start get negative places.
    const int along = pad + static_cast<int>(index) * (side + pad) - ScrollOffset();
    return Vertical() ? RECT{pad, along, pad + side, along + side} : RECT{along, pad, along + side, pad + side};
}

int CThumbnailContainer::TileAt(POINT client) const {
    // A tile may reach beyond the pane, and captured mouse input may come from outside it; neither
    // may count as a hit. The gaps between tiles give -1 as well.
    if (!GetClientRect().Contains(client)) return -1;
    for (size_t i = 0; i < m_series.size(); ++i)
        if (TileRect(i).Contains(client)) return static_cast<int>(i);
    return -1;
}

bool CThumbnailContainer::HangInto(size_t index, CGridCell* cell) {
    if (!cell || index >= m_series.size() || m_series[index].stateLine.empty()) return false;
    const std::string& text = m_series[index].stateLine;
    // Read before the content is replaced, so the branch below goes by the cell's state as it was
    // on arrival.
    const bool active = cell->IsActive();
    if (!cell->CreateContent("image", text, false) || !cell->GetContent()) return false;
    // The new panel takes the cell's activity, or the cell becomes the active one.
    if (active) {
        cell->SetActiveMark(false);
        cell->Activate(false);
    } else {
        cell->Activate(true);
    }
    cell->Layout();
    cell->InvalidateFrame();
    return true;
}

void CThumbnailContainer::OnPaint(HDC hdc, const PAINTSTRUCT&) {
    const RECT client = GetClientRect();
    const COLORREF ground = m_metrics ? KitColorRef(*m_metrics, kToolbarBackgroundLightColor) : RGB(40, 40, 40);
    const COLORREF dark = m_metrics ? KitColorRef(*m_metrics, kToolbarBackgroundDarkColor) : RGB(16, 13, 11);
    const COLORREF text = m_metrics ? KitColorRef(*m_metrics, kToolbarTextColor) : RGB(220, 220, 220);
    gfx::CGraphics g(hdc);
    if (!g.Ok()) return;
    // The whole client is filled here, because OnEraseBkgnd leaves the background alone.
    g.FillRectangle(ToColor(ground), gfx::RectF{0, 0, static_cast<float>(client.Width()), static_cast<float>(client.Height())});
    g.SetSmoothingMode(gfx::SmoothingMode::AntiAlias);
    g.SetInterpolationMode(gfx::InterpolationMode::HighQualityBicubic);
    const int labelHeight = m_metrics ? m_metrics->Scale(0.5f) : 16;
    for (size_t i = 0; i < m_series.size(); ++i) {
        const RECT tile = TileRect(i);
        if (tile.Width() <= 0) break;
        // Tiles run in order along the pane, so the first one past its end finishes the loop.
        if (tile.top > client.bottom || tile.left > client.right) break;
        if (tile.bottom < 0 || tile.right < 0) continue;  // scrolled past
        const SThumbnailSeries& s = m_series[i];
        const gfx::RectF box{static_cast<float>(tile.left), static_cast<float>(tile.top),
                             static_cast<float>(tile.Width()), static_cast<float>(tile.Height())};
        g.FillRectangle(ToColor(dark), box);
        // The picture keeps its shape inside the room above the label.
        const float roomW = box.Width - 2, roomH = std::max(0.0f, box.Height - labelHeight - 2);
        // The pixel count must match width times height exactly, since the copy below indexes by
        // both. A series that fails this still gets its dark tile and label.
        if (!s.pixels.empty() && s.width > 0 && s.height > 0 && roomH > 0 &&
            s.pixels.size() == static_cast<size_t>(s.width) * s.height) {
            gfx::CBitmap picture(s.width, s.height);
            for (int y = 0; y < s.height; ++y)
                for (int x = 0; x < s.width; ++x) {
                    gfx::Color c;
                    c.argb = s.pixels[static_cast<size_t>(y) * s.width + x];
                    picture.SetPixel(x, y, c);
                }
            // The smaller ratio fits both ways and may also enlarge. A picture of 128 by 64 in a
            // room of 78 by 62 scales by 78 / 128 to 78 by 39, leaving 11.5 above and below.
            const float scale = std::min(roomW / s.width, roomH / s.height);
            const float pw = s.width * scale, ph = s.height * scale;
            g.DrawImage(picture, gfx::RectF{box.X + 1 + (roomW - pw) / 2, box.Y + 1 + (roomH - ph) / 2, pw, ph});
        }
        if (m_metrics) {
            gfx::StringFormat f;
            f.align = gfx::StringAlignment::Center;
            f.lineAlign = gfx::StringAlignment::Center;
            f.noWrap = true;
            f.ellipsis = true;
            const std::string label = s.label.empty() ? std::to_string(s.imageCount)
                                                      : s.label + " (" + std::to_string(s.imageCount) + ")";
            g.DrawString(label, m_metrics->GetSmallFont(),
                         gfx::RectF{box.X + 2, box.Y + box.Height - labelHeight, box.Width - 4,
                                    static_cast<float>(labelHeight)},
                         f, ToColor(text));
        }
    }
}

void CThumbnailContainer::OnLButtonDown(WPARAM, POINT p) {
    m_pressed = TileAt(p);
    m_pressAt = p;
    // Capture brings the move and the release here even when the pointer has left the pane, which
    // a drag to a cell needs.
    if (m_pressed >= 0) SetCapture(GetSafeHwnd());
}

void CThumbnailContainer::OnMouseMove(WPARAM, POINT p) {
    if (m_pressed < 0 || m_dragging) return;
    // A few pixels of play before a press becomes a drag.
    const int play = m_metrics ? std::max(2, m_metrics->Scale(0.125f)) : 4;
    if (std::abs(p.x - m_pressAt.x) > play || std::abs(p.y - m_pressAt.y) > play) {
        // Once set, this holds until the release or the loss of capture; moving back to the
        // starting point does not turn the drag into a click.
        m_dragging = true;
        SetCursor(LoadCursor(nullptr, IDC_HAND));
    }
}

void CThumbnailContainer::OnLButtonUp(WPARAM, POINT p) {
    const int pressed = m_pressed;
    const bool dropped = m_dragging;
    // EndDrag clears the press state, hence the two copies taken above.
    EndDrag();
    if (pressed < 0 || !m_cells) return;
    if (!dropped) {
        // A click counts only when it is released on the tile it was pressed on.
        if (TileAt(p) == pressed) HangInto(static_cast<size_t>(pressed), m_cells->ActiveCell());
        return;
    }
    POINT screen = p;
    ClientToScreen(GetSafeHwnd(), &screen);
    HangInto(static_cast<size_t>(pressed), m_cells->CellAtScreenPoint(screen));
}

void CThumbnailContainer::OnCaptureChanged(HWND gaining) {
    // Another window took the capture, or it was released: the press is dropped and hangs nothing.
    if (gaining != GetSafeHwnd()) {
        m_pressed = -1;
        m_dragging = false;
    }
}

void CThumbnailContainer::EndDrag() {
    m_pressed = -1;
    m_dragging = false;
    if (GetCapture() == GetSafeHwnd()) ReleaseCapture();
}

void CThumbnailContainer::OnSize(UINT, int, int) {
    // The client size decides the direction, the tile side and the bar alike, so the bar is placed
    // anew and the whole pane repainted.
    Default();
    LayoutBar();
    InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
}

LRESULT CThumbnailContainer::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_MOUSEWHEEL) {
        ScrollByWheel(GET_WHEEL_DELTA_WPARAM(wParam));
        return 0;
    }
    return CWindowObject::WindowProc(msg, wParam, lParam);
}
