#include "layout/PageEdit.h"

#include <algorithm>

#include "commands/SystemItem.h"
#include "layout/GridCell.h"
#include "layout/GridCollection.h"
#include "layout/GridHost.h"
#include "layout/GridLine.h"
#include "layout/GridPage.h"
#include "settings/DisableGUI.h"

namespace {

constexpr const char* kToolbarClass = "QvPageEditToolbar";
constexpr const char* kPickerClass = "QvPageGridPicker";
constexpr int kSeparatorWidth = 8;

}  // namespace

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
    m_line->SetLocked(!m_line->IsLocked());
    if (CPageEditItem* item = m_line->GetLockItem())
        if (CTQSystemVariable* state = item->GetStateValue()) state->SetValue(m_line->IsLocked() ? 1 : 0);
    if (m_page->GetSafeHwnd())
        for (const auto& toolbar : m_page->GetLineToolbars())
            if (toolbar->GetSafeHwnd()) InvalidateRect(toolbar->GetSafeHwnd(), nullptr, FALSE);
    return 1;
}

CCGP_MergeCells::CCGP_MergeCells(CGridPage* page, CGridCell* cell, int side)
    : ICommand("MergeCells", kEditCommandId, kEditCommandFlags), m_page(page), m_cell(cell), m_side(side) {}

int CCGP_MergeCells::Execute(Corvane::ICommandData*) {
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
    if (stateItem) m_state = std::make_unique<CTQSystemVariable>(m_command.get(), action, initial);
}

CPageEditItem::~CPageEditItem() {
    m_enable.reset();
    m_state.reset();
}

bool CPageEditItem::IsEnabled() const { return m_command->GetDisableCount() < 1; }

void CPageEditItem::SetEnabled(bool enabled) {
    if (!m_enable) m_enable = m_command->GetDisableGroup().CreateItem();
    if (enabled)
        m_enable->Enable();
    else
        m_enable->Disable();
}

int CPageEditItem::Run() { return m_command->Run(nullptr); }

// ---- toolbars

POINT CPageEditToolbar::AnchorPoint(const RECT& r, int code) {
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    if ((code & 3) == 1) p.y = r.top;
    if ((code & 3) == 2) p.y = r.bottom;
    if ((code & 12) == 4) p.x = r.left;
    if ((code & 12) == 8) p.x = r.right;
    return p;
}

POINT CPageEditToolbar::Align(POINT p, SIZE size, int code) {
    POINT tl{p.x - size.cx / 2, p.y - size.cy / 2};
    if ((code & 3) == 1) tl.y = p.y;
    if ((code & 3) == 2) tl.y = p.y - size.cy;
    if ((code & 12) == 4) tl.x = p.x;
    if ((code & 12) == 8) tl.x = p.x - size.cx;
    return tl;
}

CPageEditToolbar::CPageEditToolbar(CGridPage* page, CGridLine* line, int anchor, int alignment)
    : m_page(page), m_line(line), m_anchor(anchor), m_alignment(alignment) {}

CPageEditToolbar::~CPageEditToolbar() { DestroyWindow(); }

void CPageEditToolbar::AddItem(CPageEditItem* item) { m_buttons.push_back({item, {}}); }
void CPageEditToolbar::AddSeparator() { m_buttons.push_back({nullptr, {}}); }

size_t CPageEditToolbar::ItemCount() const {
    return static_cast<size_t>(std::count_if(m_buttons.begin(), m_buttons.end(), [](const SButton& b) { return b.item; }));
}

int CPageEditToolbar::Unit() const {
    int unit = 32;
    if (IGridHost* host = GetGridHost()) unit = host->GetToolbarUnit(m_page->GetSafeHwnd());
    return std::max(8, unit * 3 / 4);
}

SIZE CPageEditToolbar::Measure() const {
    const int unit = Unit();
    int width = 2;
    for (const SButton& b : m_buttons) width += b.item ? unit : kSeparatorWidth;
    return SIZE{width + 2, unit + 4};
}

bool CPageEditToolbar::Place(POINT screen) {
    const SIZE size = Measure();
    const int unit = Unit();
    int x = 2;
    for (SButton& b : m_buttons) {
        const int w = b.item ? unit : kSeparatorWidth;
        b.rect = RECT{x, 2, x + w, 2 + unit};
        x += w;
    }
    const POINT tl = Align(screen, size, m_alignment);
    EnsureClass(kToolbarClass);
    return CreateEx(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE | WS_EX_TOPMOST, kToolbarClass, "", WS_POPUP | WS_VISIBLE,
                    RECT{tl.x, tl.y, tl.x + size.cx, tl.y + size.cy}, GetAncestor(m_page->GetSafeHwnd(), GA_ROOT));
}

