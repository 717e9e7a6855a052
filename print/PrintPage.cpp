/*
 * Pages the print list and draws one page of it. The model keeps a grid, a page number and a
 * selected tile over a list it borrows; a tile's list position is page × tiles per page + tile,
 * and the edits work on that position and then turn it back into page and tile. RenderPage knows
 * nothing of the model: it takes borrowed figure pointers, a page index and settings with a grid
 * of their own, which has to equal the model's for the same images to appear. Code that shortens
 * the list by another way needs ClampPage afterwards.
 */
#include "print/PrintPage.h"

#include <algorithm>
#include <cmath>

#include "dicom/DcvImage.h"
#include "resources/StringTable.h"

// Compares the aspect with the client's own height over width to find the side that limits the
// page. A client of 1000 × 800 has 0.8; a page of 1.41 is taller than that, so it takes the full
// height, 800 / 1.41 = 567 pixels of width, and starts 216 pixels from the left.
RECT FitPageRect(const RECT& client, double aspect, int inset) {
    const double a = aspect > 0 && std::isfinite(aspect) ? aspect : 1.0;
    const int w = std::max(0, static_cast<int>(client.right - client.left));
    const int h = std::max(0, static_cast<int>(client.bottom - client.top));
    RECT page = client;
    if (w > 0 && a < static_cast<double>(h) / w) {
        const int height = static_cast<int>(w * a);
        page.top = client.top + (h - height) / 2;
        page.bottom = page.top + height;
    } else {
        const int width = static_cast<int>(h / a);
        page.left = client.left + (w - width) / 2;
        page.right = page.left + width;
    }
    page.left += inset;
    page.top += inset;
    page.right -= inset;
    page.bottom -= inset;
    // An inset larger than half the page would turn the edges round; the page then collapses to
    // zero extent instead.
    if (page.right < page.left) page.right = page.left;
    if (page.bottom < page.top) page.bottom = page.top;
    return page;
}

// RenderPage has the same formula inline. Both have to change together, or cells laid out with
// this height no longer lie where the page is drawn.
int PageHeaderHeight(const RECT& page, double headerSize) {
    const double u = std::max(page.right - page.left, page.bottom - page.top) / 48.0;
    return headerSize > 0 ? static_cast<int>(u * headerSize) : 0;
}

std::vector<RECT> PageTileRects(const RECT& page, const SPageMargins& m, int header, const SPageGrid& grid) {
    const int rows = std::max(1, grid.GridRows()), columns = std::max(1, grid.GridColumns());
    // Margins larger than the page give cells without extent, yet still one cell for each tile, so
    // tile numbers stay valid indexes.
    const int64_t width = std::max<int64_t>(0, (page.right - page.left) - m.left - m.right);
    const int64_t height = std::max<int64_t>(0, (page.bottom - page.top) - m.top - m.bottom - header);
    std::vector<RECT> tiles;
    tiles.reserve(static_cast<size_t>(rows) * columns);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            RECT cell;
            // Each edge is computed from the whole width, not by adding up a rounded cell width,
            // so neighbours share an edge and the last cell ends at the margin: 100 pixels in 3
            // columns give edges at 0, 33, 66 and 100.
            cell.left = page.left + m.left + static_cast<int>(c * width / columns);
            cell.right = page.left + m.left + static_cast<int>((c + 1) * width / columns);
            cell.top = page.top + m.top + header + static_cast<int>(r * height / rows);
            cell.bottom = page.top + m.top + header + static_cast<int>((r + 1) * height / rows);
            tiles.push_back(cell);
        }
    return tiles;
}

int CPrintPageModel::ShownTiles() const {
    const size_t first = FirstPosition();
    // Also keeps the unsigned subtraction below from wrapping when the page lies past the end of
    // the list. With 10 figures, 4 a page, page 2 starts at 8 and shows 2 tiles.
    if (first >= m_list.size()) return 0;
    return static_cast<int>(std::min<size_t>(m_grid.PerPage(), m_list.size() - first));
}

CFigureData* CPrintPageModel::Figure(int tile) const {
    // Without the upper bound a tile number beyond the grid would reach a figure of the next page.
    if (tile < 0 || tile >= m_grid.PerPage()) return nullptr;
    const size_t at = FirstPosition() + static_cast<size_t>(tile);
    return at < m_list.size() ? m_list[at].get() : nullptr;
}

