// The image-enhancement tool in the running viewer, driven by the user's
// pointer on the headless display against the fixture archive's sample
// study: Tools > "Toggle Image enhancement" opens the tool beside the active
// CT tile; a double click on a sharpness preset shows the tile with exactly
// the pixels that the same filter set gives when run alone on the image's
// own pixels; closing the last filter tab brings the image's own pixels back.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>

#include <atomic>
#include <cstring>

#include "app/program/ViewerInputs.h"
#include "imaging/DicomImage.h"
#include "imaging/DicomImagePixels.h"
#include "imaging/FilterSet.h"
#include "imaging/GenericCurve.h"
#include "imaging/ImageProcessor.h"
#include "imaging/ProcessedImage.h"
#include "layout/GridCell.h"
#include "layout/ImageCellPanel.h"
#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "tests/common/ScreenPng.h"
#include "tests/documents/TilePixels.h"
#include "tests/program/ActivePanelSupport.h"
#include "tests/program/HungPanels.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ToolbarsWalk.h"
#include "viewport/ImagePanel.h"
#include "viewport/ImageProcessingContainerWnd.h"
#include "viewport/ImageProcessingGeneratorListWnd.h"
#include "viewport/ImageProcessingManagerWnd.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"
#include "widgets/ListWnd.h"
#include "widgets/Menu.h"

