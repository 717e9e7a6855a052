/*
 * Shares mouse pointers between the members of a session: it samples this viewer's pointer, sends
 * the samples in batches and plays back the batches of others. DescribePointer writes a position
 * as a text record, SamplePointer queues it when it changed and SendQueued joins the queue into
 * one "send" text. On the way in, OnReceive fills the sender's ring, Step takes records out at the
 * timer's pace and ShowAt stores the area that DrawPeerCursors paints. Two timers on a hidden
 * window drive this by queueing commands on the connection. Sampling, sending and drawing need the
 * state kJoined.
 */
#include "collaboration/CursorOutlet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "collaboration/AppOutlet.h"
#include "collaboration/CollabSession.h"
#include "layout/DefaultCellPanel.h"
#include "layout/GridCell.h"
#include "layout/GridCollection.h"
#include "layout/GridPage.h"
#include "layout/ImageCellPanel.h"
#include "layout/PanelDescription.h"
#include "platform/Display.h"
#include "platform/Graphics.h"
#include "platform/MessageQueue.h"
#include "platform/Messages.h"
#include "platform/Window.h"
#include "settings/TextHelpers.h"
#include "stream/CollabConnection.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"
#include "widgets/PngResourceCache.h"

// ------------------------------------------------------------------ ring

void CTextRing::Reset(int capacity) {
    // At least one slot, because Push and Pop take positions modulo the capacity.
    m_texts.assign(size_t(std::max(capacity, 1)), std::string());
    m_newest = -1;
    m_count = 0;
}

// A full ring overwrites its oldest text: the count stays at the capacity while m_newest moves on,
// which also moves the start that Pop works out.
void CTextRing::Push(std::string text) {
    const int capacity = Capacity();
    m_newest = (m_newest + 1) % capacity;
    m_texts[size_t(m_newest)] = std::move(text);
    m_count = std::min(m_count + 1, capacity);
}

std::string CTextRing::Pop() {
    if (m_count <= 0) return {};
    const int capacity = Capacity();
    // The oldest slot is derived from the newest and the count. With capacity 5, newest 1 and
    // count 3 it is (1 - 3 + 1) = -1, wrapped to slot 4; the texts lie in 4, 0 and 1. Adding the
    // capacity is needed because % keeps the negative sign.
    const int oldest = ((m_newest - m_count + 1) % capacity + capacity) % capacity;
    --m_count;
    return std::move(m_texts[size_t(oldest)]);
}

// ------------------------------------------------------------------ window

// Never shown; its timers post the connection's two cursor commands.
class CCursorOutlet::CTimerWindow final : public CWindowObject {
public:
    explicit CTimerWindow(CCursorOutlet& outlet) : m_outlet(outlet) {}

protected:
    // The timer does no work itself; it queues a command on the connection, and without a
    // connection the tick is lost.
    void OnTimer(UINT_PTR id) override {
        CCollabConnection* connection = m_outlet.Connection();
        if (!connection) return;
        if (id == kSendTimer) connection->QueueCursorTick2();
        else if (id == kStepTimer) connection->QueueCursorTick();
    }
    void OnDestroy() override {
        KillTimer(GetSafeHwnd(), kSendTimer);
        KillTimer(GetSafeHwnd(), kStepTimer);
        Default();
    }

private:
    CCursorOutlet& m_outlet;
};

CCursorOutlet::CCursorOutlet(CCollabConnection& connection, CCollabSession& session)
    : CCollabOutlet(connection), m_session(session) {}

CCursorOutlet::~CCursorOutlet() {
    // The window holds a reference to this outlet, so it is destroyed while the outlet still
    // exists.
    if (m_window && m_window->GetSafeHwnd()) DestroyWindow(m_window->GetSafeHwnd());
}

bool CCursorOutlet::CreateWindowForTimers() {
    // May be called again: a window that still stands is kept.
    if (m_window && m_window->GetSafeHwnd()) return true;
    CWindowObject::EnsureClass("QvCursorOutlet");
    m_window = std::make_unique<CTimerWindow>(*this);
    if (!m_window->CreateEx(WS_EX_TOOLWINDOW, "QvCursorOutlet", "", WS_POPUP, RECT{0, 0, 10, 10}, nullptr)) {
        // Dropping the object makes TimerWindow return null, so StartTimers then sets no timer.
        m_window.reset();
        return false;
    }
    return true;
}

