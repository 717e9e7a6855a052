#pragma once
// The download of one non-image DICOM object (a report, a presentation state)
// into the cache, where its record reads it; no message is sent. A prefetch
// of an object already on its way starts no second transfer.

#include <cstdint>
#include <string>

#include "server/HttpPump.h"

class CQVCacheManager;
class CServerConnection;

class CObjectPump : public CHttpPump {
public:
    CObjectPump(CPumpList& list, CServerConnection& connection, CQVCacheManager& cache, int32_t document,
                bool prefetch, std::string address, std::string cacheStudyKey, std::string fileType = "obj");

    int32_t GetKinds() override { return kPumpObject | (m_background ? kPumpBackground : kPumpForeground); }
    void Start() override;
    void OnDataComplete() override;

private:
    void QueueRead();

    CServerConnection& m_connection;
    CQVCacheManager& m_cache;
    std::string m_cacheStudyKey, m_fileType;
};
