/*
 * Checks a toolbar button from the outside: its size, its states, its pixels and the commands it
 * runs. Tests create a button on a test toolbar, bind it to an integer value, inject mouse input
 * or set the value, pump the messages and then compare state and screen. The value links the
 * parts: a click toggles it between 0 and 1, -1 disables the button, and other holders of the
 * value are told of the change. Objects are declared in the order item, value, button, so the
 * button is destroyed before what it was created with.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "platform/Display.h"
#include "platform/WindowObject.h"
#include "settings/ColorSettings.h"
#include "settings/ListData.h"
#include "widgets/Button.h"
#include "widgets/IconManager.h"
#include "widgets/ToolbarMetrics.h"
#include "widgets/WidgetCommand.h"
#include "tests/widgets/WidgetTestSupport.h"
#include "tests/common/ScreenPng.h"

using namespace qvtest;

namespace {

// A state button: checked while its value is 1.
class CCheckButton : public CTQButton {
public:
    bool IsChecked() const override { return m_holder.Get() == 1; }
    void OnClick() override {
        // The base class goes first because it toggles the value that IsChecked reads. After a
        // click from 0 to 1 the pointer is still inside, so the state becomes checked hover; after
        // 1 to 0 the state set by the base stays.
        CTQButton::OnClick();
        if (IsChecked()) m_state = kButtonCheckedHover;
    }
};

// The command layer's part, doubled: a holder on the value that runs the
// command whenever somebody else changes it.
class CFakeCommand : public IWidgetCommand, public IInputDataCallback {
public:
    // Binding by itself runs nothing: the click test still expects an empty list of runs after its
    // first step.
    explicit CFakeCommand(SInputData<int32_t>& value) { holder.Bind(&value); }
    int RunWithInt(int32_t v) override {
        runs.push_back(v);
        // Kept beside the run so that a test can prove the command ran on the window's thread.
        threads.push_back(GetCurrentThreadId());
        return 0;
    }
    bool IsDisabled() const override { return false; }
    void OnInputDataChanged(uint32_t) override { RunWithInt(holder.Get()); }
    SDataInputHolder<int32_t> holder{this};
    std::vector<int32_t> runs;
    std::vector<DWORD> threads;
};

gfx::Color ScreenPixel(HWND top, int x, int y) {
    // The surface packs a pixel with red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7;
    // the casts cut off the rest. The coordinates count from the corner of the top window's
    // surface.
    const uint32_t v = GetWindowSurface(top)->Pixel(x, y);
    return gfx::Color(static_cast<BYTE>(v >> 16), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v));
}

// The colour a fill of `over` at `alpha` leaves on `under`.
gfx::Color Over(COLORREF under, COLORREF over, int alpha) {
    // The difference is a signed int, so a darker colour over a lighter one works too. For example
    // 40 under 230 at alpha 128 gives 40 + 190 * 128 / 255 = 135.
    auto mix = [alpha](int u, int o) { return static_cast<BYTE>(u + (o - u) * alpha / 255); };
    return gfx::Color(mix(GetRValue(under), GetRValue(over)), mix(GetGValue(under), GetGValue(over)),
                      mix(GetBValue(under), GetBValue(over)));
}

// Compares channel by channel with a tolerance, because blending and filtering may round
// differently from the sum in Over.
void ExpectNear(gfx::Color got, gfx::Color want, int tolerance, const std::string& what) {
    EXPECT_NEAR(got.R(), want.R(), tolerance) << what;
    EXPECT_NEAR(got.G(), want.G(), tolerance) << what;
    EXPECT_NEAR(got.B(), want.B(), tolerance) << what;
}

// The brightest green in a rectangle of the toolbar window.
int MaxGreen(HWND top, RECT r) {
    // Smoothed letters have many half-covered pixels, so the brightest one stands for the text's
    // real opacity. This tells text from background only where the text has more green. Right and
    // bottom edges are excluded.
    int best = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) best = std::max<int>(best, ScreenPixel(top, x, y).G());
    return best;
}

class ButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetInput();
        SetVirtualMonitors({});
        LoadDefaultColors(m_colors);
        CreateIconManager(&m_colors);
    }
    void TearDown() override {
        // Pumped first, so that work still queued finds the icon manager alive.
        PumpMessages();
        FreeIconManager();
        ResetInput();
    }
    // Takes toolbar coordinates and adds the toolbar's screen origin.
    void Move(int x, int y) {
        InjectMouseMove({kOrigin.x + x, kOrigin.y + y});
        PumpMessages();
    }
    // Presses or releases wherever the last Move left the pointer.
    void Button(bool down) {
        InjectMouseButton(VK_LBUTTON, down);
        PumpMessages();
    }
    COLORREF Colour(int entry) const { return GetModalityColor(m_colors, 0, entry); }

    ColorSet m_colors;
    // One unit is 32 pixels here, the number the size and pixel checks below count with.
    CToolbarMetrics m_metrics{&m_colors, 32, 4, 0.75f, 0.48f};
};

// Covers how a button chooses between icon, text and check mark. Icon id 9 finds no icon: a plain
// item then falls back to its text even if only icons were asked for, while a state item draws a
// check mark in the icon's place. An item width of -1 asks for the natural width.
TEST_F(ButtonTest, SizeFollowsIconTextAndDisplayFlags) {
    struct Case {
        const char* what;
        int flags;
        int32_t iconId;
        float itemWidth;
        EButtonItemKind kind;
        bool showsIcon, showsText, checkMarks;
        float widthUnitsOverText;  // -1: the width does not depend on the text
        float widthUnits;
    } cases[] = {
        {"icon only", kShowIcon, 1236, 1.0f, EButtonItemKind::Plain, true, false, false, -1, 1.0f},
        {"no icon found: text only, text + 1.4", kShowIcon, 9, 1.0f, EButtonItemKind::Plain, false, true, false, 1.4f, 0},
        {"icon and text, natural width", kShowIcon | kShowText, 1236, -1.0f, EButtonItemKind::Plain, true, true, false,
         1.525f, 0},
        {"state item without icon: check mark", kShowIcon | kShowText, 9, 1.0f, EButtonItemKind::State, true, true, true,
         -1, 1.125f},
        {"text only", kShowText, 9, 2.0f, EButtonItemKind::Plain, false, true, false, -1, 2.0f},
    };
    // A bitmap of one pixel is enough, as the graphics object is used for measuring and nothing is
    // drawn.
    gfx::CBitmap scratch(1, 1);
    gfx::CGraphics g(scratch);
    const float textUnits = g.MeasureString("Layout", m_metrics.GetFont(), {}, {}).Width / 32.0f;
    for (const Case& c : cases) {
        CTestToolbar toolbar(&m_metrics, c.flags);
        CTestItem item("Layout", 7, c.iconId, c.itemWidth);
        SInputData<int32_t> value(7, 0);
        CTQButton button;
        ASSERT_TRUE(button.Create(item, &value, toolbar, c.kind)) << c.what;
        EXPECT_EQ(button.ShowsIcon(), c.showsIcon) << c.what;
        EXPECT_EQ(button.ShowsText(), c.showsText) << c.what;
        EXPECT_EQ(button.InCheckMarkMode(), c.checkMarks) << c.what;
        // Picks the expected width in units. If "Layout" measured 48 pixels, or 1.5 units, the
        // natural width case would expect 1.5 + 1.525 = 3.025 units; the check mark case expects
        // 1.125 whatever the text.
        const float units = c.widthUnitsOverText >= 0 ? textUnits + c.widthUnitsOverText : c.widthUnits;
        EXPECT_EQ(button.GetWidth(), m_metrics.Scale(units)) << c.what;
        EXPECT_EQ(button.GetHeight(), 32) << c.what;
    }
}

// Walks one button through its states, each step going on from the one before, so the order of the
// table matters.
TEST_F(ButtonTest, StatesShowAsHighlightsGreyedTextAndFadedIcons) {
    CTestToolbar toolbar(&m_metrics, kShowIcon | kShowText, kToolbarPlain);
    // Set before the button is created; text aligned near starts right behind the icon, where the
    // text area below looks for it.
    toolbar.m_textAlign = kAlignNear;
    CTestItem item("Layout", 7, 1363, -1.0f);
    SInputData<int32_t> value(7, 0);
    CCheckButton button;
    ASSERT_TRUE(button.Create(item, &value, toolbar));
    HWND top = toolbar.GetSafeHwnd();
    PumpMessages();
    const COLORREF bg = Colour(kToolbarBackgroundLightColor), hot = Colour(kToolbarHotColor);
    const COLORREF text = Colour(kToolbarTextColor);
    // The unticked box's left border lies at x 5-7 of the 32-pixel icon; the
    // text starts after the icon.
    const POINT corner{1, 1}, glyph{6, 16};
    // Starts four pixels to the right of the 32 pixel icon, so no glyph pixel can pass for text.
    const RECT textArea{36, 0, button.GetWidth(), 32};

    // The corner pixel shows the highlight alone: a fill of the hot colour at 0x30 for hover and
    // at 0x80 for pressed and checked. Over(bg, bg, 0) is simply the bare background.
    struct Step {
        const char* what;
        std::function<void()> act;
        int state;
        gfx::Color corner;
        int glyphAlpha;  // 255: the glyph in the text colour; 26: a tenth
        // Opacity of the text out of 255; 64 is about a quarter, for the greyed text.
        int alphaOfText;
    } steps[] = {
        {"normal", [] {}, kButtonNormal, Over(bg, bg, 0), 255, 255},
        {"hover", [&] { Move(10, 10); }, kButtonHover, Over(bg, hot, 0x30), 255, 255},
        {"pressed", [&] { Button(true); }, kButtonPressed, Over(bg, hot, 0x80), 255, 255},
        {"released inside: checked hover", [&] { Button(false); }, kButtonCheckedHover, Over(bg, hot, 0x80), 255, 255},
        {"left: checked", [&] { Move(10, 60); }, kButtonChecked, Over(bg, hot, 0x80), 255, 255},
        {"disabled", [&] { value.Set(-1); }, kButtonDisabled, Over(bg, bg, 0), 26, 64},
        {"enabled again", [&] { value.Set(0); }, kButtonNormal, Over(bg, bg, 0), 255, 255},
    };
    for (const Step& s : steps) {
        // The action comes first and the pump after it, so that a changed value has been drawn
        // before pixels are read.
        s.act();
        PumpMessages();
        EXPECT_EQ(button.GetState(), s.state) << s.what;
        // Taking the item's picture and state again (the idle pass) leaves it.
        EXPECT_FALSE(button.Refresh()) << s.what;
        EXPECT_EQ(button.GetState(), s.state) << "after a refresh: " << s.what;
        ExpectNear(ScreenPixel(top, corner.x, corner.y), s.corner, 3, s.what);
        if (s.state == kButtonNormal || s.state == kButtonDisabled) {
            // On the plain background the glyph's pixel is the text colour
            // laid over it at the glyph's opacity.
            ExpectNear(ScreenPixel(top, glyph.x, glyph.y), Over(bg, text, s.glyphAlpha), 12, s.what);
        }
        // The same blend as in Over, for green alone. With background 40 and text 200, an opacity
        // of 64 gives 40 + 160 * 64 / 255 = 80.
        const int wantText = GetGValue(bg) + (GetGValue(text) - GetGValue(bg)) * s.alphaOfText / 255;
        EXPECT_NEAR(MaxGreen(top, textArea), wantText, 14) << s.what;
    }
}

TEST_F(ButtonTest, GlyphsTakeTheTextColourOnDarkAndLightBackgrounds) {
    struct Scheme {
        const char* what;
        COLORREF background, text;
    } schemes[] = {
        {"dark", RGB(40, 40, 48), RGB(230, 200, 40)},
        {"light", RGB(235, 235, 235), RGB(20, 60, 160)},
    };
    // The colours are written straight into the set that the metrics and the icon manager were
    // given, so this must happen before the icon manager is made anew and the button is drawn.
    for (const Scheme& s : schemes) {
        m_colors.At(0, kToolbarBackgroundLightColor) = static_cast<int32_t>(s.background);
        m_colors.At(0, kToolbarTextColor) = static_cast<int32_t>(s.text);
        CreateIconManager(&m_colors);  // icons are tinted when first made
        CTestToolbar toolbar(&m_metrics, kShowIcon);
        // Two units high: the glyph at its drawn size, so no filtering blurs the
        // box's border (x 10-14 of 64).
        CTestItem item("Box", 7, 1363, 1.0f, 2.0f);
        SInputData<int32_t> value(7, 0);
        CTQButton button;
        ASSERT_TRUE(button.Create(item, &value, toolbar));
        PumpMessages();
        // x 12 is the middle of the box's left border and must have the pure text colour; the next
        // check, at the box's empty centre, must find the pure background.
        ExpectNear(ScreenPixel(toolbar.GetSafeHwnd(), 12, 32), gfx::Color::FromCOLORREF(s.text), 2, s.what);
        ExpectNear(ScreenPixel(toolbar.GetSafeHwnd(), 32, 32), gfx::Color::FromCOLORREF(s.background), 2, s.what);
    }
}

TEST_F(ButtonTest, AClickRunsTheBoundCommandOnceAndAReleaseOutsideChangesNothing) {
    CTestToolbar toolbar(&m_metrics, kShowIcon);
    CTestItem item("Grid", 7, 1236, 1.0f);
    SInputData<int32_t> value(7, 0);
    // Bound to the same value as the button, so it hears of the button's changes as a command in
    // the program would.
    CFakeCommand command(value);
    CTQButton button;
    ASSERT_TRUE(button.Create(item, &value, toolbar));

    struct Step {
        const char* what;
        // The button is 32 pixels wide, so x 200 and 300 lie outside it.
        std::vector<std::pair<POINT, bool>> mouse;  // move to, then press (true) or release (false)
        int32_t value;
        // The list grows over the steps: the first click adds 1, the second adds 0, and the steps
        // without a full click add nothing.
        std::vector<int32_t> runs;
        int state;
    } steps[] = {
        {"press, leave, release outside", {{{10, 10}, true}, {{200, 10}, false}}, 0, {}, kButtonNormal},
        {"click", {{{10, 10}, true}, {{12, 12}, false}}, 1, {1}, kButtonHover},
        {"click again", {{{10, 10}, true}, {{10, 10}, false}}, 0, {1, 0}, kButtonHover},
        {"press outside, release inside", {{{300, 10}, true}, {{10, 10}, false}}, 0, {1, 0}, kButtonHover},
    };
    // A click needs both the press and the release on the button. Pressing inside and releasing at
    // x 200 keeps the value, and so does a press at x 300 released inside, which merely leaves the
    // button hovered.
    for (const Step& s : steps) {
        for (auto [at, down] : s.mouse) {
            Move(at.x, at.y);
            Button(down);
        }
        EXPECT_EQ(value.Get(), s.value) << s.what;
        EXPECT_EQ(command.runs, s.runs) << s.what;
        EXPECT_EQ(button.GetState(), s.state) << s.what;
    }
    for (DWORD t : command.threads) EXPECT_EQ(t, GetCurrentThreadId());
    // Moves off the button to end the last hover; without this the toolbar would have been told of
    // one more hover than hover ends.
    Move(200, 60);
    EXPECT_EQ(button.GetState(), kButtonNormal);
    // Every hover told to the toolbar ends.
    ASSERT_FALSE(toolbar.hovered.empty());
    EXPECT_EQ(toolbar.hovered[0], "Grid");
    EXPECT_EQ(static_cast<int>(toolbar.hovered.size()), toolbar.hoverEnds);
}

// Two ways of being deaf: a disabled button wakes up when its value leaves -1, while an inert one
// keeps its state whatever the value.
TEST_F(ButtonTest, DisabledAndInertButtonsIgnoreTheMouse) {
    const struct {
        const char* what;
        int32_t initialValue;
        int initialState;
        int state;
    } cases[] = {
        {"value -1: disabled", -1, kButtonNormal, kButtonDisabled},
        {"inert (hover buttons)", 0, kButtonInert, kButtonInert},
    };
    for (auto c : cases) {
        CTestToolbar toolbar(&m_metrics, kShowIcon);
        CTestItem item("Grid", 7, 1236, 1.0f);
        SInputData<int32_t> value(7, c.initialValue);
        CTQButton button;
        // The initial state has to be given before Create, which builds the window with it.
        button.SetInitialState(c.initialState);
        ASSERT_TRUE(button.Create(item, &value, toolbar));
        Move(10, 10);
        Button(true);
        Button(false);
        EXPECT_EQ(value.Get(), c.initialValue) << c.what;
        EXPECT_EQ(button.GetState(), c.state) << c.what;
        // A press that is ignored must not capture the mouse either, or other windows would miss
        // their input.
        EXPECT_EQ(GetCapture(), nullptr) << c.what;
        value.Set(c.initialValue == -1 ? 0 : 5);
        // The pointer is still over the button, yet the enabled one becomes normal and not
        // hovered, since no mouse move has come since.
        EXPECT_EQ(button.GetState(), c.initialState == kButtonInert ? kButtonInert : kButtonNormal) << c.what;
        // Takes the pointer away so that the next case's button is not created beneath it.
        Move(200, 60);
    }
}

TEST_F(ButtonTest, AClickThatGreysItsOwnButtonLeavesItGreyedAndDeaf) {
    // A dialog's "Hide default": its work greys it, while the click still
    // holds the button's value.
    CTestToolbar toolbar(&m_metrics, kShowIcon);
    CTestItem item("Hide", 7, 1236, 1.0f);
    SInputData<int32_t> value(7, 0);
    CFakeCommand command(value);
    CTQButton button;
    ASSERT_TRUE(button.Create(item, &value, toolbar));
    // Greys the value from inside the change notification, that is, while the button's click is
    // still being handled.
    struct CGreyOnRun : IInputDataCallback {
        explicit CGreyOnRun(SInputData<int32_t>& v) : value(v) { holder.Bind(&v); }
        // Greying this way keeps the number: the value still reads 1 afterwards, unlike Set(-1),
        // which replaces it.
        void OnInputDataChanged(uint32_t) override { value.SetEnabled(false); }
        SInputData<int32_t>& value;
        SDataInputHolder<int32_t> holder{this};
    } grey(value);
    Move(10, 10);
    Button(true);
    Button(false);
    EXPECT_EQ(value.Get(), 1);
    ASSERT_FALSE(command.runs.empty());
    // Taken as a baseline, since the test is about the second click adding no run and not about
    // the exact number so far.
    const size_t runs = command.runs.size();  // greying tells the holders too
    EXPECT_EQ(button.GetState(), kButtonDisabled) << "the pointer rests on a greyed button";
    // Clicks again without moving, so the button gets no fresh hover that could bring it back to
    // life.
    Button(true);
    Button(false);
    EXPECT_EQ(value.Get(), 1) << "a second click does nothing";
    EXPECT_EQ(command.runs.size(), runs);
    Move(200, 60);
}

// Window state may change only on the thread that owns the window, so a change from elsewhere has
// to wait in the message queue.
TEST_F(ButtonTest, AChangeToldOnAnotherThreadReachesTheWindowOnlyOnItsOwnThread) {
    CTestToolbar toolbar(&m_metrics, kShowIcon);
    CTestItem item("Grid", 7, 1236, 1.0f);
    SInputData<int32_t> value(7, 0);
    CTQButton button;
    ASSERT_TRUE(button.Create(item, &value, toolbar));
    PumpMessages();
    std::thread worker([&] { value.Set(-1); });
    // Joined before the check: the value has surely been set by now, so a state that is still
    // normal proves the change is waiting and not merely late.
    worker.join();
    EXPECT_EQ(button.GetState(), kButtonNormal);  // not touched from the worker
    PumpMessages();
    EXPECT_EQ(button.GetState(), kButtonDisabled);
}

TEST_F(ButtonTest, PlacementMovesAndResizesOnlyWhenSomethingChanges) {
    CTestToolbar toolbar(&m_metrics, kShowIcon);
    CTestItem item("Grid", 7, 1236, 1.0f);
    SInputData<int32_t> value(7, 0);
    CTQButton button;
    ASSERT_TRUE(button.Create(item, &value, toolbar));
    // The result tells whether the window changed. With 3 as the last argument neither the point
    // nor the size has an effect.
    EXPECT_FALSE(button.SetPlacement({0, 0}, {32, 32}, 3));
    EXPECT_FALSE(button.SetPlacement({50, 0}, {0, 0}, 2));  // sizes of 0 are ignored
    EXPECT_TRUE(button.SetPlacement({50, 4}, {0, 0}, 1));
    // With 2 as the last argument the point is ignored: the button stays at (50, 4) and grows to
    // 40 by 48. That gives the right edge 50 + 40 = 90 and the bottom edge 4 + 48 = 52 checked
    // below.
    EXPECT_TRUE(button.SetPlacement({0, 0}, {40, 48}, 2));
    RECT r{};
    GetWindowRect(button.GetSafeHwnd(), &r);
    EXPECT_EQ(r, (RECT{kOrigin.x + 50, kOrigin.y + 4, kOrigin.x + 90, kOrigin.y + 52}));
    ASSERT_NE(button.GetIcon(), nullptr);
    EXPECT_EQ(button.GetIcon()->height, 32u);  // the item's height in units, not the window's
}

// A picture of a few buttons for people to look at (kept with the test output).
TEST_F(ButtonTest, SavesAPictureOfButtonsInTheirStates) {
    CTestToolbar toolbar(&m_metrics, kShowIcon | kShowText);
    toolbar.m_textAlign = kAlignNear;
    // The last name mixes Greek and Chinese characters, so the picture shows text beyond Latin
    // letters too.
    const char* names[] = {"Normal", "Hover", "Checked", "Disabled", "Εικόνα 画像"};
    // Held by pointer so that the objects keep their addresses while the vectors grow. The buttons
    // come last and are destroyed first.
    std::vector<std::unique_ptr<CTestItem>> items;
    std::vector<std::unique_ptr<SInputData<int32_t>>> values;
    std::vector<std::unique_ptr<CCheckButton>> buttons;
    const int32_t icons[] = {1236, 1393, 1362, 1394, 1200};
    for (int i = 0; i < 5; ++i) {
        items.push_back(std::make_unique<CTestItem>(names[i], i + 1, icons[i], -1.0f));
        // Index 2 starts at 1 and is checked, index 3 starts at -1 and is disabled, the others
        // start at 0.
        values.push_back(std::make_unique<SInputData<int32_t>>(i + 1, i == 2 ? 1 : i == 3 ? -1 : 0));
        buttons.push_back(std::make_unique<CCheckButton>());
        ASSERT_TRUE(buttons.back()->Create(*items.back(), values.back().get(), toolbar));
    }
    PumpMessages();
    EXPECT_TRUE(SaveWindowPng(toolbar.GetSafeHwnd(), "button_states_before.png"));
    // Natural widths depend on the text, so the place of the second button is asked for and not
    // assumed.
    Move(buttons[1]->GetX() + 5, 10);
    PumpMessages();
    EXPECT_EQ(buttons[1]->GetState(), kButtonHover);
    EXPECT_EQ(buttons[2]->GetState(), kButtonChecked);
    EXPECT_EQ(buttons[3]->GetState(), kButtonDisabled);
    EXPECT_TRUE(SaveWindowPng(toolbar.GetSafeHwnd(), "button_states.png"));
    // Leaves the buttons so that no hover is open when they are destroyed.
    Move(500, 70);
}

}  // namespace
