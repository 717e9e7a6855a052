#pragma once
// The image calibration wizard (dialog 801): the image's DICOM and manual
// spacing, the fit of its calibration rulers, and the user's choice of the
// source, the 1:1 aspect ratio, the images it applies to and whether
// existing calibrations are overridden. The radio groups are check boxes
// that act as one choice. A manual value must be 0 or 0.0001-100 mm per
// pixel: one that does not parse, is not finite or is out of range keeps
// the dialog on its field.
#include <optional>
#include <string>

#include "app/dialogs/QVDialog.h"
#include "viewport/TileHost.h"

class CImageCalibration final : public CQVDialog {
public:
    static constexpr int kTemplate = 801;
    // Ends: 1 "Finish", 2 "Cancel", these two.
    static constexpr int kRulers = 3643, kClear = 3644;
    static constexpr int kNone = 3617, kDicom = 3618, kManual = 3619;
    static constexpr int kDicomX = 3620, kDicomY = 3621, kManualX = 3622, kManualY = 3623;
    static constexpr int kSingle = 3624, kImage = 3625, kSeries = 3626, kStudy = 3627, kStack = 3628;
    static constexpr int kOverride = 3629, kInfo = 3630;

    CImageCalibration(SImageCalibrationValues& values, IToolbarMetrics* metrics, HWND parent);

    // The text a manual field shows for a value, and the value a typed text
    // gives (nullopt: it does not parse, is not finite or out of range).
    static std::string FormatValue(double value);
    static std::optional<double> ParseValue(const std::string& text);

    // The manual values shown now.
    double ManualX() const { return m_manualX; }
    double ManualY() const { return m_manualY; }

protected:
    void OnInitDialog() override;
    bool OnOK() override;
    void OnCommand(int id) override;
    void OnCheckClicked(int id) override;
    void OnEditFocusLost(int id) override;

private:
    // Reads the controls into the values; false (the focus on the field)
    // when a manual field holds no valid number.
    bool ReadControls();
    void UpdateControls();
    // A typed pixel size of one axis, as the field's losing the focus takes
    // it; in 1:1 mode it is the size of both.
    void TakeAxisValue(double value, bool horizontal);
    // A manual field whose text the user changed since it was shown.
    void TakeTyped();

    SImageCalibrationValues& m_values;
    double m_manualX = 0.0, m_manualY = 0.0;
    std::string m_shownX, m_shownY;  // what the manual fields were given last
};
