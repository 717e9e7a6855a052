/*
 * Cuts an ordered list of images into stacks, returned as indexes that keep the input order within
 * each stack. Sort takes runs of alike images, SplitRun parts those with a usable plane from those
 * without, and SplitRepeatedPositions or SplitDualLists deals out images that share a position.
 * ClusterRun then grows each stack for as long as one of four geometric models accepts the next
 * image. Sort ends with a cut between multi-frame objects. The helpers append to one output
 * vector, so the order of the calls is the order of the stacks.
 */
#include "dicom/SortedImagesList.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>

#include "dicom/DcvImage.h"
#include "dicom/PointMath.h"

namespace {

using namespace point_math;
using V = P3;
V Of(const SVector3& v) { return {v.x, v.y, v.z}; }

// The spread of one direction over a cluster: each axis stays within its
// tolerance.
struct SRange {
    V minimum{}, maximum{};
    double tolerance = 0.0;
    void Reset(const V& v) { minimum = maximum = v; }
    // Widens the range before testing it, so a refused direction stays counted. The spread covers
    // all directions since Reset: with tolerance 0.1, x values of 0.00, 0.06 and 0.12 fail at the
    // third, although each step is only 0.06.
    bool Take(const V& v) {
        for (size_t i = 0; i < 3; ++i) {
            minimum[i] = std::min(minimum[i], v[i]);
            maximum[i] = std::max(maximum[i], v[i]);
            if (!(maximum[i] - minimum[i] <= tolerance)) return false;
        }
        return true;
    }
};

// One geometric model of a growing stack. Start must succeed on the first two images before Add is
// called with the next image and its look-ahead. Both may change state before returning false, so
// a cluster that refuses must be dropped.
class CSortCluster {
public:
    virtual ~CSortCluster() = default;
    virtual bool Start(const SImagePlane& a, const SImagePlane& b) = 0;
    virtual bool Add(const SImagePlane& b, const SImagePlane& c) = 0;
    void SetFactor(double factor) { m_factor = factor; }

protected:
    bool SameSize(const SImagePlane& p) const { return p.columns == m_columns && p.rows == m_rows; }
    double m_factor = 0.05;
    int m_columns = 0, m_rows = 0;
    SRange m_range;
};

// Parallel slices moving along their normal; variant 1 follows the image
// centres and compares only consecutive normals.
class CParallelCluster final : public CSortCluster {
public:
    // Variant 0 holds all normals of the stack within 0.1 per axis. Variant 1 allows 0.5, but
    // between neighbours only, so a slowly bending stack can pass.
    explicit CParallelCluster(int variant) : m_variant(variant) { m_range.tolerance = variant == 0 ? 0.1 : 0.5; }
    bool Start(const SImagePlane& a, const SImagePlane& b) override {
        m_range.Reset(Of(a.normal));
        m_columns = a.columns, m_rows = a.rows;
        m_lastPoint = Point(a);
        m_lastNormal = Of(a.normal);
        m_lastStep = Sub(Point(b), m_lastPoint);
        m_lastPoint = Point(b);
        m_lastNormal = Of(b.normal);
        return Fits(b);
    }
    bool Add(const SImagePlane& b, const SImagePlane& c) override {
        if (m_variant == 1) m_range.Reset(m_lastNormal);
        if (!Fits(b)) return false;
        V s = Sub(Point(b), m_lastPoint);
        const V nb = Of(b.normal);
        // Each step is measured along its own image's normal. A zero product, from a step within
        // the plane or a repeated point, is not a step back.
        if (Length(s) > 0 && Dot(s, nb) * Dot(m_lastStep, m_lastNormal) < 0) {
            // A step back: coincident slices when short, else the stack turns.
            double w = Length(m_lastStep);
            if (!CSortedImagesList::SamePlane(b, c)) {
                const V next = Sub(Point(c), Point(b));
                // The look-ahead tells an overlap from a turn. At 0, 5, 4, 3 along the normal, the
                // step to 4 is followed by another backward one, so the stack ends at 5. At 0, 5,
                // 4.8, 10 travel resumes: w is min(5.2, 5) = 5, and with factor 0.05 the step of
                // 0.2 is within the limit of 0.25.
                if (Dot(next, Of(c.normal)) * Dot(s, nb) > 0) return false;
                w = std::min(Length(next), w);
            }
            if (Length(s) > w * m_factor) return false;
            // Flipped so that m_lastStep keeps the stack's sense of travel; otherwise the next
            // forward step would count as a step back.
            s = Scale(s, -1.0);
        }
        m_lastStep = s;
        m_lastPoint = Point(b);
        m_lastNormal = nb;
        return true;
    }

private:
    V Point(const SImagePlane& p) const { return Of(m_variant == 1 ? p.centre : p.position); }
    bool Fits(const SImagePlane& p) { return SameSize(p) && m_range.Take(Of(p.normal)); }
    int m_variant;
    V m_lastPoint{}, m_lastNormal{}, m_lastStep{};
};

// n is the reference and p the value checked, so the argument order matters. For n = 100, p must
// lie strictly between 85 and 115. Below about 2.61 a fixed limit of 3 applies, and the two upper
// limits meet there.
bool RadiiAgree(double n, double p) {
    if (n < 3.0 / 1.15) return p < 3.0;
    return std::fabs(p - n) < 0.15 * n;
}

// Planes turning about one axis: along the rows (variant 1) or the columns
// (variant 0); each image stands for the line through its position across.
class CConcentricCluster final : public CSortCluster {
public:
    explicit CConcentricCluster(int variant) : m_variant(variant) { m_range.tolerance = 0.15; }
    // Finds the points where the two images' lines come closest: s and t are the signed steps
    // along da and db that lead to them, and delta is the gap between them. The distances n and p
    // from each position must agree. The point on the first line becomes the centre.
    bool Start(const SImagePlane& a, const SImagePlane& b) override {
        m_range.Reset(Axis(a));
        if (!m_range.Take(Axis(b))) return false;
        const V pa = Of(a.position), pb = Of(b.position), da = Line(a), db = Line(b);
        const V e = Sub(pa, pb);
        const double h = Dot(da, da), g = Dot(da, db), q = Dot(da, e);
        if (!(h > 0)) return false;
        // For unit directions lambda is minus the squared sine of the angle between the lines, so
        // the limit below asks for about 0.18 degrees. The negated comparison refuses NaN as well.
        const double lambda = g * g / h - Dot(db, db), mu = q * g / h - Dot(db, e);
        if (!(std::fabs(lambda) >= 0.00001)) return false;  // parallel lines
        const double t = mu / lambda, s = (t * g - q) / h;
        // The qualified name is needed because the member Add hides the function of point_math.
        const double delta = Length(Sub(point_math::Add(e, Scale(da, s)), Scale(db, t)));
        const double n = Length(Scale(da, s)), p = Length(Scale(db, t));
        if (!RadiiAgree(n, p)) return false;
        m_radius = n;
        m_tolerance = std::max(0.15 * n, 3.0);
        if (!(delta <= m_tolerance)) return false;
        m_centre = point_math::Add(pa, Scale(da, s));
        m_columns = a.columns, m_rows = a.rows;
        return SameSize(b);
    }
    // Images are measured against the centre and radius of the first pair, which stay fixed, so
    // small deviations cannot add up along the fan.
    bool Add(const SImagePlane& b, const SImagePlane&) override {
        if (!SameSize(b) || !m_range.Take(Axis(b))) return false;
        const V db = Line(b), pb = Of(b.position);
        const double dd = Dot(db, db);
        if (!(dd > 0)) return false;
        // u leads to the foot of the perpendicular from the centre onto this image's line.
        const double u = -Dot(db, Sub(pb, m_centre)) / dd;
        const V foot = point_math::Add(pb, Scale(db, u));
        return RadiiAgree(m_radius, Length(Scale(db, u))) && Length(Sub(m_centre, foot)) <= m_tolerance;
    }

private:
    V Axis(const SImagePlane& p) const { return Of(m_variant == 1 ? p.rowDirection : p.columnDirection); }
    V Line(const SImagePlane& p) const { return Of(m_variant == 1 ? p.columnDirection : p.rowDirection); }
    int m_variant;
    double m_radius = 0.0, m_tolerance = 0.0;
    V m_centre{};
};

// Frames of one object are alike whatever their types. Frame of reference UIDs are tested only for
// being empty, so images with two different ones can still share a run.
bool Like(const SSortImage& a, const SSortImage& b) {
    if (a.instance == b.instance && !a.instance.empty()) return true;
    if (a.typed != b.typed || (a.typed && a.kindClass != b.kindClass)) return false;
    // Images with a plane but no frame of reference are compared by their
    // geometry like any others, never kept apart one by one.
    const bool loneA = !a.plane.invalid && a.frame.empty(), loneB = !b.plane.invalid && b.frame.empty();
    return loneA == loneB;
}

}  // namespace

