/*
 * Keeps the lines of a page grid and the cells that touch them, and moves, inserts and searches
 * along that net. A line lists the cells before and after it; from a cell the code steps to the
 * parallel line on its other side, and hit tests, the search for an empty cell and the chains all
 * walk this way. For a drag, BuildDragChains is called first and its result is handed to each
 * MoveTo. Both dragging and inserting rescale the lines of a chain towards its last line, which
 * stays in place.
 */
#include "layout/GridLine.h"

#include <algorithm>
#include <cmath>

#include "layout/GridHost.h"
#include "layout/PageEdit.h"
#include "settings/TagLookUpTable.h"

namespace {

enum : int32_t { kTagPosition = 1, kTagLocked = 2, kTagId = 3 };

// Several names lead to one tag, so "Position", "Pos" and "P" all set the position when read.
SStringTagLookUpTable& LineTable() {
    static SStringTagLookUpTable table{{kTagPosition, "Position"}, {kTagPosition, "Pos"}, {kTagPosition, "P"},
                                       {kTagLocked, "Locked"},     {kTagLocked, "L"},     {kTagId, "ID"}};
    return table;
}

}  // namespace

CGridLine::CGridLine(IPageLayout* page, double position, bool locked)
    : m_position(position), m_locked(locked), m_page(page) {}

CGridLine::~CGridLine() = default;

CGridLine* CGridLine::Create(IPageLayout* page, bool horizontal, double position, bool locked) {
    std::unique_ptr<CGridLine> line;
    if (horizontal)
        line = std::make_unique<CGridHorLine>(page, position, locked);
    else
        line = std::make_unique<CGridVerLine>(page, position, locked);
    // The pointer is taken before the move, which empties the unique_ptr; from then on the page
    // owns the line.
    CGridLine* raw = line.get();
    page->AddLine(std::move(line));
    return raw;
}

ITagLookUpTableBase* CGridLine::GetTable(int) { return &LineTable(); }

void CGridLine::OnElement(IDataReader& reader, int32_t tag) {
    switch (tag) {
    case kTagPosition: m_position = reader.ReadDouble(); break;
    case kTagLocked: m_locked = reader.ReadUInt32() != 0; break;
    case kTagId: m_id = static_cast<int32_t>(reader.ReadUInt32()); break;
    default: break;
    }
}

void CGridLine::Write(IDataWriter& writer) {
    writer.BeginElement(kTagId);
    // The ID passes through unsigned and back on reading, so a negative one survives the round
    // trip.
    writer.WriteUInt32(static_cast<uint32_t>(m_id));
    writer.EndElement();
    writer.BeginElement(kTagLocked);
    writer.WriteUInt32(m_locked ? 1 : 0);
    writer.EndElement();
    writer.BeginElement(kTagPosition);
    writer.WriteDouble(m_position);
    writer.EndElement();
}

RECT CGridHorLine::GetRect(bool toScreen) const {
    const int y = GetPixel();
    // The rectangle has no height: top and bottom are the same pixel, and callers that need an
    // area must widen it.
    RECT r{0, y, GetPage()->GetWidth(), y};
    if (toScreen) GetPage()->RectClientToScreen(r);
    return r;
}

RECT CGridVerLine::GetRect(bool toScreen) const {
    const int x = GetPixel();
    RECT r{x, 0, x, GetPage()->GetHeight()};
    if (toScreen) GetPage()->RectClientToScreen(r);
    return r;
}

// Cells on both sides share this edge, so both lists are invalidated. Nothing here checks the new
// position against neighbouring lines; callers keep the order.
void CGridLine::SetPosition(double position) {
    if (position == m_position) return;
    m_position = position;
    for (IGridCell* cell : m_before) cell->Invalidate();
    for (IGridCell* cell : m_after) cell->Invalidate();
}

void CGridLine::AddCell(bool after, IGridCell* cell) {
    auto& list = after ? m_after : m_before;
    // A cell is listed once per side, however often it is added.
    if (std::find(list.begin(), list.end(), cell) == list.end()) list.push_back(cell);
}

