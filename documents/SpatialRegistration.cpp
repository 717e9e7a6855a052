/*
 * Maps points from one frame of reference to another, by 4x4 matrices, by a deformation grid or by
 * a chain of other registrations. TransformPoint picks the road by the registration's kind;
 * MakeInverse and ChainRegistrations build new registrations out of existing ones, folding
 * matrices into one where they can and keeping clones where a deformation is involved. The grid
 * functions share GridAxes as their check, so a grid that it refuses yields no nodes and moves no
 * point. Images are referenced by plain pointers, so DropImages has to run before images go.
 */
#include "documents/SpatialRegistration.h"

#include <algorithm>
#include <cmath>

#include "dicom/DcvImage.h"

// The product this * other, row by row: applied to a point, the result does what `other` does
// first and then what this matrix does. The larger type wins, so a rigid step (0) after an affine
// one (2) counts as affine.
CTransformationMatrix CTransformationMatrix::After(const CTransformationMatrix& other) const {
    CTransformationMatrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) sum += values[i * 4 + k] * other.values[k * 4 + j];
            r.values[i * 4 + j] = sum;
        }
    r.type = std::max(type, other.type);
    return r;
}

bool CTransformationMatrix::Inverse(CTransformationMatrix& out) const {
    // Gauss-Jordan with partial pivoting on [M | I].
    double a[4][8];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 8; ++j) a[i][j] = j < 4 ? values[i * 4 + j] : (j - 4 == i ? 1.0 : 0.0);
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
        // No usable pivot is left in this column, so the matrix is singular. `out` is written only
        // after the elimination and stays untouched here.
        if (std::fabs(a[pivot][c]) < 1e-12) return false;
        if (pivot != c)
            for (int j = 0; j < 8; ++j) std::swap(a[c][j], a[pivot][j]);
        const double d = a[c][c];
        for (int j = 0; j < 8; ++j) a[c][j] /= d;
        for (int r = 0; r < 4; ++r) {
            if (r == c || a[r][c] == 0.0) continue;
            // Copied first, since the loop overwrites a[r][c] when j reaches c; the later columns
            // would otherwise be reduced by a factor of 0.
            const double f = a[r][c];
            for (int j = 0; j < 8; ++j) a[r][j] -= f * a[c][j];
        }
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) out.values[i * 4 + j] = a[i][j + 4];
    out.type = type;
    return true;
}

// Takes the point as (x, y, z, 1), with the translation in values 3, 7 and 11. The bottom row is
// not used, so there is no perspective division.
std::array<double, 3> CTransformationMatrix::Apply(const std::array<double, 3>& p) const {
    std::array<double, 3> r{};
    for (int i = 0; i < 3; ++i)
        r[i] = values[i * 4] * p[0] + values[i * 4 + 1] * p[1] + values[i * 4 + 2] * p[2] + values[i * 4 + 3];
    return r;
}

// The numbers rise with the freedom of the matrix, which lets std::max find the most general type
// of several. The text must match exactly; another one gives -1.
int MatrixTypeFromText(const std::string& text) {
    if (text == "RIGID") return 0;
    if (text == "RIGID_SCALE") return 1;
    if (text == "AFFINE") return 2;
    return -1;
}

// A registration needs a target and a source that differs from it. The source is either a named
// frame or, without one, the referenced images with the frame in imagesFrame.
bool CSpatialRegistration::IsValid() const {
    if (targetFrame.empty()) return false;
    if (!sourceFrame.empty()) return sourceFrame != targetFrame;
    return !referencedImages.empty() && targetFrame != imagesFrame;
}

bool CSpatialRegistration::ComesFrom(const std::string& uid) const {
    if (!sourceFrame.empty()) return sourceFrame == uid;
    for (CDcvImage* image : referencedImages)
        if (image && image->GetFrameOfReferenceUid() == uid) return true;
    return false;
}

