/*
 * Keeps the labels of one spine point in step across the images on show. A change enters through
 * UpdateLabel, which finds or makes the label's group, copies point and look into it and hands it
 * to PropagateGroup; UpdateAll runs the same step for every group. PropagateGroup matches the
 * group's labels against the tiles its point projects onto, then moves, deletes or creates labels.
 * Groups hold bare pointers to labels, so a label has to leave its group before its image destroys
 * it.
 */
#include "overlays/SpineLabels.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "annotations/SpineManager.h"
#include "dicom/DcvImage.h"
#include "dicom/ImagePlane.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileHost.h"
#include "viewport/TileImg.h"

namespace {

// A tile without annotations or image gives 0, which fails every plane mask test, so its label is
// treated as lying in no labelled plane.
int PlaneCodeOf(const CTileImg* tile) {
    const CDcvImage* image = tile != nullptr && tile->GetAnnotations() != nullptr ? tile->GetImage() : nullptr;
    return image != nullptr ? CImagePanel::PlaneKindOf(*image) : 0;
}

// An image without a plane gets reach 0. The callers compare strictly against the distance, so no
// label is moved to or made on such an image.
double ReachOn(const CDcvImage* image, const SSpnLabel& group) {
    SImagePlane plane;
    if (image == nullptr || !image->GetImagePlane(plane)) return 0;
    return SpineLabelReach({plane.normal.x, plane.normal.y, plane.normal.z}, group.look.sizeH, group.look.sizeV);
}

// The label names the group's vertebra (or interspace): the same place in
// the naming sequence, or, for a label that has none, the same text.
bool NamesTheSame(const SSpineLabelLook& label, const SSpineLabelLook& group) {
    if (label.number == kNoSpineLabelNumber || group.number == kNoSpineLabelNumber)
        return label.text == group.text;
    return label.number == group.number;
}

void Redraw(CTileImg* tile) {
    if (tile != nullptr && tile->GetView() != nullptr) tile->GetView()->Invalidate();
}

}  // namespace

// The smallest bound wins: for normal (0.6, 0, 0.8), h = 20 and v = 16, x gives 16.7 and z gives
// 10, so the reach is 10. Multiplying by the normal's length makes the result independent of its
// scale.
double SpineLabelReach(const std::array<double, 3>& normal, double h, double v) {
    double reach = std::numeric_limits<double>::infinity();
    bool any = false;
    for (int i = 0; i < 3; ++i) {
        const double c = normal[static_cast<size_t>(i)];
        if (c == 0 || !std::isfinite(c)) continue;
        const double s = i < 2 ? h : v;
        // The length of (s / 2 / c) n, n of unit length.
        const double length = std::fabs(s / 2 / c) *
                              std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
        if (!std::isfinite(length)) continue;
        reach = std::min(reach, length);
        any = true;
    }
    return any ? reach : 0;
}

CSpnLabels::~CSpnLabels() = default;

// A mask of 0 in the manager means undecided and is settled here once, so the first call fixes the
// planes for later ones. Callers must expect more than the three plane bits: UpdateLabel also
// tests bit 8.
int CSpnLabels::PlaneMask() {
    ISpineManager* manager = m_services.manager ? m_services.manager() : nullptr;
    if (manager == nullptr) return 7;
    if (manager->GetPlaneMask() == 0) {
        // Not yet known: the plane of the image being labelled decides.
        const CDcvImage* image = m_services.activeImage ? m_services.activeImage() : nullptr;
        const int code = image != nullptr ? CImagePanel::PlaneKindOf(*image) : 0;
        manager->SetPlaneMask(code != 0 ? code : 7);
    }
    return manager->GetPlaneMask();
}

// Looks the label up by address, not by name or position.
SSpnLabel* CSpnLabels::FindGroup(const ISpineLabel& label) const {
    for (const auto& group : m_groups)
        if (std::find(group->labels.begin(), group->labels.end(), &label) != group->labels.end()) return group.get();
    return nullptr;
}

// Returns -1 for a label in no group, which keeps it distinct from a group whose mask is 0.
int CSpnLabels::GroupPlaneMask(const ISpineLabel& label) const {
    const SSpnLabel* group = FindGroup(label);
    return group != nullptr ? group->planeMask : -1;
}

