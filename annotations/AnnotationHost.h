#pragma once
// What the annotations need of the application: the viewer settings they
// are drawn and measured with, and the calibration value dialog. The
// program installs one host; without it the built-in defaults apply.
#include <string>

#include "platform/Gdi.h"
#include "platform/Types.h"

class CTileImg;
class ISpineLabelRegistry;
class ISpineManager;
class IToolbarMetrics;

// What a spine label's "Reset spine label" reaches: the spine label groups
// of the current document and the labelling manager, which live above the
// annotations.
class ISpineLabelReset {
public:
    // Removes the spine labels of every group of the current document (when
    // there is one), then has the labelling manager (when there is one)
    // start its current label set afresh.
    virtual void ResetSpineLabels() = 0;

protected:
    ~ISpineLabelReset() = default;
};

struct SAnnotationSettings {
    bool measureCm = false;        // "Settings/MeasureCM"
    bool showTicks = false;        // "Settings/ShowTickMarks"
    bool showIndex = false;        // "Settings/ShowAnnLabels"
    bool showAnnotations = true;   // "SetShowAnnotation"
    int scaleRulerMode = 0;        // "SetShowScale": 1-9 the edges, others none
    int fontSize = 9;              // "Settings/AnnotationFontSize"
    int cadDisplayFlags = 896;     // which CAD marks show (256: graphic marks only, with their texts)
    COLORREF annotation = RGB(255, 255, 0);
    COLORREF calibration = RGB(0, 255, 255);
    COLORREF selection = RGB(255, 255, 255);   // "AnnotSel"
    COLORREF scaleRuler = RGB(255, 255, 255);  // "ScaleRulerPen"
    COLORREF orientation = RGB(255, 255, 255); // "OrientPen"
    COLORREF autoOrientation = RGB(255, 255, 0);  // "AutoOrientPen": directions the viewer turned itself
    COLORREF skinLine = RGB(255, 255, 255);    // "SkinLineCol"
};

class IAnnotationHost {
public:
    virtual SAnnotationSettings GetSettings() const = 0;
    // The calibration value dialog, starting from `millimetres`; false when
    // cancelled, else the typed text.
    virtual bool EditCalibrationValue(CTileImg* tile, double millimetres, std::string& text) {
        (void)tile, (void)millimetres, (void)text;
        return false;
    }
    // An annotation of the tile was made or changed with the mouse: its
    // index in the tile's own list and its keyword line.
    virtual void OnAnnotationCommitted(CTileImg& tile, int index, const std::string& line) {
        (void)tile, (void)index, (void)line;
    }

    // The application's yes/no question that the user can switch off under
    // `key`; true for yes (and when switched off).
    virtual bool AskYesNo(int textId, int captionId, const std::string& key) {
        (void)textId, (void)captionId, (void)key;
        return true;
    }
    // An annotation command found no annotation to act on ("No annotation
    // selected").
    virtual void ReportNoAnnotationSelected() {}
    // A right press went to an annotation of the tile: the main frame's own
    // right-click menu must not follow its release.
    virtual void OnRightPress(CTileImg& tile) { (void)tile; }
    // The sizes and colours an annotation's pop-up menu is drawn with (those
    // of the tile's monitor); null: no menu can open.
    virtual IToolbarMetrics* GetMenuMetrics(CTileImg& tile) {
        (void)tile;
        return nullptr;
    }
    // The spine labels' reset; null: a spine label's menu does not offer it.
    virtual ISpineLabelReset* GetSpineLabelReset() { return nullptr; }
    // The labelling manager (null: labels are not named) and the spine label
    // groups of the current document (null: labels stay where placed).
    virtual ISpineManager* GetSpineManager() { return nullptr; }
    virtual ISpineLabelRegistry* GetSpineLabels() { return nullptr; }
    // The colour of the image's overlay plane at that place in its list: a
    // graphics plane takes its numbered overlay colour, others the panel
    // background.
    virtual COLORREF GetOverlayPlaneColour(int number, bool graphics) const {
        (void)number;
        return graphics ? RGB(255, 255, 255) : RGB(0, 0, 0);
    }

protected:
    ~IAnnotationHost() = default;
};

void SetAnnotationHost(IAnnotationHost* host);
IAnnotationHost* GetAnnotationHost();
// The installed host's settings, or the defaults.
SAnnotationSettings GetAnnotationSettings();