void CPageEditToolbar::MoveToAnchor() {
    if (!m_line || !GetSafeHwnd()) return;
    const POINT p = AnchorPoint(m_line->GetRect(true), m_anchor);
    const SIZE size = Measure();
    const POINT tl = Align(p, size, m_alignment);
    SetWindowPos(GetSafeHwnd(), nullptr, tl.x, tl.y, size.cx, size.cy, SWP_NOACTIVATE | SWP_NOZORDER);
}

CPageEditItem* CPageEditToolbar::ItemAt(POINT client) const {
    for (const SButton& b : m_buttons)
        if (b.item && b.rect.Contains(client)) return b.item;
    return nullptr;
}

namespace {

// A small line drawing of what a button does: a line with a plus for the
// inserts, a padlock for the locks, a cell with its new half for the splits
// and an arrow towards the neighbour for the merges.
void DrawGlyph(HDC hdc, int32_t action, const RECT& r, COLORREF color) {
    HPEN pen = CreatePen(PS_SOLID, 2, color);
    HGDIOBJ old = SelectObject(hdc, pen);
    const int l = r.left + r.Width() / 5, t = r.top + r.Height() / 5;
    const int rr = r.right - r.Width() / 5, b = r.bottom - r.Height() / 5;
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    auto line = [&](int x0, int y0, int x1, int y1) {
        MoveToEx(hdc, x0, y0, nullptr);
        LineTo(hdc, x1, y1);
    };
    auto box = [&]() {
        line(l, t, rr, t);
        line(rr, t, rr, b);
        line(rr, b, l, b);
        line(l, b, l, t);
    };
    switch (action) {
    case kActionInsertRow:
        line(l, cy, rr, cy);
        line(cx, t, cx, cy - 3);
        line(cx - 3, (t + cy) / 2 - 1, cx + 4, (t + cy) / 2 - 1);
        break;
    case kActionInsertColumn:
        line(cx, t, cx, b);
        line(cx + 3, cy, rr, cy);
        line((cx + rr) / 2 + 1, cy - 4, (cx + rr) / 2 + 1, cy + 3);
        break;
    case kActionLockHorLine:
    case kActionLockVerLine:
        line(l, cy, rr, cy);
        line(rr, cy, rr, b);
        line(rr, b, l, b);
        line(l, b, l, cy);
        line(l + 2, cy, l + 2, t + 1);
        line(l + 2, t + 1, rr - 2, t + 1);
        line(rr - 2, t + 1, rr - 2, cy);
        break;
    case kActionSplitLeft: box(); line((l + rr) / 2, t, (l + rr) / 2, b); line(l, t, (l + rr) / 2, b); break;
    case kActionSplitRight: box(); line((l + rr) / 2, t, (l + rr) / 2, b); line((l + rr) / 2, t, rr, b); break;
    case kActionSplitTop: box(); line(l, (t + b) / 2, rr, (t + b) / 2); line(l, t, rr, (t + b) / 2); break;
    case kActionSplitBottom: box(); line(l, (t + b) / 2, rr, (t + b) / 2); line(l, (t + b) / 2, rr, b); break;
    case kActionMergeLeft: line(rr, cy, l, cy); line(l, cy, l + 5, cy - 5); line(l, cy, l + 5, cy + 5); break;
    case kActionMergeRight: line(l, cy, rr, cy); line(rr, cy, rr - 5, cy - 5); line(rr, cy, rr - 5, cy + 5); break;
    case kActionMergeTop: line(cx, b, cx, t); line(cx, t, cx - 5, t + 5); line(cx, t, cx + 5, t + 5); break;
    case kActionMergeBottom: line(cx, t, cx, b); line(cx, b, cx - 5, b - 5); line(cx, b, cx + 5, b - 5); break;
    default: break;
    }
    SelectObject(hdc, old);
    DeleteObject(pen);
}

}  // namespace

void CPageEditToolbar::OnPaint(HDC hdc, const PAINTSTRUCT&) {
    const RECT r = GetClientRect();
    HBRUSH back = CreateSolidBrush(RGB(48, 48, 48));
    FillRect(hdc, &r, back);
    DeleteObject(back);
    for (const SButton& b : m_buttons) {
        if (!b.item) continue;
        const bool on = b.item->GetStateValue() && b.item->GetStateValue()->GetValue() != 0;
        const bool enabled = b.item->IsEnabled();
        const COLORREF face = !enabled ? RGB(64, 64, 64) : on ? RGB(90, 150, 220) : RGB(96, 96, 96);
        HBRUSH brush = CreateSolidBrush(face);
        RECT inner{b.rect.left + 2, b.rect.top + 2, b.rect.right - 2, b.rect.bottom - 2};
        FillRect(hdc, &inner, brush);
        DeleteObject(brush);
        DrawGlyph(hdc, b.item->GetAction(), inner, enabled ? RGB(235, 235, 235) : RGB(120, 120, 120));
    }
}