bool CPrintPageModel::SetPageLayout(int orientation, int rows, int columns) {
    SPageGrid next = m_grid;
    if (orientation == 0 || orientation == 1) next.orientation = orientation;
    if (rows != -1) next.rows = std::max(1, rows);
    if (columns != -1) next.columns = std::max(1, columns);
    if (next.orientation == m_grid.orientation && next.rows == m_grid.rows && next.columns == m_grid.columns)
        return false;
    // Taken before the page changes and while the old grid is still in force, since FirstPosition
    // reads both. With 4 tiles a page, tile 1 of page 2 is position 9; at 6 tiles a page it
    // becomes tile 3 of page 1.
    const size_t first = FirstPosition();
    const size_t perPage = static_cast<size_t>(next.PerPage());
    if (m_selected >= 0) {
        const size_t at = first + static_cast<size_t>(m_selected);
        m_page = static_cast<int>(at / perPage);
        m_selected = static_cast<int>(at % perPage);
    } else {
        m_page = static_cast<int>(first / perPage);
    }
    m_grid = next;
    return true;
}

bool CPrintPageModel::GoToPage(int page) {
    if (page == m_page) return false;
    // Only the lower end is held here. A page past the end shows no tiles until ClampPage or
    // another page change brings it back.
    m_page = std::max(0, page);
    m_selected = -1;
    return true;
}

// Erasing destroys the figure, so pointers taken earlier from Figure or Figures to it are dead
// afterwards. The selection stays on an image as long as one is left.
bool CPrintPageModel::DeleteSelected() {
    if (m_list.empty() || m_selected < 0) return false;
    const size_t at = FirstPosition() + static_cast<size_t>(m_selected);
    if (at >= m_list.size()) return false;
    // Has to be known before the erase, which changes the size it is compared with.
    const bool wasLast = at + 1 == m_list.size();
    m_list.erase(m_list.begin() + static_cast<std::ptrdiff_t>(at));
    if (!wasLast) return true;  // the next image moves into the selected tile
    // The last image is gone, so the selection steps back to the one before it. With 4 tiles a
    // page and 5 images, deleting position 4 (page 1, tile 0) leads to page 0, tile 3. On page 0
    // tile 0 the list is now empty and nothing is selected.
    if (m_selected == 0) {
        if (m_page > 0) {
            --m_page;
            m_selected = m_grid.PerPage() - 1;
        } else {
            m_selected = -1;
        }
    } else {
        --m_selected;
    }
    return true;
}

// Swaps the two owning pointers and lets the selection follow the moved image, over to the
// previous page if needed.
bool CPrintPageModel::MoveSelectedBackward() {
    if (m_selected < 0) return false;
    const size_t at = FirstPosition() + static_cast<size_t>(m_selected);
    // Refusing position 0 is also what makes the page decrement below valid: tile 0 at a later
    // position means there is a page before this one.
    if (at == 0 || at >= m_list.size()) return false;
    std::swap(m_list[at], m_list[at - 1]);
    if (m_selected == 0) {
        --m_page;
        m_selected = m_grid.PerPage() - 1;
    } else {
        --m_selected;
    }
    return true;
}

bool CPrintPageModel::MoveSelectedForward() {
    if (m_selected < 0) return false;
    const size_t at = FirstPosition() + static_cast<size_t>(m_selected);
    // A blank tile and the last image both stop here, so the next page exists whenever the
    // selection crosses over to it.
    if (at + 1 >= m_list.size()) return false;
    std::swap(m_list[at], m_list[at + 1]);
    if (m_selected == m_grid.PerPage() - 1) {
        ++m_page;
        m_selected = 0;
    } else {
        ++m_selected;
    }
    return true;
}

bool CPrintPageModel::Wheel(int delta) {
    if (m_list.empty()) return false;
    // The negative divisor turns a notch away from the user (120) into one page back. Division
    // drops the remainder, so a delta smaller than a notch does not page, and parts of notches are
    // not added up between calls.
    const int steps = delta / -120;
    // The empty list was turned away above; size() - 1 would wrap for it.
    const int last = static_cast<int>((m_list.size() - 1) / static_cast<size_t>(m_grid.PerPage()));
    const int next = std::clamp(m_page + steps, 0, last);
    if (next == m_page) return false;
    m_page = next;
    m_selected = -1;
    return true;
}

