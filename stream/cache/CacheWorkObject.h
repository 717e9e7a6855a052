#pragma once
// Cache objects as the pixel images' storage: an image's pixel bytes (and a
// work image's) live in an object of a cached study, mapped while the image
// is pinned. CCacheWorkImageStore files work images as objects of a study,
// by name and extension.

#include <atomic>
#include <cstdint>
#include <string>

#include "imaging/WorkImageStore.h"
#include "settings/ReferenceCounted.h"
#include "stream/cache/CacheObject.h"

class CQVCacheManager;

// One cache object seen as pixel storage; starts with one reference.
class CCacheWorkObject final : public IWorkCacheObject {
public:
    explicit CCacheWorkObject(CRefPtr<CCacheObject> object);

    void AddRef() override { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void Release() override;
    uint8_t* Map() override;
    void Unmap() override;
    int64_t GetDataSize() const override;
    const char* GetStudyKey() const override;

    void SetIndexNumber(int32_t index) override;
    bool AllocateMapping(int64_t bytes, bool force) override;
    bool IsFileBacked() const override;
    int32_t GetCloseState() const override;
    void SetCloseState(int32_t state) override;

    CCacheObject* Object() const { return m_object.Get(); }

private:
    ~CCacheWorkObject();
    std::atomic<int32_t> m_refs{1};
    CRefPtr<CCacheObject> m_object;
    std::atomic<int32_t> m_maps{0};
};

class CCacheWorkImageStore final : public IWorkImageStore {
public:
    explicit CCacheWorkImageStore(CQVCacheManager& cache) : m_cache(cache) {}
    bool CreateObjectFile(const std::string& studyKey, const std::string& name, const std::string& extension,
                          IWorkCacheObject*& object) override;

private:
    CQVCacheManager& m_cache;
};