// Taking away the last cell of both sides ends the line's life, so a caller must not touch the
// line afterwards unless another cell is known to remain. A cell that isn't listed changes
// nothing, even on a line without cells.
void CGridLine::RemoveCell(bool after, IGridCell* cell) {
    auto& list = after ? m_after : m_before;
    auto it = std::find(list.begin(), list.end(), cell);
    if (it == list.end()) return;
    list.erase(it);
    if (m_before.empty() && m_after.empty()) m_page->RemoveLine(this);  // deletes this
}

void CGridLine::SetInsertItem(std::unique_ptr<CPageEditItem> item) { m_insertItem = std::move(item); }
void CGridLine::SetLockItem(std::unique_ptr<CPageEditItem> item) { m_lockItem = std::move(item); }

IGridCell* CGridLine::FindCell(bool after, const CGridLine* start, const CGridLine* end) const {
    for (IGridCell* cell : after ? m_after : m_before)
        if (StartLineOf(cell) == start && EndLineOf(cell) == end) return cell;
    return nullptr;
}

// Looks only at the cells before the line, outer ones included. Without such cells the result is
// 2.0, and MaxEnd gives -1.0, so a line of this kind passes the extent test in BuildChain whatever
// the limits are.
double CGridLine::MinStart() const {
    double v = 2.0;
    for (const IGridCell* cell : m_before) v = std::min(v, StartLineOf(cell)->GetPosition());
    return v;
}

double CGridLine::MaxEnd() const {
    double v = -1.0;
    for (const IGridCell* cell : m_before) v = std::max(v, EndLineOf(cell)->GetPosition());
    return v;
}

IGridCell* CGridLine::HitTest(double x, double y) {
    // Each step moves to a line strictly farther along the axis, so a sound
    // page ends the walk; the bound keeps a damaged one from looping.
    CGridLine* line = this;
    for (int steps = 0; steps < 100000 && line; ++steps) {
        const double across = line->IsHorizontal() ? y : x;
        const double along = line->IsHorizontal() ? x : y;
        const bool after = across >= line->m_position;
        IGridCell* found = nullptr;
        for (IGridCell* cell : after ? line->m_after : line->m_before) {
            if (cell->IsOuter()) continue;
            // The start counts as inside and the end doesn't, so a point on the border of two
            // neighbours belongs to the later one.
            if (line->StartLineOf(cell)->m_position <= along && along < line->EndLineOf(cell)->m_position) {
                found = cell;
                break;
            }
        }
        if (!found) return nullptr;
        CGridLine* next = after ? line->FarLineOf(found) : line->NearLineOf(found);
        if (after ? across < next->m_position : across >= next->m_position) return found;
        if (next == line) return nullptr;
        line = next;
    }
    return nullptr;
}

IGridCell* CGridLine::FindEmptyCell(bool after) const { return FindEmptyCellAt(after, 0); }

// Searches depth first: an empty cell at this line wins over those farther away, and among several
// the one with the lowest start is taken. Only then does the search pass through the filled cells
// to the lines behind them, in ascending position for either side. The depth limit ends the
// recursion on a net that loops.
IGridCell* CGridLine::FindEmptyCellAt(bool after, int depth) const {
    if (depth > 1000) return nullptr;
    const auto& list = after ? m_after : m_before;
    IGridCell* best = nullptr;
    for (IGridCell* cell : list) {
        if (cell->IsOuter() || !cell->IsEmpty()) continue;
        if (!best || StartLineOf(cell)->m_position < StartLineOf(best)->m_position) best = cell;
    }
    if (best) return best;
    std::vector<CGridLine*> next;
    for (IGridCell* cell : list) {
        if (cell->IsOuter() || cell->IsEmpty()) continue;
        CGridLine* far = after ? FarLineOf(cell) : NearLineOf(cell);
        if (far != this && std::find(next.begin(), next.end(), far) == next.end()) next.push_back(far);
    }
    std::stable_sort(next.begin(), next.end(),
                     [](const CGridLine* a, const CGridLine* b) { return a->m_position < b->m_position; });
    for (CGridLine* line : next)
        if (IGridCell* cell = line->FindEmptyCellAt(after, depth + 1)) return cell;
    return nullptr;
}

