#pragma once
// The object pump's per-frame work for an image object whose pixels did not
// come with it: each frame gets a pixel object of its class (stored depth,
// 8 bits or wavelet-coded) and an image pump that fetches its pixels into the
// image record (a wavelet pump coarse to fine, else a raw pump), started
// through a load task on the image scheduler, and a wavelet pump for its
// 128 x 128 thumbnail (from the cache when the study's thumbnail section
// brought it). Frames of a form the viewer
// has no pixel class for fail the pump with codes 33-35.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "settings/ReferenceCounted.h"

class CDcvImage;
class CPumpList;
class CQVCacheManager;
class CServerConnection;
class IImagePumpMessages;
class IPackageStore;
struct DicomObjectInfo;

// Errors of unsupported pixels; the second value tells the full image from the thumbnail.
enum : uint32_t {
    kPixelsDeepGrey = 33,      // one sample above 16 bits
    kPixelsDeepColour = 34,    // three samples above 8 bits
    kPixelsSampleCount = 35,   // neither one nor three samples
    kPixelsFullImage = 99099,
    kPixelsThumbnail = 99199,
};

struct SFramePumpSettings {
    int32_t document = 2;
    // A prefetch only brings the frames into the cache: no pixel objects.
    bool prefetch = false;
    std::string cacheStudyKey;
    std::string serverBase;  // "scheme://host:port"
    std::string framePrefix = "/cases/frame.jsp?f=";
    std::string compression = "gw";
    // The reply said the study is local: frames at their stored depth.
    bool local = false;
    // The per-modality "Compression" setting of a foreground pump: 0-2 a
    // pixel class, 128 (or no function) none.
    std::function<int32_t(const std::string& modality)> compressionSetting;
    // Which pumps the frames get: 0 full image and thumbnail, 1 thumbnails
    // only, 2 full images only (the records exist already).
    int32_t imagePart = 0;
    // The per-modality number of quality levels of wavelet frames for
    // foreground or prefetch loading; 1 (or no function): the whole frame.
    std::function<int32_t(const std::string& modality, bool prefetch)> levelCount;
    // A study's busy count, held by each queued thumbnail pump of a long
    // run until it is done, so that the study's finishing waits for them.
    std::function<CRefPtr<CReferenceCounted>()> holdBusy;
};

class CFramePumps {
public:
    CFramePumps(CPumpList& list, CServerConnection& connection, CQVCacheManager& cache, IImagePumpMessages& messages);

    struct SResult {
        uint32_t error = 0;  // 33-35, 0 when the frames are supported
        uint32_t code = 0;   // 99099 or 99199
        int32_t pumps = 0;       // full-image pumps started
        int32_t thumbnails = 0;  // thumbnail pumps started
    };
    // Frames of `images` (index = frame) whose pixels the record did not
    // carry get their pixel objects and image pumps (a prefetch's entries
    // are null: it makes no image records, its pumps only fill the cache). `objectName`: the name
    // stem of the frame files on the server.
    SResult OnImageFrames(const SFramePumpSettings& settings, const DicomObjectInfo& record,
                          const std::string& objectName, const std::vector<CDcvImage*>& images);

    // The pixel class of a frame: 0 stored depth, 1 8 bits, 2 wavelet.
    static int32_t PixelClass(const SFramePumpSettings& settings, const std::string& modality);

    // The package memory for the frames of one object of a foreground
    // download (cache objects of the study); null for a prefetch, whose
    // objects only fill the cache, or without a study key.
    static std::shared_ptr<IPackageStore> NewPackageStore(CQVCacheManager& cache, const SFramePumpSettings& settings);

private:
    // The frames the object carried in the package memory: a package pump
    // each for the full image and its preview, started at once; the pumps
    // started.
    SResult StartPackagePumps(const SFramePumpSettings& settings, const DicomObjectInfo& record,
                              const std::string& objectName, const std::vector<CDcvImage*>& images);

    CPumpList& m_list;
    CServerConnection& m_connection;
    CQVCacheManager& m_cache;
    IImagePumpMessages& m_messages;
};
