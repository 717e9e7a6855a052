#pragma once
// The document's registry of spine label groups as the viewport knows it:
// each group is one labelled point of the spine in patient space, shown by
// a label on every image whose plane passes near enough. The labels are
// annotations (above the viewport); they reach the registry through this
// interface, and the registry reaches them through `ISpineLabel`. The
// document owns one registry, made by the factory the program installs.
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "platform/Gdi.h"
#include "platform/Types.h"

class CImagePanel;
class CTileImg;

// A label read from a figure text, or copied into a panel that numbers its
// own labels, has no place in the naming sequence.
constexpr int kNoSpineLabelNumber = -1;

// What a label shows, shared by every label of its group.
struct SSpineLabelLook {
    std::string text;
    int number = 0;  // the label index of the labelling manager (or kNoSpineLabelNumber)
    int kind = 0;    // 0 vertebra, 1 interspace
    double sizeH = 0, sizeV = 0;
    COLORREF colour = 0;
};

class ISpineLabel {
public:
    virtual CTileImg* GetLabelTile() const = 0;
    // The labelled point, in image pixels.
    virtual POINT GetLabelPoint() const = 0;
    virtual void MoveLabelTo(POINT image) = 0;
    virtual SSpineLabelLook GetLook() const = 0;
    virtual void SetLook(const SSpineLabelLook& look) = 0;
    // Set by the annotation when the user placed or dragged it; asking
    // clears it.
    virtual bool TakePropagationRequest() = 0;
    // The label lies on an image whose plane the labelling excludes.
    virtual void SetOutOfPlane(bool on) = 0;
    // A label read from a figure text (no patient position): kept by
    // propagation.
    virtual bool IsStandAlone() const = 0;
    // The label's place in the naming sequence goes back to none
    // (kNoSpineLabelNumber).
    virtual void ResetLabelNumber() {}

protected:
    ~ISpineLabel() = default;
};

class ISpineLabelRegistry {
public:
    virtual ~ISpineLabelRegistry() = default;
    // Registers or updates the label's group and brings it to every image it
    // reaches; a point of length below 1e-5 keeps the group's point (only
    // the look changed).
    virtual void UpdateLabel(const std::array<double, 3>& point, ISpineLabel& label) = 0;
    // Every group again (after the images on show changed), then one redraw.
    virtual void UpdateAll() = 0;
    // The plane mask of the label's group; -1 when it has none.
    virtual int GroupPlaneMask(const ISpineLabel& label) const = 0;
    virtual void SetGroupPlaneMask(const ISpineLabel& label, int mask) = 0;
    // The label leaves its group (it is being destroyed); the group stays.
    virtual void DetachLabel(ISpineLabel& label) = 0;
    // The user deleted the label: its whole group goes.
    virtual void DeleteLabelGroup(ISpineLabel& label) = 0;
    // Every label of the panel's tiles leaves its group.
    virtual void DetachPanel(CImagePanel& panel) = 0;
    // Every group goes; with the flag their labels are deleted from their images.
    virtual void RemoveAll(bool deleteAnnotations) = 0;
    virtual size_t GroupCount() const = 0;
};

using FSpineLabelRegistryFactory = std::function<std::unique_ptr<ISpineLabelRegistry>()>;
void SetSpineLabelRegistryFactory(FSpineLabelRegistryFactory factory);
// A new registry of the installed factory; null without one.
std::unique_ptr<ISpineLabelRegistry> MakeSpineLabelRegistry();

// The images on show changed (panels placed, copied or rebuilt): the
// current document's label groups come back to every tile they reach.
// Nothing without a registry.
void ReapplySpineLabelGroups();
