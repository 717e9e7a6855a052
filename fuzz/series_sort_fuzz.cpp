// Image geometry as files give it (position, orientation, spacing, size) and
// the kinds of the images (object, frames, image type, frame of reference),
// cut into stacks with and without repeated-position handling: whatever the
// values, the sort ends, every image lands in exactly one stack, and
// nothing overflows (UBSan). Slices often follow the one before by a small
// step, turn, repeat a plane or take over its object, so that real stacks,
// interleaved positions and multi-frame runs come up.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dicom/ImagePlane.h"
#include "dicom/SortedImagesList.h"
#include "fuzz/FuzzBytes.h"

namespace {

using fuzz::Check;

// A small value most of the time, any double now and then.
struct CReader : fuzz::CFuzzBytes {
    using CFuzzBytes::CFuzzBytes;
    double Value() { return CFuzzBytes::Value(200, 16.0); }
};

constexpr size_t kMaxImages = 400;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CReader in(data, size);
    const double factor = SplitFactorOfPercent(int(in.Byte()) - 10);
    std::vector<SSortImage> images;
    SImageGeometry last;
    last.orientation[0] = last.orientation[4] = 1;
    last.orientationValid = last.positionValid = true;
    last.columns = last.rows = 64;
    last.spacingX = last.spacingY = 1;
    while (in.More() && images.size() < kMaxImages) {
        const uint8_t how = in.Byte();
        SImageGeometry g = last;
        switch (how & 7) {
        case 0:  // geometry of its own
            for (double& v : g.orientation) v = in.Value();
            for (double& v : g.position) v = in.Value() * 16;
            g.orientationValid = (in.Byte() & 3) != 0;
            g.positionValid = (in.Byte() & 3) != 0;
            g.columns = int32_t(in.Byte()) - 8;
            g.rows = int32_t(in.Byte()) - 8;
            g.spacingX = in.Value();
            g.spacingY = in.Value();
            break;
        case 1:  // the same plane again
            break;
        case 2:  // another size
            g.columns = int32_t(in.Byte());
            break;
        default: {  // a step along the normal, forward or back
            const double step = in.Value();
            g.position[2] += step;
            if (how & 8) g.position[0] += in.Value() / 8;
            if (how & 16) g.orientation[1] += in.Value() / 16;
            break;
        }
        }
        SSortImage image;
        GetImagePlane(image.plane, g);
        const uint8_t kind = in.Byte();
        const bool sameObject = (kind & 1) && !images.empty();
        image.instance = sameObject ? images.back().instance : std::to_string(images.size() + 1);
        if (kind & 2) image.instance.clear();
        image.frames = sameObject ? images.back().frames : 1 + (kind >> 2 & 3);
        image.typed = (kind & 16) == 0;
        image.kindClass = (kind >> 5) % 3;
        image.frame = (kind & 128) ? "" : "1.2.3";
        images.push_back(image);
        last = g;
    }
    for (bool repeated : {true, false}) {
        const std::vector<std::vector<size_t>> lists = CSortedImagesList(factor).Sort(images, repeated);
        std::vector<int> seen(images.size(), 0);
        for (const std::vector<size_t>& list : lists) {
            Check(!list.empty());
            for (size_t at : list) {
                Check(at < images.size());
                ++seen[at];
            }
        }
        for (int count : seen) Check(count == 1);
    }
    return 0;
}
