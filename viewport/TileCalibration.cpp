/*
 * Turns the calibration rulers drawn on a tile into millimetres per pixel and writes a chosen
 * spacing to images. ShowCalibrationDialog gathers the kept, DICOM and fitted values, runs the
 * modal dialog on them and passes a finished choice to ApplyCalibration. The fit works on squared
 * spacings, so its sums stay linear, and takes roots only at the end. A spacing of 0 means that
 * none was found.
 */
#include "viewport/TileCalibration.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <set>

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "resources/StringTable.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"

namespace {

constexpr double kEpsilon = FLT_EPSILON;  // 2^-23

std::string Text(int id) { return std::string(LoadStringText(id)); }

// The string table's text is the format itself, so its placeholders must match the passed values
// in type and order. Output beyond 255 characters is cut off.
template <class... A>
std::string Format(int id, A... values) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, Text(id).c_str(), values...);
    return buffer;
}

// Also rejects NaN and infinity, which would otherwise spoil every sum of the fit.
bool Usable(const SCalibrationRuler& r) { return std::isfinite(r.length) && r.length > 0.0; }

// The worst ruler of a fit: the pixel error E = round(|r|·p) with the
// relative error r = (L − M) / L of the measured length M; a later ruler
// wins a tie.
void AppendWorst(const std::vector<SCalibrationRuler>& rulers, double x, double y, int exactId, int errorId,
                 std::string& report) {
    int worst = -1, number = 0;
    double percent = 0.0;
    for (const SCalibrationRuler& r : rulers) {
        if (!Usable(r)) continue;
        const double dx = r.to.x - r.from.x, dy = r.to.y - r.from.y;
        const double pixels = std::sqrt(dx * dx + dy * dy);
        const double measured = std::sqrt((std::fabs(dx) * x) * (std::fabs(dx) * x) + (std::fabs(dy) * y) * (std::fabs(dy) * y));
        const double relative = std::fabs((r.length - measured) / r.length);
        // The relative error is scaled to the ruler's own pixels: 100 pixels stated as 50 mm but
        // measured as 49 mm give 0.02 · 100, so 2 pixels.
        const int error = static_cast<int>(relative * pixels + 0.5);
        if (error >= worst) {
            worst = error;
            number = r.number;
            percent = relative * 100.0;
        }
    }
    if (number <= 0) return;
    // A worst error of 0 means that each usable ruler is less than half a pixel off.
    report += worst != 0 ? Format(errorId, worst, percent, number) : Text(exactId);
}

}  // namespace

// Solves a·X + c·Y = sx and c·X + b·Y = sy for the squared spacings X and Y. Rulers of (100, 0)
// pixels for 50 mm and (0, 100) for 25 mm give a = 40000, b = 160000, c = 0, so X = 0.25 and Y =
// 0.0625: 0.5 and 0.25 mm per pixel. The single value is the root of 20000 / 200000, about 0.316.
SRulerFit FitCalibrationRulers(const std::vector<SCalibrationRuler>& rulers) {
    SRulerFit fit;
    fit.report = Text(42139);
    double sx = 0, sy = 0, a = 0, b = 0, c = 0;
    for (const SCalibrationRuler& r : rulers) {
        // A stated length of 0 would divide by zero: such a ruler says nothing.
        if (!Usable(r)) continue;
        const double dx = r.to.x - r.from.x, dy = r.to.y - r.from.y, l2 = r.length * r.length;
        const double dx2 = dx * dx, dy2 = dy * dy;
        sx += dx2;
        sy += dy2;
        a += dx2 * dx2 / l2;
        b += dy2 * dy2 / l2;
        c += dx2 * dy2 / l2;
        ++fit.rulers;
    }
    const int n = fit.rulers;
    double s = 0.0;
    // The sum is zero when every ruler's two ends coincide; the check keeps the division defined.
    if (n >= 1 && 2 * c + a + b > kEpsilon) {
        s = (sx + sy) / (2 * c + a + b);
        if (s <= kEpsilon) s = 0.0;
        else fit.report = Text(n == 1 ? 42140 : 42141);
    }
    // Both axes start from the single value, which stays when the rulers can't separate them.
    double x2 = s, y2 = s;
    const double d = b * a - c * c;
    // The determinant vanishes when all rulers have the same slope, such as two horizontal ones,
    // which say nothing about the other axis.
    if (n >= 2 && d > kEpsilon) {
        x2 = (b * sx - c * sy) / d;
        y2 = (a * sy - c * sx) / d;
        if (x2 > kEpsilon && y2 > kEpsilon) {
            // A negative squared spacing has no root, so contradictory rulers fall back to the
            // single value.
            fit.report = Text(42142);
        } else if (x2 < 0 || y2 < 0) {
            fit.report = Text(42143);
            x2 = y2 = s;
        }
    }
    fit.x = x2 > 0 ? std::sqrt(x2) : 0.0;
    fit.y = y2 > 0 ? std::sqrt(y2) : 0.0;
    fit.single = s > 0 ? std::sqrt(s) : 0.0;
    if (fit.single > 0) AppendWorst(rulers, fit.single, fit.single, 42144, 42145, fit.report);
    // With both axes equal to the single value, a second report would only repeat the first.
    if (fit.x > 0 && fit.y > 0 && !(fit.x == fit.single && fit.y == fit.single))
        AppendWorst(rulers, fit.x, fit.y, 42146, 42147, fit.report);
    return fit;
}

