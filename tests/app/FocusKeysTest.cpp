#include "app/shell/FocusKeys.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct CFocusFrames : IFocusFrames {
    int MainFrameCount() override { return mainFrames; }
    void ActivateMainFrame(int n) override { activated.push_back(static_cast<char>('0' + n)); }
    void ActivateCardFrame(char key) override { activated.push_back(key); }
    bool HasPanelFor(int target) override { return target != kTargetReportFrame || reportPanel; }
    void ShowTargetFrame(int target, bool show) override { shown.push_back(show ? target : -target); }
    void ForegroundMainFrame(int n) override { foreground.push_back(n); }
    int mainFrames = 2;
    bool reportPanel = false;
    std::string activated;
    std::vector<int> shown, foreground;
};

TEST(FocusKeys, OrderAndClosing) {
    CFocusFrames frames;
    CFocusKeys keys(frames);
    struct {
        const char* steps;  // '+k' focus, '-k' close
        const char* order;
        const char* activated;
    } cases[] = {
        {"+0+I+R", "RI0", ""},
        {"+0+I+R-R", "I0", "I"},
        {"+0+I+R-R-I", "0", "I0"},
        {"+0+R+0", "0R", ""},          // an existing key moves to the front
        {"+0+R+D", "D", ""},           // D drops every other key
        {"+0+R+D+0", "0D", ""},
        {"+I+5-I", "5", ""},           // main frame 5 does not exist
        {"+0+T-0", "T", ""},           // T outside transcription mode activates nothing
        {"+0+R-L", "R0", "R"},         // closing the mode frame: R without a mode
    };
    for (const auto& c : cases) {
        frames.activated.clear();
        CFocusKeys k(frames);
        for (const char* s = c.steps; *s; s += 2) {
            if (s[0] == '+') k.SetFocusKey(s[1]);
            else k.HandleFocusKey(s[1]);
        }
        EXPECT_EQ(k.Order(), c.order) << c.steps;
        EXPECT_EQ(frames.activated, c.activated) << c.steps;
    }
    // Transcription mode: closing "L" brings T to the front and activates it.
    frames.activated.clear();
    keys.SetTranscriptionMode(true);
    keys.SetFocusKey('0');
    keys.HandleFocusKey('L');
    EXPECT_EQ(keys.Order(), "T0");
    EXPECT_EQ(frames.activated, "T");
}

// A main frame's digit is its place among the frames shown: the digits of
// the frames behind one that goes or comes move with them, and the window
// that comes forward when one goes is the one that was focused before it.
TEST(FocusKeys, MainFrameDigitsFollowTheirFramesWhenOneGoesOrComes) {
    struct {
        const char* focused;  // focused in this order
        int frames;           // the main frames shown after the change
        int gone, from, by;   // the frame that went (-1: none), then a move
        const char* order;
        const char* activated;
    } cases[] = {
        {"01I2", 2, 1, 0, 0, "1I0", "1"},    // the third frame is now the second
        {"012", 2, 1, 0, 0, "10", "1"},
        {"21I", 2, 2, 0, 0, "I1", "I"},      // the last frame: the others keep their digits
        {"0I1", 3, -1, 1, 1, "2I0", ""},     // a frame made at place 1
        {"021", 4, -1, 2, 1, "130", ""},
        {"0I", 1, -1, 1, 1, "I0", ""},       // nothing behind the new frame
        {"01", 1, 1, 2, -1, "0", "0"},       // a move past the frames moves nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.focused);
        CFocusFrames frames;
        frames.mainFrames = c.frames;
        CFocusKeys keys(frames);
        for (const char* k = c.focused; *k; ++k) keys.SetFocusKey(*k);
        if (c.gone >= 0) keys.MainFrameGone(c.gone);
        if (c.by != 0) keys.MoveMainFrames(c.from, c.by);
        EXPECT_EQ(keys.Order(), c.order);
        EXPECT_EQ(frames.activated, c.activated);
    }
    // The last main frame activated moves with its frame, and is none once it went.
    CFocusFrames frames;
    frames.mainFrames = 3;
    CFocusKeys keys(frames);
    keys.OnMainFrameActivated(2);
    keys.MainFrameGone(1);
    EXPECT_EQ(keys.LastActivatedMainFrame(), 1);
    keys.MoveMainFrames(1, 1);
    EXPECT_EQ(keys.LastActivatedMainFrame(), 2);
    keys.MainFrameGone(2);
    EXPECT_EQ(keys.LastActivatedMainFrame(), -1);
}

TEST(FocusKeys, InputTargets) {
    CFocusFrames frames;
    CFocusKeys keys(frames);
    keys.SetInputTarget(kTargetReportFrame, true);  // no panel of the report study: nothing shown
    EXPECT_EQ(keys.InputTarget(), kTargetReportFrame);
    EXPECT_TRUE(frames.shown.empty());
    keys.SetInputTarget(kTargetTranscribeFrame, true);
    keys.SetInputTarget(kTargetInfoPanel, true);  // leaving 6 hides the transcription frame
    EXPECT_EQ(frames.shown, (std::vector<int>{kTargetTranscribeFrame, -kTargetTranscribeFrame, kTargetInfoPanel}));
    keys.SetFrameShowSuppressed(true);
    frames.shown.clear();
    keys.SetInputTarget(kTargetInfoPanel, true);
    EXPECT_TRUE(frames.shown.empty());

    struct {
        int kind;
        int target;
    } kinds[] = {{4, 2}, {5, 4}, {7, 6}, {8, 7}, {9, 8}, {12, 3}, {6, 0}, {0, 0}};
    for (const auto& k : kinds) {
        keys.SelectInputTargetFromPanel(k.kind, 'R');
        EXPECT_EQ(keys.InputTarget(), k.target) << k.kind;
    }
    EXPECT_EQ(keys.Order(), "R");

    keys.OnMainFrameActivated(1);
    EXPECT_EQ(keys.InputTarget(), kTargetMainFrame);
    EXPECT_EQ(keys.Order(), "1R");
    EXPECT_EQ(frames.foreground, std::vector<int>{1});
    EXPECT_EQ(keys.LastActivatedMainFrame(), 1);
    keys.SetDictationOnly(true);
    keys.OnMainFrameActivated(0);
    EXPECT_EQ(frames.foreground, std::vector<int>{1});  // no foreground in dictation-only mode

    keys.SetExiting(true);
    keys.SetInputTarget(kTargetReportFrame, true);
    EXPECT_EQ(keys.InputTarget(), kTargetNone);
    keys.OnMainFrameActivated(1);
    EXPECT_EQ(keys.InputTarget(), kTargetNone);
}

}  // namespace
