/*
 * Checks the colour chooser: its reading and writing of hex text, its swatches and input fields,
 * and the answer it gives as a modal dialog. The window tests work by injected clicks and keys,
 * and after each change compare the colour, the channel fields, the hex field and the preview,
 * which must agree. Output variables start at 0x123456, so a refusal can be seen to leave them
 * alone. The modal test acts from a message handled inside the dialog's own loop, as the call does
 * not return until the dialog closes.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/Display.h"
#include "platform/MessageQueue.h"
#include "settings/ColorSettings.h"
#include "tests/common/ScreenPng.h"
#include "tests/widgets/WidgetTestSupport.h"
#include "widgets/ColorChooser.h"
#include "widgets/ToolbarMetrics.h"

using namespace qvtest;

namespace {

// Spaces around the text, one leading # and either letter case are accepted. Anything but exactly
// six hex digits is refused, even "-12345", which has six characters and would pass as a signed
// number.
TEST(ColorChooserText, OnlySixHexDigitsMakeAColour) {
    const struct {
        const char* text;
        bool ok;
        COLORREF color;
    } cases[] = {
        {"#ff8000", true, RGB(255, 128, 0)}, {"FF8000", true, RGB(255, 128, 0)}, {" #0a0B0c ", true, RGB(10, 11, 12)},
        {"#ff800", false, 0},                {"#ff80000", false, 0},             {"#gg0000", false, 0},
        {"##ff8000", false, 0},              {"", false, 0},                     {"#", false, 0},
        {"#ff 800", false, 0},               {"-12345", false, 0},
    };
    for (const auto& c : cases) {
        COLORREF color = 0x123456;
        EXPECT_EQ(ParseHexColor(c.text, &color), c.ok) << c.text;
        EXPECT_EQ(color, c.ok ? c.color : 0x123456u) << c.text;
    }
    // A COLORREF holds red in its lowest byte, so this colour is the number 0x0080ff; the text
    // must still begin with red.
    EXPECT_EQ(HexColorText(RGB(255, 128, 0)), "#ff8000");
}

class ColorChooserTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetVirtualMonitors({});
        LoadDefaultColors(m_colors);
    }
    void TearDown() override {
        PumpMessages();
        ResetInput();
    }
    static void ClickAt(HWND window, POINT client) {
        // Converts the local copy of the point to screen coordinates, which the injected mouse
        // needs.
        ClientToScreen(window, &client);
        InjectMouseMove(client);
        InjectMouseButton(VK_LBUTTON, true);
        InjectMouseButton(VK_LBUTTON, false);
        PumpMessages();
    }
    static POINT Centre(const RECT& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
    // Pumps after each key, so that a field has taken one key in before the next arrives.
    static void Key(UINT vk) {
        InjectKey(vk, true);
        InjectKey(vk, false);
        PumpMessages();
    }
    // Clicks an input and replaces its text by typed keys.
    static void TypeInto(CNumericInput& input, const std::vector<UINT>& keys) {
        // The click gives the field the keyboard focus; Home then puts the caret in front, from
        // where Delete removes one character at a time. The length is read once, before the text
        // shrinks.
        ClickAt(input.GetSafeHwnd(), {5, 5});
        Key(VK_HOME);
        for (size_t i = input.GetText().size(); i > 0; --i) Key(VK_DELETE);
        for (UINT vk : keys) Key(vk);
    }
    static gfx::Color Preview(CColorChooser& chooser) {
        const POINT at = Centre(chooser.PreviewRect());
        // Reads the pixel really drawn in the middle of the preview, not the colour the chooser
        // reports.
        return HostPixel(chooser.GetSafeHwnd(), at.x, at.y);
    }
    ColorSet m_colors;
    CToolbarMetrics m_metrics{&m_colors, 32, 4, 0.75f, 0.48f};
};

TEST_F(ColorChooserTest, AClickedSwatchBecomesTheColourOfEveryField) {
    std::vector<COLORREF> custom;
    // Twenty colours are offered though sixteen are taken. Red rises by 10, so the last one kept,
    // number 15, is RGB(150, 7, 99), or #960763 in hex.
    for (int i = 0; i < 20; ++i) custom.push_back(RGB(static_cast<uint8_t>(10 * i), 7, 99));
    CColorChooser chooser;
    ASSERT_TRUE(chooser.Create(nullptr, RGB(10, 20, 30), custom, &m_metrics));
    EXPECT_EQ(chooser.SwatchCount(), 48u + 16u) << "at most 16 of the caller's colours";
    // The swatches are numbered through: 0 to 47 are the built-in ones, and 48 to 63 the caller's.
    struct Case {
        size_t swatch;
        COLORREF color;
        const char* r;
        const char* g;
        const char* b;
        const char* hex;
    } cases[] = {
        {9, RGB(255, 255, 0), "255", "255", "0", "#ffff00"},
        {47, RGB(255, 255, 255), "255", "255", "255", "#ffffff"},
        {48 + 15, RGB(150, 7, 99), "150", "7", "99", "#960763"},
        {40, RGB(0, 0, 0), "0", "0", "0", "#000000"},
    };
    // The fields are filled from the starting colour before any click: 10, 20, 30 is 0a, 14, 1e.
    EXPECT_EQ(chooser.Hex().GetText(), "#0a141e");
    for (const Case& c : cases) {
        ClickAt(chooser.GetSafeHwnd(), Centre(chooser.SwatchRect(c.swatch)));
        EXPECT_EQ(chooser.GetColor(), c.color) << c.swatch;
        EXPECT_EQ(chooser.Channel(0).GetText(), c.r) << c.swatch;
        EXPECT_EQ(chooser.Channel(1).GetText(), c.g) << c.swatch;
        EXPECT_EQ(chooser.Channel(2).GetText(), c.b) << c.swatch;
        EXPECT_EQ(chooser.Hex().GetText(), c.hex) << c.swatch;
        EXPECT_EQ(Preview(chooser).argb, gfx::Color::FromCOLORREF(c.color).argb) << c.swatch;
    }
    // Picking a swatch selects a colour but does not end the dialog.
    EXPECT_FALSE(chooser.IsDone());
    EXPECT_TRUE(SaveWindowPng(chooser.GetSafeHwnd(), "color_chooser.png"));
}

TEST_F(ColorChooserTest, TypedChannelsAndHexChangeThePreviewAndEachOther) {
    CColorChooser chooser;
    ASSERT_TRUE(chooser.Create(nullptr, RGB(0, 0, 0), {}, &m_metrics));
    EXPECT_EQ(chooser.SwatchCount(), 48u);
    // Virtual key codes of digits and letters equal the ASCII codes of the digits and capitals, so
    // character literals serve as keys.
    TypeInto(chooser.Channel(0), {'1', '2', '8'});
    TypeInto(chooser.Channel(2), {'3', '0', '0'});  // clamped to 255
    EXPECT_EQ(chooser.GetColor(), RGB(128, 0, 255));
    // Red 128 is 80, green was never touched, and blue was cut to 255, which is ff.
    EXPECT_EQ(chooser.Hex().GetText(), "#8000ff");
    EXPECT_EQ(Preview(chooser).argb, gfx::Color(128, 0, 255).argb);

    TypeInto(chooser.Hex(), {'0', '0', 'F', 'F'});
    EXPECT_FALSE(chooser.Hex().IsValid()) << "half a colour";
    EXPECT_EQ(chooser.GetColor(), RGB(128, 0, 255)) << "the colour stays";

    for (UINT vk : {UINT('8'), UINT('0'), UINT('7')}) Key(vk);  // the seventh digit finds no room
    // The field keeps the text as typed, without a #; the 8 and the 0 completed the colour and the
    // 7 was dropped.
    EXPECT_EQ(chooser.Hex().GetText(), "00ff80");
    EXPECT_TRUE(chooser.Hex().IsValid());
    EXPECT_EQ(chooser.GetColor(), RGB(0, 255, 128));
    EXPECT_EQ(chooser.Channel(1).GetText(), "255");
    EXPECT_EQ(chooser.Channel(2).GetText(), "128");
    EXPECT_EQ(Preview(chooser).argb, gfx::Color(0, 255, 128).argb);
    Key(VK_OEM_MINUS);
    EXPECT_EQ(chooser.Hex().GetText(), "00ff80") << "no sign in a colour";
}

TEST_F(ColorChooserTest, TheModalChooserAnswersOkWithTheColourAndCancelWithNothing) {
    CTestFrame owner({200, 200, 900, 700});
    struct Case {
        const char* what;
        bool ok;
        UINT key;  // 0: click the button
    } cases[] = {{"Ok clicked", true, 0}, {"Cancel clicked", false, 0}, {"Enter", true, VK_RETURN},
                 {"Escape", false, VK_ESCAPE}};
    for (const Case& c : cases) {
        // This runs later, inside the chooser's message loop, when the posted message arrives. It
        // finds the dialog by class and title, as the test has no pointer to it.
        CUserInsideTheLoop user([&] {
            HWND window = FindWindow(CColorChooser::kClassName, "Colour");
            auto* chooser = dynamic_cast<CColorChooser*>(CWindowObject::FromHandle(window));
            ASSERT_NE(chooser, nullptr) << c.what;
            RECT r{};
            GetWindowRect(window, &r);
            RECT o{};
            GetWindowRect(owner.GetSafeHwnd(), &o);
            EXPECT_EQ((r.left + r.right) / 2, (o.left + o.right) / 2) << "over the owner's middle";
            ClickAt(window, Centre(chooser->SwatchRect(0)));
            if (c.key) {
                // The closing input is injected without pumping here, so the dialog's own loop
                // handles it after this function has returned.
                InjectKey(c.key, true);
                InjectKey(c.key, false);
            } else {
                // Not done by ClickAt, which would pump and so close the dialog from within this
                // callback.
                POINT at = Centre(c.ok ? chooser->OkRect() : chooser->CancelRect());
                ClientToScreen(window, &at);
                InjectMouseMove(at);
                InjectMouseButton(VK_LBUTTON, true);
                InjectMouseButton(VK_LBUTTON, false);
            }
        });
        // Posted before ChooseColor is called, because that call blocks; the message waits in the
        // queue until the dialog's loop takes it out.
        PostMessage(user.GetSafeHwnd(), CUserInsideTheLoop::kAct, 0, 0);
        COLORREF chosen = 0x123456;
        const bool ok = GetColorChooser().ChooseColor(owner.GetSafeHwnd(), RGB(1, 2, 3), {}, &chosen);
        EXPECT_EQ(ok, c.ok) << c.what;
        // Swatch 0 was clicked in all cases, so an accepted dialog gives its colour and not the
        // starting RGB(1, 2, 3). A cancelled one leaves the variable as it was, in spite of the
        // click.
        EXPECT_EQ(chosen, c.ok ? RGB(255, 128, 128) : 0x123456u) << c.what;
        EXPECT_EQ(FindWindow(CColorChooser::kClassName, "Colour"), nullptr) << "the window is gone";
    }
}

}  // namespace
