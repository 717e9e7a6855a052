#pragma once
// What the annotations need of the application: the viewer settings they
// are drawn and measured with, and the calibration value dialog. The
// program installs one host; without it the built-in defaults apply.
#include <string>

#include "platform/Gdi.h"
#include "platform/Types.h"

class CTileImg;

struct SAnnotationSettings {
    bool measureCm = false;        // "Settings/MeasureCM"
    bool showTicks = false;        // "Settings/ShowTickMarks"
    bool showIndex = false;        // "Settings/ShowAnnLabels"
    bool showAnnotations = true;   // "SetShowAnnotation"
    int scaleRulerMode = 0;        // "SetShowScale": 1-9 the edges, others none
    int fontSize = 9;              // "Settings/AnnotationFontSize"
    COLORREF annotation = RGB(255, 255, 0);
    COLORREF calibration = RGB(0, 255, 255);
    COLORREF selection = RGB(255, 255, 255);   // "AnnotSel"
    COLORREF scaleRuler = RGB(255, 255, 255);  // "ScaleRulerPen"
    COLORREF orientation = RGB(255, 255, 255); // "OrientPen"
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

protected:
    ~IAnnotationHost() = default;
};

void SetAnnotationHost(IAnnotationHost* host);
IAnnotationHost* GetAnnotationHost();
// The installed host's settings, or the defaults.
SAnnotationSettings GetAnnotationSettings();
