/*
 * Turns packed DIBs, BMP files and PNG files into pixel surfaces, and surfaces back into DIBs and
 * PNG files; a DIB becomes a BMP file just by gaining a file header. DIB and BMP input share one
 * reader, which the BMP path gives the row offset from its file header, while PNG goes through
 * cairo's stream functions with callbacks over a byte buffer. Dimensions are checked against a
 * pixel limit before the pixels are allocated, and input that cannot be taken gives null. Surfaces
 * hold 32-bit premultiplied pixels with alpha in the top byte.
 */
#include "platform/ClipboardImage.h"

#include <cairo.h>

#include <cstring>

namespace {

// Built byte by byte, so the source needs no alignment and the host's byte order does not matter.
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + static_cast<size_t>(i)] = static_cast<uint8_t>(x >> (8 * i));
}

// A channel from a bit mask scaled to 8 bits.
struct SMask {
    uint32_t mask = 0;
    // The position of the lowest set bit and the length of the run of ones from there: 0x03E0
    // gives shift 5 and bits 5.
    int shift = 0, bits = 0;
    explicit SMask(uint32_t m) : mask(m) {
        // Without this return the search for the lowest set bit would never end on a zero mask;
        // bits stays 0 and Get answers 0.
        if (!m) return;
        while (!((m >> shift) & 1)) ++shift;
        while (bits + shift < 32 && ((m >> (shift + bits)) & 1)) ++bits;
    }
    uint8_t Get(uint32_t v) const {
        if (!bits) return 0;
        uint32_t c = (v & mask) >> shift;
        // Wide channels keep their top 8 bits. Narrow ones are stretched so that full stays full:
        // in 5 bits, 31 becomes 255 and 16 becomes 16 * 255 / 31 = 131.
        return bits >= 8 ? static_cast<uint8_t>(c >> (bits - 8))
                         : static_cast<uint8_t>(c * 255u / ((1u << bits) - 1u));
    }
};

}  // namespace

