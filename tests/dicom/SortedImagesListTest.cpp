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

// Builds a square slice from position, orientation and spacing. The result of GetImagePlane is not
// asserted, because some cases pass geometry on purpose that gives no plane.
SSortImage Slice(std::array<double, 3> position, std::array<double, 6> orientation, int size = 64,
                 std::string instance = "", double spacing = 1.0) {
    SImageGeometry g;
    for (int i = 0; i < 6; ++i) g.orientation[i] = orientation[size_t(i)];
    for (int i = 0; i < 3; ++i) g.position[i] = position[size_t(i)];
    // Both flags are set even for broken numbers, so such geometry has to be turned down for its
    // values and not for being absent.
    g.orientationValid = g.positionValid = true;
    g.columns = g.rows = size;
    g.spacingX = g.spacingY = spacing;
    SSortImage image;
    GetImagePlane(image.plane, g);
    // Each slice without a given instance gets a new UID and so counts as an object of its own.
    // The multi-frame case overwrites it to tie frames together.
    static int counter = 0;
    image.instance = instance.empty() ? "1.2." + std::to_string(++counter) : instance;
    image.typed = true;
    image.frame = "9.9";
    return image;
}

const std::array<double, 6> kAxial{1, 0, 0, 0, 1, 0};

// With 64 pixels of 1 mm, the corner at -32, -32 puts the middle on the z axis. At another size
// the corner stays and the middle moves.
SSortImage Axial(double z, int size = 64) { return Slice({-32, -32, z}, kAxial, size); }

std::vector<size_t> Sizes(const std::vector<std::vector<size_t>>& lists) {
    std::vector<size_t> sizes;
    for (const auto& l : lists) sizes.push_back(l.size());
    return sizes;
}

// Sizes alone could hide an image listed twice and another lost, so each index is counted. The
// range assertion comes first because the index is used to write.
void ExpectEveryImageOnce(const std::vector<std::vector<size_t>>& lists, size_t count) {
    std::vector<int> seen(count, 0);
    for (const auto& l : lists)
        for (size_t at : l) {
            ASSERT_LT(at, count);
            ++seen[at];
        }
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(seen[i], 1) << "image " << i;
}

// One input list with the repeated-position switch and the sizes of the sub-lists expected, in the
// order in which they come out.
struct SCase {
    const char* what;
    std::vector<SSortImage> images;
    bool repeated;
    std::vector<size_t> sizes;
};

// The positions are from + step * i, so Stack(2, 5, 10) gives 10 and 15, and a negative step gives
// a falling stack.
std::vector<SSortImage> Stack(int count, double step, double from = 0) {
    std::vector<SSortImage> images;
    for (int i = 0; i < count; ++i) images.push_back(Axial(from + step * i));
    return images;
}

