// The frame reader of the local channel: bytes from any process of the user
// that connects to the viewer's socket. Fed in two pieces, so that frames
// split across reads are exercised.
#include <cstddef>
#include <cstdint>

#include "platform/LocalChannel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CChannelFrameReader reader;
    const size_t split = size / 3;
    reader.Feed(data, split);
    SChannelFrame frame;
    size_t total = 0;
    while (reader.Next(frame) == CChannelFrameReader::kFrame) total += frame.payload.size();
    reader.Feed(data + split, size - split);
    while (reader.Next(frame) == CChannelFrameReader::kFrame) total += frame.payload.size();
    if (total > size) __builtin_trap();  // a frame never holds more than was fed
    return 0;
}
