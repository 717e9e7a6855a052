// The DICOM fields page in the running viewer, driven with the program's
// own input over the sample study: Tools -> "Old Customize Settings..."
// opens the options sheet, whose DICOM fields page starts on the active image's modality; on CT's Top-Left template "Add text" opens the text
// dialog, where a Greek and Japanese text is typed; "Font size" opens the
// size dialog at the character size, where 24 is typed (a third digit is
// not taken); OK on the page puts the template into the application (and
// uploads the profile with the settings), and
// the CT tile shows the new text at once, without a further paint.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>

#include <string>
#include <vector>

#include "app/program/ViewportHosts.h"
#include "app/dialogs/QVDialog.h"
#include "commands/CommandsContainer.h"
#include "documents/DocumentHanging.h"
#include "layout/GridCell.h"
#include "layout/ImageCellPanel.h"
#include "overlays/TileTextLayout.h"
#include "platform/DisplayBackend.h"
#include "settings/ModalityTable.h"
#include "settingsui/FontSelectors.h"
#include "settingsui/PropDcmFields.h"
#include "settingsui/PropSheet.h"
#include "tests/common/ScreenPng.h"
#include "tests/program/CustomizeSteps.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ToolbarsWalk.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"
#include "widgets/Button.h"
#include "widgets/Menu.h"
#include "widgets/NumericInput.h"
#include "widgets/NumericInputItem.h"

namespace dicom_fields_program {

using namespace program_test;
using namespace customize_steps;

// Adds nothing to the archive fixture. The class gives these tests a suite name of their own.
class DicomFieldsProgramTest : public ArchiveProgramTest {};

// Spelled out as UTF-8 bytes: five Greek letters of two bytes, a space and two Japanese characters
// of three, 17 bytes in all. The step that types into the text dialog spells the same text as code
// points, so the two must change together.
const std::string kTyped = "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1 \xE6\x97\xA5\xE6\x9C\xAC";  // Ωμέγα 日本

// Down and then up, as one full stroke. The steps below read the effect of a stroke in the step
// after the one that presses it.
void PressKey(UINT vk) {
    InjectKey(vk, true);
    InjectKey(vk, false);
}

// Takes the last of the shown windows of type T, or null when there is none. The waits and the
// "closes" checks below rely on that null to tell that a dialog has not come yet or has gone.
template <class T>
T* Showing() {
    const auto shown = toolbars_walk::Shown<T>();
    return shown.empty() ? nullptr : shown.back();
}

// The first value input of the dialog whose widget is a numeric one; a value input with another
// widget is passed over. Null when the dialog has none.
CNumericInput* NumberField(CQVDialog& dialog) {
    for (const auto& item : dialog.Controls())
        if (item->kind == EUIControlKind::ValueInput)
            if (auto* widget = dynamic_cast<CTQToolbarNumericInput*>(item->widget)) return widget->GetControl();
    return nullptr;
}

// The view of the hung CT series of 40 images.
CTileView* CtView(CProgram& program) {
    // A matching series without a cell, or whose cell holds something other than an image panel,
    // does not end the search: the loop goes on to the next series.
    for (const SDocumentSeries& series : program.Hanging()->Source().ListSeries()) {
        std::string modality;
        // The count is tested first, so images[0] is read only when there are 40 images and never
        // from an empty series. The tag is DICOM's Modality.
        if (series.images.size() != 40 || !series.images[0]->GetTagString(0x00080060, modality) || modality != "CT")
            continue;
        CGridCell* cell = program.Hanging()->FindCell(series.studyId, series.series);
        auto* content = cell ? dynamic_cast<CImageCellPanel*>(cell->GetContent()) : nullptr;
        if (content != nullptr) return content->Panel().GetFirstView();
    }
    return nullptr;
}

// Joins all strings of all lines in slot 0 with nothing between them, so the end of one line
// touches the start of the next. Empty when the tile has another kind of text layout.
std::string TopLeftText(CTileImg& tile) {
    std::string all;
    if (auto* layout = dynamic_cast<CTileTextLayout*>(tile.GetTextLayout()))
        for (const SDrawingStringLine& line : layout->Slot(0).block.lines)
            for (const SDrawingString& s : line.strings) all += s.text;
    return all;
}

}  // namespace dicom_fields_program

using namespace dicom_fields_program;

