#pragma once
// The kit's push button: one child window on a toolbar for one command item.
// It runs no command itself: a click changes the item's observable value, and
// whoever watches that value (the command layer's value holder) runs the
// command. Enabled, disabled and checked looks come from the same value.

#include <cstdint>
#include <string>

#include "platform/WindowObject.h"
#include "settings/InputData.h"
#include "widgets/Toolbar.h"

class IDescriptionInfo;
struct STQIcon;
struct SDrawContext;

// What kind of command item a button shows.
enum class EButtonItemKind {
    Plain,
    State,      // shown with a check mark when it has no icon
    StateList,  // in menus: the current label, no icon
    Menu,       // opens a submenu: room for the arrow
};

enum EButtonState {
    kButtonNormal = 0,
    kButtonPressed = 1,
    kButtonChecked = 2,
    kButtonHover = 3,
    kButtonCheckedHover = 4,
    kButtonDisabled = 5,
    kButtonInert = 6,
};

// The check marks of state items without an icon.
constexpr uint32_t kCheckedMarkIcon = 1362, kUncheckedMarkIcon = 1363;

class CTQButton : public CWindowObject, public ITQToolbarItem, public IInputDataCallback {
public:
    static constexpr const char* kClassName = "CorvaneButtonWindow";

    CTQButton() = default;
    ~CTQButton() override;

    // Sizes the button, binds it to `value` and creates its window on the
    // toolbar. The item and toolbar outlive the button. currentLabel: the
    // state-list item's label of the moment (else the item's name is shown).
    bool Create(const IDescriptionInfo& item, SInputData<int32_t>* value, ITQToolbar& toolbar,
                EButtonItemKind kind = EButtonItemKind::Plain, std::function<std::string()> currentLabel = {});

    int GetState() const { return m_state; }
    void SetInitialState(int state) { m_state = state; }  // before Create (inert buttons)
    void SetNoTint(bool noTint) { m_noTint = noTint; }
    bool ShowsIcon() const { return m_showIcon; }
    bool ShowsText() const { return m_showText; }
    bool InCheckMarkMode() const { return m_checkMarkMode; }
    float GetIconSize() const { return m_iconSize; }
    const STQIcon* GetIcon() const { return m_icon; }
    // The item the button shows (null before Create).
    const IDescriptionInfo* GetItem() const { return m_item; }
    // The toolbar the button stands on (null before Create).
    ITQToolbar* GetToolbar() const { return m_toolbar; }

    virtual void Repaint();
    virtual void OnClick();
    virtual void CancelPress();
    virtual bool IsChecked() const { return false; }
    virtual bool KeepsHover() const { return false; }
    virtual void UpdateIcon() {}
    virtual void OnEnter();
    virtual void OnLeave();
    // Reloads icon and enabled state from the item; true when something changed.
    virtual bool Refresh();

    // ITQToolbarItem
    bool SetPlacement(POINT position, SIZE size, int flags) override;
    void RepaintItem() override { Repaint(); }
    void Show(bool show) override;

    // The value changed; from another thread the window is touched only on
    // its own thread.
    void OnInputDataChanged(uint32_t id) override;

protected:
    void OnPaint(HDC hdc, const PAINTSTRUCT& ps) override;
    void OnMouseMove(WPARAM flags, POINT pt) override;
    void OnMouseLeave() override;
    void OnLButtonDown(WPARAM flags, POINT pt) override;
    void OnLButtonUp(WPARAM flags, POINT pt) override;
    bool OnSetCursor(HWND, UINT, UINT) override;

    void PaintPlain(SDrawContext& context);
    void PaintMenuStyle(SDrawContext& context);
    std::string ShownText() const;
    STQIcon* LoadIcon(uint32_t id, float* width);
    void ReleaseIcons();
    void DeliverClick();

    const IDescriptionInfo* m_item = nullptr;
    ITQToolbar* m_toolbar = nullptr;
    EButtonItemKind m_kind = EButtonItemKind::Plain;
    std::function<std::string()> m_currentLabel;
    STQIcon* m_icon = nullptr;
    STQIcon* m_checkedMark = nullptr;
    STQIcon* m_uncheckedMark = nullptr;
    bool m_checkMarkMode = false;
    bool m_showText = false;
    bool m_showIcon = true;
    bool m_noTint = false;
    bool m_tracking = false;
    bool m_hoverTold = false;
    float m_iconSize = 1.0f;
    int m_state = kButtonNormal;
    SDataInputHolder<int32_t> m_holder{this};
};

// The buttons whose click is being delivered, innermost last (a value change
// caused by a button's own click is not shown back to it).
const ITQToolbarItem* LastClickedItem();
