#pragma once
// Test doubles of the widget tests: an item description and a toolbar
// window that places items left to right over its background colour.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Window.h"
#include "platform/WindowObject.h"
#include "settings/InputData.h"
#include "settings/ListData.h"
#include "widgets/BaseToolbar.h"
#include "widgets/Button.h"
#include "widgets/FrameNotifier.h"
#include "widgets/InactiveWnd.h"
#include "widgets/Menu.h"
#include "widgets/Toolbar.h"
#include "widgets/ToolbarMetrics.h"

namespace qvtest {

inline constexpr POINT kOrigin{100, 100};  // the toolbar's place on the screen

struct CTestItem : IDescriptionInfo {
    CTestItem(std::string n, int32_t i, int32_t icon, float w, float h = 1.0f)
        : name(std::move(n)), id(i), iconId(icon), width(w), height(h) {}
    std::string GetName() const override { return name; }
    std::string GetDescription() const override { return name; }
    int32_t GetId() const override { return id; }
    int32_t GetIconId() const override { return iconId; }
    float GetWidth() const override { return width; }
    float GetHeight() const override { return height; }
    std::string name;
    int32_t id, iconId;
    float width, height;
};

// A command item as the command layer makes them: a plain button, or a menu
// button over an item group.
struct CTestButtonItem : CTestItem, IToolbarWidgetFactory {
    CTestButtonItem(std::string n, int32_t i, bool menu, int32_t icon = 1236, float w = 1.0f)
        : CTestItem(std::move(n), i, icon, w), isMenu(menu), value(i, 0) {}
    ITQToolbarItem* CreateWidget(ITQToolbar& toolbar) override {
        CTQButton* button = isMenu ? new CTQMenu : new CTQButton;
        if (!button->Create(*this, &value, toolbar, isMenu ? EButtonItemKind::Menu : EButtonItemKind::Plain)) {
            delete button;
            return nullptr;
        }
        return button;
    }
    bool isMenu;
    SInputData<int32_t> value;
};

// A button of the toolbar's own kind named "Item <id>", its value its id.
struct CTestPlainButton : CTestItem, IToolbarWidgetFactory {
    explicit CTestPlainButton(int32_t id)
        : CTestItem("Item " + std::to_string(id), id, 1236, 1.0f), value(static_cast<uint32_t>(id)) {}
    ITQToolbarItem* CreateWidget(ITQToolbar& toolbar) override {
        auto* button = new CTQButton;
        if (!button->Create(*this, &value, toolbar)) {
            delete button;
            return nullptr;
        }
        return button;
    }
    SInputData<int32_t> value;
};

// The command layer's part, doubled: items by id and item groups.
template <class Item>
struct CTestItemLookup : IToolbarItemLookup {
    IToolbarWidgetFactory* FindToolbarItem(int32_t id) override {
        auto it = items.find(id);
        return it == items.end() ? nullptr : it->second.get();
    }
    bool FindItemGroup(int32_t id, std::vector<int32_t>* ids) override {
        auto it = groups.find(id);
        if (it == groups.end()) return false;
        *ids = it->second;
        return true;
    }
    std::map<int32_t, std::unique_ptr<Item>> items;
    std::map<int32_t, std::vector<int32_t>> groups;
};

// A toolbar stand-in: a top-level window filled with the toolbar's light
// background colour, items placed left to right.
class CTestToolbar : public CTQBaseToolbar {
public:
    // parent: a child window at the parent's top-left corner; else a
    // top-level window at kOrigin.
    explicit CTestToolbar(IToolbarMetrics* metrics, int displayFlags, int kind = kToolbarPlain,
                          ITQToolbarContainer* container = nullptr, HWND parent = nullptr)
        : CTQBaseToolbar(container) {
        if (metrics) m_metrics = metrics;
        m_displayFlags = displayFlags;
        m_itemKind = kind;
        EnsureClass("QvTestToolbar");
        if (parent)
            CreateEx(0, "QvTestToolbar", "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, {0, 0, 600, 80}, parent);
        else
            CreateEx(0, "QvTestToolbar", "", WS_POPUP | WS_VISIBLE,
                     {kOrigin.x, kOrigin.y, kOrigin.x + 600, kOrigin.y + 80}, nullptr);
    }
    void DrawBackground(const SBackgroundPaint& p) override {
        p.graphics->FillRectangle(KitColor(*m_metrics, kToolbarBackgroundLightColor),
                                  {float(p.x), float(p.y), float(p.width), float(p.height)});
    }
    int AllocItemRect(float w, float h, RECT* out) override {
        const int pw = m_metrics->Scale(w), ph = m_metrics->Scale(h);
        *out = RECT{m_next, 0, m_next + pw, ph};
        m_next += pw + 4;
        return m_itemKind;
    }
    gfx::Color GetBackgroundColor(gfx::Color, POINT) override {
        return KitColor(*m_metrics, kToolbarBackgroundLightColor);
    }
    int GetX() const override { return m_x; }
    int GetY() const override { return m_y; }
    int GetWidth() const override { return 600; }
    int GetHeight() const override { return 80; }
    int SetWidth(int, bool) override { return 600; }
    int GetPreferredWidth() const override { return 600; }
    void OnItemHover(const IDescriptionInfo* item, bool) override { hovered.push_back(item ? item->GetName() : ""); }
    void OnItemHoverEnd() override { ++hoverEnds; }

    std::vector<std::string> hovered;
    int hoverEnds = 0;

protected:
    void OnPaint(HDC hdc, const PAINTSTRUCT&) override {
        gfx::CGraphics g(hdc);
        RECT r = GetClientRect();
        DrawBackground({&g, 0, 0, r.right, r.bottom, 0, 0});
    }

private:
    int m_next = 0;
};

// A container stand-in: records only, no window.
class CTestContainer : public ITQToolbarContainer {
public:
    explicit CTestContainer(IToolbarTipping* tipping = nullptr) : ITQToolbarContainer(tipping) {}
    void DrawBackground(const SBackgroundPaint&) override {}
    gfx::Color GetBackgroundColor(gfx::Color fill, POINT) override { return fill; }
    Position AddToolbar(ITQToolbar* toolbar, int rowStart, int index) override {
        return InsertRecord(toolbar, rowStart, index);
    }
    void Layout() override {}
    void RemoveAllToolbars() override { DeleteAllToolbars(); }
    bool IsLocked() const override { return false; }
    HWND GetWnd() override { return nullptr; }
    bool IsRedrawDeferred() const override { return m_updateCount > 0; }
};

// A plain top-level window of a given size on the screen, filled with one
// colour: the parent of the child widgets under test.
class CTestHost : public CWindowObject {
public:
    CTestHost(RECT screen, gfx::Color fill, HWND owner = nullptr) : m_fill(fill) {
        EnsureClass("QvTestHost");
        CreateEx(0, "QvTestHost", "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, screen, owner);
    }

protected:
    void OnPaint(HDC hdc, const PAINTSTRUCT&) override {
        gfx::CGraphics g(hdc);
        g.Clear(m_fill);
    }

private:
    gfx::Color m_fill;
};

// A frame as the application makes them: covered by modal windows, and the
// notifier of its pop-ups.
class CTestFrame : public CWindowObject, public CTQInactiveWnd, public CFrameNotifier {
public:
    explicit CTestFrame(RECT r, DWORD exStyle = 0) {
        SetCoveredWindow(this);
        EnsureClass("QvTestFrame");
        CreateEx(exStyle, "QvTestFrame", "", WS_POPUP | WS_VISIBLE, r, nullptr);
    }
    // The window goes first, as a frame's does: its pop-ups leave the
    // notifier while it still exists.
    ~CTestFrame() override {
        SetInactive(false);
        DestroyWindow();
    }
    HWND GetFrameWnd() override { return GetSafeHwnd(); }

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        switch (msg) {
        case WM_MOVE:
            OnOwnerMoved(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            break;
        case WM_SIZE:
            OnOwnerSized(LOWORD(static_cast<uintptr_t>(lParam)), HIWORD(static_cast<uintptr_t>(lParam)));
            break;
        case WM_SHOWWINDOW:
            OnOwnerShown(wParam != 0);
            break;
        case WM_PARENTNOTIFY:
            NotifyParentClick(static_cast<UINT>(wParam), lParam);
            break;
        default:
            break;
        }
        return CWindowObject::WindowProc(msg, wParam, lParam);
    }
    void OnPaint(HDC hdc, const PAINTSTRUCT&) override {
        gfx::CGraphics g(hdc);
        g.Clear(gfx::Color(200, 200, 200));
    }
};

// Dispatches every queued message of this thread.
inline void PumpMessages() {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
}

// A pixel of a top-level window's surface, opaque.
inline gfx::Color HostPixel(HWND top, int x, int y) {
    const uint32_t v = GetWindowSurface(top)->Pixel(x, y);
    return gfx::Color(static_cast<BYTE>(v >> 16), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v));
}

// A hidden window whose posted kAct message runs the user's input inside
// whatever modal loop is running then (a chooser's, a menu's).
class CUserInsideTheLoop : public CWindowObject {
public:
    static constexpr UINT kAct = WM_APP + 45;
    explicit CUserInsideTheLoop(std::function<void()> act) : m_act(std::move(act)) {
        EnsureClass("QvTestLoopUser");
        CreateEx(0, "QvTestLoopUser", "", WS_POPUP, {0, 0, 1, 1}, nullptr);
    }

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg == kAct) {
            m_act();
            return 0;
        }
        return CWindowObject::WindowProc(msg, wParam, lParam);
    }

private:
    std::function<void()> m_act;
};

}  // namespace qvtest
