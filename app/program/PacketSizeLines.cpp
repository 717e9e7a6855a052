#include "app/program/PacketSizeLines.h"

#include "overlays/OverlayTags.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"

LRESULT CPacketSizeLines::HandleAppMessage(UINT, WPARAM, LPARAM) {
    if (!m_shownPanels) return 0;
    for (CImagePanel* panel : m_shownPanels()) {
        for (CTileImg* tile : panel->GetTiles()) {
            tile->UpdateInfoTextLine(kDependencyPacketSize);
            ++m_told;
        }
        RedrawWindow(panel->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
    }
    return 0;
}
