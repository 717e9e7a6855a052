/*
 * Implements a toolbar button as a child window: it works out its width from icon and text, shows
 * the state of an integer value it is bound to, and turns mouse input into changes of that value.
 * m_state drives the painting; mouse handlers, value notices and Refresh change it, and a repaint
 * follows. A click goes from OnLButtonUp to DeliverClick, which holds the value's notices back,
 * runs OnClick, offers the click to the toolbar and then announces the change. Create comes first,
 * as it sets the toolbar and item the rest relies on.
 */
#include "widgets/Button.h"

#include <vector>

#include "platform/Display.h"
#include "settings/ListData.h"
#include "widgets/DrawContext.h"
#include "widgets/IconManager.h"
#include "widgets/ToolbarMetrics.h"

namespace {

// Per thread: a button of another user-interface thread's window (the
// patient folder's) clicks on its own stack.
std::vector<const ITQToolbarItem*>& ClickStack() {
    thread_local std::vector<const ITQToolbarItem*> stack;
    return stack;
}

// The icon manager's state code for a button state in a plain toolbar.
int PlainStateCode(int state) {
    switch (state) {
    case kButtonPressed:
        return kIconPressed;
    case kButtonChecked:
        return kIconChecked;
    case kButtonHover:
        return kIconHovered;
    case kButtonCheckedHover:
        // A checked button under the pointer borrows the pressed look, which sets it apart from
        // one that is merely checked.
        return kIconPressed;
    case kButtonDisabled:
        return kIconDisabled;
    default:
        return kIconNormal;
    }
}

float Px(int v) { return static_cast<float>(v); }

}  // namespace

// The item whose change is being announced on this thread right now, not the last one ever
// clicked: DeliverClick pushes it before the notice and pops it afterwards, and outside that span
// the result is null.
const ITQToolbarItem* LastClickedItem() { return ClickStack().empty() ? nullptr : ClickStack().back(); }

CTQButton::~CTQButton() {
    ReleaseIcons();
    // Unbound early, so that a change of the value no longer reaches a button that is being
    // destroyed.
    m_holder.Unbind();
    // The window goes with the window object.
}

void CTQButton::ReleaseIcons() {
    for (STQIcon** icon : {&m_icon, &m_checkedMark, &m_uncheckedMark}) {
        if (*icon) (*icon)->Release();
        *icon = nullptr;
    }
}

// Fetches an icon for the item's height. On failure it returns null and leaves *width as it was,
// so callers set a default first. The button gives the icon back with Release.
STQIcon* CTQButton::LoadIcon(uint32_t id, float* width) {
    CIconManager* icons = GetIconManager();
    IToolbarMetrics* metrics = m_toolbar ? m_toolbar->GetMetrics() : nullptr;
    if (!icons || !metrics || !m_item) return nullptr;
    float w = 0;
    STQIcon* icon = icons->GetIcon(id, &w, m_item->GetHeight(), *metrics, true);
    if (icon && width) *width = w;
    return icon;
}

// A state list shows the label of its current choice, asked for at each call; without a label
// function it falls back to the item's name.
std::string CTQButton::ShownText() const {
    if (m_kind == EButtonItemKind::StateList && m_currentLabel) return m_currentLabel();
    return m_item ? m_item->GetName() : std::string();
}

