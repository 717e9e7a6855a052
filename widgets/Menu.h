#pragma once
// The kit's self-drawn menus. A menu body is a borderless pop-up toolbar of
// ordinary item widgets in a column (or a row, for a toolbar's overflow
// strip), framed on every side but where it touches what opened it. Whatever
// opens a body is its menu manager: the body asks it for its anchor and tells
// it when the whole menu must close. The menu button is the manager inside
// toolbars: it opens its body under itself, switches to a neighbouring menu on
// hover while one is open, cascades side submenus from bodies, and closes on
// a press anywhere else in its frame.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "widgets/BaseToolbar.h"
#include "widgets/Button.h"
#include "widgets/FrameNotifier.h"

class CTQMenuBody;

// Asks a kit pop-up, menu body or self-closing container to close.
constexpr UINT kCloseKitPopupMessage = 0xA000;

class ITQMenuManager {
public:
    virtual void OpenMenu(int type, gfx::Color background, POINT screen, bool registerWithFrame) = 0;
    virtual void CloseMenu() = 0;
    virtual void GetAnchorRect(RECT* out) = 0;
    virtual int GetAnchorWidth() = 0;
    virtual CTQMenuBody* GetParentBody() = 0;
    virtual CTQMenuBody* GetMenuBody() = 0;
    virtual int GetMenuType() = 0;

protected:
    ~ITQMenuManager() = default;
};

// Menu types: the body kind they open and its display flags.
enum EMenuType { kMenuDropDown = 0, kMenuSide = 1, kMenuStrip = 2 };
// Body kinds.
enum EMenuBodyKind { kBodyDropDown = 0, kBodySide = 1, kBodyStrip = 2, kBodyContext = 3 };

class CTQMenuBody : public CTQBaseToolbar {
public:
    static constexpr const char* kClassName = "TQMenuBody";

    CTQMenuBody(int kind, ITQToolbarContainer* container, IToolbarMetrics* metrics = nullptr);
    ~CTQMenuBody() override;

    // Creates the window hidden and fills it; the caller shows it without
    // activation. Ids below 1 are separators. itemWidth < 0: automatic.
    bool Create(HWND parent, ITQMenuManager* owner, gfx::Color background, POINT screen, const std::vector<int32_t>& ids,
                int displayFlags, float itemWidth);
    void AddSeparator();
    // Places the window by the anchor, inside the work area of its monitor.
    void Reposition();

    int GetKind() const { return m_kind; }
    ITQMenuManager* GetOwner() const { return m_owner; }
    void ForgetOwner() { m_owner = nullptr; }
    ITQMenuManager* GetOpenSubmenu() const { return m_openSubmenu; }
    void ForgetSubmenu(ITQMenuManager* menu) {
        if (m_openSubmenu == menu) m_openSubmenu = nullptr;
    }
    const std::vector<int>& GetSeparators() const { return m_separators; }
    int GetBorder() const;
    bool IsVertical() const { return m_kind != kBodyStrip; }
    // The frame's top edge starts here (kinds 0 and 2); the rest is open.
    int TopEdgeStart();

    // ITQToolbar
    void DrawBackground(const SBackgroundPaint& paint) override;
    gfx::Color GetBackgroundColor(gfx::Color, POINT) override { return m_background; }
    int AllocItemRect(float widthUnits, float heightUnits, RECT* out) override;
    void OnItemEnter(ITQToolbarItem* item) override;
    void OnItemLeave(ITQToolbarItem*) override {}
    bool HandleItemClick(ITQToolbarItem* item) override;
    void OnItemHover(const IDescriptionInfo*, bool) override {}
    void OnItemHoverEnd() override {}
    bool ShowsIcons() const override { return (m_displayFlags & kShowIcon) != 0; }
    bool ShowsText() const override { return (m_displayFlags & kShowText) != 0; }
    int GetX() const override { return m_x; }
    int GetY() const override { return m_y; }
    int GetWidth() const override { return m_contentWidth; }
    int GetHeight() const override { return m_contentHeight; }
    int SetWidth(int, bool) override { return m_contentWidth; }
    int GetPreferredWidth() const override { return m_contentWidth; }

protected:
    void OnPaint(HDC hdc, const PAINTSTRUCT& ps) override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    // Message 0xA000: closes the outermost menu of the cascade.
    virtual void CloseCascade();

