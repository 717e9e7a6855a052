// The text input window driven as its user drives it: keys and characters
// injected into the layer's queue, the mouse pressed and dragged, the
// caret's blink on the driven clock, and what it draws read back from the
// window's pixels. Also the toolbar's text entry and multi-image button.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "platform/Clipboard.h"
#include "platform/Display.h"
#include "platform/DisplayBackend.h"
#include "platform/InputMethod.h"
#include "platform/MessageQueue.h"
#include "settings/ColorSettings.h"
#include "tests/common/ScreenPng.h"
#include "tests/widgets/WidgetTestSupport.h"
#include "widgets/IconManager.h"
#include "widgets/MultiImageButton.h"
#include "widgets/TextInputWindow.h"
#include "widgets/ToolbarTextInput.h"
#include "widgets/WidgetServices.h"

using namespace qvtest;

namespace {

constexpr RECT kInputHostRect{100, 100, 520, 180};
constexpr RECT kInputRect{10, 10, 310, 38};  // in the host

void TapKey(UINT vk) {
    InjectKey(vk, true);
    InjectKey(vk, false);
    PumpMessages();
}

void TapWith(UINT modifier, UINT vk) {
    InjectKey(modifier, true);
    TapKey(vk);
    InjectKey(modifier, false);
    PumpMessages();
}

// Letters, digits and spaces through their keys (the layer makes the
// characters); anything else as an input method commits it.
void TypeKeys(const std::string& ascii) {
    for (char c : ascii) {
        if (c >= 'a' && c <= 'z') TapKey(static_cast<UINT>(c - 'a' + 'A'));
        else if (c >= '0' && c <= '9') TapKey(static_cast<UINT>(c));
        else if (c == ' ') TapKey(VK_SPACE);
        else platform_detail::InjectText(std::u32string(1, static_cast<char32_t>(c)));
        PumpMessages();
    }
}

void Commit(const std::u32string& text) {
    platform_detail::InjectText(text);
    PumpMessages();
}

class TextInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetInput();
        SetVirtualMonitors({});
        SetDrivenClock(true);
        LoadDefaultColors(m_colors);
        m_host = std::make_unique<CTestHost>(kInputHostRect, gfx::Color(40, 40, 40));
    }
    void TearDown() override {
        m_input.reset();
        m_host.reset();
        PumpMessages();
        SetDrivenClock(false);
        ResetInput();
    }
    CTextInput& MakeInput(SInputData<std::string>*) {
        m_input = std::make_unique<CTextInput>(&m_metrics);
        return *m_input;
    }
    void CreateAndFocus(SInputData<std::string>* value) {
        EXPECT_TRUE(m_input->Create(value, kInputRect, m_host->GetSafeHwnd()));
        SetFocus(m_input->GetSafeHwnd());
        PumpMessages();
    }
    HWND Host() const { return m_host->GetSafeHwnd(); }
    gfx::Color InputPixel(int x, int y) const { return HostPixel(Host(), kInputRect.left + x, kInputRect.top + y); }
    POINT ScreenOf(int x, int y) const {
        return POINT{kInputHostRect.left + kInputRect.left + x, kInputHostRect.top + kInputRect.top + y};
    }
    // Pixels of the input's inner area that differ from its fill, by column.
    std::vector<int> InkColumns() const {
        const gfx::Color fill = InputPixel(kInputRect.right - kInputRect.left - 4, 4);
        std::vector<int> columns;
        for (int x = 3; x < kInputRect.right - kInputRect.left - 3; ++x)
            for (int y = 4; y < kInputRect.bottom - kInputRect.top - 4; ++y) {
                const gfx::Color c = InputPixel(x, y);
                if (std::abs(c.R() - fill.R()) + std::abs(c.G() - fill.G()) + std::abs(c.B() - fill.B()) > 60) {
                    columns.push_back(x);
                    break;
                }
            }
        return columns;
    }
    // The left edges of the characters of `text` as the input lays them
    // out, then the text's end.
    std::vector<float> Edges(const std::string& text) {
        const gfx::CTextLine line(text, m_metrics.GetFont());
        std::vector<float> edges;
        for (const gfx::RectF& box : line.Characters()) edges.push_back(box.X);
        edges.push_back(line.Characters().back().X + line.Characters().back().Width);
        return edges;
    }

    ColorSet m_colors;
    CToolbarMetrics m_metrics{&m_colors, 32, 4, 0.75f, 0.48f};
    std::unique_ptr<CTestHost> m_host;
    std::unique_ptr<CTextInput> m_input;
};

