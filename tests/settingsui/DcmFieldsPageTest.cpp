// The DICOM fields page and its dialogs, driven by clicks and keys on the
// headless display inside their modal runs: the size dialog opens a size
// of 40 as 30 and takes no third digit, the face list chooses the current
// face, and the page's corner names, greyed controls, default list and
// character size behave as the user sees them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

#include "app/shell/QVApp.h"
#include "overlays/TagTextCreator.h"
#include "platform/Display.h"
#include "platform/DisplayBackend.h"
#include "settings/ColorSettings.h"
#include "settings/ModalityTable.h"
#include "settingsui/FontSelectors.h"
#include "app/shell/CustomizableData.h"
#include "settingsui/PropDcmFields.h"
#include "tests/common/DialogFrames.h"
#include "tests/common/ModalSteps.h"
#include "tests/settingsui/SheetTestSupport.h"
#include "tests/common/ScreenPng.h"
#include "widgets/ColorChooser.h"
#include "widgets/IconManager.h"
#include "widgets/InactiveWnd.h"
#include "widgets/NumericInput.h"
#include "widgets/NumericInputItem.h"
#include "widgets/ToolbarMetrics.h"
#include "widgets/UIControlContainer.h"

namespace {

using namespace sheet_test;

using CPageFrames = dialog_test::CTestFrames;

// Pictures go to the folder in QV_TEST_PICTURES, or to /tmp when the variable is unset:
// "dcm-fields-page-default" then becomes /tmp/dcm-fields-page-default.png.
std::string Picture(const std::string& name) {
    const char* folder = std::getenv("QV_TEST_PICTURES");
    return std::string(folder ? folder : "/tmp") + "/" + name + ".png";
}



// The number field of a dialog's number control.
CNumericInput* NumberField(CQVDialog& dialog) {
    // The first ValueInput control backed by a CTQToolbarNumericInput wins. One with another
    // widget type is passed over, and null comes back when none fits.
    for (const auto& item : dialog.Controls())
        if (item->kind == EUIControlKind::ValueInput)
            if (auto* widget = dynamic_cast<CTQToolbarNumericInput*>(item->widget)) return widget->GetControl();
    return nullptr;
}


// The shown dialog of a kind, with its window.
template <class T>
T* ShownDialog(HWND* window = nullptr) {
    // Searches the top-level windows by C++ type instead of by title, so a test names the dialog
    // class it expects. Returning TRUE goes on to the next window, FALSE stops at the first
    // visible match.
    T* found = nullptr;
    HWND hwnd = nullptr;
    EnumWindows([&](HWND w) {
        auto* d = dynamic_cast<T*>(CWindowObject::FromHandle(w));
        if (d == nullptr || !IsWindowVisible(w)) return TRUE;
        found = d;
        hwnd = w;
        return FALSE;
    });
    // Written on failure too: without a match the caller's handle becomes null along with the
    // returned pointer.
    if (window != nullptr) *window = hwnd;
    return found;
}

// Answers the colour chooser with a fixed colour.
struct CChosenColour : IColorChooser {
    // Answers at once without opening a window, so the colour button needs no modal step of its
    // own. RGB puts red in the low byte, making the answer 0x000020FF as a COLORREF, while the tag
    // checked later holds 0xFF2000 with red on top.
    bool ChooseColor(HWND, COLORREF initial, const std::vector<COLORREF>&, COLORREF* chosen) override {
        opened = initial;
        *chosen = RGB(0xFF, 0x20, 0x00);
        return true;
    }
    COLORREF opened = 0;
};

// Gives each test its own application, frame windows and built-in templates. The tests queue their
// clicks first and then enter a modal run, which returns when a queued step closes the dialog or
// sheet.
class DcmFieldsPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetInput();
        SetVirtualMonitors({});
        // The colours are filled before the icon manager gets a pointer to them; the set is a
        // fixture member and so outlives FreeIconManager in TearDown.
        LoadDefaultColors(m_colors);
        CreateIconManager(&m_colors);
        m_frames = std::make_unique<CPageFrames>();
        SAppServices services;
        // The application gets a bare pointer to the frames, so they are created before it and
        // released after it.
        services.frames = m_frames.get();
        m_app = std::make_unique<CQVApp>(services);
        SetConnectApp(m_app.get());
        m_templates.LoadDefaults();
    }
    // Takes things down against the order of SetUp. The sheet goes first, because its page refers
    // to m_templates and to callbacks that capture this fixture. The connected-application pointer
    // is cleared before the application is destroyed, so it never points at a dead object.
    void TearDown() override {
        m_sheet.reset();
        SetConnectApp(nullptr);
        m_app.reset();
        m_frames.reset();
        FreeIconManager();
        ResetInput();
    }
    HWND Frame() { return m_frames->frame.GetSafeHwnd(); }
    SEditorDialogServices Dialogs() {
        SEditorDialogServices s;
        s.metrics = &m_metrics;
        s.owner = Frame();
        // Nested dialogs go through the same modal runner as the sheet, with their own parent
        // frame as owner, which lets a step open one while the sheet's run is still going on.
        s.runModal = [this](CQVDialog& dialog) { return m_app->Modal().RunModalDialog(dialog, dialog.ParentFrame()); };
        return s;
    }
    CPropDcmFields::SServices PageServices() {
        CPropDcmFields::SServices s;
        // Assigns just the base part of the page's services, leaving the page's own members to be
        // filled below.
        static_cast<SEditorDialogServices&>(s) = Dialogs();
        s.colours = &m_chooser;
        // Stands in for the application's side of OK: the page's edited set is copied over
        // m_templates and the call is counted. A test can thus tell an accepted page (count 1)
        // from a cancelled one (count 0).
        s.commit = [this](const CTagTextCreatorSet& page) {
            m_templates.CopyFrom(page);
            ++m_commits;
        };
        return s;
    }
    // The page as the options sheet shows it (its only page).
    CPropDcmFields& SheetPage(CPropDcmFields::SServices services) {
        CPropCustomize::SOptions options;
        options.caption = "Customize qvstation";
        options.bits = CPropDcmFields::kBit;
        options.fullAccess = true;
        m_sheet = std::make_unique<CPropCustomize>(m_record, options, &m_metrics, Frame());
        auto page = std::make_unique<CPropDcmFields>(m_templates, std::move(services));
        // The reference is taken before the pointer is moved away. The page stays where it is on
        // the heap, now owned by the sheet, so the reference holds until m_sheet is reset.
        CPropDcmFields& shown = *page;
        m_sheet->AddPage(std::move(page));
        return shown;
    }
    // Blocks until a step closes the sheet and returns the id of the button that did it: 1 for OK,
    // 2 for Cancel.
    int RunPage(CPropDcmFields&) { return m_app->Modal().RunModalDialog(*m_sheet, Frame()); }

    // Declared ahead of m_metrics, which is given its address on construction.
    ColorSet m_colors;
    CToolbarMetrics m_metrics{&m_colors, 32, 4, 0.75f, 0.48f};
    std::unique_ptr<CPageFrames> m_frames;
    std::unique_ptr<CQVApp> m_app;
    CModalSteps m_steps;
    CCustomizableData m_record;
    std::unique_ptr<CPropCustomize> m_sheet;
    CTagTextCreatorSet m_templates;
    CChosenColour m_chooser;
    int m_commits = 0;
};

}  // namespace

