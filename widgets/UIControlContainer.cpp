#include "widgets/UIControlContainer.h"

#include <map>
#include <mutex>

#include "StringTable.h"
#include "widgets/Button.h"
#include "widgets/ButtonList.h"
#include "widgets/ContainerPage.h"
#include "widgets/DescriptionAdapter.h"
#include "widgets/Label.h"
#include "widgets/MultiImageButton.h"
#include "widgets/NumericInput.h"
#include "widgets/NumericInputItem.h"
#include "widgets/StateButton.h"
#include "widgets/ToolListWnd.h"
#include "widgets/ToolbarTextInput.h"
#include "widgets/Toolbar.h"
#include "widgets/ToolbarMetrics.h"

namespace {

// A drop list's view of its declaration.
class CDeclaredDropList final : public CDescriptionAdapter<IDropListItem, SUIItemData> {
public:
    using CDescriptionAdapter::CDescriptionAdapter;
    CTQListDataContainer* GetListData() override { return m_item.list; }
    float GetPopupWidth() const override { return m_item.listWidth; }
    int GetVisibleRows() const override { return m_item.listRows > 0 ? m_item.listRows : 8; }
};

// A value input's view of its declaration: the name as label, the record's
// number as the value.
class CDeclaredNumber final : public CDescriptionAdapter<INumericInputItem, SUIItemData> {
public:
    using CDescriptionAdapter::CDescriptionAdapter;
    SNumericInputData* GetNumericValue() override { return m_item.number.get(); }
    std::string GetDisplayFormat() const override { return {}; }
    std::string GetNoValueText() const override { return m_item.thirdText; }
};

std::mutex g_makersLock;
std::map<EUIControlKind, FUIWidgetMaker>& Makers() {
    static std::map<EUIControlKind, FUIWidgetMaker> makers;
    return makers;
}

template <class T>
ITQToolbarItem* Made(std::unique_ptr<T> widget, bool ok) {
    return ok ? widget.release() : nullptr;
}

}  // namespace

INumericInputItem& SUIItemData::NumberView() {
    if (!m_numberView) m_numberView = std::make_unique<CDeclaredNumber>(*this);
    return *m_numberView;
}

IDropListItem& SUIItemData::DropView() {
    if (!m_dropView) m_dropView = std::make_unique<CDeclaredDropList>(*this);
    return *m_dropView;
}

void SetUIWidgetMaker(EUIControlKind kind, FUIWidgetMaker maker) {
    std::lock_guard lock(g_makersLock);
    if (maker) Makers()[kind] = std::move(maker);
    else Makers().erase(kind);
}

RECT CompleteItemRect(RECT r, float widthUnits, float heightUnits, const IToolbarMetrics& metrics) {
    if (r.right <= r.left) r.right = r.left + metrics.Scale(widthUnits);
    if (r.bottom <= r.top) r.bottom = r.top + metrics.Scale(heightUnits);
    return r;
}

ITQToolbarItem* BuildDeclaredWidget(SUIItemData& item, ITQToolbar& toolbar, float width, float height) {
    switch (item.kind) {
    case EUIControlKind::Button: {
        auto button = std::make_unique<CTQButton>();
        const bool ok = button->Create(item, &item.value, toolbar);
        return Made(std::move(button), ok);
    }
    case EUIControlKind::StateButton: {
        std::unique_ptr<CTQStateButton> button;
        if (item.images.empty()) button = std::make_unique<CTQStateButton>();
        else button = std::make_unique<CTQMultiImageButton>(item.images);
        const bool ok = button->Create(item, &item.value, toolbar, EButtonItemKind::State);
        return Made(std::move(button), ok);
    }
    case EUIControlKind::HoverButton: {
        auto button = std::make_unique<CTQHoverButton>();
        const bool ok = button->Create(item, &item.value, toolbar);
        return Made(std::move(button), ok);
    }
    case EUIControlKind::MultiState: {
        auto button = std::make_unique<CTQGivenStateButton>(item.stateValue);
        const bool ok = button->Create(item, item.shared, toolbar, EButtonItemKind::State);
        return Made(std::move(button), ok);
    }
    case EUIControlKind::Label: {
        auto label = std::make_unique<CTQLabel>();
        const bool ok = label->Create(item, item.labelStyle, toolbar, width, height);
        return Made(std::move(label), ok);
    }
    case EUIControlKind::DynamicText: {
        if (!item.textData) return nullptr;
        auto label = std::make_unique<CTQDynamicLabel>();
        label->Bind(item.textData);
        const bool ok = label->Create(item, item.labelStyle, toolbar, width, height);
        return Made(std::move(label), ok);
    }
    case EUIControlKind::List: {
        if (!item.list) return nullptr;
        SToolListDescription d;
        d.data = item.list;
        d.width = width;
        d.rows = item.listRows;
        d.style = item.listStyle;
        auto list = std::make_unique<CTQToolListWnd>(toolbar.GetMetrics());
        const bool ok = list->CreateFromItem(d, toolbar);
        return Made(std::move(list), ok);
    }
    case EUIControlKind::DropList: {
        if (!item.list) return nullptr;
        auto drop = std::make_unique<CTQDropList>();
        const bool ok = drop->Create(item.DropView(), toolbar);
        return Made(std::move(drop), ok);
    }
    case EUIControlKind::ValueInput:
    case EUIControlKind::TextInput: {
        FUIWidgetMaker maker;
        {
            std::lock_guard lock(g_makersLock);
            auto it = Makers().find(item.kind);
            if (it != Makers().end()) maker = it->second;
        }
        if (maker) return maker(item, toolbar);
        if (item.kind == EUIControlKind::ValueInput) {
            if (!item.number) return nullptr;
            auto input = std::make_unique<CTQToolbarNumericInput>();
            const bool ok = input->Create(item.NumberView(), toolbar, false);
            if (ok && item.onFocus && input->GetControl()) input->GetControl()->SetFocusListener(item.onFocus);
            return Made(std::move(input), ok);
        }
        if (!item.textData) return nullptr;
        SToolbarTextInputDescription d;
        d.item = &item;
        d.value = item.textData;
        d.hint = item.secondText;
        d.disabledText = item.thirdText;
        d.password = (item.textFlag & kTextFieldPassword) != 0;
        d.forbidden = item.forbidden;
        d.onEnter = item.onEnter;
        d.onFocus = item.onFocus;
        d.multiLine = (item.textFlag & kTextFieldMultiLine) != 0;
        auto input = std::make_unique<CTQToolbarTextInput>();
        const bool ok = input->Create(d, toolbar);
        return Made(std::move(input), ok);
    }
    }
    return nullptr;
}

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

