#pragma once
// The base of every collaboration outlet: one kind of mirrored viewer state
// with a one-byte id. Outlets send their commands as outlet frames (id,
// 32-bit length, body) and receive the frames peers send to their id.

#include <cstdint>
#include <string>

class CCollabConnection;

class CCollabOutlet {
public:
    // Registers the outlet with the connection: received frames go to the
    // first registered outlet of their id.
    explicit CCollabOutlet(CCollabConnection& connection);
    virtual ~CCollabOutlet();
    CCollabOutlet(const CCollabOutlet&) = delete;
    CCollabOutlet& operator=(const CCollabOutlet&) = delete;

    virtual uint8_t GetOutletId() const = 0;
    virtual void OnReceive(const uint8_t* body, uint32_t length, int peer) = 0;

    // 2 when this outlet may send now, else 0.
    int GetSendFlags();
    void SendFrame(int flags, const uint8_t* body, int length, const int* peer, int echo);
    void Send(const uint8_t* body, int length, const int* peer, int echo);
    void SendText(const std::string& text, const int* peer, int echo);
    void SendTextToSession(const std::string& text);
    // The field form of command texts: "<byte length> <text>".
    static std::string FieldText(const std::string& text);

    void ShowMessage(const std::string& text);
    void ShowMessageFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void ShowMessageById(int stringId);

    CCollabConnection* Connection() { return m_connection; }
    // The connection went first (shutdown order); the outlet sends nothing more.
    void DetachConnection() { m_connection = nullptr; }

private:
    CCollabConnection* m_connection;
};
