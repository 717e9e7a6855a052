// Execute strings: the parser's table, and what a command does to the
// documents (an open closes the current one; a command that opens nothing
// leaves no document behind; commands wait while a nested loop runs).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "DocumentDoubles.h"
#include "documents/AppDocuments.h"
#include "documents/DdeCommand.h"
#include "documents/DicomDoc.h"
#include "documents/MultiDicomDocManager.h"
#include "platform/MessageQueue.h"
#include "platform/Messages.h"

namespace fs = std::filesystem;

TEST(DdeCommand, ParserTable) {
    struct SCase {
        std::string text;
        SDdeCommand::EKind kind;
        std::string file, printer, driver, port;
    };
    const std::vector<SCase> cases = {
        {"[open(\"/tmp/a b.qvs\")]", SDdeCommand::kOpen, "/tmp/a b.qvs", "", "", ""},
        {"[open(\"/tmp/a.qvs\"", SDdeCommand::kOpen, "/tmp/a.qvs", "", "", ""},
        {"[open(\"\")]", SDdeCommand::kOpen, "", "", "", ""},
        {"[open(\"/tmp/a.qvs", SDdeCommand::kInvalid, "", "", "", ""},
        {"[open(\"", SDdeCommand::kInvalid, "", "", "", ""},
        {"[open(/tmp/a.qvs)]", SDdeCommand::kInvalid, "", "", "", ""},
        {"[OPEN(\"/tmp/a.qvs\")]", SDdeCommand::kInvalid, "", "", "", ""},
        {"[print(\"/tmp/p.qvs\")]", SDdeCommand::kPrint, "/tmp/p.qvs", "", "", ""},
        {"[printto(\"/f\",\"Printer\",\"Driver\",\"Port\")]", SDdeCommand::kPrintTo, "/f", "Printer", "Driver", "Port"},
        {"[printto(\"/f\",\"Printer\")]", SDdeCommand::kInvalid, "", "", "", ""},
        {"[printto(\"/f\",\"Printer\",\"Driver\",\"Port", SDdeCommand::kInvalid, "", "", "", ""},
        {"[printto(\"/f\" ,\"P\",\"D\",\"O\")]", SDdeCommand::kInvalid, "", "", "", ""},
        {"process:#SessionID: x", SDdeCommand::kProcess, "", "", "", ""},
        {"", SDdeCommand::kInvalid, "", "", "", ""},
        {std::string("[open(\"a\0b\")]", 14), SDdeCommand::kInvalid, "", "", "", ""},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.text);
        const SDdeCommand p = ParseDdeCommand(c.text);
        EXPECT_EQ(p.kind, c.kind);
        if (c.kind == SDdeCommand::kInvalid) {
            EXPECT_FALSE(p.error.empty());
            continue;
        }
        EXPECT_EQ(p.fileName, c.file);
        EXPECT_EQ(p.printer, c.printer);
        EXPECT_EQ(p.driver, c.driver);
        EXPECT_EQ(p.port, c.port);
    }
    EXPECT_EQ(ParseDdeCommand("process:#A: b").launchText, "#A: b");
    EXPECT_EQ(ParseDdeCommand(MakeDdeOpenCommand("/x/y.qvs")).fileName, "/x/y.qvs");
}

namespace {

const std::string kDdeLaunchText = "#FrameRequest: /f\n#SessionID: S\n#Compression: c\n#StudyURL: http://h/s?f=K\n#PackedNo: 1\n";

class DdeTest : public ::testing::Test {
protected:
    void SetUp() override { transfers.manager = &manager; }
    std::vector<int> RealIds() {
        std::vector<int> ids;
        for (int id : manager.DocumentIds())
            if (id > 1) ids.push_back(id);
        return ids;
    }
    CRecordingHost host;
    CRecordingTransfers transfers;
    CMultiDicomDocManager manager{host, transfers};
};

}  // namespace

TEST_F(DdeTest, CommandsThatOpenNothingLeaveNoDocument) {
    bool closeRequested = false;
    manager.closeMainWindow = [&] { closeRequested = true; };
    for (const std::string& command : {std::string("[bogus]"), std::string("[printto(\"/f\",\"P\")]"),
                                       std::string("[print(\"/f\")]"), std::string("process:not a launch text")}) {
        SCOPED_TRACE(command);
        manager.OnExecuteDDECommand(command);
        EXPECT_TRUE(RealIds().empty());
    }
    EXPECT_TRUE(closeRequested) << "a print request closes a viewer the user does not control";
    EXPECT_TRUE(manager.ExecuteDdeOpenPrint("[print(\"/f\")]"));
    EXPECT_FALSE(manager.ExecuteDdeOpenPrint("[bogus]"));
}

