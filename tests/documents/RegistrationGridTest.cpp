// Point mapping of spatial registrations: matrices in DICOM's row order and
// their inverse, and the deformation grid with vectors at its nodes.
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <memory>

#include "documents/SpatialRegistration.h"

namespace {

using Point = std::array<double, 3>;

void ExpectPoint(const Point& got, const Point& want) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << "component " << i;
}

TEST(RegistrationGridTest, TranslationThenScalingAndBack) {
    CSpatialRegistration r;
    r.kind = CSpatialRegistration::kMatrices;
    r.sourceFrame = "1.2.1";
    r.targetFrame = "1.2.2";
    CTransformationMatrix move, scale;
    move.values[3] = 10;  // translation in the last column of each row
    scale.values[0] = scale.values[5] = scale.values[10] = 2;
    scale.type = 1;
    r.matrices = {move, scale};
    ExpectPoint(r.TransformPoint({1, 0, 0}), {22, 0, 0});
    const auto inverse = r.MakeInverse();
    ASSERT_NE(inverse, nullptr);
    ExpectPoint(inverse->TransformPoint({22, 0, 0}), {1, 0, 0});
    CSpatialRegistration none;
    none.kind = CSpatialRegistration::kNone;
    ExpectPoint(none.TransformPoint({3, 4, 5}), {3, 4, 5});
}

// A 3 x 2 x 1 grid with spacing 10 along x and y from (100, 0, 0), whose
// vectors move a point along x by the node's own number (0, 1, 2 ...).
SRegistrationGrid Grid() {
    SRegistrationGrid g;
    g.origin = {100, 0, 0};
    g.directions = {1, 0, 0, 0, 1, 0};
    g.spacing = {10, 10, 10};
    g.dimensions = {3, 2, 1};
    for (int node = 0; node < 6; ++node) g.vectors.insert(g.vectors.end(), {double(node), 0, 0});
    return g;
}

// The nodes sit where the vectors are read: node (i, j, k) at the origin
// plus i, j, k spacings along the axes, i running fastest; a grid that
// moves nothing, or one of more nodes than asked for, has no places.
TEST(RegistrationGridTest, NodePlacesFollowTheAxesAndTheSpacing) {
    SRegistrationGrid g = Grid();
    EXPECT_EQ(DeformationGridNodeCount(g), 6u);
    const auto nodes = DeformationGridNodes(g, 6);
    ASSERT_EQ(nodes.size(), 6u);
    ExpectPoint(nodes[0], {100, 0, 0});
    ExpectPoint(nodes[2], {120, 0, 0});
    ExpectPoint(nodes[4], {110, 10, 0});
    // Each node's own vector moves it by its number.
    for (size_t i = 0; i < nodes.size(); ++i)
        ExpectPoint(ApplyDeformationGrid(nodes[i], g), {nodes[i][0] + double(i), nodes[i][1], nodes[i][2]});
    EXPECT_TRUE(DeformationGridNodes(g, 5).empty()) << "more nodes than asked for";
    g.spacing[1] = 0;
    EXPECT_TRUE(DeformationGridNodes(g, 6).empty()) << "a spacing that is not positive";
    g = Grid();
    g.dimensions[2] = 0;
    EXPECT_EQ(DeformationGridNodeCount(g), 0u);
    EXPECT_TRUE(DeformationGridNodes(g, 100).empty());
}

TEST(RegistrationGridTest, VectorsSitAtTheNodesAndHoldBeyondTheEdges) {
    const SRegistrationGrid g = Grid();
    struct {
        const char* name;
        Point at;
        double shift;
    } cases[] = {
        {"at the origin node", {100, 0, 0}, 0},
        {"at node (2, 1)", {120, 10, 0}, 5},
        {"between nodes 0 and 1", {105, 0, 0}, 0.5},
        {"in the middle of four nodes", {115, 5, 0}, 3},
        {"before the first edge", {40, -30, 0}, 0},
        {"beyond the last edge", {500, 90, 7}, 5},
        {"beyond the last x, between y nodes", {900, 5, 0}, 3.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectPoint(ApplyDeformationGrid(c.at, g), {c.at[0] + c.shift, c.at[1], c.at[2]});
    }
}

TEST(RegistrationGridTest, BadGridsLeaveThePoint) {
    SRegistrationGrid zeroSpacing = Grid();
    zeroSpacing.spacing[1] = 0;
    SRegistrationGrid parallel = Grid();
    parallel.directions = {1, 0, 0, 2, 0, 0};
    SRegistrationGrid shortVectors = Grid();
    shortVectors.vectors.resize(9);
    SRegistrationGrid notFinite = Grid();
    notFinite.origin[2] = std::numeric_limits<double>::infinity();
    for (const SRegistrationGrid* g : {&zeroSpacing, &parallel, &shortVectors, &notFinite})
        ExpectPoint(ApplyDeformationGrid({115, 5, 0}, *g), {115, 5, 0});

    CSpatialRegistration r;
    r.kind = CSpatialRegistration::kDeformable;
    r.grid = std::make_unique<SRegistrationGrid>(Grid());
    r.preDeformation = std::make_unique<CTransformationMatrix>();
    r.preDeformation->values[3] = 5;  // (110, 0, 0) lands on node 1
    ExpectPoint(r.TransformPoint({105, 0, 0}), {111, 0, 0});
}

}  // namespace