// Collects the lines reached from this one on one side, this line first at depth 0. A line
// qualifies if it is unlocked and its extent lies within this line's. Qualifying lines go directly
// behind the line being walked and are walked next; the others wait at the tail, nearest first.
// The last entry is the anchor that InsertLine and MoveTo leave in place. With lines at 0, 0.5 and
// 1 in one row, the chain after 0.5 is 0.5, 1.
LineChain CGridLine::BuildChain(bool after) {
    const double a = MinStart(), b = MaxEnd();
    auto qualifies = [a, b](const CGridLine* l) { return !l->m_locked && l->MinStart() >= a && l->MaxEnd() <= b; };
    auto distance = [this](const CGridLine* l) { return std::fabs(l->m_position - m_position); };
    auto contains = [](const LineChain& chain, const CGridLine* l) {
        return std::any_of(chain.begin(), chain.end(), [l](const SChainLink& e) { return e.line == l; });
    };
    LineChain chain{{this, 0, true}};
    for (size_t i = 0; i < chain.size(); ++i) {
        // The entry is copied because the insertions below can move the vector's storage.
        const SChainLink walked = chain[i];
        // A last entry that doesn't qualify is the anchor, and the walk doesn't go past it.
        if (i == chain.size() - 1 && chain.size() > 1 && !walked.qualifies) break;
        // Cells are copied: the walk does not change them, but the list is the line's own.
        const std::vector<IGridCell*> cells = after ? walked.line->m_after : walked.line->m_before;
        for (IGridCell* cell : cells) {
            if (cell->IsOuter()) continue;
            CGridLine* far = after ? walked.line->FarLineOf(cell) : walked.line->NearLineOf(cell);
            if (contains(chain, far)) continue;
            const SChainLink link{far, walked.depth + 1, qualifies(far)};
            if (link.qualifies) {
                chain.insert(chain.begin() + static_cast<std::ptrdiff_t>(i) + 1, link);
                continue;
            }
            size_t j = chain.size();
            while (j - 1 > i) {
                const SChainLink& e = chain[j - 1];
                if (e.qualifies || distance(e.line) < distance(far)) break;
                --j;
            }
            chain.insert(chain.begin() + static_cast<std::ptrdiff_t>(j), link);
        }
    }
    return chain;
}

// Puts a new unlocked line beside this one and a new cell between the two for each inner cell of
// that side. If the position equals this line's own, the new cells have no extent until the caller
// moves the lines apart.
CGridLine* CGridLine::InsertParallel(bool after, double position) {
    CGridLine* line = Create(m_page, IsHorizontal(), position, false);
    // The loop runs over a copy, so cells joining or leaving the line meanwhile don't disturb it.
    const std::vector<IGridCell*> cells = after ? m_after : m_before;
    for (IGridCell* cell : cells) {
        if (cell->IsOuter()) continue;
        if (IsHorizontal()) {
            if (after)
                m_page->NewCell(cell->LeftLine(), cell->RightLine(), this, line);
            else
                m_page->NewCell(cell->LeftLine(), cell->RightLine(), line, this);
        } else {
            if (after)
                m_page->NewCell(this, line, cell->TopLine(), cell->BottomLine());
            else
                m_page->NewCell(line, this, cell->TopLine(), cell->BottomLine());
        }
        // The old cell now ends at the new line on this line's side.
        const int side = IsHorizontal() ? (after ? kSideTop : kSideBottom) : (after ? kSideLeft : kSideRight);
        cell->SetSideLine(side, line);
    }
    return line;
}

