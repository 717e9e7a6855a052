#include "app/dialogs/TrayMenu.h"

#include "StringTable.h"
#include "platform/Window.h"
#include "settings/ListData.h"
#include "widgets/Button.h"
#include "widgets/Popup.h"

struct CTrayMenu::SItem final : IDescriptionInfo, IToolbarWidgetFactory, IInputDataCallback {
    SItem(CTrayMenu& menu, EEntry e, int textId, int32_t icon)
        : owner(menu), entry(e), text(LoadStringText(textId)), iconId(icon), value(static_cast<uint32_t>(textId), 0) {
        watch.Bind(&value);
    }
    ~SItem() override { watch.Unbind(); }
    std::string GetName() const override { return text; }
    std::string GetDescription() const override { return text; }
    int32_t GetId() const override { return static_cast<int32_t>(value.GetId()); }
    int32_t GetIconId() const override { return iconId; }
    float GetWidth() const override { return -1.0f; }
    float GetHeight() const override { return 1.0f; }
    ITQToolbarItem* CreateWidget(ITQToolbar& toolbar) override {
        auto* button = new CTQButton;
        if (!button->Create(*this, &value, toolbar)) {
            delete button;
            return nullptr;
        }
        widget = button;
        return button;
    }
    void OnInputDataChanged(uint32_t id) override {
        if (!(id & kInputDataEnabledBit)) owner.Chosen(entry);
    }

    CTrayMenu& owner;
    EEntry entry;
    std::string text;
    int32_t iconId;
    SInputData<int32_t> value;
    SDataInputHolder<int32_t> watch{this};
    CTQButton* widget = nullptr;
};

CTrayMenu::CTrayMenu(IToolbarMetrics* metrics, SActions actions) : m_metrics(metrics), m_actions(std::move(actions)) {}

CTrayMenu::~CTrayMenu() {
    m_popup.reset();
    m_items.clear();
}

void CTrayMenu::Chosen(EEntry entry) {
    // Only the first entry counts: the cancel that follows a choice does not.
    if (m_ended != kNoEntry) return;
    m_ended = entry;
    const std::function<void()>* action = entry == kToggleStandby ? &m_actions.toggleStandby
                                          : entry == kAbout       ? &m_actions.about
                                          : entry == kExit        ? &m_actions.exit
                                                                  : nullptr;
    if (action && *action) (*action)();
}

RECT CTrayMenu::ItemRect(EEntry entry) const {
    RECT r{};
    for (const auto& item : m_items)
        if (item->entry == entry && item->widget) GetWindowRect(item->widget->GetSafeHwnd(), &r);
    return r;
}

CTrayMenu::EEntry CTrayMenu::Run(HWND parent, POINT anchor, bool standby) {
    m_ended = kNoEntry;
    m_items.clear();
    m_items.push_back(std::make_unique<SItem>(*this, kToggleStandby, standby ? 32939 : 32938, -1));
    m_items.push_back(std::make_unique<SItem>(*this, kAbout, 41289, 1336));
    m_items.push_back(std::make_unique<SItem>(*this, kExit, 32940, 32940));
    m_popup = std::make_unique<CTQModalPopUpWindow>(m_metrics);
    // Anchored at the point: the pop-up opens under the empty rectangle there.
    if (!m_popup->TrackAtPoint(parent, RECT{anchor.x, anchor.y, anchor.x, anchor.y})) {
        m_popup.reset();
        return kNoEntry;
    }
    m_popup->AddItem(m_items[0].get());
    m_popup->AddSeparator();
    m_popup->AddItem(m_items[1].get());
    m_popup->AddItem(m_items[2].get());
    m_popup->SetCloseCommand([this] { Chosen(kCancel); });
    m_popup->DoModal();
    // A close without a choice is the cancel.
    if (m_ended == kNoEntry) Chosen(kCancel);
    m_popup.reset();
    if (parent) PostMessage(parent, WM_NULL, 0, 0);
    return m_ended;
}