void CPageEditToolbar::OnLButtonDown(WPARAM, POINT pt) {
    CPageEditItem* item = ItemAt(pt);
    if (item && item->IsEnabled()) m_page->PostEditItem(item);
}

// ---- grid picker

CPageGridPicker::CPageGridPicker(CGridPage* page, int columns, int rows)
    : m_page(page), m_columns(columns), m_rows(rows) {}

bool CPageGridPicker::Place(POINT centre) {
    const SIZE size{m_columns * kSquare + 4, m_rows * kSquare + 4};
    const POINT tl{centre.x - size.cx / 2, centre.y - size.cy / 2};
    EnsureClass(kPickerClass);
    return CreateEx(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE | WS_EX_TOPMOST, kPickerClass, "", WS_POPUP | WS_VISIBLE,
                    RECT{tl.x, tl.y, tl.x + size.cx, tl.y + size.cy}, GetAncestor(m_page->GetSafeHwnd(), GA_ROOT));
}

void CPageGridPicker::OnPaint(HDC hdc, const PAINTSTRUCT&) {
    const RECT r = GetClientRect();
    HBRUSH back = CreateSolidBrush(RGB(48, 48, 48));
    HBRUSH square = CreateSolidBrush(RGB(150, 150, 150));
    FillRect(hdc, &r, back);
    for (int j = 0; j < m_rows; ++j)
        for (int i = 0; i < m_columns; ++i) {
            RECT s{2 + i * kSquare + 1, 2 + j * kSquare + 1, 2 + (i + 1) * kSquare - 1, 2 + (j + 1) * kSquare - 1};
            FillRect(hdc, &s, square);
        }
    DeleteObject(back);
    DeleteObject(square);
}

void CPageGridPicker::OnLButtonDown(WPARAM, POINT pt) {
    const int columns = (pt.x - 2) / kSquare + 1, rows = (pt.y - 2) / kSquare + 1;
    if (pt.x < 2 || pt.y < 2 || columns > m_columns || rows > m_rows) return;
    // Rebuilding the page deletes this picker: the page does it once the
    // click has been handled.
    CGridPage* page = m_page;
    const int c = columns, r = rows;
    PostMessage(page->GetSafeHwnd(), kRunEditItemMessage, static_cast<WPARAM>(c), static_cast<LPARAM>(r));
}

// ---- page side of edit mode

bool CGridPage::CanShowEditTools() const {
    HWND hwnd = GetSafeHwnd();
    if (!hwnd) return false;
    IGridHost* host = GetGridHost();
    return !host || host->IsMainFrame(GetAncestor(hwnd, GA_ROOT));
}

void CGridPage::BeginEditMode(bool setFlag) {
    if (setFlag) {
        if (m_editMode) return;
        m_editMode = true;
    }
    if (!CanShowEditTools()) return;
    if (m_hovered) ShowHoveredTools();
    BuildLineToolbars();
}

void CGridPage::EndEditMode(bool clearFlag) {
    if (clearFlag) {
        if (!m_editMode) return;
        m_editMode = false;
        m_hovered = nullptr;
    }
    m_lineToolbars.clear();
    m_cellToolbars.clear();
    for (auto& cell : m_cells)
        for (int side = 0; side < 4; ++side) cell->SetEditItem(static_cast<size_t>(side) + 4, nullptr);
    m_pageToolbar.reset();
}

void CGridPage::HideEditToolbars() {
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
    if (!line->GetInsertItem())
        line->SetInsertItem(std::make_unique<CPageEditItem>(std::make_unique<CCGP_InsertLine>(page, line),
                                                            line->IsHorizontal() ? kActionInsertRow
                                                                                 : kActionInsertColumn,
                                                            false, 0));
    return line->GetInsertItem();
}

CPageEditItem* LockItemOf(CGridPage* page, CGridLine* line) {
    if (!line->GetLockItem())
        line->SetLockItem(std::make_unique<CPageEditItem>(std::make_unique<CCGP_LockLine>(page, line),
                                                          line->IsHorizontal() ? kActionLockHorLine
                                                                               : kActionLockVerLine,
                                                          true, line->IsLocked() ? 1 : 0));
    return line->GetLockItem();
}

}  // namespace

