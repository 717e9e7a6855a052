#pragma once
// The base of the small reads (report, profile, plug-in list, configuration
// and study information texts): the reply is read into a temporary cache
// object, copied into a buffer with a terminating zero and handed to the
// subclass. A lost session signs in again and repeats the read; "norights"
// shows its message and ends the pump.

#include <cstdint>
#include <string>
#include <vector>

#include "server/HttpPump.h"

class CServerConnection;
class CQVCacheManager;

// Results the temporary pumps hear through OnResult.
enum : int {
    kTempFinished = 0,
    kTempDropped = 1,   // the reply came after the pump was done or failed
    kTempNoRights = 3,  // the server answered "norights"
};

class CTempPump : public CHttpPump {
public:
    static constexpr uint32_t kMinBlock = 4096;
    static constexpr uint32_t kMaxBlock = 16u << 20;

    CTempPump(CPumpList& list, CServerConnection& connection, CQVCacheManager& cache, int32_t ownerDocument,
              std::string address, int32_t priorityBase);
    ~CTempPump() override;

    int32_t GetKinds() override { return kPumpTemp; }
    void OnDataComplete() override;
    void Finish(uint32_t error, uint32_t code) override;
    void Start() override;
    bool PrepareStorage(uint32_t size) override;

    // The complete reply is in Reply(); runs on a transfer thread.
    virtual void OnReply() {}
    virtual void OnResult(int) {}

    // The reply with a terminating zero (empty while there is none).
    const std::vector<char>& Reply() const { return m_reply; }
    // Bytes of the reply, the terminating zero included (0 while there is none).
    uint32_t ReplyLength() const { return uint32_t(m_reply.size()); }
    std::string ReplyText() const { return m_reply.empty() ? std::string() : std::string(m_reply.data()); }
    // A reply is complete only when the object holds its whole size.
    void SetWholeFile(bool on) { m_wholeFile = on; }

protected:
    // Queues a read task for the pump (or hands it back unqueued).
    void QueueRead();

    CServerConnection& m_connection;
    CQVCacheManager& m_cache;
    std::vector<char> m_reply;
    bool m_wholeFile = false;
};
