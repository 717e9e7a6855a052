// The application's recorder over a report: attaching keeps the
// interpretation's position and length, the play rules near the end, the
// microphone's device commands and what the displays hear.

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "dicom/QVReport.h"
#include "reports/dictation/AudioControl.h"
#include "tests/reports/AudioRig.h"

namespace audiocontroltest {

using namespace audiorig;
namespace fs = std::filesystem;

// Answers the recorder from plain fields and logs what it is asked; a test sets wrapperAllows,
// answer, now or settings before the call it checks.
struct SHost : IAudioControlHost {
    int Setting(const char* path, int fallback) override {
        // A path the test did not put into settings gives the caller's own fallback, so the map
        // needs just the values a test depends on.
        const auto it = settings.find(path);
        return it == settings.end() ? fallback : it->second;
    }
    // Time stands still until a test adds to now, which makes a held time exact whatever the load
    // of the machine.
    int64_t NowMs() override { return now; }
    bool ConfirmDeleteRest(CQVReport&) override {
        ++asked;
        return answer;
    }
    void BeginDictation() override { ++begun; }
    bool WrapperAllowsRecording() override {
        steps.push_back("wrapper");
        return wrapperAllows;
    }
    void BringReportForward() override { steps.push_back("forward"); }
    void PrepareDictation(CQVReport*) override { steps.push_back("prepare"); }
    void DictationStarted() override { steps.push_back("started"); }
    void DictationStopped() override { steps.push_back("stopped"); }
    bool wrapperAllows = true;
    // Five callbacks write into this one list, so a test can check their order against each other
    // and not just that each one came.
    std::vector<std::string> steps;
    void ShowNoRecordedAudio(const std::string& reason) override { noAudio.push_back(reason); }
    std::map<std::string, int> settings;
    int64_t now = 1000;
    bool answer = true;
    int asked = 0, begun = 0;
    std::vector<std::string> noAudio;
};

// Keeps what the recorder tells its displays. It is built on the control's raw pointer, so
// TearDown destroys it before the control.
struct SDisplay : CAudioDisplay {
    using CAudioDisplay::CAudioDisplay;
    void OnAudioAttached(CQVReport* report) override { attached.push_back(report); }
    void OnPositionChanged(int position, int) override { positions.push_back(position); }
    void OnInputLevel(int level) override { levels.push_back(level); }
    void OnPlaybackStarted() override { ++playbacks; }
    void OnRestDeleted() override { ++deletions; }
    std::vector<CQVReport*> attached;
    std::vector<int> positions, levels;
    int playbacks = 0, deletions = 0;
};

class AudioControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        Rig();
        m_report.SetStudyUids("1.2.840.99.104", "");
        m_report.FindInterpretation(1, true);
        m_report.SelectInterpretation(1);
        // A 10 s dictation of the interpretation.
        const std::string source = (Rig().folder / "source.wav").string();
        // At 8 bits mono a sample is one byte, so 10 s are 110250 bytes and a millisecond is about
        // 11 of them; a position can therefore be checked to 1 ms, which the longer blocks of a
        // GSM file would not allow.
        WriteDictation(source, Pcm(11025, 1, 8), Tone(10.0));
        std::ifstream in(source, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        ASSERT_TRUE(m_report.WriteDictation(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 1));
        m_control = CAudioControl::Create(&m_host);
        ASSERT_TRUE(m_control);
        m_control->SetDeviceNames({"qvcapture", "qvplayback"});
        m_display = std::make_unique<SDisplay>(m_control.get());
        m_item = m_report.FindInterpretation(1, false);
        // Not zero, so that an attach which began at the start of the dictation would show.
        m_item->dictationPosition = 2000;
    }
    void TearDown() override {
        m_display.reset();
        m_control.reset();
        std::error_code error;
        // With the error code, a work file that is already gone does not throw out of TearDown.
        fs::remove(m_report.GetDictationWorkFile(1), error);
    }
    int Position() { return m_control->GetPosition(nullptr, nullptr); }

    // The host and the report stand before the control, which is given pointers to both, so they
    // are destroyed after it.
    SHost m_host;
    CQVReport m_report{nullptr};
    std::unique_ptr<CAudioControl> m_control;
    std::unique_ptr<SDisplay> m_display;
    // Borrowed from the report; the tests read through it what the recorder writes back as
    // position and length.
    CReportInterpretation* m_item = nullptr;
};

