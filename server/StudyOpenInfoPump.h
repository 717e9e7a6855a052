#pragma once
// Fetches the studyopeninfo reply for a document and posts one
// "studyopeninfo" element (the reply's studies, "success" = "1") to the
// user-interface side; a failed request posts it with "success" = "0" and
// "message" = "Server error!". A reply without "result" and "content" posts
// nothing. A lost session signs in again and reads once more (CTempPump).

#include <memory>
#include <string>

#include "server/IPCTagData.h"
#include "server/TempPump.h"

// Where the element goes (the application's message window merges it into
// the document's study list and passes it on to the partner program).
class IStudyOpenInfoSink {
public:
    virtual ~IStudyOpenInfoSink() = default;
    // Called on a transfer thread; the element and the text change owner.
    virtual void PostStudyOpenInfo(std::unique_ptr<SIPCTagDataSubItem> element, std::string transaction) = 0;
};

class CStudyOpenInfoPump : public CTempPump {
public:
    static constexpr int32_t kPriority = 450;

    // Reads `base` + `path` ("%s://%s:%d" of the main connection).
    CStudyOpenInfoPump(CPumpList& list, CServerConnection& connection, CQVCacheManager& cache,
                       IStudyOpenInfoSink& sink, int32_t ownerDocument, const std::string& path,
                       std::string transaction, const std::string& base);

    int32_t GetKinds() override { return kPumpStudyOpenInfo; }
    void OnReply() override;
    void OnResult(int result) override;

    const std::string& Transaction() const { return m_transaction; }

private:
    IStudyOpenInfoSink& m_sink;
    std::string m_transaction;
};
