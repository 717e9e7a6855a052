/*
 * Shows a tree of list items as one run of equally high rows, with the path to the selected item
 * open. Three item pointers carry the state: m_top is the first row drawn, m_current the selection
 * and m_hover the row under the pointer, while m_scroll holds the pixel offset. RowOf counts the
 * open path, so a change of m_current renumbers rows, and m_top, row count and offset must be
 * brought into step again. Click and OnInputDataChanged do that; the keys just set the shared
 * selection. Painting goes through a back buffer.
 */
#include "widgets/ListWnd.h"

#include <algorithm>
#include <optional>
#include <string>

#include "platform/Display.h"
#include "widgets/DrawContext.h"
#include "widgets/IconManager.h"
#include "widgets/ToolbarMetrics.h"

namespace {

float F(int v) { return static_cast<float>(v); }

// The weights must add up to 256 so that the result stays within a byte: Mix(243, 200, 13, 40) is
// 49120 / 256, cut to 191.
BYTE Mix(int weightA, int a, int weightB, int b) { return static_cast<BYTE>((weightA * a + weightB * b) / 256); }

// The lists are compared before the positions, because iterators of different lists may not be
// compared. A null pointer, or one without a list, matches nothing, itself included.
bool SameNode(const STQListItemPtr* a, const STQListItemPtr* b) {
    return a && b && a->m_list == b->m_list && a->m_list && a->m_position == b->m_position;
}

}  // namespace

CTQListWnd::CTQListWnd(const IToolbarMetrics* metrics) : m_metrics(metrics) {
    m_lineHeight = metrics->Scale(1.0f);
    m_padTop = m_padBottom = metrics->Scale(0.03125f);
    m_rowHeight = m_lineHeight + m_padTop + m_padBottom;
    m_scroll.metrics = metrics;
}

CTQListWnd::~CTQListWnd() {
    // Tells a Click still on the stack that its object is gone.
    if (m_destroyedFlag) *m_destroyedFlag = true;
    // The window goes while the buffer and item pointers still exist, as its last messages may
    // reach handlers that use them.
    DestroyWindow();
    m_backBuffer.reset();
    m_top.reset();
    m_hover.reset();
    m_current.reset();
    // From here to the last Unbind a change notice finds m_current null, and OnInputDataChanged
    // returns at once.
    m_counterHolder.Unbind();
    m_selectionHolder.Unbind();
    m_keyHolder.Unbind();
}

int CTQListWnd::Border() const {
    if (!m_framed) return 0;
    return std::max(1, m_metrics->Scale(0.03125f));
}

int CTQListWnd::ThumbBarWidth() const { return m_metrics->Scale(0.5f); }

int CTQListWnd::InnerHeight() const { return m_height - 2 * Border(); }

bool CTQListWnd::IsListDisabled() const {
    if (GetSafeHwnd() && !IsWindowEnabled(GetSafeHwnd())) return true;
    return m_container && m_container->GetDisableGroup().IsHeld();
}

bool CTQListWnd::Create(HWND parent, gfx::Color background, const RECT& rect, CTQListDataContainer* container,
                        int style, int flags) {
    m_selectFirst = (flags & kSelectFirst) != 0;
    m_reselect = (flags & kReselect) != 0;
    m_descend = (flags & kDescend) != 0;
    m_style = style;
    m_background = background;
    m_container = container;
    m_width = rect.right - rect.left;
    m_height = rect.bottom - rect.top;
    m_backBuffer = std::make_unique<gfx::CBitmap>(std::max(1, m_width), std::max(1, m_height));
    if (!EnsureClass(kClassName, CS_OWNDC, LoadCursor(nullptr, IDC_ARROW))) return false;
    m_scroll.SetViewLength(m_framed ? m_height - 2 * Border() : m_height, ThumbBarWidth());
    m_scroll.SetRowHeight(m_rowHeight);
    m_scroll.SetOffset(0, false);
    m_hoverRect = {0, 0, m_width, 0};
    if (!CreateEx(WS_EX_COMPOSITED, kClassName, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP,
                  rect, parent))
        return false;
    // A list without a container is a valid empty window; its item pointers stay null, so handlers
    // test for them or for the container first.
    if (!container) return true;
    m_hover = container->NewItemPtrAtHead();
    m_top = container->NewItemPtrAtFirst();
    m_current = std::make_unique<STQListItemPtr>(container->SelectionRef());
    m_scroll.SetRowCount(static_cast<int>(container->Count()));
    m_counterHolder.Bind(&container->ChangeCounter());
    // Two holders share the selection. Click sets it through m_selectionHolder and updates the
    // view itself; OnKeyDown sets it through m_keyHolder and leaves the view to
    // OnInputDataChanged.
    m_selectionHolder.Bind(&container->Selection());
    m_keyHolder.Bind(&container->Selection());
    // With nothing selected, kSelectFirst makes the first row the selection and publishes it; an
    // empty container leaves it unset.
    if (!m_current->IsValid() && m_selectFirst && m_top->IsValid()) {
        *m_current = *m_top;
        m_current->Item()->m_flags |= IListData::kOpen;
        m_selectionHolder.Set(*m_current);
    }
    m_scroll.SetRowCount(RowCountForCurrent());
    return true;
}