void CPrintPageModel::ClampPage() {
    const int last = PageCount() - 1;
    if (m_page > last) {
        m_page = std::max(0, last);
        m_selected = -1;
    }
    // A page that lost images moves the selection to its last shown image: tile 2 with one image
    // left becomes tile 0. With no image left this gives -1, nothing selected.
    if (m_selected >= ShownTiles()) m_selected = ShownTiles() - 1;
}

void CPrintPageModel::Clear() {
    m_list.clear();
    m_page = 0;
    m_selected = -1;
}

// The pointers are borrowed and in print order; they hold only until the list drops a figure.
std::vector<CFigureData*> CPrintPageModel::Figures() const {
    std::vector<CFigureData*> figures;
    figures.reserve(m_list.size());
    for (const auto& figure : m_list) figures.push_back(figure.get());
    return figures;
}

namespace {

// Takes the packed value as alpha, red, green, blue from the highest byte down.
gfx::Color ColourOf(uint32_t argb) {
    return gfx::Color(static_cast<BYTE>(argb >> 24), static_cast<BYTE>(argb >> 16), static_cast<BYTE>(argb >> 8),
                      static_cast<BYTE>(argb));
}

gfx::RectF RectOf(const RECT& r) {
    return gfx::RectF{static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.right - r.left),
                      static_cast<float>(r.bottom - r.top)};
}

void FillBand(gfx::CGraphics& g, gfx::Color c, int left, int top, int right, int bottom) {
    if (right > left && bottom > top) g.FillRectangle(c, RectOf(RECT{left, top, right, bottom}));
}

// Draws the frame inside the rectangle. The limits keep each band within a rectangle thinner than
// the frame.
void DrawFrame(gfx::CGraphics& g, gfx::Color c, const RECT& r, int t) {
    FillBand(g, c, r.left, r.top, r.right, std::min(r.bottom, r.top + t));
    FillBand(g, c, r.left, std::max(r.top, r.bottom - t), r.right, r.bottom);
    FillBand(g, c, r.left, r.top, std::min(r.right, r.left + t), r.bottom);
    FillBand(g, c, std::max(r.left, r.right - t), r.top, r.right, r.bottom);
}

// Falls back to the given text when the string table yields an empty one.
std::string Text(int id, const char* otherwise) {
    const std::string_view text = LoadStringText(id);
    return std::string(text.empty() ? std::string_view(otherwise) : text);
}

}  // namespace