TEST_F(TextInputTest, ThreeLettersTypedAreOneUndoStepAndRedoBringsThemBackOnce) {
    SInputData<std::string> value(1, "");
    MakeInput(&value);
    CreateAndFocus(&value);
    TypeKeys("abc");
    ASSERT_EQ(value.Get(), "abc");
    TapWith(VK_CONTROL, 'Z');
    EXPECT_EQ(value.Get(), "");
    EXPECT_EQ(m_input->Model().Caret(), 0u);
    TapWith(VK_CONTROL, 'Y');
    EXPECT_EQ(value.Get(), "abc");
    EXPECT_EQ(m_input->Model().Caret(), 3u);
    TapWith(VK_CONTROL, 'Y');
    EXPECT_EQ(value.Get(), "abc");
    // A caret moved elsewhere starts a new step: two undos, two steps.
    TapKey(VK_HOME);
    TypeKeys("x");
    TapKey(VK_END);
    TypeKeys("yz");
    ASSERT_EQ(value.Get(), "xabcyz");
    TapWith(VK_CONTROL, 'Z');
    EXPECT_EQ(value.Get(), "xabc");
    TapWith(VK_CONTROL, 'Z');
    EXPECT_EQ(value.Get(), "abc");
}

// Backspace, Delete, cut and paste are each an undo step of their own.
TEST_F(TextInputTest, EachEditingKeyIsOneUndoStep) {
    struct SCase {
        const char* name;
        const char* text;
        size_t from, to;  // the selection (the caret at `to`)
        UINT modifier, key;
        const char* after;
    };
    const SCase cases[] = {
        {"backspace", "abc", 3, 3, 0, VK_BACK, "ab"},
        {"delete", "abc", 0, 0, 0, VK_DELETE, "bc"},
        {"cut", "hello wide world", 6, 10, VK_CONTROL, 'X', "hello  world"},
        {"paste", "abc", 1, 1, VK_CONTROL, 'V', "axybc"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        SInputData<std::string> value(1, c.text);
        MakeInput(&value);
        CreateAndFocus(&value);
        SetClipboardText(nullptr, "xy");
        m_input->Model().SetSelection(c.from, c.to, c.to);
        if (c.modifier) TapWith(c.modifier, c.key);
        else TapKey(c.key);
        EXPECT_EQ(value.Get(), c.after);
        TapWith(VK_CONTROL, 'Z');
        EXPECT_EQ(value.Get(), c.text);
        m_input.reset();
    }
}

TEST_F(TextInputTest, WordJumpsStopAfterThePreviousWordAndBeforeTheNext) {
    SInputData<std::string> value(1, "abc def\\ghi");
    MakeInput(&value);
    CreateAndFocus(&value);
    struct {
        size_t from;
        UINT key;
        size_t to;
    } const cases[] = {
        {7, VK_LEFT, 3},   // from the end of "def": just after "abc"
        {0, VK_RIGHT, 4},  // from the start: before "def"
        {4, VK_LEFT, 3},   // at the start of a word: after the previous one
        {3, VK_LEFT, 0},   // no word before "abc"
        {5, VK_RIGHT, 8},  // a backslash separates words too
        {11, VK_LEFT, 7},
        {8, VK_RIGHT, 11},  // the last word: to the end
    };
    for (const auto& c : cases) {
        m_input->Model().SetCaret(c.from);
        TapWith(VK_CONTROL, c.key);
        EXPECT_EQ(m_input->Model().Caret(), c.to) << c.from << (c.key == VK_LEFT ? " Ctrl+Left" : " Ctrl+Right");
    }
    // Shift selects word-wise from the caret.
    m_input->Model().SetCaret(0);
    InjectKey(VK_SHIFT, true);
    TapWith(VK_CONTROL, VK_RIGHT);
    InjectKey(VK_SHIFT, false);
    PumpMessages();
    EXPECT_EQ(m_input->Model().SelectionStart(), 0u);
    EXPECT_EQ(m_input->Model().SelectionEnd(), 4u);
}

TEST_F(TextInputTest, AForbiddenCharacterShowsTheInvalidFillAndKeepsTheValue) {
    SInputData<std::string> value(1, "");
    MakeInput(&value).SetForbiddenCharacters("#~");
    CreateAndFocus(&value);
    TypeKeys("ab");
    ASSERT_EQ(value.Get(), "ab");
    const gfx::Color invalid = gfx::Color::FromCOLORREF(0x6860C0);  // EditInvalidBg
    const int fillX = kInputRect.right - kInputRect.left - 6;
    EXPECT_NE(InputPixel(fillX, 14).argb, invalid.argb);
    TypeKeys("#");
    EXPECT_EQ(m_input->Model().TextUtf8(), "ab");
    EXPECT_EQ(m_input->Model().State(), CTextEditModel::kInvalid);
    EXPECT_EQ(value.Get(), "ab");
    EXPECT_EQ(InputPixel(fillX, 14).argb, invalid.argb);
    // A paste with forbidden characters is filtered the same way.
    SetClipboardText(nullptr, "c~d");
    TapWith(VK_CONTROL, 'V');
    EXPECT_EQ(m_input->Model().TextUtf8(), "abcd");
    EXPECT_EQ(value.Get(), "ab");
    // The next accepted edit stores the whole text and the fill returns.
    TypeKeys("e");
    EXPECT_EQ(value.Get(), "abcde");
    EXPECT_EQ(m_input->Model().State(), CTextEditModel::kNormal);
    EXPECT_NE(InputPixel(fillX, 14).argb, invalid.argb);
}

TEST_F(TextInputTest, APasswordIsNeverCopiedAndKeepsNoHistory) {
    SInputData<std::string> value(1, "");
    MakeInput(&value).SetPassword(true);
    CreateAndFocus(&value);
    TypeKeys("secret");
    ASSERT_EQ(value.Get(), "secret");
    EXPECT_EQ(m_input->Model().ShownText(), U"******");
    SetClipboardText(nullptr, "before");
    TapWith(VK_CONTROL, 'A');
    TapWith(VK_CONTROL, 'C');
    TapWith(VK_CONTROL, 'X');
    std::string clip;
    ASSERT_TRUE(GetClipboardText(&clip));
    EXPECT_EQ(clip, "before");
    EXPECT_EQ(value.Get(), "secret");
    TapWith(VK_CONTROL, 'Z');
    EXPECT_EQ(value.Get(), "secret");
    EXPECT_EQ(m_input->Model().HistorySize(), 1u);
    TapKey(VK_END);
    TapKey(VK_BACK);
    EXPECT_EQ(value.Get(), "secre");
    EXPECT_EQ(m_input->Model().HistorySize(), 1u);
}

TEST_F(TextInputTest, AMouseSelectionIsCopiedExactly) {
    SInputData<std::string> value(1, "hello wide world");
    MakeInput(&value);
    CreateAndFocus(&value);
    PumpMessages();
    const std::vector<float> edges = Edges("hello wide world");
    const float start = m_input->TextStart();
    // From just right of the edge before "wide" to just left of the edge after it.
    const int from = static_cast<int>(std::ceil(start + edges[6])) + 1;
    const int to = static_cast<int>(std::floor(start + edges[10])) - 1;
    InjectMouseMove(ScreenOf(from, 14));
    InjectMouseButton(VK_LBUTTON, true);
    PumpMessages();
    InjectMouseMove(ScreenOf((from + to) / 2, 14));
    PumpMessages();
    InjectMouseMove(ScreenOf(to, 14));
    InjectMouseButton(VK_LBUTTON, false);
    PumpMessages();
    EXPECT_EQ(m_input->Model().SelectionStart(), 6u);
    EXPECT_EQ(m_input->Model().SelectionEnd(), 10u);
    TapWith(VK_CONTROL, 'C');
    std::string clip;
    ASSERT_TRUE(GetClipboardText(&clip));
    EXPECT_EQ(clip, "wide");
    // The band is drawn under the selected characters only.
    const gfx::Color band = InputPixel(from + 2, 5), outside = InputPixel(static_cast<int>(start + edges[15]) + 2, 5);
    EXPECT_NE(band.argb, outside.argb);
}

TEST_F(TextInputTest, JapaneseAndGreekAreTypedAndDrawn) {
    SInputData<std::string> value(1, "");
    MakeInput(&value);
    CreateAndFocus(&value);
    ASSERT_TRUE(InkColumns().size() < 4u);  // the caret at most
    Commit(U"日本語");
    TypeKeys(" ");
    Commit(U"Ελληνικά");
    EXPECT_EQ(value.Get(), "日本語 Ελληνικά");
    EXPECT_EQ(m_input->Model().Caret(), 12u);  // characters, not bytes
    // Back by whole characters: one Backspace takes one Greek letter.
    TapKey(VK_BACK);
    EXPECT_EQ(value.Get(), "日本語 Ελληνικ");
    Commit(U"ά");
    PumpMessages();
    const std::vector<int> ink = InkColumns();
    ASSERT_FALSE(ink.empty());
    const std::vector<float> edges = Edges("日本語 Ελληνικά");
    const float width = edges.back() - edges.front();
    EXPECT_GT(width, 60.0f);
    // Ink spans the measured text.
    EXPECT_NEAR(static_cast<float>(ink.back() - ink.front()), width, 6.0f);
    EXPECT_TRUE(SaveWindowPng(Host(), "text_input_scripts.png"));
}

TEST_F(TextInputTest, TheCharacterMessageInsertsItsOwnCharacter) {
    SInputData<std::string> value(1, "");
    MakeInput(&value);
    CreateAndFocus(&value);
    // The A key whose input method made "é": the message's character wins.
    platform_detail::InjectKeyEvent('A', 'A', true, U"é");
    platform_detail::InjectKeyEvent('A', 'A', false, U"");
    PumpMessages();
    // Another program's text arrives as bare character messages.
    PostMessage(m_input->GetSafeHwnd(), WM_CHAR, 0x3A9, 1);
    // Control characters and values that are no characters are not text.
    for (WPARAM c : {WPARAM{0x08}, WPARAM{0x1B}, WPARAM{0xD800}, WPARAM{0x110000}})
        PostMessage(m_input->GetSafeHwnd(), WM_CHAR, c, 1);
    PumpMessages();
    EXPECT_EQ(value.Get(), "éΩ");
}

TEST_F(TextInputTest, ALongTextKeepsTheCaretInView) {
    SInputData<std::string> value(1, "");
    MakeInput(&value);
    CreateAndFocus(&value);
    const int width = kInputRect.right - kInputRect.left;
    const int b = 1, p = 2;
    for (int i = 0; i < 60; ++i) TypeKeys("w");
    PumpMessages();
    EXPECT_LT(m_input->TextStart(), 0.0f);  // scrolled
    EXPECT_GT(m_input->CaretX(), width / 2);
    EXPECT_LE(m_input->CaretX(), width - 2 * b);
    TapKey(VK_HOME);
    EXPECT_EQ(m_input->TextStart(), static_cast<float>(b + p));
    EXPECT_EQ(m_input->CaretX(), b + p);
    // Walking right scrolls only once the caret reaches the right edge.
    for (int i = 0; i < 60; ++i) {
        TapKey(VK_RIGHT);
        EXPECT_GE(m_input->CaretX(), b + p) << i;
        EXPECT_LE(m_input->CaretX(), width - 2 * b) << i;
    }
    TapKey(VK_END);
    EXPECT_LE(m_input->CaretX(), width - 2 * b);
    // The input method's window follows the caret.
    POINT spot{};
    ASSERT_TRUE(GetInputMethodSpot(Host(), &spot));
    EXPECT_EQ(spot.x, kInputRect.left + m_input->CaretX());
}

TEST_F(TextInputTest, AMultiLineBoxWrapsAtBlanksAndItsCaretKeysWalkTheLines) {
    // A box three lines high.
    const RECT box{10, 10, 210, 70};
    SInputData<std::string> value(1, "");
    MakeInput(&value);
    m_input->SetMultiLine(true);
    ASSERT_TRUE(m_input->Create(&value, box, Host()));
    SetFocus(m_input->GetSafeHwnd());
    PumpMessages();
    TypeKeys("the quick brown fox jumps over the lazy dog again and again");
    TapKey(VK_RETURN);
    TypeKeys("end");
    const std::u32string text = m_input->Model().Text();
    EXPECT_EQ(text, U"the quick brown fox jumps over the lazy dog again and again\nend");
    EXPECT_EQ(value.Get(), EncodeUtf8(text));
    const auto lines = m_input->Lines();
    ASSERT_GE(lines.size(), 3u);
    const int room = (box.right - box.left) - 2 * (1 + 2);
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto& line = lines[i];
        const std::string shown = EncodeUtf8(text.substr(line.start, line.end - line.start));
        // Each line fits the box, and is cut after a blank (never inside a word).
        if (!shown.empty()) {
            const gfx::CTextLine laid(shown, m_metrics.GetFont());
            const float width = laid.Characters().back().X + laid.Characters().back().Width - laid.Characters().front().X;
            EXPECT_LE(width, static_cast<float>(room) + 6.0f) << shown;
        }
        if (i + 1 < lines.size() && lines[i + 1].start == line.end) {
            EXPECT_EQ(text[line.end - 1], U' ') << shown;
        }
    }
    EXPECT_EQ(EncodeUtf8(text.substr(lines.back().start, lines.back().end - lines.back().start)), "end");
    // The caret is on the last line, which is in view: the lines scrolled.
    EXPECT_EQ(m_input->LineOf(m_input->Model().Caret()), lines.size() - 1);
    EXPECT_GT(m_input->FirstShownLine(), 0u);
    // Up walks a line up at about the same place, Home and End to its ends.
    TapKey(VK_UP);
    const size_t up = m_input->Model().Caret();
    EXPECT_EQ(m_input->LineOf(up), lines.size() - 2);
    EXPECT_LE(up - lines[lines.size() - 2].start, 3u);
    EXPECT_EQ(m_input->FirstShownLine(), std::min(m_input->FirstShownLine(), lines.size() - 2));
    TapKey(VK_END);
    EXPECT_EQ(m_input->LineOf(m_input->Model().Caret()), lines.size() - 2);
    TapWith(VK_SHIFT, VK_HOME);
    EXPECT_EQ(m_input->Model().SelectionStart(), lines[lines.size() - 2].start);
    TapKey(VK_DOWN);
    EXPECT_EQ(m_input->LineOf(m_input->Model().Caret()), lines.size() - 1);
    // Ctrl+Home goes to the very start, and the first line comes into view.
    TapWith(VK_CONTROL, VK_HOME);
    EXPECT_EQ(m_input->Model().Caret(), 0u);
    EXPECT_EQ(m_input->FirstShownLine(), 0u);
    // A press on the second shown line puts the caret there.
    RedrawWindow(m_input->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    const POINT second{kInputHostRect.left + box.left + 30,
                       kInputHostRect.top + box.top + 3 + static_cast<int>(1.5f * m_input->LineHeight())};
    InjectMouseMove(second);
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
    PumpMessages();
    EXPECT_EQ(m_input->LineOf(m_input->Model().Caret()), 1u);
    SaveWindowPng(Host(), "test_text_input_multi_line.png");
}

TEST_F(TextInputTest, AMarkColourFillsTheInputUntilItIsTakenAway) {
    SInputData<std::string> value(1, "name");
    MakeInput(&value);
    CreateAndFocus(&value);
    const gfx::Color yellow = gfx::Color::FromCOLORREF(0x0080FFFF);
    m_input->SetMarkColor(yellow);
    PumpMessages();
    const gfx::Color marked = InputPixel(kInputRect.right - kInputRect.left - 6, 6);
    EXPECT_EQ(marked.R(), yellow.R());
    EXPECT_EQ(marked.G(), yellow.G());
    EXPECT_EQ(marked.B(), yellow.B());
    m_input->SetMarkColor(std::nullopt);
    PumpMessages();
    const gfx::Color plain = InputPixel(kInputRect.right - kInputRect.left - 6, 6);
    EXPECT_FALSE(plain.R() == yellow.R() && plain.G() == yellow.G() && plain.B() == yellow.B());
}

TEST_F(TextInputTest, TheCaretBlinksEveryHalfSecondOfTheClock) {
    SInputData<std::string> value(1, "ab");
    MakeInput(&value);
    CreateAndFocus(&value);
    TapKey(VK_END);
    const int x = m_input->CaretX();
    const auto caretDrawn = [&] { return InputPixel(x, 14).argb == gfx::Color(0, 0, 0).argb; };
    EXPECT_TRUE(m_input->IsCaretVisible());
    EXPECT_TRUE(caretDrawn());
    AdvanceDrivenClock(490);
    PumpMessages();
    EXPECT_TRUE(caretDrawn());
    AdvanceDrivenClock(10);
    PumpMessages();
    EXPECT_FALSE(m_input->IsCaretVisible());
    EXPECT_FALSE(caretDrawn());
    AdvanceDrivenClock(500);
    PumpMessages();
    EXPECT_TRUE(caretDrawn());
    // A key shows it at once and starts the half second again.
    AdvanceDrivenClock(500);
    PumpMessages();
    ASSERT_FALSE(caretDrawn());
    TapKey(VK_LEFT);
    EXPECT_TRUE(m_input->IsCaretVisible());
    // Without the focus there is no caret.
    SetFocus(Host());
    PumpMessages();
    EXPECT_FALSE(m_input->IsCaretVisible());
}

TEST_F(TextInputTest, AnInputWithoutAValueIgnoresKeysUntilBound) {
    MakeInput(nullptr).SetHintText("Search");
    CreateAndFocus(nullptr);
    TypeKeys("ab");
    EXPECT_EQ(m_input->Model().State(), CTextEditModel::kDisabled);
    SInputData<std::string> value(1, "");
    m_input->Bind(&value);
    TypeKeys("ab");
    EXPECT_EQ(value.Get(), "ab");
    // A disabled value stops it again; the hint shows for an empty value without focus.
    value.SetEnabled(false);
    TypeKeys("c");
    EXPECT_EQ(value.Get(), "ab");
    value.SetEnabled(true);
    value.Set("");
    SetFocus(Host());
    PumpMessages();
    EXPECT_EQ(m_input->Model().State(), CTextEditModel::kHint);
    EXPECT_EQ(m_input->Model().TextUtf8(), "Search");
    SetFocus(m_input->GetSafeHwnd());
    PumpMessages();
    EXPECT_EQ(m_input->Model().TextUtf8(), "");
}

TEST_F(TextInputTest, EnterRunsTheActionEvenWhenNothingChanged) {
    SInputData<std::string> value(1, "x");
    int runs = 0;
    MakeInput(&value).SetEnterAction([&] { ++runs; });
    CreateAndFocus(&value);
    TapKey(VK_RETURN);
    TapKey(VK_RETURN);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(value.Get(), "x");  // no line break entered
}

// The editing keys are claimed exactly while an input has the focus, also
// when the input goes away with it.
struct CShortcutContextRecorder : IWidgetServices {
    void SetShortcutTableActive(int table, bool active) override { calls.emplace_back(table, active); }
    std::vector<std::pair<int, bool>> calls;
};

TEST_F(TextInputTest, TheEditingKeysAreClaimedWhileFocused) {
    CShortcutContextRecorder services;
    SetWidgetServices(&services);
    SInputData<std::string> value(1, "");
    MakeInput(&value);
    CreateAndFocus(&value);
    SetFocus(Host());
    PumpMessages();
    SetFocus(m_input->GetSafeHwnd());
    PumpMessages();
    m_input.reset();
    PumpMessages();
    SetWidgetServices(nullptr);
    const std::vector<std::pair<int, bool>> expected{{2, true}, {2, false}, {2, true}, {2, false}};
    EXPECT_EQ(services.calls, expected);
}

// Outside text as a paste brings it.
TEST(TextEditModelTest, PastedTextIsCleanedBeforeTheFilters) {
    struct {
        const char* what;
        std::string paste;
        std::u32string text;
        bool multiLine = false;
    } const cases[] = {
        {"plain", "abc", U"abc"},
        {"cut at the first line break", "first\r\nsecond", U"first"},
        {"cut at a bare line feed", "one\ntwo", U"one"},
        {"bad bytes replaced", std::string("a\xff" "b\xc3", 4), U"a\uFFFDb\uFFFD"},
        {"overlong form replaced", std::string("\xc0\xaf", 2), U"\uFFFD"},
        {"a broken sequence keeps the next character", std::string("\xe6\x97" "a", 3), U"\uFFFDa"},
        {"surrogate bytes replaced", std::string("\xed\xa0\x80", 3), U"\uFFFD"},
        {"controls dropped", std::string("a\tb\x01" "c", 5), U"abc"},
        {"any script whole", "日本 Ωμέγα", U"日本 Ωμέγα"},
        {"nothing after a leading break", "\nabc", U""},
        // Several lines: every break is one line feed, CR LF included.
        {"lines keep their breaks", "first\r\nsecond\rthird\nfourth", U"first\nsecond\nthird\nfourth", true},
        {"a line separator is a break", "a\u2028b\r\n\r\nc", U"a\nb\n\nc", true},
        {"controls still dropped between lines", std::string("a\tb\n\x01" "c", 6), U"ab\nc", true},
    };
    for (const auto& c : cases) {
        SInputData<std::string> value(1, "");
        CTextEditModel model;
        model.SetMultiLine(c.multiLine);
        model.Bind(&value);
        model.SetFocused(true);
        model.Paste(c.paste);
        EXPECT_EQ(model.Text(), c.text) << c.what;
        EXPECT_EQ(model.Caret(), c.text.size()) << c.what;
        EXPECT_EQ(value.Get(), EncodeUtf8(c.text)) << c.what;
    }
    // A long paste is cut at the cap, in whole characters.
    SInputData<std::string> value(1, "");
    CTextEditModel model;
    model.Bind(&value);
    model.SetFocused(true);
    std::string longText;
    for (int i = 0; i < 1500; ++i) longText += "λ";
    model.Paste(longText);
    EXPECT_EQ(model.Text().size(), CTextEditModel::kMaxInsertChars);
    EXPECT_EQ(DecodeUtf8(value.Get()).size(), CTextEditModel::kMaxInsertChars);
}

TEST(TextEditModelTest, EnterBreaksALineOfAMultiLineModelAndCtrlEnterRunsTheAction) {
    struct {
        bool multiLine, ctrl;
        std::u32string text;
        int actions;
    } const cases[] = {
        {false, false, U"ab", 1},
        {true, false, U"a\nb", 0},
        {true, true, U"ab", 1},
    };
    for (const auto& c : cases) {
        SInputData<std::string> value(1, "");
        CTextEditModel model;
        model.SetMultiLine(c.multiLine);
        int actions = 0;
        model.SetEnterAction([&] { ++actions; });
        model.Bind(&value);
        model.SetFocused(true);
        model.Character(U'a');
        model.KeyDown(VK_RETURN, false, c.ctrl);
        // The Enter key's own character message is never a second break.
        model.Character(U'\r');
        model.Character(U'b');
        EXPECT_EQ(model.Text(), c.text) << c.multiLine << c.ctrl;
        EXPECT_EQ(actions, c.actions) << c.multiLine << c.ctrl;
        EXPECT_EQ(DecodeUtf8(value.Get()), c.text);
        // A typed line break is one undo step like any character.
        if (c.multiLine && !c.ctrl) {
            model.Undo();
            EXPECT_EQ(model.Text(), U"");
        }
    }
    // A single-line model never takes a line feed typed as a character.
    SInputData<std::string> value(1, "");
    CTextEditModel model;
    model.Bind(&value);
    model.SetFocused(true);
    model.Character(U'\n');
    EXPECT_TRUE(model.Text().empty());
}

TEST(TextEditModelTest, HistoryStaysBounded) {
    SInputData<std::string> value(1, "");
    CTextEditModel model;
    model.Bind(&value);
    model.SetFocused(true);
    for (int i = 0; i < 3 * static_cast<int>(CTextEditModel::kMaxHistory); ++i) {
        model.Character(U'a');
        model.KeyDown(VK_LEFT, false, false);  // each letter a step of its own
    }
    EXPECT_LE(model.HistorySize(), CTextEditModel::kMaxHistory);
    for (size_t i = 0; i < 2 * CTextEditModel::kMaxHistory; ++i) model.Undo();
    // Undo reaches back no further than the steps kept.
    EXPECT_EQ(model.Text().size(), 3 * CTextEditModel::kMaxHistory - CTextEditModel::kMaxHistory);
}

// A password's buffer never moves while it is typed, pasted into, erased or
// given a new value: a buffer that grew would leave the characters typed so
// far in freed memory, not overwritten.
TEST(TextEditModelTest, APasswordsBufferStaysInPlaceWhileItIsEdited) {
    SInputData<std::string> value(1, "");
    CTextEditModel model;
    model.Bind(&value);
    model.SetPassword(true);
    model.SetFocused(true);
    const char32_t* const buffer = model.Text().data();
    std::u32string typed;
    for (int i = 0; i < 300; ++i) {
        const char32_t c = i % 3 == 0 ? U'Ω' : static_cast<char32_t>(U'a' + i % 26);
        model.Character(c);
        typed.push_back(c);
        ASSERT_EQ(model.Text().data(), buffer) << "after " << i + 1 << " characters";
    }
    EXPECT_EQ(model.Text(), typed);
    EXPECT_EQ(value.Get(), EncodeUtf8(typed));
    model.Paste(std::string(CTextEditModel::kMaxInsertChars, 'x'));
    model.SelectAll();
    model.Character(U'k');
    model.KeyDown(VK_BACK, false, false);
    value.Set(std::string(5000, 'p'));  // a value from elsewhere
    EXPECT_EQ(model.Text().size(), 5000u);
    EXPECT_EQ(model.Text().data(), buffer);
}

// --- the toolbar's text entry ------------------------------------------------

class ToolbarTextInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetInput();
        SetVirtualMonitors({});
        LoadDefaultColors(m_colors);
        toolbar = std::make_unique<CTestToolbar>(&m_metrics, kShowText);
    }
    void TearDown() override { ResetInput(); }
    // The "Find" entry over `value` on `toolbar`, its description completed by `adjust`.
    CTQToolbarTextInput& Make(const std::function<void(SToolbarTextInputDescription&)>& adjust = {}) {
        SToolbarTextInputDescription d;
        d.item = &item;
        d.value = &value;
        if (adjust) adjust(d);
        EXPECT_TRUE(widget.Create(d, *toolbar));
        return widget;
    }
    ColorSet m_colors;
    CToolbarMetrics m_metrics{&m_colors, 32, 4, 0.75f, 0.48f};
    std::unique_ptr<CTestToolbar> toolbar;  // made once the colours are loaded
    CTestItem item{"Find", 7, -1, 4.0f};
    SInputData<std::string> value{1, ""};
    CTQToolbarTextInput widget;
};

