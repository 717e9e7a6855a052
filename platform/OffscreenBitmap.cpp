#include "platform/OffscreenBitmap.h"

#include <cstring>
#include <new>

#include "platform/Gdi.h"

namespace {

// The largest bitmap a view asks for is a few monitors wide; anything beyond
// 1 GiB is a wrong rectangle, not a picture.
constexpr int64_t kMaxBytes = int64_t{1} << 30;

}  // namespace

bool SOffscreenBitmap::Create(const RECT& r, bool greyFlag) {
    Release();
    rect = r;
    grey = greyFlag;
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
        for (int i = 0; i < 256; ++i) {
            const auto v = static_cast<BYTE>(i);
            info.bmiColors[i].rgbBlue = info.bmiColors[i].rgbGreen = info.bmiColors[i].rgbRed = v;
        }
        info.bmiHeader.biClrUsed = 256;
    }
    void* sectionBits = nullptr;
    if (HBITMAP section = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &sectionBits, nullptr, 0)) {
        bitmap = section;
        bits = static_cast<uint8_t*>(sectionBits);
        kind = kDib;
        return true;
    }
    bits = new (std::nothrow) uint8_t[static_cast<size_t>(bytes)];
    if (bits) {
        kind = kMemory;
        return true;
    }
    width = height = 0;
    return false;
}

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
        for (int i = 0; i < 256; ++i) {
            const auto v = static_cast<BYTE>(i);
            info.bmiColors[i].rgbBlue = info.bmiColors[i].rgbGreen = info.bmiColors[i].rgbRed = v;
        }
        info.bmiHeader.biClrUsed = 256;
    }
}

}  // namespace

HDC SOffscreenBitmap::BeginPaint() {
    if (kind != kDib || bitmap == nullptr) return nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    if (dc == nullptr) return nullptr;
    SelectObject(dc, static_cast<HBITMAP>(bitmap));
    // The renderer wrote the bits directly.
    if (auto surface = GetDCSurface(dc)) surface->MarkDirty();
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
    const int w = rect.right - rect.left;
    return SetDIBitsToDevice(dc, rect.left, rect.top, static_cast<DWORD>(w), static_cast<DWORD>(height), 0, 0, 0,
                             static_cast<UINT>(height), bits, &info, DIB_RGB_COLORS) > 0;
}

std::vector<uint8_t> SOffscreenBitmap::PackedDib() const {
    if (bits == nullptr || width <= 0 || height <= 0) return {};
    const size_t header = sizeof(BITMAPINFOHEADER);
    const size_t table = grey ? 256 * sizeof(RGBQUAD) : 0;
    const size_t rows = static_cast<size_t>(width) * static_cast<size_t>(height) * (grey ? 1 : 4);
    std::vector<uint8_t> dib(header + table + rows);
    BITMAPINFO info;
    FillHeader(info, width, height, grey);
    info.bmiHeader.biSizeImage = static_cast<DWORD>(rows);
    std::memcpy(dib.data(), &info.bmiHeader, header);
    if (grey) std::memcpy(dib.data() + header, info.bmiColors, table);
    std::memcpy(dib.data() + header + table, bits, rows);
    return dib;
}
