#include "widgets/UIControlContainer.h"

#include "widgets/Toolbar.h"
#include "widgets/ToolbarMetrics.h"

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

SUIItemData& CUIControlContainer::AddInCell(std::unique_ptr<SUIItemData> item, std::unique_ptr<SUICellPath> cell) {
    item->cell = std::move(cell);
    m_controls.push_back(std::move(item));
    return *m_controls.back();
}

SInputData<int32_t>& CUIControlContainer::AddCommandButton(const std::string& text, int32_t actionId,
                                                           std::unique_ptr<SUICellPath> cell,
                                                           std::function<void(int32_t)> action) {
    auto item = std::make_unique<SUIItemData>(EUIControlKind::Button, text, actionId, 1.0f, 1.0f);
    item->action = std::move(action);
    return AddInCell(std::move(item), std::move(cell)).value;
}

SInputData<int32_t>& CUIControlContainer::AddStateButton(int32_t actionId, int32_t initial,
                                                         std::unique_ptr<SUICellPath> cell,
                                                         std::function<void(int32_t)> action,
                                                         std::vector<uint32_t> images) {
    auto item = std::make_unique<SUIItemData>(EUIControlKind::StateButton, std::string(), actionId, 1.0f, 1.0f);
    if (!images.empty()) item->iconId = static_cast<int32_t>(images.front());
    item->images = std::move(images);
    item->value.Set(initial);
    item->action = std::move(action);
    return AddInCell(std::move(item), std::move(cell)).value;
}

void CUIControlContainer::AddStaticLabelText(const std::string& text, const SLabelStyle& style,
                                             std::unique_ptr<SUICellPath> cell) {
    auto item = std::make_unique<SUIItemData>(EUIControlKind::Label, text, -1, 1.0f, 1.0f);
    item->labelStyle = style;
    AddInCell(std::move(item), std::move(cell));
}

void CUIControlContainer::AddRect(int id, std::unique_ptr<SUICellPath> cell) {
    SRectData r;
    r.id = id;
    r.cell = std::move(cell);
    m_rects.push_back(std::move(r));
}

void CUIControlContainer::ForEachRect(const std::function<void(int id, const RECT& rect)>& fn) const {
    for (const SRectData& r : m_rects) fn(r.id, r.rect);
}

SUILayoutGrid::SCursor CUIControlContainer::RootCursor() {
    SUILayoutGrid::SCursor root;
    root.grid = &m_grid;
    root.x = GetMargin();
    root.y = GetMargin() + GetTopOffset();
    root.width = m_availableWidth;
    root.height = m_availableHeight;
    return root;
}

void CUIControlContainer::Layout() {
    m_grid.Measure(false);
    const SUILayoutGrid::SCursor root = RootCursor();
    for (const std::unique_ptr<SUIItemData>& item : m_controls) {
        if (item->widget) continue;
        float width = item->width, height = item->height;
        if (item->cell) {
            const SUILayoutGrid::SCursor area = SUILayoutGrid::FollowPath(root, item->cell.get());
            item->x = area.x, item->y = area.y;
            width = area.width, height = area.height;
        }
        item->widget = CreateItemWidget(*item, width, height, item->x, item->y);
    }
}

RECT CUIControlContainer::GetCellPixelRect(const SUICellPath* cell) {
    IToolbarMetrics* metrics = GetMetrics();
    if (!cell || !metrics) return RECT{};
    const SUILayoutGrid::SCursor area = SUILayoutGrid::FollowPath(RootCursor(), cell);
    const int left = metrics->Scale(area.x), top = metrics->Scale(area.y);
    return RECT{left, top, left + metrics->Scale(area.width), top + metrics->Scale(area.height)};
}

void CUIControlContainer::Relayout() {
    m_grid.Measure(false);
    IToolbarMetrics* metrics = GetMetrics();
    if (!metrics) return;
    for (const std::unique_ptr<SUIItemData>& item : m_controls) {
        if (!item->cell || !item->widget) continue;
        const RECT r = GetCellPixelRect(item->cell.get());
        item->widget->SetPlacement(POINT{r.left, r.top}, SIZE{r.Width(), r.Height()}, 3);
    }
    for (SRectData& r : m_rects)
        if (r.cell) r.rect = GetCellPixelRect(r.cell.get());
}

void CUIControlContainer::RemoveAll() {
    m_controls.clear();
    m_rects.clear();
}
