/*
 * Keeps a toggle button's picture in step with the integer value bound to it. A click writes the
 * next value and then brings state and picture up to date itself, while changes from elsewhere
 * arrive through the change handler, which moves to the window's thread first. Both paths end in
 * the same icon update, which reloads just when the wanted id differs.
 */
#include "widgets/MultiImageButton.h"

#include <algorithm>

#include "settings/ListData.h"
#include "widgets/IconManager.h"

int32_t CTQMultiImageButton::Toggled(int32_t v) {
    if (v >= 0) return (v + 1) % 2;
    // The complement maps -1, -2 to 0, 1 and back, so -1 gives -2 and -2 gives -1: the sign is
    // kept.
    return ~(((~v) + 1) % 2);
}

uint32_t CTQMultiImageButton::ShownImage() const {
    if (m_images.empty()) {
        const int32_t icon = m_item ? m_item->GetIconId() : -1;
        return icon > 0 ? static_cast<uint32_t>(icon) : 0;
    }
    // A negative value shows the first picture; with two pictures a value of 5 shows the second.
    const int32_t v = std::max<int32_t>(0, m_holder.Get());
    return m_images[std::min<size_t>(static_cast<size_t>(v), m_images.size() - 1)];
}

void CTQMultiImageButton::OnClick() {
    SInputData<int32_t>* value = m_holder.GetSource();
    if (!value || m_state == kButtonInert) return;
    const int32_t next = Toggled(value->GetValue());
    // The button's own holder goes along as the sender, so state and icon are set by hand below.
    value->SetValue(next, &m_holder);
    m_state = next > 0 ? kButtonChecked : next == 0 ? kButtonNormal : kButtonDisabled;
    UpdateIcon();
}

void CTQMultiImageButton::CancelPress() {
    if (m_state == kButtonInert) return;
    const int32_t v = m_holder.Get();
    if (v > 0) m_state = kButtonChecked;
    else if (v == 0) m_state = kButtonNormal;
}

bool CTQMultiImageButton::IsChecked() const { return m_holder.IsBound() && m_holder.Get() != 0; }

void CTQMultiImageButton::OnInputDataChanged(uint32_t id) {
    if (!IsOwnThread()) {
        RunOnWindowThread([this, id] { OnInputDataChanged(id); });
        return;
    }
    // A level meter's value changes with every recorded buffer: the button
    // is drawn again only when its picture or state changes.
    const uint32_t before = m_icon ? m_icon->id : 0;
    UpdateIcon();
    const int32_t v = m_holder.Get();
    const int next = v < 0 ? kButtonDisabled : v != 0 ? kButtonChecked : kButtonNormal;
    if (!(id & kInputDataEnabledBit) && (m_icon ? m_icon->id : 0) == before && next == m_state) return;
    CTQStateButton::OnInputDataChanged(id);
}

void CTQMultiImageButton::UpdateIcon() {
    const uint32_t wanted = ShownImage();
    if (m_icon && m_icon->id == wanted) return;
    // The held reference is given back before the pointer is replaced. If no icon results, the
    // next call tries again.
    if (m_icon) m_icon->Release();
    m_icon = nullptr;
    if (wanted == 0) return;
    float size = m_iconSize;
    m_icon = LoadIcon(wanted, &size);
}