// Widths are in toolbar units until AllocItemRect turns them into pixels. A negative item width
// asks for one measured from the text. False means no metrics or no window; in the second case the
// toolbar has already given out the space and the value is already bound.
bool CTQButton::Create(const IDescriptionInfo& item, SInputData<int32_t>* value, ITQToolbar& toolbar, EButtonItemKind kind,
                       std::function<std::string()> currentLabel) {
    m_toolbar = &toolbar;
    m_item = &item;
    m_kind = kind;
    m_currentLabel = std::move(currentLabel);
    IToolbarMetrics* metrics = toolbar.GetMetrics();
    if (!metrics) return false;
    m_showText = (toolbar.m_displayFlags & kShowText) != 0;
    m_showIcon = (toolbar.m_displayFlags & kShowIcon) != 0;
    const bool menuStyle = toolbar.m_itemKind == kToolbarMenuStyle;
    const bool stateList = menuStyle && kind == EButtonItemKind::StateList;

    float width = item.GetWidth();
    bool measure = false;
    if (m_showIcon) {
        m_iconSize = 1.0f;
        if (!stateList) m_icon = LoadIcon(static_cast<uint32_t>(item.GetIconId()), &m_iconSize);
        if (m_icon) {
            // Noted before the next line overwrites the negative width that asks for measuring.
            if (width < 0 && m_showText) measure = true;
            width = m_iconSize;
        } else if (!m_showText) {
            // Nothing to show but the text.
            m_showText = true;
            m_showIcon = false;
            measure = true;
            width = m_iconSize;
        } else {
            if (kind == EButtonItemKind::State) {
                // A state item without an icon of its own gets a check mark in the icon's place.
                // The flag also keeps Refresh from loading an item icon there.
                m_checkMarkMode = true;
                m_checkedMark = LoadIcon(kCheckedMarkIcon, &m_iconSize);
                m_uncheckedMark = LoadIcon(kUncheckedMarkIcon, nullptr);
            } else {
                // One unit stays reserved although there is no icon, so the text starts where it
                // does beside a one-unit icon.
                m_iconSize = 1.0f;
            }
            width = m_iconSize;
        }
    }
    if (width < 0) {
        width = 0;
        measure = true;
    }
    if (m_showIcon && m_showText) width += 0.125f;
    if ((menuStyle && m_showText) || measure) {
        // There is no window to measure on yet, so a one-pixel bitmap supplies the graphics
        // object.
        gfx::CBitmap scratch(1, 1);
        gfx::CGraphics g(scratch);
        const gfx::RectF size = g.MeasureString(ShownText(), metrics->GetFont(), gfx::RectF{}, gfx::StringFormat{});
        // The measured pixels are divided by the pixels of one unit, and 0.4 is added as margin.
        // With an icon of 1.0, the gap of 0.125 and a text of 48 pixels at 32 pixels per unit:
        // 1.125 + 1.5 + 0.4 = 3.025 units.
        width += size.Width / static_cast<float>(metrics->Scale(1.0f)) + 0.4f;
        if (menuStyle && kind == EButtonItemKind::Menu) width += 1.0f;  // the submenu arrow
    }

    RECT r{};
    toolbar.AllocItemRect(width, item.GetHeight(), &r);
    // Painting and hit tests use the size the toolbar granted, not the one asked for.
    m_width = r.right - r.left;
    m_height = r.bottom - r.top;
    m_x = r.left;
    m_y = r.top;

    m_holder.Bind(value);
    // Takes the first state from the value just bound. The window is created further down, so
    // nothing is drawn here.
    OnInputDataChanged(static_cast<uint32_t>(item.GetId()));

    if (!EnsureClass(kClassName, CS_PARENTDC, LoadCursor(nullptr, IDC_ARROW))) return false;
    if (!CreateEx(0, kClassName, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP, r,
                  toolbar.GetWnd(), 0))
        return false;
    TRACKMOUSEEVENT tme;
    tme.dwFlags = TME_LEAVE;
    tme.hwndTrack = GetSafeHwnd();
    TrackMouseEvent(&tme);
    return true;
}

void CTQButton::Repaint() {
    HWND hwnd = GetSafeHwnd();
    if (!hwnd) return;
    InvalidateRect(hwnd, nullptr, FALSE);
    ITQToolbarContainer* container = m_toolbar ? m_toolbar->GetContainer() : nullptr;
    // Drawn at once, unless the container defers redrawing; then the invalid area waits for a
    // later paint message.
    if (!container || !container->IsRedrawDeferred()) UpdateWindow(hwnd);
}