TEST_F(AudioControlTest, AttachingTakesTheInterpretationsPlaceAndKeepsItUpToDate) {
    m_control->BindReport(&m_report, false, true);
    ASSERT_TRUE(m_control->IsAttached());
    EXPECT_EQ(m_control->AttachedReport(), &m_report);
    EXPECT_EQ(m_control->AttachedInterpretation(), 1);
    ASSERT_EQ(m_display->attached.size(), 1u);
    EXPECT_EQ(m_display->attached[0], &m_report);
    EXPECT_NEAR(m_item->dictationLength, 10000, 1);
    EXPECT_NEAR(Position(), 2000, 1) << "the interpretation's stored position";
    // The qualified call picks the version that takes the position first and its origin second.
    // The IAudioRecorder version has them the other way round, so the two are easily confused.
    m_control->CAudioPlayRecord::PlayFrom(4000, 0);
    EXPECT_NEAR(m_item->dictationPosition, 4000, 1);
    EXPECT_NEAR(m_display->positions.back(), 4000, 1);
    // The same interpretation again changes nothing; forced, it reattaches.
    m_control->BindReport(&m_report, false, false);
    EXPECT_EQ(m_display->attached.size(), 1u);
    // With true the stop also detaches, and the displays hear of it as an attach of a null report.
    m_control->StopPlayback(true);
    EXPECT_FALSE(m_control->IsAttached());
    EXPECT_EQ(m_display->attached.back(), nullptr);
}

TEST_F(AudioControlTest, PlayNearTheEndPlaysFromTheStart) {
    struct Case {
        int from;
        bool restarts;
    };
    // With 200 ms or less left, Play starts over; with 300 ms left it plays just the rest. From
    // 9700 that is 0.3 s, about 3308 samples, against 110250 for a restart.
    const Case cases[] = {{9800, true}, {10000, true}, {9700, false}, {3000, false}};
    m_control->BindReport(&m_report, false, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        m_control->CAudioPlayRecord::PlayFrom(c.from, 0);
        // The display counts over all cases, so each case compares with the count before its own
        // Play.
        const int stopped = m_display->playbacks;
        m_control->PlayFromDevice();
        EXPECT_EQ(m_display->playbacks, stopped + 1);
        ASSERT_TRUE(PumpUntil([&] { return m_control->State() == CAudioPlayRecord::kStopped; }));
        // Read after the stop, when the device's file is complete: 16-bit mono, so the number of
        // samples over 11025 is the time played.
        const double seconds = double(ReadRaw16(Rig().playbackFile).size()) / 11025;
        EXPECT_NEAR(seconds, c.restarts ? 10.0 : (10000 - c.from) / 1000.0, 0.01);
    }
}

TEST_F(AudioControlTest, TheMicrophonesWindButtonsStepOrJumpByHowLongTheyAreHeld) {
    struct Case {
        const char* name;
        int button;
        int64_t heldMs;
        int expected;  // INT_MAX: the end
    };
    const Case cases[] = {
        {"forward tapped", kDeviceForward, 200, 5000 + 3000},
        {"forward held", kDeviceForward, 800, INT_MAX},
        {"rewind tapped", kDeviceRewind, 200, 5000 - 3000},
        {"rewind held", kDeviceRewind, 800, 0},
    };
    // The hold time is in milliseconds and the step in seconds: 200 ms is under 500 and moves 3 s
    // from 5000 to 8000 or 2000, while 800 ms is over it and goes to the end or the start.
    m_host.settings = {{"Settings/Audio/RewFwdStepMode", 1},
                       {"Settings/Audio/RewFwdHoldTime", 500},
                       {"Settings/Audio/RewFwdStepTime", 3}};
    m_control->BindReport(&m_report, false, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_control->CAudioPlayRecord::PlayFrom(5000, 0);
        m_control->OnDeviceCommand(c.button);
        EXPECT_EQ(m_control->DeviceMode(), c.button == kDeviceForward ? kDeviceForwardHeld : kDeviceRewindHeld);
        // The clock moves between press and release, because the recorder can tell a tap from a
        // hold no earlier than the stop command that ends it.
        m_host.now += c.heldMs;
        m_control->OnDeviceCommand(kDeviceStop);
        EXPECT_EQ(m_control->DeviceMode(), kDeviceIdle);
        int position = 0, length = 0;
        m_control->GetPosition(&position, &length);
        EXPECT_NEAR(position, c.expected == INT_MAX ? length : c.expected, 1);
    }
}

