#pragma once
// Test doubles of the widget tests: an item description and a toolbar
// window that places items left to right over its background colour.

#include <string>
#include <vector>

#include "platform/WindowObject.h"
#include "settings/ListData.h"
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

// A toolbar stand-in: a top-level window filled with the toolbar's light
// background colour, items placed left to right.
class CTestToolbar : public CWindowObject, public ITQToolbar {
public:
    explicit CTestToolbar(IToolbarMetrics* metrics, int displayFlags, int kind = kToolbarPlain) {
        m_metrics = metrics;
        m_displayFlags = displayFlags;
        m_itemKind = kind;
        EnsureClass("QvTestToolbar");
        CreateEx(0, "QvTestToolbar", "", WS_POPUP | WS_VISIBLE, {kOrigin.x, kOrigin.y, kOrigin.x + 600, kOrigin.y + 80},
                 nullptr);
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
    HWND GetWnd() override { return GetSafeHwnd(); }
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

}  // namespace qvtest