// Compares only which frames are linked: two registrations with different matrices or kinds still
// count as the same.
bool CSpatialRegistration::IsSameAs(const CSpatialRegistration& other) const {
    if (targetFrame != other.targetFrame) return false;
    if (!sourceFrame.empty()) return sourceFrame == other.sourceFrame;
    if (referencedImages.size() != other.referencedImages.size()) return false;
    for (CDcvImage* image : referencedImages) {
        const std::string& frame = image ? image->GetFrameOfReferenceUid() : std::string();
        bool found = false;
        for (CDcvImage* o : other.referencedImages)
            if (o && o->GetFrameOfReferenceUid() == frame) found = true;
        if (!found) return false;
    }
    return true;
}

// The steps act in list order, the first one on the point itself: for steps A, B the result is B *
// A. An empty list gives the identity.
CTransformationMatrix CSpatialRegistration::CombinedMatrix() const {
    CTransformationMatrix m = CTransformationMatrix::Identity();
    for (const CTransformationMatrix& step : matrices) m = step.After(m);
    m.type = LargestMatrixType();
    return m;
}

// Starts at 0, so a matrix of unknown type (-1) does not lower the result.
int CSpatialRegistration::LargestMatrixType() const {
    int type = 0;
    for (const CTransformationMatrix& m : matrices) type = std::max(type, m.type);
    return type;
}

// Null for a deformable registration, for a chain and for a matrix that cannot be inverted.
// Several matrices become one inverse of their product, and the referenced images are not carried
// over: the new source is named by its frame.
std::unique_ptr<CSpatialRegistration> CSpatialRegistration::MakeInverse() const {
    if (kind != kNone && kind != kMatrices) return nullptr;
    auto r = std::make_unique<CSpatialRegistration>();
    r->kind = kind;
    r->user = user;
    r->sourceFrame = To();
    r->imagesFrame = To();
    r->targetFrame = From();
    if (kind == kMatrices) {
        CTransformationMatrix inverse;
        if (!CombinedMatrix().Inverse(inverse)) return nullptr;
        r->matrices.push_back(inverse);
    }
    return r;
}

// The list must be sorted by pointer value, as the binary search relies on it. Chain steps are
// clones with image lists of their own, so they are visited too.
void CSpatialRegistration::DropImages(const std::vector<CDcvImage*>& sortedImages) {
    const auto gone = [&](CDcvImage* image) {
        return std::binary_search(sortedImages.begin(), sortedImages.end(), image);
    };
    std::erase_if(referencedImages, gone);
    std::erase_if(usedFiducials, [&](const auto& fiducial) { return gone(fiducial.first); });
    for (const auto& step : chain) step->DropImages(sortedImages);
}

// The deformation matrices, the grid and the chain steps are copied in depth, so the clone
// outlives its origin. The images stay shared pointers to the same objects.
std::unique_ptr<CSpatialRegistration> CSpatialRegistration::Clone() const {
    auto r = std::make_unique<CSpatialRegistration>();
    r->sourceFrame = sourceFrame;
    r->targetFrame = targetFrame;
    r->imagesFrame = imagesFrame;
    r->referencedImages = referencedImages;
    r->usedFiducials = usedFiducials;
    r->matrices = matrices;
    if (preDeformation) r->preDeformation = std::make_unique<CTransformationMatrix>(*preDeformation);
    if (postDeformation) r->postDeformation = std::make_unique<CTransformationMatrix>(*postDeformation);
    if (grid) r->grid = std::make_unique<SRegistrationGrid>(*grid);
    for (const auto& step : chain) r->chain.push_back(step->Clone());
    r->kind = kind;
    r->user = user;
    return r;
}

// A deformable registration applies its matrix before the grid, the grid, then the matrix after
// it; parts that are absent are skipped. A kind without a transformation returns the point
// unchanged.
std::array<double, 3> CSpatialRegistration::TransformPoint(const std::array<double, 3>& point) const {
    if (kind == kMatrices) return CombinedMatrix().Apply(point);
    if (kind == kDeformable) {
        std::array<double, 3> p = point;
        if (preDeformation) p = preDeformation->Apply(p);
        if (grid) p = ApplyDeformationGrid(p, *grid);
        if (postDeformation) p = postDeformation->Apply(p);
        return p;
    }
    if (kind == kChain) {
        std::array<double, 3> p = point;
        for (const auto& step : chain) p = step->TransformPoint(p);
        return p;
    }
    return point;
}

