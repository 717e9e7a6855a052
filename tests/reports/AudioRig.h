#pragma once
// The sound rig of the dictation tests: ALSA's file and null devices from a
// configuration written once per program (capture reads a file the test
// writes, playback writes one it reads), sox as the tone maker and the GSM
// reference, and small helpers over both.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "dicom/WaveFile.h"
#include "platform/MessageQueue.h"
#include "reports/dictation/GsmCodec.h"

namespace audiorig {


namespace fs = std::filesystem;

// One folder and one ALSA configuration for the whole program: ALSA reads
// its configuration once.
struct SAlsaRig {
    fs::path folder;
    fs::path captureFile, playbackFile;
    // A playback device whose file keeps what every opening played (the
    // microphone's short sounds, each played on a device of its own).
    fs::path soundsFile;
};

inline SAlsaRig& Rig() {
    static std::string* removeAtExit = nullptr;
    static SAlsaRig rig = [] {
        SAlsaRig r;
        char pattern[] = "/tmp/qvaudioXXXXXX";
        if (!::mkdtemp(pattern)) std::abort();
        r.folder = pattern;
        r.captureFile = r.folder / "capture.raw";
        r.playbackFile = r.folder / "playback.raw";
        r.soundsFile = r.folder / "sounds.raw";
        std::ofstream(r.captureFile).close();
        std::ofstream conf(r.folder / "asound.conf");
        conf << "pcm.qvnull { type null }\n"
             << "pcm.qvcapture { type file slave.pcm \"qvnull\" file \"/dev/null\" infile \""
             << r.captureFile.string() << "\" format \"raw\" }\n"
             << "pcm.qvplayback { type file slave.pcm \"qvnull\" file \"" << r.playbackFile.string()
             << "\" format \"raw\" }\n"
             << "pcm.qvsounds { type file slave.pcm \"qvnull\" file \"|cat >> " << r.soundsFile.string()
             << "\" format \"raw\" }\n";
        conf.close();
        ::setenv("ALSA_CONFIG_PATH", (r.folder / "asound.conf").c_str(), 1);
        // Working dictation files of this program stay apart from those of
        // tests running beside it.
        ::setenv("TMPDIR", r.folder.c_str(), 1);
        // The folder goes with the test program (its name outlives the rig).
        removeAtExit = new std::string(r.folder.string());
        std::atexit([] {
            std::error_code error;
            fs::remove_all(*removeAtExit, error);
        });
        return r;
    }();
    return rig;
}

inline std::string Run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    const int status = ::pclose(pipe);
    return status == 0 ? out : std::string("failed: ") + command;
}

inline std::vector<int16_t> ReadRaw16(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// sox makes the tone: 16-bit signed raw at the rate and channels given.
inline std::vector<int16_t> Tone(double seconds, unsigned rate = 11025, unsigned channels = 1, int hertz = 440) {
    const fs::path out = Rig().folder / "tone.raw";
    const std::string result = Run("sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) +
                                   " -b 16 -e signed -t raw " + out.string() + " synth " + std::to_string(seconds) +
                                   " sine " + std::to_string(hertz) + " vol 0.5 2>&1");
    EXPECT_EQ(result.rfind("failed", 0), std::string::npos) << result;
    return ReadRaw16(out);
}

// sox decodes a WAVE file into 16-bit mono raw samples at its own rate.
inline std::vector<int16_t> SoxDecode(const std::string& wav) {
    const fs::path out = Rig().folder / "decoded.raw";
    const std::string result = Run("sox " + wav + " -t raw -e signed -b 16 " + out.string() + " 2>&1");
    EXPECT_EQ(result.rfind("failed", 0), std::string::npos) << result;
    return ReadRaw16(out);
}

// The error of b against a, relative to a's strength, at the best small lag.
inline double RelativeError(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    const size_t n = std::min(a.size(), b.size());
    if (n < 400) return 1e9;
    double best = 1e9;
    for (int lag = 0; lag <= 40; ++lag) {
        double diff = 0, power = 0;
        for (size_t i = 200; i + size_t(lag) < n - 200; ++i) {
            const double d = double(a[i]) - double(b[i + size_t(lag)]);
            diff += d * d;
            power += double(a[i]) * a[i];
        }
        best = std::min(best, std::sqrt(diff / std::max(power, 1.0)));
    }
    return best;
}

inline void WriteCaptureSource(const std::vector<int16_t>& samples) {
    std::ofstream out(Rig().captureFile, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * 2));
}

// The paced test device of the audio streams, while it lives: capture
// delivers the frames of a WAV file sox makes from `samples` (16-bit mono
// at `rate`), then silence, and playback sounds into `playbackFile`, both at
// the steady clock's pace, where ALSA's file devices move every frame at
// once.
struct SPacedDevice {
    fs::path captureWave, playbackFile;
    SPacedDevice(const std::vector<int16_t>& samples, unsigned rate = 11025)
        : captureWave(Rig().folder / "paced-capture.wav"), playbackFile(Rig().folder / "paced-playback.raw") {
        const fs::path raw = Rig().folder / "paced-capture.raw";
        std::ofstream(raw, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * 2));
        const std::string made = Run("sox -r " + std::to_string(rate) + " -c 1 -b 16 -e signed -t raw " + raw.string() +
                                     " " + captureWave.string() + " 2>&1");
        EXPECT_EQ(made.rfind("failed", 0), std::string::npos) << made;
        ::setenv("QV_TEST_AUDIO_CAPTURE", captureWave.c_str(), 1);
        ::setenv("QV_TEST_AUDIO_PLAYBACK", playbackFile.c_str(), 1);
    }
    ~SPacedDevice() {
        ::unsetenv("QV_TEST_AUDIO_CAPTURE");
        ::unsetenv("QV_TEST_AUDIO_PLAYBACK");
    }
    SPacedDevice(const SPacedDevice&) = delete;
    SPacedDevice& operator=(const SPacedDevice&) = delete;
};

// Runs the thread's messages until done() (at most 20 s of real time).
inline bool PumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        MSG msg;
        while (!done() && ::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessage(&msg);
        if (done()) break;
        if (std::chrono::steady_clock::now() > deadline) return false;
        ::WaitMessageTimeout(50);
    }
    return true;
}

inline SWaveFormat Pcm(unsigned rate, unsigned channels, unsigned bits) {
    SWaveFormat f;
    f.formatTag = 1;
    f.channels = uint16_t(channels);
    f.samplesPerSec = rate;
    f.blockAlign = uint16_t(channels * bits / 8);
    f.avgBytesPerSec = rate * f.blockAlign;
    f.bitsPerSample = uint16_t(bits);
    return f;
}

// Writes samples (16-bit) into a new dictation file of the format.
inline void WriteDictation(const std::string& path, const SWaveFormat& format, const std::vector<int16_t>& samples) {
    CWaveFile file;
    ASSERT_TRUE(file.Create(path, format));
    if (IsGsmFormat(format)) {
        CGsmEncoder encoder;
        std::vector<uint8_t> blocks;
        encoder.Encode(samples.data(), samples.size(), blocks);
        file.Write(blocks.data(), int(blocks.size()));
    } else if (format.bitsPerSample == 8) {
        std::vector<uint8_t> bytes(samples.size());
        for (size_t i = 0; i < samples.size(); ++i) bytes[i] = uint8_t((samples[i] >> 8) + 128);
        file.Write(bytes.data(), int(bytes.size()));
    } else {
        file.Write(samples.data(), int(samples.size() * 2));
    }
    file.Close();
}

}  // namespace audiorig
