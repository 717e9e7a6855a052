/*
 * Builds a volume from a list of images and shares it with a plug-in as a plain record inside a
 * larger host block. CreateVolume splits the images into evenly spaced runs, picks one, fills the
 * record, enters it in the live map and has UpdateVolume load the pixels; ReleaseVolume ends the
 * volume. Each function here that is given a record looks it up in that map first. The mutex
 * covers the map alone, not the blocks, so calls on one volume must not overlap. The thresholds
 * are a global that serves one creation.
 */
#include "pluginhost/PluginVolume.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <map>
#include <vector>

namespace {

using V3 = std::array<double, 3>;

V3 Sub(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double Dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double Length(const V3& a) { return std::sqrt(Dot(a, a)); }
V3 Cross(const V3& a, const V3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
V3 Unit(const V3& a) {
    const double n = Length(a);
    return n > 0 ? V3{a[0] / n, a[1] / n, a[2] / n} : a;
}

// minimumRun counts images; orientation bounds the length of the difference between unit vectors
// of neighbouring images; spacing is a fraction of the run's mean step.
struct SThresholds {
    int minimumRun = 7;
    double orientation = 0.01;
    double spacing = 0.02;
};
SThresholds g_thresholds;

// The host's part of a volume, in front of the plug-in's record.
struct SVolumeBlock {
    int32_t marker = 1;
    // Per slice: 0 nothing loaded yet, -1 the shared zero slice, 1 the image's own pixels under a
    // lock, 2 a copy.
    std::vector<int32_t> states;
    std::vector<int16_t> zero;                // the shared zero slice, made on first need
    std::vector<std::vector<int16_t>> own;    // the slices of state 2
    std::vector<int16_t> voxels;              // the contiguous buffer
    // The record points into this vector and into idPointers, so neither may be resized once
    // CreateVolume has stored their addresses.
    std::vector<int16_t*> slicePointers;
    std::vector<std::string> ids;
    std::vector<char*> idPointers;
    std::string frame;
    bool separate = false, geometryOnly = false;
    SVolumeData data;
};

// The live volumes by their records: a record a plug-in hands back is used
// only when it is one of them.
std::mutex g_liveMutex;
// Callers hold g_liveMutex. The map owns the blocks, each keyed by the address of the record
// inside it.
std::map<const SVolumeData*, SVolumeBlock*>& Live() {
    static std::map<const SVolumeData*, SVolumeBlock*> live;
    return live;
}

// The pointer serves only as a key and is not read through; null gives null. The lock ends with
// the return and does not protect the block.
SVolumeBlock* BlockOf(const SVolumeData* volume) {
    std::lock_guard hold(g_liveMutex);
    auto it = volume ? Live().find(volume) : Live().end();
    return it == Live().end() ? nullptr : it->second;
}

struct SRun {
    size_t start = 0, length = 0;
};

// Copies a slice shifted by `shift`, clamped to the 16-bit range.
void CopyShifted(const void* source, bool sixteenBit, size_t count, int32_t shift, int16_t* out) {
    if (sixteenBit) {
        const auto* in = static_cast<const uint16_t*>(source);
        if (shift == 0) {
            for (size_t i = 0; i < count; ++i) out[i] = static_cast<int16_t>(std::min<int32_t>(in[i], 32767));
            return;
        }
        for (size_t i = 0; i < count; ++i)
            out[i] = static_cast<int16_t>(std::clamp<int32_t>(int32_t{in[i]} + shift, -32768, 32767));
    } else {
        const auto* in = static_cast<const uint8_t*>(source);
        for (size_t i = 0; i < count; ++i)
            out[i] = static_cast<int16_t>(std::clamp<int32_t>(int32_t{in[i]} + shift, -32768, 32767));
    }
}

}  // namespace

void SetVolumeThresholds(int minimumRun, double orientationTolerance, double spacingTolerance) {
    g_thresholds = SThresholds{minimumRun, orientationTolerance, spacingTolerance};
}

void SetDefaultVolumeThresholds() { g_thresholds = SThresholds{}; }

void ForgetVolumes() {
    std::map<const SVolumeData*, SVolumeBlock*> live;
    {
        std::lock_guard hold(g_liveMutex);
        live.swap(Live());
    }
    for (auto& [record, block] : live) delete block;
}

size_t LiveVolumeCount() {
    std::lock_guard hold(g_liveMutex);
    return Live().size();
}

bool IsLiveVolume(const SVolumeData* volume) { return BlockOf(volume) != nullptr; }

int VolumeSliceState(const SVolumeData* volume, int slice) {
    SVolumeBlock* block = BlockOf(volume);
    if (!block || slice < 0 || size_t(slice) >= block->states.size()) return -2;
    return block->states[size_t(slice)];
}

SVolumeData* CreateVolume(IVolumeImages& images, int count, const char* const* imageIds, int flags) {
    // Copied first, because SReset restores the global on every way out, early returns included.
    const SThresholds limits = g_thresholds;
    // Every outcome leaves the defaults for the next creation.
    struct SReset {
        ~SReset() { SetDefaultVolumeThresholds(); }
    } reset;
    const bool report = (flags & kVolumeReportFailure) != 0;
    if (count < 4 || !imageIds) {
        if (report) images.Report(kVolumeTooFewImages);
        return nullptr;
    }
    // The runs, image by image in the given order.
    std::vector<SVolumeImage> info(static_cast<size_t>(count));
    std::vector<bool> usable(static_cast<size_t>(count), false);
    std::vector<SRun> runs;
    bool mixed = false;
    SRun current;
    bool inRun = false;
    // Ends the open run and keeps it only when it is long enough. It has to run once more after
    // the loop, or the last run would be lost.
    auto close = [&] {
        if (inRun && current.length >= size_t(std::max(1, limits.minimumRun))) runs.push_back(current);
        inRun = false;
    };
    for (size_t i = 0; i < size_t(count); ++i) {
        SVolumeImage& image = info[i];
        usable[i] = imageIds[i] && images.Describe(imageIds[i], image) && image.hasGeometry && image.rows > 0 &&
                    image.columns > 0;
        if (!usable[i]) {
            // An unusable image splits the list: eight good images, a bad one and nine good ones
            // give two runs, of 8 and 9.
            close();
            continue;
        }
        image.row = Unit(image.row);
        image.column = Unit(image.column);
        bool continues = inRun;
        if (continues) {
            const SVolumeImage& first = info[current.start];
            const SVolumeImage& previous = info[i - 1];
            // Size, colour and rescale are compared with the run's first image, the directions
            // below with the previous one, so a slow turn along the run is accepted.
            continues = image.rows == first.rows && image.columns == first.columns && image.colour == first.colour;
            const bool rescaleDiffers = image.slope != first.slope || image.intercept != first.intercept;
            if (continues && rescaleDiffers) {
                continues = (flags & kVolumeMixedRescale) != 0;
                mixed = mixed || continues;
            }
            continues = continues && Length(Sub(image.row, previous.row)) <= limits.orientation &&
                        Length(Sub(image.column, previous.column)) <= limits.orientation;
            // Two steps are needed to compare spacing, so the test starts with a run's third
            // image. With the default 0.02 and positions 0, 5 and 10.05, the steps differ by 0.05,
            // the mean is 5.025 and the limit 0.1005, so the run goes on; at 10.2 they differ by
            // 0.2 against 0.102 and it ends.
            if (continues && current.length >= 2) {
                const V3 step = Sub(image.position, previous.position);
                const V3 before = Sub(previous.position, info[i - 2].position);
                const double mean = Length(Sub(image.position, first.position)) / double(current.length);
                continues = Length(Sub(step, before)) <= limits.spacing * mean;
            }
        }
        if (continues) {
            ++current.length;
        } else {
            close();
            current = SRun{i, 1};
            inRun = true;
        }
    }
    close();
    if (flags & kVolumeDetectOnly) return nullptr;
    // The longest run stacking along the image normal (any, with the flag).
    const SRun* chosen = nullptr;
    for (const SRun& run : runs) {
        // On equal length the earlier run wins.
        if (chosen && run.length <= chosen->length) continue;
        const SVolumeImage& first = info[run.start];
        const V3 along = Unit(Sub(info[run.start + 1].position, first.position));
        const V3 normal = Unit(Cross(first.row, first.column));
        // The sign does not matter, as a run against the normal is reversed below; 0.01 lets the
        // angle reach about 8 degrees.
        if ((flags & kVolumeAnyDirection) || std::fabs(std::fabs(Dot(along, normal)) - 1.0) <= 0.01) chosen = &run;
    }
    if (!chosen) {
        if (report) images.Report(kVolumeNoRun);
        return nullptr;
    }
    std::vector<size_t> order(chosen->length);
    for (size_t k = 0; k < order.size(); ++k) order[k] = chosen->start + k;
    const SVolumeImage& givenFirst = info[order.front()];
    V3 span = Sub(info[order.back()].position, givenFirst.position);
    const double distance = Length(span);
    // Written this way to refuse NaN as well as zero. It also ensures at least two slices, which
    // the division by n - 1 relies on.
    if (!(distance > 0)) return nullptr;
    // Slices are to ascend along row x column: with row (1,0,0), column (0,1,0) and positions from
    // z 60 down to 0 the product is negative, so the order turns round and slice 0 lies at z 0.
    if (Dot(Cross(givenFirst.row, givenFirst.column), span) < 0) {
        std::reverse(order.begin(), order.end());
        span = {-span[0], -span[1], -span[2]};
    }
    try {
        auto block = std::make_unique<SVolumeBlock>();
        SVolumeData& v = block->data;
        const SVolumeImage& first = info[order.front()];
        const size_t n = order.size();
        const size_t plane = size_t(first.rows) * size_t(first.columns);
        v.columns = first.columns;
        v.rows = first.rows;
        v.sliceCount = v.sliceCountAgain = static_cast<int32_t>(n);
        // Spacing and rescale come from the first image in the given order even after a reversal,
        // while origin and directions come from slice 0.
        v.spacingX = givenFirst.spacingX;
        v.spacingY = givenFirst.spacingY;
        v.slope = givenFirst.slope;
        v.intercept = givenFirst.intercept;
        v.sliceSpacing = distance / double(n - 1);
        const V3 direction = Unit(span);
        for (int k = 0; k < 3; ++k) {
            v.origin[k] = first.position[size_t(k)];
            v.rowDirection[k] = first.row[size_t(k)];
            v.columnDirection[k] = first.column[size_t(k)];
            v.sliceDirection[k] = direction[size_t(k)];
        }
        int32_t low = INT32_MAX, high = INT32_MIN;
        double modalityLow = HUGE_VAL, modalityHigh = -HUGE_VAL;
        for (size_t index : order) {
            const SVolumeImage& image = info[index];
            low = std::min(low, image.minimum);
            high = std::max(high, image.maximum);
            // A negative slope swaps the ends, so both are converted: 10 and 50 with slope -1 and
            // intercept 0 give -10 and -50.
            for (int32_t value : {image.minimum, image.maximum}) {
                const double modality = value * image.slope + image.intercept;
                modalityLow = std::min(modalityLow, modality);
                modalityHigh = std::max(modalityHigh, modality);
            }
            block->ids.emplace_back(imageIds[index]);
        }
        v.smallest = low;
        v.largest = static_cast<int16_t>(std::clamp<int32_t>(high, -32768, 32767));
        v.smallestModality = static_cast<float>(modalityLow);
        v.largestModality = static_cast<float>(modalityHigh);
        v.mixedRescale = mixed ? 1 : 0;
        block->frame = first.frameOfReference;
        v.frameOfReference = block->frame.data();
        // Done only after all ids are in place: growth of the vector can move short strings and
        // leave these pointers dangling.
        for (std::string& id : block->ids) block->idPointers.push_back(id.data());
        v.imageIds = block->idPointers.data();
        block->states.assign(n, 0);
        block->geometryOnly = (flags & kVolumeGeometryOnly) != 0;
        block->separate = (flags & kVolumeSeparateSlices) != 0;
        if (!block->geometryOnly) {
            block->slicePointers.assign(n, nullptr);
            if (!block->separate) {
                block->voxels.assign(n * plane, 0);
                for (size_t k = 0; k < n; ++k) block->slicePointers[k] = block->voxels.data() + k * plane;
                v.voxels = block->voxels.data();
            } else {
                block->own.resize(n);
            }
            v.slices = block->slicePointers.data();
        }
        SVolumeData* made = &block->data;
        {
            // The lock must end before UpdateVolume, which takes the same mutex through BlockOf.
            std::lock_guard hold(g_liveMutex);
            Live().emplace(made, block.get());
        }
        // Given up only after the map holds the block, so a throwing emplace still frees it.
        block.release();
        if (!BlockOf(made)->geometryOnly) UpdateVolume(images, made);
        return made;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool UpdateVolume(IVolumeImages& images, SVolumeData* volume) {
    SVolumeBlock* block = BlockOf(volume);
    if (!block) return false;
    if (block->geometryOnly) return true;
    const size_t plane = size_t(volume->rows) * size_t(volume->columns);
    for (size_t k = 0; k < block->ids.size(); ++k) {
        const char* id = block->ids[k].c_str();
        SVolumeImage image;
        const bool known = images.Describe(id, image);
        bool sixteenBit = false;
        const void* pixels = known ? images.Lock(id, sixteenBit) : nullptr;
        int32_t& state = block->states[k];
        if (!pixels) {
            // A slice that was loaded before keeps its pixels. In the contiguous buffer nothing is
            // done, and an unloaded slice there stays zero.
            if (block->separate && state != 1 && state != 2) {
                if (block->zero.empty()) block->zero.assign(plane, 0);
                block->slicePointers[k] = block->zero.data();
                state = -1;
            }
            continue;
        }
        // Puts all slices on one scale: an image with minimum -1000 in a volume whose smallest is
        // -1024 gets 24 added to each pixel.
        const int32_t shift = image.minimum - volume->smallest;
        // Values past 32767 would read negative in place: those are copied, clamped.
        if (block->separate && sixteenBit && !image.colour && shift == 0 &&
            int64_t{image.maximum} - image.minimum <= 32767) {
            // In place: the slice reads the image's own pixels, held till the release.
            if (state == 1) {
                images.Release(id);  // the slice holds them already
                continue;
            }
            block->own[k].clear();
            block->own[k].shrink_to_fit();
            block->slicePointers[k] = static_cast<int16_t*>(const_cast<void*>(pixels));
            state = 1;
            continue;
        }
        int16_t* out = nullptr;
        if (block->separate) {
            block->own[k].resize(plane);
            out = block->own[k].data();
            block->slicePointers[k] = out;
            state = 2;
        } else {
            out = block->slicePointers[k];
            state = 2;
        }
        CopyShifted(pixels, sixteenBit, plane, shift, out);
        images.Release(id);
    }
    return true;
}

void ReleaseVolume(IVolumeImages& images, SVolumeData* volume) {
    SVolumeBlock* block = BlockOf(volume);
    if (!block) return;
    {
        // Taken off the map first, so lookups fail from here on and a second release finds
        // nothing.
        std::lock_guard hold(g_liveMutex);
        Live().erase(volume);
    }
    // Slices of state 1 still hold the lock UpdateVolume took, and the block's ids name their
    // images, so the block is deleted last.
    for (size_t k = 0; k < block->states.size(); ++k)
        if (block->states[k] == 1) images.Release(block->ids[k].c_str());
    delete block;
}
