// A full cache disk stops every transfer and task of every document. The
// documents stay: once the stop ran (on the user-interface thread, after the
// read that met the full disk returned), new transfers of the open document start,
// a new study loads, and the viewer's end waits for nothing (a cache-state
// post refused at the end would read as running until the end's bound).

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>
#include <sys/resource.h>

#include <csignal>
#include <string>
#include <vector>

#include "documents/DicomDoc.h"
#include "documents/MultiDicomDocManager.h"
#include "server/DocumentTransfers.h"
#include "server/HttpPump.h"
#include "server/PumpList.h"
#include "settings/Scheduler.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ToolbarsWalk.h"

namespace all_transfers_stop_test {

using namespace program_test;

class AllTransfersStopProgramTest : public ArchiveProgramTest {};

// Stands for a disk with almost no room: every new cache file fails its
// reservation (the log and settings files written meanwhile may lose a line).
class CFullDisk {
public:
    CFullDisk() {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = m_saved;
        small.rlim_cur = 1024;
        m_set = setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~CFullDisk() { Free(); }
    void Free() {
        if (!m_set) return;
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
        m_set = false;
    }
    bool Set() const { return m_set; }

private:
    rlimit m_saved{};
    void (*m_handler)(int) = nullptr;
    bool m_set = false;
};

// Waits in its scheduler for ever; tells when it goes and whether it ran.
class CWaitingTask final : public CSchedulableTask {
public:
    CWaitingTask(bool& ran, bool& gone) : CSchedulableTask(0, -100), m_ran(ran), m_gone(gone) {}
    ~CWaitingTask() override { m_gone = true; }
    void Run() override { m_ran = true; }

private:
    bool& m_ran;
    bool& m_gone;
};

TEST_F(AllTransfersStopProgramTest, AfterAFullDiskStoppedEveryTransferNewOnesRunAndTheEndWaitsForNothing) {
    OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
    CFixtureServer& archive = Archive();
    const std::string launch = LaunchFile("full.qvs");
    // The viewer removes a launch file it read: the second open has its own.
    const std::string again = LaunchFile("again.qvs");
    int firstId = -1;
    bool waitingRan = false, waitingGone = false;  // outlive the viewer's schedulers
    int secondId = -1;
    bool checked = false;
    std::vector<std::string> ranOut;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& doc) {
        if (firstId >= 0) {
            // The study opened again after the stop loaded in a new document.
            secondId = doc.Id();
            program.exitWaits.log = [&ranOut](const std::string& line) { ranOut.push_back(line); };
            return true;
        }
        firstId = doc.Id();
        CDocumentTransfers* transfers = program.Transfers();
        EXPECT_TRUE(transfers != nullptr);
        if (!transfers || ::testing::Test::HasFailure()) return true;
        const auto request = [&](const std::string& query) {
            const std::string name = archive.Objects().front();
            SObjectPumpRequest object;
            object.documentId = firstId;
            object.path = "/cache/" + name;
            object.url = archive.BaseUrl() + object.path + query;
            object.scheme = "http";
            object.host = "127.0.0.1";
            object.port = archive.Port();
            object.name = name;
            return object;
        };
        // The pump of an address, while it is listed (null when it is not).
        const auto listed = [&](const std::string& url) {
            CRefPtr<CHttpPump> found;
            program.Pumps().ForEachDocument([&](int32_t, const CPumpList::Entries& entries) {
                for (const CPumpListData& entry : entries)
                    if (entry.key == url) found = entry.pump;
            });
            return found;
        };

        // Work that waits in the image scheduler (priority 0 never starts):
        // the stop cancels every queued task, this one too.
        CScheduler* images = program.App().GetImageScheduler();
        EXPECT_TRUE(images != nullptr);
        if (!images) return true;
        images->Add(new CWaitingTask(waitingRan, waitingGone));

        // A read finds no room for its object.
        const SObjectPumpRequest full = request("?full=1");
        {
            CFullDisk disk;
            EXPECT_TRUE(disk.Set());
            EXPECT_TRUE(transfers->QueueObjectLoad(full));
            EXPECT_TRUE(PumpUntil(program, [&] { return !listed(full.url); })) << "the read without room ended";
        }
        // The read asked for the stop before it returned; the stop was
        // queued for this thread ahead of the marker.
        bool marker = false;
        EXPECT_TRUE(program.Post([&] { marker = true; }));
        EXPECT_TRUE(PumpUntil(program, [&] { return marker; }));
        EXPECT_TRUE(waitingGone && !waitingRan) << "the full disk stopped nothing";
        for (int id : {0, 1, firstId})
            EXPECT_FALSE(program.Pumps().IsClosingDocument(id)) << "document " << id << " refuses new transfers";

        // A new transfer of the open document starts and is answered.
        const SObjectPumpRequest after = request("?after=1");
        const uint64_t objects = archive.Count(EFixtureKind::Object);
        EXPECT_TRUE(transfers->QueueObjectLoad(after));
        if (!listed(after.url)) {
            ADD_FAILURE() << "a transfer after the stop was refused";
            return true;
        }
        EXPECT_TRUE(PumpUntil(program, [&] { return archive.Count(EFixtureKind::Object) > objects; }));
        EXPECT_TRUE(PumpUntil(program, [&] { return !listed(after.url); }));
        checked = true;
        // And a study opened anew loads.
        EXPECT_TRUE(program.Post([&program, again] { program.OpenFile(again); }));
        return false;
    };
    const SViewerRun run = RunViewer({launch}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_FALSE(run.timedOut);
    EXPECT_TRUE(checked);
    EXPECT_GE(secondId, 0) << "the study opened after the stop did not load";
    EXPECT_NE(secondId, firstId);
    EXPECT_TRUE(ranOut.empty()) << (ranOut.empty() ? std::string() : ranOut.front());
}

}  // namespace all_transfers_stop_test
