#include "documents/DocumentHanging.h"

#include <algorithm>
#include <memory>
#include <shared_mutex>

#include "layout/GridCell.h"
#include "layout/GridCollection.h"
#include "layout/GridPage.h"
#include "layout/GridHost.h"
#include "layout/ImageCellPanel.h"
#include "layout/PageGridChoice.h"
#include "layout/VirtualHP.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "documents/DicomDoc.h"
#include "viewport/ImagePanel.h"
#include "viewport/SpineLabelRegistry.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

CDocumentHanging::CDocumentHanging(CGridCollection& collection)
    : m_collection(collection), m_selector([this] { return &m_collection.GetItemMap(); }) {}

CDocumentHanging::~CDocumentHanging() = default;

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
    cell.SetPanel(std::move(panel));
    cell.ActivateNewContent();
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

std::unique_ptr<CImageCellPanel> CDocumentHanging::MakeImagePanel(CGridPage& page, const std::string& studyUid,
                                                                  const std::string& sopUid, int32_t frame) {
    CDicomDoc* document = m_source.GetDocument();
    CDcvStudy* study = document && !studyUid.empty() ? document->FindOpenStudy(studyUid) : nullptr;
    if (!study || sopUid.empty()) return nullptr;
    CDcvImage* image = nullptr;
    {
        std::shared_lock lock(document->StudyList().Lock());
        image = study->FindImage(sopUid, frame);
    }
    if (!image || !image->GetPixelObject()) return nullptr;
    return MakeStackPanel(page, {SDocumentSeries{study, {}, 0, nullptr, {image}}}, 0);
}

void CDocumentHanging::PageUnits(const CGridPage* page, int& width, int& height) {
    width = height = kUnknownPageUnits;
    if (!page || !page->GetSafeHwnd()) return;
    const IGridHost* host = GetGridHost();
    const int unit = std::max(host ? host->GetToolbarUnit(page->GetSafeHwnd()) : 32, 1);
    width = page->GetWidth() / unit;
    height = page->GetHeight() / unit;
}

bool CDocumentHanging::PrepareGrid(int count, double aspect) {
    const int views = std::max(m_collection.GetViewCount(), 1);
    if (!m_collection.GetActiveVirtualHPObject()) m_collection.Reset();
    CVirtualHP* protocol = m_collection.GetActiveVirtualHPObject();
    if (!protocol) return false;
    if (protocol->GetPageCount() == 0) m_collection.BuildPages(protocol, false);
    // Pages past one a monitor would keep their old content among the new
    // series; those wanted are added again below. The first page shows on
    // the first monitor.
    while (protocol->GetPageCount() > views) protocol->RemovePage(protocol->GetPageCount() - 1, false);
    if (protocol->GetFirstShownPage() != 0) {
        protocol->SetFirstShownPage(0);
        m_collection.ShowActivePages(protocol);
    }
    SPageGridShare share;
    share.viewsLeft = views;
    share.seriesLeft = std::max(count, 0);
    share.aspect = aspect;
    for (int i = 0; i < protocol->GetPageCount(); ++i) {
        CGridPage* page = protocol->GetPage(i);
        if (!page) continue;
        int width = 0, height = 0, columns = 1, rows = 1;
        PageUnits(page, width, height);
        if (!ChoosePageGrid(width, height, share, columns, rows)) break;
        page->SetFactory(&m_factory);
        page->SetGrid(columns, rows);
    }
    // The series the pages cannot take: pages of the last grid.
    bool added = false;
    while (share.seriesLeft > 0 && share.lastWidth >= 0) {
        if (!protocol->AddNewPage(share.lastColumns, share.lastRows)) break;
        if (CGridPage* page = protocol->GetPage(protocol->GetPageCount() - 1)) page->SetFactory(&m_factory);
        share.seriesLeft -= share.lastColumns * share.lastRows;
        added = true;
    }
    // A page is added on the first monitor: each monitor shows its own again.
    if (added) m_collection.ShowActivePages(protocol);
    return true;
}

CGridCell* CDocumentHanging::FirstFreeCell() const {
    CVirtualHP* protocol = m_collection.GetActiveVirtualHPObject();
    if (!protocol) return nullptr;
    return static_cast<CGridCell*>(protocol->FindPage([](CGridPage& page) -> void* {
        for (const auto& cell : page.Cells())
            if (!cell->GetContent()) return cell.get();
        return nullptr;
    }));
}

