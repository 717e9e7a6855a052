#include <gtest/gtest.h>

#include <memory>

#include "platform/Display.h"
#include "settings/ColorSettings.h"
#include "tests/common/ScreenPng.h"
#include "tests/widgets/WidgetTestSupport.h"
#include "widgets/IconManager.h"
#include "widgets/NumericInput.h"
#include "widgets/NumericInputItem.h"

using namespace qvtest;

namespace {

// A value item as the command layer makes them.
struct CNumberItemDouble : INumericInputItem {
    CNumberItemDouble(std::string n, float w, double v, std::string f = "%.0f")
        : name(std::move(n)), width(w), value(20001, v, 0, 4096, 0, 1, 10), format(std::move(f)) {}
    std::string GetName() const override { return name; }
    std::string GetDescription() const override { return name; }
    int32_t GetId() const override { return 20001; }
    int32_t GetIconId() const override { return -1; }
    float GetWidth() const override { return width; }
    float GetHeight() const override { return 1.0f; }
    SNumericInputData* GetNumericValue() override { return &value; }
    std::string GetDisplayFormat() const override { return format; }
    std::string GetNoValueText() const override { return "LUT"; }
    std::string name;
    float width;
    SNumericInputData value;
    std::string format;
};

RECT ChildRect(const CTQToolbarNumericInput& item) {
    RECT r{};
    GetWindowRect(item.GetControl()->GetSafeHwnd(), &r);
    POINT origin{0, 0};
    ClientToScreen(item.GetSafeHwnd(), &origin);
    return RECT{r.left - origin.x, r.top - origin.y, r.right - origin.x, r.bottom - origin.y};
}

class NumericInputItemTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetVirtualMonitors({});
        LoadDefaultColors(m_colors);
        CreateIconManager(&m_colors);
    }
    void TearDown() override {
        PumpMessages();
        FreeIconManager();
        ResetInput();
    }
    static void MoveTo(HWND window, POINT client) {
        ClientToScreen(window, &client);
        InjectMouseMove(client);
        PumpMessages();
    }
    float LabelUnits(const CToolbarMetrics& metrics, const std::string& name) const {
        gfx::CBitmap scratch(1, 1);
        gfx::CGraphics g(scratch);
        gfx::StringFormat centred;
        centred.align = gfx::StringAlignment::Center;
        centred.lineAlign = gfx::StringAlignment::Center;
        return g.MeasureString(name, metrics.GetFont(), {}, centred).Width / metrics.Scale(1.0f) + 0.4f;
    }
    ColorSet m_colors;
};

TEST_F(NumericInputItemTest, TheControlTakesTheItemWidthRightOfTheLabelAtEveryScale) {
    struct Case {
        const char* name;
        float unit;
        float width;
    } cases[] = {{"", 32, 2.2f}, {"W:", 32, 2.2f}, {"", 48, 3.0f}, {"Speed", 48, 3.0f}, {"Level value", 32, 2.2f}};
    for (const Case& c : cases) {
        CToolbarMetrics metrics(&m_colors, c.unit, 4, 0.75f, 0.48f);
        CTestToolbar toolbar(&metrics, kShowIcon);
        CNumberItemDouble item(c.name, c.width, 300);
        CTQToolbarNumericInput widget;
        ASSERT_TRUE(widget.Create(item, toolbar, false)) << c.name;
        const float label = std::string(c.name).empty() ? 0.0f : LabelUnits(metrics, c.name);
        EXPECT_EQ(widget.GetWidth(), metrics.Scale(label + c.width)) << c.name;
        EXPECT_EQ(widget.GetHeight(), metrics.Scale(1.0f)) << c.name;
        const int s = metrics.Scale(0.125f);
        const int controlWidth = static_cast<int>(c.unit * c.width + 0.5f);
        EXPECT_EQ(widget.GetLabelWidth(), std::string(c.name).empty() ? 0 : widget.GetWidth() - controlWidth);
        const RECT r = ChildRect(widget);
        EXPECT_EQ(r.left, widget.GetLabelWidth() + s) << c.name;
        EXPECT_EQ(r.top, s) << c.name;
        EXPECT_EQ(r.right, widget.GetWidth() - s) << c.name;
        EXPECT_EQ(r.bottom, widget.GetHeight() - s) << c.name;
        EXPECT_EQ(widget.GetControl()->GetText(), "300") << "the item's format";
    }
}

