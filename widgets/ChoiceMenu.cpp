/*
 * Shows a modal pop-up of text entries at a screen point and returns the id of the picked one, or
 * 0. Run builds an item per accepted entry; each item owns a value that its button changes when
 * clicked, and the item's watch turns that change into a call to Chosen. Run reads the recorded id
 * once DoModal has returned.
 */
#include "widgets/ChoiceMenu.h"

#include "platform/Window.h"
#include "settings/InputData.h"
#include "settings/ListData.h"
#include "widgets/Button.h"
#include "widgets/Popup.h"

// One entry: a plain button whose click is the choice.
struct CTQChoiceMenu::SItem final : IDescriptionInfo, IToolbarWidgetFactory, IInputDataCallback {
    SItem(CTQChoiceMenu& menu, int32_t id, std::string text, int32_t icon, bool separator)
        : owner(menu), id(id), text(std::move(text)), iconId(icon), separatorBefore(separator),
          value(static_cast<uint32_t>(id), 0) {
        watch.Bind(&value);
    }
    ~SItem() override { watch.Unbind(); }
    std::string GetName() const override { return text; }
    std::string GetDescription() const override { return text; }
    int32_t GetId() const override { return id; }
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
    // Turning an entry on or off also arrives here, marked by the enabled bit, and is not a
    // choice.
    void OnInputDataChanged(uint32_t changed) override {
        if (!(changed & kInputDataEnabledBit)) owner.Chosen(id);
    }

    CTQChoiceMenu& owner;
    int32_t id;
    std::string text;
    int32_t iconId;
    bool separatorBefore;
    SInputData<int32_t> value;
    SDataInputHolder<int32_t> watch{this};
    CTQButton* widget = nullptr;
};

CTQChoiceMenu::CTQChoiceMenu(IToolbarMetrics* metrics) : m_metrics(metrics) {}

CTQChoiceMenu::~CTQChoiceMenu() {
    // The buttons are bound to the items' values, so the pop-up that holds them goes first; Run
    // keeps the same order.
    m_popup.reset();
    m_items.clear();
}

void CTQChoiceMenu::Chosen(int32_t id) {
    // The first choice counts; the close that follows it does not.
    if (m_chosen == 0) m_chosen = id;
}

std::vector<std::string> CTQChoiceMenu::Texts() const {
    std::vector<std::string> texts;
    for (const auto& item : m_items) texts.push_back(item->text);
    return texts;
}

RECT CTQChoiceMenu::EntryRect(int32_t id) const {
    RECT r{};
    for (const auto& item : m_items)
        if (item->id == id && item->widget) GetWindowRect(item->widget->GetSafeHwnd(), &r);
    return r;
}

int32_t CTQChoiceMenu::Run(HWND parent, POINT screen, const std::vector<SEntry>& entries) {
    m_chosen = 0;
    m_items.clear();
    if (!m_metrics || entries.empty()) return 0;
    // Ids below 1 are dropped, since 0 and -1 stand for no choice in m_chosen.
    for (const SEntry& e : entries)
        if (e.id > 0) m_items.push_back(std::make_unique<SItem>(*this, e.id, e.text, e.iconId, e.separatorBefore));
    m_popup = std::make_unique<CTQModalPopUpWindow>(m_metrics);
    if (!m_popup->TrackAtPoint(parent, RECT{screen.x, screen.y, screen.x, screen.y})) {
        m_popup.reset();
        m_items.clear();
        return 0;
    }
    for (const auto& item : m_items) {
        // The first kept entry gets no separator even if it asks for one.
        if (item->separatorBefore && item != m_items.front()) m_popup->AddSeparator();
        m_popup->AddItem(item.get());
    }
    // Closing without a pick records -1, which Run returns as 0. After a pick of 7, this call
    // leaves the 7 in place.
    m_popup->SetCloseCommand([this] { Chosen(-1); });
    m_popup->DoModal();
    m_popup.reset();
    m_items.clear();
    if (parent) PostMessage(parent, WM_NULL, 0, 0);
    return m_chosen > 0 ? m_chosen : 0;
}
