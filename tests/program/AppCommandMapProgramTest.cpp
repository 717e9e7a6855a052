// The application's command map in the running viewer: frame command ids
// that a partner program sends ("{masterfrm n}"), that reach a card frame or
// that are posted to the message window end in the map, or, as command
// numbers, in the registry; what they change shows in the state and in the
// pixels of the sample study's CT.

#include <string>
#include <vector>

#include "app/frames/PanelFrames.h"
#include "app/program/ViewportHosts.h"
#include "app/shell/AppShell.h"
#include "commands/AppCommandMap.h"
#include "commands/CommandData.h"
#include "commands/CommandsContainer.h"
#include "commands/CommandManager.h"
#include "commands/SystemItem.h"
#include "dicom/DcvImage.h"
#include "layout/GridCell.h"
#include "layout/ImageCellPanel.h"
#include "settings/ModalityTable.h"
#include "tests/program/ProgramTestSupport.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

namespace app_command_map_program {

using namespace program_test;

constexpr UINT kCommandMessage = 0x0111;  // WM_COMMAND

class AppCommandMapProgramTest : public ArchiveProgramTest {};

// The first shown cell whose panel shows a CT, made active; its first view.
CTileView* ActivateCtCell(CProgram& program) {
    CTileView* found = nullptr;
    program.Frames().Collection().ForEachShownCell([&](CGridCell& cell) {
        auto* content = dynamic_cast<CImageCellPanel*>(cell.GetContent());
        CTileImg* tile = content ? content->Panel().GetFirstViewTile() : nullptr;
        if (found || !tile || !tile->GetImage() || tile->GetImage()->GetModality() != kModalityCT) return;
        cell.Activate(true);
        found = content->Panel().GetFirstView();
    });
    DrainQueue();
    return found;
}

// The view's painted pixels, row by row.
std::vector<uint32_t> Pixels(CTileView& view) {
    const auto painted = PaintedView(view);
    RECT client{};
    GetClientRect(view.GetSafeHwnd(), &client);
    std::vector<uint32_t> pixels;
    for (int y = 0; y < client.bottom; ++y)
        for (int x = 0; x < client.right; ++x) pixels.push_back(painted->Shown(x, y));
    return pixels;
}

void Partner(CProgram& program, uint32_t id) {
    program.App().HandleExternalCommand("{masterfrm " + std::to_string(id) + "}");
    DrainQueue();
}

int32_t Variable(CProgram& program, int32_t id) {
    CTQSystemItem* variable = program.App().CommandManager()->GetVariable(id);
    return variable ? variable->GetValue() : -99;
}

// A partner's frame command turns the CT, the one after it turns it back;
// the command number of "ImageFlip_X" reaches the registry the same way.
TEST_F(AppCommandMapProgramTest, APartnersFrameCommandsTurnTheActiveImage) {
    CheckWhenLoaded("map-turn.qvs", [](CProgram& program, int& checked) {
        CTileView* view = ActivateCtCell(program);
        ASSERT_NE(view, nullptr);
        const std::vector<uint32_t> before = Pixels(*view);
        Partner(program, 1072);  // "Rotate image right"
        const std::vector<uint32_t> turned = Pixels(*view);
        EXPECT_NE(turned, before) << "the rotation shows";
        Partner(program, 1073);  // "Rotate image left"
        EXPECT_EQ(Pixels(*view), before) << "and the opposite one undoes it";
        Partner(program, 962);  // the number of "ImageFlip_X"
        const std::vector<uint32_t> flipped = Pixels(*view);
        EXPECT_NE(flipped, before);
        Partner(program, 1070);  // "Flip image horizontally"
        EXPECT_EQ(Pixels(*view), before);
        ++checked;
    });
}

// The patient folder by 33015 from the master frame, a card frame and the
// message window; the all-images localizer mode by its show, hide and cycle
// ids; every step as the map's rules say.
TEST_F(AppCommandMapProgramTest, FrameCommandsShowTheFolderAndSetTheLocalizerMode) {
    CheckWhenLoaded("map-folder.qvs", [](CProgram& program, int& checked) {
        CAppShell* shell = program.Frames().Shell();
        ASSERT_NE(shell, nullptr);
        const HWND folder = shell->Panels().PatientFolder().hwnd;
        const HWND info = shell->Panels().Info().hwnd;
        ASSERT_TRUE(folder && info);
        ASSERT_FALSE(IsWindowVisible(folder));
        Partner(program, 33015);
        EXPECT_TRUE(IsWindowVisible(folder));
        SendMessage(info, kCommandMessage, 33015, 0);
        EXPECT_FALSE(IsWindowVisible(folder)) << "a card frame hands the id on";
        PostMessage(program.App().MessageWindow()->Handle(), kCommandMessage, 33015, 0);
        DrainQueue();
        EXPECT_TRUE(IsWindowVisible(folder)) << "so does the message window";
        Partner(program, 33015);
        EXPECT_FALSE(IsWindowVisible(folder));

        // From the default mode: 32822 show all, again: default; 32823 hide
        // all; 32820 cycles.
        program.App().Commands()->FindByName("SetShowHideAllLocalizer")->Run(new Corvane::CCD_Data<int32_t>(0));
        ASSERT_EQ(Variable(program, kAppMapAllLocalizerList), 0);
        std::vector<int32_t> modes;
        for (uint32_t id : {32822u, 32822u, 32823u, 32820u, 32820u, 32823u}) {
            Partner(program, id);
            modes.push_back(Variable(program, kAppMapAllLocalizerList));
        }
        EXPECT_EQ(modes, (std::vector<int32_t>{1, 0, 2, 0, 1, 2}));
        Partner(program, 32823);
        EXPECT_EQ(Variable(program, kAppMapAllLocalizerList), 0);
        ++checked;
    });
}

}  // namespace app_command_map_program
