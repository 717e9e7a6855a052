// The recorder's toolbar binding over the real command table: which command
// groups are on in each state, Play without a dictation, the tempo changed
// during playback, the position slider, and the five commands' bodies.

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <fstream>
#include <map>
#include <string>

#include "commands/CommandItems.h"
#include "commands/CommandManager.h"
#include "commands/SystemItem.h"
#include "dicom/QVReport.h"
#include "reports/dictation/AudioBinding.h"
#include "settings/NumericInputData.h"
#include "tests/commands/CommandTestSupport.h"
#include "tests/reports/AudioRig.h"

namespace audiobindingtest {

using namespace audiorig;
namespace fs = std::filesystem;

struct SHost : IAudioControlHost {
    int Setting(const char*, int fallback) override { return fallback; }
    int64_t NowMs() override { return 0; }
    bool ConfirmDeleteRest(CQVReport&) override { return true; }
};

struct SBuffers : CAudioDisplay {
    using CAudioDisplay::CAudioDisplay;
    void OnBuffersChanged() override {
        if (hook) hook();
    }
    std::function<void()> hook;
};

class AudioBindingTest : public ::testing::Test, public CRegistryFixture {
protected:
    void SetUp() override {
        Rig();
        m_manager.SetRegistry(registry.get());
        m_manager.RegisterCommandItems();
        m_report.SetStudyUids("1.2.840.99.105", "");
        m_report.FindInterpretation(1, true);
        m_report.SelectInterpretation(1);
        const std::string source = (Rig().folder / "binding.wav").string();
        WriteDictation(source, GsmDictationFormat(), Tone(10.0));
        std::ifstream in(source, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        ASSERT_TRUE(m_report.WriteDictation(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 1));
        m_control = CAudioControl::Create(&m_host);
        ASSERT_TRUE(m_control);
        m_control->SetDeviceNames({"qvcapture", "qvplayback"});
        m_binding.Bind(*m_control, *registry, &m_manager);
        m_binding.notify = [this](const std::string& caption, const std::string& text, int ms) {
            notices.push_back(caption + "|" + text + "|" + std::to_string(ms));
        };
        InstallAudioCommands(*registry, &m_binding);
    }
    void TearDown() override {
        InstallAudioCommands(*registry, nullptr);
        m_binding.Unbind();
        m_control.reset();
        m_manager.Clear();
        std::error_code error;
        fs::remove(m_report.GetDictationWorkFile(1), error);
    }
    // Which of Record, Play, Delete, Seek to start, Seek to end are on, as
    // the binding says and as the commands' groups hold them.
    std::string Groups() {
        std::string on;
        const char* names[] = {"R", "P", "D", "S", "E"};
        const int32_t ids[] = {1547, 1548, 1549, 1557, 42695};
        for (int g = 0; g < 5; ++g) {
            const bool enabled = m_binding.GroupEnabled(EAudioGroup(g));
            EXPECT_EQ(enabled, !registry->FindById(ids[g])->GetDisableGroup().IsHeld()) << names[g];
            on += enabled ? names[g] : "-";
        }
        return on;
    }
    int Run(const char* name, int32_t value = INT_MIN) {
        Corvane::ICommand* command = registry->FindByName(name);
        EXPECT_NE(command, nullptr) << name;
        if (!command) return -1;
        return command->Run(value == INT_MIN ? nullptr : new Corvane::CCD_Data<int32_t>(value));
    }
    SNumericInputData& Value(int32_t id) {
        return dynamic_cast<SCommandValueItem*>(m_manager.FindItem(id))->m_value;
    }
    int Position() { return m_control->GetPosition(nullptr, nullptr); }

    CCommandManager m_manager;
    SHost m_host;
    CQVReport m_report{nullptr};
    std::unique_ptr<CAudioControl> m_control;
    CTQAudioControl m_binding;
    std::vector<std::string> notices;
};

TEST_F(AudioBindingTest, TheGroupsFollowTheRecordersState) {
    EXPECT_EQ(Groups(), "R----") << "nothing attached";
    m_control->BindReport(&m_report, false, true);
    EXPECT_EQ(Groups(), "RPDSE");
    EXPECT_TRUE(m_binding.ValuesEnabled());

    // A dictation that cannot be played: the button goes off and says so.
    m_control->SetDeviceNames({"qvcapture", "qvnosuchdevice"});
    Run("SeekToStartOfAudio");
    Run("SetAudioPlay", 1);
    EXPECT_FALSE(m_binding.PlayState());
    EXPECT_EQ(m_manager.GetVariable(1548)->GetValue(), 0);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], "Audio recording|No recorded audio.|3000");
    EXPECT_EQ(Groups(), "RPDSE");
    m_control->SetDeviceNames({"qvcapture", "qvplayback"});

    WriteCaptureSource(Tone(20.0));
    m_control->CAudioPlayRecord::PlayFrom(3000, 0);
    Run("SetAudioRecord", 1);
    ASSERT_TRUE(m_control->IsRecording());
    EXPECT_TRUE(m_binding.RecordState());
    EXPECT_EQ(m_manager.GetVariable(1547)->GetValue(), 1);
    EXPECT_EQ(Groups(), "R----");
    EXPECT_FALSE(m_binding.ValuesEnabled());
    EXPECT_FALSE(Value(20004).IsEnabled());
    ASSERT_TRUE(PumpUntil([&] { return Position() >= 4000; }));
    Run("ToogleAudioRecord");
    EXPECT_FALSE(m_control->IsRecording());
    EXPECT_EQ(Groups(), "RPDSE");
    EXPECT_TRUE(Value(20005).IsEnabled());

