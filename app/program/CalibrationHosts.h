#pragma once
// Calibration as the program offers it: the image calibration dialog a tile
// asks for, and the bodies of the calibration menu's items, "Monitor
// calibration" (the frame's command 33111 on the frame the user works in)
// and "Image calibration" (the active panel's current tile; "No image
// selected" without one); and "Actual size", the true-size zoom.
#include <functional>

#include "platform/Types.h"

class CCalibrationTools;
class CMultiDicomDocManager;
class CQVApp;
class CTileImg;
struct CMainFrmInfo;
class IImagePanelHost;
class IMessageBox;
class ITQCom;
struct SImageCalibrationValues;

// The image calibration wizard over the tile's frame.
int RunImageCalibrationDialog(CQVApp& app, CTileImg& tile, SImageCalibrationValues& values);
// Every tile of the documents' images takes the monitors' calibration anew
// (a true-size image follows a new pitch).
void RefreshTileCalibrations(CMultiDicomDocManager& documents);

class CProgramCalibration {
public:
    CProgramCalibration(CQVApp& app, IImagePanelHost& panels, IMessageBox& box);
    ~CProgramCalibration();
    CProgramCalibration(const CProgramCalibration&) = delete;
    CProgramCalibration& operator=(const CProgramCalibration&) = delete;

    // The frame under the menu (the active main frame, else the master).
    std::function<HWND()> menuFrame;
    // The pointer's shape follows the calibration tools' sub-state.
    std::function<void()> refreshCursor;
    // The frame record of a monitor (the display's index; null: none).
    std::function<CMainFrmInfo*(int monitor)> frameRecord;

    void Install(ITQCom* registry);
    void Uninstall();
    // The image calibration of the active panel's current tile.
    void RunImageCalibration();
    void RunMonitorCalibration();
    // "Actual size": the active panel's images at their physical size on
    // the monitor, or back to the plain zoom when they are shown so; the
    // user is told when the monitor is unknown or not calibrated, or an
    // image has no pixel size after the image calibration was offered. A
    // calibration of an earlier run is used once the user says so; "No"
    // asks for the monitor to be calibrated again.
    void SetActualImageSize();
    // The calibration tools window over the active tile's monitor, while
    // the calibration mode lasts; the mode ends with the window.
    void RunCalibrationTools();
    // Ends the calibration tools window when it is open (a new layout takes
    // the tile it calibrates).
    void CloseCalibrationTools();
    // The window running now (null: none).
    CCalibrationTools* CurrentTools() const { return m_tools; }

private:
    CCalibrationTools* m_tools = nullptr;
    CQVApp& m_app;
    IImagePanelHost& m_panels;
    IMessageBox& m_box;
    ITQCom* m_registry = nullptr;
};
