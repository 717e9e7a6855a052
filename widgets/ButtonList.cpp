/*
 * Runs two drop-down toolbar items around one shared switch, the arrow value: 1 asks for the
 * pop-up, 0 means closed, and the drop list adds -1 for unusable. A click on an inner button
 * changes that value, its holder calls OnInputDataChanged, and OpenPopup builds the menu and
 * registers for frame events. A click outside the menu or a loss of activation leads to CloseMenu,
 * which undoes these steps. Create must succeed first, since it sets the metrics and outer toolbar
 * the rest relies on.
 */
#include "widgets/ButtonList.h"

#include <algorithm>

#include "widgets/StateButton.h"
#include "widgets/ToolbarMetrics.h"

// --- CTQButtonList ---------------------------------------------------------------

CTQButtonList::CTQButtonList() {
    m_description.list = this;
    m_arrowHolder.Bind(&m_arrowValue);
}

CTQButtonList::~CTQButtonList() {
    // Set first so that a CloseMenu call arriving during the teardown returns at once instead of
    // working on members that are going away.
    m_closing = true;
    if (m_notifier) m_notifier->RemoveFrameNotify(this);
    m_notifier = nullptr;
    DetachAll();
    m_popup.reset();
    m_choice.reset();
    m_arrow.reset();
    m_itemHolder.Unbind();
    m_arrowHolder.Unbind();
    DestroyWindow();
}

bool CTQButtonList::CreateWindowAndArrow(float outerWidth, float height, const char* className) {
    RECT r{};
    m_outer->AllocItemRect(outerWidth, height, &r);
    ITQToolbarItem::m_x = r.left;
    ITQToolbarItem::m_y = r.top;
    ITQToolbarItem::m_width = r.right - r.left;
    ITQToolbarItem::m_height = r.bottom - r.top;
    if (!EnsureClass(className, CS_PARENTDC, LoadCursor(nullptr, IDC_ARROW))) return false;
    return CreateEx(0, className, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP, r,
                    m_outer->GetWnd());
}

bool CTQButtonList::Create(IButtonListItem& item, ITQToolbar& outer) {
    m_item = &item;
    m_outer = &outer;
    m_metrics = outer.GetMetrics();
    m_container = outer.GetContainer();
    m_displayFlags = item.GetDisplayFlags();
    m_textAlign = item.GetTextAlign();
    if (!m_metrics) return false;
    m_arrowItem = std::make_unique<CDescriptionInfo>(static_cast<int32_t>(kArrowId), item.GetName(), item.GetDescription(),
                                                     0.5f, item.GetHeight(), static_cast<int32_t>(kArrowId));
    m_itemWidth = item.GetWidth();
    m_popupWidth = m_itemWidth + 6.0f;
    if (!CreateWindowAndArrow(0.5f + m_itemWidth, item.GetHeight(), kClassName)) return false;
    auto choice = std::make_unique<CTQGivenStateButton>(item.GetStateValue());
    if (!choice->Create(item, item.GetValue(), *this, EButtonItemKind::StateList,
                        [this] { return m_item ? m_item->GetCurrentLabel() : std::string(); }))
        return false;
    m_choice = std::move(choice);
    const int flags = m_displayFlags;
    // While the arrow is created this host offers icons only. The flags are restored before the
    // result is tested, so a failed Create does not leave them changed.
    m_displayFlags = kShowIcon;
    m_arrow = std::make_unique<CTQStateButton>();
    const bool arrowMade = m_arrow->Create(*m_arrowItem, &m_arrowValue, *this);
    m_displayFlags = flags;
    if (!arrowMade) return false;
    m_itemHolder.Bind(item.GetValue());
    Update();
    return true;
}

void CTQButtonList::Update() {
    // Leaves the old group before joining the current one, so repeated updates do not pile up
    // registrations and a changed group is followed.
    if (m_disableGroup) DetachFrom(m_disableGroup);
    m_disableGroup = nullptr;
    if (m_choice) m_choice->Refresh();
    if (CDisableGUI* group = m_item ? m_item->GetDisableGroup() : nullptr) {
        m_disableGroup = group;
        AttachTo(group);
    }
}

