// The command line as a user runs it: `qvstation --version` and
// `qvstation --check FILE` beside DCMTK's own tools on the same file
// (`dcm2pnm -o`, which reads and renders without writing, and `dcmdump`), and
// the viewer program answering `--version` itself, which shows what the
// launcher saves. Each is a whole process start to its end, spawned the same
// way; --benchmark_enable_random_interleaving alternates them.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

const std::string kFile = QV_SOURCE_DIR "/fuzz/corpus/dicom_object_fuzz/mono8.dcm";

// Spawns the program with its output thrown away and waits for it; false when
// it could not start or did not end with code 0.
bool RunOnce(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Run(benchmark::State& state, std::vector<std::string> command) {
    if (!RunOnce(command)) {
        state.SkipWithError(("did not run: " + command.front()).c_str());
        return;
    }
    for (auto _ : state) {
        if (!RunOnce(command)) state.SkipWithError("a run failed");
    }
}

const int kRegistered = [] {
    const std::string bin = QV_BIN_DIR;
    benchmark::RegisterBenchmark("ours/version", Run, std::vector<std::string>{bin + "/qvstation", "--version"})
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("viewer/version", Run,
                                 std::vector<std::string>{bin + "/qvstation-viewer", "--version"})
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("ours/check", Run, std::vector<std::string>{bin + "/qvstation", "--check", kFile})
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("dcmtk/dcm2pnm-o", Run, std::vector<std::string>{"dcm2pnm", "-o", kFile})
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("dcmtk/dcmdump", Run, std::vector<std::string>{"dcmdump", kFile})
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    return 0;
}();

}  // namespace

BENCHMARK_MAIN();
