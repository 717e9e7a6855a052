#include "widgets/Toolbar.h"

#include <iterator>

#include "platform/Window.h"

namespace {
IToolbarItemLookup* g_lookup = nullptr;
IToolbarWidthStore* g_widthStore = nullptr;
}  // namespace

void SetToolbarWidthStore(IToolbarWidthStore* store) { g_widthStore = store; }
IToolbarWidthStore* GetToolbarWidthStore() { return g_widthStore; }

void SetToolbarItemLookup(IToolbarItemLookup* lookup) { g_lookup = lookup; }

namespace {
IToolbarRowsBuilder* g_rowsBuilder = nullptr;
}  // namespace
void SetToolbarRowsBuilder(IToolbarRowsBuilder* builder) { g_rowsBuilder = builder; }
IToolbarRowsBuilder* GetToolbarRowsBuilder() { return g_rowsBuilder; }
IToolbarItemLookup* GetToolbarItemLookup() { return g_lookup; }

void IToolbarTipping::EnableTips(bool enable) {
    if (enable) {
        if (m_suppression > 0) --m_suppression;
    } else {
        ++m_suppression;
    }
    if (m_suppression >= 1) {
        if (ITQToolbar* toolbar = m_tipping.Get()) toolbar->OnItemHoverEnd();
        m_tipping.Connect(nullptr);
    }
}

void IToolbarTipping::SetTippingToolbar(ITQToolbar* toolbar) { m_tipping.Connect(toolbar); }

void IToolbarTipping::ReleaseTippingToolbar(ITQToolbar* toolbar) {
    if (m_tipping.Get() == toolbar) m_tipping.Connect(nullptr);
}

ITQToolbarContainer::~ITQToolbarContainer() { DeleteAllToolbars(); }

void ITQToolbarContainer::DeleteAllToolbars() {
    // Taken out first: a toolbar's destruction may ask its container.
    std::list<SToolbarData> records;
    records.swap(m_toolbars);
    for (SToolbarData& record : records) {
        if (!record.toolbar) continue;
        if (HWND hwnd = record.toolbar->GetWnd(); hwnd && IsWindow(hwnd)) DestroyWindow(hwnd);
        delete record.toolbar;
    }
}

void ITQToolbarContainer::SetMetrics(IToolbarMetrics* metrics) {
    if (!metrics) return;
    m_metrics = metrics;
    for (SToolbarData& record : m_toolbars)
        if (record.toolbar) record.toolbar->SetMetrics(metrics);
}

bool ITQToolbarContainer::EndUpdate() {
    if (m_updateCount <= 0) return false;
    --m_updateCount;
    return true;
}

ITQToolbarContainer::Position ITQToolbarContainer::InsertRecord(ITQToolbar* toolbar, int rowStart, int index) {
    auto at = m_toolbars.end();
    if (index >= 0 && static_cast<size_t>(index) < m_toolbars.size()) at = std::next(m_toolbars.begin(), index);
    return &*m_toolbars.insert(at, SToolbarData{toolbar, rowStart});
}

ITQToolbarContainer::Position ITQToolbarContainer::FindToolbar(const ITQToolbar* toolbar) {
    for (SToolbarData& record : m_toolbars)
        if (record.toolbar == toolbar) return &record;
    return nullptr;
}

ITQToolbarContainer::Position ITQToolbarContainer::GetPosition(Position at, int relation) {
    if (m_toolbars.empty()) return nullptr;
    if (relation == kFirst) return &m_toolbars.front();
    if (relation == kLast) return &m_toolbars.back();
    auto it = m_toolbars.begin();
    while (it != m_toolbars.end() && &*it != at) ++it;
    if (it == m_toolbars.end()) return nullptr;
    // The first record starts a row whatever its flag says.
    auto startsRow = [this](std::list<SToolbarData>::iterator i) { return i == m_toolbars.begin() || i->rowStart != 0; };
    auto rowFirst = [&](std::list<SToolbarData>::iterator i) {
        while (!startsRow(i)) --i;
        return i;
    };
    switch (relation) {
    case kRowFirst:
        return &*rowFirst(it);
    case kRowLast: {
        auto next = std::next(it);
        while (next != m_toolbars.end() && !startsRow(next)) it = next++;
        return &*it;
    }
    case kNextInRow: {
        auto next = std::next(it);
        return next != m_toolbars.end() && !startsRow(next) ? &*next : nullptr;
    }
    case kPreviousInRow:
        return startsRow(it) ? nullptr : &*std::prev(it);
    case kNextRowFirst:
        for (auto next = std::next(it); next != m_toolbars.end(); ++next)
            if (startsRow(next)) return &*next;
        return nullptr;
    case kPreviousRowLast: {
        auto first = rowFirst(it);
        return first == m_toolbars.begin() ? nullptr : &*std::prev(first);
    }
    default:
        return nullptr;
    }
}

int ITQToolbarItem::PlaceItemWindow(HWND hwnd, POINT position, SIZE size, int flags) {
    const bool resize = (flags & 2) && size.cx > 0 && size.cy > 0 && (size.cx != m_width || size.cy != m_height);
    const bool move = (flags & 1) && (position.x != m_x || position.y != m_y);
    if (!resize && !move) return kPlacedNothing;
    UINT swp = SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER;
    if (!resize) swp |= SWP_NOSIZE;
    if (!move) swp |= SWP_NOMOVE;
    if (move) {
        m_x = position.x;
        m_y = position.y;
    }
    if (resize) {
        m_width = size.cx;
        m_height = size.cy;
    }
    SetWindowPos(hwnd, nullptr, m_x, m_y, m_width, m_height, swp);
    return (move ? kPlacedMoved : 0) | (resize ? kPlacedResized : 0);
}

void ITQToolbarItem::ShowItemWindow(HWND hwnd, bool show) {
    if (!hwnd) return;
    ShowWindow(hwnd, show ? SW_SHOW : SW_HIDE);
    EnableWindow(hwnd, show);
}