    int m_contentWidth = 0, m_contentHeight = 0;
    int m_usedWidth = 0, m_usedHeight = 0;
    int m_leftPad = 0, m_topPad = 0, m_rightPad = 0, m_bottomPad = 0;
    float m_itemWidth = -1.0f;
    bool m_automaticWidth = true;
    float m_minimumAutomaticWidth = 7.0f;
    gfx::Color m_background{0, 0, 0};
    std::vector<int> m_separators;
    ITQMenuManager* m_openSubmenu = nullptr;
    ITQMenuManager* m_owner = nullptr;
    int m_kind;
    bool m_forwardingWheel = false;
    // A body taller than its monitor's work area fills the area's height,
    // its rows between an arrow at the top and one at the bottom: resting
    // the pointer on an arrow moves the rows a step at a time, a click on it
    // a page, the wheel three rows a notch; never past the first or last row.
    class CScrollArrow;
    void ScrollContentTo(int scrolled);
    // Moves the rows by `by` within their range; false when they stood at its end.
    bool ScrollRowsBy(int by);
    bool CanScroll(int direction) const;
    int ArrowHeight() const;
    void PlaceScrollArrows(int shownHeight);
    int m_scrolled = 0, m_overflow = 0;
    std::unique_ptr<CScrollArrow> m_arrows[2];   // up, down; only while the rows overflow
};

class CTQMenu : public CTQButton, public IFrameNotify, public ITQMenuManager {
public:
    CTQMenu() = default;
    ~CTQMenu() override;

    void SetMenuType(int type) { m_menuType = type; }
    // The entries to show (not owned); null: the item group of the button's id.
    void SetItemList(const std::vector<int32_t>* ids) { m_itemList = ids; }
    // Told the entries of every menu body just before it is made and shown
    // (on the user-interface thread): the states of commands that cost a
    // look at a page are brought up to date then, not at every state update.
    // One listener; null takes it away.
    using OpeningListener = std::function<void(const std::vector<int32_t>& ids)>;
    static void SetOpeningListener(OpeningListener listener);
    bool IsOpen() const { return m_open; }
    bool IsRegistered() const { return m_registered; }

    // CTQButton
    void OnClick() override;
    bool KeepsHover() const override { return m_open; }
    void OnEnter() override;

    // ITQMenuManager
    void OpenMenu(int type, gfx::Color background, POINT screen, bool registerWithFrame) override;
    void CloseMenu() override;
    void GetAnchorRect(RECT* out) override;
    int GetAnchorWidth() override { return m_width; }
    CTQMenuBody* GetParentBody() override;
    CTQMenuBody* GetMenuBody() override { return m_body; }
    int GetMenuType() override { return m_menuType; }

    // IFrameNotify
    void OnFrameClick(CWindowObject* window, const POINT* screen) override;
    void OnFrameActivate(UINT state, HWND other, bool minimized) override;

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    bool InsideBody(HWND hwnd) const;
    // Escape, wherever the keyboard focus is, closes the innermost open
    // menu: one level a press.
    void OnEscapeKey();
    void StopWatchingKeys();

    UINT_PTR m_keyHook = 0;

    bool m_registered = false;
    bool m_open = false;
    CTQMenuBody* m_body = nullptr;  // owned
    IFrameNotifier* m_notifier = nullptr;
    int m_menuType = kMenuDropDown;
    const std::vector<int32_t>* m_itemList = nullptr;
};
