#pragma once
// The one spine labelling manager as the rest of the viewer sees it: the
// label set in use, the label to place next (a vertebra or an interspace),
// the stepping after each placed label and the "Spine tool" window. The
// spine label annotation asks it for the next label's text and size; the
// application makes the one manager at start-up (its class lives above the
// annotations) and reaches it through this interface.
#include <string>

#include "platform/Types.h"
#include "settings/SpineLabelSets.h"

class IPropertyManager;

class ISpineManager {
public:
    virtual ~ISpineManager() = default;
    // The text of the label to place next; null when the index lies outside
    // the texts of the label type.
    virtual const std::string* GetCurrentLabelText() const = 0;
    // The size region of the label to place next: 0-3 the vertebra regions,
    // 4 cervical interspaces, 5-10 the other interspaces, 11 none.
    virtual int GetCurrentRegion() const = 0;
    virtual int GetCurrentIndex() const = 0;
    virtual int GetLabelType() const = 0;
    // The current set's twelve box sizes.
    virtual const float* GetSizes() const = 0;
    virtual bool GetShowLines() const = 0;
    virtual bool GetHideAutomatically() const = 0;
    virtual bool GetReverse() const = 0;
    virtual bool GetIncludeL6() const = 0;
    virtual bool GetAxial() const = 0;
    virtual bool GetSagittal() const = 0;
    virtual bool GetCoronal() const = 0;
    virtual bool GetAppliedPlane() const = 0;
    virtual void SetLabelType(int type) = 0;
    virtual void SetShowLines(bool on) = 0;
    virtual void SetHideAutomatically(bool on) = 0;
    virtual void SetReverse(bool on) = 0;
    virtual void SetIncludeL6(bool on) = 0;
    virtual void SetAxial(bool on) = 0;
    virtual void SetSagittal(bool on) = 0;
    virtual void SetCoronal(bool on) = 0;
    virtual void SetAppliedPlane(bool on) = 0;
    virtual void NextLabel() = 0;
    virtual void PreviousLabel() = 0;
    // The current set back as its listed set of the same name has it.
    virtual void ResetLabelling() = 0;
    // Drops the working copies of the frames of reference (the document closed).
    virtual void ForgetFrameSets() = 0;
    // Shows the "Spine tool" window near a screen point; hides it.
    virtual void ShowWindowAt(POINT screen) = 0;
    virtual void HideWindow() = 0;
    virtual bool IsWindowShown() const = 0;
    // Chooses the set that fits the image of the active panel.
    virtual void SelectSetForActiveImage() = 0;
    // The sets the profile holds (copied).
    virtual void SetSets(const SpineLabelSetList& sets) = 0;
    virtual const SpineLabelSetList& GetSets() const = 0;
    // The sets from the settings tree (the records, then the element form a
    // profile may carry under "Settings/SpineLabels"), and back.
    virtual void LoadSets(IPropertyManager& tree) = 0;
    virtual void SaveSets(IPropertyManager& tree) = 0;
    // The application's spine plane mask (bits 1, 2, 4 the planes, 8
    // applied; 0 not yet known).
    virtual int GetPlaneMask() const = 0;
    virtual void SetPlaneMask(int mask) = 0;
};