// 0 is accepted and refuses every step back that has a length; 12 gives 0.12, while -1 and 80 both
// give 0.05.
double SplitFactorOfPercent(int percent) { return (percent >= 0 && percent <= 50 ? percent : 5) / 100.0; }

bool CSortedImagesList::SamePlane(const SImagePlane& a, const SImagePlane& b) {
    if (a.columns != b.columns || a.rows != b.rows) return false;
    const SVector3* pairs[3][2] = {{&a.rowDirection, &b.rowDirection}, {&a.columnDirection, &b.columnDirection},
                                   {&a.position, &b.position}};
    for (int k = 0; k < 3; ++k) {
        const double tolerance = k < 2 ? 0.01 : 0.0001;
        const V d = Sub(Of(*pairs[k][0]), Of(*pairs[k][1]));
        for (double c : d)
            if (!(std::fabs(c) <= tolerance)) return false;
    }
    return true;
}

// Each round opens a list with run[i]. If no model accepts it together with the next image, it
// stays alone. Otherwise the list grows until the last model refuses, and the refused image opens
// the next round. An empty run adds nothing.
void CSortedImagesList::ClusterRun(const std::vector<SSortImage>& images, const List& run, std::vector<List>& out) const {
    size_t i = 0;
    while (i < run.size()) {
        out.push_back({run[i]});
        if (i + 1 >= run.size()) return;
        const size_t j = i + 1;
        const SImagePlane& pi = images[run[i]].plane;
        const SImagePlane& pj = images[run[j]].plane;
        std::vector<std::unique_ptr<CSortCluster>> clusters;
        auto start = [&](std::unique_ptr<CSortCluster> cluster) {
            cluster->SetFactor(m_factor);
            if (cluster->Start(pi, pj)) clusters.push_back(std::move(cluster));
        };
        start(std::make_unique<CConcentricCluster>(0));
        start(std::make_unique<CConcentricCluster>(1));
        start(std::make_unique<CParallelCluster>(0));
        start(std::make_unique<CParallelCluster>(1));
        if (clusters.empty()) {
            i = j;
            continue;
        }
        out.back().push_back(run[j]);
        size_t k = j + 1;
        for (; k < run.size(); ++k) {
            const SImagePlane& pk = images[run[k]].plane;
            // The last image is its own look-ahead, except that the second image serves when the
            // third is the last.
            const SImagePlane& pl = k + 1 < run.size() ? images[run[k + 1]].plane : (k == j + 1 ? pj : pk);
            // Add changes the model, so it must run just once per model and image, as erase_if
            // does.
            std::erase_if(clusters, [&](const auto& c) { return !c->Add(pk, pl); });
            if (clusters.empty()) break;
            out.back().push_back(run[k]);
        }
        i = k;
    }
}

