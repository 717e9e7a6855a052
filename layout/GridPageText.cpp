// The compact text form of a page and its page commands. Page texts come
// from profiles, the server and collaboration peers: every count must match
// the entries present, every length stay inside the text, every line ID
// name a line, and positions make a sound page; anything else fails.
#include <algorithm>
#include <cstdio>
#include <limits>

#include "layout/DefaultCellPanel.h"
#include "layout/GridCollection.h"
#include "layout/GridHost.h"
#include "layout/GridPage.h"
#include "settings/TextHelpers.h"
#include "settings/XMLDataReader.h"

namespace {

// Positions travel as whole numbers in units of 1/10000 of the page, so 5000 is 0.5. The values 0
// and 10000 are the page edges and are refused for inner lines.
constexpr int32_t kMaxPosition = 10000;

// A cursor over the text; every read checks the end.
struct SCursor {
    // A view, not a copy: the characters must outlive the cursor.
    std::string_view text;
    size_t pos = 0;

    bool AtEnd() const { return pos >= text.size(); }
    // The '\0' at the end matches none of the syntax characters, so Take and the marker checks
    // fail there without an end test of their own.
    char Peek() const { return AtEnd() ? '\0' : text[pos]; }
    bool Take(char c) {
        if (Peek() != c) return false;
        ++pos;
        return true;
    }
    void SkipBlanks() {
        while (!AtEnd() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r' || text[pos] == '\n')) ++pos;
    }
    // "%lu ": digits and exactly one blank; at most int32's range.
    bool Unsigned(int32_t& out) {
        // A minus is refused here, before the shared parser sees it.
        if (Peek() == '-') return false;
        std::string_view rest = text.substr(pos);
        const bool ok = ParseDecimalInt(rest, out);
        // The parser shortens rest from the front, so the difference in sizes is the new position.
        // It is taken over on failure too.
        pos = text.size() - rest.size();
        return ok;
    }
    // "%d" as scanf reads it: blanks, an optional sign, digits.
    bool Signed(int32_t& out) {
        SkipBlanks();
        bool negative = false;
        // Either sign is consumed, but just '-' sets the flag.
        if (Peek() == '-' || Peek() == '+') negative = text[pos++] == '-';
        int64_t v = 0;
        size_t start = pos;
        while (!AtEnd() && text[pos] >= '0' && text[pos] <= '9') {
            v = v * 10 + (text[pos] - '0');
            // Checked after each digit, so the 64-bit value cannot overflow however long the digit
            // run is. The limit applies to the magnitude, so -2147483647 is the lowest value
            // accepted.
            if (v > std::numeric_limits<int32_t>::max()) return false;
            ++pos;
        }
        if (pos == start) return false;
        out = static_cast<int32_t>(negative ? -v : v);
        return true;
    }
    // A length ("%lu ") and exactly that many bytes.
    bool Text(std::string& out) {
        if (Peek() == '-') return false;
        std::string_view rest = text.substr(pos);
        const bool ok = ReadTextField(rest, out);
        pos = text.size() - rest.size();
        return ok;
    }
};

// The trailing blank is part of the format: it ends the digits, and the next number or the bytes
// of a field start right after it.
void AppendUnsigned(std::string& text, unsigned long value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lu ", value);
    text += buffer;
}

// The length comes first, so a field may hold blanks, brackets or any other byte without escaping.
// "image" becomes "5 image", and the next item follows with no separator.
void AppendText(std::string& text, const std::string& field) {
    AppendUnsigned(text, field.size());
    text += field;
}

struct SLineEntry {
    int32_t id;
    int32_t position;
};

// "(" n, then entries up to ")"; exactly n of them.
bool ReadLineList(SCursor& c, std::vector<SLineEntry>& out) {
    int32_t n = 0;
    if (!c.Take('(') || !c.Unsigned(n)) return false;
    while (c.Peek() != ')') {
        SLineEntry e{};
        if (!c.Unsigned(e.id) || !c.Unsigned(e.position)) return false;
        out.push_back(e);
        // Stops at the first surplus entry, so the list never grows more than one past the
        // announced count.
        if (out.size() > static_cast<size_t>(n)) return false;
    }
    c.Take(')');
    if (out.size() != static_cast<size_t>(n)) return false;
    // IDs below 2 are refused for inner lines as well as positions on or beyond the page edges.
    for (const SLineEntry& e : out)
        if (e.id < 2 || e.position <= 0 || e.position >= kMaxPosition) return false;  // inner lines lie inside
    std::vector<int32_t> ids;
    for (const SLineEntry& e : out) ids.push_back(e.id);
    std::sort(ids.begin(), ids.end());
    // After the sort equal IDs are neighbours. A duplicate would leave it open which line a cell
    // entry means, so it fails the whole list.
    return std::adjacent_find(ids.begin(), ids.end()) == ids.end();
}

}  // namespace

// Appends to the text without clearing it. The layout is a 0, the horizontal lines, the vertical
// lines, the cells and a command text; ApplyTextBody reads the same order. The mode is passed on
// to the panels and has no effect on the layout part.
void CGridPage::WriteText(std::string& text, int mode) {
    if (m_cells.empty()) {
        text += "*";
        return;
    }
    // Must come before any ID is written. ApplyTextBody renumbers too before an update, so the IDs
    // in the text can be found again on the page.
    Renumber();
    text += "(";
    AppendUnsigned(text, 0);
    // The two lists carry no label; the reader tells them apart by this order, horizontal first.
    for (const std::vector<CGridLine*>* lines : {&m_horizontal, &m_vertical}) {
        std::vector<CGridLine*> sorted(lines->begin(), lines->end());
        std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->GetId() < b->GetId(); });
        text += "(";
        // The two borders are left out of the count, as the loop below skips them. Two columns
        // have three vertical lines, so the count is 1.
        AppendUnsigned(text, sorted.size() >= 2 ? sorted.size() - 2 : 0);
        for (CGridLine* line : sorted) {
            if (line == m_leftBorder || line == m_rightBorder || line == m_topBorder || line == m_bottomBorder) continue;
            AppendUnsigned(text, static_cast<unsigned long>(line->GetId()));
            // The cast cuts off the rest: a line at one third is written as 3333 and comes back as
            // 0.3333.
            AppendUnsigned(text, static_cast<unsigned long>(line->GetPosition() * kMaxPosition));
        }
        text += ")";
    }
    text += "(";
    AppendUnsigned(text, m_cells.size());
    for (auto& cell : m_cells) {
        AppendUnsigned(text, static_cast<unsigned long>(cell->GetId()));
        AppendUnsigned(text, static_cast<unsigned long>(cell->LeftLine()->GetId()));
        AppendUnsigned(text, static_cast<unsigned long>(cell->RightLine()->GetId()));
        AppendUnsigned(text, static_cast<unsigned long>(cell->TopLine()->GetId()));
        AppendUnsigned(text, static_cast<unsigned long>(cell->BottomLine()->GetId()));
        std::string kind, state;
        bool content = false;
        // With deferred content the kind and state are held as text on the cell, so they are
        // written back from there. An empty state text makes the cell count as empty.
        if (m_deferContent) {
            content = !cell->GetStateText().empty();
            kind = cell->GetKindText();
            state = cell->GetStateText();
        } else if (ICellPanel* panel = cell->GetContent()) {
            kind = panel->GetKindName();
            // The panel decides by its result whether it is stored; on false the cell is written
            // as empty, whatever kind was set above.
            content = panel->WriteState(state, mode);
        } else if (cell->GetDefaultPanel() && !cell->GetDefaultPanel()->GetStoredStateLine().empty()) {
            kind = "image";
            state = cell->GetDefaultPanel()->GetStoredStateLine();
            content = true;
        }
        if (content) {
            text += "i";
            AppendText(text, kind);
            AppendText(text, state);
        } else {
            text += "v";
        }
    }
    text += ")";
    // A command text of length zero. The reader expects this field even when there are no
    // commands.
    AppendUnsigned(text, 0);
    text += ")";
}

