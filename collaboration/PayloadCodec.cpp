#include "collaboration/PayloadCodec.h"

#include <algorithm>
#include <vector>

namespace {

void Header(CCollabByteBuffer& out, uint8_t code, uint32_t number) {
    const uint8_t head[3] = {code, uint8_t(number & 0xff), uint8_t((number >> 8) & 0xff)};
    out.Append(head, 3);
}

void Literal(CCollabByteBuffer& out, const uint8_t* from, uint32_t n) {
    if (n == 0) return;
    Header(out, 0, n);
    out.Append(from, n);
}

// One block: every earlier position that starts with the same three bytes
// is on a chain in ascending order, so the walk meets the earliest of the
// longest matches first and stops once no longer one can exist.
void CompressBlock(const uint8_t* block, uint32_t n, CCollabByteBuffer& out) {
    // A chain per hash of three bytes; a small block needs few buckets (the
    // tables are made anew for each block).
    uint32_t buckets = 256;
    while (buckets < n && buckets < (1u << 15)) buckets <<= 1;
    std::vector<int32_t> head(buckets, -1), tail(buckets, -1), next(n, -1);
    auto key = [&](uint32_t at) {
        const uint32_t three = uint32_t(block[at]) << 16 | uint32_t(block[at + 1]) << 8 | block[at + 2];
        return (three * 2654435761u) >> 17 & (buckets - 1);
    };
    uint32_t listed = 0;  // positions below this are on their chains
    auto listUpTo = [&](uint32_t end) {
        for (; listed < end && listed + 2 < n; ++listed) {
            const uint32_t k = key(listed);
            if (tail[k] < 0) head[k] = int32_t(listed);
            else next[size_t(tail[k])] = int32_t(listed);
            tail[k] = int32_t(listed);
        }
    };
    uint32_t p = 0, s = 0;
    while (p < n) {
        uint32_t best = 0, from = 0;
        if (p > 0 && n - p >= 3) {
            listUpTo(p);
            const uint32_t most = std::min(kPayloadLongestMatch, n - p);
            for (int32_t c = head[key(p)]; c >= 0 && uint32_t(c) < p; c = next[size_t(c)]) {
                // Only a match that reaches one byte further than the best
                // can replace it: one that differs there is passed over.
                if (best > 0 && block[uint32_t(c) + best] != block[p + best]) continue;
                uint32_t k = 0;
                while (k < most && block[uint32_t(c) + k] == block[p + k]) ++k;
                if (k > best) {
                    best = k;
                    from = uint32_t(c);
                    if (best == most) break;
                }
            }
        }
        if (best >= 3) {
            Literal(out, block + s, p - s);
            Header(out, uint8_t(best), p - from);
            p += best;
            s = p;
        } else {
            ++p;
        }
    }
    Literal(out, block + s, p - s);
}

}  // namespace

bool CompressPayload(const uint8_t* bytes, uint32_t length, CCollabByteBuffer& out) {
    out.Empty();
    out.ClearError();
    for (uint32_t at = 0; at < length && !out.Failed(); at += kPayloadBlock)
        CompressBlock(bytes + at, std::min(kPayloadBlock, length - at), out);
    return !out.Failed();
}

bool DecompressPayload(const uint8_t* bytes, uint32_t length, CCollabByteBuffer& out, uint32_t cap) {
    out.Empty();
    out.ClearError();
    std::vector<uint8_t> made;
    uint32_t at = 0;
    while (length - at >= 3) {
        const uint8_t code = bytes[at];
        const uint32_t number = uint32_t(bytes[at + 1]) | uint32_t(bytes[at + 2]) << 8;
        at += 3;
        if (code == 255) return false;
        if (code == 0) {
            if (number > length - at || made.size() + number > cap) return false;
            made.insert(made.end(), bytes + at, bytes + at + number);
            at += number;
            continue;
        }
        if (number == 0 || number > made.size() || made.size() + code > cap) return false;
        const size_t start = made.size() - number;
        // One at a time: the copy may read what it has just written.
        for (uint32_t k = 0; k < code; ++k) {
            const uint8_t byte = made[start + k];
            made.push_back(byte);
        }
    }
    if (at != length) return false;
    if (!made.empty() && !out.Append(made.data(), uint32_t(made.size()))) return false;
    return !out.Failed();
}
