// Execute strings: the parser's table, and what a command does to the
// documents (an open closes the current one; a command that opens nothing
// leaves no document behind; commands wait while a nested loop runs).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DocumentDoubles.h"
#include "app/program/AppDocuments.h"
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

class DdeTest : public ::testing::Test, protected TRecordingDocuments<> {
protected:
    std::vector<int> RealIds() {
        std::vector<int> ids;
        for (int id : manager.DocumentIds())
            if (id > 1) ids.push_back(id);
        return ids;
    }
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

// A request the program carries out itself waits in a modal loop as a
// launch request does: handed back once the main loop runs, once; a later
// one takes the place of a waiting one, which hears it was refused.
TEST(AppDocuments, ARequestOfTheProgramWaitsForTheMainLoopAndALaterOneTakesItsPlace) {
    IDocumentTransfers transfers;
    CAppDocuments documents(transfers);
    std::vector<std::string> ran, answers;
    documents.runRequest = [&](const std::string& command, DdeReply reply) {
        ran.push_back(command);
        if (reply) reply(true, std::string());
    };
    auto answerAs = [&](const std::string& name) {
        return [&answers, name](bool success, const std::string& text) {
            answers.push_back(name + (success ? " ran" : " refused: " + text));
        };
    };
    // The retry timer on the driven clock: each step is past its period.
    auto tick = [] {
        AdvanceDrivenClock(20);
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    };
    SetDrivenClock(true);
    PostThreadMessage(GetCurrentThreadId(), WM_NULL, 0, 0);
    bool waitingInside = false;
    RunModalLoop([&] {
        EXPECT_TRUE(documents.InNestedLoop());
        documents.WaitForMainLoop("first", answerAs("first"));
        documents.WaitForMainLoop("second", answerAs("second"));
        // The timer fires inside the loop: nothing is handed back there.
        for (int i = 0; i < 3; ++i) tick();
        waitingInside = documents.HasWaitingRequest() && ran.empty();
        return false;
    });
    EXPECT_TRUE(waitingInside) << "nothing ran inside the modal loop";
    tick();
    EXPECT_FALSE(documents.HasWaitingRequest());
    EXPECT_EQ(ran, std::vector<std::string>{"second"});
    EXPECT_EQ(answers,
              (std::vector<std::string>{"first refused: A later request took the place of this one", "second ran"}));
    tick();
    EXPECT_EQ(ran.size(), 1u) << "handed back once";
    // One left waiting when the documents shut down is answered, not dropped.
    PostThreadMessage(GetCurrentThreadId(), WM_NULL, 0, 0);
    RunModalLoop([&] {
        documents.WaitForMainLoop("third", answerAs("third"));
        return false;
    });
    documents.Shutdown();
    SetDrivenClock(false);
    EXPECT_EQ(answers.back(), "third refused: The viewer is closing");
    EXPECT_EQ(ran.size(), 1u);
}

// A print-to request must name printer, driver and port; with only the file
// and a printer it is refused, and the sender hears so.
TEST_F(DdeTest, APrintToWithOnlyFileAndPrinterIsRefused) {
    bool closeRequested = false;
    manager.closeMainWindow = [&] { closeRequested = true; };
    std::string answer;
    EXPECT_FALSE(manager.OnExecuteDDECommand("[printto(\"/f\",\"Printer\")]",
                                             [&](bool ok, const std::string& text) { answer = (ok ? "ok:" : "failed:") + text; }));
    EXPECT_EQ(answer, "failed:The request was refused: print-to needs printer, driver and port");
    EXPECT_FALSE(closeRequested);
    EXPECT_TRUE(RealIds().empty());
    EXPECT_TRUE(manager.OnExecuteDDECommand("[printto(\"/f\",\"Printer\",\"Driver\",\"Port\")]"));
    EXPECT_TRUE(closeRequested) << "a whole print-to closes a viewer the user does not control";
}

// "process:" replaces the current document without the close road: no
// report question, no close notices, even when the user would refuse a close.
TEST_F(DdeTest, ProcessOpensWithoutClosingTheCurrentDocumentFirst) {
    ASSERT_TRUE(manager.OnExecuteDDECommand("process:" + kDdeLaunchText));
    const int first = manager.CurrentDocument()->Id();
    host.confirmAnswer = 2;
    host.pluginsCanClose = false;
    host.notices.clear();
    EXPECT_TRUE(manager.OnExecuteDDECommand("process:" + kDdeLaunchText));
    ASSERT_NE(manager.CurrentDocument(), nullptr);
    EXPECT_NE(manager.CurrentDocument()->Id(), first);
    EXPECT_EQ(host.confirmCalls, 0);
    EXPECT_TRUE(host.notices.empty());
    EXPECT_EQ(RealIds(), std::vector<int>{manager.CurrentDocument()->Id()});
}

// The open override opens nothing while another viewer of a shared session
// keeps control; the file stays where it is and is not kept for a restart.
TEST_F(DdeTest, TheOpenOverrideOpensNothingWithoutCollaborationControl) {
    const fs::path file = fs::temp_directory_path() / ("qv-dde-collab-" + std::to_string(::getpid()) + ".qvs");
    std::ofstream(file) << kDdeLaunchText;
    host.hasControl = false;
    EXPECT_EQ(manager.OpenDocumentFile(file.string()), nullptr);
    EXPECT_TRUE(RealIds().empty());
    EXPECT_TRUE(manager.launchFileAfterRestart.empty());
    EXPECT_TRUE(fs::exists(file));
    host.hasControl = true;
    CDicomDoc* opened = manager.OpenDocumentFile(file.string());
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->pathName, file.string());
    EXPECT_EQ(host.recentFiles, std::vector<std::string>{file.string()}) << "an opened launch file is a recent file";
    EXPECT_FALSE(fs::exists(file)) << "used once";
}