void CTQButton::OnClick() {
    if (m_state == kButtonInert) return;
    SInputData<int32_t>* value = m_holder.GetSource();
    // Switches between 0 and 1: 0 gives 1, and 1 gives (1 + 1) % 2 = 0.
    if (value) value->SetValue((value->GetValue() + 1) % 2, &m_holder);
    // Hover, because OnLButtonUp delivers a click only when the release was inside the button.
    m_state = kButtonHover;
}

void CTQButton::CancelPress() {
    if (m_state != kButtonInert) m_state = kButtonNormal;
}

void CTQButton::OnEnter() {
    if (m_toolbar) m_toolbar->OnItemEnter(this);
}

void CTQButton::OnLeave() {
    if (m_toolbar) m_toolbar->OnItemLeave(this);
}

void CTQButton::OnInputDataChanged(uint32_t id) {
    if (!IsOwnThread()) {
        // Told on another thread: the state and the window change on the
        // window's own thread.
        RunOnWindowThread([this, id] { OnInputDataChanged(id); });
        return;
    }
    // While this button's own click is being announced, the state set by OnClick stands; taking
    // the value's state here would replace the hover look under the pointer.
    if (LastClickedItem() == this) return;
    if (m_state != kButtonInert) {
        SInputData<int32_t>* value = m_holder.GetSource();
        const int old = m_state;
        // A negative value means disabled, just like a missing or disabled one: -1 greys the
        // button before IsChecked is even asked.
        if (!value || value->GetValue() < 0 || !value->IsEnabled()) m_state = kButtonDisabled;
        else m_state = IsChecked() ? kButtonChecked : kButtonNormal;
        // An unchanged state needs no repaint. An inert button never gets to this test and is
        // repainted at each notice.
        if (m_state == old) return;
    }
    Repaint();
}

// Brings icon and enabled state up to date and repaints only if something differed, so it can be
// called often at little cost. Returns whether anything changed.
bool CTQButton::Refresh() {
    bool changed = false;
    // Only the low 16 bits of the item's icon id are compared: an item id of 0x10005 matches a
    // loaded icon whose id is 5.
    if (m_icon && m_item && m_icon->id != (static_cast<uint32_t>(m_item->GetIconId()) & 0xFFFFu)) {
        m_icon->Release();
        m_icon = nullptr;
        changed = true;
    }
    if (m_showIcon && !m_icon && m_item && !m_checkMarkMode) {
        // The width goes into a local, since the room for the icon was fixed in Create and
        // m_iconSize must go on matching it.
        float size = m_iconSize;
        m_icon = LoadIcon(static_cast<uint32_t>(m_item->GetIconId()), &size);
        // An icon that fails to load does not count as a change here, and the next call tries
        // again.
        changed = changed || m_icon != nullptr;
    }
    if (m_state != kButtonInert) {
        // Only the enabled state is taken again: an enabled button keeps its
        // hover, press and check (the idle pass refreshes under the pointer).
        SInputData<int32_t>* value = m_holder.GetSource();
        const bool enabled = value && value->GetValue() >= 0 && value->IsEnabled();
        int state = m_state;
        if (!enabled) state = kButtonDisabled;
        else if (m_state == kButtonDisabled) state = IsChecked() ? kButtonChecked : kButtonNormal;
        changed = changed || state != m_state;
        m_state = state;
    }
    if (changed) Repaint();
    return changed;
}

bool CTQButton::SetPlacement(POINT position, SIZE size, int flags) {
    if (!m_toolbar || !GetSafeHwnd()) return false;
    // Kept from before the placing, to tell afterwards whether the height changed.
    const int height = m_height;
    const int placed = PlaceItemWindow(GetSafeHwnd(), position, size, flags);
    if (placed == kPlacedNothing) return false;
    // The glyph is scaled to the height: a new height fetches it again.
    if ((placed & kPlacedResized) && m_height != height && m_icon) {
        m_icon->Release();
        m_icon = nullptr;
        // With m_icon null, Refresh loads the icon anew and repaints when it gets one.
        Refresh();
    }
    return true;
}

void CTQButton::Show(bool show) { ShowItemWindow(GetSafeHwnd(), show); }

