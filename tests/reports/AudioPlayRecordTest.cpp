// The recorder's state machine on the test's ALSA devices: recording inserts
// at the position, deleting cuts the rest, a seek during playback restarts
// there, and every stopped recording is in the attached file at once.

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "dicom/StudyReport.h"
#include "platform/Folders.h"
#include "reports/dictation/AudioPlayRecord.h"
#include "tests/reports/AudioRig.h"

namespace audioplayrecordtest {

using namespace audiorig;
namespace fs = std::filesystem;

// Keeps the recorder's notifications for later comparison. The onPosition hook runs inside the
// position notification, so a test can call back into the recorder in the middle of its own work.
class CRecorder : public CAudioPlayRecord {
public:
    std::vector<std::pair<int, int>> positions;
    std::vector<std::string> playFailures;
    int stopped = 0;
    std::function<void()> onPosition;

protected:
    void OnPositionChanged(int position, int length) override {
        positions.emplace_back(position, length);
        if (onPosition) onPosition();
    }
    void OnStopped() override { ++stopped; }
    void OnPlayFailed(const std::string& reason) override { playFailures.push_back(reason); }
};

// Full paths of the temporary files whose names begin with "sou", as a set, so two listings
// compare whatever the directory order. A folder that cannot be opened gives an empty set, not an
// exception.
std::set<std::string> SoundTempFiles() {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folders::UserTempFolder(), error))
        if (entry.path().filename().string().rfind("sou", 0) == 0) names.insert(entry.path().string());
    return names;
}

// Samples [from, to) seconds of a mono 11,025 Hz sound.
std::vector<int16_t> Cut(const std::vector<int16_t>& sound, double from, double to) {
    // Both bounds are clamped to the sound, so a range past its end gives a shorter or empty cut.
    // RelativeError answers 1e9 below 400 samples, so such a cut fails its comparison.
    const size_t a = std::min(sound.size(), size_t(from * 11025));
    const size_t b = std::min(sound.size(), size_t(to * 11025));
    return {sound.begin() + long(a), sound.begin() + long(b)};
}

class AudioPlayRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first because it writes the ALSA configuration and sets TMPDIR; both must stand
        // before the temp folder is listed and a device is opened.
        Rig();
        m_before = SoundTempFiles();
        m_path = (Rig().folder / "dictation.wav").string();
        m_first = Tone(10.0);
        WriteDictation(m_path, GsmDictationFormat(), m_first);
        ASSERT_TRUE(m_recorder.Create());
        m_recorder.SetDeviceNames({"qvcapture", "qvplayback"});
        ASSERT_TRUE(m_recorder.Open(m_path));
    }
    void TearDown() override {
        m_recorder.Close();
        EXPECT_EQ(SoundTempFiles(), m_before) << "no working file is left behind";
        std::error_code error;
        fs::remove(m_path, error);
    }
    int Length() {
        int length = 0;
        m_recorder.GetPosition(nullptr, &length);
        return length;
    }
    int Position() { return m_recorder.GetPosition(nullptr, nullptr); }

    CRecorder m_recorder;
    std::string m_path;
    std::vector<int16_t> m_first;
    std::set<std::string> m_before;
};

TEST_F(AudioPlayRecordTest, ARecordingAtFiveSecondsIsInsertedAndTheRestFollows) {
    EXPECT_EQ(m_recorder.State(), CAudioPlayRecord::kStopped);
    EXPECT_EQ(Position(), Length()) << "a dictation opens at its end";
    // At 880 Hz against the dictation's 440 Hz, the comparisons below can tell new sound from old.
    const std::vector<int16_t> second = Tone(30.0, 11025, 1, 880);
    WriteCaptureSource(second);
    m_recorder.PlayFrom(5000, 0);
    EXPECT_NEAR(Position(), 5000, 30);
    ASSERT_TRUE(m_recorder.StartRecording());
    EXPECT_EQ(m_recorder.State(), CAudioPlayRecord::kRecording);
    // Starting near 5000 ms, reaching 8000 takes about three seconds of new sound, the amount
    // demanded of recorded further down.
    ASSERT_TRUE(PumpUntil([&] { return Position() >= 8000; }));
    int during = 0, lengthDuring = 0;
    m_recorder.GetPosition(&during, &lengthDuring);
    EXPECT_NEAR(lengthDuring - during, 5000, 30) << "the length shown is the position plus the former rest";
    ASSERT_TRUE(m_recorder.Stop());
    EXPECT_EQ(m_recorder.State(), CAudioPlayRecord::kStopped);

    const int length = Length();
    const int recorded = length - 10000;
    ASSERT_GE(recorded, 3000);
    EXPECT_NEAR(Position(), 5000 + recorded, 60) << "the position is the end of the new sound";
    // Already now, before any close, the attached file holds the merged sound.
    EXPECT_EQ(m_recorder.WorkingPath(), m_path);
    const std::vector<int16_t> merged = SoxDecode(m_path);
    EXPECT_NEAR(double(merged.size()) / 11025 * 1000, length, 30);
    const double r = recorded / 1000.0;
    // GSM is lossy, so samples cannot match exactly. Two different tones of equal strength differ
    // by about 1.4 on this scale, the square root of two, well above 0.5.
    EXPECT_LT(RelativeError(Cut(m_first, 0, 5), Cut(merged, 0, 5)), 0.5) << "the first five seconds";
    EXPECT_LT(RelativeError(Cut(second, 0, r - 0.1), Cut(merged, 5, 5 + r - 0.1)), 0.5) << "the new sound";
    // With 3200 ms recorded, 5.1 to 10 s of the old sound is compared with 8.3 to 13.2 s of the
    // merged one. The tenth of a second left out keeps the join itself, which may fall up to a
    // block away, out of the comparison.
    EXPECT_LT(RelativeError(Cut(m_first, 5.1, 10), Cut(merged, 5.1 + r, 10 + r)), 0.5) << "the former rest";
}