// Takes the first list by value and appends the others in the order given, so the caller's lists
// stay as they were.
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
        // The scout differs from the stack in both its plane and its kind, and it comes out as a
        // list of one.
        SSortImage scout = Slice({-200, 0, 100}, {1, 0, 0, 0, 0, -1});
        scout.kindClass = 1;
        withScout.push_back(scout);
        cases.push_back({"a stack, then a localizer", withScout, true, {20, 1}});
    }
    // The second run starts at 0 after the first ended at 45. This long step back cuts the list
    // although the positions repeat exactly.
    cases.push_back({"the stack starts again from the top", Join(Stack(10, 5), Stack(10, 5)), true, {10, 10}});
    {
        // The sorter in the test uses a factor of 0.05, so slices 5 mm apart allow a step back of
        // 0.25 mm. The 0.2 mm from 10 to 9.8 is within it.
        std::vector<SSortImage> back = {Axial(0), Axial(5), Axial(10), Axial(9.8), Axial(15), Axial(20)};
        cases.push_back({"a step back of 0.2 mm is a coincident slice", back, true, {6}});
        // The 2 mm back from 10 to 8 is beyond 0.25 mm. The new list then falls from 8 to 3, so 0,
        // 5, 10 and 8, 3 remain.
        std::vector<SSortImage> far = {Axial(0), Axial(5), Axial(10), Axial(8), Axial(3)};
        cases.push_back({"a step back of 2 mm turns the stack", far, true, {3, 2}});
    }
    {
        // Sixteen images in the order 0, 0, 5, 5 and so on. Both settings of the switch must split
        // them into the same two lists of eight.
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
        // The planes are 15 degrees apart. Each corner lies 32 mm back along its row and 32 mm up,
        // so the middles all fall on the origin and each plane contains the z axis.
        const double pi = std::acos(-1.0);
        for (int i = 0; i < 12; ++i) {
            const double a = pi * i / 12;
            const std::array<double, 3> row{std::cos(a), std::sin(a), 0};
            fan.push_back(Slice({-32 * row[0], -32 * row[1], 32}, {row[0], row[1], 0, 0, 0, -1}));
        }
        cases.push_back({"a radial fan", fan, true, {12}});
        std::vector<SSortImage> missed = fan;
        // At index 6 the angle is 90 degrees, and the shift of 40 mm along x moves the plane
        // parallel to the axis. Images 0 to 5 and this one make 7, images 7 to 11 make 5.
        missed[6] = Slice({-32 * std::cos(pi / 2) + 40, -32 * std::sin(pi / 2), 32}, {0, 1, 0, 0, 0, -1});
        // The fan ends there; the cluster that follows the images' middles
        // (all at one point so far) takes the stray slice and ends after it.
        cases.push_back({"a slice whose line misses the axis ends the fan", missed, true, {7, 5}});
    }
    {
        std::vector<SSortImage> sized = Stack(6, 5);
        // The position 15 is the one the slice had before, so the size alone cuts here. The slices
        // after it do not rejoin those before it.
        sized[3] = Axial(15, 128);
        cases.push_back({"another size ends the cluster", sized, true, {3, 1, 2}});
    }
    {
        std::vector<SSortImage> frames;
        for (int object = 0; object < 2; ++object)
            for (int f = 0; f < 3; ++f) {
                // The six frames lie 5 mm apart without a break from 0 to 25, so only the change
                // of instance can separate the two objects.
                SSortImage image = Axial(5.0 * (object * 3 + f));
                image.instance = "7.7." + std::to_string(object);
                image.frames = 3;
                frames.push_back(image);
            }
        cases.push_back({"two multi-frame objects", frames, true, {3, 3}});
    }
    {
        std::vector<SSortImage> lone = Stack(5, 5);
        // The frame of reference is missing throughout, so no change from present to absent occurs
        // inside the list.
        for (SSortImage& image : lone) image.frame.clear();
        cases.push_back({"a plane but no frame of reference: still one stack", lone, true, {5}});
    }
    {
        std::vector<SSortImage> mixed = Stack(4, 5);
        // The plane stays as the default leaves it. The type is set so that the rule for images of
        // no type, tested further down, plays no part.
        SSortImage flat;
        flat.instance = "8.8";
        flat.typed = true;
        mixed.insert(mixed.begin() + 2, flat);
        mixed.insert(mixed.begin() + 2, flat);
        cases.push_back({"images without a plane stay together", mixed, true, {2, 2, 2}});
    }
    {
        // A slice of the stack whose geometry gives no plane stands apart
        // in a list of its own; the stack goes on after it.
        const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
        // Where the position is sound it is the one of the fourth slice, z = 15, so the fault in
        // the geometry is what sets the image apart.
        const std::vector<std::pair<const char*, SSortImage>> broken = {
            {"a position that is not a number", Slice({nan, -32, 15}, kAxial)},
            {"an infinite position", Slice({-32, -32, inf}, kAxial)},
            {"an orientation that is not a number", Slice({-32, -32, 15}, {1, 0, 0, 0, nan, 0})},
            {"an infinite direction", Slice({-32, -32, 15}, {inf, 0, 0, 0, 1, 0})},
            {"a zero row direction", Slice({-32, -32, 15}, {0, 0, 0, 0, 1, 0})},
            {"a zero column direction", Slice({-32, -32, 15}, {1, 0, 0, 0, 0, 0})},
            {"parallel directions", Slice({-32, -32, 15}, {1, 0, 0, 1, 0, 0})},
            {"a spacing of 0", Slice({-32, -32, 15}, kAxial, 64, "", 0.0)},
            {"a negative spacing", Slice({-32, -32, 15}, kAxial, 64, "", -1.0)},
            {"a spacing that is not a number", Slice({-32, -32, 15}, kAxial, 64, "", nan)},
        };
        // Each fault is tried twice: alone inside a stack with repeated positions handled, and as
        // a neighbouring pair without. The pair must share one list, giving 2, 2, 2.
        for (const auto& [what, image] : broken) {
            std::vector<SSortImage> stack = Stack(6, 5);
            stack[3] = image;
            cases.push_back({what, stack, true, {3, 1, 2}});
            std::vector<SSortImage> two = Join(Stack(2, 5), std::vector<SSortImage>{image, image}, Stack(2, 5, 10));
            cases.push_back({what, two, false, {2, 2, 2}});
        }
    }
    {
        // Kinds: a projection, an image of no type, and slices with a
        // Frame of Reference UID beside slices without one are apart.
        std::vector<SSortImage> projection = Stack(4, 5);
        // The positions go on evenly in these cases, so a cut comes from the kind, the type or the
        // frame of reference and not from the geometry.
        projection[2].kindClass = 0;
        projection[3].kindClass = 0;
        cases.push_back({"projections after slices", projection, true, {2, 2}});
        std::vector<SSortImage> untyped = Stack(5, 5);
        untyped[4].typed = false;
        cases.push_back({"an image of no type", untyped, true, {4, 1}});
        std::vector<SSortImage> lone = Stack(6, 5);
        for (size_t i = 3; i < lone.size(); ++i) lone[i].frame.clear();
        cases.push_back({"the frame of reference ends", lone, true, {3, 3}});
        std::vector<SSortImage> otherFrame = Stack(6, 5);
        // The change from one frame of reference to another does not cut, while the change from
        // one to none in the case above does.
        for (size_t i = 3; i < otherFrame.size(); ++i) otherFrame[i].frame = "9.10";
        cases.push_back({"another frame of reference, geometry goes on", otherFrame, true, {6}});
    }
    {
        // Slices turning back along their normal, the step back within the
        // split threshold of the slice distance or beyond it.
        std::vector<SSortImage> coincident = {Axial(0), Axial(5), Axial(10), Axial(9.76), Axial(15)};
        cases.push_back({"0.24 mm back of 5 mm", coincident, true, {5}});
        std::vector<SSortImage> beyond = {Axial(0), Axial(5), Axial(10), Axial(9.7), Axial(15)};
        cases.push_back({"0.3 mm back of 5 mm", beyond, true, {3, 2}});
        // Falling stacks turn the same way.
        cases.push_back({"a falling stack", Stack(8, -2.5, 100), true, {8}});
    }
    return cases;
}

