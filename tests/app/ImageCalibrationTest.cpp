// The image calibration wizard driven by clicks and typing: the choice it
// opens with, the override box that follows "Apply to", a typed manual
// value with and without the 1:1 aspect ratio, and typed values that are
// not spacings keeping the dialog on their field.
#include "tests/app/DialogAppTest.h"
#include "tests/common/DialogFrames.h"
#include "tests/common/ModalSteps.h"
#include "tests/common/ScreenPng.h"
#include "tests/program/ScreenReference.h"
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "app/dialogs/ImageCalibration.h"
#include "app/shell/QVApp.h"
#include "platform/Display.h"
#include "platform/DisplayBackend.h"
#include "platform/Window.h"
#include "settings/ColorSettings.h"
#include "widgets/IconManager.h"
#include "widgets/ToolbarMetrics.h"

namespace {

using D = CImageCalibration;

POINT CentreOf(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// Only injects the input; its effect shows in a later step. The mouse is moved first so that the
// press lands on the control. A missing control ends this function but not the calling step.
void Click(CQVDialog& dialog, int id) {
    HWND window = dialog.ControlWindow(id);
    ASSERT_NE(window, nullptr) << id;
    InjectMouseMove(CentreOf(window));
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
}

// Into a field: a click, then (once the click was handled) everything
// selected and the text typed.
void Type(CModalSteps& steps, CQVDialog& dialog, int id, const std::u32string& text) {
    // The dialog is captured by reference, so it has to be alive until the step has run.
    steps.Then([&dialog, id] { Click(dialog, id); });
    // The text is copied into the step: callers pass literals, whose temporary string is gone
    // before the dialog runs.
    steps.Then([text] {
        // Ctrl is held around the A and released before the text, or the characters would arrive
        // with Ctrl down. The selection makes the typed text replace what the field held, not add
        // to it.
        InjectKey(VK_CONTROL, true);
        InjectKey('A', true);
        InjectKey('A', false);
        InjectKey(VK_CONTROL, false);
        platform_detail::InjectText(text);
    });
}

class ImageCalibrationTest : public dialog_test::CDialogAppTest {
protected:

    CToolbarMetrics m_metrics{&m_colors, 32, 4, 0.75f, 0.48f};
    CModalSteps m_steps;
};

TEST_F(ImageCalibrationTest, OpensOnTheDicomValuesAndOverrideFollowsApplyTo) {
    SImageCalibrationValues values;
    values.dicomX = values.dicomY = 0.2;
    values.applyTo = 0;
    values.info = "This image has DICOM calibration data\nThis view has no calibration ruler.";
    values.detail = "DICOM calibration data:\nX = 0.2 Y = 0.2 mm/pixel\nThis view doesn't have calibration rulers";
    D dialog(values, &m_metrics, Frame());
    m_steps.Then([&] {
        EXPECT_EQ(dialog.CurrentCheck(D::kDicom), 1);
        EXPECT_EQ(dialog.CurrentCheck(D::kNone), 0);
        EXPECT_EQ(dialog.CurrentCheck(D::kManual), 0);
        EXPECT_EQ(dialog.CurrentCheck(D::kImage), 1);
        EXPECT_EQ(dialog.CurrentText(D::kDicomX), "0.2");
        EXPECT_FALSE(dialog.IsControlEnabled(D::kOverride));
        EXPECT_FALSE(dialog.IsControlEnabled(D::kDicomX));
        EXPECT_TRUE(program_test::MatchesPictureReference(*GetWindowSurface(dialog.GetSafeHwnd()),
                                                          "image-calibration-dialog", 1));
    });
    for (int id : {D::kSeries, D::kStudy, D::kStack}) {
        // The id is captured by value because the loop ends before the dialog runs any step; a
        // reference to the loop variable would dangle by then.
        m_steps.Then([&, id] { Click(dialog, id); });
        m_steps.Then([&, id] {
            EXPECT_EQ(dialog.CurrentCheck(id), 1);
            EXPECT_EQ(dialog.CurrentCheck(D::kImage), 0);
            EXPECT_TRUE(dialog.IsControlEnabled(D::kOverride)) << id;
        });
    }
    m_steps.Then([&] { Click(dialog, D::kImage); });
    m_steps.Then([&] {
        EXPECT_FALSE(dialog.IsControlEnabled(D::kOverride));
        Click(dialog, 2);
    });
    // The modal call returns the id of the button that closed the dialog: 2 here, and 1 or the
    // rulers button in the tests below.
    EXPECT_EQ(dialog.DoModal(), 2);
}

TEST_F(ImageCalibrationTest, ATypedValueWithOneToOneFillsBothFieldsAndChoosesManual) {
    SImageCalibrationValues values;
    values.dicomX = values.dicomY = 0.2;
    values.useSingle = 1;
    D dialog(values, &m_metrics, Frame());
    Type(m_steps, dialog, D::kManualX, U"0.3");
    // Moving the focus away is what makes the dialog take the typed value, copy it to the other
    // field and choose Manual. Checking straight after the typing would be too early.
    m_steps.Then([&] { Click(dialog, D::kManualY); });  // the horizontal field loses the focus
    m_steps.Then([&] {
        EXPECT_EQ(dialog.CurrentText(D::kManualX), "0.3");
        EXPECT_EQ(dialog.CurrentText(D::kManualY), "0.3");
        EXPECT_EQ(dialog.CurrentCheck(D::kManual), 1);
        EXPECT_EQ(dialog.CurrentCheck(D::kDicom), 0);
        Click(dialog, D::kSingle);
    });
    m_steps.Then([&] {
        // Without 1:1 the kept values show: 0.3 both, as none were kept before.
        EXPECT_EQ(dialog.CurrentCheck(D::kSingle), 0);
        EXPECT_EQ(dialog.CurrentText(D::kManualX), "0.3");
        EXPECT_EQ(dialog.CurrentText(D::kManualY), "0.3");
        Click(dialog, 1);
    });
    EXPECT_EQ(dialog.DoModal(), 1);
    // The dialog writes its result back into the values it was given; a source of 2 goes with the
    // Manual choice.
    EXPECT_EQ(values.source, 2);
    EXPECT_EQ(values.useSingle, 0);
    EXPECT_DOUBLE_EQ(values.keptX, 0.3);
    EXPECT_DOUBLE_EQ(values.keptY, 0.3);
    // With 1:1 off the single value comes from both kept ones, and equal values give themselves
    // back: the root of (0.09 + 0.09) / 2 is 0.3.
    EXPECT_DOUBLE_EQ(values.single, 0.3);
}

TEST_F(ImageCalibrationTest, WithoutOneToOneTheSingleValueIsTheRootMeanSquareNotAboveBoth) {
    SImageCalibrationValues values;
    values.keptY = 0.4;
    D dialog(values, &m_metrics, Frame());
    Type(m_steps, dialog, D::kManualX, U"0.3");
    // Finish takes the typed value even when the field still has the focus.
    m_steps.Then([&] { Click(dialog, 1); });
    EXPECT_EQ(dialog.DoModal(), 1);
    EXPECT_DOUBLE_EQ(values.keptX, 0.3);
    EXPECT_DOUBLE_EQ(values.keptY, 0.4);
    // The root of (0.09 + 0.16) / 2 = 0.125 is about 0.3536, between the two values. Without the
    // division it would be 0.5, above both, which the next check rules out as well.
    EXPECT_NEAR(values.single, std::sqrt((0.09 + 0.16) / 2), 1e-12);
    EXPECT_LT(values.single, 0.4);
    EXPECT_EQ(values.source, 2);
}

TEST_F(ImageCalibrationTest, AValueThatIsNoSpacingKeepsTheDialogOnItsField) {
    // One input for each way to fail: no number, too large for a double, above the upper limit of
    // 100, below the lower limit of 0.0001, and negative.
    for (const std::u32string& bad : {std::u32string(U"abc"), std::u32string(U"1e400"), std::u32string(U"500"),
                                      std::u32string(U"0.00001"), std::u32string(U"-0.3")}) {
        SImageCalibrationValues values;
        // All start at the same valid value, so the checks at the end show that only the field
        // typed into has changed.
        values.keptX = values.keptY = values.single = 0.5;
        D dialog(values, &m_metrics, Frame());
        Type(m_steps, dialog, D::kManualY, bad);
        for (int button : {1, D::kClear, D::kRulers}) {
            m_steps.Then([&, button] { Click(dialog, button); });
            m_steps.Then([&, button] {
                EXPECT_TRUE(dialog.IsRunning()) << button;
                HWND field = dialog.ControlWindow(D::kManualY);
                HWND focus = GetFocus();
                // The focus may be on a window inside the field and not on the field itself, so
                // both count as being on it.
                EXPECT_TRUE(focus == field || IsChild(field, focus)) << button;
            });
        }
        // Typing again replaces the refused text, and the rulers button that was held back above
        // now closes the dialog.
        Type(m_steps, dialog, D::kManualY, U"0.25");
        m_steps.Then([&] { Click(dialog, D::kRulers); });
        EXPECT_EQ(dialog.DoModal(), D::kRulers);
        EXPECT_DOUBLE_EQ(values.keptY, 0.25);
        EXPECT_DOUBLE_EQ(values.keptX, 0.5);
    }
}

// Both limits are allowed, and 0 is accepted although it lies below the smallest spacing. Spaces
// around the number are ignored, but anything else after it is refused. Infinity, NaN and
// hexadecimal are refused too, although strtod would read them as numbers.
TEST(ImageCalibrationValues, ParseTakesOnlyFiniteSpacingsInRange) {
    EXPECT_EQ(D::ParseValue(" 0.3 "), 0.3);
    EXPECT_EQ(D::ParseValue("0"), 0.0);
    EXPECT_EQ(D::ParseValue("100"), 100.0);
    EXPECT_EQ(D::ParseValue("0.0001"), 0.0001);
    for (const char* bad : {"", " ", "0.3mm", "nan", "inf", "1e400", "100.5", "0.00009", "-1", "0x10"})
        EXPECT_FALSE(D::ParseValue(bad).has_value()) << bad;
}

}  // namespace