bool CTQButtonList::SetPlacement(POINT position, SIZE size, int flags) {
    HWND hwnd = GetSafeHwnd();
    return hwnd && PlaceItemWindow(hwnd, position, size, flags) != kPlacedNothing;
}

void CTQButtonList::RepaintItem() {
    if (m_choice) m_choice->Repaint();
    if (m_arrow) m_arrow->Repaint();
}

void CTQButtonList::Show(bool show) { ShowItemWindow(GetSafeHwnd(), show); }

void CTQButtonList::DrawBackground(const SBackgroundPaint& paint) {
    if (!m_outer) return;
    SBackgroundPaint p = paint;
    p.offsetX += ITQToolbarItem::m_x;
    p.offsetY += ITQToolbarItem::m_y;
    m_outer->DrawBackground(p);
}

gfx::Color CTQButtonList::GetBackgroundColor(gfx::Color fill, POINT at) {
    if (!m_outer) return fill;
    return m_outer->GetBackgroundColor(fill, {at.x + ITQToolbarItem::m_x, at.y + ITQToolbarItem::m_y});
}

// Lays the inner buttons side by side and grows the window to fit. Requests of 96 and 16 pixels
// yield 0..96 and 96..112 and leave the window 112 wide, so the order of creation is the order on
// screen. The last height asked for becomes the list's height.
int CTQButtonList::AllocItemRect(float w, float h, RECT* out) {
    const int pw = m_metrics->Scale(w), ph = m_metrics->Scale(h);
    if (out) *out = RECT{m_used, 0, m_used + pw, ph};
    m_used += pw;
    if (HWND hwnd = GetSafeHwnd())
        SetWindowPos(hwnd, nullptr, ITQToolbarItem::m_x, ITQToolbarItem::m_y, m_used, ph,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    ITQToolbarItem::m_width = m_used;
    ITQToolbarItem::m_height = ph;
    return m_itemKind;
}

// Either inner button reports the hover as the whole list's, so the outer toolbar gets the same
// description for both halves.
void CTQButtonList::OnItemHover(const IDescriptionInfo*, bool) {
    if (m_outer) m_outer->OnItemHover(&m_description, false);
}

void CTQButtonList::OnItemHoverEnd() {
    if (m_outer) m_outer->OnItemHoverEnd();
}

// Changes other than the arrow's only refresh the list. The enabled bit is masked off so that an
// enable change of the arrow still counts as the arrow's. A value set back to 0 opens nothing.
void CTQButtonList::OnInputDataChanged(uint32_t id) {
    if ((id & ~kInputDataEnabledBit) != kArrowId) {
        Update();
        return;
    }
    if (m_arrowValue.Get() == 1 && !m_popup) OpenPopup();
}

POINT CTQButtonList::PopupAnchor(bool shiftLeft) {
    POINT p{0, m_metrics->Scale(0.96875f)};
    ClientToScreen(GetSafeHwnd(), &p);
    // With 32 pixels to a unit the anchor lies 31 + 1 pixels down and, if shifted, 2 pixels left.
    // The lower limit of 1 keeps the offset when a small scale rounds it to 0.
    const int e = std::max(1, m_metrics->Scale(0.03125f));
    if (shiftLeft) p.x -= 2 * e;
    p.y += e;
    return p;
}

void CTQButtonList::RegisterWithFrame() {
    // A set notifier means already registered, so the list is not added twice; CloseMenu clears
    // it.
    if (m_notifier) return;
    m_notifier = FindFrameNotifier(GetSafeHwnd());
    if (m_notifier) m_notifier->AddFrameNotify(this);
}

void CTQButtonList::OpenPopup() {
    if (!m_item) return;
    if (m_container && m_container->GetTipping()) m_container->GetTipping()->EnableTips(false);
    const POINT anchor = PopupAnchor(true);
    const gfx::Color color = GetBackgroundColor(KitColor(*m_metrics, kToolbarBackgroundLightColor),
                                                {0, m_metrics->Scale(0.96875f)});
    m_popup = std::make_unique<CTQMenuBody>(kBodyDropDown, m_outer->GetContainer(), m_metrics);
    m_popup->Create(GetSafeHwnd(), this, color, anchor, m_item->GetChoiceIds(), kShowIcon | kShowText, m_popupWidth);
    ShowWindow(m_popup->GetSafeHwnd(), SW_SHOWNOACTIVATE);
    RegisterWithFrame();
}

void CTQButtonList::CloseMenu() {
    if (m_closing) return;
    // Calls that come back here while the pop-up is destroyed or the value changes return at once.
    m_closing = true;
    if (m_notifier) m_notifier->RemoveFrameNotify(this);
    m_notifier = nullptr;
    // The arrow value has to be read before it is reset below; after that the tips would stay off.
    if (m_arrowValue.Get() == 1 && m_container && m_container->GetTipping()) m_container->GetTipping()->EnableTips(true);
    if (m_popup) {
        // m_popup is emptied before the window is destroyed, so handlers that run meanwhile see
        // the menu as closed.
        std::unique_ptr<CTQMenuBody> popup = std::move(m_popup);
        popup->DestroyWindow();
        popup.reset();
    }
    Update();
    // A drop list that Update has just set to -1 keeps that value; only an open arrow returns to
    // 0.
    if (m_arrowValue.Get() == 1) m_arrowValue.Set(0);
    m_closing = false;
}

void CTQButtonList::GetAnchorRect(RECT* out) {
    RECT r{0, 0, ITQToolbarItem::m_width, ITQToolbarItem::m_height};
    POINT a{0, 0};
    if (GetSafeHwnd()) ClientToScreen(GetSafeHwnd(), &a);
    *out = OffsetRectBy(r, a.x, a.y);
}

// Climbs from the window through its parents. GetParent returns the owner of a WS_POPUP window, so
// owned pop-ups count too. Null gives false, and OnFrameClick then closes the menu.
bool CTQButtonList::InsidePopup(HWND hwnd) const {
    if (!m_popup) return false;
    for (HWND h = hwnd; h; h = GetParent(h))
        if (h == m_popup->GetSafeHwnd()) return true;
    return false;
}

void CTQButtonList::OnFrameClick(CWindowObject* window, const POINT*) {
    if (InsidePopup(window ? window->GetSafeHwnd() : nullptr)) return;
    CloseMenu();
}

void CTQButtonList::OnFrameActivate(UINT state, HWND other, bool) {
    // State 0 is the loss of activation (WA_INACTIVE). It is ignored when the activation goes to
    // the menu itself.
    if (state != 0 || (m_popup && other == m_popup->GetSafeHwnd())) return;
    CloseMenu();
}

std::string CTQButtonList::GetName() const { return m_item ? m_item->GetCurrentLabel() : std::string(); }
std::string CTQButtonList::GetDescription() const { return m_item ? m_item->GetDescription() : std::string(); }
int32_t CTQButtonList::GetId() const { return m_item ? m_item->GetId() : -1; }

void CTQButtonList::OnEnable() {
    // In a drop list the choice is a plain button, so the cast gives null and nothing happens.
    if (auto* choice = dynamic_cast<CTQGivenStateButton*>(m_choice.get())) choice->OnEnable();
}

void CTQButtonList::OnDisable() {
    if (auto* choice = dynamic_cast<CTQGivenStateButton*>(m_choice.get())) choice->OnDisable();
}

LRESULT CTQButtonList::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    // The open menu gets the wheel. With none open, the 0 ends the message here without the base
    // class seeing it.
    if (msg == WM_MOUSEWHEEL) return m_popup ? SendMessage(m_popup->GetSafeHwnd(), msg, wParam, lParam) : 0;
    return CWindowObject::WindowProc(msg, wParam, lParam);
}