void CTQListWnd::ResizeView(int width, int height) {
    m_width = width;
    m_height = height;
    m_scroll.SetViewLength(m_framed ? m_height - 2 * Border() : m_height, ThumbBarWidth());
    m_backBuffer = std::make_unique<gfx::CBitmap>(std::max(1, m_width), std::max(1, m_height));
    m_hoverRect.right = m_width;
    if (m_top) MoveTopTo(m_rowHeight > 0 ? m_scroll.offset / m_rowHeight : 0);
}

// Counts x's row with the open selection taken into account. If RowNumber gives 4 for x and the
// selection's path goes down at index 1 of the same list with 3 visible rows below it, x is row 4
// + 3 = 7. A path that lies after x adds nothing.
int CTQListWnd::RowOf(const STQListItemPtr& x) const {
    int row = x.RowNumber();
    if (!m_current || !m_current->IsValid()) return row;
    STQListItemPtr t(*m_current, nullptr);
    // The rows opened under a selected group count too, so the copy steps one row on; m_current
    // itself does not move.
    if (IListData* item = t.Item(); item && (item->m_flags & IListData::kGroup)) t.MoveNext(true);
    const STQListItemPtr* a = &t;
    const STQListItemPtr* b = &x;
    // Down both paths while they walk the same lists; on the last shared
    // list, an open path that lies before x adds its rows.
    while (a->m_child && b->m_child && a->m_child->m_list == b->m_child->m_list && a->m_position == b->m_position) {
        a = a->m_child.get();
        b = b->m_child.get();
    }
    if (a->m_list == b->m_list && a->m_index < b->m_index && a->m_child) row += a->m_child->VisibleCount();
    return row;
}

// Rows in the whole list, not just in view. A selected path of 5 visible rows whose item has 3
// children makes 5 + 3 = 8; without a selection the container's own count is the base.
int CTQListWnd::RowCountForCurrent() const {
    if (!m_container) return 0;
    if (!m_current || m_current->IsTopAtEnd()) {
        int count = static_cast<int>(m_container->Count());
        if (m_current && m_current->m_child) count += m_current->m_child->VisibleCount();
        return count;
    }
    const IListData* item = m_current->Item();
    return m_current->VisibleCount() + (item ? item->GetChildCount() : 0);
}

// Walks m_top one row at a time from its present row to `row`. The numbers depend on m_current, so
// a new selection must be stored before this is called.
void CTQListWnd::MoveTopTo(int row) {
    if (!m_top) return;
    const int c = RowOf(*m_top);
    if (c < row)
        for (int i = c; i < row; ++i) m_top->MoveNext(true);
    else
        for (int i = row; i < c; ++i) m_top->MovePrev(true);
}

void CTQListWnd::ResetHover() {
    if (m_hover) m_hover->Reset();
}

// An empty rectangle stands for no hovered row, so callers invalidate before they clear it.
void CTQListWnd::InvalidateHover() {
    if (GetSafeHwnd() && m_hoverRect.bottom > m_hoverRect.top) InvalidateRect(GetSafeHwnd(), &m_hoverRect, FALSE);
}

