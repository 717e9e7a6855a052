// The user-activity signal's decisions: which text each minute sends, when
// an idle reader's input is reported at once, and that input while nobody
// is signed in is used up without a signal.

#include "app/shell/UserActivity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct SSender final : IUserActivitySender {
    CUserActivity* activity = nullptr;
    bool can = true, endAtOnce = true;
    std::vector<std::string> texts;
    bool CanSendActivity() override { return can; }
    void SendActivity(const std::string& text) override {
        texts.push_back(text);
        if (endAtOnce) activity->SendEnded();
    }
};

}  // namespace

TEST(UserActivity, EachStepSendsWhatTheReaderDid) {
    // i: input, m: the minute's signal, o/O: signed out/in, b: the sender
    // refuses from here, e: the running post ends, h: posts hang from here.
    struct SCase {
        const char* what;
        const char* steps;
        std::vector<std::string> texts;
    };
    const SCase cases[] = {
        {"idle minutes", "mm", {"r_no_refresh", "r_no_refresh"}},
        {"input within a minute", "imim", {"r_refresh", "r_refresh"}},
        {"an idle reader resumes: at once", "mii", {"r_no_refresh", "r_refresh"}},
        {"after the resumed signal the next minute is idle", "mim", {"r_no_refresh", "r_refresh", "r_no_refresh"}},
        {"signed out: no refresh, and no immediate signal", "omimi", {"r_no_refresh", "r_no_refresh"}},
        {"signed in again", "omOmi", {"r_no_refresh", "r_no_refresh", "r_refresh"}},
        {"nothing goes out, the input is still used up", "bimBm", {"r_no_refresh"}},
        {"a post still running holds the next", "himm", {"r_refresh"}},
        {"until it ends", "himem", {"r_refresh", "r_no_refresh"}},
    };
    for (const SCase& c : cases) {
        CUserActivity activity;
        SSender sender;
        sender.activity = &activity;
        activity.SetSender(&sender);
        for (const char* s = c.steps; *s; ++s) {
            switch (*s) {
                case 'i': activity.NoteInput(); break;
                case 'm': activity.Signal(); break;
                case 'o': activity.SetSignedOut(true); break;
                case 'O': activity.SetSignedOut(false); break;
                case 'b': sender.can = false; break;
                case 'B': sender.can = true; break;
                case 'e': activity.SendEnded(); break;
                case 'h': sender.endAtOnce = false; break;
            }
        }
        EXPECT_EQ(sender.texts, c.texts) << c.what;
    }
}

TEST(UserActivity, WithoutASenderTheFlagsStillMoveOn) {
    CUserActivity activity;
    activity.NoteInput();
    EXPECT_TRUE(activity.Active());
    activity.Signal();
    EXPECT_FALSE(activity.Active());
    EXPECT_FALSE(activity.IdleSent());
    activity.Signal();
    EXPECT_TRUE(activity.IdleSent());
    EXPECT_FALSE(activity.Sending());
}
