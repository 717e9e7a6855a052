// The initial state of a joining viewer through the collaboration relay:
// one 1 MiB batch, and 1,000 small frames, from one member to another,
// plain and over TLS, beside the same bytes through a bare Poco echo relay
// (read one socket, write the other) in the same run.

#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <Poco/Net/Context.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>

#include "tools/CollabRelay.h"
#include "tools/TestCertificates.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes a throwaway CA-signed leaf certificate and its key to a folder named after the process
// id, so that two bench runs at once do not share files. The destructor removes the folder.
struct SCerts {
    SCerts() {
        folder = std::filesystem::temp_directory_path() / ("qv-relay-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        STestKeyPair ca = MakeCertificate("Bench CA", nullptr, true, -1, 30, "", 1);
        STestKeyPair leaf = MakeCertificate("relay", &ca, false, -1, 10, "IP:127.0.0.1", 2);
        WritePem(leaf, folder / "relay.pem", folder / "relay.key");
    }
    ~SCerts() { std::filesystem::remove_all(folder); }
    std::string Cert() const { return (folder / "relay.pem").string(); }
    std::string Key() const { return (folder / "relay.key").string(); }
    // Poco takes the key file before the certificate file, and the returned Ptr owns the new
    // context.
    Poco::Net::Context::Ptr Server() const {
        return new Poco::Net::Context(Poco::Net::Context::TLS_SERVER_USE, Key(), Cert(), "",
                                      Poco::Net::Context::VERIFY_NONE);
    }
    std::filesystem::path folder;
};
// Made on the first call, which only the TLS variants reach, and kept until the program ends.
const SCerts& Certs() {
    static SCerts certs;
    return certs;
}

// Returning a SecureStreamSocket as a StreamSocket loses nothing: Poco sockets are handles to a
// shared implementation, and that one goes on encrypting.
Poco::Net::StreamSocket Client(uint16_t port, bool tls) {
    const Poco::Net::SocketAddress where("127.0.0.1", port);
    if (!tls) {
        Poco::Net::StreamSocket socket(where);
        // Without this, Nagle's algorithm could hold back a small write until earlier data is
        // acknowledged, and the bench would time that wait.
        socket.setNoDelay(true);
        return socket;
    }
    Poco::Net::Context::Ptr context =
        new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, "", "", "", Poco::Net::Context::VERIFY_NONE);
    Poco::Net::SecureStreamSocket socket(where, context);
    socket.setNoDelay(true);
    return socket;
}

// sendBytes may take fewer bytes than offered, so the loop goes on from where it stopped.
void WriteAll(Poco::Net::StreamSocket& socket, const Bytes& bytes) {
    size_t at = 0;
    while (at < bytes.size()) at += size_t(socket.sendBytes(bytes.data() + at, int(bytes.size() - at)));
}
// TCP keeps no message boundaries, so one frame may arrive in several pieces. Gives false when the
// peer closes before n bytes have come; n of 0 gives true without touching the socket.
bool ReadExactly(Poco::Net::StreamSocket& socket, uint8_t* into, size_t n) {
    size_t got = 0;
    while (got < n) {
        const int r = socket.receiveBytes(into + got, int(n - got));
        if (r <= 0) return false;
        got += size_t(r);
    }
    return true;
}
// One link frame of the relay's own: skips its body.
void SkipFrame(Poco::Net::StreamSocket& socket) {
    uint8_t word[4];
    ReadExactly(socket, word, 4);
    // The length is little-endian and leaves out its own four bytes: 5, 1, 0, 0 means 5 + 256 =
    // 261 bytes of body.
    Bytes body(size_t(word[0]) | size_t(word[1]) << 8 | size_t(word[2]) << 16 | size_t(word[3]) << 24);
    ReadExactly(socket, body.data(), body.size());
}

