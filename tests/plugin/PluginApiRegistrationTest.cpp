// The plug-in API's registration samples over a document holding a matrix
// registration and a deformable one: counts, unit points and grid nodes
// carried over, the reverse direction through the inverse, the caller's
// own samples, and the refusals (arrays too short, unknown frames, kinds).

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "documents/DicomDoc.h"
#include "documents/SpatialRegistration.h"
#include "pluginhost/PluginList.h"
#include "pluginhost/api/QVPluginApi.h"
#include "tests/documents/DocumentDoubles.h"

namespace {

using Point = std::array<double, 3>;

// The fixture puts two registrations into a document and hands it out through the current list's
// hook; the tests then query it by frame pair. Kind 0 asks only for the number of points, kind 1
// fills in both the points and their mapped places, and kind 2 maps points the caller supplies.
// The count goes in as the capacity of the arrays, in points of three doubles, and comes back as
// the number needed.
class PluginApiRegistrationTest : public ::testing::Test, protected TRecordingDocuments<> {
protected:
    void SetUp() override {
        document = manager.CreateDocument();
        ASSERT_NE(document, nullptr);
        // A to B: a shift by (10, -5, 2).
        auto shift = std::make_unique<CSpatialRegistration>();
        shift->kind = CSpatialRegistration::kMatrices;
        shift->sourceFrame = shift->imagesFrame = "1.2.1";
        shift->targetFrame = "1.2.2";
        CTransformationMatrix m;
        // Elements 3, 7 and 11 are the last column of the first three rows, which holds the shift.
        m.values[3] = 10, m.values[7] = -5, m.values[11] = 2;
        shift->matrices = {m};
        // The document takes ownership, so shift is empty from here on.
        document->AddSpatialRegistration(std::move(shift), false);
        // C to D: a 3 x 2 x 1 grid whose node n moves by n along x.
        auto grid = std::make_unique<CSpatialRegistration>();
        grid->kind = CSpatialRegistration::kDeformable;
        grid->sourceFrame = "1.2.3";
        // Here the images lie in the target frame, while for the matrix above they lie in the
        // source frame.
        grid->imagesFrame = grid->targetFrame = "1.2.4";
        grid->grid = std::make_unique<SRegistrationGrid>();
        grid->grid->origin = {100, 0, 0};
        grid->grid->directions = {1, 0, 0, 0, 1, 0};
        grid->grid->spacing = {10, 10, 10};
        grid->grid->dimensions = {3, 2, 1};
        // One vector of three values per node, with x running fastest: node 4 is column 1 of row
        // 1, at (110, 10, 0), and moves to (114, 10, 0).
        for (int n = 0; n < 6; ++n) grid->grid->vectors.insert(grid->grid->vectors.end(), {double(n), 0, 0});
        document->AddSpatialRegistration(std::move(grid), false);
        list.document = [this] { return document; };
        CPluginList::SetCurrent(&list);
    }
    void TearDown() override { CPluginList::SetCurrent(nullptr); }

