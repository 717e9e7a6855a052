#pragma once
// CCardFrame: a floating frame that shows one content panel beside the main
// frames (the information, report, patient-folder and transcription frames).
// It is made hidden, placed from its stored "WindowPos" (kept only when its
// caption band lies on a main frame's work area), shown and hidden instead of
// destroyed, can be kept on top, tells its pop-ups of clicks as a main frame
// does, and in a collaboration session refuses closes and keep-on-top
// changes that need control. No system caption exists here, so the frame
// draws a small caption band of its own and is moved by it.
// CInfoFrame is the information panel's frame ("InfoPanel", version
// "330103").

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "layout/CardPanel.h"
#include "platform/WindowObject.h"
#include "settings/InputData.h"
#include "widgets/FrameNotifier.h"
#include "widgets/InactiveWnd.h"

class CInfoPanel;
class CProfileAccess;
class CTQChoiceMenu;
class CTileImg;
class IToolbarMetrics;

// What a card frame needs of the application; the defaults answer for a
// viewer without collaboration.
class ICardFrameHost {
public:
    virtual ~ICardFrameHost() = default;
    // Whether this viewer may act in a running collaboration session (true
    // without one), and whether a session is joined (state 4).
    virtual bool HasCollaborationControl() { return true; }
    virtual bool InCollaborationSession() { return false; }
    // A plain message box (caption string id, text).
    virtual void ShowMessage(int captionId, const std::string& text) { (void)captionId, (void)text; }
    virtual void FocusKey(char letter) { (void)letter; }
    virtual void SelectInputTargetFromPanel(HWND frame) { (void)frame; }
    virtual bool IsExiting() { return false; }
    // The information frame is being shown: the application tells its panel
    // the active view changed (the default: the frame's own panel is told).
    virtual bool RefreshInfoPanel() { return false; }
    // The work areas of the main frames' placement records.
    virtual std::vector<RECT> MainFrameWorkAreas() { return {}; }
    // WM_SETCURSOR and WM_QUERYENDSESSION as the main frames answer them.
    virtual bool HoldsWaitCursor() { return false; }
    virtual LRESULT QueryEndSession() { return TRUE; }
    // Right clicks, as the main frames have them: a modal dialog or box
    // takes none; the press is noted (windows that use the right button
    // themselves clear it), and its release opens the context menu of the
    // window under the cursor.
    virtual bool IsModalOpen() { return false; }
    virtual void SetPendingRightClick(bool pending) { (void)pending; }
    virtual bool PendingRightClick() { return false; }
    virtual void ShowContextMenu(HWND window, POINT screen) { (void)window, (void)screen; }
    // The shared session's control, asked for when another viewer has it
    // (true without a session).
    virtual bool CheckCollaborationControl() { return HasCollaborationControl(); }
    // The viewer goes to standby (its documents close first); false when it
    // did not (a document refused to close).
    virtual bool EnterStandby() { return false; }
    // Opens the context toolbar of the toolbar definition and pop-up menu
    // definition for `view` at the cursor, sized by `metrics`; false when
    // none opened.
    virtual bool ShowContextToolbar(HWND view, const IToolbarMetrics* metrics, int definition, int popup) {
        (void)view, (void)metrics, (void)definition, (void)popup;
        return false;
    }
    // A frame's own shortcut table joins the active ones while the frame
    // is active (the report frame's table 4).
    virtual void SetShortcutTableActive(int tableId, bool active) { (void)tableId, (void)active; }
    // The toolbar metrics of the monitor that holds `frame` now (null: the
    // application gives none).
    virtual const IToolbarMetrics* MetricsFor(HWND frame) {
        (void)frame;
        return nullptr;
    }
    // The ids a card frame does not take: the application's command map.
    virtual bool RunMappedCommand(UINT id) {
        (void)id;
        return false;
    }
};

// Commands of the card frames (WM_COMMAND).
constexpr UINT kCmdKeepOnTop = 33000, kCmdCloseCard = 33010, kCmdCancelMenu = 32990;
// String 40122, shown with caption 40100.
extern const char* const kCollaborationKeepOnTopText;

class CCardFrame : public CWindowObject, public CFrameNotifier, public CTQInactiveWnd, public ICardPanelFrame {
public:
    static constexpr int kMinTrackWidth = 400, kMinTrackHeight = 300;

    // `collaborative`: the panel takes part in collaboration sessions.
    CCardFrame(char focusKey, std::string section, CProfileAccess* profile, ICardFrameHost* host,
               bool collaborative = false);
    ~CCardFrame() override;

