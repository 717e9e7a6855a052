#pragma once
// The package memory: where the package process puts the frames, previews
// and documents it takes out of a received object. Each item is a temporary
// cache object of the object's study, mapped while the process writes it;
// the package pumps later hand the objects to the frames' pixel images. The
// objects are discarded (their files deleted) when their last reference goes.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "dicom/ExtractedDataStore.h"
#include "settings/ReferenceCounted.h"
#include "stream/cache/CacheObject.h"

class CQVCacheManager;

class CKestoloMemory final : public IPackageStore {
public:
    // Item numbers are 1-based (frame numbers; a document is item 1).
    static constexpr int32_t kMaxItems = 1 << 16;

    CKestoloMemory(CQVCacheManager& cache, std::string studyKey);
    ~CKestoloMemory() override;

    uint8_t* Allocate(uint32_t size, int32_t number) override;
    void Release(uint8_t* buffer, uint32_t size, int32_t number) override;
    uint8_t* Resize(uint8_t* buffer, uint32_t oldSize, uint32_t newSize, int32_t number) override;
    uint8_t* SecondBuffer(uint32_t size, int32_t number) override;
    void StoreSecondBuffer(uint8_t* buffer, uint32_t size, int32_t number) override;
    bool DiskFull() const override { return m_diskFull.load(); }

    // The image (or document) and the thumbnail of an item, and their sizes;
    // empty for a number out of range.
    CRefPtr<CCacheObject> Image(int32_t number) const;
    uint32_t ImageSize(int32_t number) const;
    CRefPtr<CCacheObject> Thumbnail(int32_t number) const;
    uint32_t ThumbnailSize(int32_t number) const;
    uint32_t ItemSize(int32_t number) const override { return ImageSize(number); }
    uint32_t SecondItemSize(int32_t number) const override { return ThumbnailSize(number); }
    bool HasThumbnails() const { return m_hasThumbnails; }
    // The mapped view of an item's image; matched by the object's ReleaseView.
    uint8_t* GetImage(int32_t number);
    const std::string& StudyKey() const { return m_studyKey; }

private:
    struct SItem {
        CRefPtr<CCacheObject> object;
        uint32_t size = 0;
        bool mapped = false;
    };
    // A new temporary object of the study, of the kind "img" or "thn".
    CRefPtr<CCacheObject> NewObject(const char* kind, uint32_t size);
    uint8_t* Take(std::vector<SItem>& items, const char* kind, uint32_t size, int32_t number);
    void Give(std::vector<SItem>& items, const uint8_t* buffer, uint32_t size, int32_t number);

    CQVCacheManager& m_cache;
    std::string m_studyKey;
    std::vector<SItem> m_images;
    std::vector<SItem> m_thumbnails;
    bool m_hasThumbnails = false;
    // The last object refused its bytes for want of disk space.
    std::atomic<bool> m_diskFull{false};
};