// --- CTQDropList -------------------------------------------------------------------

struct CTQDropList::STextItem : IDescriptionInfo {
    std::string name, description;
    float width = 1.0f, height = 1.0f;
    std::string GetName() const override { return name; }
    std::string GetDescription() const override { return description; }
    // Same id as the arrow: the text field and the arrow share m_arrowValue, so a click on either
    // drops the list.
    int32_t GetId() const override { return static_cast<int32_t>(kArrowId); }
    int32_t GetIconId() const override { return 0; }
    float GetWidth() const override { return width; }
    float GetHeight() const override { return height; }
};

struct CTQDropList::SListFactory final : IToolbarWidgetFactory {
    CTQDropList* owner = nullptr;
    SToolListDescription description;
    ITQToolbarItem* CreateWidget(ITQToolbar& toolbar) override {
        auto list = std::make_unique<CTQToolListWnd>(toolbar.GetMetrics());
        if (!list->CreateFromItem(description, toolbar)) return nullptr;
        // Only borrowed: release() passes the window to the caller, and CloseMenu clears this
        // pointer when the pop-up goes.
        owner->m_popupList = list.get();
        return list.release();
    }
};

CTQDropList::CTQDropList() { m_dropList = true; }

std::string CTQDropList::GetText() const { return m_textItem ? m_textItem->GetName() : std::string(); }

