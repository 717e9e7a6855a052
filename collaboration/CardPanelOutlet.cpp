/*
 * Turns sizes, window positions and scroll positions into short decimal texts and maps a peer's
 * texts onto the local monitors. Each writer has a mapping counterpart that reads the numbers in
 * the same order, so the two must change together. The functions keep no state, and a text that
 * does not read gives an empty optional, not a partial result. Positions take the longest path: a
 * monitor of the peer is picked, matched by index to a local one, the offset from its centre is
 * scaled, and KeepRectOnMonitors has the last word.
 */
#include "collaboration/CardPanelOutlet.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>

#include "settings/TextHelpers.h"
#include "stream/CollabOutlet.h"

namespace {

// Widened to 64 bits before subtracting, since the width of a rectangle spanning most of the int
// range does not fit in 32. A reversed rectangle gives a negative width.
int64_t RectWidth64(const RECT& r) { return int64_t{r.right} - r.left; }
int64_t RectHeight64(const RECT& r) { return int64_t{r.bottom} - r.top; }

// An int that lies in int32 after a double step; outside it, the nearest end.
int SaturateInt(double value) {
    // Infinities and NaN become 0, because std::clamp lets NaN through and converting that to int
    // is undefined.
    if (!std::isfinite(value)) return 0;
    return int(std::clamp(value, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

// Four (or six) decimal ints read as "%d" reads them, from a text of our own
// fields: digits with an optional sign, blanks between.
bool ReadDecimalInts(std::string_view text, int* out, int count) {
    // strtoll needs a terminating zero, which a string_view does not promise.
    const std::string copy(text);
    const char* p = copy.c_str();
    for (int i = 0; i < count; ++i) {
        char* end = nullptr;
        const long long value = std::strtoll(p, &end, 10);
        // Without digits, end stays at p. A number too long for long long comes back as that
        // type's limit and so fails the int range test too. Text after the last number is ignored,
        // and out may be partly filled on failure.
        if (end == p || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return false;
        out[i] = int(value);
        p = end;
    }
    return true;
}

int64_t RectOverlapArea(const RECT& a, const RECT& b) {
    const int64_t w = int64_t{std::min(a.right, b.right)} - std::max(a.left, b.left);
    const int64_t h = int64_t{std::min(a.bottom, b.bottom)} - std::max(a.top, b.top);
    // Both sides are tested before multiplying, as two negative ones would give a positive area.
    return w > 0 && h > 0 ? w * h : 0;
}

}  // namespace

std::string WriteSizeText(SIZE monitor, SIZE frame) {
    char text[96];
    std::snprintf(text, sizeof text, "%d %d %d %d", int(monitor.cx), int(monitor.cy), int(frame.cx), int(frame.cy));
    return text;
}

std::optional<SIZE> MapSizeText(std::string_view text, SIZE monitor) {
    int v[4];
    if (!ReadDecimalInts(text, v, 4)) return std::nullopt;
    const double remote = double(v[0]) + v[1];
    if (remote <= 0) return std::nullopt;
    // One factor serves both sides, so the frame keeps its shape. "1920 1080 400 300" on a 2560 by
    // 1440 monitor gives 4000 / 3000, and the frame becomes 533 by 400.
    const double factor = (double(monitor.cx) + monitor.cy) / remote;
    auto scaled = [&](int side) { return std::max(SaturateInt(std::floor(side * factor + 0.5)), 1); };
    return SIZE{scaled(v[2]), scaled(v[3])};
}

std::string WriteWindowPosition(const SCardMonitors& monitors, const RECT& window) {
    std::string list;
    for (const RECT& r : monitors.rects)
        for (int32_t n : {r.left, r.top, r.right, r.bottom}) list += std::to_string(n) + " ";
    char rect[96];
    std::snprintf(rect, sizeof rect, "%d %d %d %d", int(window.left), int(window.top), int(window.right),
                  int(window.bottom));
    return CCollabOutlet::FieldText(list) + CCollabOutlet::FieldText(rect);
}

std::optional<RECT> KeepRectOnMonitors(const std::vector<RECT>& workAreas, const RECT& rect) {
    if (workAreas.empty()) return std::nullopt;
    for (const RECT& area : workAreas) {
        const int64_t w = int64_t{std::min(area.right, rect.right)} - std::max(area.left, rect.left);
        const int64_t h = int64_t{std::min(area.bottom, rect.bottom)} - std::max(area.top, rect.top);
        // The first work area that passes returns the rectangle untouched; the top test sends a
        // frame whose upper edge lies above the area on to the move below.
        if (w >= 30 && h >= 30 && rect.top >= area.top) return rect;
    }
    // The work area whose centre is nearest (the first of equals).
    auto centre = [](const RECT& r) {
        return std::pair<double, double>{(double(r.left) + r.right) / 2, (double(r.top) + r.bottom) / 2};
    };
    const auto [cx, cy] = centre(rect);
    const RECT* nearest = &workAreas.front();
    double best = std::numeric_limits<double>::infinity();
    for (const RECT& area : workAreas) {
        const auto [ax, ay] = centre(area);
        const double d = (ax - cx) * (ax - cx) + (ay - cy) * (ay - cy);
        if (d < best) best = d, nearest = &area;
    }
    const RECT& area = *nearest;
    int64_t left = rect.left, top = rect.top;
    const int64_t width = int64_t{rect.right} - rect.left, height = int64_t{rect.bottom} - rect.top;
    if (top < area.top || top + height > area.bottom) {
        // The upper limit is applied last, so on an area less than 30 high the top edge wins over
        // the bottom one.
        if (top > int64_t{area.bottom} - 30) top = int64_t{area.bottom} - 30;
        if (top < area.top) top = area.top;
    }
    if (left < area.left || left + width > area.right) {
        // On a work area from 0 to 1920, a 400 wide frame at 1910 goes back to 1890, which leaves
        // 30 of it in view. The width does not change.
        if (left + width < int64_t{area.left} + 30) left = int64_t{area.left} + 30 - width;
        if (left > int64_t{area.right} - 30) left = int64_t{area.right} - 30;
    }
    auto clamp32 = [](int64_t v) { return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    return RECT{clamp32(left), clamp32(top), clamp32(left + width), clamp32(top + height)};
}

std::optional<RECT> MapWindowPosition(const SCardMonitors& monitors, const RECT& window, std::string_view text,
                                      bool byCentre) {
    std::string list, rectText;
    if (!ReadTextField(text, list) || !ReadTextField(text, rectText)) return std::nullopt;
    int r[4];
    if (!ReadDecimalInts(rectText, r, 4)) return std::nullopt;
    const RECT remoteWindow{r[0], r[1], r[2], r[3]};
    // The peer's monitor that holds the most of its window.
    std::string_view walk(list);
    int index = -1, chosen = -1;
    int64_t bestArea = 0;
    RECT remoteMonitor{};
    for (;;) {
        int32_t m[4];
        bool read = true;
        for (int i = 0; i < 4 && read; ++i) read = ParseDecimalInt(walk, m[i]);
        if (!read) break;
        ++index;
        // An all-zero record is passed over but still counted, since chosen must stay the peer's
        // own index for the lookup in monitors.rects.
        if (m[0] == 0 && m[1] == 0 && m[2] == 0 && m[3] == 0) continue;
        if (chosen >= 0 && bestArea > 0 && index < monitors.inUse) break;
        const RECT candidate{m[0], m[1], m[2], m[3]};
        const int64_t area = RectOverlapArea(candidate, remoteWindow);
        // The first usable record is taken even without overlap, so a window that lies off the
        // peer's monitors still has a reference.
        if (chosen < 0 || area > bestArea) {
            chosen = index;
            bestArea = area;
            remoteMonitor = candidate;
        }
    }
    if (chosen < 0 || monitors.rects.empty()) return std::nullopt;
    // A monitor this viewer lacks stands right of its last one.
    RECT local{};
    const int records = int(monitors.rects.size());
    if (chosen >= records) {
        local = monitors.rects.back();
        const double shift = double(RectWidth64(local)) * (chosen - records + 1);
        local.left = SaturateInt(local.left + shift);
        local.right = SaturateInt(local.right + shift);
    } else {
        local = monitors.rects[size_t(chosen)];
    }
    // Must come before the factor, which divides by the remote monitor's width plus height.
    if (RectWidth64(local) <= 0 || RectHeight64(local) <= 0 || RectWidth64(remoteMonitor) <= 0 || RectHeight64(remoteMonitor) <= 0)
        return std::nullopt;
    const double factor =
        (double(RectWidth64(local)) + double(RectHeight64(local))) / (double(RectWidth64(remoteMonitor)) + double(RectHeight64(remoteMonitor)));
    const double remoteCx = (double(remoteMonitor.left) + remoteMonitor.right) / 2;
    const double remoteCy = (double(remoteMonitor.top) + remoteMonitor.bottom) / 2;
    const double localCx = (double(local.left) + local.right) / 2, localCy = (double(local.top) + local.bottom) / 2;
    const double anchorX = byCentre ? (double(remoteWindow.left) + remoteWindow.right) / 2 : remoteWindow.left;
    const double anchorY = byCentre ? (double(remoteWindow.top) + remoteWindow.bottom) / 2 : remoteWindow.top;
    // A peer window at 100, 100 on a 1920 by 1080 monitor lies 860 left of its centre. On a local
    // 2560 by 1440 one the factor is 4/3, the offset rounds to -1147, and x is 1280 - 1147 = 133.
    const double x = localCx + std::floor((anchorX - remoteCx) * factor + 0.5);
    const double y = localCy + std::floor((anchorY - remoteCy) * factor + 0.5);
    // The size is the local window's own; the peer's rectangle supplies just the anchor point.
    const double w = double(RectWidth64(window)), h = double(RectHeight64(window));
    const int left = SaturateInt(byCentre ? x - w / 2 : x), top = SaturateInt(byCentre ? y - h / 2 : y);
    const RECT moved{left, top, SaturateInt(left + w), SaturateInt(top + h)};
    return KeepRectOnMonitors(monitors.workAreas, moved);
}

std::string WriteScrollText(SIZE total, const RECT& visible) {
    char text[160];
    std::snprintf(text, sizeof text, "%d %d %d %d %d %d", int(total.cx), int(total.cy), int(visible.left),
                  int(visible.top), int(visible.right), int(visible.bottom));
    return text;
}

std::optional<POINT> MapScrollText(std::string_view text, SIZE total, SIZE client) {
    int v[6];
    if (!ReadDecimalInts(text, v, 6)) return std::nullopt;
    auto axis = [](int remoteTotal, int low, int high, int localTotal, int localClient) {
        // An empty remote panel has no proportion to carry over, and this also avoids dividing by
        // zero.
        if (remoteTotal <= 0) return 0;
        const int64_t middle = (int64_t{low} + high) / 2;
        // With a remote total of 2000 showing 500 to 900, the middle is 700. A local total of 1000
        // and a client of 400 give 350 - 200 = 150, within the limit of 600. Content smaller than
        // the client has limit 0 and stays at the start.
        const double at = std::floor(double(middle) / remoteTotal * localTotal + 0.5) - localClient / 2;
        const int64_t limit = std::max<int64_t>(int64_t{localTotal} - localClient, 0);
        return int(std::clamp<int64_t>(int64_t(std::clamp(at, -1e12, 1e12)), 0, limit));
    };
    return POINT{axis(v[0], v[2], v[4], total.cx, client.cx), axis(v[1], v[3], v[5], total.cy, client.cy)};
}