HWND CCursorOutlet::TimerWindow() const { return m_window ? m_window->GetSafeHwnd() : nullptr; }

void CCursorOutlet::StartTimers() {
    // Samples and the pending hide belong to the time before the start. Forgetting the last sample
    // lets an unmoved pointer be sent again.
    m_outgoing.Clear();
    m_hidePending = 0;
    m_lastSampled.clear();
    for (auto& [id, cursor] : m_cursors) cursor.redraw = cursor.suppressed = 0;
    if (HWND window = TimerWindow()) {
        m_sendTimer = SetTimer(window, kSendTimer, kSendPeriodMs, nullptr) ? kSendTimer + 1 : 0;
        m_stepTimer = SetTimer(window, kStepTimer, kStepPeriodMs, nullptr) ? kStepTimer + 1 : 0;
    }
}

void CCursorOutlet::StopTimers() {
    if (HWND window = TimerWindow()) {
        KillTimer(window, kSendTimer);
        KillTimer(window, kStepTimer);
    }
    m_sendTimer = m_stepTimer = 0;
    for (auto& [id, cursor] : m_cursors) {
        // Invalidating only marks the area; by the time it is painted, suppressed is set and
        // DrawPeerCursors leaves the pointer out. The position is kept until StartTimers lifts the
        // mark.
        if (cursor.visible) InvalidateArea(cursor);
        cursor.suppressed = 1;
    }
}

// ------------------------------------------------------------------ sending

int CCursorOutlet::PageIndexOf(const CGridPage* page) const {
    CGridCollection* grid = m_host ? m_host->Grid() : nullptr;
    if (!grid || !page) return -1;
    // Shown pages are counted from the first shown one; a grid has at most
    // a page per monitor, so the walk is short.
    for (int index = 0; index < 64; ++index) {
        CGridPage* shown = grid->GetPage(index);
        if (!shown) return -1;
        if (shown == page) return index;
    }
    return -1;
}

// Finds the shown page that is the window or one of its ancestors, and gives its index among the
// shown pages; the index is -1 whenever null is returned.
CGridPage* CCursorOutlet::PageHolding(HWND window, int& index) const {
    CGridCollection* grid = m_host ? m_host->Grid() : nullptr;
    index = -1;
    if (!grid || !window) return nullptr;
    for (int i = 0; i < 64; ++i) {
        CGridPage* page = grid->GetPage(i);
        if (!page) return nullptr;
        const HWND pageWindow = page->GetSafeHwnd();
        if (pageWindow && (pageWindow == window || IsChild(pageWindow, window))) {
            index = i;
            return page;
        }
    }
    return nullptr;
}

namespace {

// The grid cell whose image panel `panel` is, on a page; null for none.
CGridCell* CellOfImagePanel(CGridPage& page, const CImagePanel* panel) {
    for (const auto& cell : page.Cells()) {
        auto* content = dynamic_cast<CImageCellPanel*>(cell->GetContent());
        if (content && &content->Panel() == panel) return cell.get();
    }
    return nullptr;
}

std::string FractionText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

}  // namespace

