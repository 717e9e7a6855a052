#pragma once
// The request operations of the server protocol as the service interface
// offers them. The request engine is a later library: it installs an
// implementation with CCorvaneConnectApp::SetServerRequests; until then the
// interface answers "not connected" (empty texts, false).

#include <cstdint>
#include <string>

class IServerRequests {
public:
    virtual ~IServerRequests() = default;
    // The session text of the main server (false) or the second one (true).
    virtual std::string GetSessionId(bool second) = 0;
    virtual std::string MakeRequestId() = 0;
    virtual std::string BuildRequestHeaders() = 0;
    // "http://", "https://" or "file://" addresses; false for others.
    virtual bool SplitUrl(const std::string& address, std::string& scheme, std::string& host, uint16_t& port,
                          std::string& path) = 0;
    // Asks the user about a certificate problem; true when the request may go on.
    virtual bool ReportCertificateError(const std::string& host, uint16_t port, uint32_t error) = 0;
    virtual std::string GetViewerClientId() = 0;
    virtual std::string GetViewerAgent() = 0;
    // The automatic connection step; true when connected.
    virtual bool AutoConnect() = 0;
    // Stops the server pumps and tasks of kind 7 of one document.
    virtual void StopServerTasks(int32_t documentId, int32_t flags) = 0;
    // Open sessions, connections and requests.
    virtual void GetInternetHandleCounts(uint32_t& sessions, uint32_t& connections, uint32_t& requests) = 0;
};