void CUIControlContainer::AddLabel(int stringId, float x, float y, float width, float height,
                                   const SLabelStyle& style) {
    AddTextLabel(stringId ? std::string(LoadStringText(stringId)) : std::string(), x, y, width, height, style);
}

SInputData<int32_t>& CUIControlContainer::AddMultiStateItem(const std::string& text, SInputData<int32_t>* shared,
                                                            int32_t stateValue, float x, float y, float width,
                                                            float height) {
    auto item = std::make_unique<SUIItemData>(EUIControlKind::MultiState, text, -1, width, height);
    if (!shared) {
        item->ownShared = std::make_unique<SInputData<int32_t>>(0x7FFFFFFFu, stateValue);
        shared = item->ownShared.get();
    }
    item->shared = shared;
    item->stateValue = stateValue;
    Add(std::move(item), x, y);
    return *shared;
}

SNumericInputData& CUIControlContainer::AddValueInputAt(const std::string& text, double value, double minimum,
                                                        double maximum, float x, float y, float width, float height,
                                                        const std::string& unit) {
    auto item = std::make_unique<SUIItemData>(EUIControlKind::ValueInput, text, 1001, width, height);
    item->number = std::make_unique<SNumericInputData>(1001, value, minimum, maximum, 0.0, 0.0, 0.0);
    item->secondText = unit;
    return *Add(std::move(item), x, y).number;
}

void CUIControlContainer::AddTextField(SInputData<std::string>* data, const std::string& name,
                                       const std::string& hint, const std::string& disabledText, int flag, float x,
                                       float y, float width, float height) {
    auto item = std::make_unique<SUIItemData>(EUIControlKind::TextInput, name, -1, width, height);
    item->textData = data;
    item->secondText = hint;
    item->thirdText = disabledText;
    item->textFlag = flag;
    Add(std::move(item), x, y);
}

void CUIControlContainer::AddDynamicTextAt(SInputData<std::string>* source, const SLabelStyle& style, float x,
                                           float y, float width, float height) {
    auto item = std::make_unique<SUIItemData>(EUIControlKind::DynamicText, std::string(), -1, width, height);
    item->textData = source;
    item->labelStyle = style;
    Add(std::move(item), x, y);
}

void CUIControlContainer::AddDropList(CTQListDataContainer* list, int32_t id, int32_t value, float listWidth,
                                      float x, float y, float width, float height) {
    auto item = std::make_unique<SUIItemData>(EUIControlKind::DropList, std::string(), id, width, height);
    item->iconId = id;
    item->list = list;
    item->listWidth = listWidth;
    item->value.Set(value);
    Add(std::move(item), x, y);
}

void CUIControlContainer::AddListAt(CTQListDataContainer* list, float x, float y, float width, float height,
                                    int rows) {
    auto item = std::make_unique<SUIItemData>(EUIControlKind::List, std::string(), 1, width, height);
    item->iconId = 1;
    item->list = list;
    item->listRows = rows;
    Add(std::move(item), x, y);
}

void CUIControlContainer::AddStaticLabel(int stringId, const SLabelStyle& style, std::unique_ptr<SUICellPath> cell) {
    AddStaticLabelText(stringId ? std::string(LoadStringText(stringId)) : std::string(), style, std::move(cell));
}