TEST_F(DcmFieldsPageTest, SizeDialogOpensFortyAsThirtyAndTakesNoThirdDigit) {
    // These live in the test body because the steps fill them by reference during the modal run,
    // and the checks read them once it is over.
    std::string shown, afterThird, typed;
    // Queued before RunFontSizeSelector is called, since that call does not return until the
    // dialog closes.
    AfterInput(m_steps, [&] {
        // The dialog that runs now is the size selector.
        HWND w = nullptr;
        if (auto* dialog = ShownDialog<CFontSizeSelector>(&w)) {
            CNumericInput* field = NumberField(*dialog);
            ASSERT_NE(field, nullptr);
            // Read before any key is sent, so it is the preset as the dialog adjusted it: 40 in,
            // 30 shown.
            shown = field->GetText();
            SaveWindowPng(w, Picture("dcm-fields-size-dialog"));
            // The click puts the keyboard focus into the field; the 5 would make a third digit
            // beside "30".
            ClickWindow(field->GetSafeHwnd());
            PressKey('5');
            // The field and window handle are locals of the outer step, which has returned by the
            // time this one runs, so they are captured by value. The result strings belong to the
            // test body and can go by reference.
            AfterInput(m_steps, [&, field, w] {
                afterThird = field->GetText();
                // End puts the caret behind the last digit wherever the click left it, so two
                // backspaces empty "30". The keys 1, 5, 7 then leave "15", the 7 being the third
                // digit.
                PressKey(VK_END);
                PressKey(VK_BACK);
                PressKey(VK_BACK);
                for (UINT key : {'1', '5', '7'}) PressKey(key);
                AfterInput(m_steps, [&, field, w] {
                    typed = field->GetText();
                    // The dialog is found again from its handle; its control 1 is OK, which makes
                    // the selector return true.
                    auto* d = dynamic_cast<CQVDialog*>(CWindowObject::FromHandle(w));
                    ClickWindow(d->ControlWindow(1));
                });
            });
            return;
        }
        ADD_FAILURE() << "no size dialog shown";
    });
    std::string chosen;
    ASSERT_TRUE(RunFontSizeSelector(Dialogs(), 40, chosen));
    EXPECT_EQ(shown, "30") << "40 is beyond the bounds 2-30";
    EXPECT_EQ(afterThird, "30") << "a third digit is not taken";
    EXPECT_EQ(typed, "15");
    EXPECT_EQ(chosen, "15");
}

