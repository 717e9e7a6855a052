// What a new user meets first, end to end on the headless display: the
// study from the archive opens; the wheel over a cell that is not the active
// one activates it with the first turn and pages it with the next, leaving
// the active cell alone; a study tab left for "+" and chosen again shows its
// cells and thumbnails as they were; with the archive down the reason shows
// in a message box on screen (not only in the log).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <fstream>

#include "app/frames/FrameStrip.h"
#include "app/frames/MainFrame.h"
#include "app/frames/SplitterWnd.h"
#include "app/frames/StudyViewTabs.h"
#include "layout/ThumbnailPanelWnd.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvStudy.h"
#include "documents/DocumentHanging.h"
#include "layout/GridCell.h"
#include "server/IPCParser.h"
#include "layout/ImageCellPanel.h"
#include "tests/program/ProgramTestSupport.h"
#include "viewport/ImagePanel.h"
#include "viewport/ImagePanelHost.h"
#include "viewport/TileImg.h"

namespace new_user {

using namespace program_test;

// Handles what is queued as the program's own loop does: through its
// pre-translation, where the wheel finds the panel under the pointer.
void PumpAll(CProgram& program) {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (PutBackQuit(m)) return;
        if (program.App().MessageLoop().PreTranslateMessage(m)) continue;
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
}

// The hung panel of the series with that many images of the modality.
CImagePanel* PanelOf(CProgram& program, const char* modality, size_t images) {
    for (const SDocumentSeries& series : program.Hanging()->Source().ListSeries()) {
        std::string value;
        if (series.images.size() != images || !series.images[0]->GetTagString(0x00080060, value) || value != modality)
            continue;
        if (CGridCell* cell = program.Hanging()->FindCell(series.studyId, series.series))
            if (auto* content = dynamic_cast<CImageCellPanel*>(cell->GetContent())) return &content->Panel();
    }
    return nullptr;
}

// A click of the user on a study tab of the master frame's strip.
void ClickTab(CProgram& program, TabPosition tab) {
    CQVMainFrm* frame = CQVMainFrm::FromWindow(program.Frames().MasterFrameWindow());
    ASSERT_TRUE(frame && frame->Strip() && tab);
    CTabControl& tabs = *frame->Strip()->Tabs();
    POINT p{tabs.GetTabX(tab) + tab->width / 2, tabs.GetClientRect().Height() / 2};
    ClientToScreen(tabs.GetSafeHwnd(), &p);
    InjectMouseMove(p);
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
    PumpAll(program);
}

size_t ThumbnailCount(CProgram& program) {
    CQVMainFrm* frame = CQVMainFrm::FromWindow(program.Frames().MasterFrameWindow());
    CTHPanelStudy* pane = frame && frame->Splitter() ? frame->Splitter()->Thumbnails() : nullptr;
    return pane ? pane->GroupItems().size() : 0;
}

// What the user changed on the panel's shown image.
struct SLook {
    int stackIndex = -1;
    double width = 0, centre = 0, zoom = 0, originX = 0, originY = 0;
    bool operator==(const SLook&) const = default;
};
SLook LookOf(CImagePanel& panel) {
    SLook look;
    look.stackIndex = panel.m_nStackIndex;
    if (CTileImg* tile = panel.GetFirstViewTile()) {
        look.width = tile->m_light.width;
        look.centre = tile->m_light.centre;
        look.zoom = tile->m_dZoomX;
        look.originX = tile->m_dOriginX;
        look.originY = tile->m_dOriginY;
    }
    return look;
}
std::ostream& operator<<(std::ostream& out, const SLook& l) {
    return out << "image " << l.stackIndex << ", window " << l.width << "/" << l.centre << ", zoom " << l.zoom
               << ", origin " << l.originX << "," << l.originY;
}

class NewUserProgramTest : public ArchiveProgramTest {};

// Leaves the loaded study for "+" and comes back to it by its tab.
void SwitchTabsAndBack(CProgram& program, int& checked) {
        ResetInput();
        CImagePanel* ct = PanelOf(program, "CT", 40);
        ASSERT_TRUE(ct && ct->GetFirstViewTile()) << "the CT series is hung";
        // The user pages, windows, zooms and pans the CT.
        ct->ShowImageAt(7, true, true, true);
        ct->UseLightWindowLevel(333, 77);
        ct->SetImgZoomFactor(CTileImg::kZoomExplicit, 2.0, 2.0);
        CTileImg* tile = ct->GetFirstViewTile();
        int moved = 0;
        tile->SetOriginExact(tile->m_dOriginX - 25, tile->m_dOriginY + 15, moved, false);
        PumpAll(program);
        const SLook before = LookOf(*ct);
        ASSERT_EQ(before.stackIndex, 7);
        ASSERT_EQ(before.zoom, 2.0);
        const size_t thumbnails = ThumbnailCount(program);
        ASSERT_GT(thumbnails, 1u);

        CQVMainFrm* frame = CQVMainFrm::FromWindow(program.Frames().MasterFrameWindow());
        ASSERT_TRUE(frame && frame->StudyTabs());
        CMultiDicomDocManager& manager = program.Documents().Manager();
        ClickTab(program, frame->StudyTabs()->PlusTab());
        ASSERT_EQ(manager.SlotCount(), 2) << "\"+\" opens a second study view";
        EXPECT_EQ(manager.ActiveSlot(), 1);
        EXPECT_EQ(ThumbnailCount(program), 0u) << "the new study view shows no series";
        ClickTab(program, frame->StudyTabs()->TabOf(0));
        ASSERT_EQ(manager.ActiveSlot(), 0);
        PumpAll(program);

        EXPECT_EQ(ThumbnailCount(program), thumbnails) << "the thumbnails come back with their study";
        CImagePanel* again = PanelOf(program, "CT", 40);
        ASSERT_TRUE(again) << "the CT is shown again";
        EXPECT_EQ(LookOf(*again), before) << "the cell shows the image as it was left";
        ResetInput();
        checked = 1;
}

TEST_F(NewUserProgramTest, AStudyTabChosenAgainShowsItsCellsAndThumbnailsAsTheyWereLeft) {
    CheckWhenLoaded("tabs.qvs", SwitchTabsAndBack);
}

TEST_F(NewUserProgramTest, WheelOverAnInactiveCellActivatesItThenPagesIt) {
    int checked = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        ResetInput();
        CImagePanel* ct = PanelOf(program, "CT", 40);
        CImagePanel* mr = PanelOf(program, "MR", 20);
        EXPECT_TRUE(ct && mr) << "the CT and the MR series are hung";
        if (!ct || !mr) return true;
        IImagePanelHost& host = ImagePanelHostOrDefault();
        // The one of the two that is not active is the target.
        CImagePanel* target = host.GetActivePanel() == mr ? ct : mr;
        CImagePanel* other = target == mr ? ct : mr;
        host.SetActivePanel(other);
        if (CTileView* view = other->GetFirstView()) SetFocus(view->GetSafeHwnd());
        PumpAll(program);
        const int otherIndex = other->m_nStackIndex, targetIndex = target->m_nStackIndex;
        RECT r{};
        GetWindowRect(target->GetFirstView()->GetSafeHwnd(), &r);
        InjectMouseMove(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
        InjectMouseWheel(-120);
        PumpAll(program);
        EXPECT_EQ(host.GetActivePanel(), target) << "the first turn activates the cell under the pointer";
        EXPECT_EQ(target->m_nStackIndex, targetIndex) << "and goes no further";
        InjectMouseWheel(-120);
        PumpAll(program);
        EXPECT_EQ(target->m_nStackIndex, targetIndex + 1) << "the next turn pages the cell under the pointer";
        EXPECT_EQ(other->m_nStackIndex, otherIndex) << "the cell that was active stays where it was";
        InjectMouseWheel(-120);
        PumpAll(program);
        EXPECT_EQ(target->m_nStackIndex, targetIndex + 2);
        ResetInput();
        checked = 1;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("wheel.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(checked, 1);
}

// The wheel over a thumbnail pages the picture through its series (a notch
// up one image on, down one back, never past either end) and leaves the
// active cell's image where it was.
void WheelOverTheThumbnails(CProgram& program, int& checked) {
    ResetInput();
    CQVMainFrm* frame = CQVMainFrm::FromWindow(program.Frames().MasterFrameWindow());
    ASSERT_TRUE(frame && frame->Splitter() && frame->Splitter()->Thumbnails());
    CTHPanelStudy* pane = frame->Splitter()->Thumbnails();
    pane->Refresh();
    CPanelGroup* stack = nullptr;
    for (CPanelGroup* g : pane->GroupItems())
        if (g->GetGroup() && g->GetGroup()->GetImageCount() > 1) {
            stack = g;
            break;
        }
    ASSERT_NE(stack, nullptr) << pane->GroupItems().size() << " thumbnails, none of several images";
    const std::vector<CDcvImage*> images = stack->GetGroup()->GetImages();
    ASSERT_EQ(stack->GetImage(), images.front());
    CImagePanel* active = ImagePanelHostOrDefault().GetActivePanel();
    ASSERT_NE(active, nullptr);
    const int index = active->m_nStackIndex;
    const RECT item = pane->ClientRectOf(stack);
    POINT centre{(item.left + item.right) / 2, (item.top + item.bottom) / 2};
    ClientToScreen(pane->GetSafeHwnd(), &centre);
    InjectMouseMove(centre);
    InjectMouseWheel(120);
    PumpAll(program);
    EXPECT_EQ(stack->GetImage(), images[1]);
    InjectMouseWheel(-120);
    InjectMouseWheel(-120);  // past the first image: stays
    PumpAll(program);
    EXPECT_EQ(stack->GetImage(), images.front());
    EXPECT_EQ(active->m_nStackIndex, index) << "the wheel over the thumbnails pages no cell";
    ResetInput();
    checked = 1;
}

TEST_F(NewUserProgramTest, TheWheelOverAThumbnailPagesItsPicture) {
    CheckWhenLoaded("thumbs.qvs", WheelOverTheThumbnails);
}

// The progress partner programs hear while a study opens.
class CProgressHeard final : public IIPCParser {
public:
    bool HasPartner() override { return true; }
    void Send(int, const std::string&, const std::string& name,
              const std::vector<SIPCAttributeData>& attributes) override {
        if (name != "openingprogression") return;
        std::lock_guard lock(m_mutex);
        for (const SIPCAttributeData& a : attributes)
            if (a.name == " progression") m_percents.push_back(std::atoi(a.value.c_str()));
    }
    void Broadcast(int, const std::string&, const SIPCTagDataSubItem&) override {}
    std::vector<int> Percents() {
        std::lock_guard lock(m_mutex);
        return m_percents;
    }

private:
    std::mutex m_mutex;
    std::vector<int> m_percents;
};

// While the study comes in slowly the tab names the patient once the first
// object is there, and the master frame's strip shows the download's
// progress from "Loaded 0 %" up to 80 %, then the figures of the finishing
// step (85 when every object is in, 86, 87 and 88 around the temporary
// layouts, 89 once the strips follow the states read, 90 with the cache's
// index saved, 92 before the hanging, 95 once the
// stream is asked for what is still wanted, 100 with the first report), and
// the progress ends with that step; partner programs hear the figure once a
// second.
TEST_F(NewUserProgramTest, WhileAStudyDownloadsItsTabNamesThePatientAndTheFrameShowsTheProgress) {
    Archive().Trickle(32768, 4000);
    CProgressHeard partner;
    SProgramOptions options;
    options.ipcSender = &partner;
    std::vector<std::string> texts;
    std::string tabAtFirstShown, patientAtFirstShown, stripAtFirstShown;
    std::string stripAtLoaded;
    SViewerHooks hooks;
    // The state thumbnails the master frame's thumbnail pane lists.
    auto statesListed = [](CProgram& program) -> int {
        CQVMainFrm* frame = CQVMainFrm::FromWindow(program.Frames().MasterFrameWindow());
        CTHPanelStudy* pane = frame && frame->Splitter() ? frame->Splitter()->Thumbnails() : nullptr;
        return pane ? static_cast<int>(pane->StateItems().size()) : -1;
    };
    int statesAt89 = -1, statesAtLoaded = -1;
    hooks.atStart = [&](CProgram& program) {
        auto shown = program.App().showLoadText;
        program.App().showLoadText = [&texts, shown, &statesAt89, &statesListed, &program](const std::string& text) {
            texts.push_back(text);
            if (text == "Loaded 89 %") statesAt89 = statesListed(program);
            if (shown) shown(text);
        };
    };
    auto strip = [](CProgram& program) -> CFrameStrip* {
        CQVMainFrm* frame = CQVMainFrm::FromWindow(program.Frames().MasterFrameWindow());
        return frame ? frame->Strip() : nullptr;
    };
    int firstShownCalls = 0;
    size_t studiesAtFirstShown = 0;
    bool loadedBeforeFirstShown = false;
    // What the frame shows when the viewer says the first series are shown,
    // read at once: the tabs and the strip follow synchronously. Pumping the
    // queue here would let the rest of the run in (on a slow machine the
    // download ends meanwhile, the run's end closes the viewer, and the
    // document is empty by the time it is read).
    hooks.onFirstShown = [&](CProgram& program, CDicomDoc& document) {
        ++firstShownCalls;
        studiesAtFirstShown = document.Studies().size();
        CQVMainFrm* frame = CQVMainFrm::FromWindow(program.Frames().MasterFrameWindow());
        if (frame && frame->StudyTabs() && frame->StudyTabs()->TabOf(0)) tabAtFirstShown = frame->StudyTabs()->TabOf(0)->text;
        for (CDcvStudy* study : document.Studies())
            if (study && patientAtFirstShown.empty()) patientAtFirstShown = study->GetPatientName();
        if (CFrameStrip* s = strip(program)) stripAtFirstShown = s->StatusText();
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        loadedBeforeFirstShown = firstShownCalls == 0;
        if (CFrameStrip* s = strip(program)) stripAtLoaded = s->StatusText();
        statesAtLoaded = statesListed(program);
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("slow.qvs")}, EUntil::Loaded, options, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(firstShownCalls, 1);
    EXPECT_FALSE(loadedBeforeFirstShown) << "the first series show before the study is loaded";
    ASSERT_FALSE(patientAtFirstShown.empty()) << "first shown told " << firstShownCalls << " times, with "
                                              << studiesAtFirstShown << " studies; the tab said \"" << tabAtFirstShown
                                              << "\"";
    EXPECT_EQ(tabAtFirstShown, patientAtFirstShown) << "not the study's UID " << Archive().StudyUid();
    EXPECT_EQ(stripAtFirstShown.rfind("Loaded ", 0), 0u) << stripAtFirstShown;
    EXPECT_EQ(stripAtLoaded, "Loaded 100 %");
    // The figures the strip showed, in order.
    std::vector<int> percents;
    for (const std::string& text : texts) {
        int percent = -1;
        ASSERT_EQ(std::sscanf(text.c_str(), "Loaded %d %%", &percent), 1) << text;
        percents.push_back(percent);
    }
    ASSERT_GE(percents.size(), 3u);
    EXPECT_EQ(percents.front(), 0);
    EXPECT_EQ(percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_TRUE(std::any_of(percents.begin(), percents.end(), [](int p) { return p > 0 && p <= 80; }))
        << "the download's progress shows on its way";
    // The download's figures end at 80 % at the most; the finishing's follow.
    const auto finishing = std::find_if(percents.begin(), percents.end(), [](int p) { return p > 80; });
    EXPECT_EQ(std::vector<int>(finishing, percents.end()), (std::vector<int>{85, 86, 87, 88, 89, 90, 92, 95, 100}));
    // The strip lists the study's states, read again at 87, before the hanging.
    EXPECT_GT(statesAtLoaded, 0) << "the sample study holds presentation states";
    EXPECT_EQ(statesAt89, statesAtLoaded);
    const std::vector<int> heard = partner.Percents();
    ASSERT_FALSE(heard.empty()) << "a download of over a second is heard of";
    EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()));
    EXPECT_LE(heard.back(), 80);
}

TEST_F(NewUserProgramTest, ArchiveDownShowsTheReasonInAMessageBox) {
    std::string text = Archive().LaunchText();
    const std::string from = Archive().BaseUrl(), to = "http://127.0.0.1:1";
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    const fs::path launch = home.Root() / "down.qvs";
    std::ofstream(launch, std::ios::binary) << text;
    const SViewerRun run = RunViewer({launch.string()}, EUntil::Message);
    EXPECT_FALSE(run.timedOut);
    ASSERT_EQ(run.messages.size(), 1u) << run.AllMessages();
    ASSERT_EQ(run.boxes.size(), 1u) << "the message shows on screen";
    EXPECT_NE(run.boxes[0].find("Could not connect to server"), std::string::npos) << run.boxes[0];
}

}  // namespace new_user