// Draws from the outside in: margins, header, then the cells with frame, letterbox bars and image.
// DICOM pages are black and have no header, which gives its space to the tiles. Null entries in
// the list are drawn as blank cells.
int RenderPage(gfx::CGraphics& g, const std::vector<CFigureData*>& list, int pageIndex, const RECT& page,
               const SPageMargins& m, const SPageRenderSettings& s) {
    const gfx::Color pageColour = ColourOf(s.dicomMode ? kDicomPageColour : kWindowsPageColour);
    const double headerSize = s.dicomMode ? 0.0 : s.headerSize;
    if (!s.noBackground) {
        // The side bands take the full height and the other two run between them, so no corner is
        // filled twice.
        FillBand(g, pageColour, page.left, page.top, page.left + m.left, page.bottom);
        FillBand(g, pageColour, page.right - m.right, page.top, page.right, page.bottom);
        FillBand(g, pageColour, page.left + m.left, page.top, page.right - m.right, page.top + m.top);
        FillBand(g, pageColour, page.left + m.left, page.bottom - m.bottom, page.right - m.right, page.bottom);
    }
    const double u = std::max(page.right - page.left, page.bottom - page.top) / 48.0;
    const int header = headerSize > 0 ? static_cast<int>(u * headerSize) : 0;
    const float available = static_cast<float>((page.right - page.left) - m.left - m.right);
    if (header > 0) {
        const RECT box{page.left + m.left, page.top + m.top, page.right - m.right, page.top + m.top + header};
        if (!s.noBackground) g.FillRectangle(pageColour, RectOf(box));
        if (!s.headerText.empty() && available > 0) {
            gfx::StringFormat format;
            format.align = gfx::StringAlignment::Center;
            format.lineAlign = gfx::StringAlignment::Center;
            float size = static_cast<float>(u * 0.6 * headerSize);
            const gfx::RectF layout = RectOf(box);
            const gfx::RectF measured = g.MeasureString(s.headerText, gfx::CFont("Segoe UI", size), layout, format);
            float bySize = size, byWidth = size;
            // Each limit shrinks the font on its own and the smaller result wins, with a fifth of
            // room to spare. At size 20, a text 1200 wide in 1000 available pixels gives 1.2 ×
            // 1200 / 1000 = 1.44 and so a size of 13.9.
            if (measured.Height > 0 && 1.2f * measured.Height > header) bySize = size / (1.2f * measured.Height / header);
            if (measured.Width > 0 && 1.2f * measured.Width > available) byWidth = size / (1.2f * measured.Width / available);
            size = std::min(bySize, byWidth);
            if (size > 0.5f)
                g.DrawString(s.headerText, gfx::CFont("Segoe UI", size), layout, format, gfx::Color(255, 0, 0, 0));
        }
    }
    // Each step of the zoom doubles or halves the size, within a quarter to four times.
    const double metricsSize = u * std::pow(2.0, std::clamp(s.overlayZoom, -2.0, 2.0));
    // The default unit of 32 gives a frame 2 pixels thick; small units still get 1.
    const int t = std::max(1, static_cast<int>(s.metricsUnit * 0.125 / 2));
    const std::vector<RECT> cells = PageTileRects(page, m, header, s.grid);
    const size_t first = static_cast<size_t>(std::max(0, pageIndex)) * s.grid.PerPage();
    int drawn = 0;
    for (size_t tile = 0; tile < cells.size(); ++tile) {
        const RECT& cell = cells[tile];
        const size_t at = first + tile;
        if (at >= list.size() || list[at] == nullptr) {
            // Cells after the last image are blank page.
            FillBand(g, pageColour, cell.left, cell.top, cell.right, cell.bottom);
            continue;
        }
        if (!s.noBackground) {
            // The page colour goes down first because the hover colour is translucent and blends
            // with what lies under it. Selection wins over hover on the same tile.
            DrawFrame(g, pageColour, cell, t);
            if (static_cast<int>(tile) == s.selectedTile) {
                DrawFrame(g, ColourOf(kPreviewHighlightColour), cell, t);
            } else if (static_cast<int>(tile) == s.hoverTile) {
                DrawFrame(g, ColourOf((kPreviewHighlightColour & 0x00FFFFFFu) | 0xA0000000u), cell, t);
            }
        }
        // The frame's width is left free even when no frame is drawn, so the image lies in the
        // same place with and without a background.
        RECT image{cell.left + t, cell.top + t, cell.right - t, cell.bottom - t};
        if (image.right <= image.left || image.bottom <= image.top) continue;
        CFigureData& figure = *list[at];
        CDcvImage* source = figure.GetImage();
        if (s.letterbox && source != nullptr && source->GetColumns() > 0 && source->GetRows() > 0) {
            const double iw = source->GetColumns(), ih = source->GetRows();
            const double rw = image.right - image.left, rh = image.bottom - image.top;
            const gfx::Color bar = ColourOf(kPreviewPanelColour);
            // A cell wider than the image gets bars left and right, otherwise above and below. A
            // square image in 400 × 300 pixels becomes 300 wide with 50 pixel bars.
            if (rw / rh > iw / ih) {
                const int width = static_cast<int>(iw * rh / ih + 0.5);
                const int left = image.left + static_cast<int>(rw - width) / 2;
                FillBand(g, bar, image.left, image.top, left, image.bottom);
                FillBand(g, bar, left + width, image.top, image.right, image.bottom);
                image.left = left;
                image.right = left + width;
            } else {
                const int height = static_cast<int>(ih * rw / iw + 0.5);
                const int top = image.top + static_cast<int>(rh - height) / 2;
                FillBand(g, bar, image.left, image.top, image.right, top);
                FillBand(g, bar, image.left, top + height, image.right, image.bottom);
                image.top = top;
                image.bottom = top + height;
            }
        }
        if (figure.Render(image, metricsSize, g, s.options)) {
            ++drawn;
            continue;
        }
        // The figure could not be drawn: the tile gets a notice and is not counted, so the caller
        // can tell from the result that images are lacking.
        g.FillRectangle(ColourOf(kPreviewPanelColour), RectOf(image));
        gfx::StringFormat format;
        format.align = gfx::StringAlignment::Center;
        format.lineAlign = gfx::StringAlignment::Center;
        g.DrawString(Text(42871, "Downloading..."), gfx::CFont("Segoe UI", static_cast<float>(s.metricsUnit * 0.4)),
                     RectOf(image), format, gfx::Color(255, 230, 230, 230));
    }
    return drawn;
}
