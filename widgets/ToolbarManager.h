#pragma once
// The client area of a frame: four toolbar strips (top, left, right, bottom)
// docked around one hosted window, which gets the rest. It is the tipping
// host of every toolbar inside it.

#include <memory>

#include "platform/WindowObject.h"
#include "widgets/Toolbar.h"

class CTQFrameToolbarContainer;
class IToolbarMetrics;

// Every button of the container's toolbars takes its item's picture and
// state again (after the items or the colours changed).
void RefreshToolbarButtons(ITQToolbarContainer& container);

class CToolbarManager : public CWindowObject, public IToolbarTipping {
public:
    static constexpr const char* kClassName = "TQToolbarManager";
    // Toolbar definition ids of the frames (top, right, left, bottom).
    static constexpr int kMainFrameIds[4] = {101000, 101002, 101003, 101001};
    static constexpr int kReportFrameIds[4] = {102000, 102002, 102003, 102001};
    static constexpr int kPatientFolderIds[4] = {103000, 103002, 103003, 103001};

    explicit CToolbarManager(IToolbarMetrics* metrics);
    ~CToolbarManager() override;

    // -1: a container without toolbars.
    bool Create(HWND parent, int topId, int rightId, int leftId, int bottomId);
    void AttachWindow(HWND hosted);
    void Relayout();
    void SetMetrics(IToolbarMetrics* metrics);
    virtual void Layout(int width, int height);
    // Every container is emptied and filled again from its definition.
    virtual void RebuildToolbars();
    // Every container is emptied and stays so until RebuildToolbars: the
    // items its toolbars were built from are about to go.
    void ReleaseToolbars();
    virtual void RedrawToolbars();
    // RefreshToolbarButtons for every container.
    void RefreshToolbars();

    IToolbarMetrics* GetMetrics() const { return m_metrics; }
    CTQFrameToolbarContainer* Top() const { return m_top.get(); }
    CTQFrameToolbarContainer* Left() const { return m_left.get(); }
    CTQFrameToolbarContainer* Right() const { return m_right.get(); }
    CTQFrameToolbarContainer* Bottom() const { return m_bottom.get(); }
    HWND GetHostedWindow() const { return m_hosted; }

protected:
    void OnSize(UINT type, int cx, int cy) override;
    void OnKeyDown(UINT key, LPARAM flags) override;
    void OnKeyUp(UINT key, LPARAM flags) override;

private:
    std::unique_ptr<CTQFrameToolbarContainer> m_top, m_left, m_right, m_bottom;
    HWND m_hosted = nullptr;
    IToolbarMetrics* m_metrics;
};