TEST(SortedImagesList, CutsListsIntoTheirStacks) {
    // One const sorter serves all cases, so a result must not depend on the lists sorted before
    // it. The factor 0.05 is what the distances in the cases are reckoned from.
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
    // The lists hold indices into the input and not images. The first image at each position goes
    // to the first list and the second to the other, both in input order.
    EXPECT_EQ(lists[0], (std::vector<size_t>{0, 2, 4, 6}));
    EXPECT_EQ(lists[1], (std::vector<size_t>{1, 3, 5, 7}));
    EXPECT_TRUE(CSortedImagesList().Sort({}, true).empty());
    // Percentages from 0 to 50 become a factor, with both ends allowed. Outside that range, as
    // with 51 or -1, the result is 0.05.
    for (const auto& [percent, factor] : std::vector<std::pair<int, double>>{{0, 0}, {5, 0.05}, {50, 0.5}, {51, 0.05}, {-1, 0.05}})
        EXPECT_DOUBLE_EQ(SplitFactorOfPercent(percent), factor) << percent;
    // Geometry that is not finite has no plane: one list, nothing lost.
    std::vector<SSortImage> broken = Stack(3, 5);
    broken[1] = Slice({std::numeric_limits<double>::quiet_NaN(), 0, 0}, kAxial);
    ExpectEveryImageOnce(CSortedImagesList().Sort(broken, true), broken.size());
}

}  // namespace
