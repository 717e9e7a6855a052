// The smart link's geometry and its page list without a page: the corner
// distance, the rounding of a stack's slice distance, the free link ids, and
// layout texts that name no panel or are damaged.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "dicom/ImagePlane.h"
#include "overlays/SmartLinks.h"

namespace {

// An axial image of w x h mm at height z, shifted by (dx, dy).
CPosCoordImg Axial(double z, double w = 100, double h = 100, double dx = 0, double dy = 0) {
    CPosCoordImg p;
    // Corners run origin, along x, along y, then diagonal; two images are compared corner by
    // corner, so both must keep this order.
    p.corners = {LinkPoint{dx, dy, z}, LinkPoint{dx + w, dy, z}, LinkPoint{dx, dy + h, z}, LinkPoint{dx + w, dy + h, z}};
    p.normal = {0, 0, 1};
    p.frame = "1.2.3";
    p.valid = true;
    return p;
}

TEST(SmartLinkGeometry, TheCornerDistanceWeighsTheNormalTwentyTimes) {
    // A resolution of 0 leaves the distance unrounded; otherwise it snaps to steps of
    // 1/resolution. With 4, a shift of 0.01 mm along the normal weighs 0.2, and 0.2 x 4 = 0.8
    // rounds to 1, giving 0.25; 0.001 mm weighs 0.02 and falls to 0. The diagonal case is sqrt(20
    // x 20 + 1 x 1).
    const double inf = std::numeric_limits<double>::infinity();
    CPosCoordImg invalid = Axial(0);
    invalid.valid = false;
    struct Case {
        const char* what;
        CPosCoordImg a, b;
        double resolution, expected;
    } cases[] = {
        {"same place", Axial(5), Axial(5), 0, 0},
        {"1 mm along the normal", Axial(6), Axial(5), 0, 20},
        {"1 mm in the plane", Axial(5, 100, 100, 1, 0), Axial(5), 0, 1},
        {"both: the longest corner", Axial(6, 100, 100, 0, 1), Axial(5), 0, std::sqrt(401.0)},
        {"a larger image: its far corners", Axial(5, 110, 100), Axial(5), 0, 10},
        {"rounded to 1/4", Axial(5.01), Axial(5), 4, 0.25},
        {"rounded down to 0", Axial(5.001), Axial(5), 4, 0},
        {"not valid", invalid, Axial(5), 0, inf},
        {"against not valid", Axial(5), invalid, 0, inf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double d = CPosCoordImg::Distance(c.a, c.b, c.resolution);
        // Infinity needs an exact comparison: inf - inf is NaN, which EXPECT_NEAR would reject.
        if (std::isinf(c.expected))
            EXPECT_EQ(d, c.expected);
        else
            EXPECT_NEAR(d, c.expected, 1e-9);
    }
    // A NaN corner never gives a NaN that would beat every comparison.
    CPosCoordImg broken = Axial(5);
    broken.corners[2][1] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(CPosCoordImg::Distance(broken, Axial(5), 0), inf);
    EXPECT_EQ(Axial(0).Centre(), (LinkPoint{50, 50, 0}));
}

TEST(SmartLinkGeometry, TheStackRoundingFollowsTheSliceDistance) {
    // The distances are already weighted, so 5 mm slices arrive as 5 x 20 = 100. Up to 4096 the
    // ordinary rows fit 4096 / distance, truncated: 4096 / 25 = 163.84 gives 163. Zero, negative,
    // tiny and non-finite distances give 0, which turns rounding off.
    const struct {
        double distance, resolution;
    } cases[] = {{100, 40}, {5 * 20, 40}, {1.25 * 20, 163}, {8192.5, 8192}, {4096, 1},
                 {1e-9, 0}, {0, 0}, {-3, 0}, {std::numeric_limits<double>::quiet_NaN(), 0},
                 {std::numeric_limits<double>::infinity(), 0}};
    for (const auto& c : cases) EXPECT_EQ(StackDistanceResolution(c.distance), c.resolution) << c.distance;
}

TEST(SmartLinkList, NewLinksTakeTheLowestFreeId) {
    CSmartLinkList list({});
    list.AppendLink(0, 0);
    list.AppendLink(2, 0);
    EXPECT_EQ(list.FindFreeIdIn(0, 2), 1);
    EXPECT_EQ(list.FindFreeIdIn(0, 3), 1);
    // The second link gives up id 2 for 1. The range's end is exclusive, so 0 to 2 is now full and
    // gives -1, while 0 to 3 finds 2.
    list.LinkAt(1)->SetId(1);
    EXPECT_EQ(list.FindFreeIdIn(0, 2), -1);
    EXPECT_EQ(list.FindFreeIdIn(0, 3), 2);
    EXPECT_EQ(list.FindFreeIdIn(5, 5), -1);
    // The link tool's new link: empty links go first, then the lowest free id.
    ISmartLink* made = list.CreateLink();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(list.LinkCount(), 1u);
    EXPECT_EQ(list.LinkAt(0)->GetId(), 0);
    // An index past the end deletes nothing; -1 deletes every link.
    list.DeleteLinkAt(7);
    EXPECT_EQ(list.LinkCount(), 1u);
    list.DeleteLinkAt(-1);
    EXPECT_EQ(list.LinkCount(), 0u);
    EXPECT_EQ(list.WriteLayoutText(), "") << "no links, no text";
}

TEST(SmartLinkList, LayoutTextsNamingNoPanelOrDamagedMakeNoLink) {
    // A member's offset is a length-prefixed field straight after its flag: "0 126 " reads as
    // panel 0, flag 1, 26 characters. Hence "1-5" carries a negative length and "199999" a length
    // far beyond the text.
    const std::vector<std::string> texts = {
        "",
        "abc",
        "1 0 0 2 0 126 0.000000 0.000000 0.00000001 126 0.000000 0.000000 0.00000000 0 ",
        "1 0 0 2 0 1-5 0 0",
        "1 0 0 2 0 199999 0.0",
        "1 0 0 2 0 126 nan nan nan0",
        "99999999999999999999999 0 0 2 ",
        "2147483648 0 0 1 0 0",
        "-1 0 0 1 0 0",
        "1 0 0 1000000 0 00",
        "1 0 0 2 0 0 1 0 1",
    };
    // Declared before the list because the callback holds a reference to it.
    int visited = 0;
    SSmartLinkServices services;
    services.pagePanels = [&visited] {
        ++visited;
        return std::vector<CImagePanel*>{};
    };
    // One list reads all the texts, so a link left by one would show up in the next.
    CSmartLinkList list(services);
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        list.ReadLayoutText(text);
        EXPECT_EQ(list.LinkCount(), 0u);
        EXPECT_EQ(list.WriteLayoutText(), "");
    }
    // Without this count, the loop would also pass if every text were refused before any panel
    // lookup.
    EXPECT_GT(visited, 0) << "the members are looked up on the page";
}

}  // namespace
