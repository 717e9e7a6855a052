#pragma once
// The pumps of one image frame: the full image or its 128 x 128 thumbnail is
// fetched from the archive into the cache (the transfer object) and made the
// pixel buffer (the decoded object) that the frame's pixel image reads; the
// user-interface thread hears of it through the image messages. CRawPump
// fetches pixels that travel uncompressed, so both objects are one.

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <list>
#include <string>
#include <utility>

#include "dicom/ImageRecordServices.h"
#include "server/HttpPump.h"
#include "server/ImagePumpMessages.h"
#include "stream/StreamableImage.h"

class CDcvImage;
class IPixelSource;
class CPumpedPixels;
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
    // The frame's image record and its pixel object (the pump takes a count
    // on each until it is done); null for a pump that only fills the cache.
    CDcvImage* image = nullptr;
    CPumpedPixels* pixels = nullptr;
    // Released when the pump is done (a study's count of pending thumbnails).
    CRefPtr<CReferenceCounted> busyHolder;
    // Retries of a failed decode (the single-image load uses 3).
    int32_t retryLimit = 0;
    // Quality levels a wavelet bitstream is divided into: the pump fetches
    // and decodes byte size / levels of it. 1 (or less): all of it.
    int32_t levelCount = 1;
};

class CImagePump : public CHttpPump, public IStreamImage {
public:
    CImagePump(CPumpList& list, CServerConnection& connection, CQVCacheManager& cache, IImagePumpMessages& messages,
               SImagePumpArgs args, std::string fileType, int32_t compressionKind);
    ~CImagePump() override;

    // Makes a pump of kind T and only then hands its image the pump's slot
    // (a foreground pump's): from then on the image's views reach the pump
    // from the interface thread, so it must be whole before.
    template <class T, class... A>
    static CRefPtr<T> Make(A&&... args) {
        CRefPtr<T> pump(new T(std::forward<A>(args)...));
        static_cast<CImagePump*>(pump.Get())->Register();
        return pump;
    }

    void Start() override;
    // Leaves the list, tells the image and lets go of it and its pixels;
    // the completion callbacks are told on a normal end.
    void DonePumping() override;
    // As the base's, but the pump's lock is let go before the end: ending
    // tells the image, whose lock comes before the pump's.
    void Finish(uint32_t error, uint32_t code) override;
    // The views' boost: the read and load tasks are re-sorted at the new
    // priorities, then the decode task.
    void SetBoost(int32_t boost);
    // The decode priority the views ask for (0 becomes 95).
    void SetDecodePriority(int32_t value);
    int32_t DecodePriority() const { return m_decodePriority.load(); }
    // This running pump takes over `other`'s request for the same frame:
    // true when it serves it from now on; false when it cannot, and the
    // other pump serves itself.
    bool Attach(CImagePump& other);
    bool Attached() const { return m_attached.load(); }
    void AddCompletedCallback(IImagePumpCallback* callback);
    void RemoveCompletedCallback(IImagePumpCallback* callback);
    CDcvImage* Image() const { return m_args.image; }

    // ---- IStreamImage: the websocket stream feeds the transfer object
    CReferenceCounted* Holder() override { return this; }
    CCacheObject* StreamCacheObject() override { return m_cacheObject.Get(); }
    const void* Study() override { return m_study; }
    std::string StreamName() override;
    std::string KeyText() override { return m_args.objectName; }
    int32_t Number() override { return m_args.frame; }
    bool IsThumbnail() override { return m_args.thumbnail; }
    int32_t PumpPriority() override { return GetPriority(); }
    int64_t ShownBytes() override;
    bool IsFinished() override;
    void SetStreamServed(bool served) override { m_streamServed = served; }
    void SetReceived(uint64_t) override {}
    void ReportProgress() override;
    void ResumeDecode() override {}
    void OnDataComplete() override = 0;
    bool StreamServed() const { return m_streamServed.load(); }
    const SImagePumpArgs& Args() const { return m_args; }
    // load base + boost - load stage offset - (167 for a prefetch pump).
    int32_t GetLoadPriority() const;
    int32_t GetPriority() override { return m_priorityBase + m_priorityBoost - GetLoadStageOffset(); }
    virtual int32_t GetLoadStageOffset() const { return 0; }
    // How many of `bytes` this pump fetches and decodes (wavelet pumps stop
    // at their level).
    virtual uint64_t GetLevelBytes(uint64_t bytes) const { return bytes; }

