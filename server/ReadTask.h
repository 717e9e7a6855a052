#pragma once
// The GET of a pump's address into the pump's cache object: one block per
// run (a range when the pump accepts ranges), tries with pauses, redirects,
// the session keyword handed to the pump, and the reply's sizes checked
// against each other and the range asked for before anything is reserved.
// The body is read straight into the object's mapped view.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/net/NetSession.h"
#include "stream/StreamableImage.h"
#include "settings/ReferenceCounted.h"
#include "settings/Scheduler.h"

class CHttpPump;
class CServerConnection;

// Failure codes of a read.
enum : uint32_t {
    kReadRedirected = 66666,     // the 20th redirect of a run ends it
    kReadNotConnected = 70002,   // the address's server is not the connected one
    kReadStartsLate = 70004,     // the reply starts after the byte asked for
    kReadFailed = 70006,         // reading the body failed
    kReadShort = 70007,          // fewer bytes than announced arrived
    kReadBadSizes = 70008,       // the reply's sizes disagree, or exceed 4 GiB
    kReadBadLocation = 70009,    // a redirect to no http or https address
    kReadStatusBase = 71000,     // + an unexpected HTTP status
    kReadNoStorage = 1111,       // the pump has no cache object
    kReadSkipFailed = 100000,    // the bytes before the start could not be skipped
};

class CReadTask : public CSchedulableTask, public IStreamableTask {
public:
    CReadTask(CRefPtr<CHttpPump> pump, CServerConnection& connection, uint32_t minBlock, uint32_t maxBlock);
    ~CReadTask() override;

    void Run() override;
    // Also breaks off an exchange that waits for the archive.
    void Cancel() override;
    // Moves the task, and its count, to another owner document.
    void SetOwner(int32_t owner) override;
    // The pump when it is an image pump the websocket stream may feed.
    IStreamImage* StreamImage() override;
    void MarkStreamed() override { m_streamed = true; }
    // 0 read, 1 failed, 2 cancelled, 4 the reply carried a keyword, 5
    // headerless reply, 7 skipped while offline.
    int Result() const { return m_result; }
    uint32_t LastCode() const { return m_code; }

private:
    uint32_t Try(std::string& address, int& redirects, const std::string& requestId);

    CRefPtr<CHttpPump> m_pump;
    CServerConnection& m_connection;
    const std::shared_ptr<CNetCancel> m_exchange = std::make_shared<CNetCancel>();
    uint32_t m_minBlock;
    uint32_t m_maxBlock;
    int m_result = 0;
    uint32_t m_code = 0;
    bool m_ran = false;
    bool m_streamed = false;
};