// Only stores the plane bits; images change when the group is next propagated.
void CSpnLabels::SetGroupPlaneMask(const ISpineLabel& label, int mask) {
    if (SSpnLabel* group = FindGroup(label)) group->planeMask = mask & 7;
}

void CSpnLabels::UpdateLabel(const std::array<double, 3>& point, ISpineLabel& label) {
    const int mask = PlaneMask();
    CTileImg* tile = label.GetLabelTile();
    const int e = PlaneCodeOf(tile);
    if ((mask & e) == 0) {
        // The labelling leaves this plane out: the label stays alone.
        label.SetOutOfPlane(true);
        // The request is taken and its result dropped, as nothing is propagated on this path.
        label.TakePropagationRequest();
        return;
    }
    SSpnLabel* group = FindGroup(label);
    std::unique_ptr<SSpnLabel> fresh;
    if (group == nullptr) {
        fresh = std::make_unique<SSpnLabel>();
        fresh->planeMask = mask & 7;
        if (const CDcvImage* image = tile != nullptr ? tile->GetImage() : nullptr)
            fresh->frame = image->GetFrameOfReferenceUid();
        fresh->labels.push_back(&label);
        group = fresh.get();
    }
    // A point practically at the origin counts as no position: an existing group keeps its former
    // point.
    if (std::sqrt(point[0] * point[0] + point[1] * point[1] + point[2] * point[2]) >= 1e-5) group->point = point;
    group->look = label.GetLook();
    ISpineLabel* source = &label;
    if (label.TakePropagationRequest()) {
        // Bit 8 lets the group gain the plane of the label's image. Without it, a label in a plane
        // outside the group's mask loses its role as source, so PropagateGroup may delete it like
        // any other member.
        if ((mask & 8) != 0) group->planeMask |= e;
        if (group->planeMask != 0 && (group->planeMask & e) == 0) source = nullptr;
    }
    // The group must be in m_groups before propagation, because FindGroup and DeleteLabel search
    // only that list. Moving the pointer leaves the group's address unchanged, so group stays
    // valid.
    if (fresh) m_groups.push_back(std::move(fresh));
    CTileHostBatch batch;
    // The label itself may be deleted in this call, so it must not be used afterwards.
    PropagateGroup(*group, source);
}

// Erases the pointer first and deletes last, since the label is still needed to find its tile. A
// group that loses its last label stays in the list and can gain labels again on the next update.
void CSpnLabels::DeleteLabel(ISpineLabel& label) {
    for (const auto& group : m_groups) std::erase(group->labels, &label);
    CTileImg* tile = label.GetLabelTile();
    if (ITileAnnotations* set = tile != nullptr ? tile->GetAnnotations() : nullptr) set->DeleteSpineLabel(label);
}

