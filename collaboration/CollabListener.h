#pragma once
// The viewer's collaboration address: links the relay opens to this viewer
// (an invitation) and, where the reader allows them, direct links of a
// partner arrive here. A link from the relay's host is read only once that
// peer proves to be the relay (over TLS); a link from anywhere else is a
// direct one and is taken only with "Local/Collaboration/AllowDirect" on;
// a second link while one stands is closed at once.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/WindowObject.h"
#include "stream/SocketConnect.h"

namespace Poco::Net {
class ServerSocket;
}
class CCollabSession;

class CCollabListener final : public CWindowObject {
public:
    explicit CCollabListener(CCollabSession& session);
    ~CCollabListener() override;
    CCollabListener(const CCollabListener&) = delete;
    CCollabListener& operator=(const CCollabListener&) = delete;

    // Listens on the IPv4 address and port (0: any free one); false with
    // the reason.
    bool Start(const std::string& address, uint16_t port, std::string& error);
    void Stop();
    uint16_t Port() const { return m_port; }
    // The relay in use: links from its host are the relay's.
    void SetRelay(const SLinkAddress& relay) { m_relay = relay; }
    // Asked for the relay as each link arrives when none was set (the
    // relay of the archive the viewer is signed in to now).
    std::function<SLinkAddress()> relaySource;
    // Links taken and links closed at once (tests, the log).
    int Taken() const { return m_taken; }
    int Refused() const { return m_refused; }

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void AcceptLoop();

    CCollabSession& m_session;
    std::unique_ptr<Poco::Net::ServerSocket> m_server;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    uint16_t m_port = 0;
    SLinkAddress m_relay;
    int m_taken = 0;
    int m_refused = 0;
};
