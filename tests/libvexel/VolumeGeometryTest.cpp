// The volume's geometry and the library's small geometry functions.

#include <gtest/gtest.h>

#include <cmath>

#include "plugins/libvexel/Volume3D.h"

namespace vexel {
namespace {

// Checks how a jVolume3D turns its dimensions, spacing, orientation and origin into a box, voxel
// matrices, corners and value mappings, and then the free plane, line, rotation and reflection
// functions. Each test builds its own volumes or vectors with hand-computable results and shares
// no state with the others. Vectors are compared component by component within an absolute
// tolerance, by default 1e-4, because the results come from float arithmetic.
void ExpectNear(jVec3 a, jVec3 b, float tolerance = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST(VolumeGeometry, ACtStackHasItsExtentInsetBoxVoxelMatrixAndCorners) {
  const jVec3 origin{-64, -70, 10};
  jVolume3D v(256, 256, 100, {0.5f, 0.5f, 2.0f}, jMatrix4::Identity(), origin, 0, 4095, -1024, 1);
  // The extent is dimension times spacing: 256 * 0.5 = 128 across and 100 * 2 = 200 deep.
  ExpectNear(v.extent, {128, 128, 200});
  // The inset box runs from 0.1 voxel to the dimension less 1.1 voxels.
  const jVec3 lo{0.05f, 0.05f, 0.2f}, hi{127.45f, 127.45f, 197.8f};
  ExpectNear(v.triangles[0].v[0], lo);
  ExpectNear(v.triangles[2].v[2], hi);
  // Face points use the middle of the full extent, 128 / 2 = 64, not of the inset box, whose
  // middle is 63.75. Only the coordinate along the normal is inset.
  ExpectNear(v.faces[0].point, {64, 64, lo.z});
  ExpectNear(v.faces[0].normal, {0, 0, -1});
  ExpectNear(v.faces[2].point, {hi.x, 64, 100});
  ExpectNear(v.faces[5].normal, {0, 1, 0});
  for (const auto& t : v.triangles) ExpectNear(t.unused, {0, 0, 0});
  // Every triangle lies on its face's plane.
  for (int t = 0; t < 12; ++t) {
    // Triangles are stored two per face in face order, so triangles 4 and 5 belong to face 2.
    const jFace& f = v.faces[t / 2];
    for (const auto& vertex : v.triangles[t].v) EXPECT_NEAR(Dot3(vertex - f.point, f.normal), 0.0f, 1e-3f) << t;
  }
  const jMatrix4 expected = jMatrix4::Diagonal(0.5f, 0.5f, 2.0f, 1);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      EXPECT_FLOAT_EQ(v.voxelMatrix.m[r][c], expected.m[r][c]);
      EXPECT_NEAR((v.voxelMatrix * v.voxelMatrixInverse).m[r][c], r == c ? 1.0f : 0.0f, 1e-6f);
    }
  ExpectNear(v.corners[0], origin);
  ExpectNear(v.corners[6], origin + jVec3{128, 128, 200});
  // The corner numbering is fixed: 0 is the origin, 3 lies along z only, 4 along y only and 6 is
  // opposite 0. Code that indexes corners depends on this order.
  ExpectNear(v.corners[3], origin + jVec3{0, 0, 200});
  ExpectNear(v.corners[4], origin + jVec3{0, 128, 0});
  EXPECT_TRUE(v.orthogonal);
  ExpectNear(v.TransformPoint({2, 4, 5}), origin + jVec3{1, 2, 10});
  v.SetModelTransform(jMatrix4::Identity(), {1, 1, 1});
  // The model translation is added to the volume's origin and does not replace it.
  ExpectNear(v.TransformPoint({0, 0, 0}), origin + jVec3{1, 1, 1});
}

// An oblique stack (its rows turned 30 degrees about z, its slices along
// y): voxels land along the orientation's rows, each scaled by its own
// spacing, and the far voxel corner is the box's far corner.
TEST(VolumeGeometry, AnObliqueStacksVoxelsLieAlongItsRowsScaledByTheirSpacing) {
  const float c = 0.8660254f, s = 0.5f;
  jMatrix4 orientation;
  const jVec3 rows[3] = {{c, s, 0}, {0, 0, -1}, {-s, c, 0}};
  // Each axis fills a row of the matrix, not a column. Transposed axes would still pass with an
  // identity orientation, which is why this test uses a turned one.
  for (int r = 0; r < 3; ++r) orientation.m[r][0] = rows[r].x, orientation.m[r][1] = rows[r].y, orientation.m[r][2] = rows[r].z;
  const jVec3 origin{10, -20, 30};
  jVolume3D v(64, 32, 16, {0.5f, 1.0f, 3.0f}, orientation, origin, 0, 4095, 0, 1);
  ExpectNear(v.TransformPoint({1, 0, 0}), origin + 0.5f * rows[0]);
  ExpectNear(v.TransformPoint({0, 1, 0}), origin + 1.0f * rows[1]);
  ExpectNear(v.TransformPoint({0, 0, 1}), origin + 3.0f * rows[2]);
  // The steps to the far corner are 64 * 0.5 = 32, 32 * 1 = 32 and 16 * 3 = 48 along the three
  // rows. The larger sums need the wider tolerance.
  ExpectNear(v.TransformPoint({64, 32, 16}), v.corners[6], 1e-3f);
  // The origin is subtracted first because the inverse voxel matrix undoes only rotation and
  // spacing.
  const jVec3 back = TransformDirection(v.voxelMatrixInverse, v.TransformPoint({5, 7, 9}) - origin);
  ExpectNear(back, {5, 7, 9}, 1e-4f);
}

TEST(VolumeGeometry, AxesAreOrthogonalOnlyWhenEveryPairIs) {
  const struct {
    jVec3 x, y, z;
    bool orthogonal;
  } cases[] = {
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, true},
      {{1, 0, 0}, {-0.5f, 0.8660254f, 0}, {0, 0, 1}, false},  // a dot product of -0.5
      {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}, true},
      {{1, 0, 0}, {0, 0.6f, 0.8f}, {0, 0.8f, 0.6f}, false},
  };
  // The last case has one bad pair, y and z, with a dot product of 0.48 + 0.48 = 0.96. The second
  // has a negative product, so the size of the product must count, not its sign.
  for (const auto& c : cases) {
    jMatrix4 o;
    const jVec3 rows[3] = {c.x, c.y, c.z};
    for (int r = 0; r < 3; ++r) o.m[r][0] = rows[r].x, o.m[r][1] = rows[r].y, o.m[r][2] = rows[r].z;
    jVolume3D v(10, 10, 10, {1, 1, 1}, o, {}, 0, 1, 0, 1);
    EXPECT_EQ(v.orthogonal, c.orthogonal);
  }
}