TEST_F(DcmFieldsPageTest, FaceListChoosesTheCurrentFaceAndCancelGivesNothing) {
    // Unsorted on purpose, with a duplicate, an empty name and one with the "@" that marks
    // vertical faces on Windows. Of the five, two remain, in sorted order.
    const std::vector<std::string> families = {"DejaVu Serif", "@Vertical", "", "DejaVu Sans", "DejaVu Serif"};
    EXPECT_EQ(CFontTypeSelector::CollectFaces(families), (std::vector<std::string>{"DejaVu Sans", "DejaVu Serif"}));
    SEditorDialogServices services = Dialogs();
    services.families = [&] { return families; };
    // Neither a row nor the -1 of "no choice", so a step that never ran cannot pass for a result.
    int choiceAtOpen = -2;
    AfterInput(m_steps, [&] {
        HWND w = nullptr;
        if (auto* dialog = ShownDialog<CFontTypeSelector>(&w)) {
                // In the sorted list "DejaVu Sans" is row 0 and "DejaVu Serif" row 1.
                choiceAtOpen = dialog->CurrentListChoice(CFontTypeSelector::kFaceList);
                SaveWindowPng(w, Picture("dcm-fields-face-dialog"));
                ClickWindow(dialog->ControlWindow(1));
            }
    });
    std::string chosen;
    ASSERT_TRUE(RunFontTypeSelector(services, "DejaVu Serif", chosen));
    EXPECT_EQ(choiceAtOpen, 1) << "the current face is chosen in the list";
    EXPECT_EQ(chosen, "DejaVu Serif");

    // A face that is not installed: no row chosen, OK gives it back unchanged.
    AfterInput(m_steps, [&] {
        if (auto* dialog = ShownDialog<CFontTypeSelector>()) {
                // The variable still holds 1 from the first run, so the -1 expected below has to
                // come from this step.
                choiceAtOpen = dialog->CurrentListChoice(CFontTypeSelector::kFaceList);
                ClickWindow(dialog->ControlWindow(1));
            }
    });
    ASSERT_TRUE(RunFontTypeSelector(services, "No Such Face", chosen));
    EXPECT_EQ(choiceAtOpen, -1);
    EXPECT_EQ(chosen, "No Such Face");

    AfterInput(m_steps, [&] {
        if (auto* dialog = ShownDialog<CFontTypeSelector>()) ClickWindow(dialog->ControlWindow(2));
    });
    // A marker value: it shows that a cancelled dialog leaves the output string untouched.
    chosen = "unchanged";
    EXPECT_FALSE(RunFontTypeSelector(services, "DejaVu Sans", chosen));
    EXPECT_EQ(chosen, "unchanged");
}

