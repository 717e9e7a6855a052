// The archive's sign-in in the running viewer: a launch text whose session
// the archive does not know makes the viewer ask for name and password in
// its sign-in dialog. The test types into the dialog and presses its buttons
// as a user would: a wrong password is asked again, the right one opens the
// study (by "Sign on" or by Enter in the password field); Cancel gives one
// clear message and the viewer goes on. What was
// typed as a password is in no file the viewer wrote.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/dialogs/LoginDialog.h"
#include "tests/common/ScreenPng.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ToolbarsWalk.h"

namespace {

using namespace program_test;

class SignInDialogProgramTest : public ArchiveProgramTest {
public:
    // The fixture's launch text with a session the archive never gave out.
    std::string ForgedLaunchFile() {
        std::string text = Archive().LaunchText();
        const std::string session = "#SessionID: " + Archive().WebSession();
        const size_t at = text.find(session);
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos) text.replace(at, session.size(), "#SessionID: forged");
        const fs::path path = home.Root() / ("forged" + std::to_string(++m_files) + ".qvs");
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

private:
    int m_files = 0;
};

struct SAnswer {
    const char* user;
    const char* password;
    const char* button;  // the template's own text
};

TEST_F(SignInDialogProgramTest, AFailedSignInAsksForNameAndPasswordAndCancelSaysSoOnce) {
    const std::string wrong = "Wr0ng-Pa55";
    struct SCase {
        const char* name;
        std::vector<SAnswer> answers;  // one per dialog shown
        bool loads;
        const char* message;  // part of the one message, when it does not load
    };
    const SCase cases[] = {
        {"a wrong password is asked again, the right one opens the study",
         {{"reader", wrong.c_str(), "Sign on"}, {"reader", "secret", "Sign on"}}, true, nullptr},
        {"a wrong password, then the right one and Enter in its field signs on",
         {{"reader", wrong.c_str(), "Sign on"}, {"reader", "secret", kPressEnter}}, true, nullptr},
        {"cancel", {{"reader", "", "Cancel"}}, false, "which was cancelled"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Folders of its own: no study cached by the case before.
        CViewerHome caseHome;
        std::vector<std::string> prompts;
        SViewerHooks hooks;
        // The connection is made in both (the sign-in is asked for by the
        // study's read): the tray's "connecting" icon (204) gives way to
        // "connected" (130).
        bool trayFollowed = false;
        auto tray = [&](CProgram& program) {
            trayFollowed = PumpUntil(program, [&] { return HeadlessTrayIcon().State().data.icon == 130; },
                                     std::chrono::seconds(20));
        };
        hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
            tray(program);
            return true;
        };
        hooks.onBox = [&](CProgram& program, CTQMessageBox& box) {
            tray(program);
            box.OnButton(box.ButtonIds().front());
            PostMessage(CloseTarget(), WM_CLOSE, 0, 0);
        };
        hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& window) {
            auto* dialog = dynamic_cast<CQVDialog*>(&window);
            ASSERT_NE(dialog, nullptr);
            prompts.push_back(dialog->GetItemText(CLoginDialog::kPromptText));
            ASSERT_LE(prompts.size(), c.answers.size());
            const SAnswer& a = c.answers[prompts.size() - 1];
            RedrawWindow(window.GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
            EXPECT_TRUE(SaveWindowPng(window.GetSafeHwnd(), "sign_in_program_" + std::to_string(prompts.size()) + ".png"));
            AnswerDialog(program, window, {{"User name", a.user}, {"Password", a.password}}, a.button);
        };
        const uint64_t signIns = Archive().Count(EFixtureKind::SignIn);
        const SViewerRun run =
            RunViewer({ForgedLaunchFile()}, c.loads ? EUntil::Loaded : EUntil::Message, {}, hooks);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.code, 0);
        EXPECT_TRUE(trayFollowed) << "the tray's icon is " << HeadlessTrayIcon().State().data.icon;
        ASSERT_EQ(run.dialogs.size(), c.answers.size());
        for (const std::string& shown : run.dialogs) EXPECT_EQ(shown, "739 Sign on");
        if (c.loads) {
            EXPECT_TRUE(run.loaded) << run.AllMessages();
            EXPECT_FALSE(run.model.series.empty());
            EXPECT_TRUE(run.messages.empty()) << run.AllMessages();
            ASSERT_EQ(prompts.size(), 2u);
            EXPECT_EQ(prompts[1], "Login failed! Please try again.");
            EXPECT_EQ(Archive().LastPasswordField(), "secret");
            EXPECT_EQ(Archive().Count(EFixtureKind::SignIn), signIns + 2);
            EXPECT_FALSE(AnyFileHolds(caseHome.Root(), wrong)) << "a typed password is kept nowhere";
        } else {
            EXPECT_TRUE(run.model.series.empty());
            EXPECT_EQ(run.images, 0u);
            ASSERT_EQ(run.messages.size(), 1u) << run.AllMessages();
            EXPECT_NE(run.messages[0].second.find(c.message), std::string::npos) << run.AllMessages();
            EXPECT_EQ(Archive().Count(EFixtureKind::SignIn), signIns) << "nothing sent after Cancel";
        }
    }
}

}  // namespace