TEST_F(DdeTest, ProcessOpensTheTextAndOpenClosesTheCurrentDocumentFirst) {
    EXPECT_TRUE(manager.OnExecuteDDECommand("process:" + kDdeLaunchText));
    CDicomDoc* first = manager.CurrentDocument();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(manager.userControl);
    const int firstId = first->Id();

    const fs::path file = fs::temp_directory_path() / ("qv-dde-" + std::to_string(::getpid()) + ".qvs");
    std::ofstream(file) << kDdeLaunchText;
    EXPECT_TRUE(manager.OnExecuteDDECommand(MakeDdeOpenCommand(file.string())));
    ASSERT_NE(manager.CurrentDocument(), nullptr);
    EXPECT_NE(manager.CurrentDocument()->Id(), firstId);
    EXPECT_EQ(manager.FindDocument(firstId), nullptr) << "closed, and deleted without an image scheduler";
    EXPECT_EQ(std::count(host.notices.begin(), host.notices.end(), "closing"), 1);
    EXPECT_FALSE(fs::exists(file));

    // A refused close keeps the current document and drops the new one.
    host.pluginsCanClose = false;
    std::ofstream(file) << kDdeLaunchText;
    const int current = manager.CurrentDocument()->Id();
    EXPECT_FALSE(manager.OnExecuteDDECommand(MakeDdeOpenCommand(file.string())));
    EXPECT_EQ(RealIds(), std::vector<int>{current});
    EXPECT_TRUE(fs::exists(file));
    fs::remove(file);
}

TEST_F(DdeTest, CommandsWaitWhileANestedLoopRuns) {
    manager.nestingCount = 1;
    EXPECT_TRUE(manager.OnExecuteDDECommand("[bogus]"));
    EXPECT_TRUE(manager.OnExecuteDDECommand("process:" + kDdeLaunchText)) << "a later command replaces the queued one";
    EXPECT_TRUE(manager.HasQueuedDdeCommand());
    EXPECT_FALSE(manager.RunQueuedDdeCommand()) << "still nested";
    EXPECT_EQ(manager.CurrentDocument(), nullptr);
    manager.nestingCount = 0;
    EXPECT_TRUE(manager.RunQueuedDdeCommand());
    EXPECT_NE(manager.CurrentDocument(), nullptr);
    EXPECT_FALSE(manager.HasQueuedDdeCommand());
}

// The viewer comes forward once a command has run, showing what it opened;
// a command that waits for a nested loop brings nothing forward until it runs.
TEST_F(DdeTest, FramesComeForwardAfterEachCommandThatRan) {
    host.frontManager = &manager;
    EXPECT_TRUE(manager.OnExecuteDDECommand("process:" + kDdeLaunchText));
    ASSERT_NE(manager.CurrentDocument(), nullptr);
    const int opened = manager.CurrentDocument()->Id();
    EXPECT_EQ(host.frontDocuments, std::vector<int>{opened});

    // Refused commands still show the viewer to the user who asked.
    EXPECT_FALSE(manager.OnExecuteDDECommand("[bogus]"));
    EXPECT_EQ(host.frontDocuments, (std::vector<int>{opened, opened}));

    manager.nestingCount = 1;
    EXPECT_TRUE(manager.OnExecuteDDECommand("process:" + kDdeLaunchText));
    EXPECT_EQ(host.frontDocuments.size(), 2u);
    manager.nestingCount = 0;
    EXPECT_TRUE(manager.RunQueuedDdeCommand());
    ASSERT_EQ(host.frontDocuments.size(), 3u);
    EXPECT_NE(host.frontDocuments.back(), opened);
    EXPECT_EQ(host.frontDocuments.back(), manager.CurrentDocument()->Id());
}

// The frames are made ready before a command opens anything; when the viewer
// may not take the request, nothing opens and the sender is told why.
TEST_F(DdeTest, FramesAreMadeReadyBeforeACommandOpens) {
    EXPECT_TRUE(manager.OnExecuteDDECommand("process:" + kDdeLaunchText));
    EXPECT_EQ(host.preparations, 1);
    ASSERT_NE(manager.CurrentDocument(), nullptr);
    const int opened = manager.CurrentDocument()->Id();

    host.mayTakeRequests = false;
    bool answered = false, ok = true;
    std::string why;
    EXPECT_FALSE(manager.OnExecuteDDECommand("process:" + kDdeLaunchText, [&](bool success, const std::string& text) {
        answered = true;
        ok = success;
        why = text;
    }));
    EXPECT_EQ(host.preparations, 2);
    EXPECT_TRUE(answered);
    EXPECT_FALSE(ok);
    EXPECT_EQ(why, "Another viewer of the shared session has control");
    ASSERT_NE(manager.CurrentDocument(), nullptr);
    EXPECT_EQ(manager.CurrentDocument()->Id(), opened) << "the open document stays";

    // A closing viewer is not asked at all.
    host.exiting = true;
    EXPECT_FALSE(manager.OnExecuteDDECommand("process:" + kDdeLaunchText));
    EXPECT_EQ(host.preparations, 2);
}