CTQDropList::~CTQDropList() {
    m_closing = true;
    // Must happen here, since m_listFactory, which the pop-up was given, is destroyed before the
    // base destructor runs.
    m_popup.reset();
    m_popupList = nullptr;
    m_contentHolder.Unbind();
    m_positionHolder.Unbind();
}

bool CTQDropList::Create(IDropListItem& item, ITQToolbar& outer) {
    m_drop = &item;
    m_outer = &outer;
    m_metrics = outer.GetMetrics();
    m_container = outer.GetContainer();
    m_itemKind = outer.m_itemKind;
    m_displayFlags = kShowText;
    m_textAlign = kAlignNear;
    CTQListDataContainer* data = item.GetListData();
    if (!m_metrics || !data) return false;
    m_contentHolder.Bind(&data->ChangeCounter());
    m_positionHolder.Bind(&data->Selection());
    m_popupWidth = item.GetPopupWidth();
    if (!CreateWindowAndArrow(item.GetWidth() + 0.5f, item.GetHeight(), kClassName)) return false;
    m_textWidth = ITQToolbarItem::m_width;
    // Works back from the pixels granted: 112 pixels at 32 to a unit are 3.5 units, and taking off
    // 0.5 for the arrow leaves 3. The menu is then made at least this wide.
    m_itemWidth = static_cast<float>(ITQToolbarItem::m_width) / static_cast<float>(m_metrics->Scale(1.0f)) - 0.5f;
    m_popupWidth = std::max(m_popupWidth, m_itemWidth);
    m_arrowItem = std::make_unique<CDescriptionInfo>(static_cast<int32_t>(kArrowId), "", "", 0.5f, item.GetHeight(),
                                                     static_cast<int32_t>(kArrowId));
    m_textItem = std::make_unique<STextItem>();
    m_textItem->width = m_itemWidth;
    m_textItem->height = item.GetHeight();
    m_choice = std::make_unique<CTQButton>();
    if (!m_choice->Create(*m_textItem, &m_arrowValue, *this)) return false;
    const int flags = m_displayFlags;
    m_displayFlags = kShowIcon;
    m_arrow = std::make_unique<CTQStateButton>();
    const bool arrowMade = m_arrow->Create(*m_arrowItem, &m_arrowValue, *this);
    m_displayFlags = flags;
    if (!arrowMade) return false;
    m_listFactory = std::make_unique<SListFactory>();
    m_listFactory->owner = this;
    Update();
    return true;
}