    // The window, hidden, on `rect`.
    bool Create(const RECT& rect, HWND owner = nullptr);
    // The stored placement when its caption band lies on a main frame,
    // else `defaultRect`; the frame stays hidden.
    void RestorePlacement(const RECT& defaultRect);
    // Where the frame stands without a stored placement; the frame factory
    // offers `requested`, which a kind of frame may replace with its own.
    virtual RECT DefaultPlacement(const RECT& requested) const { return requested; }
    // Writes "WindowPos" (and the frame's state); without force only a
    // visible frame that is not minimised does.
    bool SavePlacement(bool force);
    virtual void Hide();
    virtual void Show();
    void SetCaption(const std::string& text) override;
    // A press in the frame's panel: a hidden frame shows, and the frame comes
    // to the foreground as the dictation's input target.
    void ActivateFromPanel() override;
    const std::string& Caption() const { return m_caption; }
    void SetTopmost(bool on, bool activate);
    bool IsTopmostFrame() const;
    void SetHideOnDeactivate(bool hide) { m_hideOnDeactivate = hide; }
    bool IsActiveFrame() const { return m_active != 0; }
    bool VersionMatches() const { return m_versionMatches != 0; }
    const std::string& Section() const { return m_section; }
    char FocusKey() const { return m_focusKey; }
    int CaptionHeight() const;
    // Lays out what the frame shows below its caption band, now and on every
    // size change (the area in client coordinates).
    void SetContentLayout(std::function<void(const RECT& area)> layout);
    RECT ContentArea() const;

    // IFrameNotifier
    HWND GetFrameWnd() override { return GetSafeHwnd(); }

    // The context menu the frame asks for (see ContextMenuIdForFrame).
    int ContextMenuId() const { return m_menuId; }
    void SetContextMenuId(int id) { m_menuId = id; }
    // The frame's own menu at a screen point: "Keep on top" and "Close",
    // then "Cancel"; the pick runs once the menu has gone. `view` is the
    // window the right click was in; the menu id picks nothing here.
    virtual void ShowContextMenu(int menuId, HWND view, POINT screen, IToolbarMetrics* metrics);
    // While ShowContextMenu's menu runs: that menu (null otherwise).
    CTQChoiceMenu* OpenMenu() const { return m_openMenu; }
    // The message loop's look at a message for a window inside a card
    // frame: right presses and clicks (never swallowed).
    static bool PreTranslateCardMessage(MSG& msg);

protected:
    // Hooks of derived frames.
    // Places what a derived frame shows above the content (its toolbars)
    // and answers the area left for the content.
    virtual RECT PlaceBands(const RECT& area) { return area; }
    virtual void SaveFrameState(bool visible) { (void)visible; }
    virtual void OnHide() {}
    virtual void OnShown() {}
    virtual std::string VersionText() const { return {}; }

    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnPaint(HDC hdc, const PAINTSTRUCT& ps) override;
    bool OnEraseBkgnd(HDC) override { return true; }
    void OnLButtonDown(WPARAM keys, POINT p) override;
    void OnMouseMove(WPARAM keys, POINT p) override;
    void OnLButtonUp(WPARAM keys, POINT p) override;
    void OnCaptureChanged(HWND gaining) override;

    CProfileAccess* m_profile;
    ICardFrameHost m_noHost;
    ICardFrameHost* m_host;
    std::string m_section;
    int m_versionMatches = 0;

    // The frame's commands (its menu's, WM_COMMAND's).
    virtual void OnCommand(UINT id);
    // The card's close: a shown frame hides and hands on the focus by its key.
    void CloseCard();

private:
    bool MayAct();

    char m_focusKey;
    bool m_collaborative;
    std::string m_caption;
    int m_active = 0;
    int m_hideOnDeactivate = 0;
    bool m_dragging = false;
    POINT m_anchor{};
    int m_menuId = 130;
    CTQChoiceMenu* m_openMenu = nullptr;
    std::function<void(const RECT&)> m_contentLayout;
};

class CInfoFrame final : public CCardFrame {
public:
    static constexpr const char* kSection = "InfoPanel";
    static constexpr const char* kVersion = "330103";

    CInfoFrame(CProfileAccess* profile, ICardFrameHost* host, const IToolbarMetrics* metrics = nullptr);
    ~CInfoFrame() override;
    // Made hidden on its default rectangle, or its stored one, with the
    // information panel as its content.
    bool Create(const RECT& primaryWork, HWND owner = nullptr);
    // The current-tile value the panel follows (null: none).
    void BindActiveTile(SInputData<CTileImg*>* tile);
    CInfoPanel* Panel() const { return m_panel.get(); }
    // The panel lists the active view's image again (cleared, refilled
    // after its delay), also while the frame is still hidden.
    void RefreshPanel();
    // (0, 0, 720, 500), or the primary work area less 100 left and right and
    // 130 top and bottom, less 160 more on the right and 100 at the bottom,
    // at least 720 by 500.
    static RECT DefaultRect(const RECT* primaryWork);

protected:
    void SaveFrameState(bool visible) override;
    std::string VersionText() const override { return kVersion; }
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    const IToolbarMetrics* m_metrics;
    std::unique_ptr<CInfoPanel> m_panel;
};
