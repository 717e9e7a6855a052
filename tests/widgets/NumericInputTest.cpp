#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "platform/Display.h"
#include "platform/MessageQueue.h"
#include "settings/ColorSettings.h"
#include "tests/widgets/WidgetTestSupport.h"
#include "widgets/NumericInput.h"
#include "widgets/ToolbarMetrics.h"
#include "widgets/WidgetServices.h"

using namespace qvtest;

namespace {

constexpr RECT kNumHostRect{100, 100, 400, 200};
constexpr RECT kNumInputRect{10, 10, 110, 34};  // 100 × 24, in the host

// Records the typing-table pushes of the inputs.
struct CNumTableServices : IWidgetServices {
    void SetShortcutTableActive(int table, bool active) override { tables.push_back(active ? table : -table); }
    std::vector<int> tables;
};

// A window that keeps the keyboard focus and counts the keys it gets.
class CNumKeySink : public CWindowObject {
public:
    explicit CNumKeySink(HWND parent) {
        EnsureClass("QvTestKeySink");
        CreateEx(0, "QvTestKeySink", "", WS_CHILD | WS_VISIBLE, {200, 60, 220, 80}, parent);
    }
    int keys = 0;

protected:
    void OnKeyDown(UINT, LPARAM) override { ++keys; }
};

class NumericInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetVirtualMonitors({});
        LoadDefaultColors(m_colors);
        SetWidgetServices(&m_services);
        m_host = std::make_unique<CTestHost>(kNumHostRect, gfx::Color(40, 40, 40));
    }
    void TearDown() override {
        PumpMessages();
        m_host.reset();
        SetWidgetServices(nullptr);
        SetDrivenClock(false);
        ResetInput();
    }
    HWND Host() const { return m_host->GetSafeHwnd(); }
    static void Key(UINT vk) {
        InjectKey(vk, true);
        InjectKey(vk, false);
        PumpMessages();
    }
    static void Keys(const std::vector<UINT>& keys) {
        for (UINT vk : keys) Key(vk);
    }
    // Mouse at a point of the input (client coordinates).
    static void MoveTo(const CNumericInput& input, POINT client) {
        POINT screen = client;
        ClientToScreen(input.GetSafeHwnd(), &screen);
        InjectMouseMove(screen);
        PumpMessages();
    }
    static void Button(bool down) {
        InjectMouseButton(VK_LBUTTON, down);
        PumpMessages();
    }
    static void Click(const CNumericInput& input, POINT client) {
        MoveTo(input, client);
        Button(true);
        Button(false);
    }
    gfx::Color Colour(int entry) const { return gfx::Color::FromCOLORREF(GetModalityColor(m_colors, 0, entry)); }
    gfx::Color InputPixel(const CNumericInput& input, int x, int y) const {
        POINT at{x, y};
        MapWindowPoints(input.GetSafeHwnd(), Host(), &at, 1);
        return HostPixel(Host(), at.x, at.y);
    }

    ColorSet m_colors;
    CToolbarMetrics m_metrics{&m_colors, 32, 4, 0.75f, 0.48f};
    CNumTableServices m_services;
    std::unique_ptr<CTestHost> m_host;
};

TEST(NumericFormat, StoredFormatsApplyOnlyWhenEveryConversionFitsTheValues) {
    const struct {
        const char* format;
        bool ok;
        const char* text;
    } doubles[] = {
        {"%.3f", true, "12.500"},     {"%.0f", true, "12"},       {"W %.1f%%", true, "W 12.5%"},
        {"%+08.2f", true, "+0012.50"}, {"%g", true, "12.5"},       {"%s", false, ""},
        {"%n", false, ""},            {"%f %f", false, ""},       {"no value", false, ""},
        {"%123f", false, ""},         {"%.999f", false, ""},      {"%lf", false, ""},
        {"%d", false, ""},            {"%", false, ""},
    };
    for (const auto& c : doubles) {
        std::string out = "untouched";
        const double v = 12.5;
        EXPECT_EQ(FormatDoubles(c.format, &v, 1, &out), c.ok) << c.format;
        EXPECT_EQ(out, c.ok ? c.text : "untouched") << c.format;
    }
    std::string out;
    const int64_t hms[3] = {1, 0, 1};
    EXPECT_TRUE(FormatIntegers("%d:%02d:%02d", hms, 3, &out));
    EXPECT_EQ(out, "1:00:01");
    EXPECT_FALSE(FormatIntegers("%d:%02d", hms, 3, &out));
    EXPECT_FALSE(FormatIntegers("%d:%s:%d", hms, 3, &out));
    // Hours past the range of an int stay whole.
    const int64_t many[3] = {int64_t{1} << 40, 59, 59};
    EXPECT_TRUE(FormatIntegers("%d:%02d:%02d", many, 3, &out));
    EXPECT_EQ(out, "1099511627776:59:59");
    // A huge value in "%f" keeps all its digits.
    const double huge = 1e300;
    EXPECT_TRUE(FormatDoubles("%.0f", &huge, 1, &out));
    EXPECT_EQ(out.size(), 301u);
}