// The short empty forms give a single cell. For other texts a failure can come after lines and
// cells were already changed, so the page is cleared and the host told of a 1 by 1 grid. This
// holds for a failed update too: the earlier content is not restored.
bool CGridPage::ApplyText(std::string_view text, const SPageApplyOptions* options) {
    const SPageApplyOptions opts = options ? *options : SPageApplyOptions{};
    if (text.empty() || text == "()" || text == "( )") return SetGrid(1, 1);
    if (!m_leftBorder) return false;
    if (ApplyTextBody(text, opts)) return true;
    ClearPage();
    if (IGridHost* host = GetGridHost()) host->SetGridMode(1, 1);
    return false;
}

// Returns false at the first mismatch and leaves the page as it stands at that point; ApplyText
// does the cleaning up, so call it through there.
bool CGridPage::ApplyTextBody(std::string_view text, const SPageApplyOptions& opts) {
    SCursor c{text};
    while (c.Peek() == '*') ++c.pos;
    // The text names lines and cells as this page last wrote them.
    if (opts.update)
        Renumber();
    else
        ClearPage();
    c.SkipBlanks();
    if (!c.Take('(')) return false;
    // A '<' after the bracket means the tag form. It replaces the page even when an update was
    // asked for, hence the second ClearPage.
    if (c.Peek() == '<') {
        const std::string xml(text.substr(c.pos));
        CXMLDataReader reader(xml);
        ClearPage();
        m_readingTags = true;
        reader.ReadElement(this);
        m_readingTags = false;
        DropUnusedLines();
        // Links and layout come after this check, so they work on a page whose cells lie properly
        // between their lines.
        if (reader.GetError() != kDataErrorNone || !IsSound()) return false;
        for (auto& cell : m_cells) cell->ResolveLink();
        LayoutAll();
        if (GetSafeHwnd()) InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
        return true;
    }
    int32_t version = 0;
    if (!c.Unsigned(version) || version != 0) return false;
    std::vector<SLineEntry> hor, ver;
    if (!ReadLineList(c, hor) || !ReadLineList(c, ver)) return false;
    if (opts.update) {
        // The 2 stands for the borders, which the text does not list. An update needs the same
        // line IDs and counts as the page has; the positions in the text are range-checked but not
        // applied.
        if (m_horizontal.size() != hor.size() + 2 || m_vertical.size() != ver.size() + 2) return false;
        for (const SLineEntry& e : hor)
            if (!FindLine(true, e.id)) return false;
        for (const SLineEntry& e : ver)
            if (!FindLine(false, e.id)) return false;
    } else {
        // After ClearPage just the two borders of each direction may be left. The new lines take
        // the IDs of the text, because the cell entries below refer to them.
        if (m_horizontal.size() != 2 || m_vertical.size() != 2) return false;
        for (const SLineEntry& e : hor)
            CGridLine::Create(this, true, static_cast<double>(e.position) / kMaxPosition, false)->SetId(e.id);
        for (const SLineEntry& e : ver)
            CGridLine::Create(this, false, static_cast<double>(e.position) / kMaxPosition, false)->SetId(e.id);
    }
    auto byId = [](auto* a, auto* b) { return a->GetId() < b->GetId(); };
    std::stable_sort(m_horizontal.begin(), m_horizontal.end(), byId);
    std::stable_sort(m_vertical.begin(), m_vertical.end(), byId);

    // Cells.
    int32_t count = 0;
    if (!c.Take('(') || !c.Unsigned(count)) return false;
    if (!opts.update && !m_cells.empty()) return false;
    int32_t read = 0;
    std::vector<int32_t> seen;
    while (c.Peek() != ')' && !c.AtEnd()) {
        int32_t id = 0, l = 0, r = 0, t = 0, b = 0;
        if (!c.Unsigned(id) || !c.Unsigned(l) || !c.Unsigned(r) || !c.Unsigned(t) || !c.Unsigned(b)) return false;
        CGridLine* left = FindLine(false, l);
        CGridLine* right = FindLine(false, r);
        CGridLine* top = FindLine(true, t);
        CGridLine* bottom = FindLine(true, b);
        if (!left || !right || !top || !bottom) return false;
        // Written as a negated "less than" so that equal positions fail as well: each cell needs a
        // width and a height above zero.
        if (!(left->GetPosition() < right->GetPosition()) || !(top->GetPosition() < bottom->GetPosition()))
            return false;
        if (std::find(seen.begin(), seen.end(), id) != seen.end()) return false;
        seen.push_back(id);
        CGridCell* cell = nullptr;
        if (opts.update) {
            // An update finds the cell by its lines; the entry's own ID serves just for the
            // duplicate check. If the lookup gives nothing or the page itself, a cell with exactly
            // these four lines is searched.
            IGridCell* found = left->FindCell(true, top, bottom);
            if (!found || found->IsOuter()) {
                for (auto& candidate : m_cells)
                    if (candidate->LeftLine() == left && candidate->RightLine() == right &&
                        candidate->TopLine() == top && candidate->BottomLine() == bottom)
                        found = candidate.get();
            }
            if (!found || found->IsOuter()) return false;
            // The cast relies on the check above: the page is an IGridCell too, but reports itself
            // as outer and has been sorted out.
            cell = static_cast<CGridCell*>(found);
        } else {
            auto made = std::make_unique<CGridCell>(this, left, right, top, bottom, id);
            cell = made.get();
            m_cells.push_back(std::move(made));
        }
        const char what = c.Peek();
        ++c.pos;
        if (what == 'v') {
            // A newly made cell has nothing to clear, so this matters for updates.
            if (opts.update) cell->ClearContent();
        } else if (what == 'i') {
            std::string kind, state;
            if (!c.Text(kind) || !c.Text(state)) return false;
            // The text is stored on the cell in both cases; while the page defers content, no
            // panel is created here. Compatible content is kept just when updating.
            cell->SetDeferredContent(kind, state);
            if (!m_deferContent) cell->CreateContent(kind, state, opts.update && opts.keepCompatible);
        } else {
            return false;
        }
        if (++read > count) return false;
    }
    // Surplus entries fail inside the loop, missing ones here.
    if (!c.Take(')') || read != count) return false;
    std::stable_sort(m_cells.begin(), m_cells.end(),
                     [](const auto& a, const auto& b) { return a->GetId() < b->GetId(); });
    if (!IsSound()) return false;

    std::string commands;
    if (!c.Text(commands) || !c.Take(')')) return false;
    // Commands run once the page is known to be sound, and before the layout, since they may move
    // lines or replace the whole grid.
    ApplyPageCommands(commands);
    for (auto& cell : m_cells) cell->Layout();
    if (GetSafeHwnd()) InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
    return true;
}

