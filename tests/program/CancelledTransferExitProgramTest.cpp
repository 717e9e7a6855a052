// A transfer of the open study whose read is under way when the viewer stops
// the study's transfers (as its end does): the read stops, its transfer leaves
// the pump list, and the wait the end runs for the document's transfers
// returns instead of waiting on a transfer that nothing would ever take out;
// the viewer then ends without any of its end's waits running out.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>

#include <string>
#include <vector>

#include "documents/DicomDoc.h"
#include "documents/MultiDicomDocManager.h"
#include "server/DocumentTransfers.h"
#include "server/HttpPump.h"
#include "server/PumpList.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ToolbarsWalk.h"

namespace cancelled_transfer_test {

using namespace program_test;

class CancelledTransferExitProgramTest : public ArchiveProgramTest {};

TEST_F(CancelledTransferExitProgramTest, AReadStoppedByTheEndsCancelLeavesNothingForTheEndsWaitToHoldOn) {
    OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
    CFixtureServer& archive = Archive();
    int checked = 0;
    std::vector<std::string> ranOut;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& doc) {
        CDocumentTransfers* transfers = program.Transfers();
        EXPECT_TRUE(transfers != nullptr);
        EXPECT_TRUE(doc.hasServer());
        if (::testing::Test::HasFailure()) return true;
        const int id = doc.Id();
        CMultiDicomDocManager& manager = program.Documents().Manager();

        // An object of the study asked for again under an address the cache
        // does not hold; the archive sends half of it and holds the rest, so
        // that its read is under way while the transfers are stopped.
        const std::string name = archive.Objects().front();
        SObjectPumpRequest object;
        object.documentId = id;
        object.path = "/cache/" + name;
        object.url = archive.BaseUrl() + object.path + "?again=1";
        object.scheme = "http";
        object.host = "127.0.0.1";
        object.port = archive.Port();
        object.name = name;
        const auto listed = [&] {
            int count = 0;
            program.Pumps().ForEachDocument([&](int32_t document, const CPumpList::Entries& entries) {
                for (const CPumpListData& entry : entries)
                    if (document == id && entry.key == object.url) ++count;
            });
            return count;
        };
        const uint64_t held = archive.Count(EFixtureKind::Held);
        archive.HoldRepliesPartway(object.path, 50);
        EXPECT_TRUE(transfers->QueueObjectLoad(object));
        EXPECT_TRUE(PumpUntil(program, [&] { return archive.Count(EFixtureKind::Held) > held; }))
            << "half of the object came and the read waits for the rest";
        EXPECT_EQ(listed(), 1) << "its transfer is listed while it reads";

        // What the end does first for every document: its tasks and
        // transfers cancelled, without the wait. The stop waits for the
        // cancelled read to return; the rest of the reply comes once the
        // stop serves the queue, and the read stops at its next block.
        EXPECT_TRUE(program.Post([&] { archive.ReleaseHeld(); }));
        manager.StopPumpsAndTasks(kPumpClassMask, false, id);
        EXPECT_TRUE(PumpUntil(program, [&] { return listed() == 0; }))
            << "the cancelled transfer stayed in the pump list";
        EXPECT_TRUE(PumpUntil(program, [&] { return transfers->CountPumps(-1, id) == 0; }))
            << "a cancelled transfer of the document stayed in the pump list";
        if (transfers->CountPumps(-1, id) != 0) {
            // It would hold the end's wait below for ever: finished here so
            // that a failing run ends.
            program.Pumps().Wait(kPumpClassMask, false, id);
            return true;
        }
        // The wait the end runs for the document's transfers returns.
        manager.StopPumpsAndTasks(kPumpClassMask, true, id);
        // The viewer's end that follows waits for nothing until its bound.
        program.exitWaits.log = [&ranOut](const std::string& line) { ranOut.push_back(line); };
        checked = 1;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("cancelled.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(checked, 1);
    EXPECT_TRUE(ranOut.empty()) << (ranOut.empty() ? std::string() : ranOut.front());
}

}  // namespace cancelled_transfer_test
