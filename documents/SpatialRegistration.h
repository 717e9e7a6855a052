#pragma once
// A registration between two frames of reference: rigid or affine matrices,
// a deformable grid, or a chain of registrations applied in turn; and the
// registration set, the frames that registrations join. The document owns
// both; images are referred to, never owned.

#include <array>
#include <memory>
#include <string>
#include <vector>

class CDcvImage;

// 16 values in row order; type 0 RIGID, 1 RIGID_SCALE, 2 AFFINE.
struct CTransformationMatrix {
    std::array<double, 16> values{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    int type = 0;

    static CTransformationMatrix Identity() { return {}; }
    // this after other: the mapping of applying other first.
    CTransformationMatrix After(const CTransformationMatrix& other) const;
    // False for a singular matrix.
    bool Inverse(CTransformationMatrix& out) const;
    std::array<double, 3> Apply(const std::array<double, 3>& point) const;
};

// "RIGID" 0, "RIGID_SCALE" 1, "AFFINE" 2, anything else -1 (case-sensitive).
int MatrixTypeFromText(const std::string& text);

struct SRegistrationGrid {
    std::array<double, 3> origin{};
    std::array<double, 6> directions{};
    std::array<double, 3> spacing{};
    std::array<int, 3> dimensions{};
    std::vector<double> vectors;
};

// Moves a point by the grid's displacement. DICOM keeps the vector of node
// (i, j, k) at origin + i, j, k spacings along the axes (the third axis is
// the cross product of the first two): between nodes it is interpolated
// trilinearly, beyond either edge the edge node's vector holds. A grid that
// is not finite, has no positive spacing, degenerate axes or too few
// vectors leaves the point where it is.
std::array<double, 3> ApplyDeformationGrid(const std::array<double, 3>& point, const SRegistrationGrid& grid);
// The grid's node count (the product of its dimensions; 0 when one is not
// positive) and the places of its nodes as ApplyDeformationGrid sees them,
// node (i, j, k) at i + d0 * (j + d1 * k); no places for a grid it leaves
// alone or one of more than `limit` nodes.
size_t DeformationGridNodeCount(const SRegistrationGrid& grid);
std::vector<std::array<double, 3>> DeformationGridNodes(const SRegistrationGrid& grid, size_t limit);

class CSpatialRegistration {
public:
    enum EKind { kUnset = -1, kNone = 0, kMatrices = 1, kDeformable = 2, kChain = 4 };

    std::string sourceFrame, targetFrame, imagesFrame;
    std::vector<CDcvImage*> referencedImages;
    std::vector<std::pair<CDcvImage*, std::string>> usedFiducials;
    std::vector<CTransformationMatrix> matrices;
    std::unique_ptr<CTransformationMatrix> preDeformation, postDeformation;
    std::unique_ptr<SRegistrationGrid> grid;
    // Owned steps of a chain, applied in order.
    std::vector<std::unique_ptr<CSpatialRegistration>> chain;
    int kind = kUnset;
    bool user = false;

    // The frame points are mapped from and to.
    const std::string& From() const { return grid ? sourceFrame : imagesFrame; }
    const std::string& To() const { return grid ? imagesFrame : targetFrame; }
    bool IsValid() const;
    // Source frame equal to the UID, or with no source a referenced image in that frame.
    bool ComesFrom(const std::string& uid) const;
    // Duplicates of one another (a new DICOM registration is dropped as one).
    bool IsSameAs(const CSpatialRegistration& other) const;
    // Every matrix in order as one.
    CTransformationMatrix CombinedMatrix() const;
    int LargestMatrixType() const;
    // The reverse mapping of a matrix registration; null for other kinds or a
    // singular matrix.
    std::unique_ptr<CSpatialRegistration> MakeInverse() const;
    // Deep copy (chains copy their steps).
    std::unique_ptr<CSpatialRegistration> Clone() const;
    // Forgets the images (sorted), in the steps of a chain too: their study closed.
    void DropImages(const std::vector<CDcvImage*>& sortedImages);
    // Maps a point: the matrices; the pre-deformation matrix, the grid and
    // the post-deformation matrix; or the chain. Other kinds leave it.
    std::array<double, 3> TransformPoint(const std::array<double, 3>& point) const;
};

// The frames joined by registrations.
struct CSpRegSet {
    std::vector<std::string> frames;
    bool user = false;
    bool Holds(const std::string& uid) const;
    void AddIfMissing(const std::string& uid);
};

// s then t as one registration: kind 0 for two identities, a chain when a
// step is neither identity nor matrices, otherwise one combined matrix.
std::unique_ptr<CSpatialRegistration> ChainRegistrations(const CSpatialRegistration& s,
                                                         const CSpatialRegistration& t);