// In dictation-only or transcription mode the viewer keeps no launch file:
// the current document's file leaves the recent files and the disk, standby
// is still left, and the frames stay where they are.
TEST_F(DdeTest, AReportOnlySessionKeepsNoLaunchFileAndLeavesTheFramesAlone) {
    const fs::path file = fs::temp_directory_path() / ("qv-dde-report-" + std::to_string(::getpid()) + ".qvs");
    host.frontManager = &manager;
    host.reportOnly = true;
    std::ofstream(file) << kDdeLaunchText;
    ASSERT_TRUE(manager.OnExecuteDDECommand(MakeDdeOpenCommand(file.string())));
    ASSERT_NE(manager.CurrentDocument(), nullptr);
    EXPECT_EQ(manager.CurrentDocument()->pathName, file.string());
    EXPECT_TRUE(host.recentFiles.empty());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(host.preparations, 1) << "standby is left before the open";
    EXPECT_TRUE(host.frontDocuments.empty());

    // Out of the report modes the file is kept in the list and the frames come forward.
    host.reportOnly = false;
    std::ofstream(file) << kDdeLaunchText;
    ASSERT_TRUE(manager.OnExecuteDDECommand(MakeDdeOpenCommand(file.string())));
    EXPECT_EQ(host.recentFiles, std::vector<std::string>{file.string()});
    EXPECT_EQ(host.frontDocuments, std::vector<int>{manager.CurrentDocument()->Id()});
}

// A launch text the server sent back for a refresh takes the current
// document's launch file with it, also when it waited for a nested loop.
// Only what stands at the document's own path goes, and only a file or a
// link (never what the link points to).
TEST_F(DdeTest, ARefreshedLaunchTextDeletesOnlyTheDocumentsOwnLaunchFile) {
    const fs::path dir = fs::temp_directory_path() / ("qv-dde-refresh-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path file = dir / "study.qvs", target = dir / "elsewhere.txt";
    std::ofstream(target) << "keep";
    struct SCase {
        const char* name;
        std::function<void()> place;  // what stands at the path when the text arrives
        bool gone;
        bool logged;
    };
    const std::vector<SCase> cases = {
        {"a file", [&] { std::ofstream(file) << "again"; }, true, false},
        {"a link", [&] { fs::create_symlink(target, file); }, true, false},
        {"a folder", [&] { fs::create_directory(file); }, false, true},
        {"nothing", [] {}, true, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(file) << kDdeLaunchText;
        ASSERT_TRUE(manager.OnExecuteDDECommand(MakeDdeOpenCommand(file.string())));
        const int opened = manager.CurrentDocument()->Id();
        ASSERT_EQ(host.recentFiles.front(), file.string());
        c.place();
        host.log.clear();
        // Refused, so the opened document stays current while the text runs;
        // queued behind a nested loop first.
        host.mayTakeRequests = false;
        manager.nestingCount = 1;
        EXPECT_TRUE(manager.OnExecuteDDECommand("process:" + kDdeLaunchText, {}, true));
        manager.nestingCount = 0;
        EXPECT_FALSE(manager.RunQueuedDdeCommand());
        host.mayTakeRequests = true;
        ASSERT_EQ(manager.CurrentDocument()->Id(), opened);
        EXPECT_TRUE(host.recentFiles.empty() || host.recentFiles.front() != file.string());
        EXPECT_EQ(!fs::exists(fs::symlink_status(file)), c.gone);
        EXPECT_TRUE(fs::exists(target)) << "a link's target stays";
        const bool logged = std::any_of(host.log.begin(), host.log.end(), [](const std::string& line) {
            return line.rfind("launch file not deleted: ", 0) == 0;
        });
        EXPECT_EQ(logged, c.logged);
        fs::remove_all(file);
    }
    // An ordinary command leaves a file at the path alone.
    std::ofstream(file) << "mine";
    EXPECT_FALSE(manager.OnExecuteDDECommand("[bogus]"));
    EXPECT_TRUE(fs::exists(file));
    fs::remove_all(dir);
}
