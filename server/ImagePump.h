#pragma once
// The pumps of one image frame: the full image or its 128 x 128 thumbnail is
// fetched from the archive into the cache (the transfer object) and made the
// pixel buffer (the decoded object) that the frame's pixel image reads; the
// user-interface thread hears of it through the image messages. CRawPump
// fetches pixels that travel uncompressed, so both objects are one.

#include <atomic>
#include <cstdint>
#include <string>

#include "server/HttpPump.h"
#include "server/ImagePumpMessages.h"

class CQVCacheManager;
class CServerConnection;

struct SImagePumpArgs {
    int32_t document = 2;
    bool prefetch = false;
    std::string cacheStudyKey;                      // the study folder key of the cache
    std::string serverBase;                         // "scheme://host:port"
    std::string objectName;                         // name stem of the frame files on the server
    std::string framePrefix = "/cases/frame.jsp?f=";  // the launch text's "FrameRequest"
    std::string compression = "gw";                 // the launch text's "Compression"
    uint32_t byteSize = 0;                          // pixel bytes of the frame
    int32_t frame = 0;
    bool thumbnail = false;
    int32_t boost = 0;                              // raised while views show the image
};

class CImagePump : public CHttpPump {
public:
    CImagePump(CPumpList& list, CServerConnection& connection, CQVCacheManager& cache, IImagePumpMessages& messages,
               SImagePumpArgs args, std::string fileType, int32_t compressionKind);

    void Start() override;
    // load base + boost - load stage offset - (167 for a prefetch pump).
    int32_t GetLoadPriority() const;
    int32_t GetPriority() override { return m_priorityBase + m_priorityBoost - GetLoadStageOffset(); }
    virtual int32_t GetLoadStageOffset() const { return 0; }

    // "%s_%d.%s" URL-encoded behind the server base and the frame prefix.
    std::string MakeAddress() const;
    // "decomp:\<object>?ext=cw1&frame=<n>" (a thumbnail: ext=thn_s).
    std::string MakeDecodedName() const;
    const std::string& FileType() const { return m_fileType; }
    const CRefPtr<CCacheObject>& Decoded() const { return m_decoded; }
    uint64_t DecodedBytes() const { return m_decodedBytes.load(); }

protected:
    // The session keyword of the last reply: a new sign-in that repeats the
    // read, or the "norights" message. True when there was one.
    bool HandleKeyword();
    void QueueRead();
    SPumpMessageData Message(bool partial) const;
    // Progress of the transfer, in 64 bits so that large frames do not overflow.
    void ReportProgress();
    void PostCompletionInfo(bool partial);
    void PostPixelsReady();

    CServerConnection& m_connection;
    CQVCacheManager& m_cache;
    IImagePumpMessages& m_messages;
    SImagePumpArgs m_args;
    std::string m_fileType;
    int32_t m_compressionKind;
    CRefPtr<CCacheObject> m_decoded;
    std::atomic<uint64_t> m_decodedBytes{0};
    std::atomic<bool> m_pixelsPosted{false};
    std::atomic<bool> m_completionReported{false};
};

class CRawPump : public CImagePump {
public:
    CRawPump(CPumpList& list, CServerConnection& connection, CQVCacheManager& cache, IImagePumpMessages& messages,
             SImagePumpArgs args);
    int32_t GetKinds() override { return kPumpRaw | (m_args.prefetch ? kPumpBackground : kPumpForeground); }
    void OnDataComplete() override;
};
