#include "widgets/MultiImageButton.h"

#include <algorithm>

#include "widgets/IconManager.h"

uint32_t CTQMultiImageButton::ShownImage() const {
    if (m_images.empty()) return 0;
    const int32_t v = std::max<int32_t>(0, m_holder.Get());
    return m_images[std::min<size_t>(static_cast<size_t>(v), m_images.size() - 1)];
}

void CTQMultiImageButton::UpdateIcon() {
    const uint32_t wanted = ShownImage();
    if (m_icon && m_icon->id == wanted) return;
    if (m_icon) m_icon->Release();
    float size = m_iconSize;
    m_icon = LoadIcon(wanted, &size);
}
