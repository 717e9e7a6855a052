// A 10-minute dictation (GSM 6.10 in WAVE, 11,025 Hz) as the recorder and
// player handle it, each beside the tool a user would reach for, in one run:
// - decoding the whole file through the player's decoder (read in the
//   recorder's chunks, then the GSM decoder) beside `sox` decoding the same
//   file to 16-bit samples;
// - playback at tempo 1.5 over the decoded sound through the player's
//   stretch (SoundTouch, its settings) beside `soundstretch -tempo=50` on the
//   same sound as a 16-bit PCM file;
// - an insert at 5 minutes as the recorder makes it (the sound up to the
//   position copied into a new file, then the rest after it) beside `cp` of
//   the file.
// The tools run as processes, so their figures include a process start
// (about a millisecond); the files live in a private temporary folder.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dicom/WaveFile.h"
#include "reports/dictation/AudioDevices.h"
#include "reports/dictation/GsmCodec.h"

namespace {

constexpr int kRate = 11025;
constexpr int kSeconds = 600;

struct SFiles {
    std::filesystem::path folder, gsm, pcm;
    bool ok = false;
};

// Speech-like sound: a voiced tone whose pitch and loudness wander, with a
// little noise, so the codec and the stretch do their usual work.
std::vector<int16_t> Sound() {
    std::vector<int16_t> samples(static_cast<size_t>(kRate) * kSeconds);
    uint32_t noise = 12345;
    double phase = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) / kRate;
        phase += 2 * M_PI * (140 + 40 * std::sin(2 * M_PI * 0.7 * t)) / kRate;
        noise = noise * 1664525u + 1013904223u;
        const double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 3.1 * t);
        const double v = 9000 * envelope * (std::sin(phase) + 0.4 * std::sin(3 * phase)) +
                         300.0 * (int32_t(noise >> 16) - 32768) / 32768.0;
        samples[i] = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
    }
    return samples;
}

const SFiles& Files() {
    static const SFiles files = [] {
        SFiles f;
        char pattern[] = "/tmp/qv_bench_dictation_XXXXXX";
        if (!::mkdtemp(pattern)) return f;
        f.folder = pattern;
        f.gsm = f.folder / "dictation.wav";
        f.pcm = f.folder / "dictation-pcm.wav";
        const std::vector<int16_t> sound = Sound();
        CGsmEncoder encoder;
        std::vector<uint8_t> blocks;
        encoder.Encode(sound.data(), sound.size(), blocks);
        encoder.Flush(blocks);
        CWaveFile file;
        if (!file.Create(f.gsm.string(), GsmDictationFormat())) return f;
        file.Write(blocks.data(), int(blocks.size()));
        file.Close();
        const std::string convert = "sox -q '" + f.gsm.string() + "' -e signed -b 16 '" + f.pcm.string() + "'";
        f.ok = std::system(convert.c_str()) == 0;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(Files().folder, ec);
        });
        return f;
    }();
    return files;
}

bool Ready(benchmark::State& state) {
    if (Files().ok) return true;
    state.SkipWithError("the dictation files could not be made (sox missing?)");
    return false;
}

bool Run(benchmark::State& state, const std::string& command) {
    if (std::system(command.c_str()) == 0) return true;
    state.SkipWithError(("failed: " + command).c_str());
    return false;
}

std::vector<int16_t> DecodeFile(const std::string& path) {
    std::vector<int16_t> samples;
    CWaveFile file;
    if (!file.OpenRead(path)) return samples;
    file.Seek(0, 0);  // a file opens at its end, where a recording goes on
    samples.reserve(size_t(file.GetDataLength()) / kGsmBlockBytes * kGsmBlockSamples);
    CGsmDecoder decoder;
    std::vector<uint8_t> chunk(size_t(kGsmBlockBytes) * 1008);
    for (;;) {
        const int got = file.Read(chunk.data(), int(chunk.size()));
        if (got <= 0) break;
        decoder.Decode(chunk.data(), size_t(got), samples);
    }
    return samples;
}

void BM_DecodeOurs(benchmark::State& state) {
    if (!Ready(state)) return;
    size_t count = 0;
    for (auto _ : state) {
        const std::vector<int16_t> samples = DecodeFile(Files().gsm.string());
        count = samples.size();
        benchmark::DoNotOptimize(samples.data());
    }
    state.counters["seconds"] = double(count) / kRate;
}

void BM_DecodeSox(benchmark::State& state) {
    if (!Ready(state)) return;
    const std::string command = "sox -q '" + Files().gsm.string() + "' -e signed -b 16 -t raw /dev/null";
    for (auto _ : state)
        if (!Run(state, command)) return;
}

void BM_Tempo15Ours(benchmark::State& state) {
    if (!Ready(state)) return;
    const std::vector<int16_t> sound = DecodeFile(Files().gsm.string());
    size_t out = 0;
    for (auto _ : state) {
        CTempoStretch stretch(kRate, 1, 1.5f);
        out = 0;
        // The player's portions: about a tenth of a second each.
        constexpr size_t kPortion = 1103;
        std::vector<int16_t> part;
        for (size_t at = 0; at < sound.size(); at += kPortion) {
            part.assign(sound.begin() + long(at), sound.begin() + long(std::min(sound.size(), at + kPortion)));
            stretch.Process(part, at + kPortion >= sound.size());
            out += part.size();
        }
        benchmark::DoNotOptimize(out);
    }
    state.counters["out_seconds"] = double(out) / kRate;
}

void BM_Tempo15Soundstretch(benchmark::State& state) {
    if (!Ready(state)) return;
    const std::string command = "soundstretch '" + Files().pcm.string() + "' '" +
                                (Files().folder / "stretched.wav").string() + "' -tempo=50 > /dev/null 2>&1";
    for (auto _ : state)
        if (!Run(state, command)) return;
}

void BM_InsertAtFiveMinutesOurs(benchmark::State& state) {
    if (!Ready(state)) return;
    const std::string copy = (Files().folder / "inserted.wav").string();
    for (auto _ : state) {
        CWaveFile current, spare;
        if (!current.OpenRead(Files().gsm.string()) || !spare.Create(copy, GsmDictationFormat())) {
            state.SkipWithError("the files cannot be opened");
            return;
        }
        const int prefix = current.Align(int(int64_t(current.Format()->avgBytesPerSec) * 300));
        current.Seek(0, 0);
        current.CopyBytesTo(spare, prefix);
        current.CopyRestTo(spare);
        spare.Close();
        current.Close();
    }
}

void BM_InsertAtFiveMinutesCp(benchmark::State& state) {
    if (!Ready(state)) return;
    const std::string command =
        "cp '" + Files().gsm.string() + "' '" + (Files().folder / "copied.wav").string() + "'";
    for (auto _ : state)
        if (!Run(state, command)) return;
}

}  // namespace

BENCHMARK(BM_DecodeOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeSox)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Tempo15Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Tempo15Soundstretch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InsertAtFiveMinutesOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InsertAtFiveMinutesCp)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
