#pragma once
// Calibration of an image's pixel spacing from calibration rulers (segments
// of a known length in millimetres): a least-squares fit with one spacing
// for both axes (1:1 aspect ratio) and with one per axis (1:n), each with
// how far the worst ruler is off; and the writer that gives a calibration
// to an image, its series, its study or the images of a panel.
#include <string>
#include <vector>

#include "viewport/TileHost.h"

class CDcvImage;
class CImagePanel;

// Where the image calibration dialog's choice applies; the dialog writes
// the user's choices back.
struct SCalibrationScope {
    CImagePanel* panel = nullptr;
    int applyTo = 0;  // 0 image, 1 series, 2 study, 3 the panel's tiles
    int overrideExisting = 0;
};

struct SRulerFit {
    int rulers = 0;       // the rulers used (a stated length that is not finite and above 0 is left out)
    double x = 0.0;       // millimetres per pixel along x (1:n)
    double y = 0.0;       // along y (1:n)
    double single = 0.0;  // one spacing for both axes (1:1)
    std::string report;   // lines, each after a line break
};

// Minimises Σ (x²·dx² + y²·dy² − L²)² / L² over the rulers (and with x = y
// for the single value), that is the least-squares solution of the rows
// (dx²/L, dy²/L) → L.
SRulerFit FitCalibrationRulers(const std::vector<SCalibrationRuler>& rulers);

// The calibration (millimetres per pixel; source 0 none, 1 DICOM, 2
// manual) for the image and, by applyTo, its series, its study or every
// tile of the panel; the image itself is always overwritten, the others
// only when overrideExisting. Their views follow the new spacing.
void ApplyCalibration(CImagePanel* panel, CDcvImage* image, int applyTo, bool overrideExisting, double x, double y,
                      double single, bool useSingle, int source);