void CTQDropList::Update() {
    CTQListDataContainer* data = m_drop ? m_drop->GetListData() : nullptr;
    if (!data) return;
    const bool usable = data->Count() > 0 && m_contentHolder.GetSource() && m_contentHolder.GetSource()->IsEnabled() &&
                        !data->GetDisableGroup().IsHeld();
    // The value is written only when usability flips, so a content change does not knock an open
    // list (1) back to 0.
    if (usable && m_arrowValue.Get() == -1) m_arrowValue.Set(0, &m_arrowHolder);
    else if (!usable && m_arrowValue.Get() != -1) m_arrowValue.Set(-1, &m_arrowHolder);
    const IListData* current = data->SelectionRef().Item();
    const std::string text = current ? current->GetName() : std::string();
    if (m_textItem && text != m_textItem->name) {
        m_textItem->name = m_textItem->description = text;
        // Refresh reports changes of icon and enabled state. When it reports none, the new text
        // still has to be painted, at once unless the container defers redraws.
        if (m_choice && !m_choice->Refresh()) {
            InvalidateRect(m_choice->GetSafeHwnd(), nullptr, FALSE);
            if (!m_container || !m_container->IsRedrawDeferred()) UpdateWindow(m_choice->GetSafeHwnd());
        }
    }
}

void CTQDropList::OnInputDataChanged(uint32_t rawId) {
    CTQListDataContainer* data = m_drop ? m_drop->GetListData() : nullptr;
    if (!data) return;
    const uint32_t id = rawId & ~kInputDataEnabledBit;
    if (id == data->ChangeCounter().GetId() || id == data->Selection().GetId()) {
        Update();
        return;
    }
    if (id != kArrowId || m_arrowValue.Get() != 1 || m_popup) return;
    // The list may have become empty or held since the last Update; the arrow is then marked
    // unusable instead of opening.
    if (data->Count() > 0 && !data->GetDisableGroup().IsHeld()) OpenPopup();
    else m_arrowValue.Set(-1, &m_arrowHolder);
}

void CTQDropList::OpenPopup() {
    if (m_container && m_container->GetTipping()) m_container->GetTipping()->EnableTips(false);
    const POINT anchor = PopupAnchor(false);
    const gfx::Color color = GetBackgroundColor(KitColor(*m_metrics, kToolbarBackgroundLightColor),
                                                {0, m_metrics->Scale(0.96875f)});
    // Uses the present width, which SetPlacement may have changed. At 32 pixels to a unit a
    // 256-pixel list gives 8 - 0.5 = 7.5 units, which wins over a 6-unit menu.
    const float listUnits = static_cast<float>(ITQToolbarItem::m_width) / static_cast<float>(m_metrics->Scale(1.0f));
    const float width = std::max(m_popupWidth, listUnits - 0.5f);
    m_popup = std::make_unique<CTQMenuBody>(kBodyDropDown, m_outer->GetContainer(), m_metrics);
    m_popup->Create(GetSafeHwnd(), this, color, anchor, {}, m_displayFlags, width);
    // The description must be filled before AddItem, because CreateWidget builds the list window
    // from it.
    m_listFactory->description.data = m_drop->GetListData();
    m_listFactory->description.width = width;
    m_listFactory->description.rows = m_drop->GetVisibleRows();
    m_popup->AddItem(m_listFactory.get());
    ShowWindow(m_popup->GetSafeHwnd(), SW_SHOWNOACTIVATE);
    RegisterWithFrame();
}

void CTQDropList::CloseMenu() {
    CTQButtonList::CloseMenu();
    m_popupList = nullptr;
}

bool CTQDropList::SetPlacement(POINT position, SIZE size, int flags) {
    const bool changed = CTQButtonList::SetPlacement(position, size, flags);
    if (!changed) return false;
    // The arrow keeps half a unit and the text takes the rest: in a 160-pixel list at 32 to a
    // unit, the arrow gets 16 pixels at x = 144 and the text the 144 before it.
    const int arrowWidth = m_metrics->Scale(0.5f);
    const int w = ITQToolbarItem::m_width, h = ITQToolbarItem::m_height;
    if (m_arrow) m_arrow->SetPlacement({w - arrowWidth, m_arrow->GetY()}, {arrowWidth, h}, 3);
    if (m_choice) m_choice->SetPlacement({m_choice->GetX(), m_choice->GetY()}, {w - arrowWidth, h}, 2);
    return true;
}