namespace {

using namespace program_test;

CTQMenu* ToolMenuIn(HWND root, int32_t groupId) {
    CTQMenu* found = nullptr;
    EnumChildWindows(root, [&](HWND child) {
        auto* menu = dynamic_cast<CTQMenu*>(CWindowObject::FromHandle(child));
        if (menu && IsWindowVisible(child) && menu->GetItem() && menu->GetItem()->GetId() == groupId) found = menu;
        return found ? FALSE : TRUE;
    });
    return found;
}

CTQButton* ToolButtonIn(HWND window, int32_t id) {
    for (CTQButton* button : toolbars_walk::ButtonsIn(window))
        if (button->GetItem() && button->GetItem()->GetId() == id) return button;
    return nullptr;
}

std::unique_ptr<tile_pixels::SViewPixels> ToolShown(CProgram& program, CTileView& view) {
    PumpAsProgram(program);
    toolbars_walk::RedrawAll();
    PumpAsProgram(program);
    return tile_pixels::CaptureView(view);
}

int ToolChangedPixels(const tile_pixels::SViewPixels& a, const tile_pixels::SViewPixels& b) {
    int changed = 0;
    for (int y = 0; y < a.screen.bottom - a.screen.top; ++y)
        for (int x = 0; x < a.screen.right - a.screen.left; ++x) changed += a.Shown(x, y) != b.Shown(x, y);
    return changed;
}

std::vector<uint8_t> ToolBytes(CDicomImage& image) {
    CPixelPin pin(image);
    return std::vector<uint8_t>(image.GetData(), image.GetData() + image.GetByteSize());
}

// The filter set run alone on the image's own pixels, one band per filter.
std::vector<uint8_t> RunAlone(CDicomImage& source, const SIPFilterSetData& set) {
    CDicomImage* input = source.CreateTempImage();
    if (!input) return {};
    {
        CPixelPin a(*input), b(source);
        std::memcpy(input->GetData(), source.GetData(), source.GetByteSize());
    }
    input->SetStoredDepth(source.GetStoredDepth());
    for (const auto& f : set.filters) {
        CDicomImage* output = source.CreateTempImage();
        output->SetStoredDepth(source.GetStoredDepth());
        CRefPtr<IImageProcessor> p = f->generator->CreateFilter(f->parameters.Get(), *input);
        std::atomic<int32_t> state{0};
        int32_t l = 0, t = 0, w = input->GetWidth(), h = input->GetHeight();
        if (p) p->Process(nullptr, *input, *output, f.Get(), l, t, w, h, state);
        input->Release();
        input = output;
    }
    std::vector<uint8_t> bytes = ToolBytes(*input);
    input->Release();
    return bytes;
}

// The user's walk; fatal failures end it.
void WalkTheTool(CProgram& program, bool& checked) {
        CHeadlessHand hand(program);
        CImagePanel* panel = ShownHungCtPanel(program);
        CViewerInputs* inputs = program.Inputs();
        ASSERT_TRUE(panel && inputs);
        CTileView& view = *panel->GetFirstView();
        toolbars_walk::Click(hand, toolbars_walk::Centre(view.GetSafeHwnd()), VK_LBUTTON);
        CTileImg* tile = view.GetTile();
        CDicomImage* own = CDicomImagePixels::ImageOf(tile->GetImage()->GetPixelObject());
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(tile->GetPixelImage(), own);
        const auto before = ToolShown(program, view);

        // Tools > "Toggle Image enhancement".
        const HWND frame = GetAncestor(view.GetSafeHwnd(), GA_ROOT);
        CTQMenu* tools = ToolMenuIn(frame, 11004);
        ASSERT_NE(tools, nullptr) << "the Tools menu";
        toolbars_walk::Click(hand, toolbars_walk::Centre(tools->GetSafeHwnd()), VK_LBUTTON);
        ASSERT_TRUE(tools->IsOpen() && tools->GetMenuBody());
        CTQButton* toggle = ToolButtonIn(tools->GetMenuBody()->GetSafeHwnd(), 1404);
        ASSERT_NE(toggle, nullptr) << "\"Toggle Image enhancement\" in the Tools menu";
        toolbars_walk::Click(hand, toolbars_walk::Centre(toggle->GetSafeHwnd()), VK_LBUTTON);
        CImageProcessingContainerWnd* tool = inputs->Popups().ShownTool();
        ASSERT_NE(tool, nullptr) << "the tool opened";
        EXPECT_TRUE(IsWindowVisible(tool->GetSafeHwnd()));
        EXPECT_EQ(tool->GetTileImage(), tile) << "bound to the active tile";
        EXPECT_EQ(tool->TabTexts(), std::vector<std::string>{"+"});
        auto* list = dynamic_cast<CImageProcessingGeneratorListWnd*>(tool->ShownPage());
        ASSERT_NE(list, nullptr);
        RECT toolRect{}, panelRect{};
        GetWindowRect(tool->GetSafeHwnd(), &toolRect);
        GetWindowRect(panel->GetSafeHwnd(), &panelRect);
        EXPECT_EQ(toolRect.left, panelRect.left) << "beside the active tile's panel";
        EXPECT_EQ(toolRect.top, panelRect.top + 32);
        toolbars_walk::RedrawAll();
        SaveScreenPng("enhancement_tool_open.png");
        // Moved aside (to the second monitor), as a user would, so that the
        // tile shows whole.
        SetWindowPos(tool->GetSafeHwnd(), nullptr, 1400, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);

        // A double click on "Large" under "Sharpness" (time held still for
        // the two presses, so that they make one double click).
        CTQListWnd* rows = nullptr;
        for (const auto& control : list->Controls())
            if (control->kind == EUIControlKind::List) rows = dynamic_cast<CTQListWnd*>(control->widget);
        ASSERT_NE(rows, nullptr);
        const std::vector<std::string> texts = list->RowTexts();
        const auto large = std::find(texts.begin(), texts.end(), "    Large  ");
        ASSERT_NE(large, texts.end());
        POINT row{30, rows->Border() + static_cast<int>(large - texts.begin()) * rows->RowHeight() +
                          rows->RowHeight() / 2};
        ClientToScreen(rows->GetSafeHwnd(), &row);
        SetDrivenClock(true);
        toolbars_walk::Click(hand, row, VK_LBUTTON);
        toolbars_walk::Click(hand, row, VK_LBUTTON);
        PumpAsProgram(program);
        SetDrivenClock(false);
        EXPECT_EQ(tool->TabTexts(), (std::vector<std::string>{"Sharpness", "+", "Save"}));
        const bool filtered = InputsPumpUntil(program, [&] { return tile->GetPixelImage() != own; });
        EXPECT_TRUE(filtered) << "the filtered copy is shown";
        if (!filtered) return;
        CProcessedDicomImageData* copy = tile->GetProcessedCopy();
        ASSERT_NE(copy, nullptr);
        const std::vector<uint8_t> alone = RunAlone(*own, *copy->GetFilterSet());
        ASSERT_FALSE(alone.empty());
        EXPECT_TRUE(ToolBytes(*tile->GetPixelImage()) == alone)
            << "the tile shows what the filter set gives on the image's own pixels";
        EXPECT_FALSE(ToolBytes(*own) == alone) << "the filter changed something";
        const auto enhanced = ToolShown(program, view);
        SaveScreenPng("enhancement_tool_sharpened.png");
        EXPECT_GT(ToolChangedPixels(*before, *enhanced), 100) << "the screen shows the sharpened image";

        // The close button of the selected filter tab.
        CTabControl* tabs = tool->Tabs();
        TabPosition first = tabs->GetTabAt(0);
        tabs->SelectTab(first);
        PumpAsProgram(program);
        POINT close{tabs->GetTabX(first) + first->width - 8, 11};
        ClientToScreen(tabs->GetSafeHwnd(), &close);
        for (int dx = 0; dx < 6 && tile->GetProcessedCopy(); ++dx)
            toolbars_walk::Click(hand, POINT{close.x - dx, close.y}, VK_LBUTTON);
        EXPECT_EQ(tile->GetProcessedCopy(), nullptr) << "closing the last tab removed the processing";
        EXPECT_EQ(tool->TabTexts(), std::vector<std::string>{"+"});
        EXPECT_EQ(tile->GetPixelImage(), own);
        const auto restored = ToolShown(program, view);
        EXPECT_EQ(ToolChangedPixels(*before, *restored), 0) << "the image's own pixels are back";

        // The toggle again hides the tool.
        toolbars_walk::Click(hand, toolbars_walk::Centre(tools->GetSafeHwnd()), VK_LBUTTON);
        if (CTQButton* again = tools->GetMenuBody() ? ToolButtonIn(tools->GetMenuBody()->GetSafeHwnd(), 1404) : nullptr)
            toolbars_walk::Click(hand, toolbars_walk::Centre(again->GetSafeHwnd()), VK_LBUTTON);
        EXPECT_FALSE(IsWindowVisible(tool->GetSafeHwnd())) << "the second toggle hides it";
        checked = true;
}

using EnhancementToolProgramTest = ArchiveProgramTest;

TEST_F(EnhancementToolProgramTest, APresetPickedInTheToolShowsTheFilteredImageAndClosingItsTabRestoresIt) {
    bool checked = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        ResetInput();
        WalkTheTool(program, checked);
        SetDrivenClock(false);
        ResetInput();
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("enhancetool.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(checked);
}

}  // namespace
