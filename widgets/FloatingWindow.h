#pragma once
// The kit's dialog window: a floating toolbar whose controls are declared
// (CUIControlContainer), drawn with a caption tab and a thin frame, movable by
// its caption, with an optional close button, able to run modally through
// the application's modal bracket. It carries frame listeners of its own so
// that pop-ups opened from it hear of its clicks, and it can be covered by
// the inactive overlay while a window it opened runs modally.

#include <memory>
#include <string>

#include "widgets/FloatingToolbar.h"
#include "widgets/FrameNotifier.h"
#include "widgets/InactiveWnd.h"
#include "widgets/UIControlContainer.h"

class CTQFloatingWindow : public CTQFloatingToolbar, public CUIControlContainer, public CFrameNotifier,
                          public CTQInactiveWnd {
public:
    static constexpr const char* kClassName = "TQFloatingWindow";
    // Creation flags.
    enum : int { kMovable = 1, kResizable = 2, kCloseButton = 4, kPinButton = 8, kWideCaption = 16 };
    static constexpr int32_t kCloseItemId = 959;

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
    virtual void OnCloseCommand();
    // Shows the window and runs until EndModalLoop; the parent is blocked
    // meanwhile. Answers the modal result.
    virtual int DoModal();
    int GetModalResult() const { return m_modalResult; }
    // Ends a modal run with IDCANCEL.
    virtual void Close();
    void EndModalLoop(int result);

    // Units.
    float GetCaptionRatio() const { return m_captionRatio; }
    float GetTopOffset() const override { return m_captionRatio + m_topGap; }
    float GetMargin() const override { return m_margin; }

    // CUIControlContainer
    ITQToolbarItem* CreateItemWidget(SUIItemData& item, float width, float height, float x, float y) override;
    IToolbarMetrics* GetMetrics() override { return m_metrics; }

    // ITQToolbar
    int AllocItemRect(float widthUnits, float heightUnits, RECT* out) override;
    void DrawBackground(const SBackgroundPaint& paint) override;
    gfx::Color GetBackgroundColor(gfx::Color fill, POINT at) override;

    // IFrameNotifier
    HWND GetFrameWnd() override { return GetSafeHwnd(); }

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnPaint(HDC hdc, const PAINTSTRUCT& ps) override;
    void OnMouseMove(WPARAM flags, POINT pt) override;
    void OnLButtonDown(WPARAM flags, POINT pt) override;
    void OnLButtonUp(WPARAM flags, POINT pt) override;
    void OnCaptureChanged(HWND gaining) override;
    void LayoutCaption();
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
    int m_dragState = 0;  // 0 none, 1 moving
    POINT m_lastPoint{0, 0};
    POINT m_windowPos{0, 0};
    RECT m_placed{};  // the rectangle CreateItemWidget prepared for the next item
    std::unique_ptr<SUIItemData> m_closeItem;
    ITQToolbarItem* m_closeButton = nullptr;
};
