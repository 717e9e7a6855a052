#include "documents/DocumentHanging.h"

#include <algorithm>
#include <memory>

#include "layout/GridCell.h"
#include "layout/GridCollection.h"
#include "layout/GridPage.h"
#include "layout/GridHost.h"
#include "layout/ImageCellPanel.h"
#include "layout/PageGridChoice.h"
#include "layout/VirtualHP.h"
#include "dicom/DcvImage.h"
#include "documents/DicomDoc.h"
#include "viewport/ImagePanel.h"
#include "viewport/SpineLabelRegistry.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

CDocumentHanging::CDocumentHanging(CGridCollection& collection)
    : m_collection(collection), m_selector([this] { return &m_collection.GetItemMap(); }) {}

CDocumentHanging::~CDocumentHanging() = default;

void CDocumentHanging::GridFor(int count, int& columns, int& rows) {
    static constexpr int kGrids[][2] = {{1, 1}, {2, 1}, {2, 2}, {3, 2}, {3, 3}, {4, 3}, {4, 4}};
    for (const auto& grid : kGrids) {
        columns = grid[0];
        rows = grid[1];
        if (columns * rows >= count) return;
    }
}

int CDocumentHanging::FillPage(CGridPage& page, const CDcvStudy* study, int skip) {
    if (!m_source.GetDocument()) return 0;
    page.SetFactory(&m_factory);
    int placed = 0;
    size_t next = 0;
    const auto& cells = page.Cells();
    for (const SDocumentSeries& s : m_source.ListSeries()) {
        if (!s.study || (study && s.study != study)) continue;
        if (skip > 0) {
            --skip;
            continue;
        }
        while (next < cells.size() && cells[next]->GetContent()) ++next;
        if (next >= cells.size()) break;
        if (cells[next]->CreateContent("image", m_source.StateLineFor(*s.study, s.series, 0), false)) ++placed;
        ++next;
    }
    return placed;
}

bool CDocumentHanging::StackInCell(CGridCell& cell, const std::vector<SDocumentSeries>& series, int stackMode) {
    CGridPage* page = cell.GetPage();
    std::unique_ptr<CImageCellPanel> panel = page ? MakeStackPanel(*page, series, stackMode) : nullptr;
    if (!panel) return false;
    // An active cell is activated again, so that the new panel becomes the
    // active one in place of the panel it replaces.
    const bool active = cell.IsActive();
    cell.SetPanel(std::move(panel));
    if (active) {
        cell.SetActiveMark(false);
        cell.Activate(false);
        cell.Layout();
        cell.InvalidateFrame();
    } else {
        cell.Activate(true);
    }
    return true;
}

std::unique_ptr<CImageCellPanel> CDocumentHanging::MakeStackPanel(CGridPage& page, const std::vector<SDocumentSeries>& series,
                                                                  int stackMode) {
    if (!page.GetSafeHwnd() || !m_source.GetDocument()) return nullptr;
    SPanelStateRead read;
    for (const SDocumentSeries& s : series)
        for (CDcvImage* image : s.images)
            if (image && read.figures.size() < kMaxStateTiles) {
                SPanelFigure figure;
                figure.image = image;
                read.figures.push_back(std::move(figure));
            }
    if (read.figures.empty()) return nullptr;
    read.stackMode = stackMode;
    read.stackModeRead = true;
    page.SetFactory(&m_factory);
    return m_factory.CreateImagePanel(page, read);
}

void CDocumentHanging::GridForPage(const CGridPage* page, int count, double aspect, int& columns, int& rows) {
    // The page in layout units; a page not on the screen yet counts as square.
    int width = kUnknownPageUnits, height = kUnknownPageUnits;
    if (page && page->GetSafeHwnd()) {
        const IGridHost* host = GetGridHost();
        const int unit = std::max(host ? host->GetToolbarUnit(page->GetSafeHwnd()) : 32, 1);
        width = page->GetWidth() / unit;
        height = page->GetHeight() / unit;
    }
    SPageGridShare share;
    share.seriesLeft = count;
    share.aspect = aspect;
    ChoosePageGrid(width, height, share, columns, rows);
    // Cells smaller than the choice allows rather than series left out.
    if (columns * rows < count) GridFor(count, columns, rows);
}

