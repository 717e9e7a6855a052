// The request engine against a Poco HTTP server on loopback, side by side
// with a plain Poco HTTPClientSession loop doing the same requests; and the
// study cache writing and reading an object, side by side with a plain file
// write and read of the same bytes.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "server/RequestEngine.h"
#include "stream/cache/CacheObject.h"
#include "stream/cache/QVCacheManager.h"
#include "tests/server/LoopbackServer.h"
#include "tests/server/ServerAppDouble.h"
#include "tools/FixedCacheHost.h"

namespace {

// ---------------------------------------------------------------- network

CLoopbackServer& Server() {
    // Static because the handler uses both bodies after this function has returned. They are
    // constructed before the server and so destroyed after it.
    static const std::string small(1024, 's');
    static const std::string large(1 << 20, 'L');
    // One server serves both network benchmarks. A path other than "/large" gets the 1 KiB body,
    // and "/large" gets 1 MiB.
    static CLoopbackServer server([](const SSeenRequest& seen, Poco::Net::HTTPServerResponse& response) {
        Answer(response, 200, seen.uri == "/large" ? large : small);
    });
    return server;
}

void BM_EngineRequests(benchmark::State& state) {
    const std::string path = state.range(0) ? "/large" : "/small";
    CServerAppDouble app;
    // The engine is constructed on app, so app is declared first and outlives it.
    CRequestEngine engine(app);
    SIdentity identity;
    identity.machineId = "bench";
    engine.SetIdentity(identity);
    engine.OpenServer(0, "http", "127.0.0.1", Server().Port(), "S");
    // Built once outside the loop, so the timing covers sending and reading but not the making of
    // the headers.
    const std::string headers = engine.BuildRequestHeaders("", "S", "1", false);
    std::vector<char> buffer(65536);
    int64_t bytes = 0;
    for (auto _ : state) {
        SRequestArgs args;
        args.path = path;
        args.headers = headers;
        SRequestResult result = engine.SendRequest(args);
        if (!result.request) {
            // Google Benchmark needs the loop to be left after SkipWithError, hence the break.
            state.SkipWithError("request failed");
            break;
        }
        // Reads until the result is 0 or negative, so the body is drained before the next request.
        // With a 64 KiB buffer the large body takes at least 16 reads that return data.
        for (int64_t got; (got = result.request->Read(buffer.data(), buffer.size())) > 0;) bytes += got;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_EngineRequests)->Arg(0)->Arg(1)->ArgNames({"large"})->UseRealTime();

void BM_PocoSessionRequests(benchmark::State& state) {
    const std::string path = state.range(0) ? "/large" : "/small";
    // The same header lines as the engine sends.
    CServerAppDouble app;
    // This engine serves to build the header block; the requests below go through the Poco
    // session.
    CRequestEngine engine(app);
    SIdentity identity;
    identity.machineId = "bench";
    engine.SetIdentity(identity);
    std::vector<std::pair<std::string, std::string>> headers;
    const std::string block = engine.BuildRequestHeaders("", "S", "1", false);
    // Splits the block into name and value pairs. Each line must end in CRLF and contain a colon
    // followed by a space. For "Host: x" at the start of the block, end is 7 and colon is 4, so
    // the name is the first four characters, the value starts at 6 and the next line at 9.
    for (size_t at = 0; at < block.size();) {
        const size_t end = block.find("\r\n", at);
        const std::string line = block.substr(at, end - at);
        const size_t colon = line.find(": ");
        headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
        at = end + 2;
    }
    Poco::Net::HTTPClientSession session("127.0.0.1", Server().Port());
    // One connection is reused over the iterations, which requires each response to be read to its
    // end before the next request is sent.
    session.setKeepAlive(true);
    std::vector<char> buffer(65536);
    int64_t bytes = 0;
    for (auto _ : state) {
        Poco::Net::HTTPRequest request("GET", path, Poco::Net::HTTPMessage::HTTP_1_1);
        request.setKeepAlive(true);
        // add keeps a repeated header name as a second line, where set would replace the first.
        for (const auto& [name, value] : headers) request.add(name, value);
        session.sendRequest(request);
        Poco::Net::HTTPResponse response;
        // A read that cannot fill the buffer fails but still reports what it got, so gcount is
        // tested as well. The 1024-byte body arrives in such a failed read, is counted, and the
        // next read gets 0 bytes and ends the loop.
        std::istream& in = session.receiveResponse(response);
        while (in.read(buffer.data(), std::streamsize(buffer.size())) || in.gcount() > 0) bytes += in.gcount();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_PocoSessionRequests)->Arg(0)->Arg(1)->ArgNames({"large"})->UseRealTime();

// ---------------------------------------------------------------- cache

constexpr uint32_t kObjectSize = 16u << 20;
// The object size must stay a multiple of this, since the loops move whole chunks: 16 MiB is
// exactly 256 of them.
constexpr uint32_t kChunk = 64u << 10;

struct SBenchFolder {
    // The process id keeps concurrent runs apart, and clearing first removes what an earlier
    // process with the same id may have left. Two instances alive at once in one process would
    // share the path, so each benchmark holds just one.
    SBenchFolder() : path(std::filesystem::temp_directory_path() / ("qv-bench-" + std::to_string(getpid()))) {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~SBenchFolder() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

const std::vector<char>& Chunk() {
    static const std::vector<char> chunk(kChunk, 'c');
    return chunk;
}

// A cache of its own in a fresh folder, large enough never to evict.
struct SBenchCache {
    // The order matters: the cache is initialised from the folder and the host, and on destruction
    // it goes first, before the folder is deleted from disk.
    SBenchFolder folder;
    CFixedCacheHost host;
    CQVCacheManager cache{host, (folder.path / "cache").string(), 64ull << 30};
};

// A new object written whole, a chunk at a time as the network gives it.
void Fill(CCacheObject& object) {
    // The full size is announced before the first Append, and the 256 appends then add up to
    // exactly that size.
    object.AllocateMapping(kObjectSize, true);
    for (uint32_t done = 0; done < kObjectSize; done += kChunk) object.Append(Chunk().data(), kChunk);
}

// The whole object read through its view, a chunk at a time.
void ReadAll(CCacheObject& object, std::vector<char>& out) {
    const uint8_t* data = object.MapView();
    // Each chunk overwrites the one before, so out needs room for one chunk, not for the object.
    // The copying makes every byte of the view be read.
    for (uint32_t done = 0; done < kObjectSize; done += kChunk) std::memcpy(out.data(), data + done, kChunk);
    benchmark::DoNotOptimize(out.data());
    object.ReleaseView();
}

void BM_CacheWrite(benchmark::State& state) {
    SBenchCache bench;
    CQVCacheManager& cache = bench.cache;
    // Gives each iteration its own URL, so a new object is written each time instead of an earlier
    // one being opened again.
    int n = 0;
    for (auto _ : state) {
        // Declared inside the loop, so dropping the reference is timed along with opening and
        // filling.
        CRefPtr<CCacheObject> object;
        cache.OpenCacheObject("http:bench:80/1", "http://bench/o/" + std::to_string(n++), "DCM", object);
        Fill(*object);
        object->SetDisposal(3);  // no disk filling up over the iterations
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kObjectSize);
}
BENCHMARK(BM_CacheWrite)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_FileWrite(benchmark::State& state) {
    SBenchFolder folder;
    int n = 0;
    for (auto _ : state) {
        const std::string path = (folder.path / ("f" + std::to_string(n++))).string();
        // There is no fsync, so the time is mainly that of copying into the page cache. Creating
        // and unlinking the file are timed too.
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        for (uint32_t done = 0; done < kObjectSize; done += kChunk)
            if (write(fd, Chunk().data(), kChunk) != ssize_t(kChunk)) state.SkipWithError("write failed");
        close(fd);
        unlink(path.c_str());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kObjectSize);
}
BENCHMARK(BM_FileWrite)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CacheRead(benchmark::State& state) {
    SBenchCache bench;
    CQVCacheManager& cache = bench.cache;
    {
        // The scope drops this reference before the timing starts, so each iteration has to open
        // the object again by the same key and URL.
        CRefPtr<CCacheObject> object;
        cache.OpenCacheObject("http:bench:80/1", "http://bench/read", "DCM", object);
        Fill(*object);
    }
    std::vector<char> out(kChunk);
    for (auto _ : state) {
        CRefPtr<CCacheObject> object;
        cache.OpenCacheObject("http:bench:80/1", "http://bench/read", "DCM", object);
        ReadAll(*object, out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kObjectSize);
}
BENCHMARK(BM_CacheRead)->UseRealTime()->Unit(benchmark::kMillisecond);

// An object held open: its idle view stays mapped between reads.
void BM_CacheReadHeld(benchmark::State& state) {
    SBenchCache bench;
    CQVCacheManager& cache = bench.cache;
    // Held outside the loop, unlike in BM_CacheRead, so the difference between the two is the cost
    // of opening and letting go of the object.
    CRefPtr<CCacheObject> object;
    cache.OpenCacheObject("http:bench:80/1", "http://bench/held", "DCM", object);
    Fill(*object);
    std::vector<char> out(kChunk);
    for (auto _ : state) {
        ReadAll(*object, out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kObjectSize);
}
BENCHMARK(BM_CacheReadHeld)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_FileRead(benchmark::State& state) {
    SBenchFolder folder;
    const std::string path = (folder.path / "read").string();
    {
        // The file is written just before the loop, so the reads normally come from the page cache
        // and not from the disk.
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        for (uint32_t done = 0; done < kObjectSize; done += kChunk)
            if (write(fd, Chunk().data(), kChunk) != ssize_t(kChunk)) state.SkipWithError("write failed");
        close(fd);
    }
    std::vector<char> out(kChunk);
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_RDONLY);
        // Copies into one reused chunk buffer, as ReadAll does, so both sides move the same bytes
        // in the same steps. A short read counts as a failure.
        for (uint32_t done = 0; done < kObjectSize; done += kChunk)
            if (read(fd, out.data(), kChunk) != ssize_t(kChunk)) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(out.data());
        close(fd);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kObjectSize);
}
BENCHMARK(BM_FileRead)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
