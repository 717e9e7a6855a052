/*
 * Keeps a rectangle of a window's picture as bottom-up pixels, 8-bit with a palette or 32-bit,
 * that can be drawn on through a device context, blitted to a window or put on the clipboard.
 * Create picks the storage, a DIB section if possible and otherwise plain memory, and the recorded
 * kind decides what works later: Blit and PackedDib need just the bits, while BeginPaint and
 * CopyOverlap need a section. All bitmaps share one palette, read without a lock, and one failure
 * log guarded by a mutex.
 */
#include "platform/OffscreenBitmap.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/Clipboard.h"

namespace {

// The largest bitmap a view asks for is a few monitors wide; anything beyond
// 1 GiB is a wrong rectangle, not a picture.
constexpr int64_t kMaxBytes = int64_t{1} << 30;

// Index i becomes the grey (i, i, i), so 8-bit pixels show as brightness until SetOffscreenPalette
// replaces the ramp.
std::array<RGBQUAD, 256> GreyRamp() {
    std::array<RGBQUAD, 256> ramp{};
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<BYTE>(i);
        ramp[size_t(i)].rgbBlue = ramp[size_t(i)].rgbGreen = ramp[size_t(i)].rgbRed = v;
    }
    return ramp;
}

// Set once at start-up, before any view paints.
std::array<RGBQUAD, 256>& Palette() {
    static std::array<RGBQUAD, 256> palette = GreyRamp();
    return palette;
}

std::mutex& FailureLogLock() {
    static std::mutex lock;
    return lock;
}

std::function<void(const std::string&)>& FailureLog() {
    static std::function<void(const std::string&)> log;
    return log;
}

// Stays true once set, so a log installed after the first failed blit hears nothing of later ones.
std::atomic<bool> g_drawFailureTold{false};

void TellDrawFailure() {
    // exchange returns the old value, so when several threads fail together just one goes on to
    // report.
    if (g_drawFailureTold.exchange(true)) return;
    const std::string text = "SetDIBBitsToDevice failed.";
    // Held while the log function runs: that function must not call SetOffscreenFailureLog, as the
    // mutex is not recursive.
    std::lock_guard<std::mutex> hold(FailureLogLock());
    if (FailureLog())
        FailureLog()(text);
    else
        std::fprintf(stderr, "qvstation: %s\n", text.c_str());
}

}  // namespace

// Sections get their colour table in Create, so an existing one keeps the old colours when drawn
// through BeginPaint, while Blit and PackedDib take the palette current at their call.
void SetOffscreenPalette(const std::array<RGBQUAD, 256>& palette) { Palette() = palette; }

const std::array<RGBQUAD, 256>& GetOffscreenPalette() { return Palette(); }

void SetOffscreenFailureLog(std::function<void(const std::string&)> log) {
    std::lock_guard<std::mutex> hold(FailureLogLock());
    FailureLog() = std::move(log);
}

bool SOffscreenBitmap::Create(const RECT& r, bool greyFlag) {
    Release();
    rect = r;
    grey = greyFlag;
    // Rounds the width up to a multiple of 4 so that 8-bit rows end on the 32-bit boundary a DIB
    // requires: 101 pixels become 104. The 64-bit casts keep the subtraction from overflowing; an
    // empty or reversed rectangle gives 0 or less and is refused below.
    const int64_t w = (static_cast<int64_t>(r.right) - r.left + 3) / 4 * 4;
    const int64_t h = static_cast<int64_t>(r.bottom) - r.top;
    const int64_t bytes = w * h * (grey ? 1 : 4);
    if (w <= 0 || h <= 0 || bytes > kMaxBytes) return false;
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);

    BITMAPINFO info;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;  // bottom-up
    info.bmiHeader.biBitCount = grey ? 8 : 32;
    if (grey) {
        std::copy(GetOffscreenPalette().begin(), GetOffscreenPalette().end(), info.bmiColors);
        info.bmiHeader.biClrUsed = 256;
    }
    void* sectionBits = nullptr;
    if (HBITMAP section = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &sectionBits, nullptr, 0)) {
        bitmap = section;
        bits = static_cast<uint8_t*>(sectionBits);
        kind = kDib;
        return true;
    }
    // The fallback when no section can be made; nothrow turns lack of memory into a false return
    // instead of an exception.
    bits = new (std::nothrow) uint8_t[static_cast<size_t>(bytes)];
    if (bits) {
        kind = kMemory;
        return true;
    }
    width = height = 0;
    return false;
}

// The kind tells who owns the bits: a section's pixels go with its bitmap object, and only the
// plain array is freed with delete[]. Calling it again does nothing, since the kind is then kNone.
void SOffscreenBitmap::Release() {
    if (kind == kDib && bitmap) DeleteObject(static_cast<HBITMAP>(bitmap));
    if (kind == kMemory) delete[] bits;
    kind = kNone;
    bits = nullptr;
    bitmap = nullptr;
}

namespace {

void FillHeader(BITMAPINFO& info, int32_t width, int32_t height, bool grey) {
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biBitCount = grey ? 8 : 32;
    if (grey) {
        std::copy(GetOffscreenPalette().begin(), GetOffscreenPalette().end(), info.bmiColors);
        info.bmiHeader.biClrUsed = 256;
    }
}

}  // namespace