// Writes the pointer's place as "i" for an image tile or "v" for an empty cell, and returns an
// empty text elsewhere. SendQueued reads that empty text as the pointer having left the grid, so
// each failure here also hides the pointer for the others.
std::string CCursorOutlet::DescribePointer() {
    POINT screen{};
    if (!GetCursorPos(&screen)) return {};
    const HWND under = WindowFromPoint(screen);
    int pageIndex = -1;
    CGridPage* page = PageHolding(under, pageIndex);
    if (!page) return {};
    CWindowObject* object = CWindowObject::FromHandle(under);
    if (auto* view = dynamic_cast<CTileView*>(object)) {
        CImagePanel* panel = view->GetPanel();
        CTileImg* tile = view->GetTile();
        CGridCell* cell = panel ? CellOfImagePanel(*page, panel) : nullptr;
        // An inset view is refused, as is a panel that belongs to no cell of the page, since the
        // record names its tile by cell content and grid place.
        if (!cell || !tile || view->IsInset()) return {};
        const auto& views = panel->GetViews();
        const auto it = std::find(views.begin(), views.end(), view);
        // The column count divides below, so it must be positive.
        if (it == views.end() || panel->m_nTileCols <= 0) return {};
        const int index = int(it - views.begin());
        POINT client = screen;
        ScreenToClient(under, &client);
        // The image point travels: each member maps it through its own
        // tile's zoom, pan and orientation.
        const POINT image = tile->MapViewPointToImage(client, false);
        std::string record = "i" + CCollabOutlet::FieldText(DescribePanel(cell->GetContent()));
        // The view's index travels as column and row: index 5 in 3 columns becomes "2 1", and
        // ParseImageRecord turns it back with 2 + 1 * 3.
        record += std::to_string(index % panel->m_nTileCols) + " " + std::to_string(index / panel->m_nTileCols) + " ";
        record += "d" + std::to_string(image.x) + " " + std::to_string(image.y) + " ";
        return record;
    }
    if (auto* base = dynamic_cast<CDefaultCellPanel*>(object)) {
        CGridCell* cell = nullptr;
        for (const auto& candidate : page->Cells())
            if (candidate->GetDefaultPanel() == base) cell = candidate.get();
        // A cell with content is not described by its default panel; ParseCellRecord refuses such
        // a cell too.
        if (!cell || cell->GetContent()) return {};
        RECT r{};
        GetClientRect(under, &r);
        if (r.right <= 0 || r.bottom <= 0) return {};
        POINT client = screen;
        ScreenToClient(under, &client);
        // An empty cell has no image to refer to, so fractions of its size travel. Point (75, 50)
        // in a 300 by 200 panel of cell 4 on page 0 gives "v0 4 0.250000 0.250000".
        return "v" + std::to_string(pageIndex) + " " + std::to_string(cell->GetId()) + " " +
               FractionText(double(client.x) / r.right) + " " + FractionText(double(client.y) / r.bottom);
    }
    return {};
}

void CCursorOutlet::SamplePointer() {
    if (m_session.App().state != CAppOutlet::kJoined) return;
    std::string record = DescribePointer();
    // Only moves travel; leaving the grid is the send's own "h".
    if (record.empty() || record == m_lastSampled) {
        // Forgotten so that a pointer returning to the very same spot is recorded as a move.
        if (record.empty()) m_lastSampled.clear();
        return;
    }
    m_lastSampled = record;
    m_outgoing.Push(std::move(record));
}

void CCursorOutlet::SendQueued() {
    if (m_session.App().state != CAppOutlet::kJoined) {
        m_outgoing.Clear();
        return;
    }
    int sentHide = 0;
    // m_hidePending remembers that the last batch showed a pointer. It makes this test run even
    // with nothing queued, so a pointer that left without further samples is still hidden.
    if (m_hidePending || m_outgoing.Count() > 0) {
        if (DescribePointer().empty()) {
            // Queued last, so the others play the moves first and then hide the pointer.
            m_outgoing.Push("h");
            m_lastSampled.clear();
            sentHide = 1;
        }
    }
    if (m_outgoing.Count() > 0) {
        std::string text = FieldText("send");
        while (m_outgoing.Count() > 0) text += FieldText(m_outgoing.Pop());
        SendTextToSession(text);
        // After a batch ending in "h" nothing is left to hide; after any other batch a later send
        // must check for it.
        m_hidePending = sentHide ? 0 : 1;
    }
    m_outgoing.Clear();
}

// ------------------------------------------------------------------ receiving

CPeerCursor* CCursorOutlet::FindCursor(int peerId) {
    // Looks up without creating; operator[] would add an empty cursor for an unknown peer.
    auto it = m_cursors.find(peerId);
    return it == m_cursors.end() ? nullptr : &it->second;
}

void CCursorOutlet::OnReceive(const uint8_t* body, uint32_t length, int sender) {
    if (!body || length == 0) return;
    // The view points into the caller's buffer, which has to last until ReceiveBatch has copied
    // the records out.
    std::string_view cursor(reinterpret_cast<const char*>(body), length);
    // The text's terminating zero travels with it.
    if (const size_t end = cursor.find('\0'); end != std::string_view::npos) cursor = cursor.substr(0, end);
    std::string word;
    if (!ReadTextField(cursor, word) || word != "send") return;
    // Checked before ReceiveBatch, whose operator[] would otherwise create a cursor for a sender
    // that is no peer.
    if (!m_session.Peers().FindPeer(sender)) return;
    ReceiveBatch(sender, cursor);
}

