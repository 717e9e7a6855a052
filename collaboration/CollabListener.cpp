/*
 * Accepts sockets on a worker thread and decides about them in a window procedure, so the
 * session's connection is not touched from the worker. A raw socket pointer travels in the posted
 * message, and ownership travels with it. Stop joins the worker before the server socket goes,
 * which is what lets the loop use m_server without a lock.
 */
#include "collaboration/CollabListener.h"

#include <Poco/Exception.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>

#include "collaboration/CollabSession.h"
#include "collaboration/CollabUserList.h"
#include "platform/MessageQueue.h"

namespace {
// wParam holds a heap-allocated StreamSocket that whoever removes the message must delete.
constexpr UINT kAccepted = WM_APP + 1;
}

CCollabListener::CCollabListener(CCollabSession& session) : m_session(session) {
    EnsureClass("QvCollabListener");
    CreateEx(0, "QvCollabListener", "", WS_POPUP, {0, 0, 1, 1}, nullptr);
}

CCollabListener::~CCollabListener() {
    // Has to precede the draining: once the worker is joined, no further socket can be posted
    // behind the loop's back.
    Stop();
    // Sockets accepted but not yet taken go with the window's queue.
    MSG m;
    while (PeekMessage(&m, GetSafeHwnd(), kAccepted, kAccepted, PM_REMOVE))
        delete reinterpret_cast<Poco::Net::StreamSocket*>(m.wParam);
    DestroyWindow();
}

bool CCollabListener::Start(const std::string& address, uint16_t port, std::string& error) {
    uint8_t octets[4];
    if (!ParseIPv4Address(address, octets)) {
        error = "\"" + address + "\" is no IPv4 address";
        return false;
    }
    // A malformed address returns before this point and leaves a running listener alone, whereas a
    // failed bind below ends with none.
    Stop();
    try {
        m_server = std::make_unique<Poco::Net::ServerSocket>(Poco::Net::SocketAddress(address, port), 8);
        // Read back from the socket, because with port 0 the system picks the number.
        m_port = m_server->address().port();
    } catch (const Poco::Exception& e) {
        error = e.displayText();
        m_server.reset();
        return false;
    }
    m_stop = false;
    m_thread = std::thread([this] { AcceptLoop(); });
    return true;
}

void CCollabListener::Stop() {
    m_stop = true;
    // May wait for the rest of one poll, about 0.2 seconds. Stop can be called repeatedly or
    // before any Start.
    if (m_thread.joinable()) m_thread.join();
    if (m_server) {
        try {
            m_server->close();
        } catch (const Poco::Exception&) {
        }
        m_server.reset();
    }
}

void CCollabListener::AcceptLoop() {
    while (!m_stop) {
        try {
            // The 200000 microsecond timeout lets the loop notice m_stop while no link arrives.
            if (!m_server->poll(Poco::Timespan(0, 200000), Poco::Net::Socket::SELECT_READ)) continue;
            auto* socket = new Poco::Net::StreamSocket(m_server->acceptConnection());
            // The link is taken on the user-interface thread.
            if (!PostMessage(GetSafeHwnd(), kAccepted, reinterpret_cast<WPARAM>(socket), 0)) delete socket;
        } catch (const Poco::Exception&) {
        }
    }
}

LRESULT CCollabListener::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != kAccepted) return CWindowObject::WindowProc(msg, wParam, lParam);
    // Ownership is taken first, so the early return below closes the socket as well.
    std::unique_ptr<Poco::Net::StreamSocket> socket(reinterpret_cast<Poco::Net::StreamSocket*>(wParam));
    std::string peer;
    try {
        peer = socket->peerAddress().host().toString();
    } catch (const Poco::Exception&) {
        ++m_refused;
        return 0;
    }
    CCollabConnection& connection = m_session.Connection();
    // A relay that was set wins; otherwise relaySource is asked anew for this link.
    const SLinkAddress relay = m_relay.host.empty() && relaySource ? relaySource() : m_relay;
    bool taken = false;
    // Hosts are compared as text, so relay.host matches just in the form Poco prints for an
    // address.
    if (!relay.host.empty() && peer == relay.host) {
        taken = connection.AdoptFromRelay(std::move(socket), relay);
    } else if (m_session.Host().AllowDirect()) {
        // Nobody vouches for a direct partner: plain, and only when allowed.
        taken = connection.Adopt(std::move(socket));
    }
    // A socket not taken closes as it goes out of scope here.
    if (taken)
        ++m_taken;
    else
        ++m_refused;
    return 0;
}