TEST_F(DcmFieldsPageTest, CornerNamesGreyedControlsAndTheDefaultList) {
    CPropDcmFields& page = SheetPage(PageServices());
    using P = CPropDcmFields;
    std::vector<std::string> mgNames, ctNames, defaultItems, ownItems, inheritedItems;
    bool defaultCheckGreyed = false, editingGreyedWhileDefault = false, editingBackAfter = false;
    bool printGreyed = false, headerOnlyTypeAndSize = false;
    AfterInput(m_steps, [&] {
        SaveWindowPng(page.GetSafeHwnd(), Picture("dcm-fields-page-default"));
        // Read before any row is chosen, so it describes the Default row the page opens on.
        defaultCheckGreyed = !page.IsControlEnabled(P::kUseDefault);
        defaultItems = page.ListRows(P::kItems);
        page.ChooseListRow(P::kModalities, kModalityMG);
        mgNames = page.ListRows(P::kLocations);
        page.ChooseListRow(P::kModalities, kModalityCT);
        ctNames = page.ListRows(P::kLocations);
        // Kept from before the box is checked, to compare with the list that returns once it is
        // unchecked.
        ownItems = page.ListRows(P::kItems);
        // CT's Top-Left holds its own list: checking the box shows Default's and greys the editing.
        ClickWindow(page.ControlWindow(P::kUseDefault));
        // The click is handled by the running message loop, so its effect is read in a following
        // step.
        AfterInput(m_steps, [&] {
            inheritedItems = page.ListRows(P::kItems);
            editingGreyedWhileDefault = !page.IsControlEnabled(P::kItems) && !page.IsControlEnabled(P::kAddTag) &&
                                        !page.IsControlEnabled(P::kCharacterSize);
            ClickWindow(page.ControlWindow(P::kUseDefault));
            AfterInput(m_steps, [&] {
                editingBackAfter = page.IsControlEnabled(P::kAddTag) && page.ListRows(P::kItems) == ownItems;
                // Format buttons (Default's own lists): none at the print header,
                // type and size not at the study header.
                page.ChooseListRow(P::kModalities, 0);
                page.ChooseListRow(P::kLocations, P::kPrintHeader);
                // With an item chosen, a greyed button cannot be put down to an empty choice.
                page.ChooseListRow(P::kItems, 0);
                // Set true just before the loop, which turns it false at the first enabled button.
                // Its false start in the test body catches a step that did not run.
                printGreyed = true;
                for (int id : {P::kFontType, P::kFontSize, P::kFontColor, P::kTransparency, P::kBold, P::kItalic})
                    printGreyed = printGreyed && !page.IsControlEnabled(id);
                page.ChooseListRow(P::kLocations, 4);
                page.ChooseListRow(P::kItems, 0);
                headerOnlyTypeAndSize = !page.IsControlEnabled(P::kFontType) && !page.IsControlEnabled(P::kFontSize) &&
                                        page.IsControlEnabled(P::kFontColor) && page.IsControlEnabled(P::kBold);
                ClickWindow(m_sheet->ControlWindow(2));
            });
        });
    });
    EXPECT_EQ(RunPage(page), 2);
    EXPECT_EQ(m_commits, 0) << "Cancel hands nothing to the application";
    EXPECT_TRUE(defaultCheckGreyed) << "the Default row has no default list to use";
    ASSERT_EQ(mgNames.size(), 12u);
    EXPECT_EQ(mgNames[0], "Top-Left/Anterior");
    EXPECT_EQ(mgNames[3], "Bottom-Right/Posterior");
    ASSERT_EQ(ctNames.size(), 12u);
    EXPECT_EQ(ctNames[0], "Top-Left");
    // Without this difference the next check would prove nothing, as the list would look the same
    // with the box checked or not.
    EXPECT_NE(ownItems, defaultItems) << "CT's Top-Left has a list of its own";
    EXPECT_EQ(inheritedItems, defaultItems);
    EXPECT_TRUE(editingGreyedWhileDefault);
    EXPECT_TRUE(editingBackAfter) << "unchecking shows the template's own list again";
    EXPECT_TRUE(printGreyed);
    EXPECT_TRUE(headerOnlyTypeAndSize);
}

