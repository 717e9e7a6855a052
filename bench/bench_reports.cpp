// The report's dictation texts: a 5-minute GSM 6.10 dictation (about 670 KB)
// in the 6-bit sound text and back, beside OpenSSL's base64 block functions,
// and the sound text URL-encoded for the record and decoded, beside Poco's
// URI encoding.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <Poco/URI.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "settings/TextHelpers.h"

namespace {

// Five minutes at 2,239 bytes a second, the GSM 6.10 dictation format.
const std::vector<uint8_t>& Dictation() {
    static const std::vector<uint8_t> bytes = [] {
        // 2239 * 300 = 671,700 bytes. They are seeded random bytes rather than real sound, the
        // same on every run; the coders timed here treat them as plain bytes.
        std::vector<uint8_t> b(size_t(2239) * 300);
        std::mt19937 random(7);
        for (uint8_t& v : b) v = uint8_t(random());
        return b;
    }();
    return bytes;
}

// Encoded once and kept, as the input for the decoding and URL benchmarks.
const std::string& SoundText() {
    static const std::string text = EncodeText6Bit(Dictation().data(), Dictation().size());
    return text;
}

void BM_EncodeText6Bit(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(EncodeText6Bit(Dictation().data(), Dictation().size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Dictation().size()));
}

void BM_EVP_EncodeBlock(benchmark::State& state) {
    // Base64 turns each started group of 3 bytes into 4 characters, and EVP_EncodeBlock adds a
    // closing NUL: 671,700 bytes need 223,900 * 4 + 1 = 895,601.
    std::vector<unsigned char> out((Dictation().size() + 2) / 3 * 4 + 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(EVP_EncodeBlock(out.data(), Dictation().data(), int(Dictation().size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Dictation().size()));
}

void BM_DecodeText6Bit(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(DecodeText6Bit(SoundText()));
    // Counts the dictation's bytes, not the longer text's, so encoding and decoding rates compare
    // directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Dictation().size()));
}

void BM_EVP_DecodeBlock(benchmark::State& state) {
    std::vector<unsigned char> encoded((Dictation().size() + 2) / 3 * 4 + 1);
    // The returned length leaves out the NUL, giving 895,600, a multiple of 4 as EVP_DecodeBlock
    // requires.
    const int length = EVP_EncodeBlock(encoded.data(), Dictation().data(), int(Dictation().size()));
    std::vector<unsigned char> out(Dictation().size() + 3);
    for (auto _ : state) benchmark::DoNotOptimize(EVP_DecodeBlock(out.data(), encoded.data(), length));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Dictation().size()));
}

void BM_UrlEncode(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(UrlEncode(SoundText()));
    // The rate is per byte of sound text before escaping; the decoders below count the same bytes.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(SoundText().size()));
}

void BM_PocoUriEncode(benchmark::State& state) {
    for (auto _ : state) {
        // Poco appends to its output string, so each iteration needs a fresh one or the text would
        // keep growing.
        std::string out;
        Poco::URI::encode(SoundText(), "", out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(SoundText().size()));
}

void BM_UrlDecode(benchmark::State& state) {
    // Encoded ahead of the loop, so only decoding is timed.
    const std::string encoded = UrlEncode(SoundText());
    for (auto _ : state) benchmark::DoNotOptimize(UrlDecode(encoded));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(SoundText().size()));
}

void BM_PocoUriDecode(benchmark::State& state) {
    // The same encoded text that UrlDecode gets, so both decoders do the same work.
    const std::string encoded = UrlEncode(SoundText());
    for (auto _ : state) {
        std::string out;
        // The last argument makes Poco read a plus sign as a space.
        Poco::URI::decode(encoded, out, true);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(SoundText().size()));
}

// Each function is registered just before its library counterpart, so their rows print together.
BENCHMARK(BM_EncodeText6Bit);
BENCHMARK(BM_EVP_EncodeBlock);
BENCHMARK(BM_DecodeText6Bit);
BENCHMARK(BM_EVP_DecodeBlock);
BENCHMARK(BM_UrlEncode);
BENCHMARK(BM_PocoUriEncode);
BENCHMARK(BM_UrlDecode);
BENCHMARK(BM_PocoUriDecode);

}  // namespace

BENCHMARK_MAIN();
