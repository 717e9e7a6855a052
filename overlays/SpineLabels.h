#pragma once
// The spine label groups of one document. A group stands for one labelled
// point of the spine in patient space; its labels are the spine label
// annotations that show it. When a label is placed or changed its group is
// brought to every image of the pages on show that lies in the group's
// frame of reference (or one registered to it) and whose plane passes
// within the group's reach of the point: labels move there, new ones are
// made on images that lack one, and those the point no longer reaches go.
#include <array>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "viewport/SpineLabelRegistry.h"

class CDcvImage;
class CImagePanel;
class ISpineManager;

// How far from its plane an image shows a group with box sizes h and v: for
// each component c of the plane's unit normal that is not 0, |s / 2 / c|
// with s = h for x and y and v for z; the smallest of these (0 when the
// normal is zero). Half the box across the plane for an axis-aligned image.
double SpineLabelReach(const std::array<double, 3>& normal, double h, double v);

struct SSpnLabel {
    std::string frame;  // the frame of reference of the image its first label was placed on
    SSpineLabelLook look;
    std::array<double, 3> point{};
    int planeMask = 0;  // 1 axial, 2 sagittal, 4 coronal
    std::vector<ISpineLabel*> labels;  // not owned: the images own them
};

class CSpnLabels final : public ISpineLabelRegistry {
public:
    struct SServices {
        // The image panels of the pages on show.
        std::function<std::vector<CImagePanel*>()> panels;
        // The image of the active panel (null: none).
        std::function<const CDcvImage*()> activeImage;
        // The labelling manager, which keeps the plane mask (null: every plane).
        std::function<ISpineManager*()> manager;
    };
    explicit CSpnLabels(SServices services) : m_services(std::move(services)) {}
    ~CSpnLabels() override;

    void UpdateLabel(const std::array<double, 3>& point, ISpineLabel& label) override;
    void UpdateAll() override;
    int GroupPlaneMask(const ISpineLabel& label) const override;
    void SetGroupPlaneMask(const ISpineLabel& label, int mask) override;
    void DetachLabel(ISpineLabel& label) override;
    void DeleteLabelGroup(ISpineLabel& label) override;
    void DetachPanel(CImagePanel& panel) override;
    void RemoveAll(bool deleteAnnotations) override;
    size_t GroupCount() const override { return m_groups.size(); }

    SSpnLabel* FindGroup(const ISpineLabel& label) const;
    void PropagateGroup(SSpnLabel& group, ISpineLabel* source);
    const std::list<std::unique_ptr<SSpnLabel>>& Groups() const { return m_groups; }

private:
    // The label leaves every group and is deleted from its image.
    void DeleteLabel(ISpineLabel& label);
    int PlaneMask();

    SServices m_services;
    std::list<std::unique_ptr<SSpnLabel>> m_groups;
};
