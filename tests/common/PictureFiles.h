#pragma once
// Readers of the BMP and GIF files the viewer writes, following the formats'
// definitions (no library on the build machine reads them): a 24-bit BMP
// with its rows bottom up, and a GIF89a of one image with a global table,
// LZW decoded. Pixels as 0xRRGGBB, rows top down; width 0 when the file is
// not such a picture.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

struct SPictureFile {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;
    size_t paletteEntries = 0;  // GIF: the global table's size
};

inline std::vector<uint8_t> PictureFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline uint32_t PictureLe(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b.at(at + size_t(i));
    return v;
}

// A 24-bit BMP with its rows bottom up.
inline SPictureFile ReadBmpFile(const std::string& path) {
    SPictureFile r;
    const std::vector<uint8_t> b = PictureFileBytes(path);
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M' || PictureLe(b, 28, 2) != 24 || PictureLe(b, 30, 4) != 0) return r;
    const int width = int(PictureLe(b, 18, 4)), height = int(PictureLe(b, 22, 4));
    const size_t offset = PictureLe(b, 10, 4), stride = (size_t(width) * 3 + 3) & ~size_t(3);
    if (PictureLe(b, 2, 4) != b.size() || offset + stride * height != b.size()) return r;
    r.width = width, r.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = b.data() + offset + size_t(height - 1 - y) * stride + size_t(x) * 3;
            r.rgb.push_back(uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
        }
    return r;
}

// A GIF89a of one image with a global table, LZW decoded as the format says.
inline SPictureFile ReadGifFile(const std::string& path) {
    SPictureFile r;
    const std::vector<uint8_t> b = PictureFileBytes(path);
    if (b.size() < 13 || std::string(b.begin(), b.begin() + 6) != "GIF89a" || !(b[10] & 0x80)) return r;
    const int width = int(PictureLe(b, 6, 2)), height = int(PictureLe(b, 8, 2));
    const size_t paletteEntries = size_t(2) << (b[10] & 7);
    const size_t palette = 13;
    size_t at = palette + 3 * paletteEntries;
    if (at + 10 > b.size() || b[at] != 0x2C || PictureLe(b, at + 5, 2) != uint32_t(width) ||
        PictureLe(b, at + 7, 2) != uint32_t(height) || b[at + 9] != 0)
        return r;
    at += 10;
    const int minimum = b.at(at++);
    std::vector<uint8_t> data;
    for (size_t n = b.at(at++); n != 0; n = b.at(at++)) {
        data.insert(data.end(), b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + n));
        at += n;
    }
    if (at >= b.size() || b[at] != 0x3B) return r;
    const int clear = 1 << minimum, end = clear + 1;
    std::vector<std::vector<uint8_t>> table;
    auto reset = [&] {
        table.assign(size_t(clear) + 2, {});
        for (int i = 0; i < clear; ++i) table[size_t(i)] = {uint8_t(i)};
    };
    reset();
    int size = minimum + 1, previous = -1;
    size_t bit = 0;
    std::vector<uint8_t> indices;
    while (bit + size_t(size) <= data.size() * 8) {
        int code = 0;
        for (int i = 0; i < size; ++i, ++bit) code |= (data[bit / 8] >> (bit % 8) & 1) << i;
        if (code == clear) {
            reset();
            size = minimum + 1, previous = -1;
            continue;
        }
        if (code == end) break;
        std::vector<uint8_t> entry;
        if (code < int(table.size())) entry = table[size_t(code)];
        else if (code == int(table.size()) && previous >= 0) entry = table[size_t(previous)], entry.push_back(entry[0]);
        else return SPictureFile{};
        if (previous >= 0 && table.size() < 4096) {
            std::vector<uint8_t> added = table[size_t(previous)];
            added.push_back(entry[0]);
            table.push_back(std::move(added));
            if (table.size() == (size_t(1) << size) && size < 12) ++size;
        }
        indices.insert(indices.end(), entry.begin(), entry.end());
        previous = code;
    }
    if (indices.size() != size_t(width) * height) return r;
    r.width = width, r.height = height, r.paletteEntries = paletteEntries;
    for (uint8_t i : indices)
        r.rgb.push_back(uint32_t(b[palette + 3 * i]) << 16 | uint32_t(b[palette + 3 * i + 1]) << 8 | b[palette + 3 * i + 2]);
    return r;
}

