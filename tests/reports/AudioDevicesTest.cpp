// The dictation devices on ALSA devices a test can read: capture takes its
// sound from a file the test wrote (a tone made by sox), playback writes a
// file the test reads, both over the null device, so no sound card is needed.
// sox is the reference for GSM 6.10 in WAVE files.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "dicom/StudyReport.h"
#include "dicom/WaveFile.h"
#include "platform/MessageQueue.h"
#include "reports/dictation/AudioDevices.h"
#include "reports/dictation/GsmCodec.h"
#include "tests/reports/AudioRig.h"

namespace audiodevicestest {

using namespace audiorig;
namespace fs = std::filesystem;

// Stores each event and then runs the test's hook, so a hook already finds the new level in the
// list. An empty hook is skipped.
struct SListener : IAudioDeviceListener {
    void OnInputLevel(int level) override {
        levels.push_back(level);
        if (onLevel) onLevel();
    }
    void OnBuffersChanged() override {
        if (onBuffers) onBuffers();
    }
    void OnRecordingWriteFailed(const std::string& path) override { failed = path; }
    std::vector<int> levels;
    std::string failed;
    std::function<void()> onLevel, onBuffers;
};

// Catches the messages the devices would show to the user; the other host calls have no effect
// here.
struct SMessages : IStudyReportHost {
    void ShowMessage(const std::string& text, const std::string&) override { shown.push_back(text); }
    std::string ApplicationTitle() override { return "qvstation"; }
    void CopyPanelFields(CDcvStudy&) override {}
    void RefreshPanel(CDcvStudy&) override {}
    void StopPlayer(CDcvStudy&, int32_t) override {}
    void ReportChanged(CDcvStudy&) override {}
    void UpdateReportCommandStates() override {}
    std::vector<std::string> shown;
};

class CPlayer : public CAudioPlay {
public:
    // Counts over the life of the player, so a test that plays twice with one player waits for 2
    // the second time.
    int stopped = 0;

protected:
    void OnStopped() override { ++stopped; }
};

class AudioDevicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        Rig();
        // The host is set for the whole process and points into this fixture, so TearDown has to
        // take it back before m_messages is gone.
        SetStudyReportHost(&m_messages);
    }
    void TearDown() override {
        SetStudyReportHost(nullptr);
        std::error_code error;
        for (const auto& name : m_made) fs::remove(name, error);
    }
    std::string Path(const std::string& name) {
        // The name is noted before the file exists. A name used twice is listed twice, and the
        // second removal fails quietly through the error code.
        m_made.push_back((Rig().folder / name).string());
        return m_made.back();
    }
    SMessages m_messages;
    std::vector<std::string> m_made;
};

TEST(AudioBufferPlan, AFifthOfASecondInWholeBlocksForTenSeconds) {
    struct Case {
        SWaveFormat format;
        int size, count;
    };
    SWaveFormat tiny = Pcm(11025, 1, 8);
    tiny.avgBytesPerSec = 4;  // a fifth of it is nothing
    SWaveFormat fast = Pcm(11025, 1, 8);
    // A fifth would be 200000 bytes, so the upper limit of 65536 applies. Ten seconds are then
    // 10000000 / 65536 = 152.6 buffers, rounded up to 153.
    fast.avgBytesPerSec = 1000000;
    // Size is a fifth of the byte rate, rounded up to whole blocks: 11025 / 5 = 2205 and 176400 /
    // 5 = 35280. A size of nothing becomes 1024, and the count does not go below 2, though 40
    // bytes for ten seconds would fit into one buffer.
    const Case cases[] = {
        {GsmDictationFormat(), 455, 50},  // 7 blocks of 65 bytes
        {Pcm(11025, 1, 8), 2205, 50},
        {Pcm(44100, 2, 16), 35280, 50},
        {tiny, 1024, 2},
        {fast, 65536, 153},
    };
    for (const Case& c : cases) {
        const SRecordBuffers plan = RecordBufferPlan(c.format);
        EXPECT_EQ(plan.size, c.size) << c.format.avgBytesPerSec;
        EXPECT_EQ(plan.count, c.count) << c.format.avgBytesPerSec;
    }
}