// The steps run one after another inside the viewer and only gather values in the locals below;
// most of the comparing happens once the run has ended. The steps hold those locals by reference,
// so they have to outlive RunViewer.
TEST_F(DicomFieldsProgramTest, TheMenuOpensThePageWhoseTextAndSizeReachTheCtTileAtOk) {
    using P = CPropDcmFields;
    CPostedSteps s;
    // These three pointers are found in one step and used again in later ones. The text and size
    // dialogs are looked up anew in each step instead.
    CPropDcmFields* page = nullptr;
    CTQMenu* tools = nullptr;
    CTileView* view = nullptr;
    std::string stored, textButton, before, sizeShown, sizeAfterThird, sizeTyped, afterOk;
    std::vector<std::string> itemsAfterText, itemsAfterSize;
    // The two start values -1 and -2 differ on purpose: if neither row were ever read, the
    // comparison of openedOn with activeRow would still fail.
    int laidOutBefore = -1, laidOutAfter = -1, activeRow = -1, openedOn = -2;
    uint64_t uploadsBefore = 0;
    bool uploadedAtOk = false;
    s.steps = {
        [&](CProgram& program) {
            view = CtView(program);
            ASSERT_NE(view, nullptr) << "the CT series is hung";
            // Painted first, so that the text and the layout count taken next belong to a drawn
            // tile.
            toolbars_walk::RedrawAll();
            before = TopLeftText(*view->GetTile());
            if (auto* layout = dynamic_cast<CTileTextLayout*>(view->GetTile()->GetTextLayout()))
                laidOutBefore = layout->Slot(0).layouts;
            // Stays -1 unless the active panel has a first view with a tile and an image. The
            // modality number is later compared directly with the row chosen in the page's
            // modality list.
            if (CImagePanel* active = program.PanelHost()->GetActivePanel())
                if (CTileView* first = active->GetFirstView(); first && first->GetTile() && first->GetTile()->GetImage())
                    activeRow = first->GetTile()->GetImage()->GetModality();
            tools = toolbars_walk::MenuOfGroup(program.Frames().MasterFrameWindow(), 11004);
            ASSERT_NE(tools, nullptr) << "the Tools menu";
            ClickWindow(tools->GetSafeHwnd());
        },
        [&](CProgram&) {
            ASSERT_TRUE(tools->IsOpen() && tools->GetMenuBody());
            CTQButton* entry = toolbars_walk::ButtonOfItem(tools->GetMenuBody()->GetSafeHwnd(), 1612);
            ASSERT_NE(entry, nullptr) << "\"Old Customize Settings...\" in the Tools menu";
            // Counted before the sheet opens, so the last step needs only a higher count, not an
            // exact one.
            uploadsBefore = Archive().ProfileUploads();
            ClickWindow(entry->GetSafeHwnd());
        },
        [&](CProgram&) {
            CPropCustomize* sheet = Showing<CPropCustomize>();
            ASSERT_NE(sheet, nullptr) << "the menu entry opens the options sheet";
            page = dynamic_cast<CPropDcmFields*>(sheet->PageOf(CPropDcmFields::kBit));
            ASSERT_NE(page, nullptr) << "the sheet holds the DICOM fields page";
            sheet->ShowPageOf(CPropDcmFields::kBit);
            // Read before the next line chooses CT, which would hide the row the page opened on.
            openedOn = page->CurrentListChoice(P::kModalities);
            page->ChooseListRow(P::kModalities, kModalityCT);
            // The new text goes in behind the chosen item, so choosing row 0 is what puts it at
            // row 1 in the checks below.
            page->ChooseListRow(P::kItems, 0);
            SaveWindowPng(page->GetSafeHwnd(), Picture("dicom-fields-1-page-ct"));
            ClickWindow(page->ControlWindow(P::kAddText));
        },
        [&](CProgram&) {
            CTagTextEdit* text = Showing<CTagTextEdit>();
            ASSERT_NE(text, nullptr) << "\"Add text\" opens the text dialog";
            // The click puts the input into the edit field before the text is injected.
            ClickWindow(text->ControlWindow(CTagTextEdit::kTextEdit));
            platform_detail::InjectText(U"\u03A9\u03BC\u03AD\u03B3\u03B1 \u65E5\u672C");
        },
        [&](CProgram&) {
            CTagTextEdit* text = Showing<CTagTextEdit>();
            ASSERT_NE(text, nullptr);
            SaveWindowPng(text->GetSafeHwnd(), Picture("dicom-fields-2-text-dialog"));
            // Control 1 is the OK button, here as well as in the size dialog and on the sheet.
            ClickWindow(text->ControlWindow(1));
        },
        [&](CProgram&) {
            ASSERT_EQ(Showing<CTagTextEdit>(), nullptr) << "OK closes the text dialog";
            itemsAfterText = page->ListRows(P::kItems);
            textButton = page->ButtonText(P::kAddText);
            ClickWindow(page->ControlWindow(P::kFontSize));
        },
        [&](CProgram&) {
            CFontSizeSelector* size = Showing<CFontSizeSelector>();
            ASSERT_NE(size, nullptr) << "\"Font size\" opens the size dialog";
            CNumericInput* field = NumberField(*size);
            ASSERT_NE(field, nullptr);
            sizeShown = field->GetText();
            ClickWindow(field->GetSafeHwnd());
            // End puts the caret behind "10", so the 7 would make "107" if the field took a third
            // digit.
            PressKey(VK_END);
            PressKey('7');
        },
        [&](CProgram&) {
            CNumericInput* field = NumberField(*Showing<CFontSizeSelector>());
            sizeAfterThird = field->GetText();
            // Two strokes back empty the field of "10"; the 2 and the 4 then make "24".
            PressKey(VK_BACK);
            PressKey(VK_BACK);
            PressKey('2');
            PressKey('4');
        },
        [&](CProgram&) {
            CFontSizeSelector* size = Showing<CFontSizeSelector>();
            sizeTyped = NumberField(*size)->GetText();
            SaveWindowPng(size->GetSafeHwnd(), Picture("dicom-fields-3-size-dialog"));
            ClickWindow(size->ControlWindow(1));
        },
        [&](CProgram&) {
            itemsAfterSize = page->ListRows(P::kItems);
            SaveWindowPng(page->GetSafeHwnd(), Picture("dicom-fields-4-page-edited"));
            // This OK belongs to the sheet around the page; the page itself stays open until then.
            ClickWindow(page->Sheet()->ControlWindow(1));
        },
        [&](CProgram& program) {
            EXPECT_EQ(Showing<CPropCustomize>(), nullptr) << "OK closes the sheet";
            // Read before anything else paints: OK itself repainted the tiles.
            afterOk = TopLeftText(*view->GetTile());
            if (auto* layout = dynamic_cast<CTileTextLayout*>(view->GetTile()->GetTextLayout()))
                laidOutAfter = layout->Slot(0).layouts;
            SaveTilePicture(*view->GetTile(), 1.0, Picture("dicom-fields-5-ct-tile"));
            // The sheet's OK saves the settings and uploads the profile.
            uploadedAtOk = PumpUntil(program, [&] { return Archive().ProfileUploads() > uploadsBefore; });
            // The settings keep the changed template.
            program.App().SaveSettings(false);
            program.App().Settings().GetXML("Settings/Tags", stored, false);
            // Posted, not sent, so this step returns before the program handles the close. The run
            // lasts until the program ends, and this message is what ends it.
            PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
        },
    };
    // Windows opened by a click come when the program gets to them.
    s.waits.resize(s.steps.size());
    // The index is that of the step that waits: steps[1] clicks inside the menu that steps[0]
    // opened. Steps without an entry here keep an empty wait. A step put in between shifts these
    // numbers.
    s.waits[1] = [&] { return tools->IsOpen() && tools->GetMenuBody() != nullptr; };
    s.waits[2] = [] { return Showing<CPropCustomize>() != nullptr; };
    s.waits[3] = [] { return Showing<CTagTextEdit>() != nullptr; };
    s.waits[6] = [] { return Showing<CFontSizeSelector>() != nullptr; };
    s.waits[10] = [] { return Showing<CPropCustomize>() == nullptr; };
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        s.RunFrom(program, 0);
        return false;  // the last step ends the run
    };
    hooks.onDialog = [](CProgram&, CTQFloatingWindow&) {};  // the steps answer them
    const SViewerRun run = RunViewer({LaunchFile("overlay.qvs")}, EUntil::ProgramEnds, {}, hooks);
    // Done before the first ASSERT, which would leave the test early and skip it.
    ResetInput();
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    // An ASSERT inside a step leaves only that step's lambda, so the count of steps reached is
    // checked here before the gathered values are used.
    ASSERT_EQ(s.reached, int(s.steps.size())) << run.AllMessages();
    EXPECT_GE(activeRow, 0) << "a panel with an image is active";
    EXPECT_EQ(openedOn, activeRow) << "the page opens on the active image's modality";
    ASSERT_GE(itemsAfterText.size(), 2u);
    EXPECT_EQ(itemsAfterText[1], "\"" + kTyped + "\"") << "the typed text follows the first item";
    EXPECT_EQ(textButton, "Edit text") << "the new text item is chosen";
    EXPECT_EQ(sizeShown, "10") << "the size dialog opens at the character size";
    EXPECT_EQ(sizeAfterThird, "10") << "no third digit";
    EXPECT_EQ(sizeTyped, "24");
    // The size wraps the chosen text: the one text row becomes three, size, text and reset, which
    // with the first item makes at least four.
    ASSERT_GE(itemsAfterSize.size(), 4u);
    EXPECT_EQ(itemsAfterSize[1], "<Font size: 24>");
    EXPECT_EQ(itemsAfterSize[2], "\"" + kTyped + "\"");
    EXPECT_EQ(itemsAfterSize[3], "<Font size reset>");
    EXPECT_EQ(before.find(kTyped), std::string::npos);
    // The three series stand side by side, so the line at 24 points is cut
    // to the tile's width: its start reaches the tile.
    EXPECT_NE(afterOk.find("QV^Sample" + kTyped.substr(0, 4)), std::string::npos)
        << "the CT tile shows the new text: " << afterOk;
    EXPECT_GT(laidOutAfter, laidOutBefore) << "OK laid the corner out again";
    EXPECT_TRUE(uploadedAtOk) << "OK uploads the user's profile";
    EXPECT_NE(stored.find(kTyped), std::string::npos) << "\"Settings/Tags\" holds the new text";
    EXPECT_NE(stored.find("<CT>"), std::string::npos);
}
