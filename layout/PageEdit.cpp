/*
 * Puts the editing tools of a grid page on screen and carries out what they ask: inserting and
 * locking lines, splitting and merging cells. An edit item owns a command and the values its
 * buttons show; floating toolbars show items, and items and toolbars keep pointers to one another,
 * so either side unlinks itself when it goes. The page makes line toolbars along its borders,
 * split and merge toolbars for the hovered cell, and a grid picker while it has one cell. Insert,
 * split and merge commands take the toolbars down, change the grid, then have the page build them
 * again from the new geometry.
 */
#include "layout/PageEdit.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "commands/SystemItem.h"
#include "layout/GridCell.h"
#include "layout/GridCollection.h"
#include "layout/GridHost.h"
#include "layout/GridLine.h"
#include "layout/GridPage.h"
#include "settings/DisableGUI.h"
#include "widgets/Button.h"
#include "widgets/IconManager.h"
#include "widgets/InactiveWnd.h"
#include "widgets/StateButton.h"
#include "widgets/ToolbarMetrics.h"

// The text is a literal, so items can keep the pointer without owning it. Both lock actions share
// one text, and an unknown code gives an empty text instead of null.
const char* EditActionText(int32_t action) {
    switch (action) {
    case kActionInsertRow: return "Insert row";
    case kActionInsertColumn: return "Insert column";
    case kActionLockHorLine:
    case kActionLockVerLine: return "Lock line";
    case kActionMergeRight: return "Merge right cell";
    case kActionMergeLeft: return "Merge left cell";
    case kActionMergeTop: return "Merge top cell";
    case kActionMergeBottom: return "Merge bottom cell";
    case kActionSplitRight: return "Split cell right";
    case kActionSplitLeft: return "Split cell left";
    case kActionSplitTop: return "Split cell top";
    case kActionSplitBottom: return "Split cell bottom";
    default: return "";
    }
}

// ---- commands

CCGP_InsertLine::CCGP_InsertLine(CGridPage* page, CGridLine* line)
    : ICommand("InsertLine", kEditCommandId, kEditCommandFlags), m_page(page), m_line(line) {}

int CCGP_InsertLine::Execute(Corvane::ICommandData*) {
    // Hiding destroys the toolbars but not the items, which belong to the lines, so this command
    // outlives it. The toolbars come back even when no line could be made; only the return value
    // and LayoutChanged depend on success.
    m_page->HideEditToolbars();
    CGridPage* page = m_page;  // the command may go with its line's toolbar items
    CGridLine* made = m_line->InsertLine(true);
    if (made) page->LayoutChanged();
    page->ShowEditToolbars();
    return made ? 1 : 0;
}

CCGP_LockLine::CCGP_LockLine(CGridPage* page, CGridLine* line)
    : ICommand("LockLine", kEditCommandId, kEditCommandFlags), m_page(page), m_line(line) {}

int CCGP_LockLine::Execute(Corvane::ICommandData*) {
    // The toolbars stay, since a lock moves nothing. The state is read back from the line after
    // the change, so the buttons at both ends of the line, which share one item, follow what the
    // line really holds.
    m_line->SetLocked(!m_line->IsLocked());
    if (CPageEditItem* item = m_line->GetLockItem())
        if (CTQSystemVariable* state = item->GetStateValue()) state->SetValue(m_line->IsLocked() ? 1 : 0);
    return 1;
}

CCGP_MergeCells::CCGP_MergeCells(CGridPage* page, CGridCell* cell, int side)
    : ICommand("MergeCells", kEditCommandId, kEditCommandFlags), m_page(page), m_cell(cell), m_side(side) {}

int CCGP_MergeCells::Execute(Corvane::ICommandData*) {
    // The page is copied to a local because this command belongs to an item of the cell. After
    // Merge only locals are used, so nothing here relies on the cell, or this command, still
    // existing.
    CGridPage* page = m_page;
    m_cell->HideEditItems();
    const bool merged = m_cell->Merge(m_side);
    if (merged) page->Renumber();
    page->HideEditToolbars();
    page->ShowEditToolbars();
    return merged ? 1 : 0;
}

CCGP_SplitCells::CCGP_SplitCells(CGridPage* page, CGridCell* cell, int direction)
    : ICommand("SplitCell", kEditCommandId, kEditCommandFlags), m_page(page), m_cell(cell), m_direction(direction) {}

int CCGP_SplitCells::Execute(Corvane::ICommandData*) {
    // As in the merge command, cell and page are copied before the grid changes. The direction is
    // a side code (0 left, 1 right, 2 top, 3 bottom), and 0.5 puts the new line in the middle of
    // the cell.
    CGridCell* cell = m_cell;
    CGridPage* page = m_page;
    cell->HideEditItems();
    const bool split = cell->Split(m_direction, 0.5);
    page->Renumber();
    page->LayoutChanged();
    page->HideEditToolbars();
    page->ShowEditToolbars();
    return split ? 1 : 0;
}