TEST(NumericFormat, TextIsReadAsItsLeadingDecimalNumber) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* text;
        double value;
        bool parsed;
    } cases[] = {
        {"12abc", 12, true}, {"  -3.5", -3.5, true}, {".5", 0.5, true},   {"5.", 5, true},     {"abc", 0, false},
        {"-", 0, false},     {".", 0, false},        {"1e3", 1000, true}, {"1e", 1, true},     {"1e+", 1, true},
        {"1e999", inf, true}, {"-1e999", -inf, true}, {"1e-999", 0, true}, {"nan", 0, false}, {"inf", 0, false},
        {"0x10", 0, true},   {"+7", 7, true},        {"", 0, false},
    };
    for (const auto& c : cases) {
        bool parsed = !c.parsed;
        EXPECT_EQ(ReadLeadingNumber(c.text, &parsed), c.value) << c.text;
        EXPECT_EQ(parsed, c.parsed) << c.text;
    }
}

TEST_F(NumericInputTest, TypedKeysBuildOneSignedNumberAndCommitEveryKeystroke) {
    struct Case {
        const char* what;
        std::vector<UINT> keys;
        const char* text;
        double value;
        bool valid;
    } cases[] = {
        {"minus twice keeps one", {VK_OEM_MINUS, VK_SUBTRACT}, "-", 0, true},
        {"minus after a digit is refused", {'5', VK_OEM_MINUS}, "5", 5, true},
        {"minus in front of digits", {VK_NUMPAD0 + 7, VK_HOME, VK_SUBTRACT}, "-7", -7, true},
        {"point twice keeps one", {'1', VK_OEM_PERIOD, '5', VK_DECIMAL}, "1.5", 1.5, true},
        {"no point before the minus", {VK_OEM_MINUS, VK_HOME, VK_OEM_PERIOD}, "-", 0, true},
        {"above the maximum clamps", {'2', '0', '0'}, "200", 100, false},
        {"below the minimum clamps", {VK_OEM_MINUS, '9', '9', '9'}, "-999", -100, false},
        {"backspace removes before the caret", {'1', '2', VK_BACK}, "1", 1, true},
        {"backspace at the start does nothing", {'1', VK_HOME, VK_BACK}, "1", 1, true},
        {"delete removes at the caret", {'1', '2', VK_HOME, VK_DELETE}, "2", 2, true},
        {"caret moves by arrows", {'1', '3', VK_LEFT, '2'}, "123", 100, false},
        {"right stops at the end", {'4', VK_HOME, VK_RIGHT, VK_RIGHT, '2'}, "42", 42, true},
        {"other keys mean nothing", {'A', VK_F5, VK_SPACE, '8'}, "8", 8, true},
    };
    for (const Case& c : cases) {
        SNumericInputData value(1, 50, -100, 100, 0, 0.5, 5);
        CNumericInput input;
        ASSERT_TRUE(input.Create(&value, kNumInputRect, Host())) << c.what;
        Click(input, {50, 20});
        ASSERT_EQ(GetFocus(), input.GetSafeHwnd()) << c.what;
        input.SetText("");
        Keys(c.keys);
        EXPECT_EQ(input.GetText(), c.text) << c.what;
        EXPECT_EQ(value.GetValue(), c.value) << c.what;
        EXPECT_EQ(input.IsValid(), c.valid) << c.what;
    }
}

