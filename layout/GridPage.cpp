#include "layout/GridPage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "layout/BinDataReader.h"
#include "layout/BinDataWriter.h"
#include "layout/CellPanelDrag.h"
#include "layout/DefaultCellPanel.h"
#include "layout/GridCollection.h"
#include "layout/GridHost.h"
#include "layout/ImageCellPanel.h"
#include "layout/PageEdit.h"
#include "layout/VirtualHP.h"
#include "platform/Display.h"
#include "settings/TagLookUpTable.h"
#include "viewport/QVPanel.h"
#include "widgets/WidgetServices.h"

namespace {

enum : int32_t {
    kTagPageIndex = 1,
    kTagLines = 2,
    kTagHorLine = 3,
    kTagVerLine = 4,
    kTagCells = 5,
    kTagCell = 6,
    kTagFrame = 7,
};

SStringTagLookUpTable& PageTable() {
    static SStringTagLookUpTable table{{kTagPageIndex, "ID"}, {kTagLines, "Lines"}, {kTagHorLine, "HorLine"},
                                       {kTagHorLine, "HL"},   {kTagVerLine, "VerLine"}, {kTagVerLine, "VL"},
                                       {kTagCells, "Cells"},  {kTagCell, "Cell"},   {kTagCell, "C"},
                                       {kTagFrame, "Frame"}};
    return table;
}

constexpr const char* kPageClass = "QvGridPage";

}  // namespace

CGridPage::CGridPage() = default;

CGridPage::~CGridPage() {
    m_destroying = true;
    if (GetSafeHwnd()) KillTimer(GetSafeHwnd(), kPageHoverTimer);
    m_pageToolbar.reset();
    m_lineToolbars.clear();
    m_cellToolbars.clear();
    ClearPage();
    if (m_protocol) m_protocol->OnPageDeleted(this);
    if (m_view && m_view->GetShownPage() == this) m_view->SetShownPage(nullptr);
    m_view = nullptr;
    // The borders go with the page; the page itself sits in their lists.
    for (CGridLine* border : {m_leftBorder, m_topBorder})
        if (border) border->RemoveCell(false, this);
    for (CGridLine* border : {m_rightBorder, m_bottomBorder})
        if (border) border->RemoveCell(true, this);
    m_lines.clear();
    DestroyWindow();
}

bool CGridPage::Create(const SGridViewRecord& record, CGridCollection* collection, CVirtualHP* protocol, int index,
                       bool show) {
    m_spacing = record.spacing;
    m_minPanelSize = record.minPanelSize;
    m_factory = record.factory;
    m_collection = collection;
    m_protocol = protocol;
    m_index = index;
    m_firstView = record.view;
    OnInitialUpdate();
    EnsureClass(kPageClass, CS_DBLCLKS);
    HWND parent = record.view ? record.view->GetHwnd() : nullptr;
    const DWORD style = (parent ? WS_CHILD : WS_POPUP) | WS_CLIPCHILDREN;
    if (!CreateEx(0, kPageClass, "", style, record.client, parent)) return false;
    if (show && record.view) AttachToView(record.view);
    return true;
}

bool CGridPage::OnCreate(const CREATESTRUCT&) {
    MakeBorders();
    return true;
}

void CGridPage::MakeBorders() {
    if (m_leftBorder) return;
    m_leftBorder = CGridLine::Create(this, false, 0.0, true);
    m_rightBorder = CGridLine::Create(this, false, 1.0, true);
    m_topBorder = CGridLine::Create(this, true, 0.0, true);
    m_bottomBorder = CGridLine::Create(this, true, 1.0, true);
    m_leftBorder->SetId(0);
    m_rightBorder->SetId(1);
    m_topBorder->SetId(0);
    m_bottomBorder->SetId(1);
    m_leftBorder->AddCell(false, this);
    m_topBorder->AddCell(false, this);
    m_rightBorder->AddCell(true, this);
    m_bottomBorder->AddCell(true, this);
    m_deferContent = false;
}

int CGridPage::GetWidth() const { return GetClientRect().Width(); }
int CGridPage::GetHeight() const { return GetClientRect().Height(); }

double CGridPage::GetMinCellWidth() const {
    const int w = GetWidth();
    return w > 0 ? static_cast<double>(m_minPanelSize + 2 * m_spacing) / w : 1.0;
}

