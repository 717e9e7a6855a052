#include "annotations/AnnotationEditText.h"

#include "annotations/AnnotationHost.h"
#include "platform/Messages.h"
#include "resources/StringTable.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"
#include "widgets/ToolbarMetrics.h"

namespace {

constexpr int kCaption = 1614, kSetText = 1615, kCancelText = 1616, kHint = 1617, kDisabledText = 1565;

}  // namespace

CTQAnnotationEditText::CTQAnnotationEditText(IToolbarMetrics* metrics) : CTQFloatingPopupWindow(metrics) {}

CTQAnnotationEditText::~CTQAnnotationEditText() {
    m_textHolder.Unbind();
}

int CTQAnnotationEditText::CalcWidth() { return m_metrics->Scale(m_widthUnits + 2 * GetMargin()); }

int CTQAnnotationEditText::CalcHeight() {
    return m_metrics->Scale(m_heightUnits + GetTopOffset() + GetMargin() + m_bottomGap);
}

bool CTQAnnotationEditText::Setup(HWND parent, std::string* target) {
    if (target == nullptr || m_metrics == nullptr) return false;
    m_target = target;
    SUILayoutGrid& root = Grid();
    root.AddColumn(1, 1, 0);
    root.AddRow(1, 0, 0);
    root.AddRow(0.5f, 0, 0);
    root.AddRow(1, 0, 0);
    SUILayoutGrid* buttons = root.GetSubGrid(0, 2);
    buttons->AddRow(1, 0, 0);
    buttons->AddColumn(1, 1, 0), buttons->AddColumn(4, 0, 0), buttons->AddColumn(1.0f / 32, 0, 0);
    buttons->AddColumn(4, 0, 0), buttons->AddColumn(0.5f, 0, 0);
    m_widthUnits = 15.0f, m_heightUnits = 2.5f;
    SetTitle(LoadLabelText(kCaption));
    SetWindowId(kModalId);
    m_text.Set(*target);
    m_textHolder.Bind(&m_text);
    AddTextInput(&m_text, LoadLabelText(kHint), LoadLabelText(kDisabledText), root.GetCellPath(0, 0));
    // Enter in the field is Set (nothing while the field is empty).
    m_controls.back()->onEnter = [this] {
        if (IsSetEnabled()) Set();
    };
    AddCommandButton(LoadLabelText(kCancelText), -1, buttons->GetCellPath(1, 0), [this](int32_t) { Cancel(); });
    m_setButton = &AddCommandButton(LoadLabelText(kSetText), -1, buttons->GetCellPath(3, 0), [this](int32_t) {
        if (IsSetEnabled()) Set();
    });
    m_setButton->SetEnabled(!m_text.Ref().empty());
    SetAvailableSize(m_widthUnits, m_heightUnits);
    Grid().Measure(true);
    if (!CTQFloatingWindow::Create(parent, kMovable)) return false;
    // Never activated: the main frame keeps the activation while it shows.
    SetWindowLongPtr(GetSafeHwnd(), GWL_EXSTYLE, GetWindowLongPtr(GetSafeHwnd(), GWL_EXSTYLE) | WS_EX_NOACTIVATE);
    // A press elsewhere in the frame, or the frame losing the activation,
    // closes it as Cancel.
    RegisterWithFrame();
    Layout();
    return true;
}

void CTQAnnotationEditText::OnInputDataChanged(uint32_t id) {
    if ((id & 0x7FFFFFFF & ~kInputDataEnabledBit) != m_text.GetId() || m_setButton == nullptr) return;
    m_setButton->SetEnabled(!m_text.Ref().empty());
}

