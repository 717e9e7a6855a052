#pragma once
// What image panels need of the application above the viewport: the active
// panel, settings, the recorded action lines, the key-release watch, the
// open document, collaboration and the panel registry. A test gives a
// double; null gives the defaults noted.
#include <array>
#include <functional>
#include <string>

#include "platform/Types.h"

struct HDC__;
using HDC = HDC__*;

class CDcvGroup;
class CDcvImage;
class ICollaborationOutlet;
class IMagnifier;
class ISmartLink;
class ISpineLabelRegistry;
class CImagePanel;
class CScrollingModeCallback;
class CTileImg;
class CTileView;

class IToolbarMetrics;

class IImagePanelHost {
public:
    virtual CImagePanel* GetActivePanel() const { return nullptr; }
    virtual void SetActivePanel(CImagePanel*) {}
    // "Settings/CyclicStack": scrolling past either end wraps around.
    virtual bool IsCyclicStack() const { return false; }
    // A recorded line of a panel: replayed on linked cells when asked, kind
    // 2 or 3 (see the action-line player). ownLine: the panel handed its own
    // line to its play hook (recorded and sent, not played again).
    virtual void OnActionLine(CImagePanel&, const std::string& line, bool replayLinked, int kind, bool ownLine) {
        (void)line, (void)replayLinked, (void)kind, (void)ownLine;
    }
    // Watches for the release of shift (bit 0) or alt (bit 16) and then
    // calls the callback's OnKeyReleased.
    virtual void WatchKeyRelease(CScrollingModeCallback*, unsigned) {}
    // The command "SetScoutOverlay".
    virtual bool IsScoutOverlayOn() const { return true; }
    virtual CDcvImage* FindImageById(const std::string&) { return nullptr; }
    // The "PanelBgr" colour setting.
    virtual COLORREF GetPanelBackground() const { return 0; }
    // Collaboration: whether this viewer may act (asks to take over control),
    // and the feature outlet's cine notices.
    virtual bool CheckCollaborationControl() { return true; }
    virtual bool HasCollaboration() const { return false; }
    virtual void SendCine(CImagePanel&, bool start) { (void)start; }
    // The session's other pointers over a tile view, after its own paint.
    virtual void DrawPeerCursors(CTileView& view, HDC dc) { (void)view, (void)dc; }
    // The application's current image: the one whose series and study the
    // info panel, the patient folder and the toolbars follow. A panel that
    // shows another image while it is active makes that image current.
    virtual void SelectActiveImage(CDcvImage*) {}
    virtual CDcvImage* GetCurrentImage() const { return nullptr; }
    virtual bool AreTimersSuspended() const { return false; }
    // The application's mouse tool mode: what a left drag on a tile does
    // (7: a window/level region).
    virtual int GetMouseToolMode() const { return 0; }
    // The annotation mode chosen ("SetAnnotationMode"): 0 none, 1 select,
    // others draw a new annotation of that kind with the left button.
    virtual int GetAnnotationMode() const { return 0; }
    // While calibrating (mode 14): 1 a left drag moves the image, 2 it
    // zooms; 0 it draws a calibration ruler.
    virtual int GetCalibrationSubState() const { return 0; }
    // Peers name panels by description text.
    virtual std::string DescribePanel(const CImagePanel&) const { return {}; }
    virtual CImagePanel* FindPanelByDescription(const std::string&) const { return nullptr; }
    // The image panel under a screen point (keys go there).
    virtual CImagePanel* PanelAtScreenPoint(POINT) const { return nullptr; }
    virtual void RegisterPanel(CImagePanel*) {}
    virtual void UnregisterPanel(CImagePanel*) {}
    // A new smart link for a panel the user links to another (owned by the
    // application); null while the application makes no links.
    virtual ISmartLink* CreateSmartLink(CImagePanel& first) {
        (void)first;
        return nullptr;
    }
    // Magnifier families. The application owns every magnifier window: a
    // follower for a panel of a linked master (null: none made), the end of
    // a follower that a newer one of its family replaced on a panel, a
    // follower clicked becoming the master, the family's members on other
    // panels hidden, the family closed, a master gone handing its family on,
    // the active magnifier.
    virtual IMagnifier* CreateMagnifierFollower(IMagnifier& master) {
        (void)master;
        return nullptr;
    }
    virtual void DestroyMagnifier(IMagnifier& magnifier) { (void)magnifier; }
    virtual void MakeMagnifierMaster(IMagnifier& magnifier) { (void)magnifier; }
    virtual void SyncMagnifierFamily(IMagnifier& magnifier) { (void)magnifier; }
    virtual void CloseMagnifierFamily(IMagnifier& master) { (void)master; }
    virtual void MagnifierDestroyed(IMagnifier& magnifier) { (void)magnifier; }
    virtual void SetActiveMagnifier(IMagnifier& magnifier) { (void)magnifier; }
    // A glass the user (or a peer) moved, showed, hid, sized or zoomed:
    // the shared reading session's members follow the active one.
    enum EMagnifierChange { kMagnifierMoved = 0, kMagnifierHidden = 1, kMagnifierSized = 2, kMagnifierZoomed = 3 };
    virtual void MagnifierChanged(IMagnifier& magnifier, int change) { (void)magnifier, (void)change; }
    // A member of a family was sized by the user to a size in toolbar units
    // (its size divided by its unit): every other member takes that size in
    // its own unit.
    virtual void ResizeMagnifierFamily(double width, double height, IMagnifier& resized) {
        (void)width, (void)height, (void)resized;
    }
    virtual void SaveMagnifierSize(double width, double height) { (void)width, (void)height; }
    // The magnification of an enhanced magnifier mode; false when there is
    // no mode of that id.
    virtual bool GetEnhancedMagnifierZoom(int id, double& zoom) {
        (void)id, (void)zoom;
        return false;
    }
    // The outlet of the shared reading session; null without one.
    virtual ICollaborationOutlet* GetCollaborationOutlet() { return nullptr; }
    // The application holds smart-link synchronisation back (while it
    // arranges linked panels itself).
    virtual bool IsSmartLinkSyncSuppressed() const { return false; }
    // Every series of the open document's studies.
    virtual void ForEachDocumentSeries(const std::function<void(CDcvGroup&)>& visit) { (void)visit; }
    // The application's active-tile observers hear of the active panel's
    // first tile after a scroll.
    virtual void OnActiveTileChanged(CImagePanel&) {}
    // The tiles linked to the active panel are looked up again (the active
    // panel moved without selecting its image).
    virtual void RefreshLinkedTiles() {}
    // The "TileMode" player rebinds the image panels of the active pages.
    virtual void RebindImagePanelsOfActivePages() {}
    // Icons 11 and 12 of every image panel of the active pages are redrawn
    // (an offset of a whole frame of reference or series was reset).
    virtual void InvalidateOffsetIcons() {}
    // The panel's close-fullscreen icon: the application's full-screen panel
    // toggles.
    virtual void ToggleFullScreenPanel(CImagePanel&) {}
    // The mouse tool mode goes back to none (0) after a tool was used; the
    // application also drops its interaction (annotation) mode then.
    virtual void SetMouseToolMode(int) {}
    // The wheel over a panel while a drawing tool is chosen: true when the
    // application took it to step the tool (`notches` forward when
    // positive) instead of the stack.
    virtual bool TakeWheelForInteractionMode(int notches) {
        (void)notches;
        return false;
    }
    // A zoom drag withdraws the wheel's permission to step the tool, and
    // gives it back at its end.
    virtual void SetWheelCyclingAllowed(bool allowed) { (void)allowed; }
    // "Settings/KeepCursor": a used tool stays chosen unless Alt is held at
    // the release (off: it goes unless Alt is held).
    virtual bool IsKeepCursor() const { return true; }
    // A mouse action took the right press: the main frame shows no context
    // menu of its own at the release.
    virtual void ClearPendingRightClick() {}
    // A right click on a view in spine labelling mode: the labelling window
    // near a screen point.
    virtual void ShowSpineTool(POINT screen) { (void)screen; }
    // A short right click on a view: its context menu at a screen point.
    virtual void ShowViewContextMenu(HWND view, POINT screen) { (void)view, (void)screen; }
    // The toolbar metrics of the frame a window lies in (the pop-ups of a
    // panel are drawn with them); null when there are none.
    virtual IToolbarMetrics* GetFrameMetrics(HWND window) {
        (void)window;
        return nullptr;
    }
    // The toolbar metrics of the monitor holding a screen point; null when
    // no frame stands on it.
    virtual const IToolbarMetrics* GetMetricsAtPoint(POINT screen) {
        (void)screen;
        return nullptr;
    }
    // A double click on a view: its panel shows that view's image alone, or
    // goes back to its grid when it already does.
    virtual void ToggleFullScreenView(CImagePanel& panel, CTileView* view) {
        (void)view;
        ToggleFullScreenPanel(panel);
    }
    // "Frame/CineAreaSize": the share (percent) of the image's width that
    // each side margin of a view pages the stack on a vertical drag.
    virtual int GetCineAreaPercent() const { return 16; }
    // "Frame/DragAreaSize": the height (percent of the overlay icon size) of
    // the strip along a view's top edge that drags the panel out of its cell.
    virtual int GetDragAreaPercent() const { return 100; }
    // While the layout grid is being edited a left press anywhere on a view
    // drags its panel (no tool takes it).
    virtual bool IsGridEditMode() const { return false; }
    // "SetLockedGridLines": the grid lines (and the scout inset's size) stay
    // where they are unless the grid is being edited.
    virtual bool AreGridLinesLocked() const { return false; }
    // The 3D cursor: a point picked on a view of `from` (patient space, in
    // its image's frame of reference); the other panels show the image
    // nearest it.
    virtual void NavigateToPoint(CImagePanel& from, const std::string& frame, const std::array<double, 3>& point) {
        (void)from, (void)frame, (void)point;
    }
    // A navigation drag (the 3D cursor, a spine label placed) has ended:
    // the point's marks go from every panel, and the peers are told.
    virtual void EndNavigation(CImagePanel& from) { (void)from; }
    // The two-point registration tool: the first point, picked on a panel
    // (patient space, in its image's frame of reference), waits here until
    // the second click; choosing another mouse tool than the pick's drops it.
    struct SRegistrationPick {
        CImagePanel* panel = nullptr;
        // The tile that shows the first point's mark.
        CTileImg* tile = nullptr;
        std::string frame;
        std::array<double, 3> point{};
    };
    virtual const SRegistrationPick* GetRegistrationPick() const { return nullptr; }
    virtual void SetRegistrationPick(const SRegistrationPick& pick) { (void)pick; }
    virtual void ClearRegistrationPick() {}
    // The open document holds a registration between the two frames.
    virtual bool HasSpatialRegistration(const std::string& a, const std::string& b) {
        (void)a, (void)b;
        return false;
    }
    // The second click: frame `from` shifted by `shift` (millimetres) is
    // frame `to`, and back; the document takes both as the user's, and the
    // two panels follow each other from now on. False when nothing was stored.
    virtual bool AddRegistrationTranslation(CImagePanel& first, CImagePanel& second, const std::string& from,
                                            const std::string& to, const std::array<double, 3>& shift) {
        (void)first, (void)second, (void)from, (void)to, (void)shift;
        return false;
    }

    // The window is one of the application's main frames (their pages show
    // image panels of host kind 3).
    virtual bool IsMainFrameWindow(HWND window) const {
        (void)window;
        return false;
    }

    // The open document's spine label groups (null: none). A panel going
    // away takes its labels out of them; a presentation state put on a
    // panel, or taken off, replaces its tiles' own annotations, and the
    // groups come back to the tiles they reach.
    virtual ISpineLabelRegistry* GetSpineLabels() { return nullptr; }

protected:
    ~IImagePanelHost() = default;
};

// A window above image panels that gives them their host kind: a card
// panel answers the display kind of what it shows (-1: none); a frame window
// ends the search upward for one.
class IPanelHostWindow {
public:
    virtual int GetPanelDisplayKind() const { return -1; }
    virtual bool IsFrameWindow() const { return false; }

protected:
    ~IPanelHostWindow() = default;
};

void SetImagePanelHost(IImagePanelHost* host);
IImagePanelHost* GetImagePanelHost();
// The installed host, or one that answers every question with its default.
IImagePanelHost& ImagePanelHostOrDefault();
