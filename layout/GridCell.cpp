/*
 * Keeps one cell of a page: the four shared lines that bound it, the panels that fill it and its
 * link to another cell. A cell stores no rectangle of its own but derives it from its lines, so
 * splitting and merging come down to exchanging lines, which SetSideLine does while keeping each
 * line's list of cells in step. The cell owns a default panel and, optionally, a content panel;
 * m_shown points at the one on view, and SetPanel is where content changes hands. Loading has
 * stages: OnElement stores IDs and text, then ResolveLink and ApplyDeferredContent turn them into
 * links and panels. Layout places the shown panel, and the Invalidate calls leave the drawing to
 * the page.
 */
#include "layout/GridCell.h"

#include <algorithm>
#include <cstdio>

#include "layout/DefaultCellPanel.h"
#include "layout/GridCollection.h"
#include "layout/GridHost.h"
#include "layout/GridPage.h"
#include "layout/ImageCellPanel.h"
#include "layout/PageEdit.h"
#include "layout/VirtualHP.h"
#include "settings/TagLookUpTable.h"

namespace {

enum : int32_t {
    kTagId = 1,
    kTagLeft = 2,
    kTagRight = 3,
    kTagTop = 4,
    kTagBottom = 5,
    kTagLinked = 6,
    kTagPanelDesc = 7,
};

SStringTagLookUpTable& CellTable() {
    // Apart from the ID, each tag has a long and a short name, and both lead to the same branch of
    // OnElement.
    static SStringTagLookUpTable table{{kTagId, "ID"},
                                       {kTagLeft, "LineLeftID"},       {kTagLeft, "LID"},
                                       {kTagRight, "LineRightID"},     {kTagRight, "RID"},
                                       {kTagTop, "LineTopID"},         {kTagTop, "TID"},
                                       {kTagBottom, "LineBottomID"},   {kTagBottom, "BID"},
                                       {kTagLinked, "LinkedCellLeftID"}, {kTagLinked, "LCID"},
                                       {kTagPanelDesc, "PanelDesc"},   {kTagPanelDesc, "PD"}};
    return table;
}

// Integer division rounds down: (255, 100, 51) becomes (127, 50, 25).
COLORREF Half(COLORREF c) { return RGB(GetRValue(c) / 2, GetGValue(c) / 2, GetBValue(c) / 2); }

void Fill(HDC hdc, int l, int t, int r, int b, HBRUSH brush) {
    // In a cell smaller than its frame the bands come out empty or inverted; those are skipped.
    if (r <= l || b <= t) return;
    RECT rc{l, t, r, b};
    FillRect(hdc, &rc, brush);
}

}  // namespace

CGridCell::CGridCell(CGridPage* page, CGridLine* left, CGridLine* right, CGridLine* top, CGridLine* bottom,
                     int32_t id)
    : m_page(page), m_left(left), m_right(right), m_top(top), m_bottom(bottom) {
    // The flag says on which side of the line the cell lies: true for after it (right of or
    // below), as for its left and top lines. SetSideLine and the destructor must use the same
    // flags.
    left->AddCell(true, this);
    top->AddCell(true, this);
    right->AddCell(false, this);
    bottom->AddCell(false, this);
    // A negative id asks the page for the next free one.
    m_id = id >= 0 ? id : page->NextCellId();
    m_default = std::make_unique<CDefaultCellPanel>(GridColor("PanelBgrCol"));
    m_default->SetGridCell(this, page);
    const RECT rect = GetPanelRect();
    // Set even when the page has no window yet, so m_shown is valid from the start; the default
    // panel then simply has no window.
    m_shown = m_default.get();
    if (page->GetSafeHwnd()) {
        if (m_default->Create(page->GetSafeHwnd(), rect, true)) {
            m_shown->OnShown();
        } else if (IGridHost* host = GetGridHost()) {
            char text[96];
            std::snprintf(text, sizeof text, "Low resources in file %s at line %d", "gridline", 2164);
            host->FatalError(text);
        }
    }
}

