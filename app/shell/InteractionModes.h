#pragma once
// The two mouse states of the viewer that decide what a left drag on an
// image does: the mouse tool mode (0 none, 1 zoom, 2 attach, 3 cine link, 4
// spatial registration, 5 magic cross, 6 region crop, 7 window/level region)
// and the interaction mode (the annotation or measurement being drawn, 13
// spine labelling, 14 calibration, 15-20 the obstetric measurements). At
// most one of them is in force. Both are shown by two radio variables of
// the command manager: the interaction-mode list (value = the mode) and the
// tool list (0 while an interaction mode is set, else tool mode + 1).
// User-interface thread only.

class CCommandManager;

// What the modes need of the rest of the viewer; the program implements it.
class IInteractionModeHost {
public:
    virtual ~IInteractionModeHost() = default;
    // The menus' and toolbars' variables (null: none are shown).
    virtual CCommandManager* Variables() = 0;
    // A dictation or transcription station keeps its mode.
    virtual bool IsModeChangeBlocked() { return false; }
    // "SetShowAnnotation": whether annotations are drawn, and switching them on.
    virtual bool IsAnnotationShown() { return true; }
    virtual void ShowAnnotations() {}
    // Whether calibration rulers are drawn whatever the mode.
    virtual bool IsCalibrationShown() { return true; }
    // Every cell of the active pages draws again.
    virtual void RefreshActivePages() {}
    // The pointer's shape follows the new mode.
    virtual void RefreshCursor() {}
    // The spatial registration tool's first pick is undone.
    virtual void ReleaseRegistrationTile() {}
    // Mode 14 on a tile that carries calibration data: the calibration tools.
    virtual void OnCalibrationModeEntered() {}
    // Spine labelling (mode 13) began or ended.
    virtual void OnSpineLabellingChanged(bool on) { (void)on; }
};

class CInteractionModes {
public:
    explicit CInteractionModes(IInteractionModeHost& host) : m_host(host) {}

    int MouseToolMode() const { return m_tool; }
    // The radio variable's value when the menus show one (a calibration
    // step or a profile may set it directly).
    int InteractionMode() const;
    // 1 "Move image", 2 "Set manually" while the mode is 14; 0 otherwise.
    int CalibrationSubState() const { return m_calibrationSubState; }
    void SetCalibrationSubState(int state) { m_calibrationSubState = InteractionMode() == kCalibration ? state : 0; }

    // A tool clears the interaction mode (refused outside 0-7).
    void SetMouseToolMode(int mode);
    // A mode clears the tool (refused outside 0-20); the toggle commands pass
    // 0 when their mode is already on.
    void SetInteractionMode(int mode);
    // The wheel's steps over the annotation tools (none in 0, 14 and the
    // obstetric modes, nor while the station keeps its mode).
    // Nor while a zoom drag has withdrawn the wheel's permission to cycle
    // (the wheel is still taken, so the stack stays too).
    void CycleInteractionMode(int steps);
    void SetWheelCyclingAllowed(bool allowed) { m_wheelCycling = allowed; }
    bool IsWheelCyclingAllowed() const { return m_wheelCycling; }

    // The mode `steps` wheel notches lead to: 1-13 in a ring without 6;
    // any other mode stays.
    static int CycledMode(int mode, int steps);
    static bool IsToolMode(int mode) { return mode >= 0 && mode <= 7; }
    static bool IsInteractionMode(int mode) { return mode >= 0 && mode <= 20; }

    static constexpr int kRegistrationTool = 4, kSpineLabelling = 13, kCalibration = 14;

private:
    void ShowInVariables();

    IInteractionModeHost& m_host;
    int m_tool = 0, m_interaction = 0, m_calibrationSubState = 0;
    bool m_wheelCycling = true;
};