CGridCell* CDocumentHanging::FindCell(const std::string& studyId, int series) const {
    for (const SHung& hung : m_hung) {
        if (hung.studyId != studyId || hung.series != series) continue;
        if (hung.cell < 0) return nullptr;
        CGridPage* page = m_collection.GetPage(hung.monitor);
        if (!page || hung.cell >= static_cast<int>(page->Cells().size())) return nullptr;
        CGridCell* cell = page->Cells()[static_cast<size_t>(hung.cell)].get();
        // The user may have changed the grid or the cell's content since:
        // only a cell that still shows this series counts.
        std::string line;
        SPanelStateRead state;
        ICellPanel* content = cell->GetContent();
        if (!content || !content->IsImagePanel() || !content->WriteStateLine(line) || !ReadPanelStateHead(line, state) ||
            state.seriesIndex != series)
            return nullptr;
        CDcvStudy* study = const_cast<CDocumentImageSource&>(m_source).FindStudy(state.kind, state.number);
        if (!study || CDocumentImageSource::StudyIdOf(*study) != studyId) return nullptr;
        return cell;
    }
    return nullptr;
}

int CDocumentHanging::Hang(CDicomDoc& document) {
    const bool sameDocument = m_source.GetDocument() == &document;
    m_source.SetDocument(&document);
    const std::vector<SDocumentSeries> series = m_source.ListSeries();
    // The series hung before, in the same places: only changed image lists
    // need their cells refilled.
    bool same = sameDocument && series.size() == m_hung.size();
    for (size_t i = 0; same && i < series.size(); ++i)
        same = series[i].studyId == m_hung[i].studyId && series[i].series == m_hung[i].series &&
               series[i].group == m_hung[i].group;
    if (!same) return HangAll(series);
    int shown = 0;
    for (size_t i = 0; i < series.size(); ++i) {
        if (series[i].images != m_hung[i].images) Refill(m_hung[i], series[i]);
        CGridCell* cell = FindCell(m_hung[i].studyId, m_hung[i].series);
        if (cell && cell->GetContent()) ++shown;
    }
    return shown;
}

int CDocumentHanging::HangAll(const std::vector<SDocumentSeries>& series) {
    m_hung.clear();
    // Fresh pages, one empty cell on every monitor; the old panels go with
    // the old pages. No layout's item map applies to the default hanging.
    m_collection.Reset();
    m_collection.GetItemMap().Clear();
    const int monitors = m_collection.GetViewCount();
    if (monitors <= 0) return 0;
    const int total = std::min(static_cast<int>(series.size()), monitors * kMaxCellsPerPage);
    // The grids suit the series' shape: wide series stack, tall ones stand
    // side by side.
    std::vector<double> aspects;
    for (int i = 0; i < total; ++i) {
        const std::vector<CDcvImage*>& images = series[static_cast<size_t>(i)].images;
        const CDcvImage* image = images.empty() ? nullptr : images.front();
        aspects.push_back(image ? SeriesAspect(image->GetColumns(), image->GetRows()) : 1.0);
    }
    const double aspect = CombineSeriesAspects(aspects);
    int next = 0, shown = 0;
    CGridCell* first = nullptr;
    for (int m = 0; m < monitors; ++m) {
        const int share = total / monitors + (m < total % monitors ? 1 : 0);
        CGridPage* page = m_collection.GetPage(m);
        int columns = 1, rows = 1;
        GridForPage(page, share, aspect, columns, rows);
        if (page) page->SetFactory(&m_factory);
        if (!page || (share > 0 && !page->SetGrid(columns, rows))) {
            // Kept as not placed, so that the same series do not rebuild the grid.
            for (int c = 0; c < share; ++c, ++next) {
                const SDocumentSeries& s = series[static_cast<size_t>(next)];
                m_hung.push_back(SHung{s.studyId, s.series, s.group, s.images, -1, -1});
            }
            continue;
        }
        for (int c = 0; c < share; ++c, ++next) {
            const SDocumentSeries& s = series[static_cast<size_t>(next)];
            SHung hung{s.studyId, s.series, s.group, s.images, m, c};
            CGridCell* cell = page->Cells()[static_cast<size_t>(c)].get();
            if (s.study && cell->CreateContent("image", m_source.StateLineFor(*s.study, s.series, 0), false)) {
                ++shown;
                if (!first) first = cell;
            } else {
                hung.cell = -1;
            }
            m_hung.push_back(std::move(hung));
        }
    }
    // The series that did not fit are remembered as not placed, so that a
    // later call with the same series does not build the grid again.
    for (int i = total; i < static_cast<int>(series.size()); ++i) {
        const SDocumentSeries& s = series[static_cast<size_t>(i)];
        m_hung.push_back(SHung{s.studyId, s.series, s.group, s.images, -1, -1});
    }
    if (first) {
        first->Activate(true);
        // Keys and the wheel go to the active cell until the user clicks elsewhere.
        auto* content = dynamic_cast<CImageCellPanel*>(first->GetContent());
        if (CTileView* view = content ? content->Panel().GetFirstView() : nullptr) SetFocus(view->GetSafeHwnd());
    }
    return shown;
}

