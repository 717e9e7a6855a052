#pragma once
// A cached study: the group of its objects plus what the viewer knows of the
// study (UIDs, patient and study texts, server and packed URL, usage, rate)
// and the text form of its descriptor "study.map".

#include <cstdint>
#include <string>
#include <string_view>

#include "stream/cache/CacheGroup.h"

struct SStudyDetails {
    std::string studyUid, sourceUid, patientName, studyDate, studyTime, modality, packedUrl;
    int32_t packedNo = 0;
    std::string compression;
    bool local = false;
    std::string accessionNumber, patientId;
};

class CQVCachedStudy : public CCacheGroup {
public:
    CQVCachedStudy(CCacheManager& manager, std::string key, std::string folder);

    CCacheObject* NewObject(std::string_view url, const std::string& name, uint32_t size, uint32_t valid) override;
    bool ReadText(std::string_view text) override;
    void WriteText(std::string& out) override;
    void MarkChanged() override;
    void SetUsage(int32_t cycle, int32_t usage, int32_t value) override;
    uint32_t Rank() override;
    int32_t GetUsage() const override { return m_usage.load(std::memory_order_relaxed); }
    bool RemoveObjectByPath(const std::string& path) override;

    void SetDetails(const SStudyDetails& details);
    void SetStoredSize(uint64_t bytes);
    double ComputeRate();
    // Format 1: an XML element; any other: "StudyUID %s\r\nStudyRate %d\r\n".
    std::string StudyInfoText(int format);

    // study.map fields
    std::string m_frameRequest, m_documentRequest, m_userName;
    bool m_multiPart = false;
    std::string m_studyUid, m_sourceStudyUid, m_patientsName, m_studyDate, m_studyTime, m_modality, m_packedUrl;
    int32_t m_serviceType = 3;  // 3 HTTP, 4107 HTTPS
    std::string m_serverName;
    int32_t m_packedNo = 0;
    std::string m_compression;
    bool m_local = false;
    std::string m_accessionNumber, m_patientId;
    // Cleared by MarkChanged from the threads that fill the objects.
    std::atomic<double> m_studyRate{-1.0};
    // The rank's inputs: the threads that fill the study's objects read them
    // (a request for space carries the rank) while the cache's lock is not held.
    std::atomic<int32_t> m_cycle{-1};
    std::string m_version;
    std::atomic<int32_t> m_usage{0};
    std::atomic<int32_t> m_usageValue{0};
};

// The value of the query parameter "t" of a packed URL.
std::string VersionOfPackedUrl(std::string_view url);
