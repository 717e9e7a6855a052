#pragma once
// The program's embedded PNG images, decoded once (libpng) and kept until
// shutdown. Callers borrow the bitmaps. User-interface thread only.

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/Graphics.h"

// The bitmap of PNG resource `id` (its low 16 bits name the resource; ids
// differing above them are cached apart), or null when there is no such
// resource or it does not decode. A failure is not remembered.
const gfx::CBitmap* LoadPngResource(uint32_t id);
// Releases every cached bitmap.
void FreePngResourceCache();
size_t PngResourceCacheSize();

// Decodes PNG bytes into a bitmap; null when they are not a PNG.
std::unique_ptr<gfx::CBitmap> DecodePng(std::string_view bytes);
// Number of successful decodes so far (test-only).
size_t PngDecodeCountForTest();
