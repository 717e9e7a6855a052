#pragma once
// A grey test image whose pixels tell it apart: a ramp of `xStep` a column
// and `yStep` a row, offset by `seed` times `seedStep` (8 bits, wrapping).

#include <cstdint>
#include <memory>

#include "tests/imaging/RenderTestSupport.h"
#include "tests/viewport/TileTestSupport.h"

// The viewer's image of 8-bit grey pixels, a row after the other.
inline TestImage GreyImageOf(const std::shared_ptr<uint8_t[]>& bytes, int width, int height) {
    TestImage image = MakeImage(SImageShape(width, height));
    SImportedFrame frame;
    frame.bytes = bytes;
    frame.byteSize = size_t(width) * height;
    frame.width = width;
    frame.height = height;
    frame.bitsStored = 8;
    CImportedPixelsFactory factory;
    if (IImagePixels* pixels = factory.CreateFramePixels(frame)) {
        image->AttachDicomImage(pixels);
        pixels->Release();
    }
    return image;
}

inline TestImage RampPatternImage(int width, int height, int xStep, int yStep, int seedStep, int seed) {
    std::shared_ptr<uint8_t[]> bytes(new uint8_t[size_t(width) * height]);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bytes[size_t(y) * width + x] = static_cast<uint8_t>((x * xStep + y * yStep + seed * seedStep) & 0xFF);
    return GreyImageOf(bytes, width, height);
}