TEST_F(ToolbarTextInputTest, TheFrameAndTheInputAreOneHoverAreaForTheTip) {
    Make();
    PumpMessages();
    const POINT origin{kOrigin.x + widget.GetX(), kOrigin.y + widget.GetY()};
    InjectMouseMove({origin.x + 1, origin.y + 1});  // the frame, outside the input
    PumpMessages();
    EXPECT_TRUE(widget.IsHighlighted());
    InjectMouseMove({origin.x + 30, origin.y + 16});  // into the input
    PumpMessages();
    InjectMouseMove({origin.x + 1, origin.y + 16});  // back to the frame
    PumpMessages();
    InjectMouseMove({origin.x + 30, origin.y + 16});
    PumpMessages();
    EXPECT_EQ(toolbar->hovered, std::vector<std::string>{"Find"});
    EXPECT_EQ(toolbar->hoverEnds, 0);
    InjectMouseMove({origin.x + 500, origin.y + 70});  // out of both
    PumpMessages();
    EXPECT_EQ(toolbar->hovered.size(), 1u);
    EXPECT_EQ(toolbar->hoverEnds, 1);
    EXPECT_FALSE(widget.IsHighlighted());
}

TEST_F(ToolbarTextInputTest, APlacedItemKeepsItsInputInset) {
    int entered = 0;
    Make([&](SToolbarTextInputDescription& d) {
        d.forbidden = "#";
        d.onEnter = [&] { ++entered; };
    });
    ASSERT_TRUE(widget.GetSafeHwnd());
    struct {
        POINT at;
        SIZE size;
    } const cases[] = {{{0, 0}, {128, 32}}, {{10, 4}, {200, 40}}, {{3, 0}, {64, 48}}};
    for (const auto& c : cases) {
        widget.SetPlacement(c.at, c.size, 3);
        RECT r{};
        GetWindowRect(widget.GetTextInput()->GetSafeHwnd(), &r);
        const int side = m_metrics.Scale(0.125f), top = m_metrics.Scale(0.0625f);
        EXPECT_EQ(r.left - kOrigin.x, c.at.x + side);
        EXPECT_EQ(r.top - kOrigin.y, c.at.y + top);
        EXPECT_EQ(r.right - r.left, c.size.cx - 2 * side);
        EXPECT_EQ(r.bottom - r.top, c.size.cy - 2 * top);
    }
    // The description reaches the input: its filter and its Enter.
    widget.SetFocus();
    PumpMessages();
    TypeKeys("a#");
    TapKey(VK_RETURN);
    EXPECT_EQ(value.Get(), "a");
    EXPECT_EQ(entered, 1);
    EXPECT_TRUE(SaveWindowPng(toolbar->GetSafeHwnd(), "toolbar_text_entry.png"));
}

