// The cutting of an image list into stacks: parallel runs, turns, coincident
// slices, interleaved positions with and without repeated-position handling,
// radial fans, size changes, kinds, multi-frame objects and images without
// a plane; every image lands in exactly one sub-list.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "dicom/SortedImagesList.h"

namespace {

SSortImage Slice(std::array<double, 3> position, std::array<double, 6> orientation, int size = 64,
                 std::string instance = "") {
    SImageGeometry g;
    for (int i = 0; i < 6; ++i) g.orientation[i] = orientation[size_t(i)];
    for (int i = 0; i < 3; ++i) g.position[i] = position[size_t(i)];
    g.orientationValid = g.positionValid = true;
    g.columns = g.rows = size;
    g.spacingX = g.spacingY = 1.0;
    SSortImage image;
    GetImagePlane(image.plane, g);
    static int counter = 0;
    image.instance = instance.empty() ? "1.2." + std::to_string(++counter) : instance;
    image.typed = true;
    image.frame = "9.9";
    return image;
}

const std::array<double, 6> kAxial{1, 0, 0, 0, 1, 0};

SSortImage Axial(double z, int size = 64) { return Slice({-32, -32, z}, kAxial, size); }

std::vector<size_t> Sizes(const std::vector<std::vector<size_t>>& lists) {
    std::vector<size_t> sizes;
    for (const auto& l : lists) sizes.push_back(l.size());
    return sizes;
}

void ExpectEveryImageOnce(const std::vector<std::vector<size_t>>& lists, size_t count) {
    std::vector<int> seen(count, 0);
    for (const auto& l : lists)
        for (size_t at : l) {
            ASSERT_LT(at, count);
            ++seen[at];
        }
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(seen[i], 1) << "image " << i;
}

struct SCase {
    const char* what;
    std::vector<SSortImage> images;
    bool repeated;
    std::vector<size_t> sizes;
};

std::vector<SSortImage> Stack(int count, double step, double from = 0) {
    std::vector<SSortImage> images;
    for (int i = 0; i < count; ++i) images.push_back(Axial(from + step * i));
    return images;
}

template <typename... T>
std::vector<SSortImage> Join(std::vector<SSortImage> first, T... rest) {
    (first.insert(first.end(), rest.begin(), rest.end()), ...);
    return first;
}

std::vector<SCase> Cases() {
    std::vector<SCase> cases;
    cases.push_back({"20 parallel slices 5 mm apart", Stack(20, 5), true, {20}});
    {
        std::vector<SSortImage> withScout = Stack(20, 5);
        SSortImage scout = Slice({-200, 0, 100}, {1, 0, 0, 0, 0, -1});
        scout.kindClass = 1;
        withScout.push_back(scout);
        cases.push_back({"a stack, then a localizer", withScout, true, {20, 1}});
    }
    cases.push_back({"the stack starts again from the top", Join(Stack(10, 5), Stack(10, 5)), true, {10, 10}});
    {
        std::vector<SSortImage> back = {Axial(0), Axial(5), Axial(10), Axial(9.8), Axial(15), Axial(20)};
        cases.push_back({"a step back of 0.2 mm is a coincident slice", back, true, {6}});
        std::vector<SSortImage> far = {Axial(0), Axial(5), Axial(10), Axial(8), Axial(3)};
        cases.push_back({"a step back of 2 mm turns the stack", far, true, {3, 2}});
    }
    {
        std::vector<SSortImage> interleaved;
        for (int i = 0; i < 8; ++i) {
            interleaved.push_back(Axial(5.0 * i));
            interleaved.push_back(Axial(5.0 * i));
        }
        cases.push_back({"two echoes at each position, ranks apart", interleaved, true, {8, 8}});
        cases.push_back({"the same through the dual lists", interleaved, false, {8, 8}});
        std::vector<SSortImage> lonePair = {Axial(0), Axial(5), Axial(10), Axial(10), Axial(15), Axial(20)};
        // The pair's two images become singles of one list: a step of nothing
        // between them keeps the stack going.
        cases.push_back({"a lone pair among singles", lonePair, false, {6}});
    }
    {
        // Twelve planes about the z axis through the images' middles.
        std::vector<SSortImage> fan;
        const double pi = std::acos(-1.0);
        for (int i = 0; i < 12; ++i) {
            const double a = pi * i / 12;
            const std::array<double, 3> row{std::cos(a), std::sin(a), 0};
            fan.push_back(Slice({-32 * row[0], -32 * row[1], 32}, {row[0], row[1], 0, 0, 0, -1}));
        }
        cases.push_back({"a radial fan", fan, true, {12}});
        std::vector<SSortImage> missed = fan;
        missed[6] = Slice({-32 * std::cos(pi / 2) + 40, -32 * std::sin(pi / 2), 32}, {0, 1, 0, 0, 0, -1});
        // The fan ends there; the cluster that follows the images' middles
        // (all at one point so far) takes the stray slice and ends after it.
        cases.push_back({"a slice whose line misses the axis ends the fan", missed, true, {7, 5}});
    }
    {
        std::vector<SSortImage> sized = Stack(6, 5);
        sized[3] = Axial(15, 128);
        cases.push_back({"another size ends the cluster", sized, true, {3, 1, 2}});
    }
    {
        std::vector<SSortImage> frames;
        for (int object = 0; object < 2; ++object)
            for (int f = 0; f < 3; ++f) {
                SSortImage image = Axial(5.0 * (object * 3 + f));
                image.instance = "7.7." + std::to_string(object);
                image.frames = 3;
                frames.push_back(image);
            }
        cases.push_back({"two multi-frame objects", frames, true, {3, 3}});
    }
    {
        std::vector<SSortImage> lone = Stack(5, 5);
        for (SSortImage& image : lone) image.frame.clear();
        cases.push_back({"a plane but no frame of reference: still one stack", lone, true, {5}});
    }
    {
        std::vector<SSortImage> mixed = Stack(4, 5);
        SSortImage flat;
        flat.instance = "8.8";
        flat.typed = true;
        mixed.insert(mixed.begin() + 2, flat);
        mixed.insert(mixed.begin() + 2, flat);
        cases.push_back({"images without a plane stay together", mixed, true, {2, 2, 2}});
    }
    return cases;
}

TEST(SortedImagesList, CutsListsIntoTheirStacks) {
    const CSortedImagesList sorter(0.05);
    for (const SCase& c : Cases()) {
        SCOPED_TRACE(c.what);
        const auto lists = sorter.Sort(c.images, c.repeated);
        EXPECT_EQ(Sizes(lists), c.sizes);
        ExpectEveryImageOnce(lists, c.images.size());
    }
}

TEST(SortedImagesList, RanksComeOutInOrderAndTheThresholdIsBounded) {
    std::vector<SSortImage> interleaved;
    for (int i = 0; i < 4; ++i) {
        interleaved.push_back(Axial(5.0 * i));
        interleaved.push_back(Axial(5.0 * i));
    }
    const auto lists = CSortedImagesList(0.05).Sort(interleaved, true);
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[0], (std::vector<size_t>{0, 2, 4, 6}));
    EXPECT_EQ(lists[1], (std::vector<size_t>{1, 3, 5, 7}));
    EXPECT_TRUE(CSortedImagesList().Sort({}, true).empty());
    for (const auto& [percent, factor] : std::vector<std::pair<int, double>>{{0, 0}, {5, 0.05}, {50, 0.5}, {51, 0.05}, {-1, 0.05}})
        EXPECT_DOUBLE_EQ(SplitFactorOfPercent(percent), factor) << percent;
    // Geometry that is not finite has no plane: one list, nothing lost.
    std::vector<SSortImage> broken = Stack(3, 5);
    broken[1] = Slice({std::numeric_limits<double>::quiet_NaN(), 0, 0}, kAxial);
    ExpectEveryImageOnce(CSortedImagesList().Sort(broken, true), broken.size());
}

}  // namespace