std::vector<CGridCell*> CDocumentHanging::OpenSeries(const std::vector<SDocumentSeries>& series, int stackMode) {
    std::vector<CGridCell*> placed(series.size(), nullptr);
    // No layout's item map applies to series opened one per cell.
    m_collection.GetItemMap().Clear();
    std::vector<double> aspects;
    for (const SDocumentSeries& s : series) {
        const CDcvImage* image = s.images.empty() ? nullptr : s.images.front();
        aspects.push_back(image ? SeriesAspect(image->GetColumns(), image->GetRows()) : 1.0);
    }
    const double aspect = CombineSeriesAspects(aspects);
    const int count = static_cast<int>(series.size());
    if (prepareGrid) prepareGrid(count, aspect);
    else PrepareGrid(count, aspect);
    CGridCell* first = nullptr;
    for (size_t i = 0; i < series.size(); ++i) {
        const SDocumentSeries& s = series[i];
        CGridCell* cell = FirstFreeCell();
        if (!cell) break;
        CGridPage* page = cell->GetPage();
        if (!page) break;
        page->SetFactory(&m_factory);
        if (stackMode < 0) {
            if (!s.study || !cell->CreateContent("image", m_source.StateLineFor(*s.study, s.series, 0), false)) continue;
        } else {
            std::unique_ptr<CImageCellPanel> panel = MakeStackPanel(*page, {s}, stackMode);
            if (!panel) continue;
            cell->SetPanel(std::move(panel));
        }
        placed[i] = cell;
        if (!first) first = cell;
    }
    if (first) {
        first->Activate(true);
        // Keys and the wheel go to the active cell until the user clicks elsewhere.
        auto* content = dynamic_cast<CImageCellPanel*>(first->GetContent());
        if (CTileView* view = content ? content->Panel().GetFirstView() : nullptr) SetFocus(view->GetSafeHwnd());
    }
    return placed;
}

CGridCell* CDocumentHanging::FindCell(const std::string& studyId, int series) const {
    for (const SHung& hung : m_hung) {
        if (hung.studyId != studyId || hung.series != series) continue;
        if (hung.cell < 0) return nullptr;
        CVirtualHP* protocol = m_collection.GetActiveVirtualHPObject();
        CGridPage* page = protocol ? protocol->GetPage(hung.page) : nullptr;
        CGridCell* cell = page ? page->FindCellById(hung.cell) : nullptr;
        if (!cell) return nullptr;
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
    // the old pages.
    m_collection.Reset();
    if (m_collection.GetViewCount() <= 0) return 0;
    const std::vector<CGridCell*> cells = OpenSeries(series);
    // The series that did not fit are remembered as not placed, so that a
    // later call with the same series does not build the grid again.
    CVirtualHP* protocol = m_collection.GetActiveVirtualHPObject();
    int shown = 0;
    for (size_t i = 0; i < series.size(); ++i) {
        const SDocumentSeries& s = series[i];
        CGridCell* cell = cells[i];
        const int page = cell && protocol ? protocol->GetPageIndex(cell->GetPage()) : -1;
        m_hung.push_back(SHung{s.studyId, s.series, s.group, s.images, page, page >= 0 ? cell->GetId() : -1});
        shown += page >= 0;
    }
    return shown;
}

namespace {

// The panel shows the series' images as they were hung, no more, no fewer.
bool ShowsImages(const CImagePanel& panel, const std::vector<CDcvImage*>& images) {
    if (panel.GetTiles().size() != images.size()) return false;
    size_t i = 0;
    for (const CTileImg* tile : panel.GetTiles())
        if (!tile || tile->GetImage() != images[i++]) return false;
    return true;
}

}  // namespace

void CDocumentHanging::Refill(SHung& hung, const SDocumentSeries& now) {
    const std::vector<CDcvImage*> before = std::move(hung.images);
    hung.images = now.images;
    CGridCell* cell = FindCell(hung.studyId, hung.series);
    if (!cell) return;
    // A series that only gained images (a loading study's) keeps its
    // panel: its tiles, views, looks and the tile on show stay, the new
    // images join in their places as the panel made its first ones. A
    // linked panel is made again instead: its link holds the positions of
    // the images it had. A grown panel may now match a link, as a panel
    // placed afresh would.
    auto* shown = dynamic_cast<CImageCellPanel*>(cell->GetContent());
    if (shown && shown->Panel().GetSmartLink() == nullptr && now.images.size() <= kMaxStateTiles &&
        ShowsImages(shown->Panel(), before) && shown->Panel().TakeGainedImages(now.images)) {
        cell->AutoLinkContent();
        return;
    }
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