// The order matters: panels are detached while the lines still exist, because a maximised panel
// restores itself through GetPanelRect, which reads them. The lines go last.
CGridCell::~CGridCell() {
    for (auto& item : m_editItems) item.reset();
    if (m_active) {
        if (CVirtualHP* vhp = m_page->GetVirtualHP()) vhp->ForgetActiveCell(this);
    }
    Unlink();
    // Unlink cuts the outgoing link alone; the cell linked to this one must drop its pointer too,
    // or it would dangle.
    if (m_linkedFrom) m_linkedFrom->Unlink();
    if (m_content) {
        m_content->SetGridCell(nullptr, nullptr);
        m_content.reset();
    }
    if (m_default) {
        m_default->SetGridCell(nullptr, nullptr);
        m_default.reset();
    }
    m_shown = nullptr;
    // The members are cleared before the removals, so the cell holds no pointer to a line that a
    // removal deletes.
    CGridLine* lines[4] = {m_left, m_top, m_right, m_bottom};
    m_left = m_right = m_top = m_bottom = nullptr;
    // Each removal may delete a line that no other cell uses.
    lines[0]->RemoveCell(true, this);
    lines[1]->RemoveCell(true, this);
    lines[2]->RemoveCell(false, this);
    lines[3]->RemoveCell(false, this);
    m_page->ForgetCell(this);
}

// Moves one side of the cell to another line. A null line, the present line or an unknown side
// changes nothing. The cell joins the new line and switches its pointer before leaving the old
// one, since leaving may delete a line without other users.
void CGridCell::SetSideLine(int side, CGridLine* line) {
    CGridLine** slot = nullptr;
    bool after = false;
    switch (side) {
    case kSideLeft: slot = &m_left; after = true; break;
    case kSideRight: slot = &m_right; after = false; break;
    case kSideTop: slot = &m_top; after = true; break;
    case kSideBottom: slot = &m_bottom; after = false; break;
    default: return;
    }
    if (!line || *slot == line) return;
    CGridLine* old = *slot;
    line->AddCell(after, this);
    *slot = line;
    old->RemoveCell(after, this);
    m_needsLayout = true;
}

ITagLookUpTableBase* CGridCell::GetTable(int) { return &CellTable(); }

void CGridCell::OnElement(IDataReader& reader, int32_t tag) {
    auto lineRef = [&](bool horizontal, int side) {
        const int32_t id = static_cast<int32_t>(reader.ReadUInt32());
        // An unknown ID leaves the side on its present line, so the page's lines must be there
        // before its cells are read.
        if (CGridLine* line = m_page->FindLine(horizontal, id)) SetSideLine(side, line);
    };
    switch (tag) {
    case kTagId: m_id = static_cast<int32_t>(reader.ReadUInt32()); break;
    case kTagLeft: lineRef(false, kSideLeft); break;
    case kTagRight: lineRef(false, kSideRight); break;
    case kTagTop: lineRef(true, kSideTop); break;
    case kTagBottom: lineRef(true, kSideBottom); break;
    // Only the ID is kept, as the linked cell may come later in the data; ResolveLink looks it up.
    case kTagLinked: m_linkReference = reader.ReadInt32(); break;
    // Just stored: ApplyDeferredContent builds the panel from it.
    case kTagPanelDesc: m_stateText = reader.ReadTextToken(); break;
    default: break;
    }
}

void CGridCell::Write(IDataWriter& writer) {
    auto element = [&](int32_t tag, uint32_t value) {
        writer.BeginElement(tag);
        writer.WriteUInt32(value);
        writer.EndElement();
    };
    element(kTagId, static_cast<uint32_t>(m_id));
    element(kTagLeft, static_cast<uint32_t>(m_left->GetId()));
    element(kTagRight, static_cast<uint32_t>(m_right->GetId()));
    element(kTagTop, static_cast<uint32_t>(m_top->GetId()));
    element(kTagBottom, static_cast<uint32_t>(m_bottom->GetId()));
    // The link is written as the other cell's ID, which is what ResolveLink expects.
    if (m_linked) {
        writer.BeginElement(kTagLinked);
        writer.WriteInt32(m_linked->GetId());
        writer.EndElement();
    }
    // State text left over in a cell without content is not written, so an emptied cell stays
    // empty when read back.
    if (!m_stateText.empty() && m_content) {
        writer.BeginElement(kTagPanelDesc);
        writer.WriteText(m_stateText);
        writer.EndElement();
    }
}

RECT CGridCell::GetRect() const {
    return RECT{m_left->GetPixel(), m_top->GetPixel(), m_right->GetPixel(), m_bottom->GetPixel()};
}