TEST_F(DdeTest, AnOpenDuringAnUpgradeRestartKeepsTheFileForTheRestart) {
    manager.restartPending = true;
    EXPECT_EQ(manager.OpenDocumentFile("/tmp/later.qvs"), nullptr);
    EXPECT_EQ(manager.launchFileAfterRestart, "/tmp/later.qvs");
    EXPECT_TRUE(RealIds().empty());
}

TEST_F(DdeTest, TheSenderIsAnsweredWithWhatBecameOfItsCommand) {
    const fs::path file = fs::temp_directory_path() / ("qv-dde-answer-" + std::to_string(::getpid()) + ".qvs");
    struct SAnswerCase {
        const char* name;
        std::string fileText;  // written to the launch file before the command
        std::string command;
        bool success;
        std::string text;
    };
    const std::vector<SAnswerCase> cases = {
        {"an opened launch file", kText, MakeDdeOpenCommand(file.string()), true, ""},
        {"a launch file without its required keys", "#StudyURL: http://h/s?f=K\n", MakeDdeOpenCommand(file.string()),
         false, "Invalid study file"},
        {"a missing launch file", "", MakeDdeOpenCommand((file.string() + ".missing")), false, "Invalid study file"},
        {"a malformed command", "", "[open(\"/x", false, "The request was refused: no quoted file name"},
        {"a launch text", "", "process:" + kText, true, ""},
        {"print", "", "[print(\"/f\")]", true, ""},
    };
    for (const SAnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.fileText.empty()) std::ofstream(file) << c.fileText;
        std::vector<std::string> answers;
        manager.OnExecuteDDECommand(c.command, [&](bool ok, const std::string& text) {
            answers.push_back((ok ? "ok:" : "failed:") + text);
        });
        EXPECT_EQ(answers, std::vector<std::string>{(c.success ? "ok:" : "failed:") + c.text});
        fs::remove(file);
    }

    // Refused because its close was refused.
    host.pluginsCanClose = false;
    std::ofstream(file) << kText;
    std::string refused;
    EXPECT_FALSE(manager.OnExecuteDDECommand(MakeDdeOpenCommand(file.string()),
                                             [&](bool ok, const std::string& text) { refused = (ok ? "ok:" : "failed:") + text; }));
    EXPECT_EQ(refused, "failed:The open study was not closed");
    fs::remove(file);
}

TEST_F(DdeTest, AQueuedCommandAnswersWhenItRunsOrWhenALaterOneTakesItsPlace) {
    std::vector<std::string> answers;
    const auto record = [&](const char* who) {
        return [&answers, who](bool ok, const std::string& text) {
            answers.push_back(std::string(who) + (ok ? " ok" : " failed") + (text.empty() ? "" : ": " + text));
        };
    };
    manager.nestingCount = 1;
    EXPECT_TRUE(manager.OnExecuteDDECommand("process:" + kText, record("first")));
    EXPECT_TRUE(answers.empty()) << "nothing is answered while the command waits";
    EXPECT_TRUE(manager.OnExecuteDDECommand("process:#SessionID: only", record("second")));
    EXPECT_EQ(answers, std::vector<std::string>{"first failed: A later request took the place of this one"});
    manager.nestingCount = 0;
    manager.RunQueuedDdeCommand();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1], "second failed: Invalid study file");
}

TEST(AppDocuments, AnOpenArrivingInAModalLoopRunsOnceTheMainLoopHasItBack) {
    IDocumentTransfers transfers;  // nothing is downloaded
    CAppDocuments documents(transfers);
    const std::string text = "process:" + kDdeLaunchText;
    bool queued = false;
    PostThreadMessage(GetCurrentThreadId(), WM_NULL, 0, 0);
    RunModalLoop([&] {
        EXPECT_TRUE(documents.ExecuteDdeCommand(text));
        queued = documents.Manager().HasQueuedDdeCommand();
        return false;
    });
    EXPECT_TRUE(queued);
    EXPECT_EQ(documents.Manager().CurrentDocument(), nullptr) << "nothing opened inside the modal loop";
    // Back outside: the queued command runs from its timer.
    for (int i = 0; i < 500 && !documents.Manager().CurrentDocument(); ++i) {
        WaitMessageTimeout(100);
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    }
    EXPECT_NE(documents.Manager().CurrentDocument(), nullptr);
    EXPECT_FALSE(documents.Manager().HasQueuedDdeCommand());
    EXPECT_EQ(documents.CurrentDocumentId(), documents.Manager().CurrentDocument()->Id());
    EXPECT_TRUE(documents.CloseAll());
    EXPECT_EQ(documents.CurrentDocumentId(), -1);
}
