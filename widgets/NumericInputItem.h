#pragma once
// The toolbar item of a number (or time) command item: the item's name as a
// label at the left, a number input bound to the item's value at the right.
// Item window and control hover as one area for the toolbar's highlight and
// tip. In a menu-style toolbar the control takes keys through the key hook,
// so the menu keeps its focus.

#include <memory>
#include <string>

#include "platform/WindowObject.h"
#include "settings/ListData.h"
#include "widgets/Toolbar.h"

class CNumericInput;
class SNumericInputData;

// A number item as the widget kit reads it (the command layer's value items
// implement it).
class INumericInputItem : public IDescriptionInfo {
public:
    virtual SNumericInputData* GetNumericValue() = 0;
    virtual std::string GetDisplayFormat() const = 0;
    virtual std::string GetNoValueText() const = 0;
};

class CTQToolbarNumericInput : public CWindowObject, public ITQToolbarItem, public ITQToolbarMouseHover {
public:
    static constexpr const char* kClassName = "CorvaneToolbarNumericInput";

    CTQToolbarNumericInput();
    ~CTQToolbarNumericInput() override;

    // drawer: the toolbar (it must be one: it places the item). timeMode: a
    // time input showing hours, minutes and seconds.
    bool Create(INumericInputItem& item, IBackgroundDrawer& drawer, bool timeMode);
    virtual void Repaint();

    CNumericInput* GetControl() const { return m_control.get(); }
    int GetLabelWidth() const { return m_labelWidth; }
    bool IsHovered() const { return m_hovered; }
    int GetChildHoverCount() const { return m_childHovers; }
    bool IsAreaHovered() const { return m_toldHover; }

    // ITQToolbarItem
    bool SetPlacement(POINT position, SIZE size, int flags) override;
    void RepaintItem() override { Repaint(); }
    void Show(bool show) override;
    void SetFocus() override;

    // ITQToolbarMouseHover
    void OnChildHoverEnter() override;
    void OnChildHoverLeave() override;

protected:
    void OnPaint(HDC hdc, const PAINTSTRUCT& ps) override;
    void OnMouseMove(WPARAM, POINT) override;
    void OnMouseLeave() override;

private:
    // The control's rectangle for the current size: right of the label,
    // inset by an eighth of a unit.
    RECT ControlRect() const;
    // Tells the toolbar when the pointer came into or left item and control
    // taken together.
    void UpdateAreaHover();

    ITQToolbar* m_toolbar = nullptr;           // not owned
    IBackgroundDrawer* m_drawer = nullptr;     // not owned
    int m_labelWidth = 0;
    int m_clientHeight = 0;
    std::unique_ptr<CNumericInput> m_control;  // a CTimeInput in time mode
    INumericInputItem* m_item = nullptr;       // not owned
    bool m_hovered = false;
    int m_childHovers = 0;
    bool m_toldHover = false;  // the toolbar knows the area is hovered
};
