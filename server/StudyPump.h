#pragma once
// The download of a whole study as one stream, in one part or two: the read
// task pipes the reply to a consumer thread where the stream reader separates
// thumbnails and pieces for the piece handler. The decoded object stream is
// kept in the study's cache object, so that the next open replays it without
// a request; a first part whose second is missing is replayed and only the
// second part is asked for.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "server/HttpPump.h"
#include "server/StudyStreamReader.h"
#include "server/StudyStreamSink.h"

class CQVCacheManager;
class CServerConnection;
class IStudyPieceHandler;

// Bits of a cached study stream's value.
enum : uint32_t {
    kStreamLocal = 1,
    kStreamRemote = 2,
    kStreamSecondPartMissing = 0x10,
};

class CStudyPump : public CHttpPump, public IStudyStreamSink {
public:
    struct SArgs {
        bool background = false;
        std::string address;        // the study's address ("/cases/kesto.jsp?f=<uid>...")
        int32_t document = 2;
        std::string serverKey;      // "scheme:host:port" of the study's server
        std::string studyKey;
        int32_t expectedObjects = 0;
        bool transient = false;
        std::string thumbnailExtension = "gw";
        // The largest object a piece may declare (0: the setting
        // "Local/Cache/LargestObject" in MiB, else 512 MiB).
        uint64_t largestObject = 0;
    };
    CStudyPump(CPumpList& list, CServerConnection& connection, CQVCacheManager& cache, IStudyPieceHandler& handler,
               SArgs args);
    ~CStudyPump() override;

    // A prefetch a request took over is that request's foreground transfer.
    int32_t GetKinds() override {
        return kPumpStudy | (m_background && !m_takenOver.load() ? kPumpBackground : kPumpForeground);
    }
    void Start() override;
    void OnDataComplete() override;
    void DonePumping() override;
    // One chunk of the reply, on the pipe's thread; false when the reader
    // refused the stream (the read task ends the download as failed).
    bool OnChunk(const uint8_t* bytes, size_t count);
    // True when the part read so far may end here: its format ends here and,
    // for the study's last part, every object the thumbnail section named has
    // arrived (in this part or the first). An empty part is whole only when
    // nothing it could bring is missing.
    bool StreamWhole() const;
    // The objects the thumbnail section named that have not arrived (0 when
    // it named none).
    size_t MissingAnnounced() const;
    // The objects that arrived with fewer frames than the thumbnail section
    // named for them (one thumbnail per frame).
    size_t ShortOfFrames() const;
    // The frames an arrived object was read with, on the import's thread (0:
    // it could not be read). Objects never reported are checked by name only.
    void OnObjectFrames(const std::string& name, uint32_t frames);
    // True when the stream (or its first part) is in the cache.
    bool CheckCache(const std::string& address);
    std::string GetPartModeParameter() const;

    // ---- IStudyStreamSink
    bool IsStopped() const override;
    bool IsBackground() const override { return m_background != 0; }
    void RecordData(const uint8_t* bytes, size_t count) override;
    bool OnPiece(const std::string& name, CStringPiece& data, char kind) override;
    void OnOnePartStudy() override;
    std::string ThumbnailExtension() const override { return m_args.thumbnailExtension; }
    void OnThumbnailCount(uint16_t count) override;
    void OnEmptyThumbnail() override { --m_remaining; }
    bool OnThumbnail(const SThumbnailRecord& record, CStringPiece& data) override;
    void OnThumbnailSectionEnd() override;
    void ReportError(const std::string& title, const std::string& text) override;
    uint64_t LargestObject() const override { return m_largestObject; }
    void OnDamagedStream(const std::string& reason) override;
    // The objects received of those the thumbnail section announced (one
    // thumbnail per frame); -1 for both before it came.
    void GetProgress(float& total, float& stored) override;

    // ---- for the read task
    CServerConnection& Connection() { return m_connection; }
    CQVCacheManager& Cache() { return m_cache; }
    const std::string& StartAddress() const { return m_startAddress; }
    // The address of a redirect; it replaces the key for later attempts.
    const std::string& RedirectAddress() const { return m_redirectAddress; }
    // A 302 moved the study: its cache key follows (the old key redirects to
    // the new); true when the stream is cached under the new key.
    bool Redirected(const std::string& address);
    void SetDownloaded(bool on) { m_downloaded = on; }
    void SetLocal(bool on) { m_local = on; }
    void SetCompressed(bool on) { m_compressed = on; }
    void SetComplete() { m_complete = true; }
    // The last attempt failed with this code: the stream is broken.
    void SetFailure(uint32_t code) { m_failure = code; }

