#pragma once
// The kit's dialog window: a floating toolbar whose controls are declared
// (CUIControlContainer), drawn with a caption tab and a thin frame, movable by
// its caption, resizable by its borders within size limits, with optional
// close and pin buttons, see-through at rest when asked, able to run modally
// through the application's modal bracket. Its picture is kept in a back
// buffer and drawn anew only when its content or size changed. It carries frame listeners of its own so
// that pop-ups opened from it hear of its clicks, and it can be covered by
// the inactive overlay while a window it opened runs modally.

#include <memory>
#include <string>

#include "platform/Graphics.h"

#include "widgets/FloatingToolbar.h"
#include "widgets/FrameNotifier.h"
#include "widgets/InactiveWnd.h"
#include "widgets/UIControlContainer.h"
#include "widgets/WidgetServices.h"

class CTQFloatingWindow : public CTQFloatingToolbar, public CUIControlContainer, public CFrameNotifier,
                          public CTQInactiveWnd, public IKitModalWindow {
public:
    static constexpr const char* kClassName = "TQFloatingWindow";
    // Creation flags.
    enum : int { kMovable = 1, kResizable = 2, kCloseButton = 4, kPinButton = 8, kWideCaption = 16 };
    static constexpr int32_t kCloseItemId = 959;
    // The pin button's pictures: not pinned, pinned.
    static constexpr uint32_t kUnpinnedIcon = 1631, kPinnedIcon = 1630;
    // What a press on the border would size.
    enum EZone : int { kNoZone, kLeft, kRight, kTop, kBottom, kTopLeft, kBottomRight, kBottomLeft, kTopRight };

    explicit CTQFloatingWindow(IToolbarMetrics* metrics);
    ~CTQFloatingWindow() override;

    // Sizes the window (CalcWidth, CalcHeight), places it over the parent
    // (CalcWindowRect) and creates it hidden, owned by the parent.
    bool Create(HWND parent, int flags);
    void SetTitle(const std::string& title) { m_title = title; }
    const std::string& GetTitle() const { return m_title; }
    void SetWindowId(int id) { m_windowId = id; }
    int GetWindowId() const { return m_windowId; }
    int GetFlags() const { return m_flags; }
    bool IsActive() const { return m_active; }
    bool IsRunningModal() const { return m_running; }
    // The close button's widget (null without flag 4).
    ITQToolbarItem* GetCloseButton() const { return m_closeButton; }
    // The pin button's widget (null without flag 8) and its value.
    ITQToolbarItem* GetPinButton() const { return m_pinButton; }
    bool IsPinned() const { return m_pinItem && m_pinItem->value.GetValue() == 1; }

    // Size limits in units; a maximum of -1 is none. Create replaces the
    // minima by what the window's controls need.
    void SetSizeLimits(float minWidth, float maxWidth, float minHeight, float maxHeight);
    float GetMinWidthUnits() const { return m_minWidth; }
    float GetMinHeightUnits() const { return m_minHeight; }
    // The window's alpha while the pointer is elsewhere (255: opaque).
    void SetRestAlpha(int alpha);
    int GetRestAlpha() const { return m_restAlpha; }
    // The border zone under the pointer (or being dragged).
    int GetResizeZone() const { return m_zone; }
    // Places the window again over its parent (after its content changed
    // its size) and draws it anew at once.
    void Recenter();
    // How often the picture was drawn anew into the back buffer.
    int BackBufferBuilds() const { return m_backBuilds; }

    // Draws over the frame and caption.
    virtual void PaintOverlay(gfx::CGraphics& graphics) { (void)graphics; }
    // Window height and width in pixels.
    virtual int CalcHeight();
    virtual int CalcWidth();
    // The point the window centres on: the middle of the parent (of its
    // monitor's work area when it is minimised or has no window), alignment 0.
    virtual void GetAnchor(HWND parent, int* x, int* y, int* alignment);
    // The window's rectangle on the screen, pushed inside its monitor.
    virtual void CalcWindowRect(HWND parent, RECT* out);
    // Shows the arrow of the application's cursor table; true when handled.
    virtual bool SetArrowCursor();
    virtual void OnCloseCommand();
    // Pinned: the window stays above others.
    virtual void OnPinCommand();
    // Shows the window and runs until EndModalLoop, through the kit's modal
    // runner (WidgetServices().RunModalWindow); the parent is blocked
    // meanwhile. Answers the modal result.
    virtual int DoModal();
    int GetModalResult() const { return m_modalResult; }
    // Shows the window beside its parent without a loop of its own: the
    // parent and the rest of the program stay usable. The run ends as a
    // modal one does (EndModalLoop, Close, 41028): the window hides at once
    // and OnModelessEnded follows from the queue, outside the handler that
    // ended it, so the window may take itself apart there.
    bool ShowModeless();
    bool IsModeless() const { return m_modeless; }
    // Ends a modal run with IDCANCEL.
    virtual void Close();
    void EndModalLoop(int result) override;

    // IKitModalWindow
    HWND ModalWindow() override { return GetSafeHwnd(); }
    HWND ModalOwner() override;
    int ModalWindowId() override { return m_windowId; }
    int RunOwnLoop() override;

    // Units.
    float GetCaptionRatio() const { return m_captionRatio; }
    float GetTopOffset() const override { return m_captionRatio + m_topGap; }
    float GetMargin() const override { return m_margin; }

    // CUIControlContainer
    ITQToolbarItem* CreateItemWidget(SUIItemData& item, float width, float height, float x, float y) override;
    IToolbarMetrics* GetMetrics() override { return m_metrics; }
    CTQBaseToolbar* GetOwnerWindow() override { return this; }

    // ITQToolbar
    int AllocItemRect(float widthUnits, float heightUnits, RECT* out) override;
    void DrawBackground(const SBackgroundPaint& paint) override;
    gfx::Color GetBackgroundColor(gfx::Color fill, POINT at) override;

    // IFrameNotifier
    HWND GetFrameWnd() override { return GetSafeHwnd(); }

protected:
    // A modeless run ended with the result.
    virtual void OnModelessEnded(int result) { (void)result; }
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnPaint(HDC hdc, const PAINTSTRUCT& ps) override;
    void OnMouseMove(WPARAM flags, POINT pt) override;
    void OnLButtonDown(WPARAM flags, POINT pt) override;
    // A right or middle press on the window itself reaches its listeners
    // too (a pop-up of the window closes), then goes on as usual.
    void OnRButtonDown(WPARAM flags, POINT pt) override;
    void OnMButtonDown(WPARAM flags, POINT pt) override;
    void OnLButtonUp(WPARAM flags, POINT pt) override;
    void OnCaptureChanged(HWND gaining) override;
    void OnMouseLeave() override;
    void OnTimer(UINT_PTR id) override;
    bool OnSetCursor(HWND window, UINT hit, UINT message) override;
    void LayoutCaption();
    // Frame, caption, title and overlay, as the back buffer keeps them.
    void PaintWindow(gfx::CGraphics& graphics);
    // What a press at the client point would start (0 nothing, 1 move, 2
    // size) and the border zone under it.
    int HitTest(POINT pt, int* zone) const;
    // The cursor of the zone under the pointer, else the arrow.
    bool ShowZoneCursor();
    void SizeTo(POINT screen);
    void SetLayeredAlpha(int alpha);
    // The grid's room follows the window's size; controls in cells follow it.
    void UpdateLayoutArea();
    int CaptionIndent() const;
    void TellListenersOfClick(CWindowObject* window, POINT screen);

    std::string m_title;
    int m_windowId = -1;
    int m_flags = 0;
    bool m_active = false;
    float m_captionRatio = 0.85f, m_topGap = 0.1f, m_margin = 0.5f, m_bottomGap = 0.1f;
    int m_modalResult = 0;
    bool m_running = false;
    bool m_modeless = false;  // shown by ShowModeless and not ended yet
    int m_dragState = 0;  // 0 none, 1 moving, 2 sizing
    int m_hit = 0;        // what a press would start: 0 nothing, 1 move, 2 size
    int m_zone = kNoZone;
    float m_borderZone = 0.25f;
    float m_minWidth = 7.0f, m_maxWidth = -1.0f, m_minHeight = 3.0f, m_maxHeight = -1.0f;
    int m_restAlpha = 255, m_shownAlpha = 255;
    bool m_leaveTracked = false;
    bool m_backDirty = true;
    int m_backBuilds = 0;
    std::unique_ptr<gfx::CBitmap> m_backBuffer;
    POINT m_lastPoint{0, 0};
    POINT m_windowPos{0, 0};
    POINT m_grabOffset{0, 0};  // pointer minus the edges a size drag moves
    RECT m_placed{};  // the rectangle CreateItemWidget prepared for the next item
    std::unique_ptr<SUIItemData> m_closeItem;
    ITQToolbarItem* m_closeButton = nullptr;
    std::unique_ptr<SUIItemData> m_pinItem;
    ITQToolbarItem* m_pinButton = nullptr;
};
