// The session set-up's outlets take whatever a relay or a direct host sends:
// the server outlet's commands, in each set-up mode, against a peer list
// that grows and shrinks, and relayed frames handed on to the connection's
// receive path. The peer list never holds an id twice, a peer list notice
// leaves every peer confirmed, and nothing reads outside the payload.
// Then a whole session takes the same bytes as frames of outlets 255, 3 and
// 6 from the relay and three peers, in every set-up mode: its state, its
// initial-state step and its join step stay ones the set-up names, and no
// peer is listed twice.
// Input: records of [mode byte][length byte][command bytes].

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "FuzzBytes.h"
#include "collaboration/AppOutlet.h"
#include "collaboration/CollabSession.h"
#include "collaboration/ProtocolOutlet.h"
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

// The windows and questions of a lone viewer: questions take the answer
// the input gives, links go nowhere.
struct CSessionHost : ICollabHost, ICollabSessionHost, ILinkTap {
    HWND CollabMessageWindow() override { return nullptr; }
    void ShowCollabMessage(const std::string&, const std::string&, int, bool) override {}
    void LogCollabLine(const std::string&) override {}
    bool AskYesNo(const std::string&, int) override { return yes; }
    bool AllowDirect() override { return yes; }
    bool ConnectLink(CCollabConnection&, const SLinkAddress&) override { return false; }
    void SendLinkFrame(std::vector<uint8_t>, bool) override {}
    void CloseTap() override { closed = true; }
    bool yes = false;
    bool closed = false;
};

void RunSession(const uint8_t* data, size_t size) {
    fuzz::CFuzzBytes in(data, size);
    CSessionHost host;
    auto session = CreateCollabSession(host, host);
    if (!session) return;
    CCollabConnection& connection = session->Connection();
    CAppOutlet& app = session->App();
    static const uint8_t kOutlets[] = {255, 3, 6};
    static const int32_t kSenders[] = {-1, 1, 2, 300};
    while (in.More()) {
        const uint8_t mode = in.Byte();
        host.yes = (mode & 0x40) != 0;
        if (!connection.HasSocket()) {
            // Each link of the run starts in one of the three set-up modes.
            app.Prepare(1 + mode % 3, "S", "fuzz", "relay");
            host.closed = false;
            connection.AttachTap(&host);
            connection.LinkUpFromTap((mode & 0x20) ? 0 : 1);
        }
        const size_t n = in.Byte();
        std::vector<uint8_t> body;
        for (size_t i = 0; i < n && in.More(); ++i) body.push_back(in.Byte());
        std::vector<uint8_t> packet(9);
        const int32_t sender = kSenders[(mode >> 2) % 4];
        for (int i = 0; i < 4; ++i) packet[size_t(i)] = uint8_t(uint32_t(sender) >> (8 * i));
        packet[4] = kOutlets[(mode >> 4) % 3];
        for (int i = 0; i < 4; ++i) packet[size_t(5 + i)] = uint8_t(uint32_t(body.size()) >> (8 * i));
        packet.insert(packet.end(), body.begin(), body.end());
        auto* buffer = static_cast<uint8_t*>(std::malloc(packet.size()));
        std::memcpy(buffer, packet.data(), packet.size());
        connection.ReceivePacket(buffer, uint32_t(packet.size()));
        if (mode & 0x80) {
            // The reader answers whatever is shown.
            if (host.yes)
                app.ApprovalOk();
            else
                app.ApprovalCancel();
        }
        fuzz::Check(app.state >= 0 && app.state <= 4);
        fuzz::Check(app.initState >= 0 && app.initState <= 4);
        fuzz::Check(app.joinApproval >= 0 && app.joinApproval <= 2);
        fuzz::Check(app.mode >= 0 && app.mode <= 3);
        std::set<int> ids;
        for (const auto& peer : session->Peers().Peers()) fuzz::Check(ids.insert(peer->id).second);
        if (host.closed) fuzz::Check(!connection.HasSocket());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RunSession(data, size);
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
