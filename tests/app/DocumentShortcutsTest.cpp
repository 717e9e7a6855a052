// Services around the current document, over a document host that records
// what it was asked.

#include "app/shell/DocumentShortcuts.h"

#include <gtest/gtest.h>

namespace {

// A fake host feeds CDocumentShortcuts with studies, a server and a dialog result, and writes the
// actions asked of it as text into one list. Comparing that list checks the actions and their
// order together. Studies travel as opaque CDcvStudy pointers that really point at the fake's own
// records, so the shortcuts can learn about them only by asking the host.
class CRecordingDocumentHost final : public IDocumentShortcutHost {
public:
    struct SStudy {
        std::u16string name;
        std::string uid, lock, owner;
    };
    std::vector<CDcvStudy*> CurrentDocumentStudies() override {
        std::vector<CDcvStudy*> out;
        // The pointers refer to elements of the studies vector, so they hold only until that
        // vector is reassigned or grows.
        for (SStudy& s : studies) out.push_back(reinterpret_cast<CDcvStudy*>(&s));
        return out;
    }
    std::u16string StudyName(CDcvStudy* s) override { return Of(s).name; }
    std::string StudyUid(CDcvStudy* s) override { return Of(s).uid; }
    std::string ReportLockState(CDcvStudy* s) override { return Of(s).lock; }
    void SetReportLockOwnerText(CDcvStudy* s, const std::string& text) override { Of(s).owner = text; }
    SConnectedServer ConnectedServer() override { return server; }
    void StopRecording() override { calls.push_back("stop recording"); }
    int CreateDocument() override {
        calls.push_back("new document");
        // A recognisable document number: the reload test finds the 7 again in the refresh pump's
        // entry, which proves the new document was passed on.
        return 7;
    }
    void StartRefreshPump(int document, bool open, const SConnectedServer& s) override {
        calls.push_back("refresh pump " + std::to_string(document) + (open ? " open " : " keep ") + s.scheme + "://" +
                        s.host + ":" + std::to_string(s.port));
    }
    void CloseCurrentDocument() override { calls.push_back("close document"); }
    void RunDdeCommand(const std::string& command) override { calls.push_back("dde " + command); }
    int RunCalibrationDialog(void*) override { return dialogResult; }
    void SetInteractionMode(int mode) override { calls.push_back("interaction " + std::to_string(mode)); }
    void SetMouseToolMode(int mode) override { calls.push_back("tool " + std::to_string(mode)); }