bool CSpRegSet::Holds(const std::string& uid) const {
    return std::find(frames.begin(), frames.end(), uid) != frames.end();
}

void CSpRegSet::AddIfMissing(const std::string& uid) {
    if (!uid.empty() && !Holds(uid)) frames.push_back(uid);
}

// The result goes through s first and then t. Two registrations of kind kNone stay kNone; a
// deformable or chained side forces a chain of clones, since it cannot be written as one matrix;
// otherwise both fold into one matrix, where a side without matrices counts as the identity.
std::unique_ptr<CSpatialRegistration> ChainRegistrations(const CSpatialRegistration& s,
                                                         const CSpatialRegistration& t) {
    auto r = std::make_unique<CSpatialRegistration>();
    r->sourceFrame = s.From();
    r->imagesFrame = s.From();
    r->targetFrame = t.To();
    r->user = s.user || t.user;
    const auto plain = [](int kind) { return kind == CSpatialRegistration::kNone || kind == CSpatialRegistration::kMatrices; };
    if (s.kind == CSpatialRegistration::kNone && t.kind == CSpatialRegistration::kNone) {
        r->kind = CSpatialRegistration::kNone;
    } else if (!plain(s.kind) || !plain(t.kind)) {
        r->kind = CSpatialRegistration::kChain;
        r->chain.push_back(s.Clone());
        r->chain.push_back(t.Clone());
    } else {
        r->kind = CSpatialRegistration::kMatrices;
        CTransformationMatrix m = t.CombinedMatrix().After(s.CombinedMatrix());
        m.type = std::max(s.LargestMatrixType(), t.LargestMatrixType());
        r->matrices.push_back(m);
    }
    return r;
}

namespace {

// The grid's unit axes (the third the normal of the first two); false for a
// grid that moves nothing: not finite, no nodes, too few vectors, a spacing
// that is not positive or degenerate axes.
bool GridAxes(const SRegistrationGrid& grid, std::array<double, 3>& a, std::array<double, 3>& b, std::array<double, 3>& n) {
    auto finite = [](const auto& values) {
        return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
    };
    const size_t nodes = DeformationGridNodeCount(grid);
    if (nodes == 0 || !finite(grid.origin) || !finite(grid.directions) || !finite(grid.spacing)) return false;
    // Three numbers per node. Dividing the size avoids an overflow that nodes * 3 could have.
    if (grid.vectors.size() / 3 < nodes) return false;
    for (double s : grid.spacing)
        if (!(s > 0)) return false;
    a = {grid.directions[0], grid.directions[1], grid.directions[2]};
    b = {grid.directions[3], grid.directions[4], grid.directions[5]};
    auto normalise = [](std::array<double, 3>& v) {
        const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (length < 1e-5) return false;
        for (double& c : v) c /= length;
        return true;
    };
    if (!normalise(a) || !normalise(b)) return false;
    // The cross product is shorter than 1 when the axes are not perpendicular, hence the
    // normalising below.
    n = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    return normalise(n);  // parallel axes: false
}

}  // namespace

size_t DeformationGridNodeCount(const SRegistrationGrid& grid) {
    const auto& d = grid.dimensions;
    // Checked before the conversion to size_t, where a negative dimension would turn into a huge
    // count.
    if (d[0] <= 0 || d[1] <= 0 || d[2] <= 0) return 0;
    return size_t(d[0]) * size_t(d[1]) * size_t(d[2]);
}