// ---- items

CPageEditItem::CPageEditItem(std::unique_ptr<Corvane::ICommand> command, int32_t action, bool stateItem,
                             int32_t initial)
    : m_command(std::move(command)), m_action(action) {
    // Either m_state or m_guiAction is made, not both. The toolbar item gets a pointer to the
    // value inside that object, so the object has to exist before the item and go after it.
    SInputData<int32_t>* value = nullptr;
    if (stateItem) {
        m_state = std::make_unique<CTQSystemVariable>(m_command.get(), action, initial);
        value = m_state->GetInputData();
    } else {
        m_guiAction = std::make_unique<CTQGUIAction>(action, m_command.get(), 0);
        value = m_guiAction->GetInputData();
    }
    // The action's own text names the button and is its tip.
    const char* text = EditActionText(action);
    if (stateItem)
        m_item = std::make_unique<SCommandStateItem>(action, text, text, 1.0f, 1.0f, value);
    else
        m_item = std::make_unique<SCommandItem>(action, text, text, 1.0f, 1.0f, value);
    // The glyph painters are registered under the same action codes, which is how the button finds
    // its picture.
    m_item->m_iconId = action;
}

CPageEditItem::~CPageEditItem() {
    // The buttons showing the item are bound to its values: their toolbars go first.
    std::vector<CPageEditToolbar*> toolbars;
    // Swapping empties the member list first, so toolbars that are destroyed in the loop cannot
    // change the vector being walked.
    toolbars.swap(m_toolbars);
    for (CPageEditToolbar* toolbar : toolbars) toolbar->ForgetItem(this);
    // m_item goes before m_state and m_guiAction because it points at a value one of them owns.
    // The disable entry goes while the command it came from is still there.
    m_enable.reset();
    m_item.reset();
    m_state.reset();
    m_guiAction.reset();
}

SInputData<int32_t>* CPageEditItem::GetValue() const { return m_item->m_value; }

bool CPageEditItem::IsEnabled() const { return m_command->GetDisableCount() < 1; }

void CPageEditItem::SetEnabled(bool enabled) {
    // The item keeps one entry in the command's disable group and switches it on and off. Repeated
    // calls therefore reuse that entry instead of adding new ones to the count that IsEnabled
    // tests.
    if (!m_enable) m_enable = m_command->GetDisableGroup().CreateItem();
    if (enabled)
        m_enable->Enable();
    else
        m_enable->Disable();
}

int CPageEditItem::Run() { return m_command->Run(nullptr); }

void CPageEditItem::ReleaseFromToolbars() {
    // ReleaseItem erases from m_toolbars, so the loop walks a swapped-out copy. Toolbars for which
    // this was the last item are deleted on the way; the item itself stays and can be shown again.
    std::vector<CPageEditToolbar*> toolbars;
    toolbars.swap(m_toolbars);
    for (CPageEditToolbar* toolbar : toolbars) toolbar->ReleaseItem(this);
}

ITQToolbarItem* CPageEditItem::CreateWidget(ITQToolbar& toolbar) {
    std::unique_ptr<CTQButton> button;
    if (m_state)
        button = std::make_unique<CTQStateButton>();
    else
        button = std::make_unique<CTQButton>();
    // If Create fails the unique_ptr frees the button and the caller gets null. On success
    // ownership passes to the caller with the raw pointer.
    if (!button->Create(*m_item, m_item->m_value, toolbar, m_state ? EButtonItemKind::State : EButtonItemKind::Plain))
        return nullptr;
    return button.release();
}

// ---- toolbars