    CDicomDoc* document = nullptr;
    CPluginList list;
};

// The array must hold three doubles for each wanted point; anything after them is not looked at.
void ExpectPoints(const double* got, const std::vector<Point>& want) {
    for (size_t i = 0; i < want.size(); ++i)
        for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(got[3 * i + c], want[i][c], 1e-9) << "point " << i << " " << c;
}

TEST_F(PluginApiRegistrationTest, OneFrameMapsOntoItselfAndAMatrixCarriesTheUnitPoints) {
    int count = 0;
    // No registration names this frame, so the answer comes from the two names being equal.
    EXPECT_TRUE(QVGetSpatialRegistrationData(0, "1.2.9", "1.2.9", &count, nullptr, nullptr));
    EXPECT_EQ(count, 4);
    double points[12] = {}, mapped[12] = {};
    // The count of 4 from the call before serves as the capacity here.
    EXPECT_TRUE(QVGetSpatialRegistrationData(1, "1.2.9", "1.2.9", &count, points, mapped));
    const std::vector<Point> unit{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    ExpectPoints(points, unit);
    ExpectPoints(mapped, unit);

    count = 0;
    EXPECT_TRUE(QVGetSpatialRegistrationData(0, "1.2.1", "1.2.2", &count, nullptr, nullptr));
    EXPECT_EQ(count, 4);
    EXPECT_TRUE(QVGetSpatialRegistrationData(1, "1.2.1", "1.2.2", &count, points, mapped));
    ExpectPoints(points, unit);
    ExpectPoints(mapped, {{10, -5, 2}, {11, -5, 2}, {10, -4, 2}, {10, -5, 3}});
    // The other way: back through the inverse.
    EXPECT_TRUE(QVGetSpatialRegistrationData(1, "1.2.2", "1.2.1", &count, points, mapped));
    // The inverse subtracts the shift: (1, 0, 0) becomes (1 - 10, 0 + 5, 0 - 2) = (-9, 5, -2).
    ExpectPoints(mapped, {{-10, 5, -2}, {-9, 5, -2}, {-10, 6, -2}, {-10, 5, -1}});
    // The caller's own samples.
    double own[12] = {1, 2, 3, 0, 0, 0, 5, 5, 5, -1, -1, -1};
    // Now the first array is input: (1, 2, 3) gives (1 + 10, 2 - 5, 3 + 2) = (11, -3, 5).
    EXPECT_TRUE(QVGetSpatialRegistrationData(2, "1.2.1", "1.2.2", &count, own, mapped));
    ExpectPoints(mapped, {{11, -3, 5}, {10, -5, 2}, {15, 0, 7}, {9, -6, 1}});
    // The samples themselves must come back unchanged.
    ExpectPoints(own, {{1, 2, 3}, {0, 0, 0}, {5, 5, 5}, {-1, -1, -1}});
}

TEST_F(PluginApiRegistrationTest, AGridGivesItsNodesAndWhereTheyMove) {
    int count = 0;
    EXPECT_TRUE(QVGetSpatialRegistrationData(0, "1.2.3", "1.2.4", &count, nullptr, nullptr));
    // An assertion, because the arrays below have room for exactly six points, 18 doubles.
    ASSERT_EQ(count, 6);
    double points[18] = {}, mapped[18] = {};
    EXPECT_TRUE(QVGetSpatialRegistrationData(1, "1.2.3", "1.2.4", &count, points, mapped));
    ExpectPoints(points, {{100, 0, 0}, {110, 0, 0}, {120, 0, 0}, {100, 10, 0}, {110, 10, 0}, {120, 10, 0}});
    ExpectPoints(mapped, {{100, 0, 0}, {111, 0, 0}, {122, 0, 0}, {103, 10, 0}, {114, 10, 0}, {125, 10, 0}});
}

TEST_F(PluginApiRegistrationTest, RefusalsLeaveTheArraysAlone) {
    // Only the first element is 7; it is the mark that shows whether a refused call wrote from the
    // start of an array.
    double points[12] = {7}, mapped[12] = {7};
    struct SCase {
        const char* name;
        int kind;
        const char* from;
        const char* to;
        int capacity;
        bool arrays;
        // A capacity that is too small is replaced by the number needed, 2 by 4 and 4 by 6; in the
        // other cases the count is 4 before and after.
        int countAfter;
    } cases[] = {
        {"arrays of two points for four", 1, "1.2.1", "1.2.2", 2, true, 4},
        {"arrays of four for a grid of six", 1, "1.2.3", "1.2.4", 4, true, 6},
        {"no arrays for the samples", 1, "1.2.1", "1.2.2", 4, false, 4},
        {"no arrays for one frame", 2, "1.2.9", "1.2.9", 4, false, 4},
        {"a kind of nothing", 3, "1.2.1", "1.2.2", 4, true, 4},
        {"no registration", 1, "1.2.1", "1.2.4", 4, true, 4},
    };
    // The last case joins two frames that are both known but belong to different registrations,
    // which makes no path between them.
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Set afresh for each case, since a refused call may change it.
        int count = c.capacity;
        EXPECT_FALSE(QVGetSpatialRegistrationData(c.kind, c.from, c.to, &count, c.arrays ? points : nullptr,
                                                  c.arrays ? mapped : nullptr));
        EXPECT_EQ(count, c.countAfter);
        EXPECT_EQ(points[0], 7);
        EXPECT_EQ(mapped[0], 7);
    }
    EXPECT_FALSE(QVGetSpatialRegistrationData(0, "1.2.1", "1.2.2", nullptr, nullptr, nullptr));
    int count = 4;
    EXPECT_FALSE(QVGetSpatialRegistrationData(0, nullptr, "1.2.2", &count, nullptr, nullptr));
    // The same request succeeds in the first test, so the missing document alone causes this
    // refusal, even for a frame onto itself.
    list.document = nullptr;
    EXPECT_FALSE(QVGetSpatialRegistrationData(0, "1.2.9", "1.2.9", &count, nullptr, nullptr)) << "no document";
}

}  // namespace