SInputData<int32_t>& CUIControlContainer::AddHoverButton(const std::string& text, std::unique_ptr<SUICellPath> cell,
                                                         std::function<void(int32_t)> action) {
    auto item = std::make_unique<SUIItemData>(EUIControlKind::HoverButton, text, 1645, 1.0f, 1.0f);
    item->action = std::move(action);
    return AddInCell(std::move(item), std::move(cell)).value;
}

SNumericInputData& CUIControlContainer::AddValueInput(int32_t id, double value, double minimum, double maximum,
                                                      double origin, double smallStep, double bigStep,
                                                      const std::string& unit, std::unique_ptr<SUICellPath> cell) {
    auto item = std::make_unique<SUIItemData>(EUIControlKind::ValueInput, std::string(), id, 1.0f, 1.0f);
    item->number = std::make_unique<SNumericInputData>(id, value, minimum, maximum, origin, smallStep, bigStep);
    item->secondText = unit;
    return *AddInCell(std::move(item), std::move(cell)).number;
}

void CUIControlContainer::AddTextInput(SInputData<std::string>* data, const std::string& hint,
                                       const std::string& disabledText, std::unique_ptr<SUICellPath> cell) {
    auto item = std::make_unique<SUIItemData>(EUIControlKind::TextInput, std::string(), -1, 1.0f, 1.0f);
    item->textData = data;
    item->secondText = hint;
    item->thirdText = disabledText;
    AddInCell(std::move(item), std::move(cell));
}

void CUIControlContainer::AddDynamicText(SInputData<std::string>* source, const SLabelStyle& style,
                                         std::unique_ptr<SUICellPath> cell) {
    auto item = std::make_unique<SUIItemData>(EUIControlKind::DynamicText, std::string(), -1, 1.0f, 1.0f);
    item->textData = source;
    item->labelStyle = style;
    AddInCell(std::move(item), std::move(cell));
}

void CUIControlContainer::AddValueDropList(CTQListDataContainer* list, int32_t id, int32_t value, float listWidth,
                                           std::unique_ptr<SUICellPath> cell) {
    auto item = std::make_unique<SUIItemData>(EUIControlKind::DropList, std::string(), id, 1.0f, 1.0f);
    item->iconId = id;
    item->list = list;
    item->listWidth = listWidth;
    item->value.Set(value);
    AddInCell(std::move(item), std::move(cell));
}

void CUIControlContainer::AddList(CTQListDataContainer* list, int rows, int style, std::unique_ptr<SUICellPath> cell) {
    auto item = std::make_unique<SUIItemData>(EUIControlKind::List, std::string(), 1, 1.0f, 1.0f);
    item->iconId = 1;
    item->list = list;
    item->listRows = rows;
    item->listStyle = style;
    AddInCell(std::move(item), std::move(cell));
}

CUIControlContainer::SPageData::SPageData(std::unique_ptr<CTQContainerPage> p, std::unique_ptr<SUICellPath> c)
    : page(std::move(p)), cell(std::move(c)) {}
CUIControlContainer::SPageData::SPageData(SPageData&&) noexcept = default;
CUIControlContainer::SPageData::~SPageData() {
    // The page's window goes before the page.
    if (page) page->DestroyWindow();
}

void CUIControlContainer::AddPage(std::unique_ptr<CTQContainerPage> page, std::unique_ptr<SUICellPath> cell) {
    if (!page) return;
    m_pages.emplace_back(std::move(page), std::move(cell));
}

std::vector<CTQContainerPage*> CUIControlContainer::Pages() const {
    std::vector<CTQContainerPage*> pages;
    for (const SPageData& p : m_pages) pages.push_back(p.page.get());
    return pages;
}

RECT CUIControlContainer::PagePixelRect(const SPageData& page) { return GetCellPixelRect(page.cell.get()); }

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
    CTQBaseToolbar* owner = GetOwnerWindow();
    if (!owner || !owner->GetSafeHwnd()) return;
    for (SPageData& p : m_pages) {
        if (p.page->GetSafeHwnd()) continue;
        const RECT r = PagePixelRect(p);
        if (!p.page->Create(owner->GetSafeHwnd(), POINT{r.left, r.top}, SIZE{r.Width(), r.Height()}, owner)) continue;
        p.page->Layout();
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
    for (SPageData& p : m_pages) {
        if (!p.cell || !p.page->GetSafeHwnd()) continue;
        const RECT r = PagePixelRect(p);
        p.page->MoveTo(POINT{r.left, r.top}, SIZE{r.Width(), r.Height()});
    }
    for (SRectData& r : m_rects)
        if (r.cell) r.rect = GetCellPixelRect(r.cell.get());
}

void CUIControlContainer::RemoveAll() {
    m_controls.clear();
    m_pages.clear();
    m_rects.clear();
}
