// The image-enhancement tool in the running viewer, driven by the user's
// pointer on the headless display against the fixture archive's sample
// study: Tools > "Toggle Image enhancement" opens the tool beside the active
// CT tile; a double click on a sharpness preset shows the tile with exactly
// the pixels that the same filter set gives when run alone on the image's
// own pixels; the tool moves by a drag beside its tabs; a taken name on the
// save page turns "Save" into "Overwrite" on light yellow; closing the last
// filter tab brings the image's own pixels back; the preset tree's menu hides
// a factory preset and restores it.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>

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
#include "tests/common/ModalSteps.h"
#include "tests/common/ScreenPng.h"
#include "tests/documents/TilePixels.h"
#include "app/frames/MainFrame.h"
#include "tests/program/ActivePanelSupport.h"
#include "tests/program/HungPanels.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ToolbarsWalk.h"
#include "viewport/ImagePanel.h"
#include "viewport/ImageProcessingContainerWnd.h"
#include "viewport/ImageProcessingGeneratorListWnd.h"
#include "viewport/ImageProcessingManagerWnd.h"
#include "viewport/ImageProcessingSaveWnd.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"
#include "widgets/ChoiceMenu.h"
#include "widgets/ListWnd.h"
#include "widgets/TextInputWindow.h"
#include "widgets/Menu.h"