std::vector<CGridCell*> CDocumentHanging::OpenStacks(const std::vector<SDocumentSeries>& stacks, int stackMode) {
    std::vector<CGridCell*> placed(stacks.size(), nullptr);
    // The grid as for as many series of their shapes; a series without its
    // study fills no cell, so the cells stay for the stacks.
    std::vector<SDocumentSeries> shapes(stacks.size());
    for (size_t i = 0; i < stacks.size(); ++i) shapes[i].images = stacks[i].images;
    HangAll(shapes);
    m_hung.clear();
    const int monitors = m_collection.GetViewCount();
    const int total = std::min(static_cast<int>(stacks.size()), std::max(monitors, 0) * kMaxCellsPerPage);
    int next = 0;
    for (int m = 0; m < monitors; ++m) {
        const int share = total / monitors + (m < total % monitors ? 1 : 0);
        CGridPage* page = m_collection.GetPage(m);
        for (int c = 0; c < share; ++c, ++next) {
            if (!page || c >= static_cast<int>(page->Cells().size())) continue;
            CGridCell* cell = page->Cells()[static_cast<size_t>(c)].get();
            if (StackInCell(*cell, {stacks[static_cast<size_t>(next)]}, stackMode)) placed[static_cast<size_t>(next)] = cell;
        }
    }
    for (CGridCell* cell : placed)
        if (cell) {
            cell->Activate(true);
            break;
        }
    return placed;
}

void CDocumentHanging::Refill(SHung& hung, const SDocumentSeries& now) {
    hung.images = now.images;
    CGridCell* cell = FindCell(hung.studyId, hung.series);
    if (!cell) return;
    // The cell keeps the image, tile grid and activity it had.
    std::string state;
    const bool active = cell->IsActive();
    SPanelStateRead read;
    if (!cell->GetContent() || !cell->GetContent()->WriteStateLine(state) || !ReadPanelStateHead(state, read) ||
        read.stackIndex >= static_cast<int64_t>(now.images.size())) {
        if (!now.study) return;
        state = m_source.StateLineFor(*now.study, hung.series, 0);
    }
    // The new panel replaces the old one's views: the keyboard's view, when it
    // was one of them, is to stay in this cell.
    const HWND focus = GetFocus();
    const bool focusInView = dynamic_cast<CTileView*>(CWindowObject::FromHandle(focus)) != nullptr;
    cell->CreateContent("image", state, false);
    if (focusInView && GetFocus() != focus) {
        auto* panel = dynamic_cast<CImageCellPanel*>(cell->GetContent());
        if (CTileView* view = panel ? panel->Panel().GetFirstView() : nullptr) SetFocus(view->GetSafeHwnd());
    }
    if (active && cell->GetContent()) {
        cell->SetActiveMark(false);
        cell->Activate(false);
        cell->Layout();
        cell->InvalidateFrame();
    }
}

