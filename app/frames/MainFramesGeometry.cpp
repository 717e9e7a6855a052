// Which monitor, frame or panel lies under a point or a rectangle.

#include <algorithm>
#include <cstdint>

#include "app/frames/MainFrames.h"
#include "app/frames/PanelFrames.h"
#include "platform/Display.h"
#include "platform/Window.h"

namespace {

// Rectangles that are apart give the zero rectangle. Without that, two negative extents would
// multiply to a positive area in MonitorFromRect and win the overlap contest.
RECT Intersection(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    return r.IsEmpty() ? RECT{} : r;
}

// Squared distance from a point to a rectangle (0 inside).
int64_t DistanceSquared(const RECT& r, POINT p) {
    // The coordinates are widened first, so that neither the differences nor their squares are
    // computed in 32 bits.
    const int64_t x = p.x, y = p.y;
    // The right edge is exclusive, hence the + 1. For a rectangle from 0 to 1920, x = 1919 gives
    // 0, x = 1920 gives 1 and x = -5 gives 5.
    const int64_t dx = x < r.left ? r.left - x : x >= r.right ? x - r.right + 1 : 0;
    const int64_t dy = y < r.top ? r.top - y : y >= r.bottom ? y - r.bottom + 1 : 0;
    return dx * dx + dy * dy;
}

}  // namespace

bool CMainFrames::ReReadMonitors() {
    const std::vector<SMonitorInfo> system = GetMonitors();
    // Each monitor record was made from the desktop's monitor of its handle.
    auto now = [&](const CMonitorInfo& m) -> const SMonitorInfo* {
        // The handle is a 1-based position in the list just read: 2 means system[1]. Zero or a
        // value past the end gives null, and the callers then leave that monitor as it was.
        const auto i = reinterpret_cast<uintptr_t>(m.hMonitor);
        return i >= 1 && i <= system.size() ? &system[i - 1] : nullptr;
    };
    if (m_gridOn) {
        // The cells share out the split screen again.
        const SMonitorInfo* screen = m_monitors.empty() ? nullptr : now(*m_monitors.front());
        // All cells come from one screen, so the first monitor's handle is enough to find it. The
        // comparison is with the stored undivided screen, since a cell's own rectangle covers just
        // its share.
        if (!screen || (screen->rcMonitor == m_screenRect && screen->rcWork == m_screenWork)) return false;
        m_screenRect = screen->rcMonitor;
        m_screenWork = screen->rcWork;
        m_smallestCellWidth = m_smallestCellHeight = 0;
        ArrangeVirtualMonitors(m_gridColumns, m_gridRows);
        return true;
    }
    bool moved = false;
    for (const auto& monitor : m_monitors) {
        CMonitorInfo& m = *monitor;
        const SMonitorInfo* info = now(m);
        // A change of the work area alone also counts as a move.
        if (!info || (info->rcMonitor == m.rcMonitor && info->rcWork == m.rcWork)) continue;
        m.rcMonitor = info->rcMonitor;
        m.rcWork = info->rcWork;
        moved = true;
        CMainFrmInfo* record = m.frameInfo;
        if (!record) continue;
        // The record holds its own copies of the rectangles, so they are renewed before PlaceFrame
        // and even for a hidden frame, which is placed from its record later.
        record->monitorRect = m.rcMonitor;
        record->workRect = m.rcWork;
        // A hidden frame (standby) is placed when it shows again.
        if (record->frame && IsWindowVisible(record->frame)) PlaceFrame(*record, true);
    }
    return moved;
}

int CMainFrames::MonitorFromRect(const RECT& rect) const {
    // The centre decides before any overlap is measured. With monitors at 0..1920 and 1920..3840,
    // a rectangle from 1800 to 2200 has its centre at 2000 and belongs to the second. The sum is
    // taken in 64 bits because two large coordinates could overflow 32.
    const POINT centre{static_cast<int32_t>((static_cast<int64_t>(rect.left) + rect.right) / 2),
                       static_cast<int32_t>((static_cast<int64_t>(rect.top) + rect.bottom) / 2)};
    for (size_t i = 0; i < m_monitors.size(); ++i)
        if (m_monitors[i]->rcMonitor.Contains(centre)) return static_cast<int>(i);
    int best = -1;
    int64_t bestArea = 0;
    for (size_t i = 0; i < m_monitors.size(); ++i) {
        const RECT r = Intersection(rect, m_monitors[i]->rcMonitor);
        const int64_t area = static_cast<int64_t>(r.Width()) * r.Height();
        // The strict comparison keeps the lower index on equal areas and never accepts an empty
        // overlap, so best stays -1 when the rectangle touches no monitor.
        if (area > bestArea) bestArea = area, best = static_cast<int>(i);
    }
    return best >= 0 ? best : MonitorFromPoint(centre, true);
}

// With `nearest` set the result is 0 even for an empty monitor list, so callers go through
// GetMonitorInfo, which turns an index out of range into null.
int CMainFrames::MonitorFromPoint(POINT pt, bool nearest) const {
    for (size_t i = 0; i < m_monitors.size(); ++i)
        if (m_monitors[i]->rcMonitor.Contains(pt)) return static_cast<int>(i);
    if (!nearest) return -1;
    // Nearest by distance to the monitor's rectangle, first on ties.
    int best = 0;
    for (size_t i = 1; i < m_monitors.size(); ++i)
        if (DistanceSquared(m_monitors[i]->rcMonitor, pt) < DistanceSquared(m_monitors[static_cast<size_t>(best)]->rcMonitor, pt))
            best = static_cast<int>(i);
    return best;
}