namespace {

// The edit buttons' pictures, drawn in black at the icon's pixel size (the
// icon manager tints them). Split and merge pictures are drawn towards the
// right and turned for the other sides.
void DrawEditGlyph(gfx::CGraphics& g, int32_t action, float size) {
    g.SetSmoothingMode(gfx::SmoothingMode::AntiAlias);
    const gfx::Color ink(255, 0, 0, 0), shade(110, 0, 0, 0);
    // The pen is a whole number of pixels and at least 1: size 16 gives 1, size 32 gives 2.
    const float pen = std::max(1.0f, std::round(size / 16.0f));
    // Odd pens sit on pixel centres so straight strokes stay sharp.
    const float half = static_cast<int>(pen) % 2 ? 0.5f : 0.0f;
    auto px = [&](float f) { return std::round(f * size) + half; };
    // Taking 2 * half off hi keeps the box centred when strokes sit on pixel centres. At size 16,
    // lo is 3.5 and hi is 13.5 - 1 = 12.5, which add up to 16; mid is 8.5.
    const float lo = px(0.2f), hi = px(0.8f) - 2 * half, mid = px(0.5f);
    auto box = [&] { g.DrawRectangle(ink, pen, {lo, lo, hi - lo, hi - lo}); };
    // Side codes: 0 left, 1 right, 2 top, 3 bottom; (u, v) towards the right.
    auto turn = [&](int side, float u, float v) -> gfx::PointF {
        // Mirroring u about the box (lo + hi - u) turns right into left, swapping the coordinates
        // turns right into bottom, and doing both gives top. At size 16 a u of 12.5 mirrors to
        // 3.5.
        switch (side) {
        case 0: return {lo + hi - u, v};
        case 2: return {v, lo + hi - u};
        case 3: return {v, u};
        default: return {u, v};
        }
    };
    auto plus = [&](float cx, float cy) {
        const float r = std::round(size * 0.1f);
        g.DrawLine(ink, pen, {cx - r, cy}, {cx + r, cy});
        g.DrawLine(ink, pen, {cx, cy - r}, {cx, cy + r});
    };
    int side = -1;
    switch (action) {
    case kActionInsertRow:
        box();
        g.DrawLine(ink, pen, {lo, mid}, {hi, mid});
        plus(mid, px(0.35f));
        break;
    case kActionInsertColumn:
        box();
        g.DrawLine(ink, pen, {mid, lo}, {mid, hi});
        plus(px(0.65f), mid);
        break;
    case kActionLockHorLine:
    case kActionLockVerLine: {
        // A padlock: a solid body under an open-bottomed shackle.
        const float bl = std::round(size * 0.25f), br = std::round(size * 0.75f);
        const float bt = std::round(size * 0.47f), bb = std::round(size * 0.82f);
        g.FillRectangle(ink, {bl, bt, br - bl, bb - bt});
        // The half pixel moves the two legs inwards by the same amount, so the shackle stays
        // centred on the body. At size 16 the legs are at 5.5 and 10.5 over a body from 4 to 12.
        // Both legs end at bt, the top of the body.
        const float sl = std::round(size * 0.34f) + half, sr = std::round(size * 0.66f) - half;
        const float st = std::round(size * 0.18f) + half;
        const gfx::PointF shackle[] = {{sl, bt}, {sl, st + (sr - sl) / 2}, {(sl + sr) / 2, st},
                                       {sr, st + (sr - sl) / 2}, {sr, bt}};
        g.DrawPolyline(ink, pen, shackle, 5);
        break;
    }
    // The cases fall through on purpose, and a label sets the side only while it is still -1.
    // Entering at kActionSplitTop sets 2, and the bottom case then leaves it at 2. The merge cases
    // below work the same way.
    case kActionSplitLeft: side = 0; [[fallthrough]];
    case kActionSplitRight: side = side < 0 ? 1 : side; [[fallthrough]];
    case kActionSplitTop: side = side < 0 ? 2 : side; [[fallthrough]];
    case kActionSplitBottom: {
        side = side < 0 ? 3 : side;
        // The cell with its new half shaded on the side of the split.
        const gfx::PointF fill[] = {turn(side, mid, lo), turn(side, hi, lo), turn(side, hi, hi), turn(side, mid, hi)};
        // The half-transparent shade is filled first so that the outline and the dividing line are
        // drawn over it.
        g.FillPolygon(shade, fill, 4);
        box();
        g.DrawLine(ink, pen, turn(side, mid, lo), turn(side, mid, hi));
        break;
    }
    case kActionMergeLeft: side = 0; [[fallthrough]];
    case kActionMergeRight: side = side < 0 ? 1 : side; [[fallthrough]];
    case kActionMergeTop: side = side < 0 ? 2 : side; [[fallthrough]];
    case kActionMergeBottom: {
        side = side < 0 ? 3 : side;
        // An arrow from the cell's middle through the edge it removes.
        const float head = std::round(size * 0.2f);
        // The tip lies on a whole pixel (12.5 + 0.5 = 13 at size 16). The shaft stops one pen
        // width short of it, at 12, so its square end does not show beyond the pointed head.
        const float tip = hi + half;
        g.DrawLine(ink, pen, turn(side, lo, mid), turn(side, tip - pen, mid));
        const gfx::PointF arrow[] = {turn(side, tip, mid), turn(side, tip - head, mid - head),
                                     turn(side, tip - head, mid + head)};
        g.FillPolygon(ink, arrow, 3);
        g.DrawLine(ink, pen, turn(side, lo, lo), turn(side, lo, hi));
        break;
    }
    default: break;
    }
}

void RegisterEditGlyphs() {
    // The static initialiser runs the loop once, however many toolbars are made. The loop relies
    // on the edit actions being consecutive codes from kActionInsertRow to kActionSplitBottom; a
    // code in between without a case in DrawEditGlyph would get an empty picture.
    static const bool done = [] {
        for (int32_t action = kActionInsertRow; action <= kActionSplitBottom; ++action)
            RegisterGlyphPainter(static_cast<uint32_t>(action),
                                 [action](gfx::CGraphics& g, float size) { DrawEditGlyph(g, action, size); });
        return true;
    }();
    (void)done;
}

int ToolbarUnitOf(const CGridPage* page) {
    IGridHost* host = GetGridHost();
    // Without a host or a page the unit falls back to 32. The clamp also bounds the cache in
    // MetricsForUnit, which keeps one entry per unit, to 505 entries.
    const int unit = host && page ? host->GetToolbarUnit(page->GetSafeHwnd()) : 32;
    return std::clamp(unit, 8, 512);
}

}  // namespace

