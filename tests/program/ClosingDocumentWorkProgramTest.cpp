// A study closed in the running viewer ("StudyClose") while its work is
// still queued: the display buffers its tiles asked for are queued as the
// document's work, so the close takes them off the image scheduler; and a
// transfer something starts for the closed document while its deletion is
// pending is refused at once (no request, nothing for the waits to wait
// for), while the report unlock the deletion sends still reaches the
// archive.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>

#include <string>
#include <vector>

#include "app/program/ViewportHosts.h"
#include "app/shell/QVApp.h"
#include "commands/CommandsContainer.h"
#include "documents/DicomDoc.h"
#include "documents/MultiDicomDocManager.h"
#include "imaging/BackDIBData.h"
#include "layout/GridCell.h"
#include "layout/GridCollection.h"
#include "layout/ImageCellPanel.h"
#include "server/DocumentTransfers.h"
#include "server/HttpPump.h"
#include "server/PumpList.h"
#include "settings/Scheduler.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ToolbarsWalk.h"
#include "viewport/BackDIBTask.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"

namespace closing_work_test {

using namespace program_test;

class ClosingDocumentWorkProgramTest : public ArchiveProgramTest {};

// The first tiles of the shown cells that show an image large enough to be
// shrunk.
std::vector<CTileImg*> ShownTiles(CProgram& program) {
    std::vector<CTileImg*> tiles;
    program.Frames().Collection().ForEachShownCell([&](CGridCell& cell) {
        auto* content = dynamic_cast<CImageCellPanel*>(cell.GetContent());
        CTileImg* first = content ? content->Panel().GetFirstViewTile() : nullptr;
        if (first && first->GetImage() && first->m_sizeImage.cx > 64) tiles.push_back(first);
    });
    return tiles;
}

// Runs the user's "StudyClose".
bool CloseTheStudy(CProgram& program) {
    Corvane::ICommand* close = program.App().Commands()->FindByName("StudyClose");
    if (!close) return false;
    close->Run(nullptr);
    return true;
}

TEST_F(ClosingDocumentWorkProgramTest, ClosingTheStudyTakesTheBufferTasksItsTilesQueued) {
    OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
    int checked = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& doc) {
        CScheduler* images = program.App().GetImageScheduler();
        const std::vector<CTileImg*> tiles = ShownTiles(program);
        EXPECT_NE(images, nullptr);
        EXPECT_FALSE(tiles.empty()) << "an image is hung";
        if (::testing::Test::HasFailure()) return true;
        const int id = doc.Id();
        // What loading asked for is done first.
        EXPECT_TRUE(PumpUntil(program, [&] {
            for (CTileImg* tile : tiles)
                if (tile->GetBackDIBTaskCount() > 0) return false;
            return true;
        }));
        images->HoldDispatch(false);
        for (CTileImg* tile : tiles) {
            int zoomed = 0;
            tile->SetZoom(CTileImg::kZoomExplicit, 0.5, 0.5, zoomed, true, true, 2);
            const CBackDIBTask* task = tile->GetBackDIBTask();
            EXPECT_TRUE(task != nullptr) << "a buffer asked for at half size";
            if (task) {
                EXPECT_EQ(task->GetOwner(), id) << "queued as the document's work";
            }
            EXPECT_EQ(program.TileHost()->GetStudyKey(tile), id);
        }
        // Other tiles of the document may have asked for theirs meanwhile.
        EXPECT_GE(images->Count(kTaskMask1, id), int(tiles.size())) << "the document's display work";
        EXPECT_TRUE(CloseTheStudy(program));
        EXPECT_EQ(program.Documents().Manager().CurrentDocument(), nullptr) << "the study closed";
        // The scheduler still holds its dispatch: only a cancel took them.
        EXPECT_EQ(images->Count(kTaskMask1, id), 0) << "the close took the queued buffer tasks";
        images->HoldDispatch(true);
        EXPECT_TRUE(PumpUntil(program, [&] { return program.Documents().Manager().FindDocument(id) == nullptr; }))
            << "the document went";
        checked = 1;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("buffers.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(checked, 1);
}

TEST_F(ClosingDocumentWorkProgramTest, ATransferStartedForTheClosedStudyIsRefusedAndItsReportUnlockStillGoes) {
    OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
    CFixtureServer& archive = Archive();
    int checked = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& doc) {
        CScheduler* images = program.App().GetImageScheduler();
        CDocumentTransfers* transfers = program.Transfers();
        EXPECT_TRUE(images && transfers);
        EXPECT_TRUE(doc.hasServer());
        if (::testing::Test::HasFailure()) return true;
        const int id = doc.Id();
        // The archive never answers the object asked for below.
        archive.HoldReplies("/cases/held");
        const uint64_t heldBefore = archive.Count(EFixtureKind::Held);
        const uint64_t locks = archive.LockRequests();
        // The deletion waits on the image scheduler until the test lets it
        // go: the closed document stays listed meanwhile.
        images->HoldDispatch(false);
        EXPECT_TRUE(CloseTheStudy(program));
        EXPECT_NE(program.Documents().Manager().FindDocument(id), nullptr) << "its deletion is pending";

        SObjectPumpRequest object;
        object.documentId = id;
        object.url = archive.BaseUrl() + "/cases/held/object.dcm";
        object.scheme = "http";
        object.host = "127.0.0.1";
        object.port = archive.Port();
        object.path = "/cases/held/object.dcm";
        object.name = "object.dcm";
        EXPECT_TRUE(transfers->QueueObjectLoad(object));
        // (What the document started before its close may still be listed,
        // cancelled, until its request returns.)
        int listed = 0;
        program.Pumps().ForEachDocument([&](int32_t document, const CPumpList::Entries& entries) {
            for (const CPumpListData& entry : entries)
                if (document == id && entry.key == object.url) ++listed;
        });
        EXPECT_EQ(listed, 0) << "the closed document's new transfer joined the pump list";
        if (listed > 0) {
            // It would hold the waits below, the deletion and the exit for as
            // long as it is listed: finished here, so that a failing run ends.
            archive.ReleaseHeld();
            program.Pumps().Wait(kPumpForeground, false, id);
            images->HoldDispatch(true);
            return true;
        }
        // The wait the documents' end runs returns at once.
        program.Documents().Manager().StopPumpsAndTasks(kPumpForeground, true, -1);
        EXPECT_EQ(archive.Count(EFixtureKind::Held), heldBefore) << "the refused transfer asked the archive";

        images->HoldDispatch(true);
        EXPECT_TRUE(PumpUntil(program, [&] { return program.Documents().Manager().FindDocument(id) == nullptr; }))
            << "the document went";
        EXPECT_EQ(archive.LockRequests(), locks + 1) << "the deletion's report unlock reached the archive";
        EXPECT_EQ(transfers->CountPumps(-1, id), 0);
        archive.ReleaseHeld();
        checked = 1;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("refused.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(checked, 1);
}

}  // namespace closing_work_test