    // Undoes the cast made in CurrentDocumentStudies, and is valid only for pointers that came
    // from there.
    static SStudy& Of(CDcvStudy* s) { return *reinterpret_cast<SStudy*>(s); }
    std::vector<SStudy> studies;
    SConnectedServer server;
    int dialogResult = 0;
    std::vector<std::string> calls;
};

TEST(DocumentShortcuts, StudiesByIndexAndTheirNames) {
    CRecordingDocumentHost host;
    CDocumentShortcuts shortcuts(host);
    EXPECT_EQ(shortcuts.GetCurrentDocStudy(0), nullptr);  // no document
    EXPECT_EQ(shortcuts.GetCurrentDocStudyName(0), u"<empty>");
    host.studies = {{u"CT Thorax", "1.2", "", ""}, {u"MR Knie", "1.3", "", ""}};
    // One below the range, one equal to the count of 2, and one far beyond; each must give null
    // and the placeholder name.
    for (int index : {-1, 2, 100}) {
        EXPECT_EQ(shortcuts.GetCurrentDocStudy(index), nullptr) << index;
        EXPECT_EQ(shortcuts.GetCurrentDocStudyName(index), u"<empty>") << index;
    }
    EXPECT_EQ(shortcuts.GetCurrentDocStudy(1), host.CurrentDocumentStudies()[1]);
    EXPECT_EQ(shortcuts.GetCurrentDocStudyName(1), u"MR Knie");
}

TEST(DocumentShortcuts, OnlyAReportLockedExactlyAsLockedTakesTheOwnerText) {
    CRecordingDocumentHost host;
    // The first two fail on the lock text, which must match in case and in full. The third is the
    // match, the fourth would match as well but comes later, and the fifth has another uid.
    host.studies = {{u"a", "1.2", "Locked", ""}, {u"b", "1.2", "locked by other", ""}, {u"c", "1.2", "locked", ""},
                    {u"d", "1.2", "locked", ""}, {u"e", "9.9", "locked", ""}};
    CDocumentShortcuts shortcuts(host);
    shortcuts.SetLockedReportText("1.2", "Dr. Weiss");
    EXPECT_EQ(host.studies[0].owner, "");
    EXPECT_EQ(host.studies[1].owner, "");
    EXPECT_EQ(host.studies[2].owner, "Dr. Weiss");
    EXPECT_EQ(host.studies[3].owner, "");  // the first match only
    EXPECT_EQ(host.studies[4].owner, "");
}

TEST(DocumentShortcuts, ReloadingNeedsAServerAndReplacesTheDocument) {
    CRecordingDocumentHost host;
    CDocumentShortcuts shortcuts(host);
    // The default server stands for no connection. The reload is refused before anything happens,
    // so not even the recording is stopped.
    EXPECT_FALSE(shortcuts.ReloadCurrentStudy(true));
    EXPECT_TRUE(host.calls.empty());
    // The server is set after the shortcuts were built, so it has to be read from the host at the
    // time of each reload.
    host.server = {"https", "pacs.example", 8443, "/", "reader"};
    EXPECT_TRUE(shortcuts.ReloadCurrentStudy(true));
    // The new document is created and its refresh started before the current one is closed, and
    // the recording ends ahead of both.
    EXPECT_EQ(host.calls, std::vector<std::string>({"stop recording", "new document",
                                                    "refresh pump 7 open https://pacs.example:8443",
                                                    "close document"}));
}

TEST(DocumentShortcuts, ARefreshedLaunchTextOpensOrIsKept) {
    CRecordingDocumentHost host;
    CDocumentShortcuts shortcuts(host);
    // With true the text is run at once as a command, prefixed with "process:", and nothing is
    // kept for later.
    shortcuts.OnRefreshedLaunchText(true, "#studyuid:1.2");
    EXPECT_EQ(host.calls, std::vector<std::string>({"stop recording", "dde process:#studyuid:1.2"}));
    EXPECT_EQ(shortcuts.RefreshedLaunchText(), "");
    host.calls.clear();
    shortcuts.SetRefreshedLaunchTextPending();
    // With false the text is only stored and the pending mark is cleared. The recording is stopped
    // all the same, but no command runs.
    shortcuts.OnRefreshedLaunchText(false, "#studyuid:1.3");
    EXPECT_EQ(host.calls, std::vector<std::string>({"stop recording"}));
    EXPECT_EQ(shortcuts.RefreshedLaunchText(), "#studyuid:1.3");
    EXPECT_FALSE(shortcuts.RefreshedLaunchTextPending());
}

TEST(DocumentShortcuts, CalibrationLeavesTheUserCalibratingOnlyForRulersOrClear) {
    // Both known results switch the interaction mode first and the mouse tool second. The other
    // values, including the unlisted 3645, must leave the modes untouched.
    struct SCase {
        int result;
        std::vector<std::string> calls;
    } const cases[] = {{kCalibrationAddOrChange, {"interaction 14", "tool 0"}},
                       {kCalibrationClear, {"interaction 14", "tool 0"}},
                       {0, {}},
                       {2, {}},
                       {3645, {}}};
    for (const auto& c : cases) {
        CRecordingDocumentHost host;
        host.dialogResult = c.result;
        CDocumentShortcuts(host).RunImageCalibration(nullptr);
        EXPECT_EQ(host.calls, c.calls) << c.result;
    }
}

}  // namespace
