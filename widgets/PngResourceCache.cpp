/*
 * Hands out bitmaps from a map that fills on demand, decoding with libpng on a miss. The entries
 * hold their bitmaps by unique_ptr, so a borrowed pointer survives the map growing and dies only
 * with FreePngResourceCache.
 */
#include "widgets/PngResourceCache.h"

#include <png.h>

#include <unordered_map>
#include <vector>

#include "Resources.h"

namespace {

std::unordered_map<uint32_t, std::unique_ptr<gfx::CBitmap>>& Cache() {
    static std::unordered_map<uint32_t, std::unique_ptr<gfx::CBitmap>> cache;
    return cache;
}
size_t g_decodes = 0;

// Images beyond this are not icons; refusing them bounds the memory asked for.
constexpr png_uint_32 kMaxSide = 4096;

}  // namespace

std::unique_ptr<gfx::CBitmap> DecodePng(std::string_view bytes) {
    if (bytes.empty()) return nullptr;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return nullptr;
    if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide) {
        // The read has begun but will not be finished, so libpng's state must be released here.
        png_image_free(&image);
        return nullptr;
    }
    image.format = PNG_FORMAT_RGBA;
    // At the size limit this takes 4096 * 4096 * 4 bytes, 64 MiB.
    std::vector<png_byte> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return nullptr;
    }
    const int w = static_cast<int>(image.width), h = static_cast<int>(image.height);
    auto bitmap = std::make_unique<gfx::CBitmap>(w, h);
    // libpng delivers R, G, B, A, while Color takes alpha first, hence p[3] ahead of p[0].
    const png_byte* p = rgba.data();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x, p += 4) bitmap->SetPixel(x, y, gfx::Color(p[3], p[0], p[1], p[2]));
    ++g_decodes;
    return bitmap;
}

const gfx::CBitmap* LoadPngResource(uint32_t id) {
    auto& cache = Cache();
    if (auto it = cache.find(id); it != cache.end()) return it->second.get();
    // Ids 0x10065 and 0x65 decode the same resource into two entries.
    std::unique_ptr<gfx::CBitmap> bitmap = DecodePng(FindPngResource(id & 0xFFFFu));
    if (!bitmap) return nullptr;
    return cache.emplace(id, std::move(bitmap)).first->second.get();
}

void FreePngResourceCache() { Cache().clear(); }
size_t PngResourceCacheSize() { return Cache().size(); }
size_t PngDecodeCountForTest() { return g_decodes; }