TEST(VolumeGeometry, TextureValuesMapToModalityValuesBothWays) {
  jVolume3D rising(4, 4, 4, {1, 1, 1}, jMatrix4::Identity(), {}, 100, 4000, -1024, 2);
  // The texture value is offset by the lower bound before slope and intercept apply: 0 becomes
  // 100, then 2 * 100 - 1024 = -824.
  EXPECT_EQ(rising.TextureToModality(0), 2 * 100 - 1024);
  EXPECT_EQ(rising.TextureToModality(10), 2 * 110 - 1024);
  EXPECT_EQ(rising.ModalityToTexture(2 * 110 - 1024), 10);
  // With the first bound above the second, texture values count downwards: 10 becomes 4000 - 10 =
  // 3990.
  jVolume3D falling(4, 4, 4, {1, 1, 1}, jMatrix4::Identity(), {}, 4000, 100, 0, 1);
  EXPECT_EQ(falling.TextureToModality(10), 3990);
  EXPECT_EQ(falling.ModalityToTexture(3990), 10);
}

TEST(VolumeGeometry, PlanesMeetAlongALineUnlessTheyAreWithinAboutTwoDegreesOfParallel) {
  jVec3 dir, point;
  // z = 5 and x = 3 meet along the y axis at (3, *, 5).
  ASSERT_TRUE(IntersectPlanes({1, 0, 0}, {0, 1, 0}, {0, 0, 5}, {0, 1, 0}, {0, 0, 1}, {3, 0, 0}, dir, point));
  // The line's direction may come out with either sign, so only its size is checked.
  EXPECT_NEAR(std::fabs(dir.y), 1.0f, 1e-5f);
  EXPECT_NEAR(point.x, 3, 1e-4f);
  EXPECT_NEAR(point.z, 5, 1e-4f);
  for (const float degrees : {1.0f, 2.5f, 2.6f, 3.0f, 10.0f}) {
    // The second plane is the first one tilted about x by this angle, so the cut-off is pinned
    // between 2.5 and 2.6 degrees.
    const float t = degrees * 3.14159265f / 180;
    const bool meets =
        IntersectPlanes({1, 0, 0}, {0, 1, 0}, {}, {1, 0, 0}, {0, std::cos(t), std::sin(t)}, {}, dir, point);
    EXPECT_EQ(meets, degrees >= 2.6f) << degrees;
  }
  // The line's direction has length 2, so it need not be a unit vector: from z = 0 the plane z = 4
  // is reached after two steps.
  const jVec3 hit = IntersectLinePlane({0, 0, 1}, {0, 0, 4}, {1, 2, 0}, {0, 0, 2});
  ExpectNear(hit, {1, 2, 4});
}

TEST(VolumeGeometry, RotationsKeepTheirAxisAndReflectionsTurnTheNormal) {
  const jVec3 axis{0.6f, 0, 0.8f};
  const jMatrix4 r = AxisAngleMatrix(axis, 37);
  ExpectNear(TransformDirection(r, axis), axis);
  const jVec3 x = TransformDirection(r, {1, 0, 0}), y = TransformDirection(r, {0, 1, 0});
  EXPECT_NEAR(Dot3(x, y), 0, 1e-5f);
  EXPECT_NEAR(Dot3(x, x), 1, 1e-5f);
  // The angle is in degrees, and a positive quarter turn about z takes x to -y.
  ExpectNear(TransformDirection(AxisAngleMatrix({0, 0, 1}, 90), {1, 0, 0}), {0, -1, 0});
  const jMatrix4 m = ReflectionMatrix({0, 0.6f, 0.8f});
  ExpectNear(TransformDirection(m, {0, 0.6f, 0.8f}), {0, -0.6f, -0.8f});
  ExpectNear(TransformDirection(m, {1, 0, 0}), {1, 0, 0});
  jVec3 zero{};
  // A zero vector stays zero instead of being divided by its length.
  Normalize3(zero);
  ExpectNear(zero, {});
  jVec3 huge{INFINITY, 0, 0};
  // An infinite component gives an infinite length, and scaling by it yields NaN. Callers cannot
  // count on a finite result here.
  Normalize3(huge);
  EXPECT_TRUE(std::isnan(huge.x));
}

}  // namespace
}  // namespace vexel
