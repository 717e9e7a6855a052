/*
 * Ties a button's look to a shared int: clicks and hovering write the value through m_holder, and
 * changes come back through OnInputDataChanged or the disable group's OnEnable and OnDisable.
 * These callbacks may arrive on another thread; they then pass themselves to the window's thread
 * and change m_state only there. CTQGivenStateButton is checked while the value equals m_given,
 * and m_commandDisabled locks its look until OnEnable reads the value again.
 */
#include "widgets/StateButton.h"

// --- CTQStateButton -------------------------------------------------------------

void CTQStateButton::OnClick() {
    SInputData<int32_t>* value = m_holder.GetSource();
    if (!value) return;
    const int32_t next = (value->GetValue() + 1) % 2;
    value->SetValue(next, &m_holder);
    // Set by hand, because OnInputDataChanged picks only among the looks without hover.
    m_state = next == 1 ? kButtonCheckedHover : kButtonHover;
}

void CTQStateButton::CancelPress() { m_state = IsChecked() ? kButtonChecked : kButtonNormal; }

bool CTQStateButton::IsChecked() const { return m_holder.IsBound() && m_holder.Get() == 1; }

void CTQStateButton::OnInputDataChanged(uint32_t id) {
    if (!IsOwnThread()) {
        RunOnWindowThread([this, id] { OnInputDataChanged(id); });
        return;
    }
    const int32_t v = m_holder.Get();
    m_state = v < 0 ? kButtonDisabled : v != 0 ? kButtonChecked : kButtonNormal;
    if (GetSafeHwnd()) Repaint();
}

// --- CTQHoverButton -------------------------------------------------------------

void CTQHoverButton::OnMouseMove(WPARAM, POINT) {
    // A TrackMouseEvent request is used up by one leave message. m_pending makes a new request,
    // and sets the value to 1, once per entry and not on each move.
    if (!m_pending) {
        TRACKMOUSEEVENT tme{TME_LEAVE, GetSafeHwnd(), 0};
        TrackMouseEvent(&tme);
        m_pending = true;
        if (SInputData<int32_t>* value = m_holder.GetSource()) value->SetValue(1, &m_holder);
    }
    Default();
}

void CTQHoverButton::OnMouseLeave() {
    Default();
    m_pending = false;
    if (SInputData<int32_t>* value = m_holder.GetSource()) value->SetValue(0, &m_holder);
}

// --- CTQGivenStateButton --------------------------------------------------------

void CTQGivenStateButton::AttachDisableGroup(CDisableGUI* group) {
    if (group) AttachTo(group);
}

void CTQGivenStateButton::OnClick() {
    if (m_commandDisabled) return;
    if (SInputData<int32_t>* value = m_holder.GetSource()) value->SetValue(m_given, &m_holder);
    m_state = kButtonCheckedHover;
}

void CTQGivenStateButton::CancelPress() {
    if (m_commandDisabled) return;
    m_state = IsChecked() ? kButtonChecked : kButtonNormal;
}

bool CTQGivenStateButton::IsChecked() const { return m_holder.IsBound() && m_holder.Get() == m_given; }

void CTQGivenStateButton::UpdateState() {
    const int32_t v = m_holder.Get();
    m_state = !m_holder.IsBound() || v < 0 ? kButtonDisabled : v == m_given ? kButtonChecked : kButtonNormal;
    if (GetSafeHwnd()) Repaint();
}

void CTQGivenStateButton::OnInputDataChanged(uint32_t id) {
    if (!IsOwnThread()) {
        RunOnWindowThread([this, id] { OnInputDataChanged(id); });
        return;
    }
    // A new value must not light up a disabled button. Nothing is lost: OnEnable reads the current
    // value through UpdateState.
    if (m_commandDisabled) return;
    UpdateState();
}

void CTQGivenStateButton::OnEnable() {
    if (!IsOwnThread()) {
        RunOnWindowThread([this] { OnEnable(); });
        return;
    }
    m_commandDisabled = false;
    UpdateState();
}

void CTQGivenStateButton::OnDisable() {
    if (!IsOwnThread()) {
        RunOnWindowThread([this] { OnDisable(); });
        return;
    }
    m_commandDisabled = true;
    m_state = kButtonDisabled;
    if (GetSafeHwnd()) Repaint();
}
