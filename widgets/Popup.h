#pragma once
// Short-lived pop-ups that offer a few items next to where the user clicked.
// A pop-up is a menu body that holds its own items through a mini container,
// shows itself without taking the activation, and deletes itself when the
// user presses anywhere else in the frame, when the frame is deactivated or
// when a plain item is chosen. The modal kind runs its own loop until it
// closes and is itself the frame notifier of pop-ups opened from it.

#include <functional>

#include "settings/ReferencedObject.h"
#include "widgets/FrameNotifier.h"
#include "widgets/Menu.h"

class ITQMiniToolbarContainerOwner {
public:
    virtual bool HandleItemClick(ITQToolbarItem* item) = 0;
    virtual HWND GetWnd() = 0;
    virtual bool IsRedrawDeferred() const = 0;
    virtual void DrawBackground(const SBackgroundPaint& paint) = 0;
    virtual gfx::Color GetBackgroundColor(gfx::Color fill, POINT at) = 0;

protected:
    ~ITQMiniToolbarContainerOwner() = default;
};

// The smallest container: it holds no rows of its own and hands every
// question back to its owner. Always locked.
class CTQMiniToolbarContainer : public ITQToolbarContainer {
public:
    CTQMiniToolbarContainer(IToolbarMetrics* metrics, ITQMiniToolbarContainerOwner* owner);
    IToolbarTipping& Tipping() { return m_ownTipping; }

    void DrawBackground(const SBackgroundPaint& paint) override { m_owner->DrawBackground(paint); }
    gfx::Color GetBackgroundColor(gfx::Color fill, POINT at) override { return m_owner->GetBackgroundColor(fill, at); }
    HWND GetWnd() override { return m_owner->GetWnd(); }
    bool HandleItemClick(ITQToolbarItem* item) override { return m_owner->HandleItemClick(item); }
    bool IsRedrawDeferred() const override { return m_owner->IsRedrawDeferred(); }
    Position AddToolbar(ITQToolbar*, int, int) override { return nullptr; }
    void Layout() override {}
    void RemoveAllToolbars() override {}
    bool IsLocked() const override { return true; }

private:
    ITQMiniToolbarContainerOwner* m_owner;
    IToolbarTipping m_ownTipping;
};

// The top-to-bottom gradient of pop-ups: light at the top to the mean of the
// light and dark background at the bottom.
gfx::Color PopupGradientColor(const IToolbarMetrics& metrics, int y, int height);

class CTQPopUpWindow : public CTQMenuBody, public ITQMiniToolbarContainerOwner, public IFrameNotify, public CReferencedObject {
public:
    CTQPopUpWindow(int kind, IToolbarMetrics* metrics);
    ~CTQPopUpWindow() override;

    // Creates the hidden window under the rectangle's bottom-left corner;
    // the caller adds items, then shows it.
    bool TrackAtPoint(HWND parent, const RECT& screen);
    // Shows it without activation; the first time it registers with the
    // frame notifier of its parent chain.
    void ShowNoActivate();
    // Runs when the pop-up closes without a choice (a press outside, the
    // parent destroyed); choosing an item clears it first.
    void SetCloseCommand(std::function<void()> command) { m_closeCommand = std::move(command); }
    bool IsClosing() const { return m_closing; }
    IFrameNotifier* GetNotifier() const { return m_notifier; }

    // ITQToolbar / ITQMiniToolbarContainerOwner
    bool HandleItemClick(ITQToolbarItem* item) override;
    HWND GetWnd() override { return GetSafeHwnd(); }
    bool IsRedrawDeferred() const override;
    void DrawBackground(const SBackgroundPaint& paint) override;
    gfx::Color GetBackgroundColor(gfx::Color fill, POINT at) override;

    // IFrameNotify
    void OnFrameClick(CWindowObject* window, const POINT* screen) override;
    void OnFrameActivate(UINT state, HWND other, bool minimized) override;

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    // Message 0xA000.
    virtual void Close();
    bool Contains(HWND hwnd) const;
    void Unregister();

    CTQMiniToolbarContainer m_mini;
    IFrameNotifier* m_notifier = nullptr;
    bool m_closing = false;
    bool m_deleting = false;
    std::function<void()> m_closeCommand;
};

class CTQModalPopUpWindow : public CTQPopUpWindow, public CFrameNotifier {
public:
    explicit CTQModalPopUpWindow(IToolbarMetrics* metrics) : CTQPopUpWindow(kBodyContext, metrics) {}
    // Shows the pop-up and runs a loop until it closes; 1 when it closed
    // (the object stays: the caller deletes it, also when the window was
    // destroyed from outside, which ends the loop with 0).
    int DoModal();
    HWND GetFrameWnd() override { return GetSafeHwnd(); }

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void Close() override;

private:
    bool m_running = false;
    int m_result = 0;
};
