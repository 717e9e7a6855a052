#pragma once
// An on/off button that shows one picture per value (an unticked and a
// ticked box, say) instead of a highlighted state. The pictures come either
// from a list given to it (image v for value v) or from its item, whose
// icon follows the value (the command layer's multi-image items).

#include <cstdint>
#include <vector>

#include "widgets/StateButton.h"

class CTQMultiImageButton : public CTQStateButton {
public:
    // images[v] is shown for value v; values past the end show the last.
    explicit CTQMultiImageButton(std::vector<uint32_t> images) : m_images(std::move(images)) { SetNoTint(true); }
    // The item's own icon id is shown; its item changes it with the value.
    CTQMultiImageButton() { SetNoTint(true); }

    // 0 → 1 → 0 (modulo 2); a disabled (negative) value toggles and stays
    // disabled. The item and the command hear of it, the button not.
    void OnClick() override;
    void CancelPress() override;
    // Any value but 0.
    bool IsChecked() const override;
    bool KeepsHover() const override { return false; }
    void UpdateIcon() override;
    void OnInputDataChanged(uint32_t id) override;
    uint32_t ShownImage() const;

    // The next value of a click.
    static int32_t Toggled(int32_t value);

private:
    std::vector<uint32_t> m_images;
};