void CSpnLabels::PropagateGroup(SSpnLabel& group, ISpineLabel* source) {
    using Candidates = std::map<CTileImg*, CImagePanel::SPointCandidate>;
    Candidates candidates;
    if (m_services.panels)
        for (CImagePanel* panel : m_services.panels()) {
            Candidates own;
            if (panel != nullptr && panel->CollectTilesForPoint(group.frame, group.point, group.planeMask & 7, own))
                candidates.merge(own);
        }
    // Works on a copy because DeleteLabel erases from group.labels during the loop.
    const std::vector<ISpineLabel*> labels = group.labels;
    for (ISpineLabel* label : labels) {
        // An earlier step may have taken it away (an axial image keeps one label).
        if (std::find(group.labels.begin(), group.labels.end(), label) == group.labels.end()) continue;
        CTileImg* tile = label->GetLabelTile();
        const auto at = candidates.find(tile);
        // The source stays where the user's change put it. Erasing its tile from the candidates
        // prevents the second loop from making another label there.
        if (at != candidates.end() && label == source) {
            if (PlaneCodeOf(tile) == 1)
                for (ISpineLabel* other : tile->GetAnnotations()->GetSpineLabels())
                    if (other != label) DeleteLabel(*other);
            candidates.erase(at);
            continue;
        }
        // Distance must be strictly below reach: with reach 5, an image 5 away does not count.
        if (at != candidates.end() && ReachOn(tile->GetImage(), group) > at->second.distance) {
            label->MoveLabelTo(at->second.pixel);
            label->SetLook(group.look);
            Redraw(tile);
            candidates.erase(at);
            continue;
        }
        // Reached when the tile is no candidate, is too far away or was already used by an earlier
        // label. The source and stand-alone labels survive this.
        if (label != source && !label->IsStandAlone()) DeleteLabel(*label);
    }
    // The candidates left are tiles that none of the group's labels took.
    for (auto& [tile, candidate] : candidates) {
        if (!(candidate.distance < ReachOn(tile->GetImage(), group))) continue;
        ITileAnnotations* set = tile->GetAnnotations();
        if (set == nullptr) continue;
        bool skip = false;
        if (PlaneCodeOf(tile) == 1)
            for (ISpineLabel* other : set->GetSpineLabels()) {
                if (!NamesTheSame(other->GetLook(), group.look)) continue;
                // The nearer of the two groups keeps the image.
                double distance = -1;
                CImagePanel::SPointOnImage where;
                if (const SSpnLabel* owner = FindGroup(*other))
                    if (CImagePanel::ProjectPointOnImage(owner->frame, owner->point, *tile->GetImage(), where))
                        distance = where.distance;
                // A distance of -1 means the other label has no group or its point does not
                // project here, and then it gives way. With the candidate at 4, another group at 2
                // keeps the image; at an equal 4 the existing label is replaced.
                if (distance != -1 && candidate.distance > distance) {
                    skip = true;
                    break;
                }
                DeleteLabel(*other);
            }
        if (skip) continue;
        ISpineLabel* made = set->AddSpineLabel(candidate.pixel);
        if (made == nullptr) continue;
        made->SetLook(group.look);
        // Joining the group lets the next propagation move this label instead of making a second
        // one.
        group.labels.push_back(made);
        Redraw(tile);
    }
}

void CSpnLabels::UpdateAll() {
    CTileHostBatch batch;
    // Without a source no label is exempt, so each may be moved, or deleted unless it stands
    // alone.
    for (const auto& group : m_groups) PropagateGroup(*group, nullptr);
}

// Drops the pointers only; the annotation stays on its image and the group stays in the list.
void CSpnLabels::DetachLabel(ISpineLabel& label) {
    for (const auto& group : m_groups) std::erase(group->labels, &label);
}

void CSpnLabels::DeleteLabelGroup(ISpineLabel& label) {
    auto it = std::find_if(m_groups.begin(), m_groups.end(), [&label](const std::unique_ptr<SSpnLabel>& g) {
        return std::find(g->labels.begin(), g->labels.end(), &label) != g->labels.end();
    });
    if (it == m_groups.end()) {
        DeleteLabel(label);
        return;
    }
    // Taking the group out of the list first keeps DeleteLabel from altering the label list being
    // walked. The label passed in is among those deleted.
    std::unique_ptr<SSpnLabel> group = std::move(*it);
    m_groups.erase(it);
    CTileHostBatch batch;
    for (ISpineLabel* member : std::vector<ISpineLabel*>(group->labels)) DeleteLabel(*member);
}

// The groups themselves remain, with their point and look, so a later update can label images
// again.
void CSpnLabels::DetachPanel(CImagePanel& panel) {
    for (const auto& group : m_groups)
        std::erase_if(group->labels, [&panel](ISpineLabel* label) {
            const CTileImg* tile = label->GetLabelTile();
            return tile != nullptr && tile->GetPanel() == &panel;
        });
}

void CSpnLabels::RemoveAll(bool deleteAnnotations) {
    CTileHostBatch batch;
    // The list is emptied before any annotation goes, so no group can be found holding a label
    // that is being destroyed.
    std::list<std::unique_ptr<SSpnLabel>> groups = std::move(m_groups);
    m_groups.clear();
    if (!deleteAnnotations) return;
    for (const auto& group : groups)
        for (ISpineLabel* label : group->labels)
            if (CTileImg* tile = label->GetLabelTile())
                if (ITileAnnotations* set = tile->GetAnnotations()) set->DeleteSpineLabel(*label);
}