CMonitorInfo* CMainFrames::GetMonitorInfo(int index) const {
    if (index < 0 || index >= static_cast<int>(m_monitors.size())) return nullptr;
    return m_monitors[static_cast<size_t>(index)].get();
}

std::vector<SMonitorInfo> CMainFrames::MonitorList() const {
    std::vector<SMonitorInfo> list;
    for (const auto& m : m_monitors) {
        SMonitorInfo info;
        info.rcMonitor = m->rcMonitor;
        info.rcWork = m->rcWork;
        info.primary = m->primary;
        // A monitor at 144 DPI gets scale 1.5. Only the horizontal values are passed on.
        info.scale = m->effectiveDpiX / 96.0;
        info.rawDpi = m->rawDpiX;
        list.push_back(info);
    }
    return list;
}

namespace {
// A monitor without metrics borrows the master frame's. The result can still be null, so callers
// must check it.
const CToolbarMetrics* MetricsOf(const CMainFrames& frames, int index) {
    if (const CMonitorInfo* m = frames.GetMonitorInfo(index); m && m->metrics) return m->metrics.get();
    // The master frame's metrics; none before it exists.
    if (!frames.MasterFrame()) return nullptr;
    const CMainFrmInfo* master = frames.MasterRecord();
    return master && master->monitor ? master->monitor->metrics.get() : nullptr;
}
}  // namespace

const CToolbarMetrics* CMainFrames::GetToolbarMetricsForRect(const RECT& rect) const {
    return MetricsOf(*this, MonitorFromRect(rect));
}

const CToolbarMetrics* CMainFrames::GetToolbarMetricsAtPoint(POINT pt) const {
    return MetricsOf(*this, MonitorFromPoint(pt, true));
}

const CToolbarMetrics* CMainFrames::GetToolbarMetricsFor(HWND window) const {
    // A child window is judged by its top-level window. A null window leaves the zero rectangle,
    // which selects the monitor at or nearest to the origin.
    RECT r{};
    if (window) GetWindowRect(GetAncestor(window, GA_ROOT), &r);
    return GetToolbarMetricsForRect(r);
}

HWND CMainFrames::FindFrameByHwnd(HWND window) const {
    if (!window) return nullptr;
    for (int i = 0; i < m_recordCounter && i < static_cast<int>(m_records.size()); ++i)
        if (m_records[static_cast<size_t>(i)]->frame == window) return window;
    if (window == m_masterFrame) return window;
    if (m_panels && m_panels->IsCardFrame(window)) return window;
    return nullptr;
}

HWND CMainFrames::FindFrameAtPoint(POINT pt) const {
    if (m_hooks->IsStandby() || m_hooks->IsClosingOrExiting() || m_hooks->BusyCount() > 0) return nullptr;
    HWND found = nullptr;
    // EnumWindows runs from the top of the z-order down, so the first match is the uppermost
    // frame. Windows that are not frames are passed over and do not hide a frame beneath them.
    EnumWindows([&](HWND h) {
        RECT r;
        if (!(GetWindowLongPtr(h, GWL_STYLE) & WS_VISIBLE) || !GetWindowRect(h, &r) || !r.Contains(pt)) return TRUE;
        if (FindFrameByHwnd(h)) {
            found = h;
            return FALSE;
        }
        return TRUE;
    });
    return found;
}

HWND CMainFrames::FindMainFrameAtPoint(POINT pt) const {
    HWND found = nullptr;
    EnumWindows([&](HWND h) {
        const auto style = static_cast<DWORD>(GetWindowLongPtr(h, GWL_STYLE));
        const auto ex = static_cast<DWORD>(GetWindowLongPtr(h, GWL_EXSTYLE));
        RECT r;
        if (!(style & WS_VISIBLE) || (ex & WS_EX_TRANSPARENT)) return TRUE;
        if (!GetWindowRect(h, &r) || !r.Contains(pt)) return TRUE;
        // Every window of the display is this process's own here.
        for (const auto& record : m_records)
            if (record->frame == h) {
                found = h;
                return FALSE;
            }
        // WS_CAPTION consists of two bits, one of them WS_BORDER, so both must be compared; a
        // plain bordered window does not end the search.
        if ((style & WS_CAPTION) == WS_CAPTION) return FALSE;  // another captioned own window covers it
        return TRUE;
    });
    return found;
}

HWND CMainFrames::GetPanelAtPoint(POINT pt) const {
    const int m = MonitorFromPoint(pt, true);
    const CMonitorInfo* monitor = GetMonitorInfo(m);
    if (monitor && m < m_monitorCount) {
        for (const auto& record : m_records) {
            if (record->monitor != monitor) continue;
            // The monitor's frame gives the final answer here, even a null one, without regard to
            // z-order or to the standby and busy checks in FindFrameAtPoint.
            if (record->frame) return m_factory.PanelAtPoint(record->frame, pt);
            break;  // a frameless monitor: the frame under the point decides
        }
    }
    HWND frame = FindFrameAtPoint(pt);
    if (!frame) return nullptr;
    for (const auto& record : m_records)
        if (record->frame == frame) return m_factory.PanelAtPoint(frame, pt);
    // Of the frames outside the records, only the report frame is asked for a panel; any other
    // card frame yields null.
    if (m_panels && frame == m_panels->ReportFrame()) return m_factory.PanelAtPoint(frame, pt);
    return nullptr;
}

HWND CMainFrames::GetImagePanelAtPoint(POINT pt) const {
    HWND panel = GetPanelAtPoint(pt);
    return panel && m_factory.IsImagePanel(panel) ? panel : nullptr;
}