TEST_F(NumericInputTest, AnOutOfRangeTextShowsInvalidUntilTheFocusLeavesThenTheValue) {
    SNumericInputData value(1, 50, 0, 100, 0, 0.5, 5);
    CNumericInput input;
    input.SetMetrics(&m_metrics);
    ASSERT_TRUE(input.Create(&value, kNumInputRect, Host()));
    CNumKeySink other(Host());
    Click(input, {50, 20});
    input.SetText("");
    Keys({'2', '0', '0'});
    EXPECT_EQ(value.GetValue(), 100);
    EXPECT_EQ(input.GetText(), "200");
    EXPECT_EQ(InputPixel(input, 50, 3).argb, Colour(kEditInvalidBgColor).argb);
    SetFocus(other.GetSafeHwnd());
    PumpMessages();
    EXPECT_EQ(input.GetText(), "100.000");
    EXPECT_TRUE(input.IsValid());
    EXPECT_NE(InputPixel(input, 50, 3).argb, Colour(kEditInvalidBgColor).argb);
    // While focused the typing table was pushed, and taken back after.
    EXPECT_EQ(m_services.tables, (std::vector<int>{2, -2}));
}

TEST_F(NumericInputTest, ArrowAndPageKeysStepWithinTheRange) {
    struct Case {
        double start;
        UINT key;
        double expected;
    } cases[] = {
        {10, VK_UP, 10.5}, {10, VK_DOWN, 9.5}, {10, VK_PRIOR, 15}, {10, VK_NEXT, 5},
        {99.8, VK_UP, 100}, {2, VK_NEXT, 0},
    };
    for (const Case& c : cases) {
        SNumericInputData value(1, c.start, 0, 100, 0, 0.5, 5);
        CNumericInput input;
        ASSERT_TRUE(input.Create(&value, kNumInputRect, Host()));
        Click(input, {50, 20});
        Key(c.key);
        EXPECT_EQ(value.GetValue(), c.expected) << c.start << " key " << c.key;
        char text[32];
        std::snprintf(text, sizeof text, "%.3f", c.expected);
        EXPECT_EQ(input.GetText(), text);
    }
}

TEST_F(NumericInputTest, APressNearTheMarkerGrabsItElsewhereAVerticalDragStepsTheValue) {
    // Value 50 of 0..100 on a 100-pixel control: the marker at x = 50.
    struct Case {
        int pressX;
        int mode;
    } cases[] = {{54, CNumericInput::kAbsoluteDrag}, {46, CNumericInput::kAbsoluteDrag},
                 {55, CNumericInput::kRelativeDrag}, {45, CNumericInput::kRelativeDrag},
                 {10, CNumericInput::kRelativeDrag}};
    for (const Case& c : cases) {
        SNumericInputData value(1, 50, 0, 100, 0, 0.5, 5);
        CNumericInput input;
        ASSERT_TRUE(input.Create(&value, kNumInputRect, Host()));
        EXPECT_EQ(input.MarkerPosition(50), 50);
        MoveTo(input, {c.pressX, 12});
        Button(true);
        EXPECT_EQ(input.GetDragMode(), c.mode) << c.pressX;
        EXPECT_FALSE(input.IsCaretVisible());
        Button(false);
        EXPECT_EQ(input.GetDragMode(), CNumericInput::kNoDrag);
        EXPECT_TRUE(input.IsCaretVisible());
    }

    // Upwards by 10 pixels: 5 small steps; the pointer goes back to the anchor.
    SNumericInputData value(1, 50, 0, 100, 0, 0.5, 5);
    CNumericInput input;
    ASSERT_TRUE(input.Create(&value, kNumInputRect, Host()));
    MoveTo(input, {20, 12});
    Button(true);
    MoveTo(input, {20, 2});
    EXPECT_EQ(value.GetValue(), 52.5);
    POINT anchor{20, 12}, now{};
    ClientToScreen(input.GetSafeHwnd(), &anchor);
    GetCursorPos(&now);
    EXPECT_EQ(now.x, anchor.x);
    EXPECT_EQ(now.y, anchor.y);
    MoveTo(input, {20, 22});  // down by 10 from the anchor
    EXPECT_EQ(value.GetValue(), 50);
    Button(false);

    // The grabbed marker follows the pointer.
    MoveTo(input, {50, 12});
    Button(true);
    MoveTo(input, {80, 12});
    EXPECT_EQ(value.GetValue(), 80);
    EXPECT_EQ(input.GetText(), "80.000");
    Button(false);
}