// Finds the row under p and its rectangle, by the same formula as Draw. With rows of 20, a border
// of 1, offset 50 and first row 2, `sub` is 10; p.y = 35 gives rel = 43, k = 2 and a rectangle
// from 32 to 52.
void CTQListWnd::ComputeHover(POINT p) {
    if (!m_top || !m_hover) return;
    const int b = Border();
    const int sub = m_scroll.offset - RowOf(*m_top) * m_rowHeight;
    const int rel = p.y + sub - 2 * b;
    // Division cuts towards zero, so without the test a point just above the rows would count as
    // row 0.
    const int k = rel >= 0 ? rel / m_rowHeight : -1;
    STQListItemPtr row(*m_top, nullptr);
    bool valid = m_top->IsValid() && k >= 0;
    // The walk uses a copy, so m_top stays put; a point below the last row ends it as not valid,
    // which clears the hover.
    for (int i = 0; valid && i < k; ++i) valid = row.MoveNext(true);
    valid = valid && row.IsValid();
    if (!valid) {
        m_hoverRect = {0, 0, m_width, 0};
        m_hover->Reset();
        return;
    }
    m_hoverRect.left = 0;
    m_hoverRect.right = m_width;
    m_hoverRect.top = k * m_rowHeight + 2 * b - sub;
    m_hoverRect.bottom = m_hoverRect.top + m_rowHeight;
    *m_hover = row;
}

LRESULT CTQListWnd::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_KILLFOCUS) {
        const LRESULT r = CWindowObject::WindowProc(msg, wParam, lParam);
        InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
        UpdateWindow(GetSafeHwnd());
        return r;
    }
    return CWindowObject::WindowProc(msg, wParam, lParam);
}

void CTQListWnd::OnPaint(HDC hdc, const PAINTSTRUCT&) {
    if (!m_backBuffer) return;
    {
        // The inner scope closes the drawing on the buffer before the buffer is copied to the
        // screen.
        gfx::CGraphics g(*m_backBuffer);
        Draw(g);
    }
    gfx::CGraphics screen(hdc);
    if (screen.Ok()) screen.DrawImage(*m_backBuffer, 0, 0);
}

void CTQListWnd::Draw(gfx::CGraphics& g) {
    if (CIconManager* icons = GetIconManager()) icons->SetHighQuality(g);
    const int b = Border();
    const int W = m_width, H = m_height;
    gfx::Color fill = m_background;
    if (GetSafeHwnd() && GetFocus() == GetSafeHwnd()) {
        const gfx::Color hot = KitColor(*m_metrics, kToolbarHotColor);
        fill = gfx::Color(fill.A(), Mix(243, fill.R(), 13, hot.R()), Mix(243, fill.G(), 13, hot.G()),
                          Mix(243, fill.B(), 13, hot.B()));
    }
    g.Clear(gfx::Color(0, 0, 0, 0));
    g.FillRectangle(fill, {F(b), F(b), F(W - 2 * b), F(H - 2 * b)});
    const bool scrolls = m_scroll.Scrolls();
    if (scrolls) {
        const gfx::Color light = KitColor(*m_metrics, kToolbarBackgroundLightColor);
        const gfx::Color text = KitColor(*m_metrics, kToolbarTextColor);
        const BYTE sr = Mix(205, light.R(), 51, text.R()), sg = Mix(205, light.G(), 51, text.G()),
                   sb = Mix(205, light.B(), 51, text.B());
        // The shades show that rows go on above or below, and they grow over the first `ramp`
        // pixels of scrolling. With full = 15, ramp = 60 and o = 20, s is 85 and h is 85 * 15 /
        // 256 = 4 pixels.
        const int full = m_metrics->Scale(0.75f), ramp = std::max(1, m_metrics->Scale(3.0f));
        const int o = m_scroll.offset, m = m_scroll.MaxOffset();
        if (o > 0) {
            const int s = o >= ramp ? 255 : o * 256 / ramp;
            if (s > 0) {
                const int h = s * full / 256;
                g.FillRectangleGradient({0, 0, F(W), F(h)}, {0, -1}, gfx::Color(0x40, sr, sg, sb), {0, F(h + 1)},
                                        gfx::Color(0, sr, sg, sb));
            }
        }
        if (o != m) {
            const int s = m - o >= ramp ? 255 : (m - o) * 256 / ramp;
            if (s > 0) {
                const int h = s * full / 256;
                g.FillRectangleGradient({0, F(H - h - 1), F(W), F(h)}, {0, F(H)}, gfx::Color(0x40, sr, sg, sb),
                                        {0, F(H - h - 2)}, gfx::Color(0, sr, sg, sb));
            }
        }
    }
    if (m_framed) {
        const gfx::Color light = KitColor(*m_metrics, kToolbarBackgroundLightColor);
        const gfx::Color text = KitColor(*m_metrics, kToolbarTextColor);
        const gfx::Color border(255, static_cast<BYTE>((3 * light.R() + text.R()) / 4),
                                static_cast<BYTE>((3 * light.G() + text.G()) / 4),
                                static_cast<BYTE>((3 * light.B() + text.B()) / 4));
        g.FillRectangle(border, {0, F(H - b), F(W), F(b)});
        g.FillRectangle(border, {F(W - b), F(b), F(b), F(H - 2 * b)});
        g.FillRectangle(border, {0, 0, F(W), F(b)});
        g.FillRectangle(border, {0, F(b), F(b), F(H - 2 * b)});
    }
    if (m_container && m_top && m_top->IsValid()) {
        // The first and last rows may be cut by the view, and the clip keeps them off the frame.
        g.SetClip({F(b), F(b), F(W - 2 * b), F(H - 2 * b)});
        const bool disabled = IsListDisabled();
        const int topRow = RowOf(*m_top);
        RECT r{b, topRow * m_rowHeight + 2 * b - m_scroll.offset, W - b, 0};
        r.bottom = r.top + m_rowHeight;
        // The loop below includes n. Without a frame, in a view of 95 pixels with 4 whole rows of
        // 20 and offset 50, the first row shows 10 pixels, four more fit and a sixth shows 5, so n
        // = 5.
        int n = m_scroll.wholeRows + (m_scroll.offset != topRow * m_rowHeight ? 1 : 0);
        STQListItemPtr row(*m_top, nullptr);
        for (int i = 0; i <= n && row.IsValid(); ++i) {
            DrawRow(g, row, r, disabled);
            r = OffsetRectBy(r, 0, m_rowHeight);
            if (!row.MoveNext(true)) break;
        }
        g.ResetClip();
    }
    if (scrolls) m_scroll.DrawThumb(g, {W - ThumbBarWidth() - b, b}, m_background);
}