double CGridPage::GetMinCellHeight() const {
    const int h = GetHeight();
    return h > 0 ? static_cast<double>(m_minPanelSize + 2 * m_spacing) / h : 1.0;
}

void CGridPage::AddLine(std::unique_ptr<CGridLine> line) {
    (line->IsHorizontal() ? m_horizontal : m_vertical).push_back(line.get());
    m_lines.push_back(std::move(line));
}

void CGridPage::RemoveLine(CGridLine* line) {
    auto& kind = line->IsHorizontal() ? m_horizontal : m_vertical;
    kind.erase(std::remove(kind.begin(), kind.end(), line), kind.end());
    if (m_dragV == line || m_dragH == line) {
        m_dragV = m_dragH = nullptr;
        m_chainsV = m_chainsH = SDragChains{};
    }
    auto it = std::find_if(m_lines.begin(), m_lines.end(), [line](const auto& l) { return l.get() == line; });
    if (it != m_lines.end()) {
        std::unique_ptr<CGridLine> doomed = std::move(*it);
        m_lines.erase(it);
    }
}

void CGridPage::RectClientToScreen(RECT& rect) const {
    POINT tl{rect.left, rect.top}, br{rect.right, rect.bottom};
    PointClientToScreen(tl);
    PointClientToScreen(br);
    rect = RECT{tl.x, tl.y, br.x, br.y};
}

void CGridPage::PointClientToScreen(POINT& point) const {
    if (GetSafeHwnd()) ClientToScreen(GetSafeHwnd(), &point);
}

int32_t CGridPage::NextCellId() const { return m_cells.empty() ? 0 : m_cells.back()->GetId() + 1; }

IGridCell* CGridPage::NewCell(CGridLine* left, CGridLine* right, CGridLine* top, CGridLine* bottom) {
    auto cell = std::make_unique<CGridCell>(this, left, right, top, bottom, NextCellId());
    CGridCell* raw = cell.get();
    m_cells.push_back(std::move(cell));
    return raw;
}

void CGridPage::FileCell(std::unique_ptr<CGridCell> cell) { m_cells.push_back(std::move(cell)); }

void CGridPage::ForgetCell(CGridCell* cell) {
    if (m_hovered == cell) m_hovered = nullptr;
    if (m_detached == cell) m_detached = nullptr;
    if (m_maximized == cell) m_maximized = nullptr;
    if (CCellPanelDrag* drag = CCellPanelDrag::Current()) drag->ForgetCell(cell);
    auto it = std::find_if(m_cells.begin(), m_cells.end(), [cell](const auto& c) { return c.get() == cell; });
    if (it != m_cells.end()) {
        (void)it->release();  // being destroyed by its owner already
        m_cells.erase(it);
    }
}

void CGridPage::DeleteCell(CGridCell* cell) {
    auto it = std::find_if(m_cells.begin(), m_cells.end(), [cell](const auto& c) { return c.get() == cell; });
    if (it == m_cells.end()) return;
    std::unique_ptr<CGridCell> doomed = std::move(*it);
    m_cells.erase(it);
    doomed.reset();
}

CGridLine* CGridPage::FindLine(bool horizontal, int32_t id) const {
    for (CGridLine* line : horizontal ? m_horizontal : m_vertical)
        if (line->GetId() == id) return line;
    return nullptr;
}

CGridCell* CGridPage::FindCellById(int32_t id) const {
    for (const auto& cell : m_cells)
        if (cell->GetId() == id) return cell.get();
    return nullptr;
}

bool CGridPage::IsLayoutHeld() const { return m_collection && m_collection->GetLayoutHoldCount() > 0; }

void CGridPage::ClearPage() {
    if (!m_leftBorder) return;
    if (m_editMode) HideEditToolbars();
    m_hovered = nullptr;
    m_dragV = m_dragH = nullptr;
    m_chainsV = m_chainsH = SDragChains{};
    while (!m_cells.empty()) DeleteCell(m_cells.back().get());
    // Lines that no cell used (a text that failed half way) go too.
    DropUnusedLines();
    m_leftBorder->SetId(0);
    m_rightBorder->SetId(1);
    m_topBorder->SetId(0);
    m_bottomBorder->SetId(1);
}

