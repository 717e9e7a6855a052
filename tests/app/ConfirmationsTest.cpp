/*
 * Exercises the yes/no questions of CConfirmations without opening a real box or needing a real
 * session. The scripted kit returns a preset button and keeps the setup it was given, while the
 * host double supplies document, report and session state and counts the calls that come back. The
 * fixture joins these through a modal manager and a property tree, so a test sets the state, asks,
 * and then compares the result with the recorded boxes and counters. The last test builds its own
 * set, because it also needs a profile backed by a registry file.
 */
#include "app/dialogs/Confirmations.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/settings/ProfileAccess.h"
#include "platform/Registry.h"
#include "settings/PropertyManager.h"

namespace {

SReportInterpretation Reading(int type, const std::string& state) {
    SReportInterpretation r;
    r.type = type;
    r.state = state;
    return r;
}


// The same answer is returned for each box until a test changes it, so a test that needs a
// different button must set it before asking. An unchanged size of seen proves that no box was
// opened.
struct CScriptedKit : IMessageBoxKit {
    bool HasMetrics(HWND) override { return true; }
    int Run(const SMessageBoxSetup& setup) override {
        seen.push_back(setup);
        return answer;
    }
    int answer = kIdYes;
    std::vector<SMessageBoxSetup> seen;
};

struct CFakeSession : ICollaborationSession {
    int State() override { return state; }
    bool HoldsControl() override { return holds; }
    bool HasPeers() override { return peers; }
    // Arms three polls. The first two answer pending, the third still answers pending but already
    // grants the control, and the fourth answers false. A caller that waits until nothing is
    // pending therefore finds the control held.
    void RequestControl() override { ++requests, pendingPolls = 3; }
    bool IsControlRequestPending() override {
        if (pendingPolls == 0) return false;
        if (--pendingPolls == 0) holds = true;
        return true;
    }
    void DropSession() override { ++drops; }
    void RestoreWindows() override { ++restores; }
    int state = kJoined, requests = 0, pendingPolls = 0, drops = 0, restores = 0;
    bool holds = false, peers = true;
};

struct CConfirmationHostDouble : IConfirmationHost {
    ICollaborationSession* Collaboration() override { return session; }
    bool HasCurrentDocument() override { return document; }
    int DocumentMode() override { return mode; }
    bool DocumentPassive() override { return passive; }
    bool CurrentReport(SReportView& r) override {
        // Without a report the view is left unfilled, so the false result must be checked before
        // it is used.
        if (!hasReport) return false;
        r.interpretations = interpretations;
        // The view points at the host's own flag, so an acceptance written through one view is
        // still there when the next call fetches the report again.
        r.addendumAccepted = &addendum;
        return true;
    }
    bool StudyChangedOnServer(const std::string& uid) override { return uid == changed; }
    void RefreshChangedStudy() override { ++refreshes; }
    void PumpAllMessages() override { ++pumps; }
    // Adds up the requested time instead of sleeping, which lets a wait loop finish at once.
    void WaitForMessages(unsigned ms) override { waited += ms; }
    ICollaborationSession* session = nullptr;
    bool document = false, passive = false, hasReport = false, addendum = false;
    int mode = 0, refreshes = 0, pumps = 0;
    unsigned waited = 0;
    std::string changed;
    std::vector<SReportInterpretation> interpretations;
};

class ConfirmationsTest : public ::testing::Test {
protected:
    CScriptedKit m_kit;

