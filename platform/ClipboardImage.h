#pragma once
// Images on the clipboard: the packed device-independent bitmap (a
// BITMAPINFOHEADER, its colour table or masks, then the rows), the BMP
// file other programs exchange, and PNG. The readers take outside data
// (other clients' selections) and refuse anything malformed or larger than
// kMaxClipboardPixels instead of trusting its header.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Gdi.h"

constexpr int64_t kMaxClipboardPixels = int64_t{1} << 26;  // 64 M pixels, 256 MB at 32 bits

// 1, 4, 8, 24 and 32 bits, BI_RGB, and 16/32 bits with BI_BITFIELDS masks;
// bottom-up and top-down. Pixels without alpha come out opaque.
std::unique_ptr<CPixelSurface> SurfaceFromDib(const uint8_t* data, size_t size);
// A 32-bit bottom-up BI_RGB DIB of the surface.
std::vector<uint8_t> DibFromSurface(const CPixelSurface& surface);
// "BM" file header + DIB, and back.
std::vector<uint8_t> BmpFileFromDib(const std::vector<uint8_t>& dib);
std::unique_ptr<CPixelSurface> SurfaceFromBmpFile(const uint8_t* data, size_t size);
std::unique_ptr<CPixelSurface> SurfaceFromPng(const uint8_t* data, size_t size);
std::vector<uint8_t> PngFromSurface(const CPixelSurface& surface);
