// The monitor calibration: the rulers open at the record's pitch, the
// cursor keys and a drag stretch them, the disclaimer page and its box,
// and the record's pitches as they are stored and read back.
#include "tests/common/DialogFrames.h"
#include "tests/common/ModalSteps.h"
#include "tests/program/ScreenReference.h"
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "app/frames/MainFrames.h"
#include "app/frames/MonitorCalibration.h"
#include "platform/Display.h"
#include "platform/Window.h"
#include "settings/ColorSettings.h"
#include "widgets/IconManager.h"
#include "widgets/ToolbarMetrics.h"

#include "AppShellTestSupport.h"

namespace {

// Runs during static initialization, before a test can open a display. The last argument 0 keeps a
// QV_DISPLAY that is already set in the environment, so a run can still choose another one.
[[maybe_unused]] const int g_calibrationHeadless = setenv("QV_DISPLAY", "headless", 0);

// The move comes first because the button events carry no position of their own; they act where
// the pointer was left.
void CalibClickAt(POINT screen) {
    InjectMouseMove(screen);
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
}

// Takes the centre of the control's window rectangle, which is already in screen coordinates, as
// the injected mouse expects.
void CalibClick(CQVDialog& dialog, int id) {
    RECT r{};
    GetWindowRect(dialog.ControlWindow(id), &r);
    CalibClickAt({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
}

void CalibTap(UINT vk) {
    InjectKey(vk, true);
    InjectKey(vk, false);
}

// Fixture for one calibration run. A test fills m_record, replaces m_run.run with a callback that
// queues its steps and then blocks in DoModal, and passes both to CalibrateFrameRecord. The queued
// steps act on the dialog while it is open; input injected in one step has taken effect by the
// time the next one checks it, which is why actions and their checks sit in separate steps.
class MonitorCalibrationTest : public qvshell::ShellTest {
protected:
    void SetUp() override {
        qvshell::ShellTest::SetUp();
        ResetInput();
        SetVirtualMonitors({});
        // The colours are loaded before the icon manager is created, since it is handed a pointer
        // to them.
        LoadDefaultColors(m_colors);
        CreateIconManager(&m_colors);
        m_frame = std::make_unique<dialog_test::CTestMainFrame>();
        m_record.frame = m_frame->GetSafeHwnd();
        m_run.profile = m_profile.get();
        m_run.metrics = &m_metrics;
        // Off by default, so a run opens straight on the rulers; the disclaimer test turns it on.
        m_run.showDisclaimer = false;
        m_run.acceptDisclaimer = [this] { ++m_accepted; };
        m_run.run = [](CDialogMonitorCalib& dialog) { return dialog.DoModal(); };
    }
    void TearDown() override {
        // The frame goes while the icon manager still exists, and the base class is torn down
        // last, in the reverse order of SetUp.
        m_frame.reset();
        FreeIconManager();
        ResetInput();
        qvshell::ShellTest::TearDown();
    }
    // A point of the dialog's client area on the screen.
    POINT Screen(CQVDialog& dialog, POINT client) {
        // Adds the client point to the corner of the window rectangle, which is right only while
        // the dialog has no border or caption outside its client area.
        RECT r{};
        GetWindowRect(dialog.GetSafeHwnd(), &r);
        return {r.left + client.x, r.top + client.y};
    }
    // The fallback "none" tells an entry that was never written from one that was. The section
    // ends in Monitor0 because the tests that use this leave the record's number as constructed.
    std::string Stored(const char* entry) {
        return m_profile->GetProfileString("Special\\Monitors\\Monitor0", entry, "none");
    }

    // Declared before m_metrics, which takes its address when it is constructed.
    ColorSet m_colors;
    CToolbarMetrics m_metrics{&m_colors, 32, 4, 0.75f, 0.48f};
    std::unique_ptr<dialog_test::CTestMainFrame> m_frame;
    CMainFrmInfo m_record;
    SMonitorCalibrationRun m_run;
    int m_accepted = 0;
    CModalSteps m_steps;
};

// Pitch is millimetres per pixel and scale is pixels per centimetre, so one is 10 divided by the
// other: 10 / 0.25 = 40. OK turns the scale back, 10 / 40 = 0.25, and the profile holds it as text
// with six decimals.
TEST_F(MonitorCalibrationTest, ARecordAtAQuarterMillimetreOpensAtFortyPixelsPerCentimetreAndOkStoresItAgain) {
    m_record.calibrated = 1;
    m_record.oldCalibration = 1;
    m_record.calibX = m_record.calibY = 0.25;
    m_run.run = [&](CDialogMonitorCalib& dialog) {
        m_steps.Then([&] {
            EXPECT_FALSE(dialog.OnDisclaimerPage());
            EXPECT_DOUBLE_EQ(dialog.HorizontalRuler().scale, 40.0);
            EXPECT_DOUBLE_EQ(dialog.VerticalRuler().scale, 40.0);
            EXPECT_EQ(dialog.ButtonText(1), "OK");
            // Asked for by the user.
            EXPECT_EQ(dialog.Message().rfind("Check both rulers", 0), 0u);
            // Forces the pending paint now; without it the surface compared below could lack the
            // dialog's final contents.
            UpdateWindow(dialog.GetSafeHwnd());
            EXPECT_TRUE(program_test::MatchesPictureReference(*GetWindowSurface(dialog.GetSafeHwnd()),
                                                              "monitor-calibration-dialog", 1));
            CalibClick(dialog, 1);
        });
        return dialog.DoModal();
    };
    EXPECT_TRUE(CalibrateFrameRecord(m_record, 1, m_run));
    EXPECT_DOUBLE_EQ(m_record.calibX, 0.25);
    EXPECT_DOUBLE_EQ(m_record.calibY, 0.25);
    EXPECT_EQ(Stored("CalibX"), "0.250000");
    EXPECT_EQ(Stored("CalibY"), "0.250000");
    EXPECT_EQ(m_record.declined, 0);
    EXPECT_EQ(m_record.oldCalibration, 0) << "calibrated in this run";
}

TEST_F(MonitorCalibrationTest, CursorKeysStepTheRulersAndADragStretchesOneAboutItsZero) {
    // Set beforehand so that the end of the test can show that a completed calibration clears it.
    m_record.refused = 1;
    double horizontal = 0, vertical = 0;
    m_run.run = [&](CDialogMonitorCalib& dialog) {
        m_steps.Then([&] {
            // Not calibrated: both at 20 pixels per centimetre, and the message says so.
            EXPECT_DOUBLE_EQ(dialog.HorizontalRuler().scale, 20.0);
            EXPECT_EQ(dialog.Message().rfind("This monitor is not calibrated", 0), 0u);
            // Each tap changes a scale by 0.1. Ten to the right take the horizontal ruler from 20
            // to 21; three down and one up leave the vertical one two steps higher, at 20.2.
            for (int i = 0; i < 10; ++i) CalibTap(VK_RIGHT);
            for (int i = 0; i < 3; ++i) CalibTap(VK_DOWN);
            CalibTap(VK_UP);
        });
        m_steps.Then([&] {
            // Compared with a tolerance because adding 0.1 repeatedly does not give an exact
            // binary result.
            EXPECT_NEAR(dialog.HorizontalRuler().scale, 21.0, 1e-9);
            EXPECT_NEAR(dialog.VerticalRuler().scale, 20.2, 1e-9);
            // The 50 mm mark of the horizontal ruler, taken to twice its distance from the zero.
            SScreenRuler& ruler = dialog.HorizontalRuler();
            const int y = ruler.origin.y + ruler.tickLength;
            // At 21 pixels per centimetre the 5 cm mark lies 105 pixels from the zero and the
            // target 210. The grabbed mark stays under the pointer, so 210 pixels now stand for 5
            // cm and the scale becomes 42.
            const POINT from{ruler.origin.x + static_cast<int>(std::lround(5 * ruler.scale)), y};
            const POINT to{ruler.origin.x + static_cast<int>(std::lround(10 * ruler.scale)), y};
            InjectMouseMove(Screen(dialog, from));
            InjectMouseButton(VK_LBUTTON, true);
            InjectMouseMove(Screen(dialog, to));
            InjectMouseButton(VK_LBUTTON, false);
        });
        m_steps.Then([&] {
            EXPECT_NEAR(dialog.HorizontalRuler().scale, 42.0, 0.01);
            EXPECT_FALSE(dialog.HorizontalRuler().dragging);
            // Copied out because the dialog is reachable only inside the callback, while the
            // record is checked after the run. The stored pitch must match the scales the dialog
            // really ended with, not the rounded expectations.
            horizontal = dialog.HorizontalRuler().scale;
            vertical = dialog.VerticalRuler().scale;
            CalibClick(dialog, 1);
        });
        return dialog.DoModal();
    };
    EXPECT_TRUE(CalibrateFrameRecord(m_record, 0, m_run));
    EXPECT_DOUBLE_EQ(m_record.calibX, 10.0 / horizontal);
    EXPECT_DOUBLE_EQ(m_record.calibY, 10.0 / vertical);
    EXPECT_EQ(m_record.calibrated, 1);
    EXPECT_EQ(m_record.refused, 0);
}

// Works on a bare SScreenRuler, without a dialog or injected input. The scale is held between 3
// and 200 pixels per centimetre, while a NaN is refused outright and reported by a false result.
TEST_F(MonitorCalibrationTest, TheRulersNeverLeaveTheirRangeAndAPressBeforeTheZeroStartsNoDrag) {
    SScreenRuler ruler;
    ruler.area = {10, 10, 400, 40};
    ruler.origin = {11, 11};
    EXPECT_FALSE(ruler.SetScale(std::nan("")));
    EXPECT_TRUE(ruler.SetScale(1000));
    EXPECT_DOUBLE_EQ(ruler.scale, 200.0);
    EXPECT_TRUE(ruler.SetScale(0));
    EXPECT_DOUBLE_EQ(ruler.scale, 3.0);
    // A drag divides by the distance between the pressed mark and the zero, so a press at x = 11,
    // the zero itself, has nothing to stretch.
    EXPECT_FALSE(ruler.Press({11, 20}));  // at the zero
    EXPECT_FALSE(ruler.Press({500, 20}));  // outside
    EXPECT_TRUE(ruler.Press({41, 20}));    // 10 cm at 3 px/cm
    // The press took hold of the 10 cm mark, 30 pixels from the zero. Moving it to 60 pixels gives
    // 60 / 10 = 6 pixels per centimetre.
    EXPECT_TRUE(ruler.Drag({11 + 60, 20}));
    EXPECT_DOUBLE_EQ(ruler.scale, 6.0);
    EXPECT_TRUE(ruler.Drag({-50, 20}));  // past the zero: the smallest scale
    EXPECT_DOUBLE_EQ(ruler.scale, 3.0);
}

// The box counts even when the dialog is then cancelled: the callback runs once and the record is
// marked declined, but no pitch is stored.
TEST_F(MonitorCalibrationTest, TheDisclaimerComesFirstAndItsBoxSwitchesItOffEvenOnCancel) {
    m_run.showDisclaimer = true;
    m_run.run = [&](CDialogMonitorCalib& dialog) {
        m_steps.Then([&] {
            EXPECT_TRUE(dialog.OnDisclaimerPage());
            EXPECT_EQ(dialog.ButtonText(1), "Next");
            UpdateWindow(dialog.GetSafeHwnd());
            EXPECT_TRUE(program_test::MatchesPictureReference(*GetWindowSurface(dialog.GetSafeHwnd()),
                                                              "monitor-calibration-disclaimer", 1));
            CalibClick(dialog, CDialogMonitorCalib::kDontShow);
        });
        // Cancel is clicked in a step of its own, so that the click on the box has been handled
        // first.
        m_steps.Then([&] { CalibClick(dialog, 2); });
        return dialog.DoModal();
    };
    EXPECT_FALSE(CalibrateFrameRecord(m_record, 1, m_run));
    EXPECT_EQ(m_accepted, 1);
    EXPECT_EQ(m_record.declined, 1);
    EXPECT_EQ(m_record.calibrated, 0);
    EXPECT_EQ(Stored("CalibX"), "none");

    // "Next" without the box: the rulers, and the disclaimer stays on.
    m_run.run = [&](CDialogMonitorCalib& dialog) {
        m_steps.Then([&] { CalibClick(dialog, 1); });
        m_steps.Then([&] {
            EXPECT_FALSE(dialog.OnDisclaimerPage());
            EXPECT_EQ(dialog.ButtonText(1), "OK");
            CalibClick(dialog, 1);
        });
        return dialog.DoModal();
    };
    EXPECT_TRUE(CalibrateFrameRecord(m_record, 1, m_run));
    // Still 1 from the first half: passing the page with the box clear does not call the callback.
    // The completed run also takes back the declined mark.
    EXPECT_EQ(m_accepted, 1);
    EXPECT_EQ(m_record.declined, 0);
    EXPECT_DOUBLE_EQ(m_record.calibX, 0.5);  // 20 pixels per centimetre
}

using MonitorRecordTest = qvshell::ShellTest;

// The two texts are accepted or rejected together. With "0.25" and "0" the valid first one is
// dropped as well, and both pitches fall back to 1.0. Empty, non-numeric, negative and NaN texts
// are treated the same way.
TEST_F(MonitorRecordTest, MonitorCalibrationTextsLoadOnlyWhenBothArePositiveNumbers) {
    struct SCase {
        const char *x, *y;
        int calibrated;
        double pitchX, pitchY;
    };
    const SCase cases[] = {
        {"0.25", "0.3", 1, 0.25, 0.3}, {"0.25", "0", 0, 1.0, 1.0}, {"", "", 0, 1.0, 1.0},
        {"abc", "0.3", 0, 1.0, 1.0},   {"-1", "0.3", 0, 1.0, 1.0}, {"nan", "0.3", 0, 1.0, 1.0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::string(c.x) + " " + c.y);
        // Both entries are written before Init, because the records read their calibration while
        // they are being set up.
        m_profile->WriteProfileString("Special\\Monitors\\Monitor0", "CalibX", c.x);
        m_profile->WriteProfileString("Special\\Monitors\\Monitor0", "CalibY", c.y);
        CMainFrames& frames = Init("1920x1080+0+0*");
        const CMainFrmInfo& record = *frames.Records()[0];
        EXPECT_EQ(record.calibrated, c.calibrated);
        EXPECT_EQ(record.oldCalibration, c.calibrated) << "a loaded calibration is an earlier run's";
        EXPECT_DOUBLE_EQ(record.calibX, c.pitchX);
        EXPECT_DOUBLE_EQ(record.calibY, c.pitchY);
        // Drops the frames so that the next case builds its records anew from the changed entries.
        m_frames.reset();
    }
    // A record that is not calibrated writes nothing.
    CMainFrmInfo record;
    // A number not used elsewhere in this test, so "none" below can only mean that the save wrote
    // nothing.
    record.recordNumber = 3;
    SaveCalibration(*m_profile, record);
    EXPECT_EQ(m_profile->GetProfileString("Special\\Monitors\\Monitor3", "CalibX", "none"), "none");
}

// The grid of virtual monitors shrinks while the calibration of its last
// cell runs (the user answers OK or Cancel just then): the record went with
// its frame, so nothing is written into it, nothing is stored for the
// monitor that went, and the master's record is left as it was.
TEST_F(MonitorCalibrationTest, AMonitorRemovedWhileItsCalibrationRunsIsNeitherWrittenNorStored) {
    // 1 is the OK button and 2 is Cancel; the outcome has to be the same for both.
    for (const int answer : {1, 2}) {
        SCOPED_TRACE(answer);
        SMonitorSetup setup;
        setup.splitColumns = 2;
        CMainFrames& frames = Init("2000x1000+0+0*", setup);
        ASSERT_TRUE(frames.CreateMainFrames());
        ASSERT_EQ(frames.Records().size(), 2u);
        CMainFrmInfo& last = *frames.Records()[1];
        // Built before the run, because the record behind `last` goes away with its cell and must
        // not be read afterwards.
        const std::string section = "Special\\Monitors\\Monitor" + std::to_string(last.recordNumber);
        SMonitorCalibrationRun run = m_run;
        // Stands in for the modal loop: it shrinks the grid to a single cell, as could happen
        // while the dialog is open, and then answers. CalibrateFrameRecord must therefore notice
        // that its record has gone before it acts on the answer.
        run.run = [&frames, answer](CDialogMonitorCalib&) {
            frames.ApplyVirtualGrid(1, 1);
            return answer;
        };
        EXPECT_FALSE(CalibrateFrameRecord(last, 1, run)) << "no monitor was calibrated";
        ASSERT_EQ(frames.Records().size(), 1u) << "the cell went";
        const CMainFrmInfo& master = *frames.Records()[0];
        EXPECT_EQ(master.calibrated, 0);
        EXPECT_EQ(master.declined, 0);
        EXPECT_EQ(m_profile->GetProfileString(section, "CalibX", "none"), "none");
        m_frames.reset();
        // Handles what the destroyed frames left in the message queue, so that the second round
        // starts with none of it.
        qvshell::DrainMessages();
    }
}

}  // namespace