void ApplyCalibration(CImagePanel* panel, CDcvImage* image, int applyTo, bool overrideExisting, double x, double y,
                      double single, bool useSingle, int source) {
    if (panel == nullptr || image == nullptr) return;
    std::vector<CDcvImage*> images;
    // Starting with the image itself keeps it out of the list, so the later pass can't treat it as
    // one of the others; the set also drops duplicates, such as an image shown in two tiles.
    std::set<CDcvImage*> seen{image};
    auto add = [&](CDcvImage* other) {
        if (other != nullptr && seen.insert(other).second) images.push_back(other);
    };
    auto* group = dynamic_cast<CDcvGroup*>(image->GetGroup());
    if (applyTo == 1 && group != nullptr) {
        group->ForEachImage(add);
    } else if (applyTo == 2 && group != nullptr && group->study != nullptr) {
        group->study->ForEachGroup([&](CDcvGroup* g) {
            if (g != nullptr) g->ForEachImage(add);
        });
    } else if (applyTo == 3) {
        for (CTileImg* tile : panel->GetTiles()) add(tile->GetImage());
    }
    auto calibrate = [&](CDcvImage* target, bool force) {
        target->SetCalibration(x, y, single, useSingle, source, force);
        target->ForEachView([](IImageView* view) {
            if (auto* tile = dynamic_cast<CTileImg*>(view)) {
                tile->RefreshCalibration(true);
                tile->InvalidateWindow();
            }
        });
    };
    // Groups the repaints of all changed views into one redraw, run when the batch ends on return.
    CTileHostBatch batch;
    calibrate(image, true);
    for (CDcvImage* other : images) calibrate(other, overrideExisting);
}

// Without an annotation set an empty list is fitted, which gives 0 rulers and zero spacings.
int CTileImg::ComputeRulerCalibration(double& x, double& y, double& single, std::string& report) const {
    const SRulerFit fit = FitCalibrationRulers(m_pAnnotations != nullptr ? m_pAnnotations->GetCalibrationRulers()
                                                                         : std::vector<SCalibrationRuler>{});
    x = fit.x;
    y = fit.y;
    single = fit.single;
    report = fit.report;
    return fit.rulers;
}

int CTileImg::ShowCalibrationDialog(SCalibrationScope* scope) {
    ITileHost* host = GetTileHost();
    // 2 is the dialog's own code for Cancel, so callers need no separate case.
    if (m_pImage == nullptr || host == nullptr) return 2;
    SCalibrationScope own;
    // ApplyCalibration does nothing without a panel, so the local scope takes the tile's.
    own.panel = m_pPanel;
    if (scope == nullptr) scope = &own;
    CDcvImage& image = *m_pImage;
    // An image in a series of several starts with the whole series chosen, replacing what the
    // scope held.
    if (auto* group = dynamic_cast<CDcvGroup*>(image.GetGroup()); group != nullptr && group->GetImages().size() > 1)
        scope->applyTo = 1;
    const double manualX = image.GetManualCalibrationX(), manualY = image.GetManualCalibrationY();
    const double manualSingle = image.GetManualCalibrationSingle();
    const bool manual = manualSingle != 0.0;
    if (manual) scope->overrideExisting = 1;

    SImageCalibrationValues values;
    values.dicomX = m_dPixelSpacingX != 0.0 ? m_dPixelSpacingX : image.GetDicomSpacingX();
    values.dicomY = m_dPixelSpacingY != 0.0 ? m_dPixelSpacingY : image.GetDicomSpacingY();
    std::string first, detail;
    if (manual) {
        first = Text(42132);
        // One number is enough while all three kept values agree; 0.5, 0.25 and 0.316 show the two
        // axis values.
        detail = manualX != manualSingle || manualY != manualSingle ? Format(42135, manualX, manualY)
                                                                    : Format(42134, manualSingle);
    } else if (values.dicomX != 0.0 && values.dicomY != 0.0) {
        first = Text(42131);
        detail = Format(42133, values.dicomX, values.dicomY);
    } else {
        first = Text(42130);
    }
    std::string report;
    double x = 0, y = 0, single = 0;
    const int rulers = ComputeRulerCalibration(x, y, single, report);
    if (rulers == 0) {
        first += Text(42136);
        // Without usable rulers the dialog starts from the kept manual values, not from the fit's
        // zeros.
        x = manualX, y = manualY, single = manualSingle;
    } else {
        first += rulers == 1 ? Text(42137) : Format(42138, rulers);
    }
    values.keptX = x;
    values.keptY = y;
    values.single = single;
    values.useSingle = image.IsManualCalibrationSingle() ? 1 : 0;
    values.applyTo = scope->applyTo;
    values.overrideExisting = scope->overrideExisting;
    values.info = first;
    values.detail = detail + report;

    const int result = host->RunImageCalibrationDialog(*this, values);
    // The two ruler commands keep the choices as Finish does; Cancel leaves the scope's as they
    // were before the dialog.
    if (result == 1 || result == 3643 || result == 3644) {
        scope->applyTo = values.applyTo;
        scope->overrideExisting = values.overrideExisting;
    }
    // The dialog ran a loop: the tile may have lost its image meanwhile.
    if (result == 1 && m_pImage != nullptr)
        ApplyCalibration(scope->panel, m_pImage, values.applyTo, values.overrideExisting != 0, values.keptX,
                         values.keptY, values.single, values.useSingle != 0, values.source);
    if (result == 3644) DeleteAllAnnotations(true);
    return result;
}
