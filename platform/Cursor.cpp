#include "platform/Cursor.h"

#include <algorithm>

#include "platform/Display.h"
#include "platform/DisplayBackend.h"
#include "platform/HandleTable.h"

namespace {
// Above every standard id, so the two kinds never meet.
CHandleTable<platform_detail::SCursorImage>& Cursors() {
    static CHandleTable<platform_detail::SCursorImage> table{0x100000};
    return table;
}
}  // namespace

HCURSOR CreateCursorFromImage(const CPixelSurface& image, int hotX, int hotY) {
    const int w = image.Width(), h = image.Height();
    if (w <= 0 || h <= 0 || w > 256 || h > 256) return nullptr;
    auto c = std::make_shared<platform_detail::SCursorImage>();
    c->width = w;
    c->height = h;
    c->hotX = std::clamp(hotX, 0, w - 1);
    c->hotY = std::clamp(hotY, 0, h - 1);
    c->argb.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) c->argb[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] = image.Pixel(x, y);
    return reinterpret_cast<HCURSOR>(Cursors().Add(std::move(c)));
}

BOOL DestroyCursor(HCURSOR cursor) {
    if (platform_detail::IsStandardCursor(cursor)) return TRUE;
    if (GetCursor() == cursor) SetCursor(LoadCursor(nullptr, IDC_ARROW));
    if (auto* b = platform_detail::Backend()) b->ForgetCursor(cursor);
    return Cursors().Remove(reinterpret_cast<uintptr_t>(cursor)) ? TRUE : FALSE;
}

namespace platform_detail {
std::shared_ptr<const SCursorImage> CursorImage(HCURSOR cursor) {
    return Cursors().Get(reinterpret_cast<uintptr_t>(cursor));
}
bool IsStandardCursor(HCURSOR cursor) {
    auto id = reinterpret_cast<uintptr_t>(cursor);
    return id != 0 && LoadCursor(nullptr, id) == cursor;
}
}  // namespace platform_detail
