#pragma once
// Dims a window while a modal window of the kit is up: an overlay lies
// exactly over it showing the window's own pixels (and those of its visible
// floating windows, which go under the overlay) darker, so the reader still
// sees the image he types about or calibrates; the window is disabled. No
// alpha blending is needed, so the look is the same with or without a
// compositor. Calls nest; the overlay goes with the last modal window that
// asked for it.

#include <memory>
#include <vector>

#include "platform/Graphics.h"
#include "platform/WindowObject.h"

class CTQInactiverWnd : public CWindowObject {
public:
    static constexpr const char* kClassName = "TQInactiveWnd";
    // What a dimmed pixel keeps of each channel, out of 255.
    static constexpr int kDimLevel = 90;
    static uint32_t Dim(uint32_t rgb);
    bool Create(HWND covered, const RECT& screen);
    const std::vector<HWND>& OwnedWindows() const { return m_owned; }

protected:
    void OnPaint(HDC hdc, const PAINTSTRUCT& ps) override;

private:
    HWND m_covered = nullptr;
    std::vector<HWND> m_owned;
    // The covered pixels as they were when the cover came, dimmed.
    std::unique_ptr<gfx::CBitmap> m_dimmed;
};

class CTQInactiveWnd {
public:
    virtual ~CTQInactiveWnd();
    // true adds a cover (the first makes the overlay), false takes one away
    // (the last removes it). A false without a matching true changes nothing.
    virtual void SetInactive(bool inactive);
    // From the covered window's WM_MOVE, WM_SIZE and WM_SHOWWINDOW handlers.
    void OnOwnerMoved(int x, int y);
    void OnOwnerSized(int cx, int cy);
    void OnOwnerShown(bool shown);

    void SetCoveredWindow(CWindowObject* window) { m_covered = window; }
    int GetInactiveCount() const { return m_count; }
    CTQInactiverWnd* GetOverlay() const { return m_overlay.get(); }

private:
    void FollowVisibility(bool coveredVisible);

    std::unique_ptr<CTQInactiverWnd> m_overlay;
    CWindowObject* m_covered = nullptr;  // not owned
    int m_count = 0;
    bool m_wasTopmost = false;
};