void CGridPage::BuildLineToolbars() {
    m_lineToolbars.clear();
    auto add = [&](CGridLine* line, int anchor, POINT at, int alignment,
                   std::initializer_list<CPageEditItem*> items) {
        auto toolbar = std::make_unique<CPageEditToolbar>(this, line, anchor, alignment);
        for (CPageEditItem* item : items) {
            if (item)
                toolbar->AddItem(item);
            else
                toolbar->AddSeparator();
        }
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
    if (m_cells.size() == 1) {
        const SIZE limits = GetGridPickerLimits();
        RECT r = m_hovered->GetRect();
        RectClientToScreen(r);
        auto picker = std::make_unique<CPageGridPicker>(this, limits.cx, limits.cy);
        if (picker->Place({(r.left + r.right) / 2, (r.top + r.bottom) / 2})) m_pageToolbar = std::move(picker);
    }
}

void CGridPage::DropHoveredTools() {
    if (m_hovered) m_hovered->HideEditItems();
    m_pageToolbar.reset();
}

SIZE CGridPage::GetGridPickerLimits() const {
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
    for (HWND w = over; w; w = GetParent(w)) {
        if (w == GetSafeHwnd()) {
            inside = true;
            break;
        }
        if (dynamic_cast<CPageEditToolbar*>(CWindowObject::FromHandle(w)) ||
            dynamic_cast<CPageGridPicker*>(CWindowObject::FromHandle(w))) {
            inside = true;
            break;
        }
    }
    if (!inside) {
        DropHoveredTools();
        m_hovered = nullptr;
        return;
    }
    POINT pt = cursor;
    ScreenToClient(GetSafeHwnd(), &pt);
    const int w = GetWidth(), h = GetHeight();
    if (w <= 0 || h <= 0) return;
    const double x = static_cast<double>(pt.x) / w, y = static_cast<double>(pt.y) / h;
    if (m_hovered && m_hovered->LeftLine()->GetPosition() <= x && x <= m_hovered->RightLine()->GetPosition() &&
        m_hovered->TopLine()->GetPosition() <= y && y <= m_hovered->BottomLine()->GetPosition())
        return;
    CGridCell* cell = CellAtFraction(x, y);
    if (!cell) return;
    DropHoveredTools();
    m_hovered = cell;
    if (CanShowEditTools()) ShowHoveredTools();
}

void CGridPage::PostEditItem(CPageEditItem* item) {
    m_pendingItem = item;
    PostMessage(GetSafeHwnd(), kRunEditItemMessage, 0, 0);
}

bool CGridPage::OwnsEditItem(const CPageEditItem* item) const {
    if (!item) return false;
    for (const auto& line : m_lines)
        if (line->GetInsertItem() == item || line->GetLockItem() == item) return true;
    for (const auto& cell : m_cells)
        for (int side = 0; side < 4; ++side)
            if (cell->GetSplitItem(side) == item || cell->GetMergeItem(side) == item) return true;
    return false;
}

LRESULT CGridPage::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != kRunEditItemMessage) return CPanelContainer::WindowProc(msg, wParam, lParam);
    if (wParam > 0 && lParam > 0) {
        // The grid picker's choice.
        SetGrid(static_cast<int>(wParam), static_cast<int>(lParam));
        return 0;
    }
    CPageEditItem* item = m_pendingItem;
    m_pendingItem = nullptr;
    if (OwnsEditItem(item)) item->Run();
    return 0;
}

// ---- cell side of edit mode

void CGridCell::ShowEditItems() {
    CGridPage* page = m_page;
    auto& toolbars = page->CellToolbars();
    toolbars.clear();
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
    const bool splitH = width > 2 * page->GetMinCellWidth();
    const bool splitV = height > 2 * page->GetMinCellHeight();
    for (int side = 0; side < 4; ++side) {
        GetSplitItem(side)->SetEnabled(side < 2 ? splitH : splitV);
        GetMergeItem(side)->SetEnabled(FindMergeNeighbour(side) != nullptr);
    }
    RECT r = GetRect();
    page->RectClientToScreen(r);
    const int s = page->GetSpacing();
    r = RECT{r.left + s, r.top + s, r.right - s, r.bottom - s};
    struct SPlace {
        int side;
        int alignment;
        bool separator;
    };
    static const SPlace places[4] = {{kSideTop, 1, false}, {kSideLeft, 4, true}, {kSideRight, 8, true},
                                     {kSideBottom, 2, false}};
    for (const SPlace& place : places) {
        auto toolbar = std::make_unique<CPageEditToolbar>(page, nullptr, place.alignment, place.alignment);
        toolbar->AddItem(GetSplitItem(place.side));
        if (place.separator) toolbar->AddSeparator();
        toolbar->AddItem(GetMergeItem(place.side));
        if (toolbar->Place(CPageEditToolbar::AnchorPoint(r, place.alignment))) toolbars.push_back(std::move(toolbar));
    }
}

void CGridCell::HideEditItems() {
    if (!m_page) return;
    m_page->CellToolbars().clear();
}
