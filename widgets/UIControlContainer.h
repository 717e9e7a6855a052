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
#include "widgets/UILayoutGrid.h"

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
    // A control in a cell of the container's grid (null: placed by
    // position); Layout writes the cell's position into x and y.
    std::unique_ptr<SUICellPath> cell;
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

    // Controls in cells of the grid (paths from Grid().GetCellPath or a
    // sub-grid's): they take the cell's size, and follow it on Relayout.
    SInputData<int32_t>& AddCommandButton(const std::string& text, int32_t actionId, std::unique_ptr<SUICellPath> cell,
                                          std::function<void(int32_t)> action);
    SInputData<int32_t>& AddStateButton(int32_t actionId, int32_t initial, std::unique_ptr<SUICellPath> cell,
                                        std::function<void(int32_t)> action, std::vector<uint32_t> images = {});
    void AddStaticLabelText(const std::string& text, const SLabelStyle& style, std::unique_ptr<SUICellPath> cell);
    // A cell the owner paints itself; its pixel rectangle is computed by Relayout.
    void AddRect(int id, std::unique_ptr<SUICellPath> cell);
    void ForEachRect(const std::function<void(int id, const RECT& rect)>& fn) const;

    // The layout area's size in units (1 x 1 until the owner sets it).
    void SetAvailableSize(float width, float height) { m_availableWidth = width, m_availableHeight = height; }
    SUILayoutGrid& Grid() { return m_grid; }
    // After the owner changed the available size: controls in cells move and
    // resize, owner-painted cells get their rectangles; controls placed by
    // position stay.
    void Relayout();
    // A cell's pixel rectangle in the owner's client area (null path: empty at 0, 0).
    RECT GetCellPixelRect(const SUICellPath* cell);

    const std::vector<std::unique_ptr<SUIItemData>>& Controls() const { return m_controls; }

protected:
    SUIItemData& Add(std::unique_ptr<SUIItemData> item, float x, float y);
    SUIItemData& AddInCell(std::unique_ptr<SUIItemData> item, std::unique_ptr<SUICellPath> cell);
    SUILayoutGrid::SCursor RootCursor();

    struct SRectData {
        int id = -1;
        RECT rect{};
        std::unique_ptr<SUICellPath> cell;
    };
    std::vector<std::unique_ptr<SUIItemData>> m_controls;
    std::vector<SRectData> m_rects;
    SUILayoutGrid m_grid;
    float m_availableWidth = 1.0f, m_availableHeight = 1.0f;
};