// Adds a row or column and makes room by shrinking both sides in the same proportion. If the
// wanted side is the outside of the page, the other side is used. Null means that no line was
// added and none was moved.
CGridLine* CGridLine::InsertLine(bool after) {
    auto outerSide = [this](bool side) {
        const auto& list = side ? m_after : m_before;
        return list.empty() || list.front()->IsOuter();
    };
    if (outerSide(after)) {
        after = !after;
        if (outerSide(after)) return nullptr;
    }
    // Both chains are built before the insertion, so the new line and its cells don't count in the
    // depths.
    LineChain before = BuildChain(false);
    LineChain afterChain = BuildChain(true);
    const int c = before.back().depth, d = afterChain.back().depth;
    if (c == 0 && d == 0) return nullptr;
    CGridLine* line = InsertParallel(after, m_position);
    (after ? afterChain : before).front().line = line;
    // With lines at 0, 0.5 and 1, an insertion at 0.5 has c = d = 1 and g = 1/3: this line goes to
    // 1/3 and the new one to 2/3, giving three equal parts.
    const double g = 1.0 / (c + d + 1);
    for (LineChain* chain : {&before, &afterChain}) {
        if (chain->back().depth <= 0) continue;
        const double h = chain->back().line->m_position;
        for (size_t i = 0; i + 1 < chain->size(); ++i) {
            CGridLine* l = (*chain)[i].line;
            l->SetPosition(h + (l->m_position - h) * (1.0 - g));
        }
    }
    if (IGridHost* host = GetGridHost()) host->ForgetCurrentLayout();
    return line;
}

// The start position is kept because MoveTo picks the side to compress by it, not by the line's
// present place. The chains hold plain pointers, so they must not outlive a change of the page's
// lines.
SDragChains CGridLine::BuildDragChains() { return SDragChains{BuildChain(false), BuildChain(true), m_position}; }

void CGridLine::MoveTo(double x, SDragChains& chains) {
    const double p = m_position;
    LineChain& compressed = x < chains.start ? chains.before : chains.after;
    if (compressed.size() < 2) return;
    const bool compressedAfter = &compressed == &chains.after;
    const double h = compressed.back().line->m_position;
    // A line already on its anchor has no distance to scale, and the division below would be by
    // zero.
    if (p == h) return;
    double r = (x - h) / (p - h);
    const double m = GetMinCellSize();
    for (size_t i = 0; i + 1 < compressed.size(); ++i) {
        CGridLine* e = compressed[i].line;
        for (IGridCell* cell : compressedAfter ? e->m_after : e->m_before) {
            if (cell->IsOuter()) continue;
            const double extent = FarLineOf(cell)->m_position - NearLineOf(cell)->m_position;
            // Raising r keeps cells from shrinking below the minimum. With p = 0.5, h = 1, x =
            // 0.95 and a minimum of 0.1, r is 0.1; a cell of extent 0.5 raises it to 0.2, and the
            // line stops at 0.9.
            if (extent > 0 && extent * r < m) r = std::max(r, m / extent);
        }
    }
    x = h + (p - h) * r;
    // New places come from the positions before this move; the dragged line
    // heads both chains and is placed once.
    std::vector<std::pair<CGridLine*, double>> moves{{this, x}};
    for (LineChain* chain : {&chains.before, &chains.after}) {
        if (chain->size() < 2) continue;
        const double anchor = chain->back().line->m_position;
        if (p == anchor) continue;
        // The limited x also drives the side that grows: going from 0.5 to 0.9 with the anchor at
        // 0 gives a scale of 1.8, so a line at 0.25 moves to 0.45.
        const double scale = (x - anchor) / (p - anchor);
        for (size_t i = 1; i + 1 < chain->size(); ++i) {
            CGridLine* l = (*chain)[i].line;
            moves.emplace_back(l, anchor + (l->m_position - anchor) * scale);
        }
    }
    for (const auto& [line, position] : moves) line->SetPosition(position);
}