    Run("SeekToStartOfAudio");
    EXPECT_EQ(Position(), 0);
    Run("SetAudioPlay", 1);
    ASSERT_EQ(m_control->State(), CAudioPlayRecord::kPlaying);
    EXPECT_EQ(Groups(), "-P---");
    ASSERT_TRUE(PumpUntil([&] { return m_control->State() == CAudioPlayRecord::kStopped; }));
    EXPECT_FALSE(m_binding.PlayState()) << "the end of playback puts the button off";
    EXPECT_EQ(m_manager.GetVariable(1548)->GetValue(), 0);
    EXPECT_EQ(Groups(), "RPDSE");
}

TEST_F(AudioBindingTest, TheCommandsWindAndDelete) {
    m_control->BindReport(&m_report, false, true);
    Run("SeekToStartOfAudio");
    EXPECT_EQ(Position(), 0);
    EXPECT_DOUBLE_EQ(Value(20005).GetValue(), 0.0);
    Run("SeekToEndOfAudio");
    int length = 0;
    EXPECT_EQ(m_control->GetPosition(nullptr, &length), length);
    EXPECT_DOUBLE_EQ(Value(20005).Maximum(), double(length)) << "the slider's end is the dictation's";
    // The slider: inside, and past the end.
    Value(20005).SetValue(4000.0, nullptr);
    EXPECT_NEAR(Position(), 4000, 30);
    Value(20005).SetValue(600000.0, nullptr);
    EXPECT_NEAR(Position(), length, 40) << "past the end is the end (a block is 29 ms)";
    Value(20005).SetValue(4000.0, nullptr);
    Run("DeleteRecordedAudio");
    EXPECT_NEAR(m_report.FindInterpretation(1, false)->dictationLength, 4000, 30);
}

// On the paced device, as on a sound card: ALSA's file device plays as
// fast as it is fed, so the position would run on between the test's
// reading and the binding's own, by seconds on a loaded machine.
TEST_F(AudioBindingTest, ATempoChangeDuringPlaybackRestartsAtThatPosition) {
    SPacedDevice paced(Tone(1.0));
    m_control->BindReport(&m_report, false, true);
    Run("SeekToStartOfAudio");
    SBuffers buffers(m_control.get());
    int changedAt = -1;
    buffers.hook = [&] {
        if (changedAt < 0 && m_control->State() == CAudioPlayRecord::kPlaying && Position() >= 1000) {
            changedAt = Position();
            Value(20004).SetValue(1.5, nullptr);
        }
    };
    Run("SetAudioPlay", 1);
    ASSERT_TRUE(PumpUntil([&] { return changedAt >= 0; }));
    EXPECT_EQ(m_control->State(), CAudioPlayRecord::kPlaying) << "playback goes on";
    EXPECT_FLOAT_EQ(m_control->Player()->Tempo(), 1.5f);
    EXPECT_TRUE(m_binding.PlayState());
    buffers.hook = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return m_control->State() == CAudioPlayRecord::kStopped; }));
    // The second run of the device: the rest from the change on, at 1.5.
    const double seconds = double(ReadRaw16(paced.playbackFile).size()) / 11025;
    EXPECT_NEAR(seconds, (10.0 - changedAt / 1000.0) / 1.5, 0.1);
    // Stopped, a new tempo only waits for the next playback.
    Value(20004).SetValue(0.5, nullptr);
    EXPECT_EQ(m_control->State(), CAudioPlayRecord::kStopped);
    EXPECT_FLOAT_EQ(m_control->Player()->Tempo(), 0.5f);
}

// A player whose buffers never come back (a sound driver that hangs in its
// stop): the tempo change gives up after two seconds on the binding's
// clock, keeps the old tempo and says so, and the next change is carried
// out again. The test's rounds move its clock by 20 ms and hand no message
// on, which is what keeps the player playing; past four seconds they let
// the buffers back in, so a wait without end fails here instead of hanging.
TEST_F(AudioBindingTest, ATempoChangeGivesUpWhenThePlayerDoesNotStopWithinTwoSeconds) {
    m_control->BindReport(&m_report, false, true);
    Run("SeekToStartOfAudio");
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start{};
    Clock::time_point now = start;
    int rounds = 0;
    bool letThrough = false;
    m_binding.stopWaitClock = [&] { return now; };
    m_binding.stopWaitRound = [&] {
        ++rounds;
        now += std::chrono::milliseconds(20);
        if (now - start > std::chrono::seconds(4)) {
            letThrough = true;
            PumpUntil([&] { return m_control->State() != CAudioPlayRecord::kPlaying; });
        }
        return true;
    };
    Run("SetAudioPlay", 1);
    ASSERT_EQ(m_control->State(), CAudioPlayRecord::kPlaying);
    ASSERT_TRUE(PumpUntil([&] { return Position() >= 500; }));
    ::testing::internal::CaptureStderr();
    Value(20004).SetValue(1.5, nullptr);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(letThrough) << "the change waited " << rounds << " rounds of 20 ms";
    EXPECT_NEAR(rounds, 100, 1) << "two seconds of the binding's clock";
    EXPECT_FLOAT_EQ(m_control->Player()->Tempo(), 1.0f) << "the tempo stays as it was";
    EXPECT_NE(log.find("the player did not stop within 2 s"), std::string::npos) << log;

    // The stop it asked for completes once the buffers come back; a later
    // change is carried out again.
    m_binding.stopWaitClock = nullptr;
    m_binding.stopWaitRound = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return m_control->State() == CAudioPlayRecord::kStopped; }));
    EXPECT_FALSE(m_binding.PlayState());
    Value(20004).SetValue(1.25, nullptr);
    EXPECT_FLOAT_EQ(m_control->Player()->Tempo(), 1.25f);
}

}  // namespace audiobindingtest
