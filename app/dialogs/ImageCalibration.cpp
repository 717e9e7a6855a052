/*
 * Edits a set of calibration values through the dialog's fields and check boxes, writing into the
 * caller's object as the user works rather than at OK. A typed spacing passes through ParseValue
 * and TakeAxisValue into the values, and UpdateControls then derives the shown numbers and the
 * source from them. The buttons that end the dialog first take pending text with TakeTyped, then
 * let ReadControls check both fields and read the boxes.
 */
#include "app/dialogs/ImageCalibration.h"

#include <cmath>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

// The position in these arrays is the value stored in source and applyTo, so their order must not
// change.
constexpr int kSourceIds[] = {CImageCalibration::kNone, CImageCalibration::kDicom,
                              CImageCalibration::kManual};
constexpr int kApplyIds[] = {CImageCalibration::kImage, CImageCalibration::kSeries,
                             CImageCalibration::kStudy, CImageCalibration::kStack};

}  // namespace

CImageCalibration::CImageCalibration(SImageCalibrationValues& values, IToolbarMetrics* metrics,
                                                 HWND parent)
    : CQVDialog(kTemplate, metrics, parent), m_values(values) {}

// "%g" keeps six significant digits, so the text can be coarser than the value: 0.123456789 shows
// as 0.123457.
std::string CImageCalibration::FormatValue(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

// Blanks around the number are allowed, but not inside: for "1 2" strtod stops after the 1 and the
// remaining 2 refuses the text. "1e-3" gives 0.001, while "1e-5" falls below the range.
std::optional<double> CImageCalibration::ParseValue(const std::string& text) {
    const char* begin = text.c_str();
    while (*begin == ' ' || *begin == '\t') ++begin;
    if (*begin == '\0') return std::nullopt;
    // Decimal numbers only (strtod would also read hexadecimal ones).
    for (const char* p = begin; *p != '\0'; ++p)
        if (!std::isdigit(static_cast<unsigned char>(*p)) && std::strchr(".eE+- \t", *p) == nullptr) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(begin, &end);
    while (end != nullptr && (*end == ' ' || *end == '\t')) ++end;
    if (end == nullptr || *end != '\0' || !std::isfinite(value)) return std::nullopt;
    // 0 is "no manual value"; a spacing outside 0.0001-100 mm is a typing slip.
    if (value != 0.0 && (value < 0.0001 || value > 100.0)) return std::nullopt;
    return value;
}

void CImageCalibration::OnInitDialog() {
    EnableControl(kDicomX, false);
    EnableControl(kDicomY, false);
    ShowText(kDicomX, FormatValue(m_values.dicomX));
    ShowText(kDicomY, FormatValue(m_values.dicomY));
    ShowText(kInfo, m_values.info + "\n" + m_values.detail);
    UpdateControls();
}

// In 1:1 mode both fields show the single value, otherwise the value kept for each axis. The kept
// pair is not touched, so it comes back when 1:1 is switched off.
void CImageCalibration::UpdateControls() {
    if (m_values.useSingle) {
        m_manualX = m_manualY = m_values.single;
    } else {
        m_manualX = m_values.keptX;
        m_manualY = m_values.keptY;
    }
    // The source is derived anew at each refresh: manual needs both axes nonzero, then DICOM needs
    // both, else none. With manual 0.2 and 0 and DICOM 0.3 and 0.3, it becomes 1.
    if (m_manualX != 0.0 && m_manualY != 0.0) m_values.source = 2;
    else if (m_values.dicomX != 0.0 && m_values.dicomY != 0.0) m_values.source = 1;
    else m_values.source = 0;
    // Overriding can be chosen only when the calibration goes beyond the one image (applyTo 0).
    EnableControl(kOverride, m_values.applyTo != 0);
    m_shownX = FormatValue(m_manualX);
    m_shownY = FormatValue(m_manualY);
    ShowText(kManualX, m_shownX);
    ShowText(kManualY, m_shownY);
    for (int i = 0; i < 3; ++i) ShowCheck(kSourceIds[i], m_values.source == i ? 1 : 0);
    for (int i = 0; i < 4; ++i) ShowCheck(kApplyIds[i], m_values.applyTo == i ? 1 : 0);
    ShowCheck(kSingle, m_values.useSingle);
    ShowCheck(kOverride, m_values.overrideExisting);
}

// Stops at the first field that does not parse, before any box is read into the values.
bool CImageCalibration::ReadControls() {
    for (int id : {kManualX, kManualY}) {
        const std::optional<double> value = ParseValue(CurrentText(id));
        if (!value) {
            FocusControl(id);
            return false;
        }
        (id == kManualX ? m_manualX : m_manualY) = *value;
    }
    for (int i = 0; i < 3; ++i)
        if (CurrentCheck(kSourceIds[i])) m_values.source = i;
    for (int i = 0; i < 4; ++i)
        if (CurrentCheck(kApplyIds[i])) m_values.applyTo = i;
    m_values.useSingle = CurrentCheck(kSingle) ? 1 : 0;
    m_values.overrideExisting = CurrentCheck(kOverride) ? 1 : 0;
    return true;
}

void CImageCalibration::TakeAxisValue(double value, bool horizontal) {
    double& kept = horizontal ? m_values.keptX : m_values.keptY;
    const double other = horizontal ? m_values.keptY : m_values.keptX;
    if (m_values.useSingle) {
        m_values.single = value;
        if (m_values.keptX == 0.0) m_values.keptX = value;
        if (m_values.keptY == 0.0) m_values.keptY = value;
    } else {
        kept = value;
        // The one value for both axes: the root mean square of the two (the
        // root of the sum would stand above both).
        if (m_values.single == 0.0) m_values.single = std::sqrt((other * other + value * value) / 2.0);
    }
}

// Only text that differs from what was last shown is taken; storing an untouched field would
// replace the full value by its rounded text.
void CImageCalibration::TakeTyped() {
    if (CurrentText(kManualX) != m_shownX) OnEditFocusLost(kManualX);
    if (CurrentText(kManualY) != m_shownY) OnEditFocusLost(kManualY);
}

void CImageCalibration::OnEditFocusLost(int id) {
    if (id != kManualX && id != kManualY) return;
    // A text that is not a valid number stays as typed: leaving the dialog
    // through its buttons brings the user back to it.
    const std::optional<double> value = ParseValue(CurrentText(id));
    if (!value) return;
    // The 1:1 choice as the last handler left it (a click on the box itself
    // takes the typed value first).
    TakeAxisValue(*value, id == kManualX);
    UpdateControls();
}

void CImageCalibration::OnCheckClicked(int id) {
    // A click on a chosen radio leaves it chosen.
    auto choose = [&](const int* ids, int count) {
        for (int i = 0; i < count; ++i) ShowCheck(ids[i], ids[i] == id ? 1 : 0);
    };
    if (id >= kNone && id <= kManual) {
        choose(kSourceIds, 3);
        // The ids are consecutive, so 3619 - 3617 gives 2, manual. It returns without
        // UpdateControls, which would derive the source again and could undo the click.
        m_values.source = id - kNone;
        return;
    }
    if (id >= kImage && id <= kStack) choose(kApplyIds, 4);
    if (id == kSingle || (id >= kImage && id <= kStack)) {
        // Runs before useSingle is read below, so TakeAxisValue still sees the mode the text was
        // typed in.
        TakeTyped();
        for (int i = 0; i < 3; ++i)
            if (CurrentCheck(kSourceIds[i])) m_values.source = i;
        for (int i = 0; i < 4; ++i)
            if (CurrentCheck(kApplyIds[i])) m_values.applyTo = i;
        m_values.useSingle = CurrentCheck(kSingle) ? 1 : 0;
        m_values.overrideExisting = CurrentCheck(kOverride) ? 1 : 0;
        UpdateControls();
    }
}

bool CImageCalibration::OnOK() {
    TakeTyped();
    return ReadControls();
}

// Both buttons pass the same checks as OK and end the dialog with their own id, by which the
// caller tells them apart.
void CImageCalibration::OnCommand(int id) {
    if (id != kRulers && id != kClear) return;
    TakeTyped();
    if (ReadControls()) EndDialog(id);
}