// Reads a position code: the low two bits are vertical (1 top, 2 bottom, 0 middle), the next two
// horizontal (4 left, 8 right, 0 middle). In a rectangle from (0,0) to (100,60), code 5 gives
// (0,0), code 10 gives (100,60) and code 4 gives (0,30).
POINT CPageEditToolbar::AnchorPoint(const RECT& r, int code) {
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    if ((code & 3) == 1) p.y = r.top;
    if ((code & 3) == 2) p.y = r.bottom;
    if ((code & 12) == 4) p.x = r.left;
    if ((code & 12) == 8) p.x = r.right;
    return p;
}

// The counterpart of AnchorPoint: finds the top-left corner for a window whose own edge or corner,
// named by the code, is to lie on p. With p (100,60) and size 40 x 20, code 10 gives (60,40), code
// 5 (100,60) and code 1 (80,60). Using one code for both calls therefore puts the window inside
// the rectangle, against that edge.
POINT CPageEditToolbar::Align(POINT p, SIZE size, int code) {
    POINT tl{p.x - size.cx / 2, p.y - size.cy / 2};
    if ((code & 3) == 1) tl.y = p.y;
    if ((code & 3) == 2) tl.y = p.y - size.cy;
    if ((code & 12) == 4) tl.x = p.x;
    if ((code & 12) == 8) tl.x = p.x - size.cx;
    return tl;
}

IToolbarMetrics* CPageEditToolbar::MetricsForUnit(int unit) {
    // Toolbars keep a raw pointer to their metrics, so entries are shared by unit and not removed
    // while the program runs. The toolbar factors are read only when a unit is first asked for.
    static std::map<int, std::unique_ptr<CToolbarMetrics>> metrics;
    auto& slot = metrics[unit];
    if (!slot) {
        const SToolbarFactors& f = GetToolbarFactors();
        slot = std::make_unique<CToolbarMetrics>(nullptr, static_cast<float>(unit), f.thumbnail, f.overlayIcon, f.font);
    }
    return slot.get();
}

// The line is null for a cell's toolbars. Glyphs are registered here so that their painters exist
// before the first button is made.
CPageEditToolbar::CPageEditToolbar(CGridPage* page, CGridLine* line, int anchor, int alignment)
    : CTQFloatingToolbar(MetricsForUnit(ToolbarUnitOf(page))), m_page(page), m_line(line), m_anchorCode(anchor) {
    RegisterEditGlyphs();
    m_alignment = alignment;
    // The buttons show only pictures: their tips say what they do.
    m_tipsEnabled = true;
}

CPageEditToolbar::~CPageEditToolbar() {
    // Unlinks the toolbar from the items it still names. Separators have no item, and an item that
    // is being destroyed was already set to null by ForgetItem, so it is not touched.
    for (SButton& b : m_buttons)
        if (b.item) std::erase(b.item->m_toolbars, this);
}

void CPageEditToolbar::AddItem(CPageEditItem* item) {
    // The link is made in both directions. Only items are counted, not separators, so a toolbar
    // whose last item has left counts as empty even if separators remain.
    m_buttons.push_back({item, nullptr});
    item->m_toolbars.push_back(this);
    ++m_count;
}

void CPageEditToolbar::AddSeparator() { m_buttons.push_back({nullptr, nullptr}); }

void CPageEditToolbar::ReleaseItem(CPageEditItem* item) {
    // When called from ReleaseFromToolbars the item's list is already empty and this erase finds
    // nothing. The button entry stays in m_buttons until the toolbar goes, so the items of one
    // toolbar should be released together.
    std::erase(item->m_toolbars, this);
    if (m_count > 0) --m_count;
    if (m_count == 0) m_page->DropEditToolbar(this);  // deletes this
}

