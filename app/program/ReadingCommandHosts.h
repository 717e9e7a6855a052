#pragma once
// The program's side of the reading commands: the active image panel of
// the panel host snaps, copies its first tile's display to every tile, and
// every panel draws again after a display switch; the active panel steps,
// restarts and ends its first view's progression.

#include <functional>

#include "platform/Types.h"

#include "commands/ReadingCommands.h"

class CImagePanel;
class CProgramPanelHost;
class CTQSDFloatingToolbar;
class IToolbarMetrics;

class CProgramReadingCommands final : public IReadingCommandServices {
public:
    explicit CProgramReadingCommands(CProgramPanelHost& panels) : m_panels(panels) {}

    // The shared session's control question (unset: this viewer has it).
    std::function<bool()> collaborationControl;

    bool CheckCollaborationControl() override { return !collaborationControl || collaborationControl(); }
    void RepaintAllViews() override;
    // The plug-ins hear the scout overlay switch (unset: none loaded).
    std::function<void(bool on)> scoutOverlayChanged;
    void ScoutOverlayChanged(bool on) override {
        if (scoutOverlayChanged) scoutOverlayChanged(on);
    }
    bool GetActiveSnap(SActiveSnap& snap) override;
    bool SnapActivePanel(int position, int region) override;
    void CopyFirstTileToPanel(ESeriesCopy what) override;
    void StepViewProgression(bool forward) override;
    void RestartViewProgression() override;
    void EndViewProgression() override;
    bool GetAnatomyInverted(bool& on) override;
    void SetAnatomyInverted(bool on) override;
    bool GetSkinLineShown(bool& shown) override;
    void RequestSkinLine(bool show) override;
    void ShowSnapMatrix() override;
    bool GetSelectedImageMark(bool hashMarks, bool& on) override;
    void SetSelectedImageMark(bool hashMarks, bool on) override;
    // The report panel of the current study shown again (unset: none).
    std::function<void()> refreshReportPanel;
    void RefreshCurrentReportPanel() override {
        if (refreshReportPanel) refreshReportPanel();
    }
    // The current modality's automatic localizer switch (unset: none kept).
    std::function<void(bool on)> autoFindLocalizers;
    void SetAutoFindLocalizers(bool on) override {
        if (autoFindLocalizers) autoFindLocalizers(on);
    }
    // The application's CAD display flags: read and stored (unset: none).
    std::function<int()> cadDisplayFlags;
    std::function<bool(int flags)> storeCadDisplayFlags;
    int GetCadDisplayFlags() override { return cadDisplayFlags ? cadDisplayFlags() : 0; }
    bool StoreCadDisplayFlags(int flags) override { return storeCadDisplayFlags && storeCadDisplayFlags(flags); }

    // The main frame on the monitor under a screen point, and its toolbar
    // metrics (unset or null: no pop-up).
    std::function<HWND(POINT screen, const IToolbarMetrics*& metrics)> frameAt;
    // The open snap pop-up, null when none.
    CTQSDFloatingToolbar* SnapMatrix() const;

private:
    CProgramPanelHost& m_panels;
    HWND m_snapMatrix = nullptr;
};
