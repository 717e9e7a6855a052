#pragma once
// The collaboration link: one TCP (or TLS) connection per link. A reader
// thread connects, cuts the incoming stream into link frames and posts each
// to the hidden message window; a writer thread sends the queued frames one
// at a time, in order, so the user interface never waits on the network.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <Poco/Net/StreamSocket.h>

#include "platform/Types.h"
#include "stream/LinkFrames.h"

// Why a link went down: WPARAM of the link-down message, whose LPARAM is
// the link itself (the owner tells a link it already dropped from the one
// that stands).
enum class ELinkClosed : int {
    kByPeer = 0,
    kSendFailed = 1,   // a frame could not be written: the members would diverge
    kFrameTooLarge = 2,
    kReadFailed = 3,
    kConnectFailed = 4,
    kCertificate = 5,  // the peer did not prove to be who the address names
    kClosedHere = 6,
};

// Where a link stands: "tls://host:port" asks for TLS, "host:port" (or
// "tcp://host:port") is plain TCP.
struct SLinkAddress {
    std::string host;
    uint16_t port = 0;
    bool tls = false;
    // Trusted beside the system's authorities; empty: those alone.
    std::string caFile;
};
bool ParseLinkAddress(const std::string& text, SLinkAddress& address);

// What a link needs of its owner (the collaboration connection).
class ILinkOwner {
public:
    virtual ~ILinkOwner() = default;
    // The hidden message window that receives 41010, 41011 and 41013.
    virtual HWND LinkMessageWindow() = 0;
    // The session's local-echo switch (asked on the thread that sends).
    virtual bool LinkLocalEcho() = 0;
    // One log line; called from the link's own threads.
    virtual void LogLinkLine(const std::string& text) = 0;
};

// One queued outgoing frame.
struct CSendBuffer {
    static std::unique_ptr<CSendBuffer> Create(const uint8_t* bytes, uint32_t size, int echo);
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> data;
    int echo = 0;
};

// The writer's queue: every operation under one lock.
class CSendBufferList {
public:
    void AddTail(std::unique_ptr<CSendBuffer> buffer);
    // Waits until a buffer is queued or the list is stopped; none when stopped.
    std::unique_ptr<CSendBuffer> RemoveHead();
    bool IsEmpty();
    void RemoveAll();
    void Stop();
    // Takes nothing more; RemoveHead gives what is queued, then none.
    void Finish();

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::unique_ptr<CSendBuffer>> m_list;
    bool m_stopped = false;
    bool m_finishing = false;
};

class CBMSocketConnect0 {
public:
    virtual ~CBMSocketConnect0();
    CBMSocketConnect0(const CBMSocketConnect0&) = delete;
    CBMSocketConnect0& operator=(const CBMSocketConnect0&) = delete;

    // Queues one frame; the bytes already hold the frame's length word.
    // Never blocks on the network.
    void Send(const uint8_t* bytes, uint32_t length, int echo);
    // Frames still waiting for the writer (tests, diagnostics).
    bool SendQueueEmpty() { return m_sendQueue.IsEmpty(); }

protected:
    CBMSocketConnect0() = default;
    // Starts the reader (which connects to `address`) and the writer.
    void Start(const SLinkAddress& address);
    // Starts both threads on a socket that is already connected.
    void Start(std::unique_ptr<Poco::Net::StreamSocket> socket);
    // Starts on a socket this viewer accepted from its relay: over TLS it
    // takes the client's part and reads only a peer that proves to be the
    // relay (`relay.host`, trusted as `Connect` trusts it).
    void StartFromRelay(std::unique_ptr<Poco::Net::StreamSocket> socket, const SLinkAddress& relay);
    // Stops both threads and closes the socket; nothing is posted after it.
    void Stop();

    virtual void OnConnected() = 0;
    virtual void OnFrameReceived(uint8_t* buffer, uint32_t length) = 0;
    // This viewer's own frame, looped back at once where nobody returns it.
    virtual void OnOwnFrameEchoed(uint8_t* buffer, uint32_t length) { OnFrameReceived(buffer, length); }
    virtual void OnClosed(ELinkClosed why) = 0;
    virtual bool LocalEcho() = 0;
    virtual void Log(const std::string& text) = 0;

private:
    bool Connect(const SLinkAddress& address);
    bool SecureAccepted(std::unique_ptr<Poco::Net::StreamSocket> socket, const SLinkAddress& relay);
    void Publish(std::unique_ptr<Poco::Net::StreamSocket> socket);
    void ReadLoop();
    void WriteLoop();
    bool WriteAll(const uint8_t* bytes, uint32_t length);
    void Close(ELinkClosed why);
    void Shutdown();

    std::unique_ptr<Poco::Net::StreamSocket> m_socket;
    bool m_secure = false;
    // TLS keeps one state for both directions: reads and writes take turns.
    std::mutex m_ioMutex;
    CLinkFrameAssembler m_assembler;
    CSendBufferList m_sendQueue;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_closed{false};
    std::atomic<bool> m_up{false};
    bool m_writerDone = false;  // under m_upMutex
    std::mutex m_upMutex;
    std::condition_variable m_upChanged;
    std::thread m_reader;
    std::thread m_writer;
};

class CBMSocketConnect : public CBMSocketConnect0 {
public:
    // Starts connecting to the address; success and failure arrive as
    // 41011 and 41013. None only when the address cannot be read.
    static std::unique_ptr<CBMSocketConnect> Create(ILinkOwner& owner, const SLinkAddress& address);
    // A link on a socket accepted or connected by the caller: 41011 (WPARAM 0) follows.
    static std::unique_ptr<CBMSocketConnect> Adopt(ILinkOwner& owner, std::unique_ptr<Poco::Net::StreamSocket> socket);
    // A link the relay opened to this viewer's listener; over TLS the relay
    // must prove to be `relay.host` before anything is read (41013 with
    // kCertificate when it does not), then 41011 (WPARAM 0).
    static std::unique_ptr<CBMSocketConnect> AdoptFromRelay(ILinkOwner& owner,
                                                           std::unique_ptr<Poco::Net::StreamSocket> socket,
                                                           const SLinkAddress& relay);
    ~CBMSocketConnect() override;

protected:
    void OnConnected() override;
    void OnFrameReceived(uint8_t* buffer, uint32_t length) override;
    void OnOwnFrameEchoed(uint8_t* buffer, uint32_t length) override;
    void OnClosed(ELinkClosed why) override;
    bool LocalEcho() override { return m_owner.LinkLocalEcho(); }
    void Log(const std::string& text) override { m_owner.LogLinkLine(text); }

private:
    explicit CBMSocketConnect(ILinkOwner& owner, bool initiatedHere)
        : m_owner(owner), m_initiatedHere(initiatedHere) {}
    ILinkOwner& m_owner;
    bool m_initiatedHere;
};