void CTQListWnd::DrawRow(gfx::CGraphics& g, const STQListItemPtr& row, const RECT& rect, bool disabled) {
    IListData* item = row.Item();
    if (!item) return;
    const int b = Border();
    disabled = disabled || (item->m_flags & IListData::kDisabled);
    CIconManager* icons = GetIconManager();
    // One state wins: disabled before open, open before hovered; -1 leaves the row without a
    // background.
    int state = -1;
    if (disabled) state = kIconDisabled;
    else if (item->m_flags & IListData::kOpen) state = kIconChecked;
    else if (m_hover && *m_hover == row) state = kIconHovered;
    if (state >= 0 && icons) {
        SDrawContext context{&g, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top - b, 0, 0};
        icons->DrawStateBackground(state, context);
    }
    int x = rect.left + 3;
    int width = rect.right - rect.left;
    // A row at depth 1 has no indent; one at depth 3 is moved in by two units.
    const int indent = m_metrics->Scale(1.0f) * (row.Depth() - 1);
    x += indent;
    width -= indent;
    int column = 0;
    if (m_style & kStyleIcons) {
        const int32_t id = item->GetIconId();
        column = m_metrics->Scale(1.0f) + 3;
        if (id > 0 && icons) {
            float w = 0;
            if (STQIcon* icon = icons->GetIcon(static_cast<uint32_t>(id), &w, 1.0f, *m_metrics, true)) {
                if (icon->bitmap) {
                    SDrawContext context{&g, x, rect.top, icon->bitmap->Width(), m_rowHeight, 0, 0};
                    icons->DrawImage(icon->bitmap.get(), kIconNormal, context);
                    column = icon->bitmap->Width() + 3;
                }
                icon->Release();
            }
        }
    }
    const gfx::Color brush = KitColor(*m_metrics, kToolbarTextColor, disabled ? 0x40 : 0xFF);
    gfx::StringFormat format;
    format.align = gfx::StringAlignment::Near;
    format.lineAlign = gfx::StringAlignment::Center;
    format.noWrap = true;
    const std::string name = item->GetName();
    const gfx::CFont& kitFont = m_metrics->GetFont();
    const int style = ((item->m_flags & IListData::kBold) ? gfx::FontStyleBold : 0) |
                      ((item->m_flags & IListData::kItalic) ? gfx::FontStyleItalic : 0);
    std::optional<gfx::CFont> styled;
    if (style != 0) styled.emplace(kitFont.Family(), kitFont.Size(), kitFont.Style() | style);
    const gfx::CFont& font = styled ? *styled : kitFont;
    if (m_columns.empty()) {
        g.DrawStringAt(name, font, {F(x + column), F(rect.top) + F(m_lineHeight) * 0.5f}, format, brush);
        return;
    }
    // The column edges are measured from the window's left side, not from the indent, so deeper
    // rows lose room in the first column while the others stay aligned.
    int left = x + column;
    size_t start = 0;
    bool left_over = true;
    const int place = m_cellPainter ? row.InnermostIndex() : -1;
    const auto painted = [&](size_t index, int from, int to) {
        const RECT cell{from, rect.top, to, rect.top + m_rowHeight - b};
        return m_cellPainter && m_cellPainter(g, place, index, cell);
    };
    size_t index = 0;
    for (float edge : m_columns) {
        const int right = m_metrics->Scale(edge);
        // The name is cut at its tabs. With one tab it fills two cells, and a third column gets
        // just the painter's call; a name that ends in a tab leaves an empty piece, since start
        // may equal the size.
        if (start <= name.size() && left_over) {
            const size_t tab = name.find('\t', start);
            const std::string piece = name.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
            if (!painted(index, left, right))
                g.DrawString(piece, font, {F(left), F(rect.top), F(right - left), F(m_rowHeight)}, format, brush);
            if (tab == std::string::npos) left_over = false;
            else start = tab + 1;
        } else {
            painted(index, left, right);
        }
        left = right;
        ++index;
    }
    const int end = rect.left + width + indent;
    if (painted(index, left, end)) return;
    if (left_over && start <= name.size())
        g.DrawString(name.substr(start), font, {F(left), F(rect.top), F(end - left), F(m_rowHeight)}, format, brush);
}