namespace {
// rowsAt: where the rows start when a file header says so (0: right after
// the header and its tables).
std::unique_ptr<CPixelSurface> ReadDib(const uint8_t* data, size_t size, size_t rowsAt) {
    if (!data || size < 40) return nullptr;
    const uint32_t headerSize = Le32(data);
    // With the header known to fit in the data, the fixed fields up to byte 40 can be read without
    // further checks.
    if (headerSize < 40 || headerSize > size) return nullptr;
    const int32_t width = static_cast<int32_t>(Le32(data + 4));
    const int32_t rawHeight = static_cast<int32_t>(Le32(data + 8));
    const uint16_t bits = Le16(data + 14);
    const uint32_t compression = Le32(data + 16);
    uint32_t colours = Le32(data + 32);
    // A negative height means rows stored top down. INT32_MIN is refused because its magnitude
    // does not fit the int the surface takes as height.
    if (width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN) return nullptr;
    const bool topDown = rawHeight < 0;
    const int64_t height = topDown ? -static_cast<int64_t>(rawHeight) : rawHeight;
    // Multiplied in 64 bits, as two large 32-bit sides would overflow an int before the
    // comparison.
    if (static_cast<int64_t>(width) * height > kMaxClipboardPixels) return nullptr;
    constexpr uint32_t kRgb = 0, kBitfields = 3;
    size_t offset = headerSize;
    // Red, green, blue, alpha. These defaults serve plain 32-bit pixels; the branches below
    // replace them for 16 bits or explicit masks.
    uint32_t masks[4] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0};
    if (compression == kBitfields) {
        if (bits != 16 && bits != 32) return nullptr;
        // A version 1 header keeps its masks after it; later ones inside.
        const size_t at = 40;
        if (headerSize == 40) {
            if (size < 52) return nullptr;
            // 40 bytes of header and three 4-byte masks, so the rows start at 52 unless the caller
            // says otherwise.
            offset = 52;
        } else if (headerSize < 52) {
            return nullptr;
        }
        for (int i = 0; i < 3; ++i) masks[i] = Le32(data + at + 4 * static_cast<size_t>(i));
        // The alpha mask takes bytes 52 to 55, so only a header of at least 56 bytes has one.
        if (headerSize >= 56) masks[3] = Le32(data + 52);
    } else if (compression == kRgb) {
        // Uncompressed 16-bit pixels hold 5 bits per channel, with the top bit unused.
        if (bits == 16) masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    } else {
        return nullptr;
    }
    std::vector<uint32_t> palette;
    if (bits == 1 || bits == 4 || bits == 8) {
        const uint32_t most = 1u << bits;
        // Zero stands for a full table, 256 entries at 8 bits; a larger count is cut to what an
        // index can reach.
        if (colours == 0 || colours > most) colours = most;
        if ((size - offset) / 4 < colours) return nullptr;
        for (uint32_t i = 0; i < colours; ++i) {
            const uint8_t* q = data + offset + 4 * static_cast<size_t>(i);
            // Entries are stored blue, green, red and a reserved byte, which is ignored in favour
            // of full alpha.
            palette.push_back(0xFF000000u | static_cast<uint32_t>(q[2]) << 16 | static_cast<uint32_t>(q[1]) << 8 | q[0]);
        }
        offset += 4 * static_cast<size_t>(colours);
    } else if (bits != 16 && bits != 24 && bits != 32) {
        return nullptr;
    }
    // A file may leave a gap before the rows, never put them inside the tables.
    if (rowsAt) {
        if (rowsAt < offset) return nullptr;
        offset = rowsAt;
    }
    // Rows are padded to whole 4-byte units: 5 pixels at 24 bits need 15 bytes and take (120 + 31)
    // / 32 * 4 = 16.
    const uint64_t stride = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
    // Dividing the space left by the stride avoids a product that could overflow, and the first
    // test keeps the subtraction from wrapping.
    if (offset > size || (size - offset) / stride < static_cast<uint64_t>(height)) return nullptr;
    const SMask r(masks[0]), g(masks[1]), b(masks[2]), a(masks[3]);
    auto out = std::make_unique<CPixelSurface>(width, static_cast<int>(height));
    for (int64_t y = 0; y < height; ++y) {
        // Bottom-up images store the last row first, so output row 0 of a 10-row image comes from
        // stored row 9.
        const uint8_t* row = data + offset + stride * static_cast<uint64_t>(topDown ? y : height - 1 - y);
        auto* dst = reinterpret_cast<uint32_t*>(out->Row(static_cast<int>(y)));
        for (int32_t x = 0; x < width; ++x) {
            uint32_t px;
            switch (bits) {
                case 1: case 4: case 8: {
                    uint32_t perByte = 8u / bits;
                    uint32_t byte = row[static_cast<uint32_t>(x) / perByte];
                    // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 reads byte 1
                    // with shift (2 - 1 - 1) * 4 = 0, the low half.
                    uint32_t shift = (perByte - 1 - static_cast<uint32_t>(x) % perByte) * bits;
                    uint32_t index = (byte >> shift) & ((1u << bits) - 1);
                    // The table may be shorter than the index range; an index past its end gives
                    // opaque black.
                    px = index < palette.size() ? palette[index] : 0xFF000000u;
                    break;
                }
                case 24: {
                    const uint8_t* q = row + 3 * static_cast<size_t>(x);
                    px = 0xFF000000u | static_cast<uint32_t>(q[2]) << 16 | static_cast<uint32_t>(q[1]) << 8 | q[0];
                    break;
                }
                default: {
                    uint32_t v = bits == 16 ? Le16(row + 2 * static_cast<size_t>(x)) : Le32(row + 4 * static_cast<size_t>(x));
                    // Alpha only with an explicit mask: plain 32-bit DIBs leave the byte unused.
                    uint32_t alpha = masks[3] ? a.Get(v) : 255u;
                    // With alpha 128, a channel value of 200 ends up as 200 * 128 / 255 = 100.
                    uint32_t cr = r.Get(v), cg = g.Get(v), cb = b.Get(v);
                    // The surface holds premultiplied pixels.
                    cr = cr * alpha / 255, cg = cg * alpha / 255, cb = cb * alpha / 255;
                    px = alpha << 24 | cr << 16 | cg << 8 | cb;
                }
            }
            dst[x] = px;
        }
    }
    out->MarkDirty();
    return out;
}
}  // namespace

std::unique_ptr<CPixelSurface> SurfaceFromDib(const uint8_t* data, size_t size) { return ReadDib(data, size, 0); }

