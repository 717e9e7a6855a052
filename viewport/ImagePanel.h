#pragma once
// CImagePanel: the image panel of a grid cell. It owns the tiles of the
// series or stack it shows and lays out their views in a grid of columns and
// rows. This is the part of the panel that its tiles read: client area, tile
// grid, host kind, monitor and the inset tile.
#include <cstdint>
#include <list>
#include <memory>

#include "platform/Types.h"

class CTileImg;
class IToolbarMetrics;

class CImagePanel {
public:
    CImagePanel();
    ~CImagePanel();
    CImagePanel(const CImagePanel&) = delete;
    CImagePanel& operator=(const CImagePanel&) = delete;

    // Takes over a new tile and appends it to the tile list.
    CTileImg* AdoptTile(std::unique_ptr<CTileImg> tile);
    // Deletes a tile of this panel (the tile leaves the list on the way).
    void DeleteTile(CTileImg* tile);
    // Called by a tile's destructor.
    void ForgetTile(CTileImg* tile);
    const std::list<CTileImg*>& GetTiles() const { return m_tiles; }

    // The size of one cell of the tile grid: the whole client area for a
    // single cell, else the client area shared with a 2-pixel gap. A grid of
    // 0 columns or rows (before the first tile mode) counts as 1 x 1.
    SIZE GetTileCellSize() const;
    int GetClientWidth() const { return m_rcClient.Width(); }
    int GetClientHeight() const { return m_rcClient.Height(); }

    RECT m_rcClient{};
    int m_nTileCols = 0;
    int m_nTileRows = 0;
    // Host kind: 3 in a main frame's page; 5, 7 and 9 other fixed hosts.
    int m_nDisplayState = -1;
    // Index into the application's monitor list.
    int m_nMonitorIndex = 0;
    // Set while the panel lies in a grid cell of a page.
    bool m_bHasGridCell = false;
    CTileImg* m_pPipTile = nullptr;
    // Painted around the image.
    COLORREF m_crBackground = 0;
    // Overlays draw only while all three are on.
    bool m_bOverlaysAllowed = true;
    bool m_bOverlaysVisible = true;
    bool m_bOverlaysEnabled = true;
    bool m_bCineRunning = false;
    // 0 none, 1 shift, 2 shift and alt, 3 alt held while scrolling.
    int m_nScrollingMode = 0;
    // Maximized inside its grid page.
    bool m_bMaximized = false;
    // The toolbar metrics of the panel's monitor (not owned; null: none).
    const IToolbarMetrics* m_pMetrics = nullptr;
    // The tile shown in the panel's first view.
    CTileImg* GetFirstViewTile() const { return m_pFirstViewTile; }
    CTileImg* m_pFirstViewTile = nullptr;

private:
    std::list<CTileImg*> m_tiles;
    bool m_bDeleting = false;
};
