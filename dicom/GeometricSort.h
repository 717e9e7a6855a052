#pragma once
// Geometric check and sort of the images of a series. One walker goes through
// a list of images in their current order, cuts it into runs where the
// geometry breaks (frame of reference, orientation, size, spacing, a step back
// along the normal), classes each run as parallel or rotating, and then either
// answers a question about the runs or reorders the images of each parallel
// run along its main axis and orders neighbouring runs among themselves.
//
// The walker sees each image through a small geometry view, so that it can be
// used for a group's images as for any other list of images.

#include <array>
#include <string>
#include <vector>

using SortVec3 = std::array<double, 3>;

// What the sort asks of the group an image belongs to.
class ISortGroup {
public:
    virtual ~ISortGroup() = default;
    // Class word index: 0 axial, 1 coronal, 2 sagittal (see the series matcher).
    virtual bool MatchesSeriesClass(int classIndex) const = 0;
    // 1 rising, 2 falling, 3 keep the direction the images come in.
    virtual int GetAxialOrdering() const = 0;
    virtual int GetSagittalOrdering() const = 0;
    virtual int GetCoronalOrdering() const = 0;
};

struct SSortGeometry {
    std::string frameOfReferenceUid;
    SortVec3 centre{};  // the middle of the image plane in patient space
    SortVec3 normal{};  // unit normal of the image plane
    int columns = 0;
    int rows = 0;
    double spacingX = 0.0;
    double spacingY = 0.0;
    double sliceThickness = 0.0;
    // The modality's split threshold (a factor on the position tolerance;
    // values at or below 0 leave the tolerance as it is).
    double autoSplitThreshold = 5.0;
    // 1 y falling, 2 x falling, 3 x rising, 4 y rising, 5 z rising, 6 and 7
    // by series class and group ordering, 0 z falling.
    int mammoSortClass = 7;
    const ISortGroup* group = nullptr;
};

// Centre and normal from the image's position (its first pixel), row and
// column directions, size and spacing; the other fields stay as they are.
void SetPlaneGeometry(SSortGeometry& geometry, const SortVec3& position, const SortVec3& rowDirection,
                      const SortVec3& columnDirection, int columns, int rows, double spacingX, double spacingY);

enum ESortMode {
    kSortSpatial = 0,          // full sort inside runs and of runs among themselves
    kSortDirection = 1,        // reverse runs that run the wrong way
    kSortHasParallelRun = 2,   // test
    kSortIsOrdered = 3,        // test
    kSortHasBreak = 4,         // test
    kSortCodeCheck = 5,        // result code of every run, 7 when mixed
    kSortNoParallelRun = 6,    // test
};

// Sort codes of parallel runs (axis and direction) and rotation-axis codes.
enum ESortCode {
    kSortZFalling = 0, kSortYFalling = 1, kSortXFalling = 2,
    kSortXRising = 3, kSortYRising = 4, kSortZRising = 5,
    kSortMixed = 7,
    kRotateXNegative = 10, kRotateXPositive = 11,
    kRotateYNegative = 9, kRotateYPositive = 12,
    kRotateZNegative = 8, kRotateZPositive = 13,
    kRotateNoAxis = 14,
};

// Reorders `items` in modes 0 and 1 (and answers whether any image moved);
// answers the mode's question otherwise. A result code, when given, starts
// as 7 in modes 2 and above.
bool SortImagesGeometrically(std::vector<const SSortGeometry*>& items, int mode, int* resultCode = nullptr);

std::string JoinStrings(const std::vector<std::string>& texts, const std::string& separator);