// The nodes come with i running fastest, then j, then k, the order in which ApplyDeformationGrid
// indexes the vectors. The limit is checked before memory is reserved; a grid above it gives an
// empty list, not a shortened one.
std::vector<std::array<double, 3>> DeformationGridNodes(const SRegistrationGrid& grid, size_t limit) {
    std::array<double, 3> a{}, b{}, n{};
    const size_t count = DeformationGridNodeCount(grid);
    if (count > limit || !GridAxes(grid, a, b, n)) return {};
    std::vector<std::array<double, 3>> nodes;
    nodes.reserve(count);
    const auto& d = grid.dimensions;
    for (int k = 0; k < d[2]; ++k)
        for (int j = 0; j < d[1]; ++j)
            for (int i = 0; i < d[0]; ++i) {
                std::array<double, 3> p = grid.origin;
                for (int c = 0; c < 3; ++c)
                    p[c] += i * grid.spacing[0] * a[c] + j * grid.spacing[1] * b[c] + k * grid.spacing[2] * n[c];
                nodes.push_back(p);
            }
    return nodes;
}

std::array<double, 3> ApplyDeformationGrid(const std::array<double, 3>& point, const SRegistrationGrid& grid) {
    const auto& d = grid.dimensions;
    std::array<double, 3> a{}, b{}, n{};
    if (!GridAxes(grid, a, b, n) || !std::all_of(point.begin(), point.end(), [](double v) { return std::isfinite(v); }))
        return point;
    const std::array<double, 3> rel{point[0] - grid.origin[0], point[1] - grid.origin[1], point[2] - grid.origin[2]};
    auto dot = [](const std::array<double, 3>& x, const std::array<double, 3>& y) {
        return x[0] * y[0] + x[1] * y[1] + x[2] * y[2];
    };
    // The position counted in nodes: 5 units along an axis with spacing 2 give 2.5, halfway
    // between nodes 2 and 3.
    const double coordinate[3] = {dot(rel, a) / grid.spacing[0], dot(rel, b) / grid.spacing[1],
                                  dot(rel, n) / grid.spacing[2]};
    // Per axis: the lower node and the weight of the upper one, held to the
    // grid at both edges.
    int low[3];
    double upper[3];
    for (int axis = 0; axis < 3; ++axis) {
        // With 5 nodes, 2.25 gives low 2 and upper 0.25, while 7 is held to node 4 and -1 to node
        // 0, so a point outside moves like the nearest edge. Testing !(c > 0) also catches a NaN
        // from overflowing products before the cast to int.
        const double c = coordinate[axis];
        const int last = d[axis] - 1;
        if (!(c > 0)) {
            low[axis] = 0, upper[axis] = 0;
        } else if (c >= last) {
            low[axis] = last, upper[axis] = 0;
        } else {
            low[axis] = static_cast<int>(std::floor(c));
            upper[axis] = c - low[axis];
        }
    }
    std::array<double, 3> moved = point;
    // Trilinear blend of the 8 surrounding nodes: bit 0, 1 or 2 of `corner` picks the upper node
    // on that axis. With upper weights 0.25, 0.5 and 0, corner 3 weighs 0.25 * 0.5 * 1 = 0.125,
    // and corners 4 to 7 weigh nothing. The weights add up to 1.
    for (int corner = 0; corner < 8; ++corner) {
        double weight = 1;
        size_t node[3];
        for (int axis = 0; axis < 3; ++axis) {
            const bool up = (corner >> axis) & 1;
            weight *= up ? upper[axis] : 1 - upper[axis];
            // At the last node, low + 1 would lie outside the grid; its weight is 0 there, and the
            // limit keeps the index valid.
            node[axis] = size_t(std::min(low[axis] + (up ? 1 : 0), d[axis] - 1));
        }
        if (weight == 0) continue;
        // For 4 x 3 x 2 nodes, node (1, 2, 1) has index 1 + 4 * (2 + 3 * 1) = 21, and its vector
        // starts at value 63.
        const size_t index = node[0] + size_t(d[0]) * (node[1] + size_t(d[1]) * node[2]);
        for (int c = 0; c < 3; ++c) moved[c] += weight * grid.vectors[index * 3 + size_t(c)];
    }
    return moved;
}
