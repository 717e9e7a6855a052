#pragma once
// Render data an image record keeps beside its pixels: the skin line of a
// mammogram as cubic Bezier patches, and render groups whose operations the
// viewport applies when it draws the image (the skin line mask group marks
// the breast area).
#include <cstdint>
#include <memory>
#include <vector>

class IImagePixels;

// One cubic Bezier segment in image pixel coordinates (columns, rows).
struct SQVSkinLinePatch {
    double startX = 0, startY = 0;
    double control1X = 0, control1Y = 0;
    double control2X = 0, control2Y = 0;
    double endX = 0, endY = 0;
};

struct SImageRenderOperation {
    enum Type : int32_t { kMaskBitmap = 1, kPixelObject = 2 };
    int32_t type = 0;
    double value = 0.0;
    int32_t flag = 0;
    // Type 1: the mask bytes, width x height, 0x00 outside and 0xFF inside.
    std::vector<uint8_t> mask;
    // Type 2: the image's pixel object (not counted); width and height -1.
    IImagePixels* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};

struct SImageRenderGroup {
    static constexpr int32_t kSkinLineMaskKind = 0;
    static constexpr int32_t kSkinLineMaskValue = 128;
    int32_t value = 0;
    int32_t kind = 0;
    std::vector<std::unique_ptr<SImageRenderOperation>> operations;
};