void CTQButton::OnPaint(HDC hdc, const PAINTSTRUCT&) {
    gfx::CGraphics g(hdc);
    if (!g.Ok()) return;
    if (CIconManager* icons = GetIconManager()) icons->SetHighQuality(g);
    SDrawContext context{&g, 0, 0, m_width, m_height, m_x, m_y};
    // Repaint invalidates without erasing, so this background is what covers the picture of the
    // previous state.
    if (m_toolbar) m_toolbar->DrawBackground(SBackgroundPaint{&g, 0, 0, m_width, m_height, m_x, m_y});
    if (!m_toolbar || m_toolbar->GetMetrics() == nullptr) return;
    if (m_toolbar->m_itemKind == kToolbarMenuStyle) PaintMenuStyle(context);
    else PaintPlain(context);
}

// Draws from back to front with one context that is narrowed on the way: the full button for the
// state background, then the icon's room, then what is left for the text.
void CTQButton::PaintPlain(SDrawContext& c) {
    const IToolbarMetrics& metrics = *m_toolbar->GetMetrics();
    CIconManager* icons = GetIconManager();
    gfx::CGraphics& g = *c.graphics;
    if (m_toolbar->m_itemKind == kToolbarDialog && !m_noTint)
        g.FillRectangle(KitColor(metrics, kToolbarTextColor, 8), {0, 0, Px(m_width), Px(m_height)});
    const int code = PlainStateCode(m_state);
    if (icons) icons->DrawStateBackground(code, c);
    if (m_showIcon) {
        const int iconWidth = metrics.Scale(m_iconSize);
        c.width = iconWidth;
        // An icon without text is centred: 32 pixels wide in a button of 40, it starts at 4.
        if (!m_showText && iconWidth < m_width) c.x = (m_width - iconWidth) / 2;
        UpdateIcon();
        if (icons && m_icon) icons->DrawImage(m_icon->bitmap.get(), code, c);
        // Moves on even when no icon was drawn, so the text keeps its place.
        c.x += c.width;
    }
    if (m_showText) {
        c.width = m_width - c.x;
        const gfx::Color brush = KitColor(metrics, kToolbarTextColor, m_state == kButtonDisabled ? 0x40 : 0xFF);
        gfx::StringFormat f;
        f.lineAlign = gfx::StringAlignment::Center;
        float x;
        if (m_toolbar->m_textAlign == kAlignFar) {
            f.align = gfx::StringAlignment::Far;
            x = Px(c.x + c.width);
        } else if (m_toolbar->m_textAlign == kAlignNear) {
            f.align = gfx::StringAlignment::Near;
            x = Px(c.x + metrics.Scale(0.125f));
        } else {
            f.align = gfx::StringAlignment::Center;
            // The x handed over is the anchor the alignment refers to, here the middle of the
            // remaining room: with 32 pixels used of 100 it is 32 + 34 = 66.
            x = Px(c.x) + Px(c.width) * 0.5f;
        }
        g.DrawStringAt(m_item->GetName(), metrics.GetFont(), {x, Px(m_height) * 0.5f}, f, brush);
    }
}