TEST_F(AudioPlayRecordTest, DeletingTheRestCutsAtThePositionAndKeepsTheFileWhole) {
    m_recorder.PlayFrom(4000, 0);
    ASSERT_TRUE(m_recorder.DeleteRest());
    EXPECT_NEAR(Length(), 4000, 30);
    EXPECT_EQ(Position(), Length());
    EXPECT_EQ(m_recorder.WorkingPath(), m_path);
    CWaveFile other;
    ASSERT_TRUE(other.OpenRead(m_path)) << "the attached file is complete at once";
    EXPECT_NEAR(other.GetLengthMs(), 4000, 30);
    other.Close();
    EXPECT_LT(RelativeError(Cut(m_first, 0, 4), SoxDecode(m_path)), 0.5);
}

TEST_F(AudioPlayRecordTest, ASeekDuringPlaybackRestartsThere) {
    m_recorder.PlayFrom(0, 0);
    bool asked = false;
    m_recorder.onPosition = [&] {
        // Without the flag, each later position reported during playback would seek again and
        // playback would not reach its end.
        if (!asked && m_recorder.State() == CAudioPlayRecord::kPlaying) {
            asked = true;
            m_recorder.PlayFrom(7000, 0);
        }
    };
    ASSERT_TRUE(m_recorder.Play());
    // Checked before any message is pumped, so a position has to be reported from within Play
    // itself.
    EXPECT_TRUE(asked);
    ASSERT_TRUE(PumpUntil([&] { return m_recorder.stopped == 1; }));
    EXPECT_EQ(m_recorder.State(), CAudioPlayRecord::kStopped);
    EXPECT_EQ(Position(), Length());
    // The device's second run plays from seven seconds on.
    const std::vector<int16_t> played = ReadRaw16(Rig().playbackFile);
    EXPECT_NEAR(double(played.size()) / 11025, 3.0, 0.06);
    // The lag search covers 40 samples, more than the 25 or so of one 440 Hz period, so a shift in
    // phase does not count. The three seconds checked above show where playback began.
    EXPECT_LT(RelativeError(Cut(m_first, 7, 10), played), 0.5);
}

TEST_F(AudioPlayRecordTest, DeletingWhilePlayingStopsFirstThenCutsWherePlaybackStopped) {
    m_recorder.PlayFrom(0, 0);
    bool asked = false;
    m_recorder.onPosition = [&] {
        if (!asked && m_recorder.State() == CAudioPlayRecord::kPlaying) {
            asked = true;
            // False here means postponed, not refused: once the stop has been counted, the length
            // below 10000 shows that the cut was made.
            EXPECT_FALSE(m_recorder.DeleteRest()) << "the deletion waits for the playback end";
        }
    };
    ASSERT_TRUE(m_recorder.Play());
    ASSERT_TRUE(PumpUntil([&] { return m_recorder.stopped == 1; }));
    EXPECT_LT(Length(), 10000);
    EXPECT_EQ(Position(), Length());
    CWaveFile other;
    ASSERT_TRUE(other.OpenRead(m_path));
    EXPECT_EQ(other.GetLengthMs(), Length());
}

TEST_F(AudioPlayRecordTest, PlayWithoutAPlayerOrAtTheEndAnswersFalse) {
    // At the end nothing is queued.
    EXPECT_FALSE(m_recorder.Play());
    EXPECT_EQ(m_recorder.State(), CAudioPlayRecord::kStopped);
    ASSERT_EQ(m_recorder.playFailures.size(), 1u);
    // Leaves the end of the dictation, so that the next Play can fail only because of its device.
    m_recorder.PlayFrom(0, 0);
    m_recorder.SetDeviceNames({"qvcapture", "qvnosuchdevice"});
    EXPECT_FALSE(m_recorder.Play()) << "a player that cannot be opened is no playback";
    EXPECT_EQ(m_recorder.State(), CAudioPlayRecord::kStopped);
    ASSERT_EQ(m_recorder.playFailures.size(), 2u);
    EXPECT_EQ(m_recorder.playFailures[1], "the playback device cannot be opened");
}

TEST_F(AudioPlayRecordTest, SeekingClampsToTheDictation) {
    struct Case {
        int ms, origin, expected;
        bool fromEnd;  // expected counts back from the length
    };
    // The cases share one recorder and run in order: origin 1 counts from the current position, so
    // 1000 reaches 4000 only after the case that seeks to 3000. Origin 0 counts from the start and
    // 2 from the end.
    const Case cases[] = {
        {-5, 0, 0, false}, {3000, 0, 3000, false}, {1000, 1, 4000, false}, {-500, 2, 500, true}, {60000, 0, 0, true}};
    for (const Case& c : cases) {
        m_recorder.PlayFrom(c.ms, c.origin);
        const int expected = c.fromEnd ? Length() - c.expected : c.expected;
        EXPECT_NEAR(Position(), expected, 40) << c.ms << " from " << c.origin;  // a block is 29 ms
    }
}

}  // namespace audioplayrecordtest
