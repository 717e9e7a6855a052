// The local speech engine on speech made by espeak-ng: each phrase of a
// table, spoken into the ALSA file device the engine captures from, gives its
// command; the same sound gives the same commands every run.

#include "reports/dictation/LocalSpeechEngine.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "tests/reports/AudioRig.h"

namespace localspeechenginetest {

// espeak-ng speaks the phrase; sox makes 16 kHz mono samples with half a
// second of silence around it.
std::vector<int16_t> Spoken(const std::string& phrase) {
    const auto wav = audiorig::Rig().folder / "spoken.wav";
    const auto raw = audiorig::Rig().folder / "spoken.raw";
    const std::string made = audiorig::Run("espeak-ng -w " + wav.string() + " \"" + phrase + "\" 2>&1");
    EXPECT_EQ(made.rfind("failed", 0), std::string::npos) << made;
    const std::string converted = audiorig::Run("sox " + wav.string() + " -r 16000 -c 1 -b 16 -e signed -t raw " +
                                                raw.string() + " pad 0.5 0.5 2>&1");
    EXPECT_EQ(converted.rfind("failed", 0), std::string::npos) << converted;
    return audiorig::ReadRaw16(raw);
}

std::vector<SVoiceCommand> ExportedCommands() { return ReadDictationCommandFile(DictationCommandFileText()); }

TEST(CommandRecogniser, ThePhrasesOfTheCommandFileGiveTheirCommands) {
    const char* phrases[] = {"next frame", "set state read", "previous frame", "approve", "invert image", "record stop"};
    std::vector<std::vector<int16_t>> spoken;
    for (const char* phrase : phrases) spoken.push_back(Spoken(phrase));
    // Two runs, each with an engine of its own (the decoder adapts to the
    // speaker as it goes): the same sound gives the same commands.
    std::vector<std::string> runs[2];
    for (std::vector<std::string>& heard : runs) {
        CCommandRecogniser recogniser;
        std::string reason;
        ASSERT_TRUE(recogniser.Init(ExportedCommands(), &reason)) << reason;
        // Phrases with words the dictionary lacks ("hashmarks") are left out.
        for (const SVoiceCommand& c : recogniser.Listened()) EXPECT_EQ(c.phrase.find("hashmarks"), std::string::npos);
        for (const std::vector<int16_t>& samples : spoken) {
            const size_t before = heard.size();
            // Fed in device-sized chunks, as the engine's thread does.
            for (size_t at = 0; at < samples.size(); at += 1600)
                recogniser.Feed(samples.data() + at, std::min<size_t>(1600, samples.size() - at),
                                [&](const SVoiceCommand& c) { heard.push_back(c.text); });
            recogniser.Finish([&](const SVoiceCommand& c) { heard.push_back(c.text); });
            if (heard.size() == before) heard.push_back("(nothing)");
        }
    }
    EXPECT_EQ(runs[0], runs[1]) << "the same sound, the same commands";
    const std::vector<SVoiceCommand> exported = ExportedCommands();
    ASSERT_EQ(runs[0].size(), std::size(phrases)) << "one command a phrase";
    for (size_t i = 0; i < std::size(phrases); ++i) {
        SCOPED_TRACE(phrases[i]);
        for (const SVoiceCommand& c : exported) {
            if (c.phrase == phrases[i]) {
                EXPECT_EQ(runs[0][i], c.text);
            }
        }
    }
}

TEST(LocalSpeechEngine, SpeechOnTheCaptureDeviceReachesTheViewerSideAsItsCommandText) {
    audiorig::Rig();
    audiorig::WriteCaptureSource(Spoken("set state read"));
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> heard;
    CLocalSpeechEngine engine;
    std::string reason;
    ASSERT_TRUE(engine.Start(ExportedCommands(), "qvcapture",
                             [&](const SVoiceCommand& c) {
                                 std::lock_guard<std::mutex> hold(lock);
                                 heard.push_back(c.phrase);
                                 changed.notify_all();
                             },
                             &reason))
        << reason;
    {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait_for(hold, std::chrono::seconds(30), [&] { return !heard.empty(); });
    }
    engine.Stop();
    std::string all;
    for (const std::string& h : heard) all += "[" + h + "]";
    ASSERT_EQ(heard.size(), 1u) << all;
    EXPECT_EQ(heard[0], "set state read");
    EXPECT_FALSE(CLocalSpeechEngine().Start(ExportedCommands(), "qvnosuchdevice", {}, &reason));
    EXPECT_FALSE(reason.empty());
}

}  // namespace localspeechenginetest