bool CGridPage::SetGrid(int columns, int rows) {
    if (columns < 1 || rows < 1 || !m_leftBorder) return false;
    const bool edit = m_editMode;
    if (edit) HideEditToolbars();
    ClearPage();
    CGridLine* firstBottom = rows == 1 ? m_bottomBorder : CGridLine::Create(this, true, 1.0 / rows, false);
    std::vector<CGridCell*> firstRow;
    CGridLine* left = m_leftBorder;
    for (int i = 0; i < columns; ++i) {
        CGridLine* right =
            i == columns - 1 ? m_rightBorder : CGridLine::Create(this, false, static_cast<double>(i + 1) / columns, false);
        firstRow.push_back(static_cast<CGridCell*>(NewCell(left, right, m_topBorder, firstBottom)));
        left = right;
    }
    CGridLine* top = firstBottom;
    for (int j = 2; j <= rows; ++j) {
        CGridLine* bottom = j == rows ? m_bottomBorder : CGridLine::Create(this, true, static_cast<double>(j) / rows, false);
        for (CGridCell* cell : firstRow) NewCell(cell->LeftLine(), cell->RightLine(), top, bottom);
        top = bottom;
    }
    LayoutAll();
    if (GetSafeHwnd()) InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
    if (edit && m_editMode) ShowEditToolbars();
    return true;
}

void CGridPage::Renumber() {
    int32_t id = 0;
    for (auto& cell : m_cells) cell->SetId(id++);
    id = 0;
    for (CGridLine* line : m_vertical) line->SetId(id++);
    id = 0;
    for (CGridLine* line : m_horizontal) line->SetId(id++);
}

void CGridPage::LayoutAll() {
    for (auto& cell : m_cells) cell->Layout();
}

void CGridPage::LayoutChanged() {
    for (auto& cell : m_cells) {
        if (!cell->NeedsLayout()) continue;
        cell->Layout();
        cell->InvalidateFrame();
    }
    // The line tools stay at the ends of their lines.
    if (m_editMode)
        for (auto& toolbar : m_lineToolbars) toolbar->MoveToAnchor();
    UpdateNow();
}

