#pragma once
// The download of DICOM objects from an archive or cache address into the
// study model: the import pump (CDicomPump) joined to a transfer (CHttpPump)
// with one reference count. The object's bytes are read into its cache object
// unless the cache holds all of them already, then imported into the
// document; a foreground request for a running prefetch of the same address
// takes that pump over instead of reading twice.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dicom/DicomPump.h"
#include "server/FramePumps.h"
#include "server/HttpPump.h"

class CQVCacheManager;
class CServerConnection;

// Hands a record to the pump and, when it told more of who the study is,
// files the study's identity (UID, patient, packed address) in the cache's
// study table, so that the index and the cache summary name it.
void HandOverAndFileStudy(CDicomPump& pump, DicomObjectInfo& record, CQVCacheManager& cache,
                          const std::string& cacheStudyKey, const std::string& address, const std::string& compression,
                          bool local);

class CDicomObjectPump : public CHttpPump, public CDicomPump {
public:
    struct SArgs {
        // 0 foreground; 1 prefetch read on the starting thread; other values
        // prefetch; bit 4 only parses.
        int32_t flags = 0;
        std::string address;
        int32_t document = 2;     // the owner document's id
        std::string serverKey;    // "scheme:host:port"
        std::string studyKey;
        int32_t recordValue = 0;
        int32_t transient = 0;
        // Where the image pumps of frames without pixels report; none: the
        // object's frames are not fetched.
        IImagePumpMessages* messages = nullptr;
        std::string framePrefix = "/cases/frame.jsp?f=";
        std::string compression = "gw";
        std::function<int32_t(const std::string& modality)> compressionSetting;
        // The per-modality quality levels of wavelet frames (see SFramePumpSettings).
        std::function<int32_t(const std::string& modality, bool prefetch)> levelCount;
        // 0 full images and thumbnails; 1 thumbnails only; 2 the full
        // images of records that exist: `images` first (not owned), then the
        // document's study, by SOP instance UID and frame.
        int32_t imagePart = 0;
        std::vector<CDcvImage*> images;
    };
    CDicomObjectPump(CPumpList& list, CServerConnection& connection, CQVCacheManager& cache, SArgs args);

    // One count for both sides: the import's references are the transfer's.
    int32_t AddRef() override { return CReferenceCounted::AddRef(); }
    int32_t Release() override { return CReferenceCounted::Release(); }

    int32_t GetKinds() override { return kPumpDicom | (m_background ? kPumpBackground : kPumpForeground); }
    void Start() override;
    void OnDataComplete() override;
    void DonePumping() override;
    void OnReplyHeaders(const std::string& headers) override;
    // The first identification values seen register the study with the
    // cache (its study record names the patient, date and modality).
    void HandOverRecord(DicomObjectInfo& record) override;
    // The frames of a foreground object go to the package memory when the
    // pump hands frames to images.
    std::shared_ptr<IPackageStore> NewPackageStore() override;
    // Frames the object did not carry get image pumps; unsupported pixels
    // fail this pump (33-35).
    void OnImageFrames(DicomObjectInfo& record, CDicomObjectImport& import,
                       const std::vector<CDcvImage*>& images) override;
    // A reload of full images files no new record: the frames' pumps serve
    // the records that exist.
    bool AddImageRecord(DicomObjectInfo& record, CDicomObjectImport& import, bool hidden) override;
    // A foreground request for this pump's address: true when this pump
    // serves it (it takes the requester's document and runs in the
    // foreground); false when it has finished already.
    virtual bool JoinRequest(CDicomObjectPump& other);

    const std::string& StartAddress() const { return m_startAddress; }
    const std::string& CacheStudyKey() const { return m_cacheStudyKey; }
    const std::string& ServerBase() const { return m_serverBase; }
    const std::string& RequestRest() const { return m_requestRest; }
    int32_t RecordValue() const { return m_recordValue; }

private:
    // Reads the object's bytes into the cache object: on this thread for
    // flags 1, else on the study scheduler.
    void QueueRead();
    // Imports the whole cached object into the document; false when its
    // data cannot be mapped.
    bool ImportCached();
    bool HandleKeyword();
    // The listed or filed record of the object's frame (1-based), or null.
    CDcvImage* FindRecord(const DicomObjectInfo& record, int32_t frame);

    CServerConnection& m_connection;
    CQVCacheManager& m_cache;
    std::string m_startAddress, m_cacheStudyKey, m_serverBase, m_requestRest;
    int32_t m_recordValue;
    IImagePumpMessages* m_messages;
    SFramePumpSettings m_frameSettings;
    std::vector<CDcvImage*> m_images;
    std::atomic<bool> m_local{false};
};
