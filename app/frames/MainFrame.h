#pragma once
// CQVMainFrm: the top-level window of one used monitor. From top to bottom:
// the study-view strip in place of a system caption (one unit high), the
// frame's toolbars, and the splitter with the thumbnail pane and the grid
// view of the monitor's page. The frame draws its own border (left, right
// and bottom bands while not maximised), keeps its placement as "WindowPos"
// under its window name, keeps to its monitor (and, with the monitor split
// into cells, to its cell), and minimises and restores together with the
// other main frames.

#include <memory>
#include <string>
#include <vector>

#include "app/frames/FrameFactory.h"
#include "layout/ThumbnailTree.h"
#include "platform/WindowObject.h"
#include "widgets/FrameNotifier.h"
#include "widgets/InactiveWnd.h"

class CFrameStrip;
class CGridCell;
class CGridCollection;
class CProfileAccess;
class CQVClient;
class CQVSplitterWnd;
class ICellPanelFactory;
class IFrameToolbars;
class IFrameToolbarSource;
class ICardFrameHost;
class IDisplayBoardLibrary;
class IStudyViewList;
class CStudyViewTabs;
class IMainFrameHost;
class IToolbarMetrics;

// The smallest size a user can drag a frame to.
constexpr int kMinFrameWidth = 800, kMinFrameHeight = 600;

