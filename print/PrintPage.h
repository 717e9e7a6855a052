#pragma once
// One page of the print list: where the page lies in a panel, its header
// and its grid of tiles, which list positions a page shows, the edits of the
// list by the selected tile (delete, move back and forth across pages), the
// wheel's paging, and the page drawn onto a graphics target, the same on the
// screen and on a printer page.

#include <memory>
#include <string>
#include <vector>

#include "annotations/FigureData.h"
#include "platform/Graphics.h"
#include "print/PrintPages.h"

// Rows and columns in portrait terms; a landscape page shows `columns` rows
// of `rows` tiles.
struct SPageGrid {
    int orientation = 0;  // 0 portrait, 1 landscape
    int rows = 1, columns = 1;
    int GridRows() const { return orientation == 1 ? columns : rows; }
    int GridColumns() const { return orientation == 1 ? rows : columns; }
    int PerPage() const { return std::max(1, rows) * std::max(1, columns); }
};

// The page inside a client rectangle: the full width or the full height
// by the page aspect (height over width; 0 counts as 1), centred, then inset
// on all sides.
RECT FitPageRect(const RECT& client, double aspect, int inset);
// The header's height: max(page width, height) / 48 × header size.
int PageHeaderHeight(const RECT& page, double headerSize);
// The cells of the grid inside the margins and below the header, row by row.
std::vector<RECT> PageTileRects(const RECT& page, const SPageMargins& margins, int header, const SPageGrid& grid);

// The print list's paging and the selected tile. The list is the print
// manager's; the model never owns it.
class CPrintPageModel {
public:
    using List = std::vector<std::unique_ptr<CFigureData>>;
    explicit CPrintPageModel(List& list) : m_list(list) {}

    const SPageGrid& Grid() const { return m_grid; }
    int Page() const { return m_page; }
    int SelectedTile() const { return m_selected; }
    int PageCount() const { return PrintPageCount(m_list.size(), m_grid.rows, m_grid.columns); }
    // The first list position of the shown page, and the number of its tiles
    // that show an image.
    size_t FirstPosition() const { return static_cast<size_t>(m_page) * m_grid.PerPage(); }
    int ShownTiles() const;
    // The figure of a tile of the shown page, or null.
    CFigureData* Figure(int tile) const;

    // Orientation 2 and a count of -1 keep what is there; the page and the
    // selection follow the first image of the page (or the selected one).
    // False when nothing changed.
    bool SetPageLayout(int orientation, int rows, int columns);
    // False when the page is the one shown. The selection goes.
    bool GoToPage(int page);
    void SelectTile(int tile) { m_selected = tile; }
    // The record of the selected tile leaves the list.
    bool DeleteSelected();
    bool MoveSelectedBackward();
    bool MoveSelectedForward();
    // Wheel deltas of 120 a notch; away from the user goes back. True when
    // the page changed.
    bool Wheel(int delta);
    // After the list changed elsewhere: the page stays within the list.
    void ClampPage();
    // Empties the list: the first page, nothing selected.
    void Clear();
    // The list as the page drawing takes it.
    std::vector<CFigureData*> Figures() const;
    size_t Count() const { return m_list.size(); }
    // The list itself (a print that empties it).
    List& Records() { return m_list; }

private:
    List& m_list;
    SPageGrid m_grid;
    int m_page = 0;
    int m_selected = -1;
};

// What a page is drawn with.
struct SPageRenderSettings {
    SPageGrid grid;
    double headerSize = 1.0;
    std::string headerText;
    double overlayZoom = 0.0;
    double metricsUnit = 32.0;  // the panel's unit in pixels (frames)
    SFigureRenderOptions options;
    bool printing = false;
    bool noBackground = false;
    bool letterbox = false;
    bool dicomMode = false;
    int selectedTile = -1, hoverTile = -1;
};

// The page's colours.
inline constexpr uint32_t kWindowsPageColour = 0xFFFFFFFFu;
inline constexpr uint32_t kDicomPageColour = 0xFF000000u;
inline constexpr uint32_t kPreviewPanelColour = 0xFF3C3C3Cu;
inline constexpr uint32_t kPreviewHighlightColour = 0xFF3399FFu;

// Draws page `pageIndex` of the list into the page rectangle; the tiles whose
// image could not be drawn get "Downloading...". Returns the number of tiles
// whose figure was drawn.
int RenderPage(gfx::CGraphics& g, const std::vector<CFigureData*>& list, int pageIndex, const RECT& page,
               const SPageMargins& margins, const SPageRenderSettings& settings);
