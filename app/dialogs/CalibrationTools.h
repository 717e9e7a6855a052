#pragma once
// The calibration tools window (803) of the calibration mode: "Evaluate"
// (the image calibration wizard of the tile shown), "Move image" and
// "Zoom in/out" (the left button moves or zooms the image instead of
// drawing a calibration ruler) and the zoom ratios, above a panel that
// shows the tile being calibrated over the whole monitor. The panel draws
// no overlays; calibration rulers drawn on it fit the image's spacing, and
// "Evaluate" applies the result to the tile's own panel.
#include <functional>
#include <memory>

#include "app/dialogs/QVDialog.h"
#include "platform/WindowObject.h"
#include "settings/ReferencedObject.h"
#include "viewport/QVPanel.h"

class CImagePanel;
class CTileImg;

// Holds the calibration panel: no overlays, the panel over its whole client
// area.
class CCalibContainer final : public CWindowObject, public IPanelContainer {
public:
    static constexpr const char* kClassName = "TQCalibContainer";
    explicit CCalibContainer(int monitor) : m_monitor(monitor) {}
    bool Create(HWND parent, const RECT& rect);
    void SetPanel(CImagePanel* panel);
    CImagePanel* Panel() const { return m_panel; }

    // IPanelContainer
    int GetDisplayKind() const override { return 3; }
    int GetMonitorIndex() const override { return m_monitor; }
    bool IsCalibrationContainer() const override { return true; }

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnSize(UINT type, int cx, int cy) override;
    bool OnEraseBkgnd(HDC) override { return true; }

private:
    void FitPanel();
    int m_monitor;
    CImagePanel* m_panel = nullptr;
};

class CCalibrationTools final : public CQVDialog, private ISmartReleaserCallback {
public:
    static constexpr int kTemplate = 803;
    static constexpr int kEvaluate = 3660, kMoveImage = 3661, kSetZoom = 3662, kZoomList = 157;
    // The zoom items: fit to window, then 1:8 ... 1:1 ... 8:1.
    static constexpr int kFitToWindow = 32830, kFirstRatio = 32831, kOneToOne = 32838, kLastRatio = 32845;
    // The application state the window reads and writes.
    struct SHost {
        std::function<int()> interactionMode;
        std::function<int()> subState;
        std::function<void(int)> setSubState;
        // The pointer's shape follows the sub-state.
        std::function<void()> refreshCursor;
    };

    // tile: the tile being calibrated (the window closes when it goes);
    // monitor: the rectangle the window covers and the monitor's index.
    CCalibrationTools(CTileImg& tile, const RECT& monitor, int monitorIndex, SHost host, IToolbarMetrics* metrics,
                      HWND parent);
    ~CCalibrationTools() override;

    // The zoom ratio of an item (0 for fit to window and unknown ids).
    static double ItemRatio(int id);
    // The item that shows a tile's zoom (0: none).
    static int ItemForZoom(int zoomFlags, double zoomX);

    CImagePanel* CalibrationPanel() const { return m_panel.get(); }
    // The tile being calibrated; null once it went.
    CTileImg* SourceTile() { return m_source.Get(); }
    CTileImg* ShownTile() const;
    CCalibContainer* Container() const { return m_container.get(); }
    // The handlers of the tool buttons and the zoom items.
    void OnEvaluate();
    void OnMoveImage() { ToggleSubState(1); }
    void OnSetZoom() { ToggleSubState(2); }
    void OnZoomCommand(int id);
    // The buttons' and the zoom list's states follow the tile and the mode.
    void UpdateButtons();

    int CalcWidth() override;
    int CalcHeight() override;
    void CalcWindowRect(HWND parent, RECT* out) override;
    // The calibration panel goes before the window does.
    void EndModalLoop(int result) override;

protected:
    void OnInitDialog() override;
    void OnCommand(int id) override;
    void OnCheckClicked(int id) override;
    void OnListChoice(int id) override;
    void OnSize(UINT type, int cx, int cy) override;

private:
    void CreateContainer();
    RECT ContainerRect() const;
    void ToggleSubState(int state);
    void DropPanel();
    // The source tile went: nothing is left to calibrate.
    void OnSmartReleased(ISmartReleaser* releaser) override;

    CSmartReleaser<CTileImg> m_source{this};
    RECT m_monitor;
    int m_monitorIndex;
    SHost m_host;
    std::unique_ptr<CCalibContainer> m_container;
    std::unique_ptr<CImagePanel> m_panel;
    int m_checkedZoom = 0;
    bool m_updating = false;
};