// Pop-ups hear of clicks anywhere in the frame through its frame notifier;
// while a modal window runs the frame lies under the kit's inactive overlay.
class CQVMainFrm final : public CWindowObject,
                         public CFrameNotifier,
                         public CTQInactiveWnd {
public:
    struct SContext {
        CProfileAccess* profile = nullptr;
        CGridCollection* collection = nullptr;
        ICellPanelFactory* panels = nullptr;
        IMainFrameHost* host = nullptr;
        IFrameToolbarSource* toolbars = nullptr;
        // The card frames' link to the application (null: no collaboration).
        ICardFrameHost* cards = nullptr;
        // The document manager's study views, shown as the strip's tabs.
        IStudyViewList* studyViews = nullptr;
        // The display-board library (null: none, as on this platform).
        IDisplayBoardLibrary* board = nullptr;
        // Every main frame, this one included; not owned.
        const std::vector<CQVMainFrm*>* group = nullptr;
        // The series of the study on screen, for the thumbnail pane (null: an empty pane).
        IThumbnailSource* thumbnails = nullptr;
    };

    CQVMainFrm(const SFrameRequest& request, const SContext& context);
    ~CQVMainFrm() override;

    // The window, hidden, on the request's rectangle; false when the window
    // or its grid view cannot be made.
    bool Create();

    // "MasterFrame" or "SlaveFrame<index>".
    const std::string& WindowName() const { return m_windowName; }
    int FrameIndex() const { return m_index; }
    int PageNumber() const { return m_pageNumber; }
    bool IsSplitMode() const { return m_split; }
    const RECT& WorkRect() const { return m_work; }

    // The frame stands on a new rectangle (its monitor's work area or its
    // cell) with new metrics.
    void Placed(const RECT& work, UINT dpi, const IToolbarMetrics* metrics);
    // The record's page number changed (a monitor was enabled or switched
    // off); with the monitors in use (> 0) the page strip follows them.
    void UpdatePageNumber(int pageNumber, int monitorsInUse = 0);
    // Applies the stored placement; hidden keeps the frame hidden.
    void ApplyPlacement(bool hidden);
    // Writes "WindowPos" when the frame is visible and not minimised.
    bool SavePlacement();
    // Reads "WindowPos" into the stored placement.
    void RestoreSavedPlacement();
    const WINDOWPLACEMENT& StoredPlacement() const { return m_placement; }
    bool ShownOnce() const { return m_shownOnce; }

    // The window text: the product name, then " - " and the text when there
    // is one (patient names and progress, in any script).
    void SetTitleSuffix(const std::string& text);
    // Restored when minimised and put on top without activation (a request
    // from another program arrived).
    void BringToTop();

    // The width of the border bands (0 while maximised).
    int BorderWidth() const;
    int StripHeight() const;
    CFrameStrip* Strip() const { return m_strip.get(); }
    CStudyViewTabs* StudyTabs() const { return m_studyTabs.get(); }
    CQVSplitterWnd* Splitter() const { return m_splitter.get(); }
    CQVClient* Client() const;
    // Where the toolbars may go and where the splitter stands, in client coordinates.
    RECT ToolbarArea() const { return m_toolbarArea; }
    // Null for a frame made without toolbars.
    IFrameToolbars* Toolbars() const { return m_toolbars.get(); }
    RECT SplitterArea() const { return m_splitterArea; }
    void RecalcLayout();
    // One extra window the frame owns (the image-enhancement dialog uses it):
    // a new one destroys the one before; the frame destroys it with itself.
    void SetAttachedWindow(std::unique_ptr<CWindowObject> window);
    CWindowObject* AttachedWindow() const { return m_attached.get(); }
    // The window that owns a dialog opened from this frame: the panel of the
    // page's zoomed cell when there is one, else the frame.
    HWND GetDialogOwnerWindow() const;
    // The cell of the shown page under a screen point: the page's zoomed
    // cell when it has one, else the cell whose lines enclose the point's
    // fractions of the page; null outside the page or without one.
    CGridCell* HitTestPanelAt(POINT screen) const;
    // The cell under a screen point on the page of the main frame on top
    // there (thumbnails drop into it); none over other windows.
    static CGridCell* CellAtScreenPoint(POINT screen);
    // The active cell of the page this frame shows (else its first cell).
    CGridCell* ActiveCell();
    // WM_NCHITTEST: the border bands size the frame (left, right, bottom and
    // the bottom corners); the rest is client area.
    LRESULT HitTest(POINT screen) const;

    static CQVMainFrm* FromWindow(HWND hwnd);
    // WM_QUERYENDSESSION, shared with the card frames: the first window of
    // the viewer to hear it has the host end the viewer and answers whether
    // it may; every later one answers TRUE.
    static LRESULT QueryEndSession(IMainFrameHost* host);

    // What the frame does with a message bound for a window inside it before
    // dispatch: held-down function keys, and digits, letters and keypad keys
    // with Ctrl or Alt, do not repeat; a right press waits for its release
    // to open the context menu; a middle press leaves layout edit mode; the
    // user's activity is noted. True when the message is swallowed.
    bool PreTranslateMessage(MSG& msg);
    // The walk up from the message's window to the main frame holding it
    // (the application's framework step); false outside every main frame.
    static bool PreTranslateFrameMessage(MSG& msg);

    // IFrameNotifier
    HWND GetFrameWnd() override { return GetSafeHwnd(); }

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnPaint(HDC hdc, const PAINTSTRUCT& ps) override;
    bool OnEraseBkgnd(HDC) override { return true; }
    void OnSize(UINT kind, int cx, int cy) override;

private:
    void OnSysCommand(WPARAM command);
    // WM_COMMAND: the report, card-frame, standby, calibration and
    // dictation-engine commands go to the application.
    void OnCommand(UINT id);
    // Whether a display board drives the frame's monitor; the host is told.
    void QueryBoard();
    void ShowFromGroupMinimise();

    SContext m_context;
    int m_index;
    int m_pageNumber;
    bool m_split;
    RECT m_work;
    UINT m_dpi;
    const IToolbarMetrics* m_metrics;
    std::string m_windowName;
    WINDOWPLACEMENT m_placement;
    UINT m_hiddenShowCmd = 0;  // the show command kept while hidden
    bool m_shownOnce = false;
    bool m_holdsCineSpeed = false;
    int m_thumbnails = 1;
    std::unique_ptr<CFrameStrip> m_strip;
    std::unique_ptr<CStudyViewTabs> m_studyTabs;
    std::unique_ptr<IFrameToolbars> m_toolbars;
    std::unique_ptr<CQVSplitterWnd> m_splitter;
    RECT m_toolbarArea{}, m_splitterArea{};
    std::unique_ptr<CWindowObject> m_attached;
};