// Returns false before writing anything, so SplitRun can fall back to SplitDualLists. Images are
// dealt out by their rank at each position: planes A A B B C give {0, 2} and {1, 3}, then a new
// set {4} because the count changed from 2 to 1.
bool CSortedImagesList::SplitRepeatedPositions(const std::vector<SSortImage>& images, const List& group,
                                               std::vector<List>& out) const {
    if (group.size() < 2 || !SamePlane(images[group[0]].plane, images[group[1]].plane)) return false;
    std::vector<std::vector<List>> sets;
    for (size_t at = 0; at < group.size();) {
        size_t end = at + 1;
        while (end < group.size() && SamePlane(images[group[at]].plane, images[group[end]].plane)) ++end;
        const size_t k = end - at;
        if (sets.empty() || sets.back().size() != k) sets.emplace_back(k);
        for (size_t j = 0; j < k; ++j) sets.back()[j].push_back(group[at + j]);
        at = end;
    }
    for (const std::vector<List>& set : sets) {
        if (set.size() == 1) {
            ClusterRun(images, set[0], out);
            continue;
        }
        std::vector<List> clusters;
        ClusterRun(images, set[0], clusters);
        std::vector<size_t> taken(set.size(), 0);
        for (const List& cluster : clusters) {
            out.push_back(cluster);
            // Only the first rank is tested geometrically; the others are cut to the same lengths,
            // so the stacks match slice for slice. Ranks of a set are equally long, so no image is
            // left over.
            for (size_t j = 1; j < set.size(); ++j) {
                List next;
                for (size_t n = 0; n < cluster.size() && taken[j] < set[j].size(); ++n) next.push_back(set[j][taken[j]++]);
                if (!next.empty()) out.push_back(std::move(next));
            }
        }
    }
    return true;
}