namespace {

// How one image looked in a cell: its window, zoom, pan and orientation.
// The layout text keeps only which image a cell shows; this keeps the rest.
struct STileLook {
    const CDcvImage* image = nullptr;
    CLightSetting light;
    int invert = 0, greyscale = 0, orientation = 0, stretch = 0, zoomFlags = 0;
    double zoomX = 1.0, zoomY = 1.0, originX = 0.0, originY = 0.0;
    // The origin as drawn: the exact one rounds a negative value differently.
    POINT origin{};
};

// The looks of every image of one cell, found again by the cell's place.
struct SCellLooks {
    int protocol = 0, page = 0, cell = 0;
    std::vector<STileLook> tiles;
};

// Calls `visit` with the image panel of every cell of every page, and the
// cell's place (protocol, page, cell id).
template <typename Visit>
void ForEachImagePanel(CGridCollection& collection, Visit visit) {
    int protocolIndex = 0;
    collection.ForEachVirtualHP([&](CVirtualHP& protocol) {
        protocol.ForEachPage([&](CGridPage& page) {
            page.ForEachCell([&](CGridCell& cell) {
                auto* content = dynamic_cast<CImageCellPanel*>(cell.GetContent());
                if (content) visit(content->Panel(), protocolIndex, page.GetIndex(), cell.GetId());
            });
        });
        ++protocolIndex;
    });
}

// A new panel's tile that already looks so needs nothing (most images of a
// stack were never touched).
bool LooksSo(const CTileImg& tile, const STileLook& look) {
    const bool pan = (look.zoomFlags & CTileImg::kZoomExplicit) != 0;
    return tile.m_light.width == look.light.width && tile.m_light.centre == look.light.centre &&
           tile.m_light.GetCurve() == look.light.GetCurve() && tile.m_bInvert == look.invert &&
           tile.m_bGreyscale == look.greyscale && tile.m_nOrientation == look.orientation &&
           tile.m_nStretchMode == look.stretch && tile.m_nZoomFlags == look.zoomFlags && tile.m_dZoomX == look.zoomX &&
           tile.m_dZoomY == look.zoomY &&
           (!pan || (tile.m_dOriginX == look.originX && tile.m_dOriginY == look.originY && tile.m_ptOrigin == look.origin));
}

void ApplyLook(CTileImg& tile, const STileLook& look) {
    if (LooksSo(tile, look)) return;
    int changed = 1;
    tile.SetOrientation(look.orientation, changed, false);
    changed = 1;
    tile.SetLight(look.light, look.invert, look.greyscale, changed, false);
    tile.m_nStretchMode = look.stretch;
    changed = 1;
    tile.SetZoom(look.zoomFlags, look.zoomX, look.zoomY, changed, false, false, 0);
    // A fitted image is placed by its view; an explicit zoom keeps its pan.
    tile.UpdateLayout(false);
    if (look.zoomFlags & CTileImg::kZoomExplicit) {
        changed = 0;
        tile.SetOriginExact(look.originX, look.originY, changed, false);
        if (!(tile.m_ptOrigin == look.origin)) tile.SetOrigin(look.origin, changed, false);
        tile.RecordCurrentZoomState();
    }
    tile.RefreshDisplay(0);
}

}  // namespace

struct CDocumentHanging::SKept {
    CDicomDoc* document = nullptr;
    std::vector<SHung> hung;
    int activePage = -1, activeCell = -1;
    std::vector<SCellLooks> looks;
    // The layout's item map goes with the document while it is put aside, so
    // that its cells keep the series the layout gave them when it comes back.
    std::unique_ptr<LayoutItemMap> itemMap;
};

SKeptLayout CDocumentHanging::Keep() {
    SKeptLayout kept;
    CDicomDoc* document = m_source.GetDocument();
    if (!document) return kept;
    m_collection.GetLayoutText(kept.layoutText, 1);
    auto state = std::make_shared<SKept>();
    state->document = document;
    state->hung = m_hung;
    m_collection.ForEachShownCell([&](CGridCell& cell) {
        if (!cell.IsActive() || !cell.GetPage()) return;
        state->activePage = cell.GetPage()->GetIndex();
        state->activeCell = cell.GetId();
    });
    ForEachImagePanel(m_collection, [&](CImagePanel& panel, int protocol, int page, int cell) {
        SCellLooks looks{protocol, page, cell, {}};
        for (const CTileImg* tile : panel.GetTiles()) {
            if (!tile || !tile->GetImage()) continue;
            STileLook look;
            look.image = tile->GetImage();
            look.light = tile->m_light;
            look.invert = tile->m_bInvert;
            look.greyscale = tile->m_bGreyscale;
            look.orientation = tile->m_nOrientation;
            look.stretch = tile->m_nStretchMode;
            look.zoomFlags = tile->m_nZoomFlags;
            look.zoomX = tile->m_dZoomX;
            look.zoomY = tile->m_dZoomY;
            look.originX = tile->m_dOriginX;
            look.originY = tile->m_dOriginY;
            look.origin = tile->m_ptOrigin;
            looks.tiles.push_back(std::move(look));
        }
        state->looks.push_back(std::move(looks));
    });
    // The grid goes on with a new empty map.
    state->itemMap = m_collection.ExchangeItemMap(nullptr);
    kept.gridState = std::move(state);
    return kept;
}