TEST_F(AudioControlTest, TheRecordButtonStartsTheDictationAndAnotherButtonStopsItFirst) {
    m_control->BindReport(&m_report, false, true);
    WriteCaptureSource(Tone(20.0));
    m_control->OnDeviceCommand(kDeviceRecordCode);
    // The button merely asks the host to begin; this host counts the request and starts nothing,
    // so the test makes the recording start itself further down.
    EXPECT_EQ(m_host.begun, 1);
    EXPECT_EQ(m_control->DeviceMode(), kDeviceRecord);
    // The application's dictation start records through the recorder.
    m_control->CAudioPlayRecord::PlayFrom(0, 2);
    ASSERT_TRUE(m_control->StartDictationRecording());
    EXPECT_TRUE(m_control->IsRecording());
    EXPECT_TRUE(m_control->Busy());
    // 11000 ms is the old 10000 plus at least one second of new sound.
    ASSERT_TRUE(PumpUntil([&] { return Position() >= 11000; }));
    m_control->OnDeviceCommand(kDeviceRewind);
    EXPECT_FALSE(m_control->IsRecording()) << "the recording was stopped before the rewind";
    EXPECT_FALSE(m_control->Busy());
    EXPECT_EQ(m_control->DeviceMode(), kDeviceRewindHeld);
    EXPECT_GE(m_item->dictationLength, 11000);
    ASSERT_FALSE(m_display->levels.empty());
    EXPECT_GT(*std::max_element(m_display->levels.begin(), m_display->levels.end()), 64);
    // The strength is the last level in steps of eight, cut to a whole number: a level of 90 gives
    // 11 and the highest level, 128, gives 16.
    EXPECT_EQ(m_control->InputStrength().Get(), m_display->levels.back() / 8);
}

// The record command: the speech wrapper's engine may refuse the start;
// otherwise the report comes forward and the dictation is prepared before
// the recording starts.
TEST_F(AudioControlTest, TheRecordCommandAsksTheWrapperThenBringsTheReportForwardBeforeRecording) {
    m_control->BindReport(&m_report, false, true);
    m_host.wrapperAllows = false;
    m_control->RequestRecording();
    EXPECT_FALSE(m_control->IsRecording());
    EXPECT_EQ(m_host.steps, std::vector<std::string>{"wrapper"}) << "a refused start does nothing more";
    // Without this the refused attempt's entry would stand in front of the second attempt's four
    // steps.
    m_host.steps.clear();
    m_host.wrapperAllows = true;
    m_control->RequestRecording();
    EXPECT_EQ(m_host.steps, (std::vector<std::string>{"wrapper", "forward", "prepare", "started"}));
    EXPECT_TRUE(m_control->IsRecording());
    // The speech engines hear of the recording's end too.
    m_control->StopDictationRecording();
    EXPECT_EQ(m_host.steps.back(), "stopped");
}

TEST_F(AudioControlTest, DeletingTheRestAsksTheHostAndADeclineKeepsEverything) {
    m_control->BindReport(&m_report, false, true);
    m_control->CAudioPlayRecord::PlayFrom(6000, 0);
    // The decline comes first, since it has to leave the position at 6000 for the accepted delete
    // that follows.
    m_host.answer = false;
    m_control->DeleteRestFromDevice();
    EXPECT_EQ(m_host.asked, 1);
    EXPECT_EQ(m_display->deletions, 0);
    EXPECT_NEAR(m_item->dictationLength, 10000, 1);
    m_host.answer = true;
    m_control->DeleteRestFromDevice();
    EXPECT_EQ(m_display->deletions, 1);
    EXPECT_NEAR(m_item->dictationLength, 6000, 1);
    EXPECT_NEAR(m_item->dictationPosition, 6000, 1);
}

TEST_F(AudioControlTest, TheRecorderInterfaceWindsAndStops) {
    IAudioRecorder& recorder = *m_control;
    EXPECT_FALSE(recorder.IsActive());
    m_control->BindReport(&m_report, false, true);
    EXPECT_TRUE(recorder.IsActive());
    // The first argument is the origin: 0 the start, 1 the end, 2 the position in milliseconds
    // given as the second argument.
    recorder.PlayFrom(0, 0);
    EXPECT_EQ(Position(), 0);
    recorder.PlayFrom(2, 2500);
    EXPECT_NEAR(Position(), 2500, 1);
    recorder.PlayFrom(1, 0);
    EXPECT_NEAR(Position(), 10000, 1);
    EXPECT_FALSE(recorder.IsRecording());
    EXPECT_FALSE(recorder.IsBusy());
}

}  // namespace audiocontroltest
