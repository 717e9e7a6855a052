#include "widgets/ToolbarTextInput.h"

#include "settings/ListData.h"
#include "widgets/DrawContext.h"
#include "widgets/IconManager.h"
#include "widgets/ToolbarMetrics.h"

CTQToolbarTextInput::~CTQToolbarTextInput() {
    // The input goes first: it may tell this window of its hover as it goes.
    if (m_input) m_input->SetHoverParent(nullptr);
    m_input.reset();
}

bool CTQToolbarTextInput::Create(const SToolbarTextInputDescription& description, ITQToolbar& toolbar) {
    m_description = description;
    m_toolbar = &toolbar;
    IToolbarMetrics* metrics = toolbar.GetMetrics();
    if (!metrics || !description.item) return false;
    RECT r{};
    toolbar.AllocItemRect(description.item->GetWidth(), description.item->GetHeight(), &r);
    m_width = r.right - r.left;
    m_height = r.bottom - r.top;
    m_x = r.left;
    m_y = r.top;
    if (!EnsureClass(kClassName, CS_PARENTDC, LoadCursor(nullptr, IDC_ARROW))) return false;
    if (!CreateEx(WS_EX_COMPOSITED, kClassName, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP,
                  r, toolbar.GetWnd()))
        return false;
    m_input = std::make_unique<CTextInput>(metrics);
    m_input->SetHintText(description.hint);
    m_input->SetDisabledText(description.disabledText);
    if (!description.forbidden.empty()) m_input->SetForbiddenCharacters(description.forbidden);
    m_input->SetPassword(description.password);
    m_input->SetEnterAction(description.onEnter);
    m_input->SetMultiLine(description.multiLine);
    if (description.onFocus) m_input->Model().SetFocusListener(description.onFocus);
    m_input->SetHoverParent(this);
    return m_input->Create(description.value, InputRect(), GetSafeHwnd());
}

RECT CTQToolbarTextInput::InputRect() const {
    const IToolbarMetrics* metrics = m_toolbar ? m_toolbar->GetMetrics() : nullptr;
    const int side = metrics ? metrics->Scale(0.125f) : 0, top = metrics ? metrics->Scale(0.0625f) : 0;
    return RECT{side, top, std::max(side, m_width - side), std::max(top, m_height - top)};
}

bool CTQToolbarTextInput::SetPlacement(POINT position, SIZE size, int flags) {
    if (!m_toolbar || !GetSafeHwnd()) return false;
    if (PlaceItemWindow(GetSafeHwnd(), position, size, flags) == kPlacedNothing) return false;
    if (m_input) {
        const RECT r = InputRect();
        m_input->SetBounds(POINT{r.left, r.top}, SIZE{r.right - r.left, r.bottom - r.top});
    }
    return true;
}

void CTQToolbarTextInput::RepaintItem() {
    if (!GetSafeHwnd()) return;
    InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
    ITQToolbarContainer* container = m_toolbar ? m_toolbar->GetContainer() : nullptr;
    if (!container || !container->IsRedrawDeferred()) UpdateWindow(GetSafeHwnd());
}

void CTQToolbarTextInput::Show(bool show) { ShowItemWindow(GetSafeHwnd(), show); }

void CTQToolbarTextInput::SetFocus() {
    if (m_input && m_input->GetSafeHwnd()) ::SetFocus(m_input->GetSafeHwnd());
}

// The frame and the inner input are one area for the tip: it shows once
// when the pointer enters either and hides once when it has left both.

void CTQToolbarTextInput::HoverStarts() {
    RepaintItem();
    if (m_tipShown) return;
    m_tipShown = true;
    if (m_toolbar) m_toolbar->OnItemHover(m_description.item, true);
}

void CTQToolbarTextInput::HoverEnds() {
    RepaintItem();
    // The pointer went from the frame into the input or back: the other
    // window's enter is on its way, the area is still hovered.
    POINT at{};
    GetCursorPos(&at);
    const HWND under = WindowFromPoint(at);
    if (under && (under == GetSafeHwnd() || (m_input && under == m_input->GetSafeHwnd()))) return;
    if (!m_tipShown) return;
    m_tipShown = false;
    if (m_toolbar) m_toolbar->OnItemHoverEnd();
}

void CTQToolbarTextInput::OnMouseMove(WPARAM, POINT) {
    if (m_hovered) return;
    TRACKMOUSEEVENT tme{};
    tme.dwFlags = TME_LEAVE;
    tme.hwndTrack = GetSafeHwnd();
    TrackMouseEvent(&tme);
    m_hovered = true;
    HoverStarts();
}

void CTQToolbarTextInput::OnMouseLeave() {
    if (!m_hovered) return;
    m_hovered = false;
    if (m_childHover == 0) HoverEnds();
}

void CTQToolbarTextInput::OnChildHoverEnter() {
    ++m_childHover;
    HoverStarts();
}

void CTQToolbarTextInput::OnChildHoverLeave() {
    if (m_childHover == 0) return;
    if (--m_childHover == 0 && !m_hovered) HoverEnds();
}

void CTQToolbarTextInput::OnPaint(HDC hdc, const PAINTSTRUCT&) {
    gfx::CGraphics g(hdc);
    if (!g.Ok() || !m_toolbar) return;
    CIconManager* icons = GetIconManager();
    if (icons) icons->SetHighQuality(g);
    m_toolbar->DrawBackground(SBackgroundPaint{&g, 0, 0, m_width, m_height, m_x, m_y});
    if (IsHighlighted() && icons) icons->DrawStateBackground(3, SDrawContext{&g, 0, 0, m_width, m_height, m_x, m_y});
}
