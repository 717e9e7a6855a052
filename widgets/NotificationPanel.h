#pragma once
// One notification of the application on the screen: a message under a
// caption, a faint picture of the notification's kind behind the text and
// optionally a progress bar. The panel is passive: it draws, measures
// itself, collapses to a thin strip and back, and asks its owner to remove
// its notification when it is clicked closed, times out or is destroyed.

#include <cstdint>
#include <functional>
#include <string>

#include "widgets/FloatingWindow.h"

class INotificationCallback;
struct STQIcon;

class CTQNotificationPanel : public CTQFloatingWindow {
public:
    static constexpr UINT_PTR kAutoCloseTimer = 2001;

    CTQNotificationPanel(IToolbarMetrics* metrics, uint32_t notificationId);
    ~CTQNotificationPanel() override;

    // Asked at most once, with the notification's id.
    void SetRemoveRequest(std::function<void(uint32_t)> remove) { m_remove = std::move(remove); }
    // The panel fits itself to a new text, progress bar or collapse at once,
    // its top-right corner staying on the anchor.
    void SetMessage(const std::string& text);
    const std::string& GetMessage() const { return m_text; }
    // Kinds 2 and 3 show picture 1425, 4 shows 1426, others 1424.
    void SetKind(int kind);
    int GetKind() const { return m_kind; }
    bool HasKindIcon() const { return m_hasKindIcon; }
    void SetCollapsed(bool collapsed);
    bool IsCollapsed() const { return m_collapsed; }
    void SetClosable(bool closable);
    bool IsClosable() const { return m_closable; }
    void SetCollapsible(bool collapsible) { m_collapsible = collapsible; }
    void SetHasProgress(bool has);
    // Size and place from the content, then paint at once.
    void Refit();
    bool HasProgress() const { return m_hasProgress; }
    void SetProgress(int percent);
    int GetProgress() const { return m_progress; }
    // The panel's top-right corner on the screen.
    void SetAnchorPoint(int x, int y);
    void SetClickCallback(INotificationCallback* callback) { m_callback = callback; }
    // 0 stops the automatic close.
    void SetAutoClose(int milliseconds);
    uint32_t NotificationId() const { return m_id; }
    uint32_t KindPictureId() const { return m_kindPicture; }

    int CalcHeight() override;
    int CalcWidth() override;
    void GetAnchor(HWND parent, int* x, int* y, int* alignment) override;
    void PaintOverlay(gfx::CGraphics& graphics) override;
    void DrawBackground(const SBackgroundPaint& paint) override;
    void Close() override;

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    // The whole panel answers a click: its cursor says so wherever the
    // window would show the arrow.
    bool SetArrowCursor() override;

private:
    void AskRemoval();

    std::string m_text;
    bool m_hasKindIcon = false;
    int m_kind = 5;
    STQIcon* m_icon = nullptr;
    uint32_t m_kindPicture = 0;
    uint32_t m_id;
    int m_anchorX = 0, m_anchorY = 0;
    bool m_closable = true, m_collapsible = true, m_collapsed = false;
    bool m_hasProgress = false;
    int m_progress = 0;
    INotificationCallback* m_callback = nullptr;
    bool m_removalAsked = false;
    std::function<void(uint32_t)> m_remove;
};
