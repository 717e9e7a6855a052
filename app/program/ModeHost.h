#pragma once
// The program's side of the mouse tool and interaction modes: the command
// variables that show them, the annotation switch that a drawing tool
// turns on, the repaint of the panels and the pointer's shape.

#include <functional>

#include "app/shell/InteractionModes.h"

class CProgramPanelHost;

class CProgramModeHost final : public IInteractionModeHost {
public:
    // The menus' variables (null: none).
    std::function<CCommandManager*()> variables;
    // A dictation-only or transcription station (null: never).
    std::function<bool()> blocked;
    // The panels that draw again when the annotations' visibility changes.
    CProgramPanelHost* panels = nullptr;

    CCommandManager* Variables() override { return variables ? variables() : nullptr; }
    bool IsModeChangeBlocked() override { return blocked && blocked(); }
    bool IsAnnotationShown() override;
    // The calibration rulers' own switch (null: off).
    std::function<bool()> calibrationShown;
    bool IsCalibrationShown() override { return calibrationShown && calibrationShown(); }
    void ShowAnnotations() override;
    void RefreshActivePages() override;
    // The window under the pointer is asked for its cursor again.
    void RefreshCursor() override;
    // Leaving the registration tool drops its first point and the point's mark.
    void ReleaseRegistrationTile() override;
    // Mode 14 was chosen: the calibration tools run (null: none).
    std::function<void()> calibrationModeEntered;
    void OnCalibrationModeEntered() override {
        if (calibrationModeEntered) calibrationModeEntered();
    }
    // Spine labelling began or ended.
    std::function<void(bool)> spineLabelling;
    void OnSpineLabellingChanged(bool on) override {
        if (spineLabelling) spineLabelling(on);
    }
};