namespace {

using namespace program_test;

// Pumps, forces a redraw, then pumps again so that the paints which the redraw asked for are done
// before the view is captured. Use it for both sides of a comparison: a capture taken without it
// may hold an older picture.
std::unique_ptr<tile_pixels::SViewPixels> ToolShown(CProgram& program, CTileView& view) {
    PumpAsProgram(program);
    toolbars_walk::RedrawAll();
    PumpAsProgram(program);
    return tile_pixels::CaptureView(view);
}

// Counts the positions where the two captures show different values. The loop takes its bounds
// from the first capture alone, so the second must cover at least the same area.
int ToolChangedPixels(const tile_pixels::SViewPixels& a, const tile_pixels::SViewPixels& b) {
    int changed = 0;
    for (int y = 0; y < a.screen.bottom - a.screen.top; ++y)
        for (int x = 0; x < a.screen.right - a.screen.left; ++x) changed += a.Shown(x, y) != b.Shown(x, y);
    return changed;
}

// Copies the image's raw bytes out. The pin lives until the function returns, so the data pointer
// stays usable while the vector is filled, and the result no longer depends on the image.
std::vector<uint8_t> ToolBytes(CDicomImage& image) {
    CPixelPin pin(image);
    return std::vector<uint8_t>(image.GetData(), image.GetData() + image.GetByteSize());
}

// The filter set run alone on the image's own pixels, one band per filter.
std::vector<uint8_t> RunAlone(CDicomImage& source, const SIPFilterSetData& set) {
    // The chain starts from a temporary copy because each pass releases its input; handing in the
    // source itself would release an image that this function does not own. An empty result means
    // that the copy could not be made, and the caller asserts on it.
    CDicomImage* input = source.CreateTempImage();
    if (!input) return {};
    {
        // Both images stay pinned for the copy, and the block ends the pins before any filter
        // runs. The length is the source's byte size, so the temporary image must be at least that
        // large.
        CPixelPin a(*input), b(source);
        std::memcpy(input->GetData(), source.GetData(), source.GetByteSize());
    }
    input->SetStoredDepth(source.GetStoredDepth());
    for (const auto& f : set.filters) {
        // Each filter writes into a fresh image that becomes the next filter's input. With two
        // filters, the copy feeds the first output, the first output feeds the second, and the
        // second is what gets returned.
        CDicomImage* output = source.CreateTempImage();
        output->SetStoredDepth(source.GetStoredDepth());
        // The processor is built for the current input, which from the second filter on is the
        // previous filter's result and not the source.
        CRefPtr<IImageProcessor> p = f->generator->CreateFilter(f->parameters.Get(), *input);
        std::atomic<int32_t> state{0};
        // The region starts as the whole image. It is declared inside the loop, so a later filter
        // does not inherit values from an earlier one.
        int32_t l = 0, t = 0, w = input->GetWidth(), h = input->GetHeight();
        if (p) p->Process(nullptr, *input, *output, f.Get(), l, t, w, h, state);
        input->Release();
        input = output;
    }
    // The bytes have to be copied out before the last image is released on the next line.
    std::vector<uint8_t> bytes = ToolBytes(*input);
    input->Release();
    return bytes;
}

// The user's walk; fatal failures end it.
void WalkTheTool(CProgram& program, bool& checked) {
        CHeadlessHand hand(program);
        CImagePanel* panel = ShownHungCtPanel(program);
        CViewerInputs* inputs = program.Inputs();
        // A fatal assertion returns from this function alone. The flag then stays false, and the
        // test fails on it even where the walk ended without a message.
        ASSERT_TRUE(panel && inputs);
        CTileView& view = *panel->GetFirstView();
        // The click makes this tile the active one; the tool binds to the active tile when it
        // opens, which is checked further down.
        toolbars_walk::Click(hand, toolbars_walk::Centre(view.GetSafeHwnd()), VK_LBUTTON);
        CTileImg* tile = view.GetTile();
        // This pointer is the reference for the whole walk: the tile shows its unprocessed pixels
        // exactly while its pixel image is this object.
        CDicomImage* own = CDicomImagePixels::ImageOf(tile->GetImage()->GetPixelObject());
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(tile->GetPixelImage(), own);
        const auto before = ToolShown(program, view);

        // Tools > "Toggle Image enhancement".
        const HWND frame = GetAncestor(view.GetSafeHwnd(), GA_ROOT);
        CTQMenu* tools = toolbars_walk::MenuOfGroup(frame, 11004);
        ASSERT_NE(tools, nullptr) << "the Tools menu";
        toolbars_walk::Click(hand, toolbars_walk::Centre(tools->GetSafeHwnd()), VK_LBUTTON);
        // The toggle's button is searched for inside the menu's body, so the menu has to be open
        // first.
        ASSERT_TRUE(tools->IsOpen() && tools->GetMenuBody());
        CTQButton* toggle = toolbars_walk::ButtonOfItem(tools->GetMenuBody()->GetSafeHwnd(), 1404);
        ASSERT_NE(toggle, nullptr) << "\"Toggle Image enhancement\" in the Tools menu";
        toolbars_walk::Click(hand, toolbars_walk::Centre(toggle->GetSafeHwnd()), VK_LBUTTON);
        CImageProcessingContainerWnd* tool = inputs->Popups().ShownTool();
        ASSERT_NE(tool, nullptr) << "the tool opened";
        EXPECT_TRUE(IsWindowVisible(tool->GetSafeHwnd()));
        CQVMainFrm* owner = CQVMainFrm::FromWindow(frame);
        ASSERT_NE(owner, nullptr);
        EXPECT_EQ(owner->AttachedWindow(), tool) << "the frame holds its tool window";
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
        // Dragged aside by the strip beside its tabs (to the second monitor),
        // as a user would, so that the tile shows whole.
        {
            CTabControl* strip = tool->Tabs();
            TabPosition plus = strip->GetTabAt(0);
            POINT grip{strip->GetTabX(plus) + plus->width + 40, 8};
            ClientToScreen(strip->GetSafeHwnd(), &grip);
            // The tool keeps its offset to the pointer, so the end point is the grip plus the
            // wanted shift of the window. With the tool's left edge at 200 and the grip at x 300,
            // the pointer ends at 1500, a shift of 1200 that puts the edge at 1400.
            const POINT to{grip.x + 1400 - toolRect.left, grip.y + 100 - toolRect.top};
            hand.Move(grip);
            hand.Button(VK_LBUTTON, true);
            EXPECT_TRUE(tool->IsDragging());
            // Multiplying before dividing makes the eighth step land exactly on the end point; a
            // shift of 1200 gives moves of 150 each. Rounding earlier would miss the exact
            // position expected below.
            for (int step = 1; step <= 8; ++step)
                hand.Move(POINT{grip.x + (to.x - grip.x) * step / 8, grip.y + (to.y - grip.y) * step / 8});
            hand.Button(VK_LBUTTON, false);
            RECT moved{};
            GetWindowRect(tool->GetSafeHwnd(), &moved);
            EXPECT_EQ(moved.left, 1400) << "the drag moved the tool";
            EXPECT_EQ(moved.top, 100);
            EXPECT_FALSE(tool->IsDragging());
        }

        // A double click on "Large" under "Sharpness" (time held still for
        // the two presses, so that they make one double click).
        CTQListWnd* rows = nullptr;
        // The loop does not stop at a match, so with several list controls the last one would be
        // used.
        for (const auto& control : list->Controls())
            if (control->kind == EUIControlKind::List) rows = dynamic_cast<CTQListWnd*>(control->widget);
        ASSERT_NE(rows, nullptr);
        const std::vector<std::string> texts = list->RowTexts();
        // The text must match with its indent and trailing blanks. The search takes the first such
        // row, and the tab text checked after the double click confirms that it belongs to
        // "Sharpness".
        const auto large = std::find(texts.begin(), texts.end(), "    Large  ");
        ASSERT_NE(large, texts.end());
        // Aims at the middle of the row: with a border of 1, rows 20 high and index 3, y is 1 + 60
        // + 10 = 71. This holds while the list is not scrolled.
        POINT row{30, rows->Border() + static_cast<int>(large - texts.begin()) * rows->RowHeight() +
                          rows->RowHeight() / 2};
        ClientToScreen(rows->GetSafeHwnd(), &row);
        SetDrivenClock(true);
        toolbars_walk::Click(hand, row, VK_LBUTTON);
        toolbars_walk::Click(hand, row, VK_LBUTTON);
        PumpAsProgram(program);
        SetDrivenClock(false);
        // The later steps rely on this order: index 0 is the filter's tab and index 2 is "Save".
        EXPECT_EQ(tool->TabTexts(), (std::vector<std::string>{"Sharpness", "+", "Save"}));
        // The filtered image arrives some time after the double click, so the program is pumped
        // until the tile's pixel image is another object than its own.
        const bool filtered = InputsPumpUntil(program, [&] { return tile->GetPixelImage() != own; });
        EXPECT_TRUE(filtered) << "the filtered copy is shown";
        if (!filtered) return;
        CProcessedDicomImageData* copy = tile->GetProcessedCopy();
        ASSERT_NE(copy, nullptr);
        // The reference run uses the filter set held by the tile's copy, so it follows whatever
        // parameters the preset has and needs no stored values.
        const std::vector<uint8_t> alone = RunAlone(*own, *copy->GetFilterSet());
        ASSERT_FALSE(alone.empty());
        EXPECT_TRUE(ToolBytes(*tile->GetPixelImage()) == alone)
            << "the tile shows what the filter set gives on the image's own pixels";
        // Without this check, a filter that leaves the pixels alone would pass the comparison
        // above.
        EXPECT_FALSE(ToolBytes(*own) == alone) << "the filter changed something";
        const auto enhanced = ToolShown(program, view);
        SaveScreenPng("enhancement_tool_sharpened.png");
        EXPECT_GT(ToolChangedPixels(*before, *enhanced), 100) << "the screen shows the sharpened image";

        // The save page: a taken name turns the button into "Overwrite" on
        // light yellow.
        {
            CTabControl* strip = tool->Tabs();
            TabPosition saveTab = strip->GetTabAt(2);
            POINT at{strip->GetTabX(saveTab) + saveTab->width / 2, 8};
            ClientToScreen(strip->GetSafeHwnd(), &at);
            toolbars_walk::Click(hand, at, VK_LBUTTON);
            auto* save = dynamic_cast<CImageProcessingSaveWnd*>(tool->ShownPage());
            ASSERT_NE(save, nullptr) << "the \"Save\" tab";
            ASSERT_NE(save->NameInput(), nullptr);
            RECT field{};
            GetWindowRect(save->NameInput()->GetSafeHwnd(), &field);
            toolbars_walk::Click(hand, POINT{(field.left + field.right) / 2, (field.top + field.bottom) / 2}, VK_LBUTTON);
            InjectKey(VK_SHIFT, true);
            // Shift is down for the first letter and let go just before the second is pressed,
            // which gives "Large". Pumping after each key lets the field take it before the next
            // one comes.
            for (UINT key : {'L', 'A', 'R', 'G', 'E'}) {
                if (key == 'A') InjectKey(VK_SHIFT, false);
                InjectKey(key, true);
                InjectKey(key, false);
                PumpAsProgram(program);
            }
            EXPECT_EQ(save->NameData().Get(), "Large");
            EXPECT_EQ(save->ButtonText(), "Overwrite") << "\"Large\" is a sharpness preset already";
            EXPECT_TRUE(save->IsNameMarked());
            toolbars_walk::RedrawAll();
            SaveScreenPng("enhancement_tool_save_taken.png");
        }

        // The close button of the selected filter tab.
        CTabControl* tabs = tool->Tabs();
        TabPosition first = tabs->GetTabAt(0);
        // The walk left the "Save" tab selected, so the filter's tab has to be selected again
        // before its close button is aimed at.
        tabs->SelectTab(first);
        PumpAsProgram(program);
        POINT close{tabs->GetTabX(first) + first->width - 8, 11};
        ClientToScreen(tabs->GetSafeHwnd(), &close);
        // Tries up to six points, each one pixel further left. For a tab that ends at x 90 these
        // are 82 down to 77. The loop stops once the processed copy is gone, so that no further
        // click lands on what has taken the tab's place.
        for (int dx = 0; dx < 6 && tile->GetProcessedCopy(); ++dx)
            toolbars_walk::Click(hand, POINT{close.x - dx, close.y}, VK_LBUTTON);
        EXPECT_EQ(tile->GetProcessedCopy(), nullptr) << "closing the last tab removed the processing";
        EXPECT_EQ(tool->TabTexts(), std::vector<std::string>{"+"});
        EXPECT_EQ(tile->GetPixelImage(), own);
        const auto restored = ToolShown(program, view);
        // No difference at all is allowed, which works because the tool was dragged off the tile
        // before the filter was applied.
        EXPECT_EQ(ToolChangedPixels(*before, *restored), 0) << "the image's own pixels are back";

        // The tree's menu hides the factory preset "Large", and the
        // generator's menu restores it.
        {
            auto* tree = dynamic_cast<CImageProcessingGeneratorListWnd*>(tool->ShownPage());
            ASSERT_NE(tree, nullptr) << "the \"+\" page shows again";
            CModalSteps steps;
            // Reads the rows anew on each call, since hiding or restoring a preset shifts the rows
            // below it. The text must be present: for a missing one the point falls just past the
            // last row.
            const auto rowPoint = [&](const std::string& text) {
                CTQListWnd* widget = tree->TreeWidget();
                const std::vector<std::string> shown = tree->RowTexts();
                const auto at = std::find(shown.begin(), shown.end(), text);
                POINT p{30, widget->Border() + static_cast<int>(at - shown.begin()) * widget->RowHeight() +
                                widget->RowHeight() / 2};
                ClientToScreen(widget->GetSafeHwnd(), &p);
                return p;
            };
            const auto chooseFromMenu = [&](const std::string& row, const std::string& entry) {
                std::string seen;
                std::function<void()> step;
                int tries = 0;
                // The step looks for the open menu and queues itself again while there is none,
                // giving up at the fiftieth look. It refers to this lambda's locals, so it must
                // have finished before the lambda returns.
                step = [&] {
                    CTQChoiceMenu* menu = tree->OpenMenu();
                    if (!menu) {
                        if (++tries < 50) steps.Then(step);
                        return;
                    }
                    // The text is noted before the click, because choosing the entry ends the
                    // menu. If the menu never opens, this stays empty and the comparison after the
                    // pumps fails.
                    seen = menu->Texts().empty() ? "" : menu->Texts().front();
                    const RECT r = menu->EntryRect(CImageProcessingGeneratorListWnd::kMenuCommand);
                    InjectMouseMove(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
                    InjectMouseButton(VK_LBUTTON, true);
                    InjectMouseButton(VK_LBUTTON, false);
                };
                // The first step waits behind the press, so that it runs
                // once the press has asked for the menu.
                hand.Move(rowPoint(row));
                InjectMouseButton(VK_RBUTTON, true);
                steps.Then(step);
                InjectMouseButton(VK_RBUTTON, false);
                PumpAsProgram(program);
                PumpAsProgram(program);
                EXPECT_EQ(seen, entry) << row;
            };
            std::vector<std::string> shown = tree->RowTexts();
            // Other generators may have a row with the same text, so the checks compare against
            // this count: one fewer after hiding, the same again after restoring.
            const auto larges = std::count(shown.begin(), shown.end(), "    Large  ");
            chooseFromMenu("    Large  ", "Hide Factory Filter");
            shown = tree->RowTexts();
            EXPECT_EQ(std::count(shown.begin(), shown.end(), "    Large  "), larges - 1) << "the sharpness \"Large\" is hidden";
            // The same command entry is clicked as before; on a generator's row it carries the
            // restoring text.
            chooseFromMenu("Sharpness", "Restore Factory Filters");
            shown = tree->RowTexts();
            EXPECT_EQ(std::count(shown.begin(), shown.end(), "    Large  "), larges) << "the sharpness \"Large\" is back";
        }

        // The toggle again hides the tool.
        toolbars_walk::Click(hand, toolbars_walk::Centre(tools->GetSafeHwnd()), VK_LBUTTON);
        // The menu's body is fetched again after the click. If the menu did not open, nothing is
        // clicked and the visibility check below reports it.
        if (CTQButton* again = tools->GetMenuBody() ? toolbars_walk::ButtonOfItem(tools->GetMenuBody()->GetSafeHwnd(), 1404) : nullptr)
            toolbars_walk::Click(hand, toolbars_walk::Centre(again->GetSafeHwnd()), VK_LBUTTON);
        EXPECT_FALSE(IsWindowVisible(tool->GetSafeHwnd())) << "the second toggle hides it";
        // Reached when no fatal failure or early return cut the walk short; failed expectations do
        // not keep it from being set, but they fail the test themselves.
        checked = true;
}

using EnhancementToolProgramTest = ArchiveProgramTest;

TEST_F(EnhancementToolProgramTest, APresetPickedInTheToolShowsTheFilteredImageAndClosingItsTabRestoresIt) {
    bool checked = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        ResetInput();
        WalkTheTool(program, checked);
        // Runs after a walk that ended early too, so neither a held clock nor a pressed key or
        // button is carried into the viewer's shutdown.
        SetDrivenClock(false);
        ResetInput();
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("enhancetool.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(checked);
}

}  // namespace
