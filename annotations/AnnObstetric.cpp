/*
 * Turns a measured length or circumference into a gestational age and builds the label that shows
 * it. UpdateMeasurement is the entry: it takes the size in millimetres from the pixel spacing, and
 * AgeLabel picks the formula, most of which work in centimetres. Without usable spacing the label
 * carries the calibration message and the value is 0. The kind given at construction selects
 * formula, prefix and keyword, so the switches on it must stay in step.
 */
#include "annotations/AnnObstetric.h"

#include <cmath>
#include <cstdio>

#include "annotations/AnnotationHost.h"
#include "annotations/FigureText.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr const char* kNotCalibrated = "Cannot calculate age - the image needs to be calibrated";

// The format must take exactly one double. Text beyond 63 characters is cut by snprintf, not
// written past the buffer.
std::string Printed(const char* format, double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, v);
    return buffer;
}

// Any kind not listed counts as a femur length, as it does in Keyword and EstimateObstetricAge; a
// new kind needs a case in all three.
const char* Prefix(int kind) {
    switch (kind) {
        case kObGsd: return "(GSD)";
        case kObCrl: return "(CRL)";
        case kObBpd: return "(BPD)";
        case kObHc: return "(HC)";
        case kObAc: return "(AC)";
        default: return "(FL)";
    }
}

// The trailing space ends the keyword, so that the next token does not run into it.
const char* Keyword(int kind) {
    switch (kind) {
        case kObGsd: return "obm_gsd_x ";
        case kObCrl: return "obm_crl_x ";
        case kObBpd: return "obm_bpd_x ";
        case kObHc: return "obm_hc_x ";
        case kObAc: return "obm_ac_x ";
        default: return "obm_fl_x ";
    }
}

std::string Label(int kind, const std::string& age, const std::string& tolerance) {
    return std::string(Prefix(kind)) + " " + age + " " + tolerance + " ";
}

// The label of a measurement in millimetres (GSD's formula takes them so).
std::string AgeLabel(int kind, double mm) {
    // A sac of 25 mm gives (25 + 25.43) / 7.02 = 7.18 weeks, which with the millimetre setting
    // makes "(GSD) Age: 7 w 1 d +/-5 d", then "25.00 mm" on a new line.
    std::string age, tolerance;
    if (kind == kObGsd) {
        age = FormatAgeInRange((mm + 25.43) / 7.02, 5, 12);
        tolerance = FormatDayTolerance(5) + FormatMeasurementLine(mm / 10);
    } else {
        // The tolerance string must be empty at this point, because EstimateObstetricAge appends
        // to it.
        EstimateObstetricAge(kind, mm / 10, &age, &tolerance);
    }
    return Label(kind, age, tolerance);
}

}  // namespace

std::string FormatWeeks(int n) { return std::to_string(n) + " w"; }
std::string FormatDays(int n) { return std::to_string(n) + " d"; }
std::string FormatWeeksDecimal(double v) { return Printed("%1.2f", v) + " w"; }
std::string FormatAgeWeeksDays(int weeks, int days) { return "Age: " + FormatWeeks(weeks) + " " + FormatDays(days); }

// The upper end is fixed at 5 days: 3 gives "+/-3-5 d", while 5 gives plain "+/-5 d" and not a
// range from 5 to 5.
std::string FormatDayTolerance(int n) {
    if (n == 5) return "+/-" + FormatDays(5);
    return "+/-" + std::to_string(n) + "-" + FormatDays(5);
}

std::string FormatWeekTolerance(double v) { return "+/-" + FormatWeeksDecimal(v); }

// Takes centimetres whatever the setting: 2.5 prints as "2.50 cm" or "25.00 mm".
std::string FormatMeasurementLine(double cm) {
    if (GetAnnotationSettings().measureCm) return "\n" + Printed("%2.2f", cm) + " cm";
    return "\n" + Printed("%2.2f", cm * 10) + " mm";
}

// Both limits belong to the range. An age that is not finite reads as "Less than", which also
// keeps NaN and infinity away from the integer casts.
std::string FormatAgeInRange(double weeks, int low, int high) {
    if (!std::isfinite(weeks) || weeks < low) return "Less than " + FormatWeeks(low);
    if (weeks > high) return "Over " + FormatWeeks(high);
    const int w = static_cast<int>(std::floor(weeks));
    // The fraction of a week in days, rounded to the nearest: 7.18 gives 0.18 * 7 = 1.26, so 1
    // day; 7.95 gives 6.65, which rounds to 7 and becomes 8 weeks 0 days.
    const int d = static_cast<int>(std::floor((weeks - w) * 70 / 10 + 0.5));
    // A fraction that rounds to seven days is the next week.
    return d >= 7 ? FormatAgeWeeksDays(w + 1, 0) : FormatAgeWeeksDays(w, d);
}