std::vector<uint8_t> DibFromSurface(const CPixelSurface& s) {
    const int w = s.Width(), h = s.Height();
    // The vector starts zeroed, which leaves the compression field at 0 (plain RGB) and the colour
    // count at 0.
    std::vector<uint8_t> dib(40 + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    Put32(dib, 0, 40);
    Put32(dib, 4, static_cast<uint32_t>(w));
    // A positive height declares bottom-up rows, so the loop below writes surface row 0 last. At
    // 32 bits a row needs no padding.
    Put32(dib, 8, static_cast<uint32_t>(h));
    dib[12] = 1;
    dib[14] = 32;
    Put32(dib, 20, static_cast<uint32_t>(static_cast<size_t>(w) * static_cast<size_t>(h) * 4));
    for (int y = 0; y < h; ++y)
        std::memcpy(dib.data() + 40 + static_cast<size_t>(h - 1 - y) * static_cast<size_t>(w) * 4, s.Row(y),
                    static_cast<size_t>(w) * 4);
    return dib;
}

std::vector<uint8_t> BmpFileFromDib(const std::vector<uint8_t>& dib) {
    if (dib.size() < 40) return {};
    uint32_t headerSize = Le32(dib.data());
    uint16_t bits = Le16(dib.data() + 14);
    uint32_t colours = Le32(dib.data() + 32);
    if (headerSize < 40 || headerSize > dib.size()) return {};
    // The size of what lies between header and rows: the palette, or 12 bytes of masks after a
    // 40-byte header. An 8-bit DIB with colour count 0 has 1024 bytes here, putting its rows at 14
    // + 40 + 1024 = 1078.
    size_t table = bits <= 8 ? 4 * static_cast<size_t>(colours ? colours : 1u << bits)
                             : Le32(dib.data() + 16) == 3 && headerSize == 40 ? 12 : 0;
    std::vector<uint8_t> file(14 + dib.size());
    file[0] = 'B';
    file[1] = 'M';
    Put32(file, 2, static_cast<uint32_t>(file.size()));
    Put32(file, 10, static_cast<uint32_t>(14 + headerSize + table));
    std::memcpy(file.data() + 14, dib.data(), dib.size());
    return file;
}

std::unique_ptr<CPixelSurface> SurfaceFromBmpFile(const uint8_t* data, size_t size) {
    if (!data || size < 14 + 40 || data[0] != 'B' || data[1] != 'M') return nullptr;
    // The file header's pixel offset counts from the file's start.
    const uint32_t rowsAt = Le32(data + 10);
    if (rowsAt < 14 + 40 || rowsAt > size) return nullptr;
    // The reader starts after the 14-byte file header, so the offset shrinks by 14. It is still at
    // least 40 and cannot be mistaken for the 0 that means no offset given.
    return ReadDib(data + 14, size - 14, rowsAt - 14);
}

namespace {
struct SReader {
    const uint8_t* data;
    size_t size, at;
};
cairo_status_t ReadPng(void* closure, unsigned char* out, unsigned int length) {
    auto* r = static_cast<SReader*>(closure);
    // The position never passes the size, so the subtraction cannot wrap. A truncated file ends in
    // this error instead of a read past the buffer.
    if (r->size - r->at < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, r->data + r->at, length);
    r->at += length;
    return CAIRO_STATUS_SUCCESS;
}
cairo_status_t WritePng(void* closure, const unsigned char* data, unsigned int length) {
    auto* v = static_cast<std::vector<uint8_t>*>(closure);
    v->insert(v->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}
}  // namespace

std::unique_ptr<CPixelSurface> SurfaceFromPng(const uint8_t* data, size_t size) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The size is checked from the header before the decoder allocates.
    if (!data || size < 33 || std::memcmp(data, kSignature, 8) != 0 || std::memcmp(data + 12, "IHDR", 4) != 0)
        return nullptr;
    auto be32 = [](const uint8_t* p) {
        return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
    };
    // PNG numbers are big-endian. Width and height follow the 8-byte signature and the chunk's
    // 4-byte length and 4-byte type.
    uint32_t w = be32(data + 16), h = be32(data + 20);
    if (w == 0 || h == 0 || w > 32767 || h > 32767 || static_cast<int64_t>(w) * h > kMaxClipboardPixels) return nullptr;
    SReader reader{data, size, 0};
    cairo_surface_t* png = cairo_image_surface_create_from_png_stream(ReadPng, &reader);
    // Cairo reports failure through a surface in an error state, not a null pointer, and that
    // surface is destroyed like any other.
    if (cairo_surface_status(png) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(png);
        return nullptr;
    }
    const int iw = cairo_image_surface_get_width(png), ih = cairo_image_surface_get_height(png);
    const cairo_format_t format = cairo_image_surface_get_format(png);
    std::unique_ptr<CPixelSurface> out;
    // Both formats take four bytes per pixel, which the row copy relies on; for other formats the
    // result stays null.
    if (iw > 0 && ih > 0 && (format == CAIRO_FORMAT_ARGB32 || format == CAIRO_FORMAT_RGB24)) {
        out = std::make_unique<CPixelSurface>(iw, ih);
        cairo_surface_flush(png);
        const uint8_t* src = cairo_image_surface_get_data(png);
        const int stride = cairo_image_surface_get_stride(png);
        for (int y = 0; y < ih; ++y) {
            auto* dst = reinterpret_cast<uint32_t*>(out->Row(y));
            std::memcpy(dst, src + static_cast<ptrdiff_t>(y) * stride, static_cast<size_t>(iw) * 4);
            // Cairo leaves the top byte of RGB24 pixels undefined, so it is set to opaque here.
            if (format == CAIRO_FORMAT_RGB24)
                for (int x = 0; x < iw; ++x) dst[x] |= 0xFF000000u;
        }
        out->MarkDirty();
    }
    cairo_surface_destroy(png);
    return out;
}

std::vector<uint8_t> PngFromSurface(const CPixelSurface& s) {
    std::vector<uint8_t> out;
    if (s.Width() <= 0 || s.Height() <= 0) return out;
    auto* surface = static_cast<cairo_surface_t*>(s.CairoSurface());
    cairo_surface_flush(surface);
    // A failed write may have left part of a file in the vector; clearing it makes empty the one
    // sign of failure, which ConvertLocked tests for.
    if (cairo_surface_write_to_png_stream(surface, WritePng, &out) != CAIRO_STATUS_SUCCESS) out.clear();
    return out;
}
