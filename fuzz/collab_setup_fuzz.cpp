// The session set-up's outlets take whatever a relay or a direct host sends:
// the server outlet's commands, in each set-up mode, against a peer list
// that grows and shrinks, and relayed frames handed on to the connection's
// receive path. The peer list never holds an id twice, a peer list notice
// leaves every peer confirmed, and nothing reads outside the payload.
// Input: records of [mode byte][length byte][command bytes].

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "FuzzBytes.h"
#include "collaboration/CollabSession.h"
#include "collaboration/ServerOutlet.h"
#include "stream/CollabConnection.h"

namespace {

struct CApp : ICollabApplication {
    int state = 4;
    int SessionState() override { return state; }
    int JoinState() override { return state; }
};

struct CHost : ICollabHost, IServerOutletHost {
    HWND CollabMessageWindow() override { return nullptr; }
    void ShowCollabMessage(const std::string&, const std::string&, int, bool) override {}
    void LogCollabLine(const std::string&) override {}
    int SessionMode() override { return mode; }
    int MyPeerId() override { return myId; }
    void SetMyPeerId(int id) override { myId = id; }
    void SetSessionName(const std::string& text) override {
        fuzz::Check(text.find('\0') == std::string::npos);
        name = text;
    }
    void OnServerAccepted() override {}
    void OnInviteFailed(bool) override {}
    void OnNoSuchSession() override {}
    void OnInvitedPeerJoined(int) override {}
    void OnOwnIdIsZero() override { fuzz::Check(myId == 0); }
    int mode = 1;
    int myId = -1;
    std::string name;
};

struct CSink : CCollabOutlet {
    explicit CSink(CCollabConnection& c, uint8_t id) : CCollabOutlet(c), m_id(id) {}
    uint8_t GetOutletId() const override { return m_id; }
    void OnReceive(const uint8_t* body, uint32_t n, int) override {
        fuzz::Check(body != nullptr && n > 0);
        volatile uint8_t last = body[n - 1];
        (void)last;
    }
    uint8_t m_id;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::CFuzzBytes in(data, size);
    CHost host;
    CApp app;
    auto connection = CCollabConnection::Create(host);
    if (!connection) return 0;
    connection->SetApplication(&app);
    CCollabPeerList peers;
    {
        CServerOutlet outlet(*connection, peers, host);
        CSink study(*connection, 2), app3(*connection, 3), feature(*connection, 7);
        while (in.More()) {
            const uint8_t mode = in.Byte();
            host.mode = 1 + mode % 3;
            app.state = (mode >> 2) % 5;
            const size_t n = in.Byte() * ((mode & 0x80) ? 8 : 1);
            std::vector<uint8_t> cmd;
            for (size_t i = 0; i < n && in.More(); ++i) cmd.push_back(in.Byte());
            const std::string before = host.name;
            outlet.OnReceive(cmd.data(), uint32_t(cmd.size()), int(mode));
            if (host.mode == 1) fuzz::Check(host.name == before);
            std::set<int> ids;
            for (const auto& peer : peers.Peers()) fuzz::Check(ids.insert(peer->id).second);
            if (!cmd.empty() && cmd[0] == CServerOutlet::kPeerList)
                for (const auto& peer : peers.Peers()) fuzz::Check(peer->listed == 1);
        }
    }
    return 0;
}
