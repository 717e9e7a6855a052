// Text another program drags onto the running viewer over the X server: a
// study link of the signed-in archive dropped on the thumbnail strip adds
// its study to the session, as a reader drags one from the archive's web
// list; another archive's link adds nothing.
#include <gtest/gtest.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>

#include <filesystem>
#include <memory>
#include <shared_mutex>
#include <string>

#include "app/frames/MainFrame.h"
#include "app/frames/SplitterWnd.h"
#include "documents/DicomDoc.h"
#include "documents/MultiDicomDocManager.h"
#include "layout/StudyPanel.h"
#include "layout/ThumbnailPanelWnd.h"
#include "platform/NativeWindow.h"
#include "server/ServerConnection.h"
#include "tools/SampleStudy.h"
#include "viewport/ThumbnailPanelManager.h"

#include "tests/program/ActivePanelSupport.h"
#include "tests/program/x11/X11ProgramSupport.h"

namespace {

using namespace program_test;
using namespace x11_program;

// The sample study and a second one the archive serves for links.
class ProgramX11Drops : public X11ProgramTest {
public:
    void Serve(SFixtureOptions& options) override {
        const std::filesystem::path second = home.Root() / "second";
        const SSampleStudy written = WriteSampleCT(second.string(), 6, 7, 64);
        ASSERT_EQ(written.error, "");
        options.moreFolders.push_back(second.string());
    }
};

TEST_F(ProgramX11Drops, AStudyLinkDraggedFromAnotherProgramOntoTheStripAddsItsStudy) {
    bool checked = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        HWND masterWindow = program.Frames().MasterFrameWindow();
        CQVMainFrm* master = CQVMainFrm::FromWindow(masterWindow);
        EXPECT_TRUE(master && master->Splitter() && master->Splitter()->ThumbnailContainer());
        if (!master || !master->Splitter() || !master->Splitter()->ThumbnailContainer()) return true;
        CThumbPanel* panel = master->Splitter()->ThumbnailContainer()->Panel();
        EXPECT_TRUE(panel && panel->Thumbnails());
        if (!panel || !panel->Thumbnails()) return true;
        CTHPanelStudy& strip = *panel->Thumbnails();
        EXPECT_EQ(strip.StudyItems().size(), 1u);
        RECT r{};
        GetWindowRect(strip.GetSafeHwnd(), &r);
        const POINT over{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        const Window target = Window(NativeWindowOf(masterWindow));
        EXPECT_NE(target, 0u);
        const SServerAddress server = program.Connection().Connected();
        const std::string uid = fixture->MoreStudyUids().at(0);
        const std::string archive = server.host + ":" + std::to_string(server.port);
        auto drag = [&](const std::string& text) {
            const DWORD viewer = GetCurrentThreadId();
            qvtest::CTextDragSource source(qvtest::CXvfbServer::Get().Name(), text, target, over,
                                           [viewer] { PostThreadMessage(viewer, WM_NULL, 0, 0); });
            EXPECT_TRUE(InputsPumpUntil(program, [&] { return source.Done(); }));
            return source.Result();
        };
        const uint64_t studyRequests = fixture->Count(EFixtureKind::Study);
        // Another archive's link: refused, and nothing is asked for.
        qvtest::CTextDragSource::SResult refused = drag("corvane://elsewhere.example:" + std::to_string(server.port) +
                                                        "/appendStudy?cStudy=" + uid);
        EXPECT_TRUE(refused.answered && refused.finished);
        EXPECT_FALSE(refused.accepted);
        EXPECT_FALSE(refused.dropAccepted);
        InputsDrain(program);
        EXPECT_EQ(fixture->Count(EFixtureKind::Study), studyRequests);

        // The archive's own link: taken (the strip offers every effect, the
        // source hears the copy it asked for), and its study joins.
        qvtest::CTextDragSource::SResult taken = drag("corvane://" + archive + "/appendStudy?cStudy=" + uid);
        EXPECT_TRUE(taken.accepted);
        EXPECT_TRUE(taken.dropAccepted);
        EXPECT_EQ(taken.dropAction, "XdndActionCopy");
        CDicomDoc* doc = program.Documents().Manager().CurrentDocument();
        EXPECT_NE(doc, nullptr);
        if (!doc) return true;
        auto listed = [&] {
            std::shared_lock lock(doc->StudyList().Lock());
            return doc->StudyList().FindByKey(uid) != nullptr;
        };
        EXPECT_TRUE(InputsPumpUntil(program, listed)) << "the linked study joins the session";
        EXPECT_TRUE(InputsPumpUntil(program, [&] { return strip.StudyItems().size() == 2u; }))
            << "the strip shows both studies";
        checked = true;
        return true;
    };
    const SViewerRun run = RunViewer({launch}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(checked);
}

}  // namespace
