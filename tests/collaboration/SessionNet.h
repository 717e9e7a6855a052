#pragma once
// Viewers with their whole session code (connection, every outlet, peer
// list) meeting in one process: through the relay's own core, with its links
// held in memory, or over a direct link to each other. Every frame, link
// up and link down passes through one ordered queue that the test pumps.
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "collaboration/AppOutlet.h"
#include "collaboration/CollabSession.h"
#include "collaboration/ProtocolOutlet.h"
#include "collaboration/ServerOutlet.h"
#include "tools/CollabRelay.h"

namespace collab_test {

using Bytes = std::vector<uint8_t>;

inline void Int(Bytes& out, int32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}
inline int32_t ReadInt(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
inline void Frame(Bytes& out, uint8_t outlet, const Bytes& body) {
    out.push_back(outlet);
    Int(out, int32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
}
// The outlet frames' texts a recording took (each without its zero); only
// those of one outlet where `outlet` is 0-255.
inline std::vector<std::string> RecordedTexts(const CCollabByteBuffer& buffer, int outlet = -1) {
    std::vector<std::string> texts;
    const uint8_t* p = buffer.Data();
    uint32_t left = buffer.Length();
    while (p && left >= 5) {
        const uint32_t n = uint32_t(ReadInt(p + 1));
        if (n > left - 5) break;
        std::string text(reinterpret_cast<const char*>(p + 5), n);
        if (!text.empty() && text.back() == '\0') text.pop_back();
        if (outlet < 0 || p[0] == outlet) texts.push_back(text);
        p += 5 + n;
        left -= 5 + n;
    }
    return texts;
}
// An outlet-3 text command: the word as a field, the rest, the zero.
inline Bytes Command(const std::string& word, const std::string& rest = {}) {
    const std::string text = std::to_string(word.size()) + " " + word + rest;
    Bytes out(text.begin(), text.end());
    out.push_back(0);
    return out;
}
// A protocol record.
inline Bytes Record(uint8_t object, bool request, bool known, int32_t counter, const Bytes& value) {
    Bytes out{object, uint8_t(request ? 'y' : 'n'), uint8_t(known ? 'y' : 'n')};
    Int(out, counter);
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

class CSessionNet;

// One viewer: its session and what the windows around it were asked.
class CNetViewer final : public ICollabHost, public ICollabSessionHost, public ILinkTap {
public:
    CNetViewer(CSessionNet& net, std::string name, uint32_t address, int monitors = 1);
    ~CNetViewer() override { session.reset(); }

    CCollabSession& S() { return *session; }
    CAppOutlet& A() { return session->App(); }
    CProtocolOutlet& P() { return session->Protocol(); }
    std::string AddressText() const {
        return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
               std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
    }
    bool HasMessage(const std::string& text) const {
        for (const auto& m : messages)
            if (m == text) return true;
        return false;
    }

    // ICollabHost
    HWND CollabMessageWindow() override { return nullptr; }
    void ShowCollabMessage(const std::string& text, const std::string&, int, bool) override { messages.push_back(text); }
    void LogCollabLine(const std::string& text) override { log.push_back(text); }

    // ICollabSessionHost
    bool AskYesNo(const std::string& text, int timeoutMs) override {
        questions.push_back(text);
        questionTimeouts.push_back(timeoutMs);
        return answer ? answer(text) : false;
    }
    int64_t NowMs() override { return now; }
    int MonitorCount() override { return monitors; }
    bool AllowDirect() override { return allowDirect; }
    bool ConnectLink(CCollabConnection& connection, const SLinkAddress& link) override;
    void ShowApproval(const std::string& text) override {
        approvalText = text;
        approvalShown = true;
    }
    void HideApproval() override { approvalShown = false; }
    void ShowCalling(const std::string& user) override {
        callingUser = user;
        callingShown = true;
    }
    void HideCalling() override { callingShown = false; }
    bool CallingShown() override { return callingShown; }
    void ShowJoinWait() override { joinWaitShown = true; }
    void HideJoinWait() override { joinWaitShown = false; }
    void ShowJoinRequest(const std::string& user, int asker) override { joinRequests[asker] = user; }
    void CloseJoinRequest(int asker) override { joinRequests.erase(asker); }
    void CloseAllJoinRequests() override { joinRequests.clear(); }

    // ILinkTap
    void SendLinkFrame(std::vector<uint8_t> frame, bool echo) override;
    void CloseTap() override;

    CSessionNet& net;
    std::string name;
    uint32_t address;
    int monitors;
    std::unique_ptr<CCollabSession> session;
    // The relay link's id, or -1; the direct partner, or none.
    int link = -1;
    CNetViewer* partner = nullptr;
    bool reachableByRelay = true;
    // A session made only to invite this user.
    std::string inviteUser, inviteAddress;
    bool allowDirect = false;
    int64_t now = 0;
    std::function<bool(const std::string&)> answer;
    std::vector<std::string> messages, log, questions;
    std::vector<int> questionTimeouts;
    std::string approvalText, callingUser;
    bool approvalShown = false, callingShown = false, joinWaitShown = false;
    std::map<int, std::string> joinRequests;
    // Frames sent while on no link at all (a lone viewer's, for the test to read).
    std::vector<Bytes> sent;
};

class CSessionNet final : public qvrelay::IRelayLinks {
public:
    CSessionNet() : core(*this, qvrelay::SRelayLimits{}) {}
    ~CSessionNet() override {
        // The sessions let their links go while the queue still stands.
        for (auto& viewer : viewers) viewer->session.reset();
        events.clear();
    }

    CNetViewer& AddViewer(const std::string& name, uint32_t address, int monitors = 1) {
        viewers.push_back(std::make_unique<CNetViewer>(*this, name, address, monitors));
        return *viewers.back();
    }

    // The viewer links to the relay as the collaboration window does it.
    void Link(CNetViewer& viewer, int mode, const std::string& session) {
        viewer.A().Prepare(mode, session, viewer.name, "relay");
        if (!viewer.inviteUser.empty()) viewer.A().PrepareInvite(viewer.inviteUser, viewer.inviteAddress);
        viewer.S().Connection().SetState(CQVConnection::kConnecting);
        ASSERT_TRUE(viewer.S().Connection().AttachTap(&viewer));
        Post([&viewer] { viewer.S().Connection().LinkUpFromTap(1); });
        viewer.link = core.AddLink(viewer.address);
        linkViewer[viewer.link] = &viewer;
    }
    void Create(CNetViewer& viewer, const std::string& session) { Link(viewer, CAppOutlet::kCreate, session); }
    void Join(CNetViewer& viewer, const std::string& session) { Link(viewer, CAppOutlet::kJoinByName, session); }
    // `inviter` makes a session and invites `invited`, who approves: both
    // are joined afterwards.
    void CreateAndInvite(CNetViewer& inviter, CNetViewer& invited) {
        Create(inviter, "Reading");
        Pump();
        inviter.A().InviteUser(invited.name, invited.AddressText());
        Pump();
        ASSERT_TRUE(invited.approvalShown);
        invited.A().ApprovalOk();
        Pump();
        ASSERT_EQ(inviter.A().state, CAppOutlet::kJoined);
        ASSERT_EQ(invited.A().state, CAppOutlet::kJoined);
    }

    // Runs everything queued, and what that queues, until nothing is left.
    void Pump() {
        for (int guard = 0; !events.empty() && guard < 100000; ++guard) {
            auto event = std::move(events.front());
            events.pop_front();
            event();
        }
    }
    void Post(std::function<void()> event) { events.push_back(std::move(event)); }

    static void Deliver(CCollabSession& session, const Bytes& frame, bool ownEcho = false) {
        // The body a link reader hands on: the frame without its length word.
        const size_t n = frame.size() - 4;
        auto* buffer = static_cast<uint8_t*>(std::malloc(n ? n : 1));
        std::memcpy(buffer, frame.data() + 4, n);
        session.Connection().ReceivePacket(buffer, uint32_t(n), ownEcho);
    }
    static void Deliver(CNetViewer& viewer, const Bytes& frame) { Deliver(viewer.S(), frame); }

    // IRelayLinks
    void SendTo(int linkId, std::vector<uint8_t> frame) override {
        Post([this, linkId, frame = std::move(frame)] {
            auto it = linkViewer.find(linkId);
            if (it != linkViewer.end() && it->second->link == linkId) Deliver(*it->second, frame);
        });
    }
    void CloseLink(int linkId, const std::string& why) override {
        relayLog.push_back("closed " + std::to_string(linkId) + ": " + why);
        Post([this, linkId] {
            auto it = linkViewer.find(linkId);
            if (it == linkViewer.end() || it->second->link != linkId) return;
            it->second->link = -1;
            it->second->S().Connection().LinkDownFromTap();
        });
    }
    void ConnectViewer(int inviter, uint32_t address) override {
        Post([this, inviter, address] {
            CNetViewer* invited = nullptr;
            for (auto& viewer : viewers)
                if (viewer->address == address) invited = viewer.get();
            if (!invited || !invited->reachableByRelay || invited->S().Connection().HasSocket()) {
                core.InviteFailed(inviter);
                return;
            }
            EXPECT_TRUE(invited->S().Connection().AttachTap(invited));
            CNetViewer& v = *invited;
            Post([&v] { v.S().Connection().LinkUpFromTap(0); });
            v.link = core.InviteConnected(inviter, address);
            linkViewer[v.link] = &v;
        });
    }
    void Log(const std::string& text) override { relayLog.push_back(text); }

    qvrelay::CRelayCore core;
    std::vector<std::unique_ptr<CNetViewer>> viewers;
    std::map<int, CNetViewer*> linkViewer;
    std::deque<std::function<void()>> events;
    std::vector<std::string> relayLog;
};

inline CNetViewer::CNetViewer(CSessionNet& n, std::string viewerName, uint32_t viewerAddress, int viewerMonitors)
    : net(n), name(std::move(viewerName)), address(viewerAddress), monitors(viewerMonitors) {
    session = CreateCollabSession(*this, *this);
}

inline void CNetViewer::SendLinkFrame(std::vector<uint8_t> frame, bool echo) {
    if (link >= 0) {
        const int id = link;
        net.Post([this, id, frame = std::move(frame), echo] {
            net.core.OnFrame(id, echo, frame.data() + 4, frame.size() - 4);
        });
    } else if (partner) {
        CNetViewer* to = partner;
        // Nobody returns a direct partner's frame: the loop-back stays here.
        if (echo && S().LocalEcho()) net.Post([this, frame] { CSessionNet::Deliver(S(), frame, true); });
        net.Post([to, frame = std::move(frame)] {
            if (to->partner) CSessionNet::Deliver(*to, frame);
        });
    } else {
        sent.push_back(std::move(frame));
    }
}

inline void CNetViewer::CloseTap() {
    if (link >= 0) {
        const int id = link;
        link = -1;
        net.Post([this, id] { net.core.RemoveLink(id); });
    } else if (CNetViewer* other = partner) {
        partner = nullptr;
        other->partner = nullptr;
        net.Post([other] { other->S().Connection().LinkDownFromTap(); });
    }
}

inline bool CNetViewer::ConnectLink(CCollabConnection& connection, const SLinkAddress& target) {
    // A direct link: the viewer at that address takes it when its reader
    // allows direct links and it stands in no other.
    for (auto& viewer : net.viewers) {
        if (viewer.get() == this || viewer->AddressText() != target.host) continue;
        if (target.port != CAppOutlet::kDirectPort || !viewer->allowDirect || viewer->S().Connection().HasSocket())
            return false;
        if (!connection.AttachTap(this) || !viewer->S().Connection().AttachTap(viewer.get())) return false;
        partner = viewer.get();
        viewer->partner = this;
        CNetViewer& other = *viewer;
        net.Post([&other] { other.S().Connection().LinkUpFromTap(0); });
        net.Post([this] { S().Connection().LinkUpFromTap(1); });
        return true;
    }
    return false;
}

}  // namespace collab_test
