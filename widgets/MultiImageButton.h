#pragma once
// An on/off button that shows one picture per value (an unticked and a
// ticked box, say) instead of a highlighted state.

#include <cstdint>
#include <vector>

#include "widgets/StateButton.h"

class CTQMultiImageButton : public CTQStateButton {
public:
    // images[v] is shown for value v; values past the end show the last.
    explicit CTQMultiImageButton(std::vector<uint32_t> images) : m_images(std::move(images)) { SetNoTint(true); }
    void UpdateIcon() override;
    uint32_t ShownImage() const;

private:
    std::vector<uint32_t> m_images;
};