// Planes A A B B C C give a = {0, 2, 4} and b = {1, 3, 5}; a is clustered and b follows its cuts.
void CSortedImagesList::SplitDualLists(const std::vector<SSortImage>& images, const List& group,
                                       std::vector<List>& out) const {
    struct SDual {
        List a, b;
        bool pairs = false;
    };
    std::vector<SDual> duals(1);
    auto plane = [&](size_t at) -> const SImagePlane& { return images[group[at]].plane; };
    for (size_t at = 0; at < group.size();) {
        const bool hasNext = at + 1 < group.size();
        // A pair needs exactly two images left at the plane. Of three, the first counts as a
        // single and the other two as a pair.
        const bool single = !hasNext || !SamePlane(plane(at), plane(at + 1)) ||
                            (at + 2 < group.size() && SamePlane(plane(at), plane(at + 2)));
        SDual* current = &duals.back();
        // The two flags are opposites, so equality means the kind has changed. Neighbouring
        // entries therefore always differ in kind.
        if (!current->a.empty() && current->pairs == single) {
            duals.emplace_back();
            current = &duals.back();
        }
        current->pairs = !single;
        current->a.push_back(group[at]);
        if (!single) current->b.push_back(group[at + 1]);
        at += single ? 1 : 2;
    }
    // A lone pair among singles is two singles of one list with its neighbours.
    std::vector<SDual> merged;
    for (size_t i = 0; i < duals.size(); ++i) {
        SDual& d = duals[i];
        const bool lonePair = d.pairs && d.a.size() == 1;
        const bool previous = !merged.empty() && !merged.back().pairs;
        const bool next = i + 1 < duals.size() && !duals[i + 1].pairs;
        // A lone pair without neighbours is the whole group and stays a pair. Planes A B B C
        // instead join into the singles {0, 1, 2, 3}.
        if (!lonePair || (!previous && !next)) {
            merged.push_back(std::move(d));
            continue;
        }
        SDual singles;
        if (previous) {
            singles = std::move(merged.back());
            merged.pop_back();
        }
        singles.a.push_back(d.a[0]);
        singles.a.push_back(d.b[0]);
        if (next) {
            for (size_t at : duals[i + 1].a) singles.a.push_back(at);
            // These singles are taken in already. A lone pair after them finds the joined list in
            // merged.back() and extends it.
            ++i;
        }
        singles.pairs = false;
        merged.push_back(std::move(singles));
    }
    for (const SDual& d : merged) {
        if (d.a.empty()) continue;
        if (!d.pairs) {
            ClusterRun(images, d.a, out);
            continue;
        }
        std::vector<List> clusters;
        ClusterRun(images, d.a, clusters);
        size_t taken = 0;
        for (const List& cluster : clusters) {
            out.push_back(cluster);
            List partners;
            for (size_t n = 0; n < cluster.size() && taken < d.b.size(); ++n) partners.push_back(d.b[taken++]);
            if (!partners.empty()) out.push_back(std::move(partners));
        }
    }
}