TEST(AudioBufferPlan, TheLevelIsTheSquareRootOfTheLargestSwing) {
    std::vector<int16_t> silence(1000, 0), full(1000, 0);
    // Both extremes are present, as the lowest value lies 128 steps of 256 from the centre and
    // gives the full level of 128.
    for (size_t i = 0; i < full.size(); ++i) full[i] = i % 2 ? 32767 : -32768;
    // The swing of 32 is multiplied by 128 before the root: 32 * 128 = 4096, whose root is 64. A
    // quarter of the range thus shows as half the level.
    std::vector<int16_t> quarter(1000, 32 * 256);  // 32 of 128 above the centre
    EXPECT_EQ(MeasureInputLevel(silence.data(), silence.size()), 0);
    EXPECT_EQ(MeasureInputLevel(full.data(), full.size()), 128);
    EXPECT_EQ(MeasureInputLevel(quarter.data(), quarter.size()), 64);
}

TEST_F(AudioDevicesTest, GsmDictationsDecodeAsSoxDecodesThem) {
    const std::vector<int16_t> tone = Tone(2.0);
    const std::string path = Path("gsm.wav");
    WriteDictation(path, GsmDictationFormat(), tone);
    CWaveFile file;
    ASSERT_TRUE(file.OpenRead(path));
    // 2 s are 22050 samples, which make 68 whole blocks of 320 and so 4420 bytes; the 290 samples
    // left over are not written. Dividing first is what drops them.
    EXPECT_EQ(file.GetDataLength(), int(tone.size() / kGsmBlockSamples) * kGsmBlockBytes);
    file.Seek(0, 0);
    std::vector<uint8_t> bytes(size_t(file.GetDataLength()));
    ASSERT_EQ(file.Read(bytes.data(), int(bytes.size())), int(bytes.size()));
    std::vector<int16_t> ours;
    CGsmDecoder decoder;
    EXPECT_EQ(decoder.Decode(bytes.data(), bytes.size() + 30, ours), bytes.size() / kGsmBlockBytes)
        << "a part block at the end is left alone";
    const std::vector<int16_t> sox = SoxDecode(path);
    ASSERT_EQ(ours.size(), sox.size());
    // Decoding is exactly defined, so every sample has to match sox. The comparison with the tone
    // below is loose because GSM coding itself loses detail.
    EXPECT_EQ(ours, sox);
    EXPECT_LT(RelativeError(tone, ours), 0.5);
}

TEST_F(AudioDevicesTest, RecordingFillsTheFileWithTheCapturedSoundInEachFormat) {
    struct Case {
        const char* name;
        SWaveFormat format;
        // The permitted error follows the format's own loss: large for GSM, small for the rounding
        // to 8 bits, next to nothing for 16 bits.
        double maxError;
    };
    const Case cases[] = {
        {"gsm", GsmDictationFormat(), 0.5},
        {"pcm8", Pcm(11025, 1, 8), 0.05},
        {"pcm16", Pcm(11025, 1, 16), 0.001},
    };
    // Longer than the recording: past its end the file device gives stale
    // bytes, not silence.
    const std::vector<int16_t> tone = Tone(30.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each format, so that each recording is compared with the tone from its
        // first sample.
        WriteCaptureSource(tone);
        const std::string path = Path(std::string(c.name) + ".wav");
        CWaveFile target;
        ASSERT_TRUE(target.Create(path, c.format));
        auto recorder = CAudioRecordFile::Create();
        ASSERT_TRUE(recorder);
        SListener listener;
        recorder->SetListener(&listener);
        recorder->SetDeviceName("qvcapture");
        // Listener, device and target are all set before Open and Start, since sound and levels
        // may arrive as soon as the device runs.
        recorder->SetTarget(&target);
        ASSERT_TRUE(recorder->Open(c.format));
        ASSERT_TRUE(recorder->Start());
        EXPECT_TRUE(recorder->IsRecording());
        ASSERT_TRUE(PumpUntil([&] { return recorder->GetDevicePositionMs() >= 3000; }));
        recorder->Stop();
        EXPECT_FALSE(recorder->IsRecording());
        // Taken after the stop, when the count no longer grows, so it can be compared with the
        // length of the file.
        const int64_t frames = recorder->CapturedFrames();
        EXPECT_TRUE(recorder->Close());
        target.Close();
        ASSERT_FALSE(listener.levels.empty());
        EXPECT_GT(*std::max_element(listener.levels.begin(), listener.levels.end()), 64) << "a tone at half scale";
        // The stop sends a last level of zero, which lets a level meter fall back instead of
        // staying at the last sound.
        EXPECT_EQ(listener.levels.back(), 0);

        CWaveFile check;
        ASSERT_TRUE(check.OpenRead(path));
        // GSM counts whole blocks only: 35000 frames give 109 blocks and 7085 bytes, and the
        // remaining 120 frames are dropped. PCM keeps every frame at its block size, one or two
        // bytes here.
        const int64_t expected = IsGsmFormat(c.format) ? frames / kGsmBlockSamples * kGsmBlockBytes
                                                       : frames * c.format.blockAlign;
        EXPECT_EQ(check.GetDataLength(), expected) << "every whole block, nothing lost between buffers";
        check.Close();
        const std::vector<int16_t> decoded = SoxDecode(path);
        ASSERT_GE(decoded.size(), 3u * 11025);
        // The tone has to be the longer of the two, or the end of the recording would have nothing
        // to be compared with.
        ASSERT_LT(decoded.size(), tone.size());
        EXPECT_LT(RelativeError(tone, decoded), c.maxError);
    }
}