void CCursorOutlet::ReceiveBatch(int peerId, std::string_view text) {
    CPeerCursor& cursor = m_cursors[peerId];
    // A new batch replaces what is left of the last one, so playback does not fall further and
    // further behind.
    cursor.received.Clear();
    std::string record;
    while (!text.empty() && ReadTextField(text, record)) cursor.received.Push(record);
    const int n = cursor.received.Count();
    if (n > 0) {
        // Playback has steps 0 to 9. Without the step timer it starts at 9, which goes straight to
        // the newest record. Three records start at step 7 with 7 counted as consumed, so they
        // play one a step at 7, 8 and 9; ten or more start at 0 and are spread over all ten steps.
        if (!StepTimerRunning()) cursor.step = 9, cursor.consumed = 0;
        else if (n < 10) cursor.step = cursor.consumed = 10 - n;
        else cursor.step = cursor.consumed = 0;
    }
    // The first step is taken at once, without waiting for the timer.
    Step(peerId);
}

void CCursorOutlet::StepPeerCursors() {
    // Pointers of peers that left go with them.
    for (auto it = m_cursors.begin(); it != m_cursors.end();) {
        if (m_session.Peers().FindPeer(it->first)) {
            ++it;
            continue;
        }
        // The area must be invalidated before erase, which destroys the cursor holding it.
        if (it->second.visible) InvalidateArea(it->second);
        it = m_cursors.erase(it);
    }
    for (auto& [id, cursor] : m_cursors) {
        if (cursor.received.Count() > 0) Step(id);
        cursor.redraw = 0;
    }
    SamplePointer();
}

// Takes one playback step for a peer: it drops the records that this step skips, then applies one.
// Step and consumed move on together with the ring, so they are valid only for the batch that set
// them.
void CCursorOutlet::Step(int peerId) {
    CPeerCursor* found = FindCursor(peerId);
    if (!found) return;
    CPeerCursor& cursor = *found;
    CTextRing& ring = cursor.received;
    if (cursor.step >= 10 || ring.Count() == 0) return;
    // Records taken plus records left stay constant through a batch, so this is the same last
    // index at each step.
    const int last = ring.Count() + cursor.consumed - 1;
    // Spreads the batch evenly over the steps. With 20 records last is 19: step 0 shows record 0,
    // step 1 record 2 (1.9 rounded), step 5 record 10, and step 9 always the last one.
    int target = cursor.step == 9 ? last : int(last / 10.0 * cursor.step + 0.5);
    // Consumed records cannot be shown again. For a short batch the even spread may point at one:
    // three records at step 7 give 6, which is raised to 7.
    target = std::min(std::max(target, cursor.consumed), last);
    while (cursor.consumed < target) {
        if (ring.Count() == 0) return;
        ring.Pop();
        ++cursor.consumed;
    }
    if (ring.Count() == 0) return;
    ++cursor.consumed;
    ++cursor.step;
    const std::string record = ring.Pop();
    if (record.empty()) return;
    POINT point{};
    CGridPage* page = nullptr;
    // A result of -1 changes nothing: the pointer stays where it was, and the step still counts as
    // taken.
    const int result = ParseCursorRecord(record, point, page);
    if (result == 0) {
        if (cursor.visible) InvalidateArea(cursor);
        cursor.visible = 0;
        cursor.redraw = 1;
    } else if (result == 1) {
        ShowAt(cursor, point, page);
    }
}

void CCursorOutlet::ShowAt(CPeerCursor& cursor, POINT point, CGridPage* page) {
    // The old area is invalidated before it is overwritten below; otherwise the old pointer would
    // stay on the screen.
    if (cursor.visible) InvalidateArea(cursor);
    cursor.redraw = 1;
    const int index = PageIndexOf(page);
    if (!page || index < 0) {
        // The page may have stopped being shown, and then the pointer has no place to be drawn.
        cursor.visible = 0;
        return;
    }
    const SIZE icon = m_host ? m_host->SmallIconSize(page->GetSafeHwnd()) : SIZE{16, 16};
    cursor.visible = 1;
    cursor.page = index;
    cursor.position = point;
    // In client coordinates of the page, with the point at the top left corner. At least one pixel
    // each way keeps the area from being empty, which IntersectRect would reject when drawing.
    cursor.area = RECT{point.x, point.y, point.x + std::max<int32_t>(icon.cx, 1), point.y + std::max<int32_t>(icon.cy, 1)};
    InvalidateArea(cursor);
}