// Returns a context that takes window coordinates, or null without a section. Hand it to EndPaint
// when done, before the bitmap is released or created anew.
HDC SOffscreenBitmap::BeginPaint() {
    if (kind != kDib || bitmap == nullptr) return nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    if (dc == nullptr) return nullptr;
    SelectObject(dc, static_cast<HBITMAP>(bitmap));
    // The renderer wrote the bits directly.
    if (auto surface = GetDCSurface(dc)) surface->MarkDirty();
    // Shifts the origin so that the rectangle's corner falls on pixel (0, 0): with rect.left 200,
    // drawing at x 210 lands in column 10.
    SetViewportOrgEx(dc, -rect.left, -rect.top, nullptr);
    return dc;
}

void SOffscreenBitmap::EndPaint(HDC dc) {
    if (dc != nullptr) DeleteDC(dc);
}

bool SOffscreenBitmap::Blit(HDC dc) const {
    if (dc == nullptr || bits == nullptr || width <= 0 || height <= 0) return false;
    BITMAPINFO info;
    FillHeader(info, width, height, grey);
    // The header carries the padded width so that rows are stepped correctly, but only the
    // rectangle's own width is drawn, which leaves the padding columns out.
    const int w = rect.right - rect.left;
    if (SetDIBitsToDevice(dc, rect.left, rect.top, static_cast<DWORD>(w), static_cast<DWORD>(height), 0, 0, 0,
                          static_cast<UINT>(height), bits, &info, DIB_RGB_COLORS) > 0)
        return true;
    TellDrawFailure();
    return false;
}

// Copies the pixels both rectangles share, matched by window position, so that a new bitmap can
// reuse what another already holds. Pixels outside the overlap stay as they were, and differing
// depths or a bitmap without a section copy nothing.
void SOffscreenBitmap::CopyOverlap(const SOffscreenBitmap& other) {
    if (kind != kDib || other.kind != kDib || grey != other.grey || !bits || !other.bits) return;
    const int64_t left = std::max(rect.left, other.rect.left), right = std::min(rect.right, other.rect.right);
    const int64_t top = std::max(rect.top, other.rect.top), bottom = std::min(rect.bottom, other.rect.bottom);
    if (left >= right || top >= bottom) return;
    const int64_t pixel = grey ? 1 : 4;
    const size_t count = static_cast<size_t>((right - left) * pixel);
    // Rows are bottom-up: window row y is buffer row (bottom - 1 - y).
    for (int64_t y = top; y < bottom; ++y) {
        // With top 10 and height 20, window row 10 is buffer row 19, the last, and row 29 is row
        // 0. Each side uses its own top, height and width, since the two buffers may differ in all
        // three.
        const int64_t to = (int64_t{rect.top} + height - 1 - y) * width + (left - rect.left);
        const int64_t from = (int64_t{other.rect.top} + other.height - 1 - y) * other.width + (left - other.rect.left);
        std::memcpy(bits + to * pixel, other.bits + from * pixel, count);
    }
}

bool SOffscreenBitmap::CopyToClipboard() const {
    const std::vector<uint8_t> dib = PackedDib();
    if (dib.empty() || !OpenClipboard(nullptr)) return false;
    // Data is set only after the clipboard was emptied, and the clipboard is closed whether or not
    // that worked.
    const bool put = EmptyClipboard() && SetClipboardData(CF_DIB, dib.data(), dib.size());
    CloseClipboard();
    return put;
}

// Lays out header, then colour table if grey, then rows, the order CF_DIB expects; empty when
// there are no pixels.
std::vector<uint8_t> SOffscreenBitmap::PackedDib() const {
    if (bits == nullptr || width <= 0 || height <= 0) return {};
    // A reader sees the rectangle's width, not the padded one: its rows are
    // the DIB's whole 32-bit words of that width (for 8 bits the same
    // padding as ours, for 32 bits the pixels only).
    const int32_t shown = std::min<int32_t>(width, rect.right - rect.left);
    if (shown <= 0) return {};
    const size_t pixel = grey ? 1 : 4;
    const size_t ourRow = static_cast<size_t>(width) * pixel;
    // At 101 pixels wide, a grey row is 104 bytes here and in the buffer; a 32-bit row is 404
    // bytes against the buffer's 416, so the copy below drops the three padding pixels.
    const size_t dibRow = (static_cast<size_t>(shown) * pixel + 3) / 4 * 4;
    const size_t header = sizeof(BITMAPINFOHEADER);
    const size_t table = grey ? 256 * sizeof(RGBQUAD) : 0;
    const size_t rows = dibRow * static_cast<size_t>(height);
    std::vector<uint8_t> dib(header + table + rows);
    BITMAPINFO info;
    FillHeader(info, shown, height, grey);
    info.bmiHeader.biSizeImage = static_cast<DWORD>(rows);
    std::memcpy(dib.data(), &info.bmiHeader, header);
    if (grey) std::memcpy(dib.data() + header, info.bmiColors, table);
    for (size_t y = 0; y < static_cast<size_t>(height); ++y)
        std::memcpy(dib.data() + header + table + y * dibRow, bits + y * ourRow, std::min(ourRow, dibRow));
    return dib;
}
