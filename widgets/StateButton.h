#pragma once
// Two variants of the push button: the on/off button whose value is its
// state, and the hover button whose value is 1 while the pointer is over it
// (for commands that act on hovering). Also the button that stands for one
// value of a shared state (radio buttons).

#include "settings/DisableGUI.h"
#include "widgets/Button.h"

class CTQStateButton : public CTQButton {
public:
    // 0 → 1, 1 → 0, 2 → 1.
    void OnClick() override;
    void CancelPress() override;
    // Exactly 1 (a value of 2 looks checked but is not).
    bool IsChecked() const override;
    // Repaints whatever the change: negative disabled, non-zero checked.
    void OnInputDataChanged(uint32_t id) override;
};

class CTQHoverButton : public CTQButton {
public:
    CTQHoverButton() {
        SetInitialState(kButtonInert);
        SetNoTint(true);
    }

protected:
    void OnMouseMove(WPARAM flags, POINT pt) override;
    void OnMouseLeave() override;
    void OnLButtonDown(WPARAM, POINT) override { Default(); }
    void OnLButtonUp(WPARAM, POINT) override { Default(); }

private:
    bool m_pending = false;
};

// A button for one value of a shared int, like a radio button: checked
// while the value equals its own; a click sets the value to it. It follows
// the enabled state of its command's disable group.
class CTQGivenStateButton : public CTQStateButton, public IDisableCommandCallback {
public:
    explicit CTQGivenStateButton(int32_t givenValue) : m_given(givenValue) {}
    ~CTQGivenStateButton() override { DetachAll(); }
    // The command's disable group (null: none); call after Create.
    void AttachDisableGroup(CDisableGUI* group);

    void OnClick() override;
    void CancelPress() override;
    bool IsChecked() const override;
    void OnInputDataChanged(uint32_t id) override;
    // Takes a new given value (the item's state value may change).
    void SetGivenValue(int32_t value) { m_given = value; }
    int32_t GetGivenValue() const { return m_given; }
    bool IsCommandDisabled() const { return m_commandDisabled; }

    void OnEnable() override;
    void OnDisable() override;

private:
    void UpdateState();

    int32_t m_given;
    bool m_commandDisabled = false;
};
