// The thumbnail side panel of qvstation as the user meets it: every main
// frame's strip is a card container holding its thumbnail card panel, which
// holds the thumbnails; a study link of the signed-in archive dropped on the
// strip asks the archive for its study, which joins the session's study
// list, while a link of another server, or any link once the session is
// lost, asks for nothing; View > "Toggle thumbnail panel" hides
// every frame's strip (the grid takes the room) and shows them again.
#include <gtest/gtest.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <shared_mutex>
#include <string>

#include "app/dialogs/KitNotificationPanel.h"
#include "app/dialogs/NotificationCenter.h"
#include "app/frames/FrameClient.h"
#include "app/frames/MainFrame.h"
#include "app/frames/SplitterWnd.h"
#include "app/program/ProgramCardPanels.h"
#include "app/program/ProgramHanging.h"
#include "dicom/DcvStudy.h"
#include "dicom/PSData.h"
#include "documents/DicomDoc.h"
#include "documents/MultiDicomDocManager.h"
#include "documents/DocumentHanging.h"
#include "layout/CardContainer.h"
#include "layout/GridCollection.h"
#include "layout/GridPage.h"
#include "layout/VirtualHP.h"
#include "layout/StudyPanel.h"
#include "layout/ThumbnailPanelWnd.h"
#include "server/IpcSession.h"
#include "server/ServerConnection.h"
#include "tests/common/ScreenPng.h"
#include "tests/program/ActivePanelSupport.h"
#include "tests/program/CustomizeSteps.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/NotificationSupport.h"
#include "tests/program/ToolbarsWalk.h"
#include "tools/SampleStudy.h"
#include "viewport/ThumbnailPanelManager.h"
#include "widgets/Button.h"
#include "widgets/ContextToolbarContainer.h"
#include "widgets/Menu.h"
#include "widgets/NotificationPanel.h"
#include "widgets/Scrollbar.h"

