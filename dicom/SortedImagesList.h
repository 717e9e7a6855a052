#pragma once
// The cutting of an ordered list of images (one series group's, in its
// order) into the stacks they form: images of another kind (localizers,
// projections, others), images without a usable plane, the frames of
// different multi-frame objects, interleaved images (several at each slice
// position) and the geometric runs, which end where the slices stop being
// one parallel stack moving along its normal or one radial fan turning
// about a common axis. Every image lands in exactly one sub-list.
#include <cstddef>
#include <string>
#include <vector>

#include "dicom/ImagePlane.h"

class CDcvImage;

// What the sorting reads of one image.
struct SSortImage {
    SImagePlane plane;
    std::string instance;  // SOP Instance UID (shared by the frames of one object)
    int frames = 1;        // frames of its object
    bool typed = false;    // an image type is known
    int kindClass = 2;     // 1 localizer, 0 projection, 2 other (when typed)
    std::string frame;     // Frame of Reference UID
};

// An image as the sorting sees it.
SSortImage SortImageOf(const CDcvImage& image);

class CSortedImagesList {
public:
    // factor: the split threshold as a share (5 percent: 0.05): a step back
    // no longer than this share of the slice distance counts as a
    // coincident slice.
    explicit CSortedImagesList(double factor = 0.05) : m_factor(factor) {}

    // The sub-lists as indexes into `images`, in order; with
    // repeatedPositions, images sharing each position are dealt out into
    // one stack per rank.
    std::vector<std::vector<size_t>> Sort(const std::vector<SSortImage>& images, bool repeatedPositions) const;

    // Row and column directions within 0.01, positions within 0.0001 and the
    // same size.
    static bool SamePlane(const SImagePlane& a, const SImagePlane& b);

private:
    using List = std::vector<size_t>;
    void SplitRun(const std::vector<SSortImage>& images, const List& run, bool repeated,
                  std::vector<List>& out) const;
    bool SplitRepeatedPositions(const std::vector<SSortImage>& images, const List& group,
                                std::vector<List>& out) const;
    void SplitDualLists(const std::vector<SSortImage>& images, const List& group, std::vector<List>& out) const;
    void ClusterRun(const std::vector<SSortImage>& images, const List& run, std::vector<List>& out) const;

    double m_factor;
};

// The "Settings/AutoSplitThreshold" percentage as the sorting's factor:
// 0-50, anything else the default 5.
double SplitFactorOfPercent(int percent);