void CGridPage::UpdateNow() {
    HWND hwnd = GetSafeHwnd();
    if (!hwnd) return;
    if (IGridHost* host = GetGridHost()) {
        if (host->GetRepaintHold() > 0 && host->IsMainFrame(GetAncestor(hwnd, GA_ROOT))) return;
    }
    RedrawWindow(hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void CGridPage::ForEachCell(const std::function<void(CGridCell&)>& fn) {
    const size_t n = m_cells.size();
    for (size_t i = 0; i < n && i < m_cells.size(); ++i) fn(*m_cells[i]);
}

void* CGridPage::FindInCells(const std::function<void*(CGridCell&)>& fn) {
    for (auto& cell : m_cells)
        if (void* r = fn(*cell)) return r;
    return nullptr;
}

CGridCell* CGridPage::CellAtPoint(int x, int y) const {
    for (const auto& cell : m_cells) {
        const RECT r = cell->GetRect();
        if (r.left <= x && x <= r.right && r.top <= y && y <= r.bottom) return cell.get();
    }
    return nullptr;
}

CGridCell* CGridPage::CellAtFraction(double x, double y) const {
    for (const auto& cell : m_cells) {
        if (cell->LeftLine()->GetPosition() <= x && x <= cell->RightLine()->GetPosition() &&
            cell->TopLine()->GetPosition() <= y && y <= cell->BottomLine()->GetPosition())
            return cell.get();
    }
    return nullptr;
}

std::string CGridPage::GetLinkText() const {
    std::string text;
    char buffer[64];
    for (const auto& cell : m_cells) {
        CGridCell* from = cell->GetLinkedFrom();
        if (!from) continue;
        std::snprintf(buffer, sizeof buffer, "%d %d %d %d ", m_index, cell->GetId(), from->GetPage()->GetIndex(),
                      from->GetId());
        text += buffer;
    }
    return text;
}

std::string CGridPage::GetImagePanelMarks() const {
    std::string marks;
    for (const auto& cell : m_cells)
        if (cell->GetContent() && cell->GetContent()->IsImagePanel()) marks += "0";
    return marks;
}

void CGridPage::DropUnusedLines() {
    std::vector<CGridLine*> unused;
    for (const auto& line : m_lines)
        if (line->CellsBefore().empty() && line->CellsAfter().empty()) unused.push_back(line.get());
    for (CGridLine* line : unused) RemoveLine(line);
}

bool CGridPage::IsSound() const {
    // A page shows at least one cell; an empty one writes as "*", which no page reads.
    if (!m_leftBorder || m_cells.empty()) return false;
    auto inside = [](const CGridLine* l, bool border) {
        const double p = l->GetPosition();
        if (!std::isfinite(p)) return false;
        return border ? (p == 0.0 || p == 1.0) : (p > 0.0 && p < 1.0);
    };
    for (const CGridLine* l : m_vertical)
        if (!inside(l, l == m_leftBorder || l == m_rightBorder)) return false;
    for (const CGridLine* l : m_horizontal)
        if (!inside(l, l == m_topBorder || l == m_bottomBorder)) return false;
    for (const auto& cell : m_cells) {
        if (cell->LeftLine()->IsHorizontal() || cell->RightLine()->IsHorizontal() || !cell->TopLine()->IsHorizontal() ||
            !cell->BottomLine()->IsHorizontal())
            return false;
        if (!(cell->LeftLine()->GetPosition() < cell->RightLine()->GetPosition())) return false;
        if (!(cell->TopLine()->GetPosition() < cell->BottomLine()->GetPosition())) return false;
    }
    return true;
}

// ---- tag form

ITagLookUpTableBase* CGridPage::GetTable(int) { return &PageTable(); }

void CGridPage::Write(IDataWriter& writer) {
    writer.BeginElement(kTagFrame);
    writer.BeginElement(kTagPageIndex);
    writer.WriteUInt32(static_cast<uint32_t>(m_index));
    writer.EndElement();
    // IDs from 100 for inner lines and cells, all given before any cell is
    // written so that a link names its partner's new ID.
    int32_t next = 100;
    std::vector<CGridLine*> inner;
    for (const auto& line : m_lines) {
        CGridLine* l = line.get();
        if (l == m_leftBorder || l == m_rightBorder || l == m_topBorder || l == m_bottomBorder) continue;
        l->SetId(next++);
        inner.push_back(l);
    }
    for (auto& cell : m_cells) cell->SetId(next++);
    writer.BeginElement(kTagLines);
    for (CGridLine* l : inner) {
        writer.BeginElement(l->IsHorizontal() ? kTagHorLine : kTagVerLine);
        writer.WriteObject(*l);
        writer.EndElement();
    }
    writer.EndElement();
    writer.BeginElement(kTagCells);
    for (auto& cell : m_cells) {
        writer.BeginElement(kTagCell);
        writer.WriteObject(*cell);
        writer.EndElement();
    }
    writer.EndElement();
    writer.EndElement();
}

void CGridPage::OnElement(IDataReader& reader, int32_t tag) {
    switch (tag) {
    case kTagPageIndex: m_index = static_cast<int32_t>(reader.ReadUInt32()); break;
    case kTagHorLine:
    case kTagVerLine: {
        CGridLine* line = CGridLine::Create(this, tag == kTagHorLine, 0.0, false);
        reader.ReadChildren(line);
        // Until a cell uses it, the line is held by the page alone.
        break;
    }
    case kTagCell: {
        CGridCell* cell = static_cast<CGridCell*>(NewCell(m_leftBorder, m_rightBorder, m_topBorder, m_bottomBorder));
        reader.ReadChildren(cell);
        break;
    }
    case kTagLines:
    case kTagCells:
    case kTagFrame: reader.ReadChildren(this); break;
    default: break;
    }
}

bool CGridPage::CopyFrom(CGridPage* other) {
    if (!other || other == this || !m_leftBorder) return false;
    CBinDataWriter writer;
    writer.WriteObject(*other);
    ClearPage();
    CBinDataReader reader(writer.Data(), writer.Size());
    while (!reader.AtEnd())
        if (!reader.ReadElement(this)) break;
    DropUnusedLines();
    const bool ok = reader.GetError() == kDataErrorNone && IsSound();
    LayoutAll();
    if (GetSafeHwnd()) InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
    return ok;
}

// ---- view and window

void IGridView::ShowPage(CGridPage* page) {
    CGridPage* shown = GetShownPage();
    if (shown == page) return;
    if (shown) shown->AttachToView(nullptr);
    if (page) page->AttachToView(this);
}

void CGridPage::AttachToView(IGridView* view) {
    if (view == m_view) return;
    if (m_editMode) HideEditToolbars();
    IGridView* previous = m_view;
    m_view = nullptr;
    if (previous && previous->GetShownPage() == this) previous->SetShownPage(nullptr);
    HWND hwnd = GetSafeHwnd();
    if (!view) {
        if (hwnd) {
            KillTimer(hwnd, kPageHoverTimer);
            ShowWindow(hwnd, SW_HIDE);
            IGridView* home = m_collection ? m_collection->GetFirstView() : m_firstView;
            if (home && home->GetHwnd()) SetParent(hwnd, home->GetHwnd());
        }
        return;
    }
    if (CGridPage* shown = view->GetShownPage(); shown && shown != this) shown->AttachToView(nullptr);
    m_view = view;
    if (hwnd) {
        ShowWindow(hwnd, SW_HIDE);
        SetParent(hwnd, view->GetHwnd());
    }
    view->SetShownPage(this);
    if (!m_attachedOnce && m_deferContent) {
        const bool keep = m_collection && m_collection->KeepsCompatibleContent();
        for (auto& cell : m_cells) cell->ApplyDeferredContent(keep);
        if (m_protocol) m_protocol->ApplySmartLinkText();
        m_deferContent = false;
    }
    m_attachedOnce = true;
    // Edit mode ended while the page was not shown.
    if (m_editMode && !(m_collection && m_collection->IsEditMode())) EndEditMode(true);
    view->Refresh();
    if (hwnd) {
        ShowWindow(hwnd, SW_SHOW);
        if (view->IsVisible() && m_collection && m_collection->IsEditMode()) {
            // A page of another screen shown while the collection edits joins in.
            if (!m_editMode)
                BeginEditMode(true);
            else
                ShowEditToolbars();
        }
        SetTimer(hwnd, kPageHoverTimer, 25, nullptr);
    }
}

void CGridPage::OnPaint(HDC hdc, const PAINTSTRUCT&) {
    for (auto& cell : m_cells) cell->DrawFrame(hdc);
}

void CGridPage::OnSize(UINT, int, int) {
    Default();
    if (m_hovered) m_hovered->HideEditItems();
    m_hovered = nullptr;
    LayoutAll();
    if (m_editMode) {
        if (m_cells.size() < 2) m_pageToolbar.reset();
        for (auto& toolbar : m_lineToolbars) toolbar->MoveToAnchor();
    }
}

void CGridPage::OnDestroy() {
    if (m_destroying) return;
    ClearPage();
    if (GetSafeHwnd()) KillTimer(GetSafeHwnd(), kPageHoverTimer);
    if (m_view && m_view->GetShownPage() == this) m_view->SetShownPage(nullptr);
    m_view = nullptr;
}

void CGridPage::OnTimer(UINT_PTR id) {
    if (id == kPageHoverTimer) {
        TrackHover();
        return;
    }
    Default();
}

// ---- edges, cursor and line drags

int CGridPage::GetEdgeTolerance() const {
    int unit = 32;
    if (IGridHost* host = GetGridHost()) unit = host->GetToolbarUnit(GetSafeHwnd());
    return static_cast<int>(std::lround(unit / 8.0)) + m_spacing;
}

int CGridPage::HitTestEdges(POINT pt, CGridCell** cellOut) const {
    if (cellOut) *cellOut = nullptr;
    const int w = GetWidth(), h = GetHeight();
    if (w <= 0 || h <= 0 || !m_leftBorder) return 0;
    IGridCell* hit = m_leftBorder->HitTest(static_cast<double>(pt.x) / w, static_cast<double>(pt.y) / h);
    if (!hit || hit->IsOuter()) return 0;
    auto* cell = static_cast<CGridCell*>(hit);
    if (cellOut) *cellOut = cell;
    const int t = GetEdgeTolerance();
    const RECT r = cell->GetRect();
    int bits = 0;
    if (cell->LeftLine() != m_leftBorder && std::abs(pt.x - r.left) <= t) bits |= 1;
    if (cell->RightLine() != m_rightBorder && std::abs(r.right - pt.x) <= t) bits |= 2;
    if (cell->TopLine() != m_topBorder && std::abs(pt.y - r.top) <= t) bits |= 4;
    if (cell->BottomLine() != m_bottomBorder && std::abs(r.bottom - pt.y) <= t) bits |= 8;
    return bits;
}

bool CGridPage::OnSetCursor(HWND hwnd, UINT hit, UINT msg) {
    IGridHost* host = GetGridHost();
    const bool locked = host && host->IsGridLocked();
    if (hit != HTCLIENT || (locked && !m_editMode)) return Default() != 0;
    POINT pt{};
    GetCursorPos(&pt);
    ScreenToClient(GetSafeHwnd(), &pt);
    const int bits = HitTestEdges(pt);
    const bool vertical = bits & (1 | 2), horizontal = bits & (4 | 8);
    if (!vertical && !horizontal) return Default() != 0;
    (void)hwnd;
    (void)msg;
    WidgetServices().SetCursorEntry(vertical && horizontal ? kCursorFourWay : vertical ? kCursorSizeWE : kCursorSizeNS);
    return true;
}

void CGridPage::ShowChainPanels(const SDragChains& chains, bool showDefault) {
    for (const LineChain* chain : {&chains.before, &chains.after}) {
        for (size_t i = 0; i + 1 < chain->size(); ++i) {
            CGridLine* line = (*chain)[i].line;
            for (bool after : {false, true})
                for (IGridCell* cell : after ? line->CellsAfter() : line->CellsBefore())
                    if (!cell->IsOuter()) static_cast<CGridCell*>(cell)->ShowDefaultPanel(showDefault);
        }
    }
}

void CGridPage::OnLButtonDown(WPARAM, POINT pt) {
    IGridHost* host = GetGridHost();
    if (host && !host->CheckCollaborationControl()) return;
    if (HWND root = GetAncestor(GetSafeHwnd(), GA_ROOT)) SetActiveWindow(root);
    OfferLButtonDown(pt);
}

bool CGridPage::OfferLButtonDown(POINT pt) {
    IGridHost* host = GetGridHost();
    if (IsDragging()) return true;
    if (host && host->IsGridLocked() && !m_editMode) return false;
    CGridCell* cell = nullptr;
    const int bits = HitTestEdges(pt, &cell);
    if (!cell) return false;
    CGridLine* v = bits & 1 ? cell->LeftLine() : bits & 2 ? cell->RightLine() : nullptr;
    CGridLine* h = bits & 4 ? cell->TopLine() : bits & 8 ? cell->BottomLine() : nullptr;
    if (!v && !h) return false;
    m_downPoint = pt;
    SetCapture(GetSafeHwnd());
    HideEditToolbars();
    if (host) host->RaiseCollaborationHold();
    m_dragV = v;
    m_dragH = h;
    if (v) {
        m_chainsV = v->BuildDragChains();
        ShowChainPanels(m_chainsV, true);
    }
    if (h) {
        m_chainsH = h->BuildDragChains();
        ShowChainPanels(m_chainsH, true);
    }
    return true;
}

void CGridPage::OnMouseMove(WPARAM, POINT pt) {
    if (!IsDragging()) {
        Default();
        return;
    }
    const int w = GetWidth(), h = GetHeight();
    if (w <= 0 || h <= 0) return;
    if (m_dragV) m_dragV->MoveTo(static_cast<double>(pt.x) / w, m_chainsV);
    if (m_dragH) m_dragH->MoveTo(static_cast<double>(pt.y) / h, m_chainsH);
    LayoutChanged();
}

void CGridPage::OnLButtonUp(WPARAM, POINT pt) {
    if (!IsDragging()) {
        Default();
        return;
    }
    EndDrag(pt, true);
}

void CGridPage::OnCaptureChanged(HWND) {
    // Capture taken away mid-drag: end it where the line is.
    if (IsDragging()) EndDrag(m_downPoint, false);
}

void CGridPage::EndDrag(POINT pt, bool reapply) {
    IGridHost* host = GetGridHost();
    SDragChains v = std::move(m_chainsV), h = std::move(m_chainsH);
    m_dragV = m_dragH = nullptr;
    m_chainsV = m_chainsH = SDragChains{};
    if (host) host->LowerCollaborationHold();
    if (GetCapture() == GetSafeHwnd()) ReleaseCapture();
    ShowChainPanels(v, false);
    ShowChainPanels(h, false);
    LayoutChanged();
    if (m_collection && m_collection->IsEditMode()) ShowEditToolbars();
    if (reapply && !(pt == m_downPoint) && host) host->ApplyCurrentLayout();
}

void CGridPage::OnOtherPress(bool activateFrame) {
    if (IGridHost* host = GetGridHost(); host && !host->CheckCollaborationControl()) return;
    if (activateFrame)
        if (HWND root = GetAncestor(GetSafeHwnd(), GA_ROOT)) SetActiveWindow(root);
    Default();
}

void CGridPage::OnLButtonDblClk(WPARAM, POINT) { OnOtherPress(false); }
void CGridPage::OnRButtonDblClk(WPARAM, POINT) { OnOtherPress(false); }
void CGridPage::OnMButtonDblClk(WPARAM, POINT) { OnOtherPress(false); }
void CGridPage::OnRButtonDown(WPARAM, POINT) { OnOtherPress(true); }
void CGridPage::OnMButtonDown(WPARAM, POINT) { OnOtherPress(true); }

// ---- panel container

ICellPanel* CGridPage::PanelUnderPoint(POINT screen) {
    if (IGridHost* host = GetGridHost(); host && host->IsPanelSearchBlocked()) return nullptr;
    // From the deepest visible, enabled window under the point outwards.
    for (HWND w = WindowFromPoint(screen); w; w = GetParent(w)) {
        CWindowObject* object = CWindowObject::FromHandle(w);
        if (!object) continue;
        if (auto* panel = dynamic_cast<ICellPanel*>(object)) return panel;
        // An image panel answers for its cell through its container.
        if (auto* qvPanel = dynamic_cast<CQVPanel*>(object))
            if (auto* panel = dynamic_cast<ICellPanel*>(qvPanel->GetContainer())) return panel;
        if (auto* page = dynamic_cast<CGridPage*>(object)) {
            POINT pt = screen;
            ScreenToClient(w, &pt);
            CGridCell* cell = page->CellAtPoint(pt.x, pt.y);
            return cell ? cell->GetShownPanel() : nullptr;
        }
    }
    return nullptr;
}

int CGridPage::QueryDrop(POINT screen, ICellPanel* dragged) const {
    if (!GetSafeHwnd()) return 0;
    POINT pt = screen;
    ScreenToClient(GetSafeHwnd(), &pt);
    CGridCell* cell = CellAtPoint(pt.x, pt.y);
    if (!cell) return 0;
    ICellPanel* content = cell->GetContent();
    // A plug-in cell answers for an image panel through its plug-in.
    if (content && content != dragged && content->GetKindName() == kContainerKindName)
        if (auto* image = dynamic_cast<CImageCellPanel*>(dragged)) return content->AcceptsImagePanel(image->Panel()) ? -1 : 0;
    if (!content || !content->IsImagePanel()) return -1;
    const RECT r = cell->GetPanelRect();
    const double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
    const double radius = std::min(r.Width(), r.Height()) / 2.0;
    const double dx = pt.x - cx, dy = pt.y - cy;
    if (dx * dx + dy * dy <= radius * radius) return -1;
    return (dy < 0 ? 1 : 3) + (dx < 0 ? 0 : 1);
}

int CGridPage::ReleasePanel(ICellPanel* panel) {
    if (!panel) return 0;
    CGridCell* cell = panel->GetGridCell();
    if (cell && cell->GetPage() == this) {
        if (cell->GetContent() == panel) {
            panel->OnLeaving();
            std::unique_ptr<ICellPanel> out = cell->SetPanel(nullptr);
            (void)out.release();  // the caller owns a released panel
            return 1;
        }
        return 1;
    }
    return 0;
}

int CGridPage::DropPanel(POINT screen, std::unique_ptr<ICellPanel>&& panel, std::unique_ptr<ICellPanel>& replaced) {
    if (!panel || !GetSafeHwnd()) return 0;
    POINT pt = screen;
    ScreenToClient(GetSafeHwnd(), &pt);
    CGridCell* cell = CellAtPoint(pt.x, pt.y);
    if (!cell) return 0;
    if (cell->GetContent()) cell->GetContent()->OnLeaving();
    replaced = cell->SetPanel(std::move(panel));
    if (cell->GetDefaultPanel()) cell->GetDefaultPanel()->ClearStoredState();
    return 1;
}