// The initial state as link frames: `count` frames of `payload` bytes each.
Bytes Batch(size_t count, size_t payload) {
    // Each payload gets a link frame of its own, so a count of 1,000 gives 1,000 link frames back
    // to back. The fill byte is the index modulo 256: frame 256 is filled with 0 again.
    Bytes out;
    for (size_t i = 0; i < count; ++i) {
        Bytes frames;
        qvrelay::AppendOutletFrame(frames, 7, Bytes(payload, uint8_t(i)));
        const Bytes frame = qvrelay::LinkFrame(1, frames);
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

// Two members of one session through the real relay.
struct SRelayPair {
    // The frames skipped here must match what the relay sends. One too many blocks for good; one
    // too few on b leaves a frame that Carry would count as part of its first batch.
    explicit SRelayPair(bool tls) {
        qvrelay::SRelayOptions options;
        if (tls) {
            options.certificateFile = Certs().Cert();
            options.keyFile = Certs().Key();
        }
        options.log = [](const std::string&) {};
        relay = std::make_unique<qvrelay::CCollabRelay>(options);
        std::string error;
        relay->Start(error);
        a = Client(relay->Port(), tls);
        b = Client(relay->Port(), tls);
        for (auto* s : {&a, &b}) SkipFrame(*s), SkipFrame(*s);  // accepted, your id
        auto command = [](const Bytes& cmd) {
            Bytes frames;
            qvrelay::AppendOutletFrame(frames, 255, cmd);
            return qvrelay::LinkFrame(0, frames);
        };
        // The two connections have no order between them. Waiting for the answer to a's second
        // command makes sure that the session exists before b asks to join it.
        WriteAll(a, command({6, 's', 0}));
        WriteAll(a, command({7, 's', 0}));  // refused: says the create was read
        SkipFrame(a);
        WriteAll(b, command({7, 's', 0}));
        for (int i = 0; i < 3; ++i) SkipFrame(b);  // name, peers, accepted
        SkipFrame(a);                              // b joined
    }
    // Declared before the sockets, so it is destroyed after them: both members hang up before the
    // relay goes.
    std::unique_ptr<qvrelay::CCollabRelay> relay;
    Poco::Net::StreamSocket a, b;
};

// The same bytes from a to b through a bare echo relay.
struct SEchoPair {
    explicit SEchoPair(bool tls) {
        if (tls)
            server = std::make_unique<Poco::Net::SecureServerSocket>(Poco::Net::SocketAddress("127.0.0.1", 0), 8,
                                                                     Certs().Server());
        else
            server = std::make_unique<Poco::Net::ServerSocket>(Poco::Net::SocketAddress("127.0.0.1", 0), 8);
        // The server was bound to port 0, so the system chose a free port, which is read back
        // here.
        const uint16_t port = server->address().port();
        // Each client's handshake runs against its own server side.
        std::thread accept([&] {
            fromA = server->acceptConnection();
            // A handshake needs both ends at work, so a's server side runs on its own thread while
            // this one goes on to accept b.
            std::thread first([&] {
                // The temporary shares the accepted connection's implementation, so the handshake
                // is done on fromA itself. Poco throws if the socket is not a secure one, hence
                // the test of tls.
                if (tls) Poco::Net::SecureStreamSocket(fromA).completeHandshake();
            });
            toB = server->acceptConnection();
            if (tls) Poco::Net::SecureStreamSocket(toB).completeHandshake();
            first.join();
        });
        a = Client(port, tls);
        std::thread shakeA([&] {
            if (tls) Poco::Net::SecureStreamSocket(a).completeHandshake();
        });
        b = Client(port, tls);
        if (tls) Poco::Net::SecureStreamSocket(b).completeHandshake();
        shakeA.join();
        // After this join, fromA and toB are set and no other thread uses them, so the pump may
        // take them over.
        accept.join();
        toB.setNoDelay(true);
        pump = std::thread([this] {
            Bytes chunk(64 * 1024);
            for (;;) {
                int n = 0;
                try {
                    n = fromA.receiveBytes(chunk.data(), int(chunk.size()));
                } catch (const Poco::Exception&) {
                    return;
                }
                // Zero means that a has shut down its sending side, which is how the destructor
                // ends this thread.
                if (n <= 0) return;
                size_t at = 0;
                while (at < size_t(n)) at += size_t(toB.sendBytes(chunk.data() + at, int(size_t(n) - at)));
            }
        });
    }
    ~SEchoPair() {
        // The order matters: the shutdown ends the pump's blocking read, and the join must come
        // before the sockets and the thread object are destroyed.
        a.shutdownSend();
        pump.join();
    }
    std::unique_ptr<Poco::Net::ServerSocket> server;
    Poco::Net::StreamSocket a, b, fromA, toB;
    std::thread pump;
};

template <class Pair>
void Carry(benchmark::State& state, bool tls, size_t count, size_t payload) {
    Pair pair(tls);
    const Bytes batch = Batch(count, payload);
    Bytes got(batch.size());
    for (auto _ : state) {
        // Writing needs its own thread: once the socket buffers are full, sending blocks until b
        // is read, and a single thread would never get to the reading.
        std::thread writer([&] { WriteAll(pair.a, batch); });
        ReadExactly(pair.b, got.data(), got.size());
        writer.join();
    }
    // Counts the framing as well as the payload, since the batch holds whole link frames.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(batch.size()));
}

void BM_RelayBatch(benchmark::State& s) { Carry<SRelayPair>(s, s.range(0) != 0, 1, 1u << 20); }
void BM_EchoBatch(benchmark::State& s) { Carry<SEchoPair>(s, s.range(0) != 0, 1, 1u << 20); }
void BM_RelaySmallFrames(benchmark::State& s) { Carry<SRelayPair>(s, s.range(0) != 0, 1000, 100); }
void BM_EchoSmallFrames(benchmark::State& s) { Carry<SEchoPair>(s, s.range(0) != 0, 1000, 100); }

}  // namespace

// Argument: 0 plain TCP, 1 TLS.
BENCHMARK(BM_RelayBatch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
// The TLS echo stalls in its pump (not found why yet): plain only.
BENCHMARK(BM_EchoBatch)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
// Real time, because the relay and the writer work on other threads, whose CPU time the main
// thread's clock does not show.
BENCHMARK(BM_RelaySmallFrames)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EchoSmallFrames)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
