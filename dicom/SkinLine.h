#pragma once
// The skin line of a mammogram: the border between breast and background,
// found on a coarse grid of samples by thresholding between the background
// and tissue levels of an edge profile, following the mask's contour and
// fitting cubic Bezier segments to it. CDcvImage keeps the results.
#include <array>
#include <cstdint>
#include <vector>

#include "dicom/ImageRecordServices.h"
#include "dicom/ImageRenderGroup.h"
#include "platform/Types.h"

// A contour cell and the direction (0-7) of the step that led to it.
// Directions: 0 (x-1, y+1), 1 (x, y+1), 2 (x+1, y+1), 3 (x+1, y),
// 4 (x+1, y-1), 5 (x, y-1), 6 (x-1, y-1), 7 (x-1, y).
struct SContourPoint {
    int32_t x = 0;
    int32_t y = 0;
    int32_t direction = 0;
};

// Follows the border of a width x height byte mask from `start`, searching
// from `firstDirection` and turning by `rotation` (1 or 7) per try. Points
// are appended until the trace reaches the grid's edge band, no neighbour
// differs, or `capacity` points are held. Changes between leftward and
// rightward and between upward and downward steps are added to
// `directionChanges`. False when the trace circles on the spot.
bool TraceMaskContour(const uint8_t* mask, int width, int height, SContourPoint start, int firstDirection,
                      int rotation, std::vector<SContourPoint>& points, size_t capacity, int& directionChanges);

// Largest distance from the points to a cubic Bezier curve (start, two
// control points, end as x, y pairs), measured against 4n + 3 samples of the
// curve walked forward with the points. Stops early once a point lies
// beyond `tolerance`.
double BezierFitError(const std::array<double, 8>& curve, const double* pointsXY, int count, double tolerance);

struct SSkinLineInput {
    IImagePixels::SBuffer grid;            // the pixels the grid is sampled from
    const IImagePixels::SBuffer* profile = nullptr;  // source of the edge profile; null: the grid's
    int gridSize = 512;                    // 512 full image, 128 thumbnail
    int bins = 512;                        // bins of the edge profile
    int columns = 0;                       // the image's size
    int rows = 0;
    double margin = 0.0;  // fraction of the grid kept from the outer column
    int passes = 1;       // edge profile rows, 1 to 3
    int minimumStored = 0;  // raises the background level when positive
    bool recordPatches = true;
};

struct SSkinLineResult {
    bool breastOnRight = false;
    std::vector<SQVSkinLinePatch> patches;  // image coordinates
    std::vector<uint8_t> mask;              // gridSize x gridSize
    RECT breastRect{};
};

// False when no usable contour was found (or the pixels cannot be read).
bool FindSkinLine(const SSkinLineInput& input, SSkinLineResult& result);
