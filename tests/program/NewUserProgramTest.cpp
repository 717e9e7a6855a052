// What a new user meets first, end to end on the headless display: the
// study from the archive opens; the wheel over a cell that is not the active
// one activates it with the first turn and pages it with the next, leaving
// the active cell alone; with the archive down the reason shows in a message
// box on screen (not only in the log).

#include <fstream>

#include "documents/DocumentHanging.h"
#include "layout/GridCell.h"
#include "layout/ImageCellPanel.h"
#include "tests/program/ProgramTestSupport.h"
#include "viewport/ImagePanel.h"
#include "viewport/ImagePanelHost.h"

namespace new_user {

using namespace program_test;

// Handles what is queued as the program's own loop does: through its
// pre-translation, where the wheel finds the panel under the pointer.
void PumpAll(CProgram& program) {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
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

class NewUserProgramTest : public ArchiveProgramTest {};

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