// Expects x in centimetres. Sac diameters must not come here, as they would fall to the femur
// formula; AgeLabel handles them before. Either text pointer may be null: the age text is
// replaced, the tolerance text appended to. The returned age is the raw estimate, even outside the
// printed range.
double EstimateObstetricAge(int kind, double x, std::string* ageText, std::string* toleranceText) {
    double ga = 0;
    const double* bands = nullptr;
    static const double kBpd[] = {1.19, 1.73, 2.18, 3.08, 3.2}, kHc[] = {1.19, 1.48, 2.06, 2.98, 2.7},
                        kAc[] = {1.66, 2.06, 2.18, 2.96, 3.04}, kFl[] = {1.38, 1.8, 2.08, 2.96, 3.12};
    std::string tolerance;
    switch (kind) {
        case kObCrl:
            ga = 4.933912 + 2.800701 * x - 0.635898 * x * x + 0.117067 * std::pow(x, 3) - 0.011622 * std::pow(x, 4) +
                 0.0004622 * std::pow(x, 5);
            if (ga >= 5 && ga <= 18) tolerance = FormatDayTolerance(3);
            if (ageText != nullptr) *ageText = FormatAgeInRange(ga, 5, 18);
            break;
        case kObBpd: ga = 9.54 + 1.482 * x + 0.1676 * x * x, bands = kBpd; break;
        case kObHc: ga = 8.96 + 0.54 * x + 0.0003 * std::pow(x, 3), bands = kHc; break;
        case kObAc: ga = 8.14 + 0.753 * x + 0.0036 * x * x, bands = kAc; break;
        default: ga = 10.35 + 2.46 * x + 0.17 * x * x, bands = kFl; break;
    }
    if (bands != nullptr) {
        if (ga >= 12 && ga <= 42) {
            // The tolerance depends on the age, and each upper edge belongs to the lower band. A
            // biparietal diameter of 5 cm gives 9.54 + 7.41 + 4.19 = 21.14 weeks, so band 1 and
            // "+/-1.73 w" beside an age of 21 w 1 d.
            const int band = ga <= 18 ? 0 : ga <= 24 ? 1 : ga <= 30 ? 2 : ga <= 36 ? 3 : 4;
            tolerance = FormatWeekTolerance(bands[band]);
        }
        if (ageText != nullptr) *ageText = FormatAgeInRange(ga, 12, 42);
    }
    // Outside the range the tolerance stays empty, yet the measurement is still shown.
    if (toleranceText != nullptr) *toleranceText += tolerance + FormatMeasurementLine(x);
    return ga;
}

// --- the lengths ---

bool CObMeasureRuler::MeasureLength(double* mm) {
    const double sx = GetPixelSpacingX(), sy = GetPixelSpacingY();
    if (sx == 0 || sy == 0 || !std::isfinite(sx) || !std::isfinite(sy)) {
        m_valueText = kNotCalibrated;
        m_value = *mm = 0;
        return false;
    }
    const POINT d{m_secondPoint.x - m_origin.x, m_secondPoint.y - m_origin.y};
    m_valueText.clear();
    // Each axis is scaled by its own spacing before the length is taken, since pixels need not be
    // square. A step of 30 by 40 pixels at 0.5 mm gives 15 and 20, so 25 mm.
    m_value = *mm = std::hypot(d.x * sx, d.y * sy);
    return true;
}

void CObMeasureRuler::UpdateMeasurement() {
    double mm = 0;
    if (MeasureLength(&mm)) m_valueText = AgeLabel(m_kind, mm);
}

std::string CObMeasureRuler::WriteLine(bool relative) { return WriteRulerLine(relative, Keyword(m_kind)); }

bool CObMeasureRuler::ReadLine(int version, std::string_view line, bool notify) {
    return CAnnRuler::ReadLine(version, line, notify);
}

// --- the circumferences ---

bool CObMeasureOval::MeasureCircumference(double* mm) {
    const double sx = GetPixelSpacingX(), sy = GetPixelSpacingY();
    const bool spaced = sx != 0 && sy != 0 && std::isfinite(sx) && std::isfinite(sy);
    m_valueText.clear();
    // Dragging a grip across the centre makes a radius negative, hence the absolute values. Radii
    // of 40 and 30 pixels at 0.5 mm give pi * (20 + 15) = 109.96 mm; with equal radii it is the
    // circle's 2 pi r.
    m_value = *mm = spaced ? kPi * (std::fabs(m_radii.x * sx) + std::fabs(m_radii.y * sy)) : 0.0;
    return spaced;
}

void CObMeasureOval::UpdateMeasurement() {
    double mm = 0;
    m_valueText = MeasureCircumference(&mm) ? AgeLabel(m_kind, mm) : kNotCalibrated;
}

// Calls CAnnOval directly and passes over CAnnArea's refusal of a zero value, so an oval on an
// uncalibrated image, whose value is 0, can still be finished. The measurement comes first because
// the label can only be pushed clear once its text is known.
int CObMeasureOval::FinishCreation() {
    EndCreation();
    UpdateMeasurement();
    return CAnnOval::FinishCreation();
}

// The rotation is written even when it is 0, because ReadLine requires it.
std::string CObMeasureOval::WriteLine(bool relative) {
    return WriteOvalLine(Keyword(m_kind), relative) + Printed(" %1.3f", m_rotation) + "\n";
}

bool CObMeasureOval::ReadLine(int version, std::string_view line, bool notify) {
    if (!ReadOvalLine(version, line, m_valueText)) return false;
    CLineTokens tokens(line);
    // The rotation is required here.
    ExpectRotation();
    if (!ReadRotation(tokens)) return false;
    ApplyReadPoints(notify);
    return true;
}