TEST_F(NumericInputItemTest, AResizedNamedItemKeepsItsControlRightOfTheLabel) {
    CToolbarMetrics metrics(&m_colors, 32, 4, 0.75f, 0.48f);
    CTestToolbar toolbar(&metrics, kShowIcon);
    const struct {
        const char* name;
        int grow;
    } cases[] = {{"W:", 40}, {"W:", -10}, {"", 30}};
    for (const auto& c : cases) {
        CNumberItemDouble item(c.name, 2.2f, 300);
        CTQToolbarNumericInput widget;
        ASSERT_TRUE(widget.Create(item, toolbar, false));
        const int label = widget.GetLabelWidth();
        const int w = widget.GetWidth() + c.grow, h = widget.GetHeight();
        EXPECT_TRUE(widget.SetPlacement({widget.GetX(), widget.GetY()}, {w, h}, 2));
        EXPECT_FALSE(widget.SetPlacement({widget.GetX(), widget.GetY()}, {w, h}, 2)) << "nothing changes";
        const RECT r = ChildRect(widget);
        EXPECT_EQ(r.left, label + 4) << c.name << c.grow;
        EXPECT_EQ(r.right, w - 4) << c.name << c.grow;
        EXPECT_EQ(widget.GetWidth(), w);
    }
}

TEST_F(NumericInputItemTest, ATimeItemShowsHoursMinutesAndSeconds) {
    CToolbarMetrics metrics(&m_colors, 32, 4, 0.75f, 0.48f);
    CTestToolbar toolbar(&metrics, kShowIcon);
    const struct {
        double ms;
        const char* text;
    } cases[] = {{3601000, "1:00:01"}, {59999, "0:59"}, {7322000, "2:02:02"}};
    for (const auto& c : cases) {
        CNumberItemDouble item("Time", 5.0f, 0, "%d:%02d:%02d");
        item.value.SetRange(0, 1e9);
        item.value.Set(c.ms);
        CTQToolbarNumericInput widget;
        ASSERT_TRUE(widget.Create(item, toolbar, true));
        ASSERT_NE(dynamic_cast<CTimeInput*>(widget.GetControl()), nullptr);
        EXPECT_EQ(widget.GetControl()->GetText(), c.text);
    }
}

TEST_F(NumericInputItemTest, InAMenuTheLabelLinesUpWithEntriesAndAClickLeavesTheFocus) {
    CToolbarMetrics metrics(&m_colors, 32, 4, 0.75f, 0.48f);
    CTestToolbar toolbar(&metrics, kShowText, kToolbarMenuStyle);
    CNumberItemDouble item("Speed", 3.0f, 12);
    CTQToolbarNumericInput widget;
    ASSERT_TRUE(widget.Create(item, toolbar, false));
    SetFocus(toolbar.GetSafeHwnd());
    PumpMessages();
    // The label's ink starts just after one unit and three pixels.
    const gfx::Color background = KitColor(metrics, kToolbarBackgroundLightColor);
    int firstInk = -1;
    for (int x = 0; x < widget.GetLabelWidth() && firstInk < 0; ++x)
        for (int y = 0; y < widget.GetHeight(); ++y)
            if (HostPixel(toolbar.GetSafeHwnd(), widget.GetX() + x, widget.GetY() + y).argb != background.argb) {
                firstInk = x;
                break;
            }
    EXPECT_GE(firstInk, metrics.Scale(1.0f) + 3);
    EXPECT_LE(firstInk, metrics.Scale(1.0f) + 6);

    const RECT r = ChildRect(widget);
    MoveTo(widget.GetSafeHwnd(), {r.left + 10, r.top + 5});
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
    PumpMessages();
    EXPECT_EQ(GetFocus(), toolbar.GetSafeHwnd());
    EXPECT_EQ(CNumericInput::KeyHookOwner(), widget.GetControl());
    EXPECT_TRUE(SaveWindowPng(toolbar.GetSafeHwnd(), "numeric_input_menu.png"));
}

TEST_F(NumericInputItemTest, LabelAndControlHoverAsOneArea) {
    CToolbarMetrics metrics(&m_colors, 32, 4, 0.75f, 0.48f);
    CTestToolbar toolbar(&metrics, kShowIcon);
    CNumberItemDouble item("W:", 2.2f, 300);
    CTQToolbarNumericInput widget;
    ASSERT_TRUE(widget.Create(item, toolbar, false));
    MoveTo(toolbar.GetSafeHwnd(), {widget.GetX() + widget.GetWidth() + 30, 10});
    const RECT control = ChildRect(widget);
    struct Step {
        const char* where;
        POINT at;  // in the item window
        size_t hovers;
        int ends;
        bool highlighted;
    } steps[] = {
        {"on the label", {3, 10}, 1, 0, true},
        {"into the control", {control.left + 5, 10}, 1, 0, true},
        {"back to the label", {3, 12}, 1, 0, true},
        {"into the control again", {control.left + 8, 12}, 1, 0, true},
        {"out of both", {widget.GetWidth() + 30, 10}, 1, 1, false},
    };
    for (const Step& s : steps) {
        MoveTo(widget.GetSafeHwnd(), s.at);
        EXPECT_EQ(toolbar.hovered.size(), s.hovers) << s.where;
        EXPECT_EQ(toolbar.hoverEnds, s.ends) << s.where;
        EXPECT_EQ(widget.IsAreaHovered(), s.highlighted) << s.where;
    }
    EXPECT_TRUE(SaveWindowPng(toolbar.GetSafeHwnd(), "numeric_input_item.png"));
}

}  // namespace