// The cell's rectangle less the page's spacing on each side. With a spacing of 3, a cell from 0,0
// to 200,100 gives 3,3 to 197,97. A cell 4 wide would run from 3 to 1, so its right edge is set to
// 3 and the width is 0, never negative.
RECT CGridCell::GetPanelRect() const {
    const int s = m_page->GetSpacing();
    RECT r = GetRect();
    r.left += s;
    r.top += s;
    r.right -= s;
    r.bottom -= s;
    // An inset that inverts the rectangle collapses it at its left or top edge.
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

// A split or merge makes the remembered layout and layout macro outdated. The layout is kept while
// the page holds it, but the macro is cleared regardless: on the collection's active virtual HP,
// or on the page's own when there is no collection.
void CGridCell::AfterStructureChange() {
    if (!m_page->IsLayoutHeld()) {
        if (IGridHost* host = GetGridHost()) host->ForgetCurrentLayout();
    }
    CGridCollection* collection = m_page->GetCollection();
    CVirtualHP* active = collection ? collection->GetActiveVirtualHPObject() : m_page->GetVirtualHP();
    if (active) active->ClearLayoutMacro();
}

bool CGridCell::Split(int direction, double f) {
    CGridCell* made = nullptr;
    switch (direction) {
    case kSideLeft: {
        CGridLine* line = CGridLine::Create(m_page, false, (1 - f) * m_left->GetPosition() + f * m_right->GetPosition(),
                                            false);
        // The new cell comes first because it needs the present m_left, which SetLeftLine then
        // replaces. It also keeps that old line in use when this cell leaves it. The other three
        // sides work the same way.
        made = static_cast<CGridCell*>(m_page->NewCell(m_left, line, m_top, m_bottom));
        SetLeftLine(line);
        break;
    }
    case kSideRight: {
        CGridLine* line = CGridLine::Create(m_page, false, (1 - f) * m_right->GetPosition() + f * m_left->GetPosition(),
                                            false);
        made = static_cast<CGridCell*>(m_page->NewCell(line, m_right, m_top, m_bottom));
        SetRightLine(line);
        break;
    }
    case kSideTop: {
        CGridLine* line = CGridLine::Create(m_page, true, (1 - f) * m_top->GetPosition() + f * m_bottom->GetPosition(),
                                            false);
        made = static_cast<CGridCell*>(m_page->NewCell(m_left, m_right, m_top, line));
        SetTopLine(line);
        break;
    }
    case kSideBottom: {
        CGridLine* line = CGridLine::Create(m_page, true, (1 - f) * m_bottom->GetPosition() + f * m_top->GetPosition(),
                                            false);
        made = static_cast<CGridCell*>(m_page->NewCell(m_left, m_right, line, m_bottom));
        SetBottomLine(line);
        break;
    }
    default: return false;
    }
    if (!made) return false;
    made->Invalidate();
    Invalidate();
    // Both cells place their panels before UpdateNow, so the page is drawn with the new
    // arrangement.
    made->Layout();
    made->InvalidateFrame();
    Layout();
    InvalidateFrame();
    m_page->UpdateNow();
    AfterStructureChange();
    return true;
}

// Looks across the side's line, before it for left and top and after it for right and bottom. Both
// crossing lines are passed as well, so the neighbour sought is one with the same extent along the
// shared side.
IGridCell* CGridCell::FindMergeNeighbour(int side) const {
    switch (side) {
    case kSideLeft: return m_left->FindCell(false, m_top, m_bottom);
    case kSideRight: return m_right->FindCell(true, m_top, m_bottom);
    case kSideTop: return m_top->FindCell(false, m_left, m_right);
    case kSideBottom: return m_bottom->FindCell(true, m_left, m_right);
    default: return nullptr;
    }
}

bool CGridCell::Merge(int side) {
    IGridCell* found = FindMergeNeighbour(side);
    // Tested before the cast below, which treats the neighbour as a CGridCell.
    if (!found || found->IsOuter()) return false;
    auto* neighbour = static_cast<CGridCell*>(found);
    switch (side) {
    // The neighbour's far line must be taken over before DeleteCell: afterwards the neighbour is
    // gone, and the line could have gone with it. A cell from 0.5 to 1 that merges with one from 0
    // to 0.5 then spans 0 to 1.
    case kSideLeft: SetLeftLine(neighbour->m_left); break;
    case kSideRight: SetRightLine(neighbour->m_right); break;
    case kSideTop: SetTopLine(neighbour->m_top); break;
    case kSideBottom: SetBottomLine(neighbour->m_bottom); break;
    default: return false;
    }
    m_page->DeleteCell(neighbour);  // with its panels
    Invalidate();
    Layout();
    InvalidateFrame();
    m_page->UpdateNow();
    AfterStructureChange();
    return true;
}

void CGridCell::LayoutPanel(ICellPanel* panel) {
    // A detached panel is maximised and has its own place; moving it here would pull it back into
    // the cell.
    if (!panel || panel->IsDetached()) return;
    HWND hwnd = panel->GetHwnd();
    if (!hwnd) return;
    const RECT target = GetPanelRect();
    RECT now{};
    GetWindowRect(hwnd, &now);
    POINT tl{now.left, now.top}, br{now.right, now.bottom};
    if (m_page->GetSafeHwnd()) {
        // GetWindowRect answers in screen coordinates, while the target is in the page's client
        // area.
        ScreenToClient(m_page->GetSafeHwnd(), &tl);
        ScreenToClient(m_page->GetSafeHwnd(), &br);
    }
    const RECT current{tl.x, tl.y, br.x, br.y};
    // A panel already in place is not moved or told of a resize. IsWindowVisible also looks at the
    // parents, so under a hidden page the placement runs each time.
    if (current == target && IsWindowVisible(hwnd)) return;
    SetWindowPos(hwnd, nullptr, target.left, target.top, target.Width(), target.Height(),
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    panel->OnResized();
}

void CGridCell::Layout() {
    // The hidden panel keeps its old place until it is shown; ShowDefaultPanel lays out again
    // after the switch.
    LayoutPanel(m_shown);
    m_needsLayout = false;
}

void CGridCell::UnlinkChain() {
    // Walk back to the head of the chain, then cut every link on the way forward.
    CGridCell* head = this;
    // In a closed ring there is no head, so the walk stops at the cell after this one. For A to B
    // to C to A, starting at A, it goes back over C to B. The guard bounds both loops.
    for (int guard = 0; head->m_linkedFrom && head->m_linkedFrom != this && guard < 100000; ++guard)
        head = head->m_linkedFrom;
    CGridCell* cell = head;
    for (int guard = 0; cell && guard < 100000; ++guard) {
        // Read before Unlink, which clears it.
        CGridCell* next = cell->m_linked;
        cell->Unlink();
        cell = next;
    }
}

void CGridCell::AutoLinkContent() {
    auto* image = dynamic_cast<CImageCellPanel*>(m_content.get());
    IGridHost* host = GetGridHost();
    CVirtualHP* screen = m_page ? m_page->GetVirtualHP() : nullptr;
    if (image && host && host->IsAutoLinkOnLoad() && screen)
        if (IPageLinks* links = screen->GetLinks()) links->AutoLinkNewPanel(image->Panel());
}

// Puts a panel into the cell, or the default panel on view for null, and returns the former
// content, which the caller then owns. Handing in the present content changes nothing; it is
// released from the parameter because m_content already owns it.
std::unique_ptr<ICellPanel> CGridCell::SetPanel(std::unique_ptr<ICellPanel> panel) {
    if (panel && panel.get() == m_content.get()) {
        (void)panel.release();  // the caller handed us our own content
        return nullptr;
    }
    std::unique_ptr<ICellPanel> replaced = std::move(m_content);
    // Read now, because SetGridCell(nullptr) further down may restore the old panel and lose the
    // mode.
    const int replacedMode = replaced ? replaced->GetMaximizeMode() : 0;
    m_content = std::move(panel);
    m_shown = m_content ? m_content.get() : static_cast<ICellPanel*>(m_default.get());
    if (m_content) {
        // Content other than an image panel ends the whole chain of linked cells, not just this
        // cell's own link.
        if (!m_content->IsImagePanel()) UnlinkChain();
        m_content->SetGridCell(this, m_page);
        if (HWND hwnd = m_content->GetHwnd(); hwnd && m_page->GetSafeHwnd()) SetParent(hwnd, m_page->GetSafeHwnd());
        m_content->RegisterDropTargets();
        if (m_default && m_default->GetSafeHwnd()) ShowWindow(m_default->GetSafeHwnd(), SW_HIDE);
        m_shown->OnShown();
        // If the old panel was maximised, placing the new one waits until the old one has gone
        // back; the last block then either maximises it or lays it out.
        if (!replacedMode) {
            m_needsLayout = true;
            Layout();
        }
        AutoLinkContent();
    } else {
        m_shown->OnShown();
        m_needsLayout = true;
        Layout();
    }
    if (replaced) {
        // The old panel leaves the cell before its window leaves the page, so that it can still
        // restore itself there.
        replaced->SetGridCell(nullptr, nullptr);
        if (HWND hwnd = replaced->GetHwnd(); hwnd && GetParent(hwnd)) {
            ShowWindow(hwnd, SW_HIDE);
            // Off the page, the window is no longer destroyed along with the page's window, and
            // the caller can put it into another cell.
            SetParent(hwnd, nullptr);
        }
    }
    // The new content takes the maximised panel's place once that one has
    // gone back; where it cannot, it is an ordinary panel of the cell.
    if (replacedMode && m_content) {
        m_content->CopyMaximizeState(replacedMode);
        if (m_content->IsDetached()) {
            m_page->SetDetachedCell(this);
        } else {
            m_needsLayout = true;
            Layout();
        }
    }
    InvalidateFrame();
    return replaced;
}

// Switches the view without giving up the content, which stays owned and hidden. False when there
// is no content to switch with or the wanted panel is already on view.
bool CGridCell::ShowDefaultPanel(bool on) {
    if (!m_content) return false;
    ICellPanel* want = on ? static_cast<ICellPanel*>(m_default.get()) : m_content.get();
    if (want == m_shown) return false;
    if (m_shown && m_shown->GetHwnd()) ShowWindow(m_shown->GetHwnd(), SW_HIDE);
    m_shown = want;
    m_shown->OnShown();
    m_needsLayout = true;
    Layout();
    return true;
}

// With throughOwner the page's virtual HP receives the request and nothing is marked here. Without
// it, or when the page has none, the cell activates itself: its content is told, or, with no
// content, the host is left without an active image panel.
void CGridCell::Activate(bool throughOwner) {
    if (m_active) return;
    if (throughOwner) {
        if (CVirtualHP* vhp = m_page->GetVirtualHP()) {
            vhp->SetActiveCell(this);
            return;
        }
    }
    if (m_content)
        m_content->OnActivated();
    else if (IGridHost* host = GetGridHost())
        host->SetActiveImagePanel(nullptr);
    m_active = true;
    m_needsLayout = true;
}

void CGridCell::ActivateNewContent() {
    if (!m_active) {
        Activate(true);
        return;
    }
    // Activate returns at once for an active cell, so the mark is dropped first; otherwise new
    // content in the active cell would never hear OnActivated.
    SetActiveMark(false);
    Activate(false);
    Layout();
    InvalidateFrame();
}

// Changes the flag alone: neither the content nor the host is told.
void CGridCell::SetActiveMark(bool active) {
    m_active = active;
    m_needsLayout = true;
}

// The returned panel is destroyed here, and the default panel is back on view.
void CGridCell::ClearContent() { SetPanel(nullptr).reset(); }

void CGridCell::InvalidateFrame() {
    HWND hwnd = m_page->GetSafeHwnd();
    if (!hwnd) return;
    const int s = m_page->GetSpacing();
    const RECT r = GetRect();
    // Four strips as wide as the spacing cover the band between GetRect and GetPanelRect, so the
    // panel inside is not redrawn.
    const RECT strips[4] = {{r.left, r.top, r.left + s, r.bottom},
                            {r.right - s, r.top, r.right, r.bottom},
                            {r.left, r.top, r.right, r.top + s},
                            {r.left, r.bottom - s, r.right, r.bottom}};
    for (const RECT& strip : strips) InvalidateRect(hwnd, &strip, FALSE);
}

COLORREF CGridCell::GetFrameColor() const {
    if (m_content && m_content->IsImagePanel()) {
        const int index = m_content->GetStudyColorIndex();
        // A negative index means the study has no colour, and the split line colour is used, as it
        // is for cells without an image panel.
        if (index >= 0) {
            if (IGridHost* host = GetGridHost()) return host->GetColor(index);
        }
    }
    return GridColor("SplitLineCol");
}

COLORREF CGridCell::GetOuterFrameColor() const {
    return m_active ? GridColor("ImageSelCol") : Half(GetFrameColor());
}

void CGridCell::DrawFrame(HDC hdc) {
    const int s = m_page->GetSpacing();
    if (s <= 0) return;
    const RECT r = GetRect();
    // The outer ring gets the odd pixel: a spacing of 5 gives 3 outside and 2 inside, a spacing of
    // 1 gives 1 and 0, and the empty inner ring is skipped.
    const int outer = s - s / 2, inner = s / 2;
    HBRUSH outerBrush = CreateSolidBrush(GetOuterFrameColor());
    HBRUSH innerBrush = CreateSolidBrush(GetFrameColor());
    auto ring = [&](int inset, int width, HBRUSH brush) {
        if (width <= 0) return;
        const int l = r.left + inset, t = r.top + inset, rr = r.right - inset, b = r.bottom - inset;
        // The upright bands run the full height and the level ones fit between them, so no corner
        // is painted twice.
        Fill(hdc, l, t, l + width, b, brush);
        Fill(hdc, rr - width, t, rr, b, brush);
        Fill(hdc, l + width, t, rr - width, t + width, brush);
        Fill(hdc, l + width, b - width, rr - width, b, brush);
    };
    ring(0, outer, outerBrush);
    ring(outer, inner, innerBrush);
    DeleteObject(outerBrush);
    DeleteObject(innerBrush);
}

bool CGridCell::HoldsPluginCell() const { return m_content && m_content->GetKindName() == kContainerKindName; }

// The panel is handed over only after the plug-in cell has accepted it; on false nothing has
// changed in the cell.
bool CGridCell::OfferImagePanel(CImagePanel& panel) {
    if (!HoldsPluginCell() || !m_content->AcceptsImagePanel(panel)) return false;
    m_content->TakeImagePanel(panel);
    return true;
}

bool CGridCell::CreateContent(std::string_view kind, std::string_view state, bool keepCompatible,
                              const SourceList* sources) {
    ICellPanelFactory* factory = m_page->GetFactory();
    std::unique_ptr<ICellPanel> panel;
    // Over an image panel the plug-in's window may wait for its pixels; this
    // cell's content may be another one when the taker returns.
    if (kind == kContainerKindName && !keepCompatible && m_content && m_content->IsImagePanel())
        if (ContainerRequestTaker take = GetContainerRequestTaker(); take && take(*this, state)) return true;
    // The page's factory has the first word for each kind. The built-in base panel and the
    // registered container maker are fallbacks for their own kinds.
    if (factory) panel = factory->MakePanel(*m_page, kind, state, sources);
    if (!panel && kind == "base") panel = CreateBasePanel(*m_page, kind, state, sources);
    if (!panel && kind == kContainerKindName)
        if (ContainerPanelMaker make = GetContainerPanelMaker()) panel = make(*m_page, state);
    if (!panel) {
        // keepCompatible decides what a failure leaves behind: with it the cell is emptied,
        // without it the old content stays.
        if (keepCompatible) ClearContent();
        return false;
    }
    // The new panel had to be made to learn its study ID; on a match it is thrown away and the old
    // panel stays. Empty IDs never match.
    if (keepCompatible && m_content && m_content->IsImagePanel() && panel->IsImagePanel() &&
        !m_content->GetStudyId().empty() && m_content->GetStudyId() == panel->GetStudyId())
        return true;  // the current content already shows that study
    SetPanel(std::move(panel)).reset();
    return true;
}

void CGridCell::ApplyDeferredContent(bool keepCompatible) {
    if (m_stateText.empty()) return;
    // The stored text is not cleared, so Write can save it again once there is content.
    CreateContent(m_kindText, m_stateText, keepCompatible);
}

// Keeps the links one to one: a cell has at most one cell after it and one before it. If A is
// linked to C and B is now linked to C, A loses its link first. Null just cuts the present link.
void CGridCell::LinkTo(CGridCell* other) {
    if (other == this || other == m_linked) return;
    Unlink();
    if (other) {
        if (other->m_linkedFrom) other->m_linkedFrom->Unlink();
        other->m_linkedFrom = this;
    }
    m_linked = other;
}

void CGridCell::Unlink() {
    // Both ends are cleared together, so m_linked and the other cell's m_linkedFrom agree.
    if (m_linked) m_linked->m_linkedFrom = nullptr;
    m_linked = nullptr;
}

void CGridCell::ResolveLink() {
    // The stored reference is the linked cell's ID, as the writer puts it.
    if (m_linkReference < 0) return;
    // Needs the page's cells to be present already. An ID that is not found, or the cell's own,
    // makes no link.
    CGridCell* target = m_page->FindCellById(m_linkReference);
    if (target && target != this) LinkTo(target);
}

void CGridCell::SetEditItem(size_t slot, std::unique_ptr<CPageEditItem> item) {
    // The slot's former item is destroyed; for a slot out of range the new item is, when the
    // parameter goes.
    if (slot < m_editItems.size()) m_editItems[slot] = std::move(item);
}