    int PartState() const { return m_partState.load(); }
    // The failure code of a broken download (0: none).
    uint32_t Failure() const { return m_failure.load(); }
    bool Downloaded() const { return m_downloaded.load(); }
    bool Local() const { return m_local.load(); }
    int32_t Remaining() const { return m_remaining.load(); }
    const std::string& CacheStudyKey() const { return m_cacheStudyKey; }
    // The study key the launch gave this download (the study list files the
    // study under it).
    const std::string& StudyKey() const { return m_args.studyKey; }
    uint64_t RecordedBytes() const { return m_recordedBytes; }
    // Sets a pump to start once this one is done (the main server's after a second server's).
    void SetFollowUp(CRefPtr<CHttpPump> pump) { m_followUp = std::move(pump); }
    // A foreground request for this study while this prefetch of it runs:
    // the prefetch files nothing in a document, so the request starts once
    // the prefetch has ended and reads what it left in the cache (nothing
    // is fetched twice). False when this pump has ended already.
    bool AddWaitingRequest(CRefPtr<CStudyPump> request);
    // A foreground request for the study this prefetch downloads takes the
    // download over instead of waiting for its end: the request reads the
    // object stream from its first byte, what arrived so far at once and the
    // rest as it comes; the download becomes the request's document's, at
    // foreground priority, and no longer goes with the prefetch. The stream
    // is still read once and kept in the cache by this pump. False when this
    // pump is no prefetch, its reading has ended or a request follows it
    // already.
    bool JoinRequest(CStudyPump& request);
    // The request that took this prefetch over goes with its document: the
    // download is the prefetch's again (its document's, its priority), and
    // what it brings is still kept in the cache.
    void ReturnToPrefetch();
    // The document a prefetch pump was made for.
    int32_t PrefetchDocument() const { return m_args.document; }
    // True when a request took this prefetch over.
    bool TakenOver() const { return m_takenOver.load(); }
    // True while a prefetch pump of this study's address downloads it.
    bool PrefetchOfItRuns();
    // Whether this pump reads another's download (its own read never runs).
    bool Follows() const { return m_follows.load(); }
    // The waiting requests of a document that closes (those of the kinds
    // `kindMask` names) leave the list: they never start, and hold their
    // document no longer. The caller lets go of them, outside any list lock.
    std::vector<CRefPtr<CStudyPump>> TakeWaitingRequests(int32_t documentId, int32_t kindMask);

private:
    void QueueRead();
    // The key and priority a start gives.
    void PrepareStart();
    // A following request: the next bytes of the stream it follows.
    void Follow(const uint8_t* bytes, size_t count);
    // A following request: the download it followed has ended, whole or not.
    void EndFollowing(bool whole, uint32_t failure);
    // A following request whose document goes: it reads no more and ends
    // as a cancelled download (no failure, no load of its own).
    void StopFollowing();
    void AppendRecord(const uint8_t* bytes, size_t count);
    // Hands this pump's end to its follower (once).
    void EndFollower();
    void FinishPart();
    bool WriteStreamToCache();
    bool LoadStreamFromCache();
    void SetStreamValue(uint32_t value);
    uint32_t StreamValue();

    CServerConnection& m_connection;
    CQVCacheManager& m_cache;
    IStudyPieceHandler& m_handler;
    SArgs m_args;
    std::string m_startAddress, m_redirectAddress, m_cacheStudyKey, m_serverBase, m_requestRest;
    std::atomic<int> m_partState{1};
    std::atomic<bool> m_downloaded{false}, m_complete{false}, m_local{false}, m_compressed{false};
    std::atomic<bool> m_recording{false};
    std::atomic<int32_t> m_remaining{0};
    std::atomic<int32_t> m_announced{0}, m_received{0};
    std::atomic<uint32_t> m_failure{0};
    // The objects the thumbnail section named (one record per frame) and
    // the pieces that came, over both parts and every attempt.
    mutable std::mutex m_announceLock;
    std::set<std::string> m_announcedObjects, m_arrivedObjects;
    // The frames named per object, and those each arrived object holds.
    std::map<std::string, std::set<std::string>> m_announcedFrames;
    std::map<std::string, uint32_t> m_arrivedFrames;
    // Pieces that came without an object: the stream is damaged; the first
    // is logged, the rest counted once at the end.
    std::atomic<uint32_t> m_emptyPieces{0};
    uint64_t m_largestObject = kDefaultLargestObject;
    std::unique_ptr<CStudyStreamReader> m_reader;
    // The decoded object stream of the current part, in 64 KiB blocks.
    std::vector<std::unique_ptr<uint8_t[]>> m_blocks;
    size_t m_lastFill = 0;
    uint64_t m_recordedBytes = 0;
    CRefPtr<CHttpPump> m_followUp;
    // Starts the requests waiting for this pump (once).
    void StartWaitingRequests();
    std::mutex m_waitingLock;
    std::vector<CRefPtr<CStudyPump>> m_waiting;
    bool m_waitingStarted = false;
    // The request that took this download over, and what it was handed.
    // The lock guards the recorded blocks as well: a join reads them.
    std::mutex m_followLock;
    CRefPtr<CStudyPump> m_follower;
    bool m_readEnded = false;    // under m_followLock: no join after it
    std::atomic<bool> m_whole{false};   // this download ended complete
    std::atomic<bool> m_follows{false};
    std::atomic<bool> m_takenOver{false};
    // A following request: the stream that came before it joined, fed to
    // its reader before anything newer, and its reader's lock.
    std::mutex m_feedLock;
    std::vector<uint8_t> m_backlog;
    std::atomic<bool> m_followEnded{false};
};