// The tests' paced device: a recording takes the time it holds and plays
// back in that time, where ALSA's file device hands over a whole file (and
// endless stale frames after it) at once.
TEST_F(AudioDevicesTest, ThePacedTestDeviceRecordsAndPlaysAtTheClocksPace) {
    using Clock = std::chrono::steady_clock;
    const std::vector<int16_t> tone = Tone(3.0);
    // Stays alive for both halves of the test, because the playback is read from this device's own
    // file at the end.
    SPacedDevice device(tone);
    const std::string path = Path("paced.wav");
    CWaveFile target;
    ASSERT_TRUE(target.Create(path, Pcm(11025, 1, 16)));
    auto recorder = CAudioRecordFile::Create();
    ASSERT_TRUE(recorder);
    SListener listener;
    recorder->SetListener(&listener);
    recorder->SetDeviceName("no such device: the environment chooses the test device");
    recorder->SetTarget(&target);
    ASSERT_TRUE(recorder->Open(Pcm(11025, 1, 16)));
    // The clock is read before Start, so the measured time cannot come out shorter than the
    // device's run. A steady clock is not moved by changes of the system time.
    const auto started = Clock::now();
    ASSERT_TRUE(recorder->Start());
    ASSERT_TRUE(PumpUntil([&] { return recorder->GetDevicePositionMs() >= 1500; }));
    const double recordingSeconds = std::chrono::duration<double>(Clock::now() - started).count();
    recorder->Stop();
    const int64_t frames = recorder->CapturedFrames();
    EXPECT_TRUE(recorder->Close());
    target.Close();
    // Never ahead of the clock: what was captured took at least its time.
    EXPECT_GE(recordingSeconds + 0.05, double(frames) / 11025) << frames << " frames";
    // In whole numbers 1500 ms are 16537 frames, the half frame being cut off.
    EXPECT_GE(frames, 1500 * 11025 / 1000);
    ASSERT_FALSE(listener.levels.empty());
    EXPECT_GT(*std::max_element(listener.levels.begin(), listener.levels.end()), 64) << "a tone at half scale";
    const std::vector<int16_t> recorded = SoxDecode(path);
    // One 16-bit mono sample is one frame, so the two counts have to agree exactly.
    ASSERT_EQ(int64_t(recorded.size()), frames);
    EXPECT_LT(RelativeError(tone, recorded), 0.001) << "the file's frames, in order";

    // Played back: the device sounds it in its own time into its file.
    CWaveFile file;
    ASSERT_TRUE(file.OpenRead(path));
    file.Seek(0, 0);
    CPlayer player;
    player.SetDeviceName("qvplayback");
    ASSERT_TRUE(player.Open(Pcm(11025, 1, 16)));
    const auto playing = Clock::now();
    ASSERT_TRUE(player.Start(file));
    ASSERT_TRUE(PumpUntil([&] { return player.stopped == 1; }));
    const double playSeconds = std::chrono::duration<double>(Clock::now() - playing).count();
    EXPECT_GE(playSeconds + 0.05, double(frames) / 11025);
    const std::vector<int16_t> played = ReadRaw16(device.playbackFile);
    // The format is the device's own, so nothing is converted and the samples come back unchanged.
    EXPECT_EQ(played, recorded);
}

