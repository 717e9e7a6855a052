#include "widgets/UIControlContainer.h"

#include "widgets/Toolbar.h"

SUIItemData::SUIItemData(EUIControlKind k, std::string t, int32_t i, float w, float h)
    : kind(k), text(std::move(t)), id(i), width(w), height(h), value(static_cast<uint32_t>(i)) {
    watch.Bind(&value);
}

SUIItemData::~SUIItemData() { watch.Unbind(); }

void SUIItemData::OnInputDataChanged(uint32_t changed) {
    if (changed & kInputDataEnabledBit) return;
    // The action may delete the dialog and this record with it.
    if (action) {
        const std::function<void(int32_t)> run = action;
        run(value.GetValue());
    }
}

CUIControlContainer::~CUIControlContainer() = default;

SUIItemData& CUIControlContainer::Add(std::unique_ptr<SUIItemData> item, float x, float y) {
    item->x = x + GetMargin();
    item->y = y + GetMargin() + GetTopOffset();
    m_controls.push_back(std::move(item));
    return *m_controls.back();
}

SInputData<int32_t>& CUIControlContainer::AddActionButton(const std::string& text, int32_t actionId, float x, float y,
                                                          float width, float height,
                                                          std::function<void(int32_t)> action) {
    auto item = std::make_unique<SUIItemData>(EUIControlKind::Button, text, actionId, width, height);
    item->action = std::move(action);
    return Add(std::move(item), x, y).value;
}

SInputData<int32_t>& CUIControlContainer::AddToggle(int32_t actionId, float x, float y, float width, float height,
                                                    int32_t initial, std::function<void(int32_t)> action,
                                                    std::vector<uint32_t> images) {
    auto item = std::make_unique<SUIItemData>(EUIControlKind::StateButton, std::string(), actionId, width, height);
    if (!images.empty()) item->iconId = static_cast<int32_t>(images.front());
    item->images = std::move(images);
    item->value.Set(initial);
    item->action = std::move(action);
    return Add(std::move(item), x, y).value;
}

void CUIControlContainer::AddTextLabel(const std::string& text, float x, float y, float width, float height,
                                       const SLabelStyle& style) {
    auto item = std::make_unique<SUIItemData>(EUIControlKind::Label, text, -1, width, height);
    item->labelStyle = style;
    Add(std::move(item), x, y);
}

void CUIControlContainer::Layout() {
    for (const std::unique_ptr<SUIItemData>& item : m_controls)
        if (!item->widget) item->widget = CreateItemWidget(*item, item->width, item->height, item->x, item->y);
}

void CUIControlContainer::RemoveAll() { m_controls.clear(); }
