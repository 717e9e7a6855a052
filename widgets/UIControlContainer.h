#pragma once
// The kit's dialogs declare their controls instead of placing widgets by
// hand: each control is an item description with a position in units inside
// the layout area, and Layout turns the declarations into widgets on the
// owning window. The owner supplies the margins, the metrics and the
// creation of each widget. Buttons here carry their own observable value; a
// change of the value (a click) runs the button's action.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "settings/InputData.h"
#include "settings/ListData.h"
#include "widgets/Label.h"

class IToolbarMetrics;
class ITQToolbarItem;
class IToolbarWidgetFactory;

// What a control is.
enum class EUIControlKind { Button, StateButton, Label };

// One declared control: its description, its value and what its widget is.
struct SUIItemData : IDescriptionInfo, IInputDataCallback {
    SUIItemData(EUIControlKind kind, std::string text, int32_t id, float width, float height);
    ~SUIItemData() override;
    std::string GetName() const override { return text; }
    std::string GetDescription() const override { return text; }
    int32_t GetId() const override { return id; }
    int32_t GetIconId() const override { return iconId; }
    float GetWidth() const override { return width; }
    float GetHeight() const override { return height; }
    // A change that did not come from the dialog itself runs the action.
    void OnInputDataChanged(uint32_t changed) override;

    EUIControlKind kind;
    std::string text;
    int32_t id;
    int32_t iconId = -1;
    float width, height;
    float x = 0, y = 0;  // units in the owner's client area, margins added
    SLabelStyle labelStyle;
    SInputData<int32_t> value;
    SDataInputHolder<int32_t> watch{this};
    std::function<void(int32_t)> action;
    std::vector<uint32_t> images;  // a toggle's picture per value; none: highlighted when on
    ITQToolbarItem* widget = nullptr;  // owned by the owner's toolbar
};

class CUIControlContainer {
public:
    virtual ~CUIControlContainer();

    // Room above the layout area (a caption) and the margin left of and
    // above it, in units.
    virtual float GetTopOffset() const = 0;
    virtual float GetMargin() const = 0;
    virtual void Layout();
    // Forgets every declaration; widgets made earlier stay with the owner.
    virtual void RemoveAll();
    // Builds the widget of a declaration at a rectangle in units.
    virtual ITQToolbarItem* CreateItemWidget(SUIItemData& item, float width, float height, float x, float y) = 0;
    virtual IToolbarMetrics* GetMetrics() = 0;

    // Positions are relative to the layout area. The action runs with the
    // new value whenever a click changes it.
    SInputData<int32_t>& AddActionButton(const std::string& text, int32_t actionId, float x, float y, float width,
                                         float height, std::function<void(int32_t)> action);
    // An on/off toggle; with images, one picture per value.
    SInputData<int32_t>& AddToggle(int32_t actionId, float x, float y, float width, float height, int32_t initial,
                                   std::function<void(int32_t)> action, std::vector<uint32_t> images = {});
    void AddTextLabel(const std::string& text, float x, float y, float width, float height, const SLabelStyle& style);

    const std::vector<std::unique_ptr<SUIItemData>>& Controls() const { return m_controls; }

protected:
    SUIItemData& Add(std::unique_ptr<SUIItemData> item, float x, float y);

    std::vector<std::unique_ptr<SUIItemData>> m_controls;
};