TEST_F(AudioDevicesTest, AWriteErrorStopsTheRecordingAndKeepsACompleteFile) {
    WriteCaptureSource(Tone(3.0));
    const std::string path = Path("full.wav");
    CWaveFile target;
    ASSERT_TRUE(target.Create(path, GsmDictationFormat()));
    auto recorder = CAudioRecordFile::Create();
    SListener listener;
    recorder->SetListener(&listener);
    recorder->SetDeviceName("qvcapture");
    recorder->SetTarget(&target);
    ASSERT_TRUE(recorder->Open(GsmDictationFormat()));
    // Files of this process may grow to 4 KiB: the recording's 6.7 KB do not fit.
    const auto old = ::signal(SIGXFSZ, SIG_IGN);
    // The old limits are kept to be put back, since they hold for the whole process and would
    // otherwise reach the tests that follow.
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Just the soft limit is lowered; the hard limit stays, so an ordinary process may raise the
    // soft one again. With the signal ignored, a write past the limit returns an error instead of
    // ending the process.
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
    ASSERT_TRUE(recorder->Start());
    // The result is kept and asserted after the limit and the signal handler are restored, because
    // a failed ASSERT leaves the function at once.
    const bool ended = PumpUntil([&] { return !listener.failed.empty(); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, old);
    ASSERT_TRUE(ended);
    EXPECT_EQ(listener.failed, path);
    EXPECT_FALSE(recorder->IsRecording()) << "the device does not run on into nothing";
    // The recorder itself closes the target on the error; the test has not called Close on either
    // of them.
    EXPECT_FALSE(target.IsOpen());
    CWaveFile check;
    ASSERT_TRUE(check.OpenRead(path));
    EXPECT_GT(check.GetDataLength(), 0);
    // A part block from the failed write must not remain, as a GSM decoder can use whole blocks
    // only.
    EXPECT_EQ(check.GetDataLength() % kGsmBlockBytes, 0);
    EXPECT_LE(check.GetDataLength() + 70, 4096);
    check.Close();
    EXPECT_FALSE(SoxDecode(path).empty()) << "sox reads what was kept";
}

TEST_F(AudioDevicesTest, PlaybackSendsTheFileToTheDeviceConvertedFromItsFormat) {
    struct Case {
        const char* name;
        SWaveFormat format;
        unsigned channels;
    };
    const Case cases[] = {
        {"gsm", GsmDictationFormat(), 1},
        {"pcm8 stereo 22 kHz", Pcm(22050, 2, 8), 2},
        {"pcm16 mono", Pcm(11025, 1, 16), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int16_t> tone = Tone(2.5, c.format.samplesPerSec, c.channels);
        const std::string path = Path("play.wav");
        WriteDictation(path, c.format, tone);
        CWaveFile file;
        ASSERT_TRUE(file.OpenRead(path));
        file.Seek(0, 0);
        // A new player for each format, so its count of stops begins at zero again.
        CPlayer player;
        player.SetDeviceName("qvplayback");
        ASSERT_TRUE(player.Open(c.format));
        ASSERT_TRUE(player.Start(file));
        ASSERT_TRUE(PumpUntil([&] { return player.stopped == 1; }));
        // The player closes its device by itself at the end of the file.
        EXPECT_FALSE(player.IsOpen());
        EXPECT_EQ(file.GetPosition(), file.GetDataLength());
        const std::vector<int16_t> played = ReadRaw16(Rig().playbackFile);
        // GSM differs from the tone by its coding, so the reference is what sox decodes. PCM can
        // be compared with the tone itself, with room for the rounding to 8 bits.
        if (IsGsmFormat(c.format)) {
            EXPECT_EQ(played, SoxDecode(path));
        } else {
            ASSERT_EQ(played.size(), tone.size());
            EXPECT_LT(RelativeError(tone, played), c.format.bitsPerSample == 8 ? 0.05 : 0.0001);
        }
    }
}

TEST_F(AudioDevicesTest, TempoTwoPlaysInHalfTheTimeAndAStopLeavesTheFileTwiceAsFarOn) {
    const std::vector<int16_t> tone = Tone(12.0);
    const std::string path = Path("tempo.wav");
    const SWaveFormat format = GsmDictationFormat();
    WriteDictation(path, format, tone);
    CWaveFile file;
    ASSERT_TRUE(file.OpenRead(path));

    // The whole file at 2.0: half as many samples reach the device.
    file.Seek(0, 0);
    CPlayer player;
    player.SetDeviceName("qvplayback");
    // The tempo is set once and holds for the second playback too, after the device has been
    // closed and opened again.
    player.SetTempo(2.0f);
    ASSERT_TRUE(player.Open(format));
    ASSERT_TRUE(player.Start(file));
    ASSERT_TRUE(PumpUntil([&] { return player.stopped == 1; }));
    const size_t whole = ReadRaw16(Rig().playbackFile).size();
    const size_t decoded = size_t(file.GetDataLength() / kGsmBlockBytes) * kGsmBlockSamples;
    // 12 s make 413 whole blocks or 132160 samples, so about 66080 are expected at the device,
    // give or take two blocks.
    EXPECT_NEAR(double(whole), decoded / 2.0, 2 * kGsmBlockSamples);

    // A stop after 4 s of device output leaves the file 8 s after its start.
    ASSERT_TRUE(file.Seek(format.avgBytesPerSec * 1, 0));
    // Read back instead of reusing the argument, as the seek may land on a block's edge and not on
    // the byte asked for.
    const int start = file.GetPosition();
    ASSERT_TRUE(player.Open(format));
    int64_t framesAtStop = -1;
    SListener listener;
    player.SetListener(&listener);
    listener.onBuffers = [&] {
        // The hook runs at every change of the buffers. The first stop frame also serves as the
        // mark that the stop was made, and it is set before Stop so that a call from within Stop
        // does nothing.
        if (framesAtStop < 0 && player.IsOpen() && player.DeviceFrames() >= 4 * 11025) {
            framesAtStop = player.DeviceFrames();
            // At tempo 2 each frame of the device stands for two samples of the file: 44100 frames
            // are 4 s of sound out and a position of 8000 ms.
            EXPECT_NEAR(player.GetPositionMs(), framesAtStop * 2000.0 / 11025, 1.0);
            player.Stop();
        }
    };
    ASSERT_TRUE(player.Start(file));
    ASSERT_TRUE(PumpUntil([&] { return player.stopped == 2; }));
    ASSERT_GE(framesAtStop, 4 * 11025);
    const double seconds = framesAtStop * 2.0 / 11025;
    // The expected place is counted from the actual start, with the device's time doubled, and
    // brought to a block's edge as the file's own positions are.
    const int expected = file.Align(start + int(seconds * format.avgBytesPerSec));
    EXPECT_NEAR(file.GetPosition(), expected, kGsmBlockBytes);
    // The 1000 takes off the second skipped before the start. A block lasts 29 ms, so 40 ms leaves
    // room for a little more than one.
    EXPECT_NEAR(file.GetPositionMs() - 1000, seconds * 1000, 40);
}

TEST_F(AudioDevicesTest, AMissingInputDeviceIsSaidAndNothingOpens) {
    auto recorder = CAudioRecordFile::Create();
    recorder->SetDeviceName("qvnosuchdevice");
    EXPECT_FALSE(recorder->Open(GsmDictationFormat()));
    EXPECT_FALSE(recorder->IsOpen());
    // Checked before the player is tried, so the one message is certain to come from the recorder.
    ASSERT_EQ(m_messages.shown.size(), 1u);
    EXPECT_EQ(m_messages.shown[0], "Audio input device not found.");
    CPlayer player;
    player.SetDeviceName("qvnosuchdevice");
    EXPECT_FALSE(player.Open(GsmDictationFormat()));
    SWaveFormat odd = Pcm(11025, 1, 8);
    odd.formatTag = 0x55;  // a format no one decodes here
    // The device is a working one again, so this refusal can come from the format alone.
    player.SetDeviceName("qvplayback");
    EXPECT_FALSE(player.Open(odd));
}

}  // namespace audiodevicestest