// Each record is a three-letter key, a value and a "?". A record with an unknown key or a bad
// value is skipped and the run goes on, so earlier commands stay in effect.
void CGridPage::ApplyPageCommands(std::string_view commands) {
    SCursor c{commands};
    const int w = GetWidth(), h = GetHeight();
    // Limits the grid to panels of minimum size plus spacing on both sides. With 180 and 2, a page
    // 1000 wide takes 1000 / 184 = 5 columns. A page without a size allows 1.
    const int maxColumns = std::max(1, w > 0 ? w / (m_minPanelSize + 2 * m_spacing) : 1);
    const int maxRows = std::max(1, h > 0 ? h / (m_minPanelSize + 2 * m_spacing) : 1);
    auto gridFits = [&](int32_t columns, int32_t rows) {
        return columns >= 1 && rows >= 1 && columns <= maxColumns && rows <= maxRows;
    };
    while (!c.AtEnd()) {
        if (c.text.size() - c.pos < 3) break;
        const std::string_view key = c.text.substr(c.pos, 3);
        c.pos += 3;
        const size_t end = c.text.find('?', c.pos);
        if (end == std::string_view::npos) break;  // a record without its "?" ends the run
        // The view is cut before the "?", so no value can read into the next record. The main
        // cursor moves on before the value is read, which lets a bad record simply continue.
        SCursor value{c.text.substr(0, end), c.pos};
        c.pos = end + 1;
        if (key == "lmo") {
            const char kind = value.Peek();
            ++value.pos;
            int32_t id = 0, position = 0;
            if ((kind != 'h' && kind != 'v') || !value.Signed(id) || !value.Signed(position)) continue;
            if (position <= 0 || position >= kMaxPosition) continue;
            CGridLine* line = FindLine(kind == 'h', id);
            if (!line || line == m_leftBorder || line == m_rightBorder || line == m_topBorder || line == m_bottomBorder)
                continue;
            // Never past a neighbour: every cell on both sides keeps a size.
            const double p = static_cast<double>(position) / kMaxPosition;
            // The comparisons are strict: between neighbours at 0.25 and 0.75, 7499 is taken and
            // 7500 refused. Outer cells are passed over, as they have no size to keep.
            bool fits = true;
            for (IGridCell* cell : line->CellsBefore())
                if (!cell->IsOuter() && !(line->NearLineOf(cell)->GetPosition() < p)) fits = false;
            for (IGridCell* cell : line->CellsAfter())
                if (!cell->IsOuter() && !(p < line->FarLineOf(cell)->GetPosition())) fits = false;
            if (fits) line->SetPosition(p);
        } else if (key == "spb") {
            int32_t id = 0;
            if (!value.Signed(id)) continue;
            value.SkipBlanks();
            const char what = value.Peek();
            ++value.pos;
            CGridCell* cell = FindCellById(id);
            if (!cell) continue;
            if (what == 'n') {
                cell->ClearContent();
            } else if (what == 'i') {
                std::string kind, state;
                if (!value.Text(kind) || !value.Text(state)) continue;
                cell->CreateContent(kind, state, false);
            }
        } else if (key == "spn") {
            int32_t columns = 0, rows = 0;
            if (value.Signed(columns) && value.Signed(rows) && gridFits(columns, rows)) SetGrid(columns, rows);
        } else if (key == "sp2") {
            if (value.AtEnd()) continue;
            // The column count is the raw value of one byte, not a digit: a byte of value 3
            // followed by "2" means 3 columns and 2 rows. The unsigned cast keeps bytes above 127
            // from turning negative.
            const int32_t columns = static_cast<unsigned char>(value.text[value.pos++]);
            int32_t rows = 0;
            if (value.Signed(rows) && gridFits(columns, rows)) SetGrid(columns, rows);
        } else if (key == "mvo") {
            int32_t id = 0;
            if (!value.Signed(id)) continue;
            value.SkipBlanks();
            if (value.AtEnd()) continue;
            // "mvo4 t?" passes true for cell 4; any other letter passes false.
            if (CGridCell* cell = FindCellById(id)) cell->ShowDefaultPanel(value.Peek() == 't');
        }
    }
    if (GetSafeHwnd()) InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
}
