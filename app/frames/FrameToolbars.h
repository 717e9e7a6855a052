#pragma once
// The toolbars of a main frame: the widget kit's toolbar manager with the
// four containers of the main frames (101000 top, 101001 bottom, 101002
// right, 101003 left), filled by the command layer from the stored toolbar
// layout. The manager lies under the frame's splitter; the splitter takes
// what the containers leave in the middle, and follows when a container
// grows or shrinks.

#include <functional>
#include <memory>

#include "app/frames/FrameHooks.h"
#include "widgets/ToolbarManager.h"

class CFrameToolbarManager final : public CToolbarManager, public IFrameToolbars {
public:
    // relayout: the frame lays itself out again (a container's thickness changed).
    CFrameToolbarManager(IToolbarMetrics* metrics, std::function<void()> relayout);
    // With the containers `ids` (top, right, left, bottom); the main frames' by default.
    bool Create(HWND frame, const int* ids = kMainFrameIds);

    // IFrameToolbars
    RECT Layout(const RECT& area) override;
    void Redraw() override { RedrawToolbars(); }
    void SetMetrics(const IToolbarMetrics& metrics) override;
    void Unload() override { ReleaseToolbars(); }
    // A thicker or thinner layout moves the splitter (Layout above).
    void Reload() override { RebuildToolbars(); }
    void RefreshStates() override { RefreshToolbars(); }

    // CToolbarManager: the containers moved; the middle goes to the splitter.
    void Layout(int width, int height) override;
    // The middle the containers leave, in the manager's client coordinates.
    RECT Middle() const { return m_middle; }

private:
    std::function<void()> m_relayout;
    RECT m_middle{};
    bool m_inFrameLayout = false;
};

// Makes each main frame's toolbars.
class CFrameToolbarSource final : public IFrameToolbarSource {
public:
    std::unique_ptr<IFrameToolbars> MakeToolbars(HWND frame, const IToolbarMetrics& metrics) override;
};
