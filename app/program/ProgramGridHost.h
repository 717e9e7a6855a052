#pragma once
// The application's side of the layout grid in the running viewer: the
// "Lock grid lines" switch, the collaboration control check, the frames'
// toolbar units and colours (so edge tolerances and panel texts follow the
// monitor's DPI and the user's colour settings), the active image panel and
// the one redraw batch shared with the tiles. Runs on the user-interface
// thread. The layout names and show-all modes belong to the hanging
// protocols: a change by hand drops the name of the layout shown.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "layout/GridHost.h"
#include "layout/PageLinks.h"

class CImagePanel;
class CProgramTileHost;

class CProgramGridHost final : public IGridHost {
public:
    // The tiles' host keeps the redraw batch: the grid raises and lowers the same counter.
    explicit CProgramGridHost(CProgramTileHost& batch) : m_batch(batch) {}

    std::function<bool()> gridLocked;
    std::function<bool()> collaborationControl;
    std::function<std::vector<HWND>()> mainFrames;
    // The metrics of the frame holding a window; null window: the master frame's.
    std::function<const IToolbarMetrics*(HWND)> metricsOf;
    std::function<void(CImagePanel*)> activeImagePanel;
    // A page could not read its layout text: the pages become columns x rows
    // once the operation under way has ended.
    std::function<void(int, int)> gridMode;
    std::function<void(const std::string&)> fatalError;
    // The smart links of a virtual page, and "Settings/Load/AutoSmartLink".
    std::function<std::unique_ptr<IPageLinks>(CVirtualHP&)> pageLinks;
    std::function<bool()> autoLinkOnLoad;
    std::unique_ptr<IPageLinks> CreatePageLinks(CVirtualHP& page) override {
        return pageLinks ? pageLinks(page) : nullptr;
    }
    bool IsAutoLinkOnLoad() const override { return autoLinkOnLoad && autoLinkOnLoad(); }

    bool IsGridLocked() const override { return gridLocked && gridLocked(); }
    bool CheckCollaborationControl() override { return !collaborationControl || collaborationControl(); }
    void RaiseCollaborationHold() override { ++m_hold; }
    void LowerCollaborationHold() override {
        if (m_hold > 0) --m_hold;
    }
    int CollaborationHold() const { return m_hold; }
    // The grid was changed by hand (a line dragged, cells merged, a page
    // changed): it no longer shows the named layout. Nothing while the
    // grid holds its layout (one is being applied).
    void ApplyCurrentLayout() override;
    void ForgetCurrentLayout() override { ApplyCurrentLayout(); }
    // A new page grid: the layout's name goes and learning stops; with one
    // grid view the list selects no layout, with more it shows the edited
    // copy as after any hand change.
    void LeaveLayoutForPageGrid() override;
    // Clears the name of the layout shown.
    std::function<void()> forgetLayoutName;
    // What a new page grid does to the layout name (the number of grid views in use).
    std::function<void()> leavePageGridLayout;
    // The grid's layout hold count.
    std::function<int()> layoutHold;
    void SetGridMode(int columns, int rows) override {
        if (gridMode) gridMode(columns, rows);
    }
    int GetRepaintHold() const override;
    void BeginBatchUpdate() override;
    void EndBatchUpdate() override;
    bool IsMainFrame(HWND topLevel) const override;
    void SetActiveImagePanel(ICellPanel* panel) override;
    void ApplyShowAllModes(int, int) override {}
    // A layout's script ("SetGridMode( ...);", "StackSeries( ...);"): parsed
    // strictly and run through the command registry once the grid operation
    // that asked for it has ended (null: scripts are refused).
    std::function<void(const std::string&)> runScript;
    void RunScript(const std::string& script) override {
        if (runScript) runScript(script);
    }
    int GetToolbarUnit(HWND window) const override;
    // The shared reading session's state and its pointers over a base panel.
    std::function<int()> collaborationState;
    std::function<void(HWND, HDC)> drawPeerCursors;
    int GetCollaborationState() const override { return collaborationState ? collaborationState() : 0; }
    void DrawCollaborationCursors(const CGridPage&, HWND panel, HDC dc) override {
        if (drawPeerCursors) drawPeerCursors(panel, dc);
    }
    void FatalError(const std::string& text) override;
    COLORREF GetColor(int index) const override;
    // The display's index of the monitor the frame stands on (the tiles' host counts the same way).
    int GetFrameMonitor(HWND frame) const override;
    const IToolbarMetrics* GetFrameMetrics(HWND frame) const override { return metricsOf ? metricsOf(frame) : nullptr; }
    // Report links dropped on grid panels: the application's drop registry,
    // its commands and the check of the dropped text.
    IDropTargetCollector* dropCollector = nullptr;
    std::function<Corvane::ICommand*(int32_t)> findCommand;
    const IDropDataFormat* dropFormat = nullptr;
    IDropTargetCollector* GetDropTargetCollector() const override { return dropCollector; }
    Corvane::ICommand* FindCommand(int32_t id) const override { return findCommand ? findCommand(id) : nullptr; }
    const IDropDataFormat* GetDropDataFormat() const override { return dropFormat; }
    // The strips' source of pictures, for a panel carried out of its cell.
    IThumbnailSource* thumbnailSource = nullptr;
    IThumbnailSource* GetThumbnailSource() const override { return thumbnailSource; }

private:
    CProgramTileHost& m_batch;
    int m_hold = 0;
};