void CCursorOutlet::InvalidateArea(const CPeerCursor& cursor) {
    CGridCollection* grid = m_host ? m_host->Grid() : nullptr;
    CGridPage* page = grid ? grid->GetPage(cursor.page) : nullptr;
    if (!page || !page->GetSafeHwnd()) return;
    // The panels are child windows of the page, so they have to be invalidated with it.
    RedrawWindow(page->GetSafeHwnd(), &cursor.area, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

namespace {

// A point of `from`'s client area in `to`'s.
POINT MapClientPointBetween(HWND from, HWND to, POINT p) {
    // Goes by way of the screen, so neither window needs to be an ancestor of the other.
    ClientToScreen(from, &p);
    ScreenToClient(to, &p);
    return p;
}

}  // namespace

// Reads the description, column, row and point in the order DescribePointer writes them, returning
// 1 with point and page set, or -1. The text comes from another member, so each number is tested
// before it is used.
int CCursorOutlet::ParseImageRecord(std::string_view text, POINT& point, CGridPage*& page) {
    std::string description;
    if (!ReadTextField(text, description)) return -1;
    auto* content = dynamic_cast<CImageCellPanel*>(FindPanelFromDescription(description));
    if (!content) return -1;
    CImagePanel& panel = content->Panel();
    int32_t column = 0, row = 0;
    if (!ParseDecimalInt(text, column) || !ParseDecimalInt(text, row)) return -1;
    if (column < 0 || row < 0 || panel.m_nTileCols <= 0) return -1;
    // Worked out in 64 bits, since two large received numbers could overflow an int.
    const int64_t index = int64_t{column} + int64_t{row} * panel.m_nTileCols;
    const auto& views = panel.GetViews();
    if (index >= int64_t(views.size())) return -1;
    CTileView* view = views[size_t(index)];
    if (!view || !view->GetSafeHwnd() || text.empty()) return -1;
    POINT client{};
    if (text.front() == 'd') {
        text.remove_prefix(1);
        int32_t x = 0, y = 0;
        if (!ParseDecimalInt(text, x) || !ParseDecimalInt(text, y)) return -1;
        const CTileImg* tile = view->GetTile();
        // The image point is mapped through this viewer's own tile, so the pointer lies on the
        // same part of the image whatever each member's zoom is. Without a tile it falls to the
        // view's corner.
        client = tile ? tile->MapPointByOrientation(POINT{x, y}) : POINT{0, 0};
    } else {
        text.remove_prefix(1);
        // The fractions of the tile's client size, as "%lf%lf" reads them.
        const std::string rest(text);
        double fx = 0, fy = 0;
        if (std::sscanf(rest.c_str(), "%lf%lf", &fx, &fy) != 2) return -1;
        if (!std::isfinite(fx) || !std::isfinite(fy)) return -1;
        RECT r{};
        GetClientRect(view->GetSafeHwnd(), &r);
        if (r.right <= 0 || r.bottom <= 0) return -1;
        // Converting a double outside the range of int is undefined, so it is clamped first. Half
        // a pixel is added for rounding: 0.5 of a width of 401 is 200.5 and becomes 201.
        const double px = std::clamp(r.right * fx + 0.5, -1e9, 1e9), py = std::clamp(r.bottom * fy + 0.5, -1e9, 1e9);
        client = POINT{int(px), int(py)};
    }
    int pageIndex = -1;
    page = PageHolding(view->GetSafeHwnd(), pageIndex);
    if (!page) return -1;
    // Stored pointer areas are relative to the page, not to the tile's view.
    point = MapClientPointBetween(view->GetSafeHwnd(), page->GetSafeHwnd(), client);
    return 1;
}

int CCursorOutlet::ParseCellRecord(std::string_view text, POINT& point, CGridPage*& page) {
    const std::string rest(text);
    int pageIndex = 0, cellId = 0;
    double fx = 0, fy = 0;
    if (std::sscanf(rest.c_str(), "%d%d%lf%lf", &pageIndex, &cellId, &fx, &fy) != 4) return -1;
    if (!std::isfinite(fx) || !std::isfinite(fy)) return -1;
    CGridCollection* grid = m_host ? m_host->Grid() : nullptr;
    // The page number counts shown pages, and GetPage gives null past the last one; a negative
    // number is not passed on.
    page = grid && pageIndex >= 0 ? grid->GetPage(pageIndex) : nullptr;
    if (!page || !page->GetSafeHwnd()) return -1;
    for (const auto& cell : page->Cells()) {
        if (cell->GetId() != cellId) continue;
        CDefaultCellPanel* base = cell->GetDefaultPanel();
        // This viewer may have content in a cell that is empty for the sender, and then there is
        // no matching place to show.
        if (cell->GetContent() || !base || !base->GetSafeHwnd()) return -1;
        RECT r{};
        GetClientRect(base->GetSafeHwnd(), &r);
        const POINT client{int(std::clamp(r.right * fx, -1e9, 1e9)), int(std::clamp(r.bottom * fy, -1e9, 1e9))};
        point = MapClientPointBetween(base->GetSafeHwnd(), page->GetSafeHwnd(), client);
        return 1;
    }
    return -1;
}

// Returns 0 to hide, 1 for a place and -1 for a record to ignore. The point and the page may be
// used only after 1.
int CCursorOutlet::ParseCursorRecord(std::string_view record, POINT& point, CGridPage*& page) {
    page = nullptr;
    if (record.empty()) return -1;
    const char kind = record.front();
    record.remove_prefix(1);
    if (kind == 'h') return 0;
    if (kind == 'i') return ParseImageRecord(record, point, page);
    if (kind == 'v') return ParseCellRecord(record, point, page);
    return -1;
}

// ------------------------------------------------------------------ drawing

int CCursorOutlet::PeerCursorIcon(int colour, bool hasControl) {
    // Clamped so that a colour outside the range cannot reach into other icons: colour 0 is icon
    // 80, or 88 for the peer that has control.
    const int number = std::clamp(colour, 0, kCursorColourCount - 1);
    return (hasControl ? 88 : 80) + number;
}

// Paints the visible pointers of the window's page into one window and returns how many were
// drawn. The window may be the page or a panel inside it, so a pointer crossing two panels is
// painted in part by each.
int CCursorOutlet::DrawPeerCursors(HDC dc, HWND window) {
    if (!dc || !window || m_session.App().state != CAppOutlet::kJoined) return 0;
    int pageIndex = -1;
    CGridPage* page = PageHolding(window, pageIndex);
    // No pointers are drawn on a page while it is being dragged.
    if (!page || page->IsDragging()) return 0;
    int drawn = 0;
    RECT client{};
    GetClientRect(window, &client);
    for (auto& [id, cursor] : m_cursors) {
        // A peer may have left since the last step; its cursor stays in the map until
        // StepPeerCursors removes it.
        const CCollabPeer* peer = m_session.Peers().FindPeer(id);
        if (!peer || peer->colour < 0 || cursor.suppressed || !cursor.visible || cursor.page != pageIndex) continue;
        POINT corners[2] = {{cursor.area.left, cursor.area.top}, {cursor.area.right, cursor.area.bottom}};
        // The stored area is in the page's coordinates, while the device context belongs to the
        // window.
        MapWindowPoints(page->GetSafeHwnd(), window, corners, 2);
        const RECT area{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
        RECT overlap{};
        // Pointers that lie wholly outside this window are skipped before their icon is loaded.
        if (!IntersectRect(&overlap, area, client)) continue;
        const gfx::CBitmap* icon = LoadPngResource(uint32_t(PeerCursorIcon(peer->colour, peer->hasControl != 0)));
        if (!icon) continue;
        gfx::CGraphics g(dc);
        g.DrawImage(*icon, gfx::RectF{float(area.left), float(area.top), float(area.right - area.left),
                                      float(area.bottom - area.top)});
        ++drawn;
    }
    return drawn;
}
