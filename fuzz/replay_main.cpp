// Replays fuzz inputs without libFuzzer: every file named on the command line,
// or every file in a folder named there, goes through the fuzz target once.
// The shared replay program (QV_REPLAY_TABLE) takes the target's name first:
// `qv_fuzz_replay NAME FILES-OR-FOLDERS...`.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#ifdef QV_REPLAY_TABLE
#include "fuzz/ReplayTargets.h"
#else
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
#endif

namespace {
int (*TestOneInput)(const uint8_t* data, size_t size) = nullptr;

int RunFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TestOneInput(bytes.data(), bytes.size());
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    int first = 1;
#ifdef QV_REPLAY_TABLE
    if (argc > 1)
        for (const SReplayTarget* target = kReplayTargets; target->name != nullptr; ++target)
            if (std::strcmp(target->name, argv[1]) == 0) TestOneInput = target->run;
    if (TestOneInput == nullptr) {
        std::fprintf(stderr, "usage: %s TARGET FILES-OR-FOLDERS...; the targets:\n", argv[0]);
        for (const SReplayTarget* target = kReplayTargets; target->name != nullptr; ++target)
            std::fprintf(stderr, "  %s\n", target->name);
        return 2;
    }
    first = 2;
#else
    TestOneInput = LLVMFuzzerTestOneInput;
#endif
    int failures = 0;
    size_t count = 0;
    for (int i = first; i < argc; ++i) {
        std::filesystem::path arg(argv[i]);
        if (std::filesystem::is_directory(arg)) {
            for (const auto& entry : std::filesystem::directory_iterator(arg)) {
                if (!entry.is_regular_file()) continue;
                failures += RunFile(entry.path());
                ++count;
            }
        } else {
            failures += RunFile(arg);
            ++count;
        }
    }
    // The empty input always runs too.
    TestOneInput(nullptr, 0);
    std::printf("replayed %zu inputs\n", count + 1);
    return failures ? 1 : 0;
}
