/*
 * Wraps an outlet's body in a frame and hands it to the connection, which batches, captures or
 * sends it. Send and SendText first ask GetSendFlags for permission, while SendFrame trusts the
 * flags its caller passes. Message helpers end in the connection's ShowMessage. Once the
 * connection is detached, sends and messages do nothing.
 */
#include "stream/CollabOutlet.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "resources/StringTable.h"
#include "stream/CollabConnection.h"

CCollabOutlet::CCollabOutlet(CCollabConnection& connection) : m_connection(&connection) {
    connection.RegisterOutlet(this);
}

CCollabOutlet::~CCollabOutlet() {
    if (m_connection) m_connection->UnregisterOutlet(this);
}

int CCollabOutlet::GetSendFlags() {
    if (!m_connection) return 0;
    ICollabApplication& app = m_connection->App();
    // Outlets outside the always-allowed set also need join state above 2 plus control or the send
    // switch. Capturing permits frames even without a session.
    if (app.SessionState() > 1) {
        if (IsAlwaysAllowedOutlet(GetOutletId())) return 2;
        if (app.JoinState() > 2 && (app.HoldsControl() || app.SendSwitch())) return 2;
    }
    return m_connection->Capturing() ? 2 : 0;
}

void CCollabOutlet::SendFrame(int flags, const uint8_t* body, int length, const int* peer, int echo) {
    if (!m_connection || !body || length <= 0 || !(flags & 2)) return;
    std::unique_ptr<uint8_t[]> frame(new (std::nothrow) uint8_t[size_t(length) + 5]);
    if (!frame) return;
    frame[0] = GetOutletId();
    // Low byte first, counting the body without the 5-byte header: 300 becomes 2C 01 00 00.
    for (int i = 0; i < 4; ++i) frame[1 + i] = uint8_t(uint32_t(length) >> (8 * i));
    std::memcpy(frame.get() + 5, body, size_t(length));
    m_connection->Send(frame.get(), uint32_t(length) + 5, peer, echo);
}

void CCollabOutlet::Send(const uint8_t* body, int length, const int* peer, int echo) {
    if (const int flags = GetSendFlags()) SendFrame(flags, body, length, peer, echo);
}

void CCollabOutlet::SendText(const std::string& text, const int* peer, int echo) {
    // The terminating zero travels with the text.
    Send(reinterpret_cast<const uint8_t*>(text.c_str()), int(text.size()) + 1, peer, echo);
}

void CCollabOutlet::SendTextToSession(const std::string& text) {
    if (!m_connection) return;
    // Skips GetSendFlags, so neither control nor the send switch is needed; 3 contains the bit
    // SendFrame tests.
    if (m_connection->Capturing() || m_connection->App().JoinState() >= 3)
        SendFrame(3, reinterpret_cast<const uint8_t*>(text.c_str()), int(text.size()) + 1, nullptr, 0);
}

// Counts bytes, not characters: "abc" gives "3 abc", empty text "0 ".
std::string CCollabOutlet::FieldText(const std::string& text) { return std::to_string(text.size()) + " " + text; }

void CCollabOutlet::ShowMessage(const std::string& text) {
    if (m_connection) m_connection->ShowMessage(text);
}

void CCollabOutlet::ShowMessageFormat(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    // Longer text is cut to 1023 bytes.
    std::vsnprintf(text, 1024, format, args);
    va_end(args);
    text[1023] = 0;
    ShowMessage(text);
}

void CCollabOutlet::ShowMessageById(int stringId) { ShowMessage(std::string(LoadStringText(stringId))); }
