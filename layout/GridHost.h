#pragma once
// What the layout grid needs of the application object and its services:
// the grid-lock switch, the collaboration control check, the redraw batch,
// the current layout name, the active image panel and the grid mode. The
// application implements it; tests install a double. Without a host the
// grid behaves as a stand-alone viewer with no session and no layout list.
#include <cstdint>
#include <memory>
#include <string>

#include "layout/PageLinks.h"
#include "platform/Types.h"

struct HDC__;
using HDC = HDC__*;

class IThumbnailSource;
class CGridPage;
class ICellPanel;
class IDropDataFormat;
class IDropTargetCollector;
class CVirtualHP;
class IToolbarMetrics;
namespace Corvane {
class ICommand;
}

// The colours of a cell panel's message text: the text colour, the
// application's background colour, and the alternate text colour used (when
// enabled) where the text colour equals the background.
struct SPanelTextColors {
    COLORREF text = RGB(255, 255, 255);
    COLORREF background = RGB(0, 0, 0);
    COLORREF alternate = RGB(255, 255, 255);
    bool alternateEnabled = false;
};

// The state of an active shared reading session.
inline constexpr int kCollaborationActive = 4;

class IGridHost {
public:
    // The "Lock grid lines" switch.
    virtual bool IsGridLocked() const = 0;
    // False while another viewer of a shared session has control.
    virtual bool CheckCollaborationControl() = 0;
    // The collaboration outlet's hold counter, raised for a line drag.
    virtual void RaiseCollaborationHold() = 0;
    virtual void LowerCollaborationHold() = 0;
    // Re-applies the current layout after the user dragged a line.
    virtual void ApplyCurrentLayout() = 0;
    // The pages were cut into a new grid (a grid mode, the grid for the
    // series): the grid leaves its named layout as such a change does.
    virtual void LeaveLayoutForPageGrid() { ApplyCurrentLayout(); }
    // One page failed to read its text: the active page becomes columns x rows.
    virtual void SetGridMode(int columns, int rows) = 0;
    // The layout no longer is the one the user chose: the pending name timer
    // stops, both layout names empty and the protocol list turns its
    // selection into a temporary layout.
    virtual void ForgetCurrentLayout() = 0;
    // The repaint-hold counter of the redraw batch.
    virtual int GetRepaintHold() const = 0;
    virtual void BeginBatchUpdate() = 0;
    // Lowers the counter; at 0 every main frame is redrawn at once.
    virtual void EndBatchUpdate() = 0;
    // True for the top-level window of a main frame.
    virtual bool IsMainFrame(HWND topLevel) const = 0;
    // The panel whose image the toolbars follow; null for none.
    virtual void SetActiveImagePanel(ICellPanel* panel) = 0;
    // Applies the show-all-localizer or show-all-hashmark mode of a screen.
    virtual void ApplyShowAllModes(int localizer, int hashmark) = 0;
    // Runs a macro script (command steps), skipping disabled commands.
    virtual void RunScript(const std::string& script) = 0;
    // The pixel size of one toolbar-metrics unit of the frame holding a
    // window (32 at 100 percent).
    virtual int GetToolbarUnit(HWND window) const = 0;
    // Window resources ran out: the application reports the text in an
    // error box captioned "Fatal error" and ends its message loop.
    virtual void FatalError(const std::string& text) = 0;
    // Entry index of the application's colour set.
    virtual COLORREF GetColor(int index) const = 0;
    // The application is in a state where no panel may be looked up under a
    // point (a drag, a switch of documents, standby).
    virtual bool IsPanelSearchBlocked() const { return false; }
    virtual SPanelTextColors GetPanelTextColors() const { return {}; }
    // The state of the shared reading session (4: active; 0 without one).
    virtual int GetCollaborationState() const { return 0; }
    // Draws the peers' coloured cursors over `page` into one of its panels
    // (dc of the panel's window).
    virtual void DrawCollaborationCursors(const CGridPage& page, HWND panel, HDC dc) {
        (void)page, (void)panel, (void)dc;
    }
    // The monitor index of a main frame (its top-level window).
    virtual int GetFrameMonitor(HWND frame) const {
        (void)frame;
        return 0;
    }
    // The application's registry of windows that take dropped text, the
    // command registered under an id, and the application's check of
    // dropped text; null: grid panels take no drops.
    virtual IDropTargetCollector* GetDropTargetCollector() const { return nullptr; }
    virtual Corvane::ICommand* FindCommand(int32_t id) const {
        (void)id;
        return nullptr;
    }
    virtual const IDropDataFormat* GetDropDataFormat() const { return nullptr; }
    // The toolbar metrics of a main frame; for null, the master frame's.
    virtual const IToolbarMetrics* GetFrameMetrics(HWND frame) const {
        (void)frame;
        return nullptr;
    }
    // The smart links of a new virtual page; null: the page keeps none.
    virtual std::unique_ptr<IPageLinks> CreatePageLinks(CVirtualHP& page) {
        (void)page;
        return nullptr;
    }
    // "Settings/Load/AutoSmartLink": a page without stored links is linked
    // automatically when its layout is applied.
    virtual bool IsAutoLinkOnLoad() const { return false; }
    // What draws a panel carried out of its cell as a thumbnail (the
    // pictures of the session's images); null: the carried thumbnail shows
    // the panel background.
    virtual IThumbnailSource* GetThumbnailSource() const { return nullptr; }

protected:
    ~IGridHost() = default;
};

void SetGridHost(IGridHost* host);
IGridHost* GetGridHost();

// A user-interface colour of the colour set by its setting name
// ("SplitLineCol", "ImageSelCol", "PanelBgrCol" ...), black when unknown.
COLORREF GridColor(const char* name);

// The shadow a text of this colour is drawn over: white behind dark text
// (max(R, 2G, B) below 128), else black.
COLORREF ShadowColorOf(COLORREF color);
