#pragma once
// A text entry on a toolbar: a small frame window in the toolbar row that
// hosts the kit's text input, shows the toolbar tip and the hover
// highlight while the pointer is over the frame or the input, and keeps
// the input inset by 1/8 unit at the sides and 1/16 unit at top and bottom
// when it is placed anew.

#include <functional>
#include <string>

#include "platform/WindowObject.h"
#include "settings/InputData.h"
#include "widgets/TextInputWindow.h"
#include "widgets/Toolbar.h"

class IDescriptionInfo;

// What the toolbar text input shows (the command layer's text item).
struct SToolbarTextInputDescription {
    const IDescriptionInfo* item = nullptr;   // texts of the tip and size in units; not owned
    SInputData<std::string>* value = nullptr;  // the edited text; not owned
    std::string hint, disabledText, forbidden;
    bool password = false;
    bool multiLine = false;  // a box of wrapped lines
    std::function<void()> onEnter;  // Enter in the input
    std::function<void(bool)> onFocus;  // the input gained (true) or lost the focus
};

class CTQToolbarTextInput : public CWindowObject, public ITQToolbarItem, public ITQToolbarMouseHover {
public:
    // Shared with the toolbar's numeric inputs.
    static constexpr const char* kClassName = "CorvaneToolbarNumericInput";

    ~CTQToolbarTextInput() override;
    bool Create(const SToolbarTextInputDescription& description, ITQToolbar& toolbar);

    CTextInput* GetTextInput() { return m_input.get(); }
    bool IsHighlighted() const { return m_hovered || m_childHover > 0; }

    // ITQToolbarItem
    bool SetPlacement(POINT position, SIZE size, int flags) override;
    void RepaintItem() override;
    void Show(bool show) override;
    void SetFocus() override;

    // ITQToolbarMouseHover
    void OnChildHoverEnter() override;
    void OnChildHoverLeave() override;

protected:
    void OnPaint(HDC hdc, const PAINTSTRUCT& ps) override;
    void OnMouseMove(WPARAM flags, POINT p) override;
    void OnMouseLeave() override;

private:
    RECT InputRect() const;
    void HoverStarts();
    void HoverEnds();

    SToolbarTextInputDescription m_description;
    ITQToolbar* m_toolbar = nullptr;
    std::unique_ptr<CTextInput> m_input;
    bool m_hovered = false;
    int m_childHover = 0;
    bool m_tipShown = false;  // the toolbar was told of the hover
};
