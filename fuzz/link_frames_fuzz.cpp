// The collaboration link's frame reader takes whatever a peer writes, cut
// into reads of any size: each frame comes out whole, once, in order, the
// same as a reading of the whole stream at once; a length word over the
// limit stops the stream and nothing that size is ever allocated.
// Input: one byte choosing the read sizes, then the stream.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzBytes.h"
#include "stream/LinkFrames.h"

namespace {

// The frames of the whole stream read at once, and whether it stopped on a
// refused length word.
std::vector<std::string> ReadWhole(const uint8_t* data, size_t size, bool& refused) {
    std::vector<std::string> frames;
    refused = false;
    size_t at = 0;
    while (size - at >= 4) {
        const uint32_t length = uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
                                uint32_t(data[at + 3]) << 24;
        if (length > kLinkFrameCap) {
            refused = true;
            break;
        }
        if (size - at - 4 < length) break;
        frames.emplace_back(reinterpret_cast<const char*>(data + at + 4), length);
        at += 4 + length;
    }
    return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t pattern = data[0];
    ++data;
    --size;
    bool refusedWhole = false;
    const std::vector<std::string> expected = ReadWhole(data, size, refusedWhole);

    CLinkFrameAssembler assembler;
    std::vector<std::string> frames;
    bool refused = false;
    size_t at = 0;
    for (unsigned read = 0; at < size && !refused; ++read) {
        // Read sizes from 1 byte up, varied by the pattern and the read's number.
        const size_t chunk = std::min<size_t>(size - at, 1 + ((pattern >> (read % 8)) & 1 ? pattern : read % 7));
        size_t offset = 0;
        while (offset < chunk) {
            size_t used = 0;
            const auto result = assembler.Feed(data + at + offset, chunk - offset, used);
            fuzz::Check(used <= chunk - offset);
            offset += used;
            if (result == CLinkFrameAssembler::EResult::kFrame) {
                uint32_t length = 0;
                uint8_t* frame = assembler.TakeFrame(length);
                fuzz::Check(frame != nullptr && length <= kLinkFrameCap);
                frames.emplace_back(reinterpret_cast<char*>(frame), length);
                std::free(frame);
            } else if (result == CLinkFrameAssembler::EResult::kTooLarge) {
                fuzz::Check(assembler.RefusedLength() > kLinkFrameCap);
                refused = true;
                break;
            } else {
                // Short of a frame: every byte given was taken.
                fuzz::Check(result == CLinkFrameAssembler::EResult::kMore && offset == chunk);
            }
        }
        at += chunk;
    }
    fuzz::Check(frames == expected);
    fuzz::Check(refused == refusedWhole);
    return 0;
}