TEST_F(NumericInputTest, AValueWithoutRangeShowsItsMarkerAtZeroAndADragLeavesIt) {
    SNumericInputData flat(1, 3, 3, 3, 3, 0, 0);
    CNumericInput input;
    input.SetMetrics(&m_metrics);
    ASSERT_TRUE(input.Create(&flat, kNumInputRect, Host()));
    EXPECT_EQ(input.MarkerPosition(3), 0);
    MoveTo(input, {2, 12});
    Button(true);
    EXPECT_EQ(input.GetDragMode(), CNumericInput::kAbsoluteDrag);
    MoveTo(input, {60, 12});
    EXPECT_EQ(flat.GetValue(), 3);
    EXPECT_EQ(input.GetText(), "3.000");
    Button(false);
    // Painted with the marker at the left: the interior shows the plain
    // background on the right half.
    EXPECT_EQ(InputPixel(input, 70, 3).argb, Colour(kEditBgColor).argb);
}

TEST_F(NumericInputTest, TheCaretBlinksOnTheDrivenClockWhileFocused) {
    SetDrivenClock(true);
    SNumericInputData value(1, 5, 0, 10, 0, 1, 2);
    CNumericInput input;
    ASSERT_TRUE(input.Create(&value, kNumInputRect, Host()));
    Click(input, {50, 20});
    ASSERT_TRUE(input.IsCaretVisible());
    std::vector<bool> seen;
    for (int i = 0; i < 4; ++i) {
        AdvanceDrivenClock(500);
        PumpMessages();
        seen.push_back(input.IsCaretVisible());
    }
    EXPECT_EQ(seen, (std::vector<bool>{false, true, false, true}));
    AdvanceDrivenClock(499);
    PumpMessages();
    EXPECT_TRUE(input.IsCaretVisible());
}

TEST_F(NumericInputTest, HookModeInputsTakeTheKeysWithoutTheFocusAndHandThemOver) {
    SNumericInputData a(1, 0, 0, 1000, 0, 1, 10), b(2, 0, 0, 1000, 0, 1, 10);
    CNumericInput first(false), second(false);
    ASSERT_TRUE(first.Create(&a, kNumInputRect, Host()));
    ASSERT_TRUE(second.Create(&b, {120, 10, 220, 34}, Host()));
    CNumKeySink sink(Host());
    SetFocus(sink.GetSafeHwnd());
    PumpMessages();

    Click(first, {50, 20});
    EXPECT_EQ(GetFocus(), sink.GetSafeHwnd());  // no focus taken
    EXPECT_EQ(CNumericInput::KeyHookOwner(), &first);
    first.SetText("");
    Key('7');
    EXPECT_EQ(a.GetValue(), 7);
    EXPECT_EQ(sink.keys, 1);  // the key still reached its target

    Click(second, {50, 20});
    EXPECT_EQ(CNumericInput::KeyHookOwner(), &second);
    EXPECT_FALSE(first.OwnsKeyHook());
    EXPECT_EQ(first.GetText(), "7.000");  // the first lost the focus
    second.SetText("");
    Key('4');
    EXPECT_EQ(b.GetValue(), 4);
    EXPECT_EQ(a.GetValue(), 7);

    Click(first, {50, 20});
    EXPECT_EQ(CNumericInput::KeyHookOwner(), &first);
    Key(VK_UP);
    EXPECT_EQ(a.GetValue(), 8);
    EXPECT_EQ(b.GetValue(), 4);
}