// --- the multi-image button ---------------------------------------------------

// An item whose icon follows its value, as the command layer's does.
struct CTestImageItem : CTestItem, IInputDataCallback {
    CTestImageItem(SInputData<int32_t>* v, std::vector<int32_t> i) : CTestItem("Strength", 9, 0, 1.0f), value(v), icons(std::move(i)) {
        holder.SetSource(v);
        OnInputDataChanged(0);
    }
    void OnInputDataChanged(uint32_t) override {
        const int32_t v = value->Get(), index = v >= 0 ? v : ~v;
        if (static_cast<size_t>(index) < icons.size()) iconId = icons[static_cast<size_t>(index)];
    }
    SInputData<int32_t>* value;
    std::vector<int32_t> icons;
    SDataInputHolder<int32_t> holder{this};
};

TEST(MultiImageButtonTest, AClickTogglesModuloTwoAndADisabledValueStaysDisabled) {
    struct {
        int32_t from, to;
    } const cases[] = {{0, 1}, {1, 0}, {2, 1}, {3, 0}, {~0, ~1}, {~1, ~0}, {~2, ~1}};
    for (const auto& c : cases) EXPECT_EQ(CTQMultiImageButton::Toggled(c.from), c.to) << c.from;
}

TEST(MultiImageButtonTest, AClickShowsTheNextPictureAndTheCheckedLook) {
    ResetInput();
    ColorSet colors;
    LoadDefaultColors(colors);
    CToolbarMetrics metrics{&colors, 32, 4, 0.75f, 0.48f};
    CreateIconManager(&colors);
    {
        CTestToolbar toolbar(&metrics, kShowIcon);
        SInputData<int32_t> value(9, 0);
        CTestImageItem item(&value, {1363, 1362});
        CTQMultiImageButton button;
        ASSERT_TRUE(button.Create(item, &value, toolbar, EButtonItemKind::State));
        button.UpdateIcon();
        button.CancelPress();
        PumpMessages();
        const POINT centre{kOrigin.x + button.GetX() + button.GetWidth() / 2, kOrigin.y + button.GetHeight() / 2};
        auto click = [&] {
            InjectMouseMove(centre);
            InjectMouseButton(VK_LBUTTON, true);
            InjectMouseButton(VK_LBUTTON, false);
            PumpMessages();
        };
        ASSERT_NE(button.GetIcon(), nullptr);
        EXPECT_EQ(button.GetIcon()->id, 1363u);
        click();
        EXPECT_EQ(value.Get(), 1);
        EXPECT_EQ(button.GetIcon()->id, 1362u);
        EXPECT_TRUE(button.IsChecked());
        click();
        EXPECT_EQ(value.Get(), 0);
        EXPECT_EQ(button.GetIcon()->id, 1363u);
        EXPECT_FALSE(button.IsChecked());
        // A change from elsewhere shows too.
        value.Set(2);
        PumpMessages();
        EXPECT_EQ(button.GetIcon()->id, 1363u);  // past the list: the item keeps its picture
        click();
        EXPECT_EQ(value.Get(), 1);
        EXPECT_EQ(button.GetIcon()->id, 1362u);
        InjectMouseMove({0, 0});
        PumpMessages();
    }
    FreeIconManager();
    ResetInput();
}

}  // namespace