TEST_F(DcmFieldsPageTest, SizeOnlyChangeAndColourAndTransparencyRangesReachTheSetAtOk) {
    using P = CPropDcmFields;
    CPropDcmFields& page = SheetPage(PageServices());
    std::vector<std::string> items, withTransparency;
    std::string transparencyShown;
    AfterInput(m_steps, [&] {
        // Default's Bottom-Left: only the character size changes.
        page.ChooseListRow(P::kLocations, 2);
        // The templates keep ten times the number shown: 14 here is expected as 140 after OK.
        page.ShowNumber(P::kCharacterSize, 14);
        // Then Default's Top-Left: a colour around its first item.
        page.ChooseListRow(P::kLocations, 0);
        // The format buttons work around the chosen item, so one item becomes three rows: colour
        // start, the item, colour reset.
        page.ChooseListRow(P::kItems, 0);
        ClickWindow(page.ControlWindow(P::kFontColor));
        AfterInput(m_steps, [&] {
            items = page.ListRows(P::kItems);
            // The item inside the colour range: a transparency around it.
            page.ChooseListRow(P::kItems, 1);
            // Wrapping row 1 nests the new pair inside the colour pair, giving five rows: colour
            // start, transparency start, the item, transparency reset, colour reset.
            ClickWindow(page.ControlWindow(P::kTransparency));
            AfterInput(m_steps, [&] {
                HWND w = nullptr;
                // This dialog runs inside the sheet's modal run, so the sheet is still open
                // underneath and continues after OK here.
                CFontTranspSelector* transparency = ShownDialog<CFontTranspSelector>(&w);
                ASSERT_NE(transparency, nullptr) << "\"Transparency\" opens its dialog";
                transparencyShown = NumberField(*transparency)->GetText();
                SaveWindowPng(w, Picture("dcm-fields-transparency-dialog"));
                ClickWindow(transparency->ControlWindow(1));
                // The rows are read once the dialog's OK has been handled; then OK on the sheet
                // hands the set over.
                AfterInput(m_steps, [&] {
                    withTransparency = page.ListRows(P::kItems);
                    ClickWindow(m_sheet->ControlWindow(1));
                });
            });
        });
    });
    EXPECT_EQ(RunPage(page), 1);
    // One commit carries the changes of both locations.
    EXPECT_EQ(m_commits, 1);
    EXPECT_EQ(m_templates.GetTemplate(0, 2)->GetCharacterSize(), 140) << "the new size alone is kept";
    ASSERT_GE(items.size(), 3u);
    EXPECT_EQ(items[0], "<Font color: #ff2000>") << "red first, as the colour tags read it";
    EXPECT_EQ(items[2], "<Font color reset>");
    EXPECT_EQ(transparencyShown, "100") << "no transparency item is open above";
    ASSERT_GE(withTransparency.size(), 5u);
    EXPECT_EQ(withTransparency[1], "<Transparency: 100%>");
    EXPECT_EQ(withTransparency[3], "<Transparency reset>");
    // Looks at the application's set instead of the page's rows, so the tags are known to have
    // survived the commit.
    const auto& tags = m_templates.GetTemplate(0, 0)->Tags();
    ASSERT_GE(tags.size(), 2u);
    EXPECT_EQ(tags[1]->Kind(), kTagTranspStart);
    // Asserted before the static_cast below, which does not check the type itself.
    ASSERT_EQ(tags[0]->Kind(), kTagColorStart);
    EXPECT_EQ(static_cast<const CFontColorStartTag&>(*tags[0]).Color(), 0xFF2000u);
}

TEST_F(DcmFieldsPageTest, ResetAllBringsBackTheBuiltInTemplatesAndTheFirstSelections) {
    using P = CPropDcmFields;
    CPropDcmFields::SServices services = PageServices();
    // Opening on CT instead of row 0 lets the test tell a return to the opening row from a return
    // to the first row.
    services.initialRow = kModalityCT;
    CPropDcmFields& page = SheetPage(std::move(services));
    int rowAfterReset = -1, locationAfterReset = -1;
    AfterInput(m_steps, [&] {
        // A size of Default's Bottom-Left goes into the page's set with the change of row.
        page.ChooseListRow(P::kModalities, 0);
        page.ChooseListRow(P::kLocations, 2);
        page.ShowNumber(P::kCharacterSize, 14);
        // Leaving the location stores the typed size, and location 5 makes the later return to 0 a
        // real change.
        page.ChooseListRow(P::kLocations, 5);
        // The button belongs to the sheet, not to the page, so the click also covers the sheet
        // passing the reset on to its page.
        ClickWindow(m_sheet->ControlWindow(CPropCustomize::kResetAllButton));
        AfterInput(m_steps, [&] {
            rowAfterReset = page.CurrentListChoice(P::kModalities);
            locationAfterReset = page.CurrentListChoice(P::kLocations);
            ClickWindow(m_sheet->ControlWindow(1));
        });
    });
    EXPECT_EQ(RunPage(page), 1);
    EXPECT_EQ(rowAfterReset, kModalityCT) << "the row the page opened on";
    EXPECT_EQ(locationAfterReset, 0);
    // 100 instead of 140: the stored size was undone before OK committed the set.
    EXPECT_EQ(m_templates.GetTemplate(0, 2)->GetCharacterSize(), 100) << "the built-in size again";
}