int CDocumentHanging::ApplyLayout(CDicomDoc& document, std::string_view layoutText) {
    m_source.SetDocument(&document);
    m_hung.clear();
    m_collection.ApplyLayoutText(layoutText, nullptr);
    // The pages were made with the views' own panel factory: the cells take
    // the document's panels now (pages of other protocols when first shown).
    int shown = 0;
    CGridCell* first = nullptr;
    m_collection.ForEachVirtualHP([&](CVirtualHP& protocol) {
        bool filled = false;
        protocol.ForEachPage([&](CGridPage& page) {
            page.SetFactory(&m_factory);
            if (page.IsDeferringContent()) return;
            filled = true;
            page.ForEachCell([&](CGridCell& cell) {
                if (cell.GetKindText() == "image") cell.ApplyDeferredContent(false);
                if (cell.GetContent()) {
                    ++shown;
                    if (!first) first = &cell;
                }
            });
        });
        // The screen's links stand between its panels: once they are there.
        if (filled) protocol.ApplySmartLinkText();
    });
    // The series are placed as this map says (prior rolling asks).
    m_collection.GetItemMap().applied = true;
    // The new panels' slices get the labels of the document's spine groups.
    if (ISpineLabelRegistry* labels = document.SpineLabels()) labels->UpdateAll();
    if (first) {
        first->Activate(true);
        auto* content = dynamic_cast<CImageCellPanel*>(first->GetContent());
        if (CTileView* view = content ? content->Panel().GetFirstView() : nullptr) SetFocus(view->GetSafeHwnd());
    }
    return shown;
}

bool CDocumentHanging::Restore(CDicomDoc& document, const SKeptLayout& kept) {
    auto state = std::static_pointer_cast<SKept>(kept.gridState);
    if (kept.layoutText.empty() || !state || state->document != &document) {
        m_hung.clear();
        Hang(document);
        return false;
    }
    m_source.SetDocument(&document);
    // The detailed text names each cell's study and series as the cell showed
    // them: read through an empty map, they stay as they stand; the
    // document's own map comes back afterwards.
    m_collection.ExchangeItemMap(nullptr);
    m_collection.SetCurrentProtocol("", kept.layoutText);
    m_collection.ApplyProtocol(m_collection.GetCurrentProtocol(), nullptr);
    // The pages were made with the views' own panel factory: the cells take
    // the document's panels now (pages of other protocols when first shown).
    bool any = false;
    m_collection.ForEachVirtualHP([&](CVirtualHP& protocol) {
        bool filled = false;
        protocol.ForEachPage([&](CGridPage& page) {
            page.SetFactory(&m_factory);
            if (page.IsDeferringContent()) return;
            filled = true;
            page.ForEachCell([&](CGridCell& cell) {
                if (cell.GetKindText() == "image") cell.ApplyDeferredContent(false);
                any = any || cell.GetContent() != nullptr;
            });
        });
        if (filled) protocol.ApplySmartLinkText();
    });
    if (!any) {
        m_hung.clear();
        Hang(document);
        return false;
    }
    // The map it had moves back; the grid's current one goes.
    if (state->itemMap) m_collection.ExchangeItemMap(std::move(state->itemMap));
    m_hung = state->hung;
    // Each image looks as the user left it: the new panels start from the
    // images' own windows and fitted zoom.
    ForEachImagePanel(m_collection, [&](CImagePanel& panel, int protocol, int page, int cell) {
        const auto cellLooks = std::find_if(state->looks.begin(), state->looks.end(), [&](const SCellLooks& l) {
            return l.protocol == protocol && l.page == page && l.cell == cell;
        });
        if (cellLooks == state->looks.end()) return;
        for (CTileImg* tile : panel.GetTiles()) {
            if (!tile) continue;
            for (const STileLook& look : cellLooks->tiles)
                if (look.image == tile->GetImage()) {
                    ApplyLook(*tile, look);
                    break;
                }
        }
        panel.InvalidatePanel();
    });
    if (ISpineLabelRegistry* labels = document.SpineLabels()) labels->UpdateAll();
    CVirtualHP* active = m_collection.GetActiveVirtualHPObject();
    CGridPage* page = active ? active->GetPage(state->activePage) : nullptr;
    if (CGridCell* cell = page ? page->FindCellById(state->activeCell) : nullptr; cell && cell->GetContent()) {
        cell->Activate(true);
        auto* content = dynamic_cast<CImageCellPanel*>(cell->GetContent());
        if (CTileView* view = content ? content->Panel().GetFirstView() : nullptr) SetFocus(view->GetSafeHwnd());
    }
    return true;
}

void CDocumentHanging::Clear() {
    m_hung.clear();
    m_collection.Reset();
    m_source.SetDocument(nullptr);
}