void CTQListWnd::OnMouseMove(WPARAM, POINT p) {
    HWND hwnd = GetSafeHwnd();
    // Kept even while the list is disabled, since OnInputDataChanged looks up the hover again from
    // it.
    m_lastPointer = p;
    // Windows reports one leave per request, so tracking is asked for again after OnMouseLeave
    // clears the flag.
    if (!m_tracking) {
        TRACKMOUSEEVENT tme{TME_LEAVE, hwnd, 0};
        TrackMouseEvent(&tme);
        m_tracking = true;
    }
    if (IsListDisabled() || !m_container) return;
    const int b = Border();
    if (m_pointerMode == kPointerThumbDrag) {
        const int v = m_height - 2 * b;
        // The track counts as whole rows. With 40 rows of 20 and a view of 95, `whole` is 80, so a
        // drag of 8 pixels moves the offset by 800 * 8 / 80 = 80. The product is 64-bit because it
        // can outgrow an int, and counting from the press keeps rounding from adding up.
        const int whole = v - (m_rowHeight > 0 ? v % m_rowHeight : 0);
        if (whole > 0) {
            const long long moved = static_cast<long long>(m_rowHeight) * m_scroll.rowCount * (p.y - m_pressPoint.y);
            m_scroll.SetOffset(static_cast<int>(moved / whole) + m_dragStartOffset, false);
        }
        MoveTopTo(m_scroll.offset / m_rowHeight);
        InvalidateRect(hwnd, nullptr, FALSE);
        UpdateWindow(hwnd);
        return;
    }
    // The hover stays frozen during a press, so the release is judged against the row that was
    // pressed.
    if (m_pointerMode == kPointerRowPress) return;
    const int barLeft = m_width - ThumbBarWidth();
    if (!m_scroll.Scrolls() || p.x < barLeft) {
        if (m_scroll.thumbState == SScrollModel::kThumbHot) {
            m_scroll.thumbState = SScrollModel::kThumbNormal;
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        const bool inside = p.y >= m_hoverRect.top && p.y < m_hoverRect.bottom;
        if (!inside || !m_hover->IsValid()) {
            InvalidateHover();
            ComputeHover(p);
            InvalidateHover();
            UpdateWindow(hwnd);
        }
        return;
    }
    if (m_hover->IsValid()) {
        InvalidateHover();
        m_hoverRect.top = m_hoverRect.bottom = 0;
        ResetHover();
    }
    const bool onThumb = p.y >= b + m_scroll.thumbPosition && p.y < b + m_scroll.thumbPosition + m_scroll.thumbLength;
    const int want = onThumb ? SScrollModel::kThumbHot : SScrollModel::kThumbNormal;
    if (m_scroll.thumbState != want) {
        m_scroll.thumbState = want;
        InvalidateRect(hwnd, nullptr, FALSE);
    }
    UpdateWindow(hwnd);
}

void CTQListWnd::OnMouseLeave() {
    if (!m_tracking) return;
    m_tracking = false;
    m_lastPointer = {-1, -1};
    if (m_hover && m_hover->IsValid()) {
        ResetHover();
        InvalidateHover();
        m_hoverRect.top = m_hoverRect.bottom = 0;
    }
    if (m_scroll.thumbState == SScrollModel::kThumbHot) {
        m_scroll.thumbState = SScrollModel::kThumbNormal;
        InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
    }
    UpdateWindow(GetSafeHwnd());
}

void CTQListWnd::OnLButtonDown(WPARAM, POINT p) {
    if (IsListDisabled() || !m_container) {
        Default();
        return;
    }
    HWND hwnd = GetSafeHwnd();
    if (GetFocus() != hwnd) {
        SetFocus(hwnd);
        InvalidateRect(hwnd, nullptr, FALSE);
    }
    // Keeps moves and the release coming when the pointer leaves the window; OnLButtonUp lets go.
    SetCapture(hwnd);
    m_pressPoint = p;
    if (m_scroll.Scrolls() && p.x >= m_width - m_metrics->Scale(0.5f)) {
        const int b = Border();
        if (p.y >= b + m_scroll.thumbPosition && p.y < b + m_scroll.thumbPosition + m_scroll.thumbLength) {
            m_pointerMode = kPointerThumbDrag;
            m_dragStartOffset = m_scroll.offset;
            m_scroll.thumbState = SScrollModel::kThumbPressed;
            InvalidateRect(hwnd, nullptr, FALSE);
            UpdateWindow(hwnd);
        }
        return;
    }
    m_pointerMode = kPointerRowPress;
    m_dragStartOffset = m_scroll.offset;
    if (!m_hover->IsValid()) {
        ComputeHover(p);
        InvalidateHover();
    }
}

void CTQListWnd::OnLButtonUp(WPARAM, POINT p) {
    HWND hwnd = GetSafeHwnd();
    if (GetCapture() == hwnd) ReleaseCapture();
    if (!m_container) return;
    if (m_pointerMode == kPointerThumbDrag) {
        const int b = Border();
        const bool over = p.x >= m_width - ThumbBarWidth() && p.y >= b + m_scroll.thumbPosition &&
                          p.y < b + m_scroll.thumbPosition + m_scroll.thumbLength;
        m_scroll.thumbState = over ? SScrollModel::kThumbHot : SScrollModel::kThumbNormal;
        m_scroll.SetOffset(m_scroll.offset, true);
        MoveTopTo(m_scroll.offset / m_rowHeight);
        m_pointerMode = kPointerNone;
        InvalidateRect(hwnd, nullptr, FALSE);
        UpdateWindow(hwnd);
        return;
    }
    const bool pressed = m_pointerMode == kPointerRowPress;
    // Cleared before Click, which may return with this object deleted.
    m_pointerMode = kPointerNone;
    if (pressed && m_hover && m_hover->IsValid()) Click(p);
}

void CTQListWnd::Click(POINT p) {
    HWND hwnd = GetSafeHwnd();
    // A release above or below the pressed row picks nothing, and neither does the selected row
    // unless kReselect was given; OnClickCompleted is still called.
    if ((*m_hover == *m_current && !m_reselect) || p.y < m_hoverRect.top || p.y >= m_hoverRect.bottom) {
        if (!(*m_hover == *m_current && !m_reselect)) {
            InvalidateRect(hwnd, nullptr, FALSE);
            UpdateWindow(hwnd);
        }
        OnClickCompleted();
        return;
    }
    // The clicked row's distance from the first row, taken before the selection changes because
    // RowOf counts from m_current.
    const int a = RowOf(*m_hover) - RowOf(*m_top);
    const STQListItemPtr clicked(*m_hover);
    STQListItemPtr& hover = *m_hover;
    // A click on the open group of the selection closes it: the group's
    // parent becomes the target, or nothing on the top level.
    if (IListData* item = hover.Item(); item && (item->m_flags & IListData::kOpen) &&
                                        (item->m_flags & IListData::kGroup) && m_current->IsValid()) {
        if (!hover.m_child) {
            hover.Reset();
        } else {
            hover = *m_current;
            hover.DropLevel();
        }
    }
    // With kDescend the target goes down through groups until it reaches an item that is no group,
    // or a group without children.
    if (m_descend)
        while (IListData* item = hover.Item()) {
            if (!(item->m_flags & IListData::kGroup) || item->GetChildCount() <= 0 || !hover.EnterGroup()) break;
        }
    m_current->SetOpenPath(false, false);
    // The rows the click opens, and the level where the target leaves the
    // old selection's path.
    int opened = 0;
    int leaveLevel = 0;
    if (hover.IsValid()) {
        // For an old path A, 2 and a target A, 5 the first level matches and the second does not,
        // so leaveLevel is 1 and `opened` is the ChildCountSum of the part from 5 down.
        const STQListItemPtr* h = &hover;
        const STQListItemPtr* c = m_current.get();
        for (;;) {
            if (!SameNode(h, c)) {
                opened = h->ChildCountSum();
                break;
            }
            ++leaveLevel;
            if (!c->m_child || !h->m_child) {
                opened = h->m_child ? h->m_child->ChildCountSum() : 0;
                break;
            }
            h = h->m_child.get();
            c = c->m_child.get();
        }
    }
    const IListData* target = hover.Item();
    m_scroll.SetRowCount(hover.VisibleCount() + (target ? target->GetChildCount() : 0));
    if (m_scroll.Scrolls()) {
        // The first row leaves the part that closes.
        const STQListItemPtr* t = m_top.get();
        const STQListItemPtr* cc = m_current.get();
        bool onPath = true;
        for (int i = 0; i < leaveLevel && onPath; ++i) {
            onPath = SameNode(t, cc) && t->m_child && cc->m_child;
            if (onPath) {
                t = t->m_child.get();
                cc = cc->m_child.get();
            }
        }
        // If the first row lies on the old path as deep as the two paths agree, m_top climbs row
        // by row out of the levels being closed, where it would no longer name a visible row; the
        // guard bounds the walk.
        if (onPath && SameNode(t, cc))
            for (int guard = 0; m_top->Depth() > leaveLevel + 1 && guard < 1 << 20; ++guard) m_top->MovePrev(true);
        const int D = clicked.RowNumber();
        const int E = m_scroll.wholeRows;
        // Take E = 10 and D = 20. With a = 3 and 4 opened rows everything fits, so the clicked row
        // stays where it is and first is 17. With a = 8 it does not, and first = 15 puts the last
        // opened row, 24, at the bottom. With 12 opened rows the clicked row goes to the top,
        // first = 20.
        int first;
        if (a + opened + 1 <= E) first = D - a;
        else if (opened + 1 >= E) first = D;
        else first = D - E + 1 + opened;
        first = std::max(0, first);
        if (E < m_scroll.rowCount && first + E > m_scroll.rowCount) first = m_scroll.rowCount - E;
        *m_current = hover;
        m_current->SetOpenPath(true, false);
        // m_current must already be the target, since MoveTopTo counts rows from it.
        MoveTopTo(first);
        m_scroll.SetOffset(first * m_rowHeight, false);
    } else {
        m_top->MoveFirst();
        *m_current = hover;
        m_scroll.SetOffset(0, false);
    }
    m_current->SetOpenPath(true, false);
    bool destroyed = false;
    const bool ownFlag = m_destroyedFlag == nullptr;
    // Those told of the new selection may delete this window. The destructor then writes to this
    // local variable, and the method returns without touching a member.
    if (ownFlag) m_destroyedFlag = &destroyed;
    m_selectionHolder.Set(*m_current);
    if (destroyed) return;
    if (ownFlag) m_destroyedFlag = nullptr;
    // Other rows may now lie under the pointer, and m_hover was used up as the target.
    ComputeHover(p);
    InvalidateRect(hwnd, nullptr, FALSE);
    UpdateWindow(hwnd);
    OnClickCompleted();
}

void CTQListWnd::OnMouseWheel(WPARAM, int delta, POINT screen) {
    if (IsListDisabled() || !m_container) return;
    // A notch is 120, and finer wheels send less. A delta of 80 on a remainder of 60 makes 140:
    // one row now, 20 kept. Negative totals keep their sign.
    const int total = delta + m_wheelRemainder;
    m_wheelRemainder = total % 120;
    const int steps = total / 120;
    if (steps == 0) return;
    if (!m_scroll.SetOffset(m_scroll.offset - steps * m_rowHeight, true)) return;
    MoveTopTo(m_scroll.offset / m_rowHeight);
    POINT p = screen;
    ScreenToClient(GetSafeHwnd(), &p);
    ResetHover();
    ComputeHover(p);
    InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
    UpdateWindow(GetSafeHwnd());
}

void CTQListWnd::OnKeyDown(UINT key, LPARAM) {
    if (m_keyListener) {
        // The listener may rebuild the rows or close the window.
        const std::function<bool(UINT)> listener = m_keyListener;
        // The copy keeps the function alive if the listener replaces m_keyListener. A listener
        // that closes the window must return true, because after false the members are read.
        if (listener(key)) return;
    }
    if (!m_current || !m_current->IsValid()) return;
    STQListItemPtr k(*m_current);
    const bool ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    switch (key) {
    case VK_END:
        if (ctrl) {
            k.m_child.reset();
            k.MoveLast();
        } else {
            k.MoveInnermostLast();
        }
        break;
    case VK_HOME:
        if (ctrl) {
            k.m_child.reset();
            k.MoveFirst();
        } else {
            k.MoveInnermostFirst();
        }
        break;
    case VK_LEFT:
        k.DropLevel();
        break;
    case VK_UP:
        k.MovePrev(false);
        break;
    case VK_RIGHT:
        k.EnterGroup();
        break;
    case VK_DOWN:
        if (!k.MoveNext(false) && !k.IsValid()) return;
        break;
    default:
        return;
    }
    if (!k.IsValid()) return;
    m_keyHolder.Set(k);
}

void CTQListWnd::OnInputDataChanged(uint32_t rawId) {
    if (!m_container || !m_current || !m_top) return;
    const uint32_t id = rawId & ~kInputDataEnabledBit;
    bool changed = false;
    if (id == m_container->ChangeCounter().GetId()) {
        if (m_current->IsValid()) {
            // After a change to the list, this window's selection wins over a differing one in the
            // container.
            if (!(m_container->SelectionRef() == *m_current)) {
                m_selectionHolder.Set(*m_current);
                changed = true;
            }
            m_current->SetOpenPath(true, false);
        }
        // A first row that has run to the end starts again at the first item; a list that was
        // empty and has gained items may get its default selection here.
        if (m_top->IsTopAtEnd()) {
            m_top->MoveFirst();
            if (!m_current->IsValid() && m_selectFirst && m_top->IsValid()) {
                *m_current = *m_top;
                m_current->Item()->m_flags |= IListData::kOpen;
                m_selectionHolder.Set(*m_current);
                changed = true;
            }
        }
        ResetHover();
    } else if (id == m_container->Selection().GetId()) {
        m_current->SetOpenPath(false, false);
        *m_current = m_container->SelectionRef();
        m_current->SetOpenPath(true, false);
        changed = true;
        if (m_top->IsTopAtEnd()) {
            m_top->MoveFirst();
        } else {
            // The first row may lie in a group that the new selection closed. It climbs a level at
            // a time until the group around it is marked open, which needs the marks set above.
            while (m_top->m_child) {
                STQListItemPtr* parent = m_top->Innermost().m_parent;
                IListData* item = parent && parent->m_position != parent->m_list->end() ? *parent->m_position : nullptr;
                if (item && (item->m_flags & IListData::kOpen)) break;
                m_top->DropLevel();
            }
        }
        if (m_hover->IsValid()) {
            ResetHover();
            ComputeHover(m_lastPointer);
        }
    } else {
        return;
    }
    // The part of a row already scrolled off is kept, so the view does not jump: with rows of 20,
    // first row 8 and remainder 10 the offset becomes 170.
    const int oldRemainder = m_rowHeight > 0 ? m_scroll.offset % m_rowHeight : 0;
    m_scroll.SetRowCount(RowCountForCurrent());
    int first = RowOf(*m_top);
    if (changed && m_current->IsValid()) {
        // Scrolls by the least that shows the selection: with first = 5, E = 10 and c = 17, first
        // becomes 8 and row 17 is the last whole one.
        const int c = RowOf(*m_current), E = m_scroll.wholeRows;
        if (c < first) first = c;
        else if (c > first + E - 1) first = c - E + 1;
    }
    const int E = m_scroll.wholeRows;
    if (E < m_scroll.rowCount && first + E > m_scroll.rowCount) first = m_scroll.rowCount - E;
    first = std::max(0, first);
    MoveTopTo(first);
    m_scroll.SetOffset(m_rowHeight * RowOf(*m_top) + oldRemainder, false);
    if (HWND hwnd = GetSafeHwnd()) {
        InvalidateRect(hwnd, nullptr, FALSE);
        UpdateWindow(hwnd);
    }
}