void CSortedImagesList::SplitRun(const std::vector<SSortImage>& images, const List& run, bool repeated,
                                 std::vector<List>& out) const {
    for (size_t at = 0; at < run.size();) {
        const bool valid = !images[run[at]].plane.invalid;
        List group;
        while (at < run.size() && (!images[run[at]].plane.invalid) == valid) group.push_back(run[at++]);
        // Without planes there is no geometry to test, so the whole stretch stays one list.
        if (!valid)
            out.push_back(std::move(group));
        else if (!repeated || !SplitRepeatedPositions(images, group, out))
            SplitDualLists(images, group, out);
    }
}

std::vector<std::vector<size_t>> CSortedImagesList::Sort(const std::vector<SSortImage>& images,
                                                         bool repeatedPositions) const {
    std::vector<List> lists;
    for (size_t at = 0; at < images.size();) {
        List run{at};
        // Candidates are compared with the first image of the run, not with their neighbour.
        size_t next = at + 1;
        while (next < images.size() && Like(images[at], images[next])) run.push_back(next++);
        SplitRun(images, run, repeatedPositions, lists);
        at = next;
    }
    // The frames of one multi-frame object stay apart from those of another.
    std::vector<List> result;
    for (const List& list : lists) {
        List current;
        int previousFrames = 0;
        const std::string* previousInstance = nullptr;
        for (size_t at : list) {
            const SSortImage& image = images[at];
            // Frame counts 1, 1, 3, 3, 3, 1, with the last 3 from another object, give lists of 2,
            // 2, 1 and 1 images. Single-frame images are not parted by instance.
            if (previousFrames != 0 && !current.empty() &&
                ((image.frames < 2 && previousFrames > 1) ||
                 (image.frames >= 2 && previousInstance && image.instance != *previousInstance))) {
                result.push_back(std::move(current));
                current.clear();
            }
            current.push_back(at);
            previousFrames = image.frames;
            previousInstance = &image.instance;
        }
        if (!current.empty()) result.push_back(std::move(current));
    }
    return result;
}

SSortImage SortImageOf(const CDcvImage& image) {
    SSortImage out;
    GetImagePlaneOf(image, out.plane);
    // Without a stored position or orientation there is no plane to sort by.
    if (!image.HasPosition() || !image.HasOrientation()) out.plane.invalid = 1;
    out.instance = image.GetSopInstanceUid();
    // At least 1, because Sort reads 0 as having no previous image.
    out.frames = std::max(image.GetNumberOfFrames(), 1);
    // A localizer known by its series description counts as one too.
    const int kind = image.GetImageTypeClass();
    // The localizer flag overrides the type class: class 0 with the flag set gets kindClass 1. A
    // negative class without the flag leaves the image untyped, and Like then ignores kindClass.
    out.typed = kind >= 0 || image.GetLocalizerFlag();
    out.kindClass = image.GetLocalizerFlag() ? 1 : kind >= 0 ? kind : 2;
    out.frame = image.GetFrameOfReferenceUid();
    return out;
}
