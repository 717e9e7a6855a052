#include "app/program/PacketSizeLines.h"

#include "overlays/OverlayTags.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"

LRESULT CPacketSizeLines::HandleAppMessage(UINT, WPARAM, LPARAM) {
    if (!m_shownPanels) return 0;
    for (CImagePanel* panel : m_shownPanels()) {
        // Each tile repaints the line where a corner shows it, and nothing else.
        for (CTileImg* tile : panel->GetTiles()) {
            tile->UpdateInfoTextLine(kDependencyPacketSize);
            ++m_told;
        }
    }
    return 0;
}