namespace card_panel_program {

using namespace program_test;
namespace fs = std::filesystem;

// The sample study, and a small CT study of another patient the archive
// serves by its UID (not in the launch text: a dropped link asks for it).
class CardPanelProgramTest : public ArchiveProgramTest {
public:
    static void SetUpTestSuite() {
        StartArchive([](SFixtureOptions& options, const fs::path& folder) {
            const fs::path second = folder / "linked";
            const SSampleStudy written = WriteSampleCT(second.string(), 6, 7, 64);
            ASSERT_EQ(written.error, "");
            options.moreFolders.push_back(second.string());
        });
    }
};

POINT CentreOnScreen(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

void PressAndRelease(POINT at) {
    InjectMouseMove(at);
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
}

// Drags a text over the screen point and drops it, as a drag source does;
// the effect it sees (-1: no window there takes dropped text).
int DropText(CDropTargetCollector& collector, POINT at, const std::string& text) {
    CDropTarget* target = collector.TargetAt(at);
    if (!target) return -1;
    POINT client = at;
    ScreenToClient(target->GetWindow(), &client);
    const int keys = static_cast<int>(MK_LBUTTON);
    target->DragEnter(&text, keys, client);
    target->DragOver(true, keys, client);
    const int effect = target->Drop(&text, kDropEffectCopy | kDropEffectMove | kDropEffectLink, client);
    target->DragLeave();
    return effect;
}

TEST_F(CardPanelProgramTest, AStudyLinkDroppedOnTheStripAsksForItsStudyOnlyFromTheSignedInArchive) {
    bool checked = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        ResetInput();
        CQVMainFrm* master = CQVMainFrm::FromWindow(program.Frames().MasterFrameWindow());
        EXPECT_TRUE(master && master->Splitter() && master->Splitter()->ThumbnailContainer());
        if (!master || !master->Splitter() || !master->Splitter()->ThumbnailContainer()) return true;
        CQVSplitterWnd& splitter = *master->Splitter();
        // The pane is the strip's card container; it hosts the thumbnail
        // card panel, which holds the thumbnails.
        CThumbContainer& container = *splitter.ThumbnailContainer();
        CThumbPanel* panel = container.Panel();
        EXPECT_TRUE(panel && panel->Thumbnails());
        if (!panel || !panel->Thumbnails()) return true;
        EXPECT_EQ(container.HostedPanel(), panel);
        EXPECT_EQ(GetParent(panel->GetSafeHwnd()), container.GetSafeHwnd());
        EXPECT_EQ(GetParent(panel->Thumbnails()->GetSafeHwnd()), panel->GetSafeHwnd());
        EXPECT_TRUE(IsWindowVisible(panel->Thumbnails()->GetSafeHwnd()));
        CTHPanelStudy& strip = *panel->Thumbnails();
        EXPECT_EQ(strip.StudyItems().size(), 1u);

        // Every frame's strip takes dropped text, over the master's thumbnails too
        CDropTargetCollector& collector = program.CardPanels()->Collector();
        EXPECT_NE(panel->DropRegistration(), nullptr);
        EXPECT_NE(program.CardPanels()->GetStudyLinkCommand(), nullptr);
        // (and the information frame's panel).
        EXPECT_GE(collector.TargetCount(), program.Frames().MainFrameWindows().size());
        const POINT over = CentreOnScreen(strip.GetSafeHwnd());
        const SServerAddress server = program.Connection().Connected();
        EXPECT_EQ(server.scheme, "http");
        EXPECT_EQ(Archive().BaseUrl(), "http://" + server.host + ":" + std::to_string(server.port));
        const std::string uid = Archive().MoreStudyUids().at(0);
        const std::string link =
            "corvane://" + server.host + ":" + std::to_string(server.port) + "/appendStudy?cStudy=" + uid;
        const uint64_t studyRequests = Archive().Count(EFixtureKind::Study);
        // Another archive's link, another command, and any link once the session is lost: nothing opens.
        EXPECT_EQ(DropText(collector, over, "corvane://elsewhere.example:" + std::to_string(server.port) +
                                                "/appendStudy?cStudy=" + uid),
                  kDropEffectNone);
        EXPECT_EQ(DropText(collector, over, "corvane://" + server.host + ":" + std::to_string(server.port) +
                                                "/closeStudy?cStudy=" + uid),
                  kDropEffectNone);
        program.Connection().SetNotSignedIn(true);
        EXPECT_EQ(DropText(collector, over, link), kDropEffectNone);
        program.Connection().SetNotSignedIn(false);
        InputsDrain(program);
        EXPECT_EQ(Archive().Count(EFixtureKind::Study), studyRequests) << "no study was asked for";
        EXPECT_EQ(strip.StudyItems().size(), 1u);

        // The archive's own link asks the archive for the linked study, to be
        // added to the session: it joins the document's study list.
        EXPECT_NE(DropText(collector, over, link), kDropEffectNone);
        CDicomDoc* doc = program.Documents().Manager().CurrentDocument();
        EXPECT_NE(doc, nullptr);
        if (!doc) return true;
        auto listed = [&] {
            std::shared_lock lock(doc->StudyList().Lock());
            return doc->StudyList().FindByKey(uid) != nullptr;
        };
        EXPECT_TRUE(InputsPumpUntil(program, listed)) << "the linked study joins the session's study list";
        EXPECT_NE(Archive().LastIfaceQuery().find("SYUI=" + uid), std::string::npos) << Archive().LastIfaceQuery();
        EXPECT_NE(Archive().LastIfaceQuery().find("cAppend=true"), std::string::npos) << "asked for as an append";
        {
            std::shared_lock lock(doc->StudyList().Lock());
            EXPECT_EQ(doc->StudyList().RecordCount(), 2u);
        }
        // Its series arrive into the open document: the strip shows both studies.
        EXPECT_TRUE(InputsPumpUntil(program, [&] { return strip.StudyItems().size() == 2u; }))
            << "the appended study shows in the strip";
        RedrawWindow(master->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        if (auto surface = GetWindowSurface(master->GetSafeHwnd()))
            surface->SavePng((fs::temp_directory_path() / "qvstation-card-strip-dropped-link.png").string());
        checked = true;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("cards.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(checked);
}

// The archive's study link dropped on the strip adds its study to the shown
// document; once it is in, the document is finished again as an append: the
// partner hears "append" and the view takes the next request, the layout the
// reader looks at stays, and the sample's state, read again, goes on with
// the numbering (a fresh count would give it a number a state made since
// may carry).
TEST_F(CardPanelProgramTest, AnAppendedStudyFinishesTheDocumentAgainKeepingItsLayoutAndTheStateNumbers) {
    bool checked = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        ResetInput();
        CIpcSession* session = program.IpcSession();
        EXPECT_NE(session, nullptr);
        if (!session) return true;
        EXPECT_EQ(session->ViewState(), CIpcSession::kIdle);
        CPSData* sampleState = nullptr;
        for (CDcvStudy* study : document.Studies())
            for (CPSData* state : study->PresentationStates())
                if (!dynamic_cast<CReportPS*>(state) && state->Holder()) sampleState = state;
        EXPECT_NE(sampleState, nullptr) << "the sample carries a presentation state";
        if (!sampleState) return true;
        const std::string labelBefore = sampleState->label;
        const int32_t countBefore = PresentationStateCounter().load();
        EXPECT_EQ(labelBefore.rfind("#001 ", 0), 0u) << labelBefore;
        CVirtualHP* shown = program.Frames().Collection().GetActiveVirtualHPObject();
        CGridPage* page = shown ? shown->GetPage(0) : nullptr;
        const size_t cellsBefore = page ? page->Cells().size() : 0;
        EXPECT_GT(cellsBefore, 0u);
        const std::string layoutBefore = program.Protocols()->Protocols().currentLayout;

        CQVMainFrm* master = CQVMainFrm::FromWindow(program.Frames().MasterFrameWindow());
        CThumbPanel* panel = master && master->Splitter() && master->Splitter()->ThumbnailContainer()
                                 ? master->Splitter()->ThumbnailContainer()->Panel()
                                 : nullptr;
        EXPECT_TRUE(panel && panel->Thumbnails());
        if (!panel || !panel->Thumbnails()) return true;
        const SServerAddress server = program.Connection().Connected();
        const std::string uid = Archive().MoreStudyUids().at(0);
        const std::string link =
            "corvane://" + server.host + ":" + std::to_string(server.port) + "/appendStudy?cStudy=" + uid;
        EXPECT_NE(DropText(program.CardPanels()->Collector(), CentreOnScreen(panel->Thumbnails()->GetSafeHwnd()), link),
                  kDropEffectNone);
        EXPECT_EQ(session->ViewState(), CIpcSession::kAppending);
        EXPECT_TRUE(InputsPumpUntil(program, [&] { return session->ViewState() == CIpcSession::kIdle; }))
            << "the append ends with its reply";
        EXPECT_EQ(document.StudyCount(), 2u);
        EXPECT_EQ(program.Documents().Manager().CurrentDocument(), &document);
        // The layout stays as the reader left it.
        shown = program.Frames().Collection().GetActiveVirtualHPObject();
        page = shown ? shown->GetPage(0) : nullptr;
        EXPECT_EQ(page ? page->Cells().size() : 0, cellsBefore);
        EXPECT_EQ(program.Protocols()->Protocols().currentLayout, layoutBefore);
        // Read again, the state takes the next number.
        bool stillThere = false;
        for (CDcvStudy* study : document.Studies())
            for (CPSData* state : study->PresentationStates()) stillThere = stillThere || state == sampleState;
        EXPECT_TRUE(stillThere);
        if (stillThere) {
            char expected[16];
            std::snprintf(expected, sizeof expected, "#%03d ", countBefore + 1);
            EXPECT_EQ(sampleState->label.rfind(expected, 0), 0u) << sampleState->label << " was " << labelBefore;
        }
        EXPECT_GT(PresentationStateCounter().load(), countBefore);
        checked = true;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("cards.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(checked);
}

// A dropped link to a study the archive does not know: the archive answers
// the launch-text request with its error, the reader is told so with the
// archive's reason, the open study stays, and the viewer takes the next
// link as before.
TEST_F(CardPanelProgramTest, AnAppendTheArchiveRefusesIsToldToTheReaderAndLosesNothing) {
    bool checked = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        ResetInput();
        CIpcSession* session = program.IpcSession();
        CQVMainFrm* master = CQVMainFrm::FromWindow(program.Frames().MasterFrameWindow());
        CThumbPanel* panel = master && master->Splitter() && master->Splitter()->ThumbnailContainer()
                                 ? master->Splitter()->ThumbnailContainer()->Panel()
                                 : nullptr;
        EXPECT_TRUE(session && panel && panel->Thumbnails());
        if (!session || !panel || !panel->Thumbnails()) return true;
        const SServerAddress server = program.Connection().Connected();
        const auto drop = [&](const std::string& uid) {
            const std::string link =
                "corvane://" + server.host + ":" + std::to_string(server.port) + "/appendStudy?cStudy=" + uid;
            return DropText(program.CardPanels()->Collector(), CentreOnScreen(panel->Thumbnails()->GetSafeHwnd()),
                            link);
        };
        // The reader's notices that name the refused append.
        const auto notices = [&] {
            std::vector<std::string> found;
            for (CTQNotificationPanel* panel : NotificationPanelsHolding(program, "The study was not added"))
                found.push_back(panel->GetMessage());
            return found;
        };
        EXPECT_EQ(document.StudyCount(), 1u);
        EXPECT_NE(drop("1.2.826.0.1.3680043.2.1125.99.404"), kDropEffectNone);
        EXPECT_TRUE(InputsPumpUntil(program, [&] { return session->ViewState() == CIpcSession::kIdle; }))
            << "the refused append ends";
        EXPECT_TRUE(InputsPumpUntil(program, [&] { return !notices().empty(); })) << "the reader is told";
        const std::vector<std::string> told = notices();
        EXPECT_EQ(told.size(), 1u);
        if (!told.empty()) {
            EXPECT_EQ(told.front(), "The study was not added: the archive did not give it.\n"
                                    "The archive says: Study not found");
        }
        EXPECT_EQ(document.StudyCount(), 1u) << "the open study stays";
        EXPECT_EQ(program.Documents().Manager().CurrentDocument(), &document);
        // The next link the reader drops is taken.
        EXPECT_NE(drop(Archive().MoreStudyUids().at(0)), kDropEffectNone);
        EXPECT_TRUE(InputsPumpUntil(program, [&] { return document.StudyCount() == 2u; })) << "appended after all";
        EXPECT_EQ(notices().size(), 1u) << "a good append tells nothing";
        checked = true;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("cards.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(checked);
}

TEST_F(CardPanelProgramTest, ToggleThumbnailPanelInTheViewMenuHidesAndShowsEveryFramesStrip) {
    using customize_steps::CPostedSteps;
    CPostedSteps s;
    CTQMenu* view = nullptr;
    std::vector<int> shownSizes, hiddenSizes, againSizes;
    bool hiddenPanes = false, gridTookTheRoom = false, visibleAgain = false, managerHidden = false;
    auto sizes = [](CProgram& program) {
        std::vector<int> out;
        for (HWND h : program.Frames().MainFrameWindows())
            if (CQVMainFrm* frame = CQVMainFrm::FromWindow(h); frame && frame->Splitter())
                out.push_back(frame->Splitter()->PaneSize());
        return out;
    };
    auto clickToggle = [&](CProgram& program) {
        view = toolbars_walk::MenuOfGroup(program.Frames().MasterFrameWindow(), 11002);
        ASSERT_NE(view, nullptr) << "the View menu";
        PressAndRelease(CentreOnScreen(view->GetSafeHwnd()));
    };
    auto clickEntry = [&](CProgram&) {
        ASSERT_TRUE(view->IsOpen() && view->GetMenuBody());
        CTQButton* entry = toolbars_walk::ButtonOfItem(view->GetMenuBody()->GetSafeHwnd(), 1568);
        ASSERT_NE(entry, nullptr) << "\"Toggle thumbnail panel\" in the View menu";
        PressAndRelease(CentreOnScreen(entry->GetSafeHwnd()));
    };
    s.steps = {
        [&](CProgram& program) {
            shownSizes = sizes(program);
            clickToggle(program);
        },
        clickEntry,
        [&](CProgram& program) {
            hiddenSizes = sizes(program);
            CThumbnailPanelManager* manager = GetThumbnailPanelManager();
            managerHidden = manager && !manager->IsVisible();
            CQVMainFrm* master = CQVMainFrm::FromWindow(program.Frames().MasterFrameWindow());
            hiddenPanes = master && !IsWindowVisible(master->Splitter()->ThumbnailPane());
            if (master) {
                RECT client{}, whole{};
                GetWindowRect(master->Client()->GetSafeHwnd(), &client);
                GetWindowRect(master->Splitter()->GetSafeHwnd(), &whole);
                gridTookTheRoom = client.left == whole.left && client.top == whole.top && client.right == whole.right &&
                                  client.bottom == whole.bottom;
                RedrawWindow(master->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
                if (auto surface = GetWindowSurface(master->GetSafeHwnd()))
                    surface->SavePng((fs::temp_directory_path() / "qvstation-thumbnails-hidden.png").string());
            }
            clickToggle(program);
        },
        clickEntry,
        [&](CProgram& program) {
            againSizes = sizes(program);
            CQVMainFrm* master = CQVMainFrm::FromWindow(program.Frames().MasterFrameWindow());
            visibleAgain = master && IsWindowVisible(master->Splitter()->ThumbnailPane()) &&
                           IsWindowVisible(master->Splitter()->Thumbnails()->GetSafeHwnd());
            PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
        },
    };
    s.waits.resize(s.steps.size());
    s.waits[1] = s.waits[3] = [&] { return view && view->IsOpen() && view->GetMenuBody() != nullptr; };
    s.waits[2] = [&] { return GetThumbnailPanelManager() && !GetThumbnailPanelManager()->IsVisible(); };
    s.waits[4] = [&] { return GetThumbnailPanelManager() && GetThumbnailPanelManager()->IsVisible(); };
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        s.RunFrom(program, 0);
        return false;  // the last step ends the run
    };
    hooks.onDialog = [](CProgram&, CTQFloatingWindow&) {};
    const SViewerRun run = RunViewer({LaunchFile("toggle.qvs")}, EUntil::ProgramEnds, {}, hooks);
    ResetInput();
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_EQ(s.reached, int(s.steps.size())) << run.AllMessages();
    ASSERT_GE(shownSizes.size(), 2u);
    for (int size : shownSizes) EXPECT_GT(size, 0) << "the strips show at start";
    EXPECT_TRUE(managerHidden);
    EXPECT_EQ(hiddenSizes, std::vector<int>(shownSizes.size(), 0)) << "every frame's strip went";
    EXPECT_TRUE(hiddenPanes);
    EXPECT_TRUE(gridTookTheRoom) << "the grid view fills the frame";
    EXPECT_EQ(againSizes, shownSizes) << "the strips come back as they were";
    EXPECT_TRUE(visibleAgain);
}

// The frame's pixel at a screen point (0 without a surface).
uint32_t FramePixel(HWND frame, POINT screen) {
    RECT f{};
    GetWindowRect(frame, &f);
    RedrawWindow(frame, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    auto surface = GetWindowSurface(frame);
    return surface ? surface->Pixel(screen.x - f.left, screen.y - f.top) & 0xFFFFFF : 0;
}

TEST_F(CardPanelProgramTest, TheSplitterBarSnapsTheStripToWholeLinesAndTheRightButtonOpensMenusOnlyOffTheItems) {
    bool checked = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        ResetInput();
        CQVMainFrm* master = CQVMainFrm::FromWindow(program.Frames().MasterFrameWindow());
        EXPECT_TRUE(master && master->Splitter() && master->Splitter()->ThumbnailPanel());
        if (!master || !master->Splitter() || !master->Splitter()->ThumbnailPanel()) return true;
        CQVSplitterWnd& splitter = *master->Splitter();
        CThumbPanel& panel = *splitter.ThumbnailPanel();
        CThumbnailPanelManager* manager = GetThumbnailPanelManager();
        EXPECT_TRUE(manager && manager->IsVisible() && panel.IsActive());
        if (!manager) return true;
        const bool stacked = splitter.Orientation() == CQVSplitterWnd::kStacked;
        const int start = splitter.PaneSize();
        EXPECT_EQ(start, panel.GetPreferredThickness()) << "a line of thumbnails, and the bar when it shows";
        // Two frames make one strip: each strip reserves its scroll bar.
        EXPECT_TRUE(manager->IsSmartScrollActive());
        EXPECT_TRUE(panel.Scrollbar() && IsWindowVisible(panel.Scrollbar()->GetSafeHwnd()));
        EXPECT_EQ(start, panel.Thumbnails()->PaneExtent() + panel.ScrollbarThickness());
        auto along = [&](POINT p, int by) { return stacked ? POINT{p.x, p.y + by} : POINT{p.x + by, p.y}; };
        auto barCentre = [&] {
            const RECT bar = splitter.BarRect();
            POINT c{(bar.left + bar.right) / 2, (bar.top + bar.bottom) / 2};
            ClientToScreen(splitter.GetSafeHwnd(), &c);
            return c;
        };
        RECT grid{};
        GetWindowRect(master->Client()->GetSafeHwnd(), &grid);
        const POINT inStrip = along(barCentre(), -start / 2);
        InputsDrain(program);
        const uint32_t stripPixel = FramePixel(master->GetSafeHwnd(), inStrip);

        // Dragged out, the strip stays one line (no more lines fit a drag).
        const POINT from = barCentre();
        InjectMouseMove(from);
        InjectMouseButton(VK_LBUTTON, true);
        EXPECT_TRUE(InputsPumpUntil(program, [&] { return splitter.IsDragging(); }));
        InjectMouseMove(along(from, 90));
        InjectMouseButton(VK_LBUTTON, false);
        EXPECT_TRUE(InputsPumpUntil(program, [&] { return !splitter.IsDragging(); }));
        EXPECT_EQ(splitter.PaneSize(), start);
        EXPECT_TRUE(manager->IsVisible());

        // While the application applies settings (its counter raised, as a
        // settings refresh does), the same closing drag keeps the strip.
        EXPECT_EQ(manager->SettingsCounter(), 0) << "start-up lowered it";
        manager->RaiseSettingsCounter();
        InjectMouseMove(from);
        InjectMouseButton(VK_LBUTTON, true);
        EXPECT_TRUE(InputsPumpUntil(program, [&] { return splitter.IsDragging(); }));
        InjectMouseMove(along(from, -(panel.Thumbnails()->PaneExtent() / 4 + 6)));
        InputsDrain(program);
        EXPECT_EQ(splitter.PaneSize(), start) << "held at the stored count";
        InjectMouseButton(VK_LBUTTON, false);
        EXPECT_TRUE(InputsPumpUntil(program, [&] { return !splitter.IsDragging(); }));
        InputsDrain(program);
        EXPECT_TRUE(manager->IsVisible());
        EXPECT_EQ(splitter.PaneSize(), start);
        manager->LowerSettingsCounter();

        // Dragged in by more than a quarter line, it closes as the bar
        // moves, and at the release every frame's strip goes.
        InjectMouseMove(from);
        InjectMouseButton(VK_LBUTTON, true);
        EXPECT_TRUE(InputsPumpUntil(program, [&] { return splitter.IsDragging(); }));
        InjectMouseMove(along(from, -(panel.Thumbnails()->PaneExtent() / 4 + 6)));
        EXPECT_TRUE(InputsPumpUntil(program, [&] { return splitter.PaneSize() == 0; })) << "snapped shut while dragging";
        EXPECT_TRUE(splitter.IsDragging());
        EXPECT_TRUE(manager->IsVisible()) << "nothing handed over before the release";
        InjectMouseButton(VK_LBUTTON, false);
        EXPECT_TRUE(InputsPumpUntil(program, [&] { return !splitter.IsDragging(); }));
        InputsDrain(program);
        EXPECT_FALSE(manager->IsVisible()) << "the thumbnails went off (mode 0)";
        EXPECT_EQ(manager->GetMode(), 0);
        for (HWND h : program.Frames().MainFrameWindows()) {
            if (CQVMainFrm* frame = CQVMainFrm::FromWindow(h); frame && frame->Splitter()) {
                EXPECT_EQ(frame->Splitter()->PaneSize(), 0);
            }
        }
        RECT whole{}, shut{};
        GetWindowRect(splitter.GetSafeHwnd(), &whole);
        GetWindowRect(master->Client()->GetSafeHwnd(), &shut);
        EXPECT_EQ(shut.left, whole.left);
        EXPECT_EQ(shut.top, whole.top);
        EXPECT_GT(stacked ? shut.Height() : shut.Width(), stacked ? grid.Height() : grid.Width()) << "the grid took the room";
        InputsDrain(program);
        if (auto surface = GetWindowSurface(master->GetSafeHwnd()))
            surface->SavePng((fs::temp_directory_path() / "qvstation-strip-dragged-shut.png").string());

        // Shown again, the strip is one line as before.
        manager->SetVisible(true);
        InputsDrain(program);
        EXPECT_EQ(splitter.PaneSize(), start);
        InputsDrain(program);
        EXPECT_EQ(FramePixel(master->GetSafeHwnd(), inStrip), stripPixel) << "the strip paints as before";
        if (auto surface = GetWindowSurface(master->GetSafeHwnd()))
            surface->SavePng((fs::temp_directory_path() / "qvstation-strip-shown-again.png").string());

        // A right click on a thumbnail or on the study header opens nothing:
        // the items take it.
        CTHPanelStudy& strip = *panel.Thumbnails();
        const std::vector<CPanelGroup*> groups = strip.GroupItems();
        EXPECT_FALSE(groups.empty());
        if (groups.empty()) return true;
        auto rightClick = [&](POINT at) {
            InjectMouseMove(at);
            InjectMouseButton(VK_RBUTTON, true);
            InjectMouseButton(VK_RBUTTON, false);
            InputsDrain(program);
        };
        const RECT thumb = strip.ClientRectOf(groups.front());
        POINT onThumb{(thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2};
        ClientToScreen(strip.GetSafeHwnd(), &onThumb);
        rightClick(onThumb);
        EXPECT_TRUE(toolbars_walk::Shown<CTQContextToolbarContainer>().empty()) << "no menu over a thumbnail";
        // The thumbnail's tooltip names the series and the image.
        EXPECT_NE(groups.front()->Tooltip(), nullptr);
        EXPECT_NE(groups.front()->TooltipText().find("Image 1 of"), std::string::npos) << groups.front()->TooltipText();
        const RECT header = strip.ClientRectOf(strip.StudyItems().front());
        POINT onHeader{header.left + 30, header.top + 5};
        ClientToScreen(strip.GetSafeHwnd(), &onHeader);
        rightClick(onHeader);
        EXPECT_TRUE(toolbars_walk::Shown<CTQContextToolbarContainer>().empty()) << "no menu over the study header";
        // Past the studies no item takes it: the frame's context toolbar opens,
        // and a pick of its magic X mode runs and closes it.
        // A point of a strip on neither a thumbnail nor a study (past the
        // studies in the last frame's part of the strip).
        POINT empty{-1, -1};
        CTHPanelStudy* emptyStrip = nullptr;
        for (HWND h : program.Frames().MainFrameWindows()) {
            CQVMainFrm* frame = CQVMainFrm::FromWindow(h);
            CTHPanelStudy* part = frame && frame->Splitter() ? frame->Splitter()->Thumbnails() : nullptr;
            if (!part || empty.x >= 0) continue;
            const RECT client = part->GetClientRect();
            for (int y = client.top + 1; y < client.bottom && empty.x < 0; y += 3)
                for (int x = client.left + 1; x < client.right && empty.x < 0; x += 3) {
                    IPanelVisibleItem* item = part->ItemAt(POINT{x, y});
                    if (!dynamic_cast<CPanelGroup*>(item) && !dynamic_cast<CPanelStudy*>(item) &&
                        !dynamic_cast<CPanelGroupList*>(item)) {
                        empty = POINT{x, y};
                        emptyStrip = part;
                    }
                }
        }
        EXPECT_TRUE(emptyStrip) << "a part of the strip off the items";
        if (!emptyStrip) return true;
        ClientToScreen(emptyStrip->GetSafeHwnd(), &empty);
        rightClick(empty);
        const std::vector<CTQContextToolbarContainer*> menus = toolbars_walk::Shown<CTQContextToolbarContainer>();
        EXPECT_EQ(menus.size(), 1u) << "the frame's context toolbar";
        if (menus.size() != 1) return true;
        HWND menu = menus.front()->GetSafeHwnd();
        RedrawWindow(menu, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        if (auto surface = GetWindowSurface(menu))
            surface->SavePng((fs::temp_directory_path() / "qvstation-strip-context-toolbar.png").string());
        CTQButton* magicX = toolbars_walk::ButtonWithGlyph(menu, 1251);
        EXPECT_NE(magicX, nullptr);
        if (!magicX) return true;
        const int before = program.App().InteractionMode();
        PressAndRelease(CentreOnScreen(magicX->GetSafeHwnd()));
        InputsDrain(program);
        EXPECT_FALSE(IsWindow(menu)) << "a pick closes it";
        EXPECT_NE(program.App().InteractionMode(), before) << "the picked mode runs";
        checked = true;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("splitter.qvs")}, EUntil::Loaded, {}, hooks);
    ResetInput();
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(checked);
}

}  // namespace card_panel_program