void CPageEditToolbar::ForgetItem(CPageEditItem* item) {
    // The entry is cleared first because the destructor would otherwise reach into an item that is
    // half destroyed. The whole toolbar goes even if other items are still on it, since one of its
    // buttons is bound to the dying item's value.
    for (SButton& b : m_buttons)
        if (b.item == item) b.item = nullptr;
    m_count = 0;
    m_page->DropEditToolbar(this);  // deletes this
}

CTQButton* CPageEditToolbar::ButtonOf(const CPageEditItem* item) const {
    // The pointer stays null until Place has made the buttons.
    for (const SButton& b : m_buttons)
        if (b.item == item) return b.button;
    return nullptr;
}

bool CPageEditToolbar::Place(POINT screen) {
    // The window has to exist before buttons can be added to it. On false the caller discards the
    // toolbar, and its destructor unlinks the items added so far.
    if (!Create(GetAncestor(m_page->GetSafeHwnd(), GA_ROOT), screen, m_alignment)) return false;
    for (SButton& b : m_buttons)
        b.button = dynamic_cast<CTQButton*>(CTQFloatingToolbar::AddItem(b.item));
    // The toolbar is raised and shown without being activated, so keyboard focus stays where it
    // was.
    SetWindowPos(GetSafeHwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ShowWindow(GetSafeHwnd(), SW_SHOWNOACTIVATE);
    UpdateWindow(GetSafeHwnd());
    return true;
}

void CPageEditToolbar::MoveToAnchor() {
    // Does nothing for a cell's toolbars, which have no line, or before Place has made a window.
    // Otherwise the position is worked out again from the line's present rectangle, with the
    // anchor and alignment codes given at construction.
    if (!m_line || !GetSafeHwnd()) return;
    m_anchor = AnchorPoint(m_line->GetRect(true), m_anchorCode);
    const POINT tl = Align(m_anchor, SIZE{m_currentWidth, m_currentHeight}, m_alignment);
    SetWindowPos(GetSafeHwnd(), nullptr, tl.x, tl.y, m_currentWidth, m_currentHeight,
                 SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOOWNERZORDER);
}

// ---- grid picker

void CPagePickerTarget::EndEditMode(bool clearFlag) { m_page->EndEditMode(clearFlag); }
void CPagePickerTarget::SetGrid(int columns, int rows) { m_page->SetGrid(columns, rows); }
void CPagePickerTarget::BeginEditMode(bool setFlag) { m_page->BeginEditMode(setFlag); }

// ---- page side of edit mode

bool CGridPage::CanShowEditTools() const {
    // No tools without a window, or when a host says the page's root is not the main frame;
    // without a host that test is skipped. A root that is not a CTQInactiveWnd has no count of
    // covering windows and does not hold the tools back.
    HWND hwnd = GetSafeHwnd();
    if (!hwnd) return false;
    HWND root = GetAncestor(hwnd, GA_ROOT);
    IGridHost* host = GetGridHost();
    if (host && !host->IsMainFrame(root)) return false;
    // While a modal window covers the frame its edit tools stay away.
    auto* frame = dynamic_cast<CTQInactiveWnd*>(CWindowObject::FromHandle(root));
    return !frame || frame->GetInactiveCount() == 0;
}

void CGridPage::BeginEditMode(bool setFlag) {
    // With setFlag the page enters edit mode, and a second call does nothing. Without it only the
    // tools are shown again. The flag is set before the visibility test, so a page that cannot
    // show tools now is still in edit mode and ShowEditToolbars can bring them up later.
    if (setFlag) {
        if (m_editMode) return;
        m_editMode = true;
    }
    if (!CanShowEditTools()) return;
    if (m_hovered) ShowHoveredTools();
    BuildLineToolbars();
}

void CGridPage::EndEditMode(bool clearFlag) {
    // With clearFlag the mode ends and the hovered cell is forgotten. Without it the tools only go
    // away: m_editMode and m_hovered stay, so BeginEditMode(false) can bring back the same tools.
    if (clearFlag) {
        if (!m_editMode) return;
        m_editMode = false;
        m_hovered = nullptr;
    }
    // Every item leaves its toolbars (which go with their last item); the
    // merge items are freed.
    for (CGridLine* line : m_vertical)
        for (CPageEditItem* item : {line->GetInsertItem(), line->GetLockItem()})
            if (item) item->ReleaseFromToolbars();
    for (CGridLine* line : m_horizontal)
        for (CPageEditItem* item : {line->GetInsertItem(), line->GetLockItem()})
            if (item) item->ReleaseFromToolbars();
    for (auto& cell : m_cells)
        for (int side = 0; side < 4; ++side) {
            if (CPageEditItem* split = cell->GetSplitItem(side)) split->ReleaseFromToolbars();
            // Slots 0-3 hold the split items and 4-7 the merge items. A cell toolbar shows one of
            // each: releasing the split item takes its count from 2 to 1, and freeing the merge
            // item then drops the toolbar through ForgetItem.
            cell->SetEditItem(static_cast<size_t>(side) + 4, nullptr);
        }
    m_lineToolbars.clear();
    m_cellToolbars.clear();
    m_pageToolbar.reset();
}

void CGridPage::DropEditToolbar(CPageEditToolbar* toolbar) {
    // The toolbar is destroyed when this returns, so a toolbar that calls it must not touch its
    // own members afterwards. One that is in neither list is left alone.
    for (auto* list : {&m_lineToolbars, &m_cellToolbars}) {
        auto it = std::find_if(list->begin(), list->end(), [&](const auto& t) { return t.get() == toolbar; });
        if (it == list->end()) continue;
        // Out of the list first: the toolbar's destructor may look at it.
        std::unique_ptr<CPageEditToolbar> gone = std::move(*it);
        list->erase(it);
        return;
    }
}

void CGridPage::HideEditToolbars() {
    // Only the toolbars go; the items stay with their lines and cells and the edit flag is
    // unchanged. That lets a running command call this without destroying itself.
    m_lineToolbars.clear();
    m_cellToolbars.clear();
    m_pageToolbar.reset();
}

void CGridPage::ShowEditToolbars() {
    if (!m_editMode || !CanShowEditTools()) return;
    HideEditToolbars();
    if (m_hovered) ShowHoveredTools();
    BuildLineToolbars();
}

namespace {

CPageEditItem* InsertItemOf(CGridPage* page, CGridLine* line) {
    // The item is made on first use and kept by the line, so the toolbars at both ends, and later
    // rebuilds, share it.
    if (!line->GetInsertItem())
        line->SetInsertItem(std::make_unique<CPageEditItem>(std::make_unique<CCGP_InsertLine>(page, line),
                                                            line->IsHorizontal() ? kActionInsertRow
                                                                                 : kActionInsertColumn,
                                                            false, 0));
    return line->GetInsertItem();
}

CPageEditItem* LockItemOf(CGridPage* page, CGridLine* line) {
    // The line's lock is read only when the item is made; from then on CCGP_LockLine writes the
    // state. The item is a state item, so its button can show locked and unlocked.
    if (!line->GetLockItem())
        line->SetLockItem(std::make_unique<CPageEditItem>(std::make_unique<CCGP_LockLine>(page, line),
                                                          line->IsHorizontal() ? kActionLockHorLine
                                                                               : kActionLockVerLine,
                                                          true, line->IsLocked() ? 1 : 0));
    return line->GetLockItem();
}

}  // namespace

void CGridPage::BuildLineToolbars() {
    // Toolbars stand only where lines meet the page's outer border: two insert items at the
    // corners, insert and lock at the ends of inner lines. An inner line is handled by the cell to
    // its right or below it, so its ends are not done twice. One cell gives 4 toolbars; two cells
    // side by side give 6, the corners plus both ends of the divider.
    m_lineToolbars.clear();
    auto add = [&](CGridLine* line, int anchor, POINT at, int alignment,
                   std::initializer_list<CPageEditItem*> items) {
        auto toolbar = std::make_unique<CPageEditToolbar>(this, line, anchor, alignment);
        for (CPageEditItem* item : items) {
            // A null entry in the list stands for a separator.
            if (item)
                toolbar->AddItem(item);
            else
                toolbar->AddSeparator();
        }
        // A toolbar that could not be placed is destroyed here, and its destructor takes it off
        // its items' lists.
        if (toolbar->Place(at)) m_lineToolbars.push_back(std::move(toolbar));
    };
    for (auto& c : m_cells) {
        CGridCell* cell = c.get();
        RECT r = cell->GetRect();
        RectClientToScreen(r);
        const bool onTop = cell->TopLine() == m_topBorder, onBottom = cell->BottomLine() == m_bottomBorder;
        const bool onLeft = cell->LeftLine() == m_leftBorder, onRight = cell->RightLine() == m_rightBorder;
        if (onTop && onLeft)
            add(m_leftBorder, 5, {r.left, r.top}, 5, {InsertItemOf(this, m_leftBorder), InsertItemOf(this, m_topBorder)});
        // The anchor code picks the end of the line (5 its top left) and the alignment code how
        // the window lies there (1 centred across it, top edge on the point). Corner toolbars use
        // the same code for both and so lie inside the page.
        if (onTop && !onLeft)
            add(cell->LeftLine(), 5, {r.left, r.top}, 1,
                {LockItemOf(this, cell->LeftLine()), nullptr, InsertItemOf(this, cell->LeftLine())});
        if (onTop && onRight)
            add(m_rightBorder, 9, {r.right, r.top}, 9,
                {InsertItemOf(this, m_rightBorder), InsertItemOf(this, m_topBorder)});
        if (onLeft && !onTop)
            add(cell->TopLine(), 5, {r.left, r.top}, 4, {LockItemOf(this, cell->TopLine()), InsertItemOf(this, cell->TopLine())});
        if (onRight && !onTop)
            add(cell->TopLine(), 9, {r.right, r.top}, 8, {InsertItemOf(this, cell->TopLine()), LockItemOf(this, cell->TopLine())});
        if (onBottom && onLeft)
            add(m_leftBorder, 6, {r.left, r.bottom}, 6,
                {InsertItemOf(this, m_leftBorder), InsertItemOf(this, m_bottomBorder)});
        if (onBottom && !onLeft)
            add(cell->LeftLine(), 6, {r.left, r.bottom}, 2,
                {InsertItemOf(this, cell->LeftLine()), nullptr, LockItemOf(this, cell->LeftLine())});
        if (onBottom && onRight)
            add(m_rightBorder, 10, {r.right, r.bottom}, 10,
                {InsertItemOf(this, m_rightBorder), InsertItemOf(this, m_bottomBorder)});
    }
}

void CGridPage::ShowHoveredTools() {
    if (!m_hovered) return;
    m_hovered->ShowEditItems();
    m_pageToolbar.reset();
    // The picker is offered only while the page is a single cell. It becomes m_pageToolbar only
    // once its window exists, so a failed Create leaves none.
    if (m_cells.size() == 1) {
        const SIZE limits = GetGridPickerLimits();
        RECT r = m_hovered->GetRect();
        RectClientToScreen(r);
        if (limits.cx < 1 || limits.cy < 1) return;  // no room for even one more cell
        // The picker keeps a raw pointer to its target, so the page owns the target and reuses it
        // for later pickers.
        if (!m_pickerTarget) m_pickerTarget = std::make_unique<CPagePickerTarget>(this);
        // The kit's picker, at the unit of the page's monitor.
        auto picker = std::make_unique<CTQPageGridLayout>(CPageEditToolbar::MetricsForUnit(ToolbarUnitOf(this)),
                                                          m_pickerTarget.get());
        const POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        if (!picker->Create(GetAncestor(GetSafeHwnd(), GA_ROOT), limits, centre, 0, false)) return;
        SetWindowPos(picker->GetSafeHwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        ShowWindow(picker->GetSafeHwnd(), SW_SHOWNOACTIVATE);
        UpdateWindow(picker->GetSafeHwnd());
        m_pageToolbar = std::move(picker);
    }
}

void CGridPage::DropHoveredTools() {
    if (m_hovered) m_hovered->HideEditItems();
    m_pageToolbar.reset();
}

SIZE CGridPage::GetGridPickerLimits() const {
    // The smallest cell is the minimum panel plus spacing on both sides. The limits are how many
    // of these fit in two thirds of the first cell, rounded down and at most 8. With a minimum of
    // 100 and spacing 5, a cell takes 110: width 1000 gives 2000 / 330 = 6, height 150 gives 300 /
    // 330 = 0, which means no picker.
    const int minW = m_minPanelSize + 2 * m_spacing, minH = m_minPanelSize + 2 * m_spacing;
    const CGridCell* cell = m_cells.empty() ? nullptr : m_cells.front().get();
    const RECT r = cell ? cell->GetRect() : GetClientRect();
    const int c = std::min(8, 2 * r.Width() / (3 * minW));
    const int rows = std::min(8, 2 * r.Height() / (3 * minH));
    return SIZE{std::max(c, 0), std::max(rows, 0)};
}

void CGridPage::TrackHover() {
    if (!m_editMode) return;
    POINT cursor{};
    GetCursorPos(&cursor);
    HWND over = WindowFromPoint(cursor);
    bool inside = false;
    // Climbs from the window under the cursor through its parents. Edit toolbars and the picker
    // count as inside, although they are windows of their own; otherwise the tools would vanish as
    // the cursor reached for them.
    for (HWND w = over; w; w = GetParent(w)) {
        if (w == GetSafeHwnd()) {
            inside = true;
            break;
        }
        if (dynamic_cast<CPageEditToolbar*>(CWindowObject::FromHandle(w)) ||
            (m_pageToolbar && w == m_pageToolbar->GetSafeHwnd())) {
            inside = true;
            break;
        }
    }
    if (!inside) {
        // The tools go before the pointer is cleared, because DropHoveredTools finds the cell
        // through m_hovered.
        DropHoveredTools();
        m_hovered = nullptr;
        return;
    }
    POINT pt = cursor;
    ScreenToClient(GetSafeHwnd(), &pt);
    const int w = GetWidth(), h = GetHeight();
    // Avoids dividing by zero on a page without size and leaves the hovered cell as it is.
    if (w <= 0 || h <= 0) return;
    const double x = static_cast<double>(pt.x) / w, y = static_cast<double>(pt.y) / h;
    // Line positions are fractions of the page, so the cursor is compared as one. Edges are
    // included: on a shared line the current cell keeps its tools, which are not rebuilt while the
    // cursor stays within the cell.
    if (m_hovered && m_hovered->LeftLine()->GetPosition() <= x && x <= m_hovered->RightLine()->GetPosition() &&
        m_hovered->TopLine()->GetPosition() <= y && y <= m_hovered->BottomLine()->GetPosition())
        return;
    CGridCell* cell = CellAtFraction(x, y);
    if (!cell) return;
    DropHoveredTools();
    // The cell is remembered even when tools cannot be shown now, so ShowEditToolbars can show
    // them for it later.
    m_hovered = cell;
    if (CanShowEditTools()) ShowHoveredTools();
}

// ---- cell side of edit mode

void CGridCell::ShowEditItems() {
    CGridPage* page = m_page;
    auto& toolbars = page->CellToolbars();
    // Removes the toolbars of whichever cell had them before; the page keeps one list for the
    // hovered cell.
    toolbars.clear();
    // Both tables are indexed by side code, in the order left, right, top, bottom that the
    // commands also receive.
    static const int32_t splitActions[4] = {kActionSplitLeft, kActionSplitRight, kActionSplitTop, kActionSplitBottom};
    static const int32_t mergeActions[4] = {kActionMergeLeft, kActionMergeRight, kActionMergeTop, kActionMergeBottom};
    // Items are made once per cell: a command that runs may be the one whose
    // toolbars it rebuilds, so it must outlive the rebuild.
    for (int side = 0; side < 4; ++side) {
        auto& split = m_editItems[static_cast<size_t>(side)];
        if (!split)
            split = std::make_unique<CPageEditItem>(std::make_unique<CCGP_SplitCells>(page, this, side),
                                                    splitActions[side], false, 0);
        auto& merge = m_editItems[static_cast<size_t>(side) + 4];
        if (!merge)
            merge = std::make_unique<CPageEditItem>(std::make_unique<CCGP_MergeCells>(page, this, side),
                                                    mergeActions[side], false, 0);
    }
    const double width = m_right->GetPosition() - m_left->GetPosition();
    const double height = m_bottom->GetPosition() - m_top->GetPosition();
    // A split halves the cell, so both halves must be larger than the minimum. With a minimum of
    // 0.2, a width of 0.5 can be split into 0.25 and 0.25, while 0.4 cannot.
    const bool splitH = width > 2 * page->GetMinCellWidth();
    const bool splitV = height > 2 * page->GetMinCellHeight();
    for (int side = 0; side < 4; ++side) {
        // The items outlive changes to the grid, so their enabled state is worked out again at
        // each showing. Merging needs a neighbour that FindMergeNeighbour accepts on that side.
        GetSplitItem(side)->SetEnabled(side < 2 ? splitH : splitV);
        GetMergeItem(side)->SetEnabled(FindMergeNeighbour(side) != nullptr);
    }
    RECT r = GetRect();
    page->RectClientToScreen(r);
    const int s = page->GetSpacing();
    // The spacing is taken off on all sides so that the toolbars lie on the panel and not on the
    // gap around it.
    r = RECT{r.left + s, r.top + s, r.right - s, r.bottom - s};
    struct SPlace {
        int side;
        int alignment;
        bool separator;
    };
    static const SPlace places[4] = {{kSideTop, 1, false}, {kSideLeft, 4, true}, {kSideRight, 8, true},
                                     {kSideBottom, 2, false}};
    for (const SPlace& place : places) {
        // One code serves as anchor and alignment, which puts the toolbar inside the cell at the
        // middle of its edge. The null line makes MoveToAnchor skip it; a cell's toolbars are
        // rebuilt instead of moved.
        auto toolbar = std::make_unique<CPageEditToolbar>(page, nullptr, place.alignment, place.alignment);
        toolbar->AddItem(GetSplitItem(place.side));
        if (place.separator) toolbar->AddSeparator();
        toolbar->AddItem(GetMergeItem(place.side));
        if (toolbar->Place(CPageEditToolbar::AnchorPoint(r, place.alignment))) toolbars.push_back(std::move(toolbar));
    }
}

void CGridCell::HideEditItems() {
    // The cell's toolbars show only its own items: they go with them.
    for (auto& item : m_editItems)
        if (item) item->ReleaseFromToolbars();
}
