// The read task filling a mapped cache object with 64 MiB from the fixture
// archive server, side by side with a plain Poco HTTPClientSession loop
// writing the same bytes to a file.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "server/HttpPump.h"
#include "server/PumpList.h"
#include "server/ReadTask.h"
#include "server/RequestEngine.h"
#include "server/ServerConnection.h"
#include "stream/cache/QVCacheManager.h"
#include "tests/server/ServerAppDouble.h"
#include "tools/FixedCacheHost.h"
#include "tools/FixtureServer.h"

namespace {

// One in-process fixture server hands out one 64 MiB object, and two ways of receiving it are
// timed against each other. Setup builds the object file and the server on first use and shares
// them between both benchmarks. The first drives a read task by hand on the benchmark's own
// thread, into a new cache object each round; the second pulls the same path through one HTTP
// session into a file. Both compare the byte count with kSize, so a truncated transfer ends the
// run as an error.
constexpr size_t kSize = 64u << 20;

// The least pump a read task can be given: it carries the key and the cache object, and its
// callbacks do nothing because the benchmark calls the task itself. With AcceptsRanges false it
// never agrees to ranges.
class CBenchPump : public CHttpPump {
public:
    CBenchPump(CPumpList& list, IServerApp& app, const std::string& key) : CHttpPump(list, app, 2, 0) { m_key = key; }
    int32_t GetKinds() override { return kPumpObject | kPumpForeground; }
    void OnDataComplete() override {}
    void Start() override {}
    bool AcceptsRanges() override { return false; }
};

struct SBenchSetup {
    std::filesystem::path folder;
    std::unique_ptr<CFixtureServer> fixture;
    // The process id in the folder name keeps simultaneous runs apart. The object must be complete
    // before the server starts: the temporary ofstream closes, and so flushes, at the end of its
    // own statement.
    SBenchSetup() {
        folder = std::filesystem::temp_directory_path() / ("qv-bench-transfer-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder / "objects");
        std::vector<char> bytes(kSize);
        // The index is 64 bits wide, so the product does not wrap at 32 bits; the char keeps bits
        // 13 to 20. For i = 1 that is 2654435761 >> 13 = 324027, whose low byte is 187.
        for (size_t i = 0; i < kSize; ++i) bytes[i] = char((i * 2654435761u) >> 13);
        std::ofstream(folder / "objects" / "big", std::ios::binary).write(bytes.data(), std::streamsize(kSize));
        SFixtureOptions options;
        options.folder = (folder / "objects").string();
        options.requireSession = false;
        fixture = std::make_unique<CFixtureServer>(options);
        std::string error;
        fixture->Start(error);
    }
    ~SBenchSetup() {
        // The server goes first: as a member it would otherwise outlive this body and still be
        // running while its folder is deleted.
        fixture.reset();
        std::filesystem::remove_all(folder);
    }
};

SBenchSetup& Setup() {
    static SBenchSetup setup;
    return setup;
}

void BM_ReadTaskIntoMappedCacheObject(benchmark::State& state) {
    SBenchSetup& setup = Setup();
    CServerAppDouble app;
    CRequestEngine engine(app);
    CServerConnection connection(engine, app);
    CPumpList list(app);
    engine.OpenServer(0, "http", "127.0.0.1", setup.fixture->Port(), "S", "reader");
    CFixedCacheHost host;
    host.prefetchCycle = 0;
    host.levelCount = 0;
    host.safetyFloor = 64ull << 20;
    host.workstationId = "bench";
    CQVCacheManager cache(host, (setup.folder / "cache").string() + "/", 8ull << 30);
    // A fixed answer of 100 GiB free keeps the real disk's fill level out of this query, against
    // the 8 GiB given to the cache.
    cache.m_freeQuery = [](uint64_t& free) {
        free = 100ull << 30;
        return true;
    };
    const std::string key = setup.fixture->BaseUrl() + "/cache/big";
    int64_t bytes = 0;
    int round = 0;
    for (auto _ : state) {
        CRefPtr<CBenchPump> pump(new CBenchPump(list, app, key));
        // The counter gives each round a name of its own (bench0, bench1), while the key, and so
        // the object asked for, stays the same.
        cache.OpenCacheObject("http:127.0.0.1:1/bench" + std::to_string(round++), key, "dcm", pump->m_cacheObject);
        CReadTask task(pump, connection, 4096, 0x7fffffff);
        task.Run();
        if (task.Result() != 0 || pump->m_cacheObject->ValidLength() != kSize) {
            state.SkipWithError("read failed");
            break;
        }
        bytes += int64_t(kSize);
        pump->m_cacheObject->SetDisposal(2);  // the file goes with the object
        pump->m_cacheObject.Reset();
    }
    state.SetBytesProcessed(bytes);
}
// Waiting for the server costs this thread no CPU time, so a rate taken over CPU time would come
// out too high.
BENCHMARK(BM_ReadTaskIntoMappedCacheObject)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PocoSessionLoopIntoFile(benchmark::State& state) {
    SBenchSetup& setup = Setup();
    Poco::Net::HTTPClientSession session("127.0.0.1", setup.fixture->Port());
    session.setKeepAlive(true);
    std::vector<char> buffer(65536);
    const std::string path = (setup.folder / "plain.bin").string();
    int64_t bytes = 0;
    for (auto _ : state) {
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/cache/big", Poco::Net::HTTPMessage::HTTP_1_1);
        session.sendRequest(request);
        Poco::Net::HTTPResponse response;
        std::istream& in = session.receiveResponse(response);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        size_t total = 0;
        // A short last read sets the stream's fail state but still reports its bytes through
        // gcount, so they are written before the loop ends. For 64 MiB that is 1024 full buffers,
        // then a read of 0 bytes that breaks out. A failed write breaks out too and shows up as a
        // wrong total.
        while (in) {
            in.read(buffer.data(), std::streamsize(buffer.size()));
            const auto n = size_t(in.gcount());
            if (n == 0) break;
            if (::write(fd, buffer.data(), n) != ssize_t(n)) break;
            total += n;
        }
        ::close(fd);
        if (total != kSize) {
            state.SkipWithError("read failed");
            break;
        }
        bytes += int64_t(total);
    }
    ::unlink(path.c_str());
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_PocoSessionLoopIntoFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
