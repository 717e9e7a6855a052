#pragma once
// A series as the thumbnail pane shows it, and the small picture made for it
// from an image's pixel buffer (pixels that came from outside: the buffer's
// sizes are checked against its bytes).

#include <cstdint>
#include <string>
#include <vector>

// One series as its tile shows it.
struct SThumbnailSeries {
    std::string studyId;
    int series = 0;  // index among the study's series, as image cells name it
    // The panel state line that shows the series in a cell.
    std::string stateLine;
    std::string label;
    int imageCount = 0;
    // The picture: 32-bit pixels (0xAARRGGBB) in rows, top first; empty
    // while the series has none yet.
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

// A picture of at most `maxSide` pixels a side from an image's pixel
// buffer: grey samples (8 or 16 bits) stretched between their smallest and
// largest value, colour (three bytes a pixel) as it is. False for a buffer
// whose sizes do not match its bytes.
struct SThumbnailPixels {
    const uint8_t* data = nullptr;
    int64_t byteSize = 0;
    int width = 0, height = 0;
    int bytesPerPixel = 1;  // 1, 2 (grey, host order) or 3 (red, green, blue)
};
bool MakeThumbnailPicture(const SThumbnailPixels& in, int maxSide, SThumbnailSeries& out);

