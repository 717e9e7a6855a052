// The collaboration window's controls follow the session: outside one a
// session is named and made, joined or a user invited; while its link comes
// up only Leave; in one its name shows with Invite and Leave, Invite greyed
// while an invitation is under way or on a direct link; nobody listed, no
// Invite. A button that needs a name or a user keeps the window open.
#include "tests/app/DialogAppTest.h"
#include "tests/common/ModalSteps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SessionNet.h"
#include "app/dialogs/ModalManager.h"
#include "collaboration/AppOutlet.h"
#include "collaboration/CollabWindow.h"

namespace {

using namespace collab_test;

class CollabWindowTest : public dialog_test::CDialogAppTest {
protected:
    // One object plays both host roles, which is why it is passed twice to CreateCollabSession. It
    // offers no message window and drops messages and log lines, so the session has nothing to
    // report to.
    struct CLone : ICollabHost, ICollabSessionHost {
        HWND CollabMessageWindow() override { return nullptr; }
        void ShowCollabMessage(const std::string&, const std::string&, int, bool) override {}
        void LogCollabLine(const std::string&) override {}
    };
    CModalSteps m_steps;
};

TEST_F(CollabWindowTest, TheControlsFollowTheSessionsState) {
    // Declared before the session so that it outlives it; the session is handed this object as its
    // host.
    CLone lone;
    auto session = CreateCollabSession(lone, lone);
    ASSERT_TRUE(session);
    CAppOutlet& app = session->App();
    using D = CCollabUserListDialog;
    SCollabUser bea;
    bea.display = "Bea";
    // A user without a name is still a user: the nameless list must give a placeholder row and
    // leave Invite enabled, while the empty list gives no row and greys it.
    const std::vector<SCollabUser> one{bea}, none{}, nameless{SCollabUser{}};
    // Each row pairs a session state with the controls expected for it. Create, Join and the name
    // field go with state 0, Leave with states 2 and 4. Invite also needs a listed user and is off
    // in state 2, or when inviting or direct is 1.
    const struct {
        const char* name;
        int state, inviting, direct;
        const std::vector<SCollabUser>* users;
        bool create, join, invite, leave, nameField;
        const char* label;
        const char* shownName;
        std::vector<std::string> rows;
    } cases[] = {
        {"outside a session", 0, 0, 0, &one, true, true, true, false, true, "Enter session name:", "", {"Bea"}},
        {"nobody listed", 0, 0, 0, &none, true, true, false, false, true, "Enter session name:", "", {}},
        {"a nameless user", 0, 0, 0, &nameless, true, true, true, false, true, "Enter session name:", "",
         {"User name unavailable"}},
        {"the link coming up", 2, 0, 0, &one, false, false, false, true, false, "You are member of session:",
         "reading", {"Bea"}},
        {"in the session", 4, 0, 0, &one, false, false, true, true, false, "You are member of session:", "reading",
         {"Bea"}},
        {"calling", 4, 1, 0, &one, false, false, false, true, false, "You are member of session:", "reading",
         {"Bea"}},
        {"a direct pair", 4, 0, 1, &one, false, false, false, true, false, "You are member of session:", "reading",
         {"Bea"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fields are written straight into the session's outlet, so no link is needed to reach
        // a state. They are set before the dialog is built and shown.
        app.state = c.state;
        app.inviting = c.inviting;
        app.direct = c.direct;
        // Set for state 0 as well, where the field must nevertheless come up empty: a leftover
        // name is not offered for a new session.
        app.sessionName = "reading";
        D dialog(&app, const_cast<IToolbarMetrics*>(&m_app->DialogMetrics(Frame())), nullptr);
        dialog.SetUsers(*c.users);
        bool create = false, join = false, invite = false, leave = false, field = false;
        std::string label, shown;
        std::vector<std::string> rows;
        // Queued before the dialog runs, because RunModalDialog returns only once the dialog has
        // ended. The step reads the controls while they exist, copies the values into the locals
        // for the checks below, and then ends the dialog itself.
        m_steps.Then([&] {
            create = dialog.IsControlEnabled(D::kCreate);
            join = dialog.IsControlEnabled(D::kJoin);
            invite = dialog.IsControlEnabled(D::kInvite);
            leave = dialog.IsControlEnabled(D::kLeave);
            field = dialog.IsControlEnabled(D::kSessionName);
            label = dialog.CurrentText(D::kLabel);
            shown = dialog.CurrentText(D::kSessionName);
            rows = dialog.ListRows(D::kUsers);
            dialog.EndDialog(2);
        });
        m_app->Modal().RunModalDialog(dialog, nullptr);
        EXPECT_EQ(create, c.create);
        EXPECT_EQ(join, c.join);
        EXPECT_EQ(invite, c.invite);
        EXPECT_EQ(leave, c.leave);
        EXPECT_EQ(field, c.nameField);
        EXPECT_EQ(label, c.label);
        EXPECT_EQ(shown, c.shownName);
        EXPECT_EQ(rows, c.rows);
        // The value given to EndDialog comes back here, which shows that the queued step closed
        // the dialog.
        EXPECT_EQ(dialog.Action(), 2);
    }
    // The last case leaves state 4 and direct 1 behind. They are cleared so that the session is
    // destroyed as one that is outside any session, not as a joined one.
    app.state = 0;
    app.inviting = 0;
    app.direct = 0;
    session.reset();
}

}  // namespace