TEST_F(NumericInputTest, ADestroyedHookOwnerLeavesNoHookBehind) {
    SNumericInputData a(1, 0, 0, 1000, 0, 1, 10);
    CNumKeySink sink(Host());
    SetFocus(sink.GetSafeHwnd());
    {
        CNumericInput input(false);
        ASSERT_TRUE(input.Create(&a, kNumInputRect, Host()));
        Click(input, {50, 20});
        ASSERT_TRUE(input.OwnsKeyHook());
    }
    EXPECT_EQ(CNumericInput::KeyHookOwner(), nullptr);
    Key('5');  // would reach the freed input through a stale hook
    EXPECT_EQ(a.GetValue(), 0);
    EXPECT_EQ(sink.keys, 1);
}

TEST_F(NumericInputTest, ADisabledOrNoValueInputIgnoresKeysAndShowsItsNoValueText) {
    SNumericInputData value(1, std::nan(""), 0, 100, 0, 1, 10);
    CNumericInput input;
    input.SetMetrics(&m_metrics);
    input.SetDisplayFormat("%.0f");
    input.SetNaNText("LUT");
    ASSERT_TRUE(input.Create(&value, kNumInputRect, Host()));
    EXPECT_TRUE(input.IsDisabled());
    EXPECT_EQ(input.GetText(), "LUT");
    EXPECT_FALSE(input.HandleKey('5'));
    PumpMessages();
    EXPECT_EQ(InputPixel(input, 50, 3).argb, Colour(kEditDisabledBgColor).argb);
    value.Set(42);
    PumpMessages();
    EXPECT_FALSE(input.IsDisabled());
    EXPECT_EQ(input.GetText(), "42");
    value.SetEnabled(false);
    EXPECT_TRUE(input.IsDisabled());
    // Unbound: the format of 0, nothing committed.
    CNumericInput unbound;
    unbound.SetText("12");
    unbound.CommitText();
    EXPECT_TRUE(unbound.IsValid());
    unbound.UpdateText();
    EXPECT_EQ(unbound.GetText(), "0.000");
}

TEST_F(NumericInputTest, TimeInputsShowMinutesAndSecondsUpToAnHour) {
    const struct {
        double ms;
        const char* text;
    } cases[] = {
        {59999, "0:59"},       {3600000, "60:00"},   {3601000, "1:00:01"},
        {0, "0:00"},           {90500, "1:30"},      {86399000, "23:59:59"},
        {4e15, "1111111111:06:40"},
    };
    for (const auto& c : cases) {
        SNumericInputData value(1, c.ms, 0, 1e18, 0, 1000, 60000);
        CTimeInput input;
        input.Bind(&value);
        EXPECT_EQ(input.GetText(), c.text) << c.ms;
    }
    CTimeInput unbound;
    EXPECT_EQ(unbound.GetText(), "0:00");
    SNumericInputData none(1, std::nan(""), 0, 1e9, 0, 1000, 60000);
    CTimeInput noValue;
    noValue.SetNaNText("No Audio");
    noValue.Bind(&none);
    EXPECT_EQ(noValue.GetText(), "No Audio");
}

TEST_F(NumericInputTest, TimeTextIsReadFromTheRightInSixtiesAndBounded) {
    const struct {
        const char* text;
        int64_t ms;
    } cases[] = {
        {"1:30", 90500},       {"0", 0},           {"", 0},           {"1:00:00", 3600500}, {"2:", 120500},
        {":5", 5500},          {"x:y", 0},         {"-1:00", -60000}, {"1:2:3:4", 223384500},
        {"99999999999999999999:99", (int64_t{999999999999} * 60 + 99) * 1000 + 500},
        // Far past any clip: held at 2^50 seconds.
        {"1:1:1:1:1:1:1:1:1:1:1:1:1", (int64_t{1} << 50) * 1000 + 500},
        {"-999999999999:0:0:0:0:0:0", -(int64_t{1} << 50) * 1000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CTimeInput::ReadMilliseconds(c.text), c.ms) << c.text;
    }
    SNumericInputData value(1, 0, 0, 3600000, 0, 1000, 60000);
    CTimeInput input;
    input.Bind(&value);
    input.SetText("2:00:00");
    input.CommitText();
    EXPECT_EQ(value.GetValue(), 3600000);
    EXPECT_FALSE(input.IsValid());
}

