#pragma once
// A small pop-up that opens just above the pointer with the toolbars of a
// context (and optionally a menu body under them). It never takes the
// activation, closes on a press elsewhere in the frame or on a plain item,
// and deletes itself when closed: create it with new.

#include <vector>

#include "platform/WindowObject.h"
#include "widgets/ContainerLayout.h"
#include "widgets/FrameNotifier.h"
#include "widgets/Menu.h"

class CTQContextToolbarContainer : public CWindowObject,
                                   public ITQToolbarContainer,
                                   public IFrameNotify,
                                   public ITQMenuManager {
public:
    static constexpr const char* kClassName = "TQContextToolbarContainer";

    CTQContextToolbarContainer(IToolbarTipping* tipping, IToolbarMetrics* metrics);
    ~CTQContextToolbarContainer() override;

    // menuIds: the items of a menu body under the toolbars, or null.
    bool Create(HWND owner, POINT anchor, const std::vector<int32_t>* menuIds);
    // Sizes and places the pop-up above the anchor inside the work area,
    // and shows it without activation.
    void ShowAt();
    IFrameNotifier* GetNotifier() const { return m_notifier; }

    void DrawBackground(const SBackgroundPaint& paint) override;
    gfx::Color GetBackgroundColor(gfx::Color fill, POINT at) override;
    Position AddToolbar(ITQToolbar* toolbar, int rowStart, int index) override;
    void Layout() override;
    void RemoveAllToolbars() override { DeleteAllToolbars(); }
    bool IsLocked() const override { return true; }
    HWND GetWnd() override { return GetSafeHwnd(); }
    bool HandleItemClick(ITQToolbarItem* item) override;
    bool IsRedrawDeferred() const override;

    void OnFrameClick(CWindowObject* window, const POINT* screen) override;
    void OnFrameActivate(UINT state, HWND other, bool minimized) override;

    void OpenMenu(int, gfx::Color, POINT, bool) override {}
    void CloseMenu() override;
    void GetAnchorRect(RECT* out) override;
    int GetAnchorWidth() override { return 0; }
    CTQMenuBody* GetParentBody() override { return nullptr; }
    CTQMenuBody* GetMenuBody() override { return m_menu; }
    int GetMenuType() override { return 3; }

protected:
    void OnPaint(HDC hdc, const PAINTSTRUCT& ps) override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    bool InsideMenu(HWND hwnd) const;

    CToolbarRowPoints m_rows;
    CTQMenuBody* m_menu = nullptr;  // owned
    POINT m_anchor{0, 0};
    IFrameNotifier* m_notifier = nullptr;
    bool m_closing = false;
};