void CTQAnnotationEditText::CalcWindowRect(HWND parent, RECT* out) {
    if (!m_placed) {
        CTQFloatingWindow::CalcWindowRect(parent, out);
        return;
    }
    const int W = m_currentWidth, H = m_currentHeight;
    // Clear of the point the text hangs on, by a quarter unit.
    const int gap = m_metrics->Scale(0.25f);
    RECT r{m_anchor.x + gap, m_anchor.y + gap, m_anchor.x + gap + W, m_anchor.y + gap + H};
    // Inside the panel: right and bottom first, so that a window larger than
    // the panel keeps its caption and field in sight at the top left.
    if (r.right > m_area.right) r = OffsetRectBy(r, m_area.right - r.right, 0);
    if (r.bottom > m_area.bottom) r = OffsetRectBy(r, 0, m_area.bottom - r.bottom);
    if (r.left < m_area.left) r = OffsetRectBy(r, m_area.left - r.left, 0);
    if (r.top < m_area.top) r = OffsetRectBy(r, 0, m_area.top - r.top);
    *out = r;
}

void CTQAnnotationEditText::FocusField() {
    // The field is the first declaration; its widget takes the keys.
    if (!m_controls.empty() && m_controls.front()->widget != nullptr) m_controls.front()->widget->SetFocus();
}

void CTQAnnotationEditText::Set() {
    if (m_text.Ref().empty()) return;
    if (m_target != nullptr) *m_target = m_text.GetValue();
    EndModalLoop(kSet);
}

void CTQAnnotationEditText::Cancel() { EndModalLoop(2); }

HWND CTQAnnotationEditText::WindowUnder(POINT screen) const {
    HWND self = GetSafeHwnd();
    HWND top = self != nullptr ? GetParent(self) : nullptr;
    if (top != nullptr) top = GetAncestor(top, GA_ROOT);
    // The deepest window of the owner's tree under the point.
    HWND at = top;
    while (at != nullptr) {
        POINT client = screen;
        ScreenToClient(at, &client);
        HWND child = ChildWindowFromPoint(at, client);
        if (child == nullptr || child == at || child == self) break;
        at = child;
    }
    return at;
}

LRESULT CTQAnnotationEditText::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_MOUSEWHEEL) {
        // The wheel belongs to the panel under the editor.
        if (m_wheelBusy) return 0;
        const POINT screen{static_cast<short>(lParam & 0xFFFF), static_cast<short>((lParam >> 16) & 0xFFFF)};
        HWND under = WindowUnder(screen);
        if (under == nullptr || under == GetSafeHwnd()) return 0;
        m_wheelBusy = true;
        const LRESULT result = SendMessage(under, msg, wParam, lParam);
        m_wheelBusy = false;
        // The panel may take the focus as it pages; the typing stays here.
        if (m_running && ::IsWindow(GetSafeHwnd())) FocusField();
        return result;
    }
    return CTQFloatingPopupWindow::WindowProc(msg, wParam, lParam);
}

bool EditAnnotationText(CTileImg* tile, std::string& text, POINT at) {
    auto* view = tile != nullptr ? dynamic_cast<CTileView*>(tile->GetView()) : nullptr;
    IAnnotationHost* host = GetAnnotationHost();
    IToolbarMetrics* metrics = host != nullptr && tile != nullptr ? host->GetMenuMetrics(*tile) : nullptr;
    if (view == nullptr || metrics == nullptr || !view->GetSafeHwnd()) return false;
    std::string edited = text;
    CTQAnnotationEditText editor(metrics);
    // At the annotation, inside the panel that shows it (the view when the
    // tile has no panel window).
    POINT anchor = at;
    ClientToScreen(view->GetSafeHwnd(), &anchor);
    RECT area{};
    CImagePanel* panel = tile->GetPanel();
    HWND areaWindow = panel != nullptr && panel->GetSafeHwnd() ? panel->GetSafeHwnd() : view->GetSafeHwnd();
    GetWindowRect(areaWindow, &area);
    editor.SetPlacement(anchor, area);
    // Owned by the view's frame: it goes with the frame, and the frame's
    // presses elsewhere reach it.
    HWND frame = GetAncestor(view->GetSafeHwnd(), GA_ROOT);
    if (!editor.Setup(frame != nullptr ? frame : view->GetSafeHwnd(), &edited)) return false;
    if (editor.DoModal() != CTQAnnotationEditText::kSet || edited == text) return false;
    text = edited;
    return true;
}
