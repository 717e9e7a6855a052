#pragma once
// The base of every post to the server (reports, locks, profile, logs, cache
// state, activity): it keeps where the post goes and with which session, lets
// the subclass build the body, name the path and judge the reply, and posts
// through a CUploadTask on the HTTP scheduler.

#include <cstdint>
#include <string>

#include "server/HttpPump.h"

class CServerConnection;

// Messages a session loss shows before the new sign-in.
enum : uint32_t {
    kMessagePasswordExpired = 40400,   // "Password expired. Please relogin."
    kMessagePasswordRequired = 40401,  // "Password required."
};
const char* SessionLossText(uint32_t message);

// Result codes the upload pumps hear through OnResult.
enum : int {
    kUploadFinished = 0,
    kUploadFailed = 1000,  // every try failed, or the post could not be made at all
};

class CUploadPump : public CHttpPump {
public:
    CUploadPump(CPumpList& list, CServerConnection& connection, int32_t ownerDocument, int32_t priorityBase,
                std::string scheme, std::string host, uint16_t port, std::string cookieSessionId,
                std::string userName);

    void OnDataComplete() override {}
    void Finish(uint32_t error, uint32_t code) override;
    void Start() override;

    // Builds m_body (and m_multipart); nonzero: nothing to send.
    virtual int FormatPostData() = 0;
    virtual std::string GetObjectPath() = 0;
    // 0 when the pump finishes; 1000 when the upload failed.
    virtual void OnResult(int) {}
    // The reply of a 200; true asks the task for another try.
    virtual bool ProcessResponse(int status, const std::string& headers, const std::string& text) = 0;
    // The most of a reply body the post reads; what follows is dropped unread.
    virtual size_t ReplyLimit() const { return size_t{16} << 20; }

    // 40400 for the keywords "timeout" and "signedoff", else `message`; the keyword is cleared.
    uint32_t SessionLossMessage(uint32_t message);
    // The session was lost: signs in again on the HTTP scheduler, asking with
    // "Password expired. Please relogin." for an expired session and with
    // `prompt` otherwise, and then posts this pump once more.
    void SignInAgainAndRepost(const char* prompt);

    CServerConnection& Connection() { return m_connection; }
    const std::string& Scheme() const { return m_scheme; }
    const std::string& Host() const { return m_host; }
    uint16_t Port() const { return m_port; }
    const std::string& CookieSessionId() const { return m_cookieSessionId; }
    const std::string& UserName() const { return m_userName; }
    bool Multipart() const { return m_multipart != 0; }
    // The multipart body's boundary; empty: the fixed kUploadBoundary.
    const std::string& Boundary() const { return m_boundary; }
    const std::string& Body() const { return m_body; }

protected:
    CServerConnection& m_connection;
    std::string m_scheme, m_host;
    uint16_t m_port;
    std::string m_cookieSessionId;
    std::string m_userName;  // blanks replaced by "_"
    int32_t m_multipart = 0;
    std::string m_body;
    std::string m_boundary;
};