void CTQButton::PaintMenuStyle(SDrawContext& c) {
    const IToolbarMetrics& metrics = *m_toolbar->GetMetrics();
    CIconManager* icons = GetIconManager();
    gfx::CGraphics& g = *c.graphics;
    // The highlight reaches two pixels past both sides, where the window clips it: for a width of
    // 100 it runs from -2 to 102.
    c.x = -2;
    c.width = m_width + 4;
    // Stays -1 for a normal or merely checked entry, which gets no highlight across the row.
    int code = -1;
    if (m_state == kButtonPressed) code = kIconPressed;
    else if (m_state == kButtonHover || m_state == kButtonCheckedHover) code = kIconHovered;
    else if (m_state == kButtonDisabled) code = kIconDisabled;
    if (icons && code >= 0) icons->DrawStateBackground(code, c);

    const bool checked = m_state == kButtonChecked || m_state == kButtonCheckedHover;
    const bool disabled = m_state == kButtonDisabled;
    int textStart = 3;
    if (m_showIcon) {
        if (m_checkMarkMode) {
            const STQIcon* mark = checked ? m_checkedMark : m_uncheckedMark;
            c.x = 1;
            c.width = metrics.Scale(1.0f);
            if (icons && mark) icons->DrawImage(mark->bitmap.get(), disabled ? kIconDisabled : kIconNormal, c);
        } else {
            UpdateIcon();
            // A checked entry without an icon still comes in here, as the square alone then shows
            // the check.
            if (m_icon || checked) {
                c.x = 1;
                c.width = metrics.Scale(1.0f);
                const int iconCode = checked ? kIconChecked : disabled ? kIconDisabled : kIconNormal;
                // A checked entry gets a highlighted square behind its icon.
                if (icons) icons->DrawStateBackground(iconCode, c);
                if (icons && m_icon) icons->DrawImage(m_icon->bitmap.get(), iconCode, c);
            }
        }
        // The text starts at the same place whether or not an icon was drawn, which keeps a menu's
        // entries in one column; at 32 pixels per unit that is 35.
        textStart = metrics.Scale(1.0f) + 3;
    }
    if (m_showText) {
        const gfx::Color brush = KitColor(metrics, kToolbarTextColor, disabled ? 0x40 : 0xFF);
        gfx::StringFormat f;
        f.lineAlign = gfx::StringAlignment::Center;
        float x;
        if (m_toolbar->m_textAlign == kAlignFar) {
            f.align = gfx::StringAlignment::Far;
            x = Px(m_width);
        } else if (m_toolbar->m_textAlign == kAlignNear) {
            f.align = gfx::StringAlignment::Near;
            x = Px(textStart + metrics.Scale(0.125f));
        } else {
            f.align = gfx::StringAlignment::Center;
            // The middle of the room after the icon column, moved left by an eighth of a unit.
            x = Px(textStart + (m_width - textStart) / 2 - metrics.Scale(0.125f));
        }
        g.DrawStringAt(ShownText(), metrics.GetFont(), {x, Px(m_height) * 0.5f}, f, brush);
    }
}

void CTQButton::OnMouseMove(WPARAM, POINT pt) {
    // Told once per stay, and before the disabled test, so a disabled button reports its hover
    // too. OnMouseLeave clears the flag.
    if (!m_hoverTold && m_toolbar) {
        m_toolbar->OnItemHover(m_item, m_icon == nullptr);
        m_hoverTold = true;
    }
    // Becomes true only on the first move since m_tracking was last cleared, so the enter step
    // does not run at each move.
    bool entered = false;
    if (!m_tracking) {
        TRACKMOUSEEVENT tme;
        tme.dwFlags = TME_LEAVE;
        tme.hwndTrack = GetSafeHwnd();
        TrackMouseEvent(&tme);
        m_tracking = true;
        entered = true;
    }
    if (m_state == kButtonDisabled || m_state == kButtonInert) return;
    if (entered && (m_state == kButtonNormal || m_state == kButtonChecked)) {
        m_state = m_state == kButtonNormal ? kButtonHover : kButtonCheckedHover;
        Repaint();
        OnEnter();
    }
    if (GetCapture() == GetSafeHwnd()) {
        const bool inside = pt.x >= 0 && pt.x < m_width && pt.y >= 0 && pt.y < m_height;
        // While the button holds the mouse, dragging off an unchecked button lifts the pressed
        // look and dragging back restores it. A checked one stays pressed, so OnLButtonUp must
        // test the position again.
        const int state = inside || IsChecked() ? kButtonPressed : kButtonHover;
        if (state != m_state) {
            m_state = state;
            Repaint();
        }
    }
    Default();
}