    // "%s_%d.%s" URL-encoded behind the server base and the frame prefix.
    std::string MakeAddress() const;
    // "decomp:\<object>?ext=cw1&frame=<n>" (a thumbnail: ext=thn_s).
    std::string MakeDecodedName() const;
    const std::string& FileType() const { return m_fileType; }
    const CRefPtr<CCacheObject>& Decoded() const { return m_decoded; }
    uint64_t DecodedBytes() const { return m_decodedBytes.load(); }

protected:
    virtual void RefreshDecodePriority() {}
    virtual void PromoteDecode() {}
    virtual void MoveDecodeToDocument(int32_t) {}
    // The pixel object's storage becomes `object` (once), and the record is
    // told that pixels are in place.
    void AttachPixels(const CRefPtr<CCacheObject>& object, uint32_t offset);
    // A coarse stage decoded into memory of its own becomes the storage (the
    // caller's count passes), until a finer stage or the final object
    // replaces it; the record is told that pixels are in place.
    void AttachStagePixels(IPixelSource* source);
    // The pixel object with a count of the caller's: the pump lets go of it
    // when it ends, which may happen on another thread at any time.
    CRefPtr<CPumpedPixels> PixelObject() const;
    // The session keyword of the last reply: a new sign-in that repeats the
    // read, or the "norights" message. True when there was one.
    bool HandleKeyword();
    // The pump list's part of the start: false when another pump serves the
    // request or the list refused this one (the pump has ended then).
    bool TakeOverOrJoin();
    // A thumbnail the cache holds decoded (the study's thumbnail section put
    // it there) is handed over without a request; true when it was.
    bool HandOverCachedThumbnail();
    // A full image whose decoded pixels the cache holds whole and final is
    // handed over in one message (41017), without a request or a decode;
    // true when it was. Only pumps whose pixels are decoded have such an
    // object apart from the transfer object.
    virtual bool HandOverCachedImage() { return false; }
    // Hands `object` over as the final pixels with one message, then ends.
    // `partial`: a finer level may follow.
    void HandOverWhole(const CRefPtr<CCacheObject>& object, uint64_t decodedBytes, bool partial);
    // The thumbnail's pixel object, made for the decoded size (bytes a
    // pixel: 1, 2 or 3) when the pump serves an image and has none yet.
    void MakeThumbnailPixels(int32_t width, int32_t height, int32_t bytesPerPixel);
    void QueueRead();
    SPumpMessageData Message(bool partial) const;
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
    std::atomic<int32_t> m_decodePriority{0};
    std::atomic<bool> m_attached{false};
    std::atomic<bool> m_streamServed{false};
    // The image's study, by which the stream finds the study's connection.
    const void* m_study = nullptr;

private:
    // The image holds this pump's slot from now on (a foreground pump).
    void Register();

    // The pump as the image record holds it: counts go to the pump.
    class CSlot final : public IImagePump {
    public:
        explicit CSlot(CImagePump& pump) : m_pump(pump) {}
        void AddRef() override { m_pump.AddRef(); }
        void Release() override { m_pump.Release(); }
        void AddCompletedCallback(IImagePumpCallback* callback) override { m_pump.AddCompletedCallback(callback); }
        void RemoveCompletedCallback(IImagePumpCallback* callback) override {
            m_pump.RemoveCompletedCallback(callback);
        }
        int64_t GetCacheSize() const override;
        void SetPriority(int priority) override { m_pump.SetBoost(priority); }
        void SetDecodePriority(int priority) override { m_pump.SetDecodePriority(priority); }

    private:
        CImagePump& m_pump;
    };
    // Drops the counts on image, pixels and busy holder (once).
    void LetGoOfImage();

    CSlot m_slot{*this};
    bool m_registered = false;  // the image holds m_slot (under m_lock once the pump runs)
    CCriticalSection m_callbackLock;
    std::list<IImagePumpCallback*> m_callbacks;
    CRefPtr<CCacheObject> m_attachedSource;
    std::atomic<bool> m_stageShown{false};  // a stage in memory is the storage now
};

class CRawPump : public CImagePump {
public:
    CRawPump(CPumpList& list, CServerConnection& connection, CQVCacheManager& cache, IImagePumpMessages& messages,
             SImagePumpArgs args);
    int32_t GetKinds() override { return kPumpRaw | (m_args.prefetch ? kPumpBackground : kPumpForeground); }
    void OnDataComplete() override;
};