TEST_F(NumericInputTest, TimeFieldsTakeTwoDigitsAndAFirstDigitUpToFive) {
    struct Case {
        const char* start;
        int caret;
        char32_t typed;
        bool accepted;
        const char* text;
    } cases[] = {
        {"1:", 2, '7', true, "1:5"},      {"1:", 2, '4', true, "1:4"},      {"1:3", 3, '9', true, "1:39"},
        {"1:30", 4, '4', false, "1:30"},  {"12", 2, '3', true, "123"},      {"1", 1, 'a', false, "1"},
        {"1:2:3", 3, ':', false, "1:2:3"},  {"1:2:3", 5, ':', false, "1:2:3"}, {"130", 0, ':', true, "1:30"},
        {"1305", 0, ':', true, "13:05"},  {"12:85", 0, ':', true, ":12:55"},
    };
    for (const Case& c : cases) {
        SNumericInputData value(1, 0, 0, 1e9, 0, 1000, 60000);
        CTimeInput input;
        input.Bind(&value);
        input.SetText(c.start);
        for (int i = static_cast<int>(std::string_view(c.start).size()); i > c.caret; --i) input.HandleKey(VK_LEFT);
        EXPECT_EQ(input.HandleChar(c.typed), c.accepted) << c.start << " + " << static_cast<char>(c.typed);
        EXPECT_EQ(input.GetText(), c.text) << c.start << " + " << static_cast<char>(c.typed);
        EXPECT_EQ(value.GetValue(), 0) << "characters do not commit";
    }
}

TEST_F(NumericInputTest, ATimeTypedIntoAFocusedTimeInputCommitsOnEnter) {
    SNumericInputData value(1, 0, 0, 1e9, 0, 1000, 60000);
    CTimeInput input;
    ASSERT_TRUE(input.Create(&value, kNumInputRect, Host()));
    Click(input, {50, 20});
    input.SetText("");
    Keys({'1', '3'});
    EXPECT_EQ(input.GetText(), "13");  // each digit once, through its character
    EXPECT_EQ(value.GetValue(), 0);
    input.HandleKey(VK_LEFT);
    input.HandleChar(':');
    Keys({VK_END, '0', VK_RETURN});
    EXPECT_EQ(input.GetText(), "1:30");
    EXPECT_EQ(value.GetValue(), 90500);
    input.SetText("0");
    Key(VK_RETURN);
    EXPECT_EQ(value.GetValue(), 0);
}

TEST_F(NumericInputTest, ABoundedIntegerFieldKeepsItsTextBetweenItsBounds) {
    struct Case {
        const char* text;
        const char* operation;
        int argument;
        const char* after;
        int value;
    } cases[] = {
        {"", "step", 5, "2", 2},          {"7", "step", 5, "10", 10},       {"9", "step", -20, "2", 2},
        {"55", "clamp", 0, "10", 10},     {"-4", "clamp", 0, "2", 2},       {"6", "clamp", 0, "6", 6},
        {"", "get", 0, "", 7},            {"99999999999", "clamp", 0, "10", 10}, {"", "set", 42, "10", 10},
        {"3", "set", -1, "2", 2},
    };
    for (const Case& c : cases) {
        CTestHost field({0, 0, 10, 10}, gfx::Color(0, 0, 0));
        SetWindowText(field.GetSafeHwnd(), c.text);
        CEditNumBound bound(field.GetSafeHwnd(), 2, 10, 7);
        int value = 0;
        if (std::string_view(c.operation) == "step") bound.StepValue(c.argument), value = bound.GetValue();
        else if (std::string_view(c.operation) == "clamp") value = bound.GetValueClamped();
        else if (std::string_view(c.operation) == "set") bound.SetValue(c.argument), value = bound.GetValue();
        else value = bound.GetValue();
        EXPECT_EQ(GetWindowTextString(field.GetSafeHwnd()), c.after) << c.text << " " << c.operation;
        EXPECT_EQ(value, c.value) << c.text << " " << c.operation;
        EXPECT_EQ(IsWindowTextEmpty(field.GetSafeHwnd()), std::string_view(c.after).empty());
    }
}

}  // namespace