void CTQButton::OnMouseLeave() {
    Default();
    if (!m_tracking) return;
    // The end of the hover is reported ahead of the disabled test, to match the report in
    // OnMouseMove.
    if (m_hoverTold && m_toolbar) m_toolbar->OnItemHoverEnd();
    m_hoverTold = false;
    m_tracking = false;
    if (m_state == kButtonDisabled || m_state == kButtonInert) return;
    if (m_state == kButtonCheckedHover) {
        m_state = kButtonChecked;
        Repaint();
        OnLeave();
    } else if (m_state == kButtonHover) {
        // A button may keep its highlight after the pointer has gone; the toolbar is told of the
        // leave in both cases.
        if (!KeepsHover()) {
            m_state = kButtonNormal;
            Repaint();
        }
        OnLeave();
    }
}

void CTQButton::OnLButtonDown(WPARAM, POINT) {
    if (m_state == kButtonDisabled || m_state == kButtonInert) return;
    // With the capture, moves and the release outside the window still arrive here.
    SetCapture(GetSafeHwnd());
    if (m_state != kButtonPressed) {
        m_state = kButtonPressed;
        Repaint();
    }
}

void CTQButton::OnLButtonUp(WPARAM, POINT pt) {
    // Comes before the state test, so a button disabled while held down still gives up the mouse.
    if (GetCapture() == GetSafeHwnd()) ReleaseCapture();
    if (m_state == kButtonDisabled || m_state == kButtonInert) return;
    // An unchecked button that was dragged off shows hover by now, so its release ends here
    // without a click.
    if (m_state != kButtonPressed) {
        Default();
        return;
    }
    const bool inside = pt.x >= 0 && pt.x < m_width && pt.y >= 0 && pt.y < m_height;
    if (!inside) {
        CancelPress();
    } else {
        // The click may close what holds this button (a menu, a pop-up).
        CLifeGuard guard(*this);
        DeliverClick();
        // No member may be read before this test, as the click may have deleted the button.
        if (guard.Deleted() || !GetSafeHwnd()) return;
        // A click that greyed its own button (a dialog's button that acts
        // once): the change it made was not told to this button, which must
        // not stay looking, and taking clicks, as if it could act again.
        const SInputData<int32_t>* value = m_holder.GetSource();
        if (m_state != kButtonInert && value && (value->GetValue() < 0 || !value->IsEnabled())) m_state = kButtonDisabled;
    }
    // A state that is still pressed is already on the screen.
    if (m_state != kButtonPressed) Repaint();
}

// Runs one click and announces at most one change, judged by comparing the value before and after.
// If the toolbar handles the click itself, the button may be gone, and from there on only locals
// are used.
void CTQButton::DeliverClick() {
    SInputData<int32_t>* value = m_holder.GetSource();
    const int32_t before = value ? value->GetValue() : 0;
    // Changes made while the click runs tell nobody; the holders are told
    // once afterwards.
    SDataInputHolder<int32_t> quiet;
    // The holder list of a value is the user-interface thread's: a button
    // of another thread's window (whose values are the command items', and
    // outlive the click) leaves it alone.
    IInputDataThreadBridge* bridge = GetInputDataThreadBridge();
    const bool valuesThread = !bridge || bridge->IsUIThread();
    if (valuesThread) quiet.Bind(value);
    if (value) value->SetHold(true);
    OnClick();
    // Settled before the toolbar gets the click, because the value may not outlive it. True also
    // implies that there is a value, which the last notice relies on.
    const bool changed = value && value->GetValue() != before;
    if (m_toolbar && m_toolbar->HandleItemClick(this)) {
        // The toolbar may have gone with this button and the value with it
        // (a picker deletes its cells): the quiet holder knows.
        if (valuesThread) value = quiet.GetSource();
        if (value) value->SetHold(false);
        if (changed && value) value->NotifyOnUIThread(&quiet);
        return;
    }
    // A stack, since a command may run a message loop in which another button is clicked; popping
    // that one makes this button the current item again.
    ClickStack().push_back(this);
    if (value) value->SetHold(false);
    // The commands a change runs belong to the user-interface thread: a
    // button on a window of another thread hands the change over to it.
    if (changed) value->NotifyOnUIThread(&m_holder);
    ClickStack().pop_back();
}

bool CTQButton::OnSetCursor(HWND, UINT, UINT) {
    // Set here and not left to default handling, which would ask the parent window first.
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    return true;
}
