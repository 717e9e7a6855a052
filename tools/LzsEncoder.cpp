/*
 * Packs bytes into an LZS stream: a header with the three letters and the window, then 16-bit
 * little-endian tokens for literal runs and copies. EncodeLzs scans forward, looks up earlier
 * bytes through a hash table and writes through the same Append functions that callers can use by
 * hand. Literals are held back as a range until a copy or the end of the input flushes them.
 */
#include "tools/LzsEncoder.h"

#include <algorithm>

namespace {
void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
}   // namespace

void AppendLzsHeader(std::vector<uint8_t>& out, uint16_t window) {
    for (const char c : {'L', 'Z', 'S'}) out.push_back(static_cast<uint8_t>(c));
    Put16(out, window);
}

void AppendLzsLiteral(std::vector<uint8_t>& out, const uint8_t* bytes, size_t count) {
    // A run of 5 is stored as -5, that is 0xFFFB, and the longest run of 32768 as 0x8000.
    Put16(out, static_cast<uint16_t>(-static_cast<int32_t>(count)));
    out.insert(out.end(), bytes, bytes + count);
}

void AppendLzsCopy(std::vector<uint8_t>& out, uint16_t length, uint16_t distance) {
    Put16(out, length);
    Put16(out, distance);
}

std::vector<uint8_t> EncodeLzs(const uint8_t* data, size_t size, uint16_t window) {
    std::vector<uint8_t> out;
    AppendLzsHeader(out, window == 0 ? 1 : window);
    if (window == 0) window = 1;
    constexpr size_t kHashSize = 1 << 15;
    constexpr size_t kMaxCopy = 32767;
    constexpr size_t kMaxLiteral = 32768;
    std::vector<size_t> lastAt(kHashSize, SIZE_MAX);
    auto hash = [&](size_t i) {
        return ((data[i] << 10) ^ (data[i + 1] << 5) ^ data[i + 2]) & (kHashSize - 1);
    };
    size_t literalStart = 0;
    auto flushLiterals = [&](size_t end) {
        while (literalStart < end) {
            const size_t n = std::min(kMaxLiteral, end - literalStart);
            AppendLzsLiteral(out, data + literalStart, n);
            literalStart += n;
        }
    };
    size_t i = 0;
    while (i < size) {
        size_t length = 0, distance = 0;
        if (i + 3 <= size) {
            const size_t h = hash(i);
            const size_t cand = lastAt[h];
            lastAt[h] = i;
            if (cand != SIZE_MAX && i - cand <= window) {
                // The match may run past i into the bytes being encoded, so distance 1 repeats one
                // byte.
                const size_t limit = std::min(kMaxCopy, size - i);
                while (length < limit && data[cand + length] == data[i + length]) ++length;
                distance = i - cand;
            }
        }
        // A copy token takes 4 bytes, so shorter matches stay literal.
        if (length >= 4) {
            flushLiterals(i);
            AppendLzsCopy(out, static_cast<uint16_t>(length), static_cast<uint16_t>(distance));
            for (size_t k = i + 1; k < i + length && k + 3 <= size; ++k) lastAt[hash(k)] = k;
            i += length;
            literalStart = i;
        } else {
            ++i;
        }
    }
    flushLiterals(size);
    return out;
}
