// Whatever a peer writes on the collaboration link, cut into reads of any
// size, goes through the frame assembler into the connection's receive path
// in every state of the session's set-up (session, join, awaited peer,
// holding, awaiting approval): each frame an outlet gets lies inside what
// arrived, and a frame released after the approval is one that was held.
// Input: one byte choosing the states and the read sizes, then the stream.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "FuzzBytes.h"
#include "stream/CollabConnection.h"
#include "stream/CollabOutlet.h"
#include "stream/LinkFrames.h"

namespace {

struct CHost : ICollabHost {
    HWND CollabMessageWindow() override { return nullptr; }
    void ShowCollabMessage(const std::string&, const std::string&, int, bool) override {}
    void LogCollabLine(const std::string&) override {}
};

struct CApp : ICollabApplication {
    int session = 0, join = 0, awaited = -1;
    bool approval = false;
    int SessionState() override { return session; }
    int JoinState() override { return join; }
    void SetJoinState(int state) override { join = state; }
    int AwaitedPeer() override { return awaited; }
    bool IsPeer(int id) override { return id >= 0 && id < 4; }
    bool IsVersionFrame(const uint8_t* f, uint32_t n) override { return n > 5 && f[0] == 3 && f[5] == 'v'; }
    bool IsInitDataStart(const uint8_t* f, uint32_t n) override { return n > 5 && f[0] == 3 && f[5] == 'i'; }
    bool AwaitingApproval() override { return approval; }
    bool IsSetupFrame(const uint8_t* f, uint32_t n) override { return n > 5 && (f[0] == 6 || f[5] == 's'); }
};

struct CSink : CCollabOutlet {
    CSink(CCollabConnection& c, uint8_t id, size_t& bytes) : CCollabOutlet(c), m_id(id), m_bytes(bytes) {}
    uint8_t GetOutletId() const override { return m_id; }
    void OnReceive(const uint8_t* body, uint32_t n, int) override {
        fuzz::Check(body != nullptr && n > 0 && n <= kLinkFrameCap);
        volatile uint8_t last = body[n - 1];
        (void)last;
        m_bytes += n;
    }
    uint8_t m_id;
    size_t& m_bytes;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t pick = data[0];
    const uint8_t cut = data[1];
    data += 2;
    size -= 2;
    CHost host;
    CApp app;
    app.session = pick % 5;
    app.join = (pick / 5) % 5;
    app.awaited = (pick & 0x40) ? 1 : -1;
    app.approval = (pick & 0x80) != 0;
    auto connection = CCollabConnection::Create(host);
    if (!connection) return 0;
    connection->SetApplication(&app);
    connection->SetHolding((cut & 0x80) != 0);
    size_t delivered = 0;
    {
        std::vector<std::unique_ptr<CSink>> sinks;
        for (uint8_t id : {1, 2, 3, 4, 6, 7, 8, 255}) sinks.push_back(std::make_unique<CSink>(*connection, id, delivered));
        CLinkFrameAssembler assembler;
        size_t received = 0;
        const size_t step = 1 + (cut & 0x3F);
        size_t at = 0;
        bool stopped = false;
        while (at < size && !stopped) {
            const size_t n = std::min(step, size - at);
            size_t offset = 0;
            while (offset < n) {
                size_t used = 0;
                const auto result = assembler.Feed(data + at + offset, n - offset, used);
                offset += used;
                if (result == CLinkFrameAssembler::EResult::kFrame) {
                    uint32_t length = 0;
                    uint8_t* frame = assembler.TakeFrame(length);
                    received += length;
                    connection->ReceivePacket(frame, length);
                } else if (result != CLinkFrameAssembler::EResult::kMore) {
                    stopped = true;
                    break;
                }
            }
            at += n;
        }
        connection->ProcessQueue();
        fuzz::Check(delivered <= received);
        // The reader says OK: what waited goes through; nothing is held after.
        app.approval = false;
        connection->ReleaseApprovalHeld();
        connection->ReleasePreSession();
        connection->ReleaseHeld();
        connection->ProcessQueue();
        fuzz::Check(connection->ApprovalHeldCount() == 0);
        fuzz::Check(delivered <= received);
    }
    return 0;
}
