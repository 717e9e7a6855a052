#include "documents/SpatialRegistration.h"

#include <algorithm>
#include <cmath>

#include "dicom/DcvImage.h"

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
        if (std::fabs(a[pivot][c]) < 1e-12) return false;
        if (pivot != c)
            for (int j = 0; j < 8; ++j) std::swap(a[c][j], a[pivot][j]);
        const double d = a[c][c];
        for (int j = 0; j < 8; ++j) a[c][j] /= d;
        for (int r = 0; r < 4; ++r) {
            if (r == c || a[r][c] == 0.0) continue;
            const double f = a[r][c];
            for (int j = 0; j < 8; ++j) a[r][j] -= f * a[c][j];
        }
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) out.values[i * 4 + j] = a[i][j + 4];
    out.type = type;
    return true;
}

std::array<double, 3> CTransformationMatrix::Apply(const std::array<double, 3>& p) const {
    std::array<double, 3> r{};
    for (int i = 0; i < 3; ++i)
        r[i] = values[i * 4] * p[0] + values[i * 4 + 1] * p[1] + values[i * 4 + 2] * p[2] + values[i * 4 + 3];
    return r;
}

int MatrixTypeFromText(const std::string& text) {
    if (text == "RIGID") return 0;
    if (text == "RIGID_SCALE") return 1;
    if (text == "AFFINE") return 2;
    return -1;
}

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

CTransformationMatrix CSpatialRegistration::CombinedMatrix() const {
    CTransformationMatrix m = CTransformationMatrix::Identity();
    for (const CTransformationMatrix& step : matrices) m = step.After(m);
    m.type = LargestMatrixType();
    return m;
}

int CSpatialRegistration::LargestMatrixType() const {
    int type = 0;
    for (const CTransformationMatrix& m : matrices) type = std::max(type, m.type);
    return type;
}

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

void CSpatialRegistration::DropImages(const std::vector<CDcvImage*>& sortedImages) {
    const auto gone = [&](CDcvImage* image) {
        return std::binary_search(sortedImages.begin(), sortedImages.end(), image);
    };
    std::erase_if(referencedImages, gone);
    std::erase_if(usedFiducials, [&](const auto& fiducial) { return gone(fiducial.first); });
    for (const auto& step : chain) step->DropImages(sortedImages);
}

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

std::array<double, 3> CSpatialRegistration::TransformPoint(const std::array<double, 3>& point) const {
    if (kind == kMatrices) return CombinedMatrix().Apply(point);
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
