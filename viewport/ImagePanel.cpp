#include "viewport/ImagePanel.h"

#include <algorithm>

#include "viewport/TileImg.h"

CImagePanel::CImagePanel() = default;

CImagePanel::~CImagePanel() {
    m_bDeleting = true;
    while (!m_tiles.empty()) {
        CTileImg* tile = m_tiles.front();
        m_tiles.pop_front();
        delete tile;
    }
}

CTileImg* CImagePanel::AdoptTile(std::unique_ptr<CTileImg> tile) {
    CTileImg* raw = tile.release();
    m_tiles.push_back(raw);
    return raw;
}

void CImagePanel::DeleteTile(CTileImg* tile) {
    auto it = std::find(m_tiles.begin(), m_tiles.end(), tile);
    if (it == m_tiles.end()) return;
    m_tiles.erase(it);
    if (m_pPipTile == tile) m_pPipTile = nullptr;
    if (m_pFirstViewTile == tile) m_pFirstViewTile = nullptr;
    delete tile;
}

void CImagePanel::ForgetTile(CTileImg* tile) {
    if (m_bDeleting) return;
    m_tiles.remove(tile);
    if (m_pPipTile == tile) m_pPipTile = nullptr;
    if (m_pFirstViewTile == tile) m_pFirstViewTile = nullptr;
}

SIZE CImagePanel::GetTileCellSize() const {
    const int64_t cols = std::max(m_nTileCols, 1);
    const int64_t rows = std::max(m_nTileRows, 1);
    const bool single = cols * rows == 1;
    const int64_t gap = single ? 0 : 2;
    const int64_t w = (int64_t{m_rcClient.Width()} + gap) / cols - gap;
    const int64_t h = (int64_t{m_rcClient.Height()} + gap) / rows - gap;
    return SIZE{static_cast<int32_t>(std::max<int64_t>(w, 0)), static_cast<int32_t>(std::max<int64_t>(h, 0))};
}