    CConfirmationHostDouble m_host;
    struct : IModalHost {} m_modalHost;
    CModalManager m_modal{m_modalHost, &m_kit};
    CPropertyManager m_tree;
    // Must stay the last member: it is built from the modal manager, the tree and the host, and
    // members are constructed in declaration order.
    CConfirmations m_confirm{m_modal, &m_kit, m_tree, m_host};
};

TEST_F(ConfirmationsTest, YesNoWithItsDontShowAgainKey) {
    int modalDepth = 0, maxDepth = 0;
    // The hook gets false when a modal state begins and true when it ends. The depth returns to 0
    // only if the calls are paired, and the maximum shows that the box really ran inside one.
    m_confirm.SetModalStateHooks([&](bool leave) {
        modalDepth += leave ? -1 : 1;
        maxDepth = std::max(maxDepth, modalDepth);
    });
    m_tree.SetInt("Frame/Warnings/AddendumRecordWarning", 1, true);
    m_kit.answer = kIdNo;
    EXPECT_FALSE(m_confirm.AskYesNoById(40213, 0, "Frame/Warnings/AddendumRecordWarning"));
    ASSERT_EQ(m_kit.seen.size(), 1u);
    EXPECT_EQ(m_kit.seen[0].caption, "Warning");
    EXPECT_EQ(m_kit.seen[0].style, 36u);
    EXPECT_EQ(m_kit.seen[0].keyLabelId, 1613);
    EXPECT_EQ(maxDepth, 1);
    EXPECT_EQ(modalDepth, 0);  // balanced
    // A key that holds 0: yes without a box.
    m_tree.SetInt("Frame/Warnings/AddendumRecordWarning", 0, false);
    // The kit would still answer No here, so the true result can only come from the stored 0.
    EXPECT_TRUE(m_confirm.AskYesNoById(40213, 0, "Frame/Warnings/AddendumRecordWarning"));
    EXPECT_EQ(m_kit.seen.size(), 1u);
}

TEST_F(ConfirmationsTest, CollaborationGuard) {
    CFakeSession session;
    struct {
        const char* name;
        bool hasSession;
        int state;
        bool holds;
        bool silent;
        int answer;
        bool allowed;
        int boxes;
    } cases[] = {
        {"no session", false, 4, false, false, kIdYes, true, 0},
        {"session not joined", true, 2, false, false, kIdYes, true, 0},
        {"holds the control", true, 4, true, false, kIdYes, true, 0},
        {"silent check refuses", true, 4, false, true, kIdYes, false, 0},
        {"asked, No", true, 4, false, false, kIdNo, false, 1},
        {"asked, Yes: waits for the control", true, 4, false, false, kIdYes, true, 1},
    };
    for (const auto& c : cases) {
        // A fresh session per row keeps requests and polls from carrying over. The checks after
        // the loop therefore see just the last row, while the pump count of the host adds up over
        // all rows.
        session = CFakeSession();
        session.state = c.state;
        session.holds = c.holds;
        m_host.session = c.hasSession ? &session : nullptr;
        m_kit.seen.clear();
        m_kit.answer = c.answer;
        EXPECT_EQ(m_confirm.CheckCollaborationControl(c.silent), c.allowed) << c.name;
        EXPECT_EQ(static_cast<int>(m_kit.seen.size()), c.boxes) << c.name;
    }
    EXPECT_EQ(session.requests, 1);
    EXPECT_TRUE(session.holds);
    EXPECT_GE(m_host.pumps, 3);  // pumped while the request was pending
    EXPECT_EQ(m_kit.seen[0].text.substr(0, 30), "You cannot execute this operat");
    EXPECT_EQ(m_kit.seen[0].caption, "Collaboration");
}

TEST_F(ConfirmationsTest, PassiveSessionsAndClosing) {
    CFakeSession session;
    m_host.session = &session;
    EXPECT_TRUE(m_confirm.IsPassiveSession());  // peers, control elsewhere
    session.holds = true;
    EXPECT_FALSE(m_confirm.IsPassiveSession());
    // The session still holds the control at this point, which alone gave false above, so the next
    // true must come from the document.
    m_host.document = true;
    m_host.mode = 4;
    m_host.passive = true;
    EXPECT_TRUE(m_confirm.IsPassiveSession());  // the viewing session's own flag

    // Being set up asks 40142, joined 40141; No keeps the viewer open.
    session.state = 2;
    m_kit.answer = kIdNo;
    EXPECT_FALSE(m_confirm.ConfirmCloseCollaboration(false));
    EXPECT_NE(m_kit.seen.back().text.find("about to be built"), std::string::npos);
    session.state = 4;
    EXPECT_FALSE(m_confirm.ConfirmCloseCollaboration(false));
    EXPECT_NE(m_kit.seen.back().text.find("disconnecting"), std::string::npos);
    // Two refusals must leave the session alone; the two accepted closes below then drop it once
    // each, giving 2.
    EXPECT_EQ(session.drops, 0);
    m_kit.answer = kIdYes;
    EXPECT_TRUE(m_confirm.ConfirmCloseCollaboration(false));
    EXPECT_TRUE(m_confirm.ConfirmCloseCollaboration(true));
    EXPECT_EQ(session.drops, 2);
}

TEST_F(ConfirmationsTest, AddendumQuestionOncePerReport) {
    EXPECT_FALSE(m_confirm.CheckAddendumRecording());  // no report
    m_host.hasReport = true;
    m_host.interpretations = {Reading(-1, "APPROVED"), Reading(0, "APPROVED"), Reading(1, "CREATED")};
    m_tree.SetInt("Frame/Warnings/AddendumRecordWarning", 1, true);
    EXPECT_TRUE(m_confirm.CheckAddendumRecording());
    EXPECT_EQ(m_kit.seen.size(), 1u);
    // The Yes was written back through the pointer in the report view. That flag, not a memory of
    // the box, is what the next call finds.
    EXPECT_TRUE(m_host.addendum);
    EXPECT_TRUE(m_confirm.CheckAddendumRecording());
    EXPECT_EQ(m_kit.seen.size(), 1u);  // not asked again
    m_host.interpretations = {Reading(0, "TRANSCRIBED")};
    // Clearing the flag separates the two reasons for staying quiet: the true result without a box
    // now comes from the reading that is not approved.
    m_host.addendum = false;
    EXPECT_TRUE(m_confirm.CheckAddendumRecording());
    EXPECT_EQ(m_kit.seen.size(), 1u);
    struct {
        const char* state;
        int number;
    } states[] = {{"CREATED", 2}, {"RECORDED", 3}, {"TRANSCRIBED", 4}, {"APPROVED", 5}, {"approved", 2}, {"", 2}};
    // The comparison is case-sensitive. "approved" and the empty string match no known state and
    // fall back to 2, the number of CREATED.
    for (const auto& s : states) EXPECT_EQ(CConfirmations::InterpretationStateNumber(s.state), s.number) << s.state;
}

TEST_F(ConfirmationsTest, ChangedStudyAskedOnce) {
    m_host.document = true;
    m_host.changed = "1.2.3";
    m_confirm.AskRefreshChangedStudy("9.9");  // not changed: nothing, the flag stays
    EXPECT_TRUE(m_kit.seen.empty());
    m_confirm.AskRefreshChangedStudy("1.2.3");
    EXPECT_EQ(m_host.refreshes, 1);
    // The first question used up the flag, so the same changed study opens no second box and the
    // count stays 1.
    m_confirm.AskRefreshChangedStudy("1.2.3");
    EXPECT_EQ(m_kit.seen.size(), 1u);
    // Arms the question again. The following No opens the second box but leaves the refresh count
    // at 1.
    m_confirm.AllowChangedStudyQuestion();
    m_kit.answer = kIdNo;
    m_confirm.AskRefreshChangedStudy("1.2.3");
    EXPECT_EQ(m_kit.seen.size(), 2u);
    EXPECT_EQ(m_host.refreshes, 1);
}

TEST(CalibrationDisclaimer, ReadAndAccept) {
    // Must be a writable array, because mkdtemp replaces the X characters in place with the name
    // it created.
    char dir[] = "/tmp/qvcalXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    {
        // The inner block ends the life of the store and its users before the directory is
        // removed. It contains only EXPECT checks, so a failed one still reaches the removal.
        CRegistryStore store(std::filesystem::path(dir) / "registry.ini");
        CPropertyManager tree;
        CProfileAccess profile(store, tree);
        CScriptedKit kit;

        struct : IModalHost {} modalHost;
        CModalManager modal(modalHost, &kit);
        struct : IConfirmationHost {} host;
        CConfirmations confirm(modal, &kit, tree, host);
        EXPECT_EQ(confirm.ReadCalibrationDisclaimer(profile), 1);
        EXPECT_TRUE(confirm.ShowCalibrationDisclaimer());
        confirm.AcceptCalibrationDisclaimer(profile);
        EXPECT_FALSE(confirm.ShowCalibrationDisclaimer());
        // Reading through the profile again gives 0 instead of the initial 1, so the acceptance
        // reached the profile and not just the flag in memory.
        EXPECT_EQ(confirm.ReadCalibrationDisclaimer(profile), 0);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
