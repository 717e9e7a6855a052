/*
 * Backs the package store's buffers with temporary cache objects: a caller takes a mapped buffer
 * for an item number, fills it and gives it back, and the object can then be fetched by the same
 * number. Images and thumbnails sit in two vectors, indexed by number minus one, that go through
 * the same Take and Give code. An item's mapped flag says that the store still holds a view of it,
 * so that Release, Resize and the destructor do not release one view twice. Numbers outside 1 to
 * kMaxItems are refused before they reach a vector.
 */
#include "stream/cache/KestoloMemory.h"

#include <chrono>
#include <cstdio>
#include <random>

#include "stream/cache/CacheFormat.h"
#include "stream/cache/QVCacheManager.h"

namespace {
bool InRange(int32_t number) { return number >= 1 && number <= CKestoloMemory::kMaxItems; }
}  // namespace

CKestoloMemory::CKestoloMemory(CQVCacheManager& cache, std::string studyKey)
    : m_cache(cache), m_studyKey(std::move(studyKey)) {}

// Releases the views of items that were taken but not given back. The objects themselves go with
// the vectors' references and live on where somebody else holds one.
CKestoloMemory::~CKestoloMemory() {
    for (auto* items : {&m_images, &m_thumbnails})
        for (SItem& item : *items)
            if (item.mapped && item.object) item.object->ReleaseView();
}

CRefPtr<CCacheObject> CKestoloMemory::NewObject(const char* kind, uint32_t size) {
    static thread_local std::mt19937 random(std::random_device{}());
    // A name that is new in the study; a few tries, then none.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const auto now = std::chrono::system_clock::now().time_since_epoch().count();
        char name[64];
        std::snprintf(name, sizeof name, "%s%u%u", cachefmt::kTemporaryPrefix, unsigned(uint32_t(now)),
                      unsigned(random()));
        CRefPtr<CCacheObject> object;
        // True means that an object of this name exists already, so another name is drawn. The
        // wanted outcome is false together with an object, which is a new one.
        if (m_cache.OpenCacheObject(m_studyKey, name, kind, object) || !object) continue;
        if (auto* viewer = dynamic_cast<CQVCacheObject*>(object.Get())) viewer->m_type = 0;
        if (!object->AllocateMapping(size, true)) {
            // Tells a full disk from other mapping failures for DiskFull(); the next object that
            // can be allocated clears the flag again.
            m_diskFull = object->LastError() == kErrorDiskFull;
            return {};
        }
        m_diskFull = false;
        // Temporary: the file goes with the last reference.
        object->SetDisposal(3);
        return object;
    }
    return {};
}

uint8_t* CKestoloMemory::Take(std::vector<SItem>& items, const char* kind, uint32_t size, int32_t number) {
    if (!InRange(number) || m_studyKey.empty()) return nullptr;
    // The vector grows to the highest number taken so far: number 5 in an empty vector makes five
    // items and uses index 4. Items skipped on the way have no object and size 0.
    if (items.size() < size_t(number)) items.resize(size_t(number));
    SItem& item = items[size_t(number - 1)];
    if (item.mapped && item.object) item.object->ReleaseView();
    // The former object is dropped before the new one is made, so a failure below leaves the item
    // empty and not with old contents.
    item = {};
    // At least one byte, so that an empty item still has a buffer to name it.
    CRefPtr<CCacheObject> object = NewObject(kind, std::max<uint32_t>(size, 1));
    if (!object) return nullptr;
    uint8_t* view = object->MapView();
    if (!view) return nullptr;
    object->SetValidLength(std::max<uint32_t>(size, 1));
    item.object = std::move(object);
    // The caller's own size is kept, so an empty item reports 0 although its object holds one
    // byte.
    item.size = size;
    item.mapped = true;
    return view;
}

void CKestoloMemory::Give(std::vector<SItem>& items, const uint8_t* buffer, uint32_t, int32_t number) {
    if (!InRange(number) || items.size() < size_t(number)) return;
    SItem& item = items[size_t(number - 1)];
    if (!item.mapped || !item.object || !buffer) return;
    item.object->ReleaseView();
    item.mapped = false;
}

uint8_t* CKestoloMemory::Allocate(uint32_t size, int32_t number) { return Take(m_images, "img", size, number); }

void CKestoloMemory::Release(uint8_t* buffer, uint32_t size, int32_t number) { Give(m_images, buffer, size, number); }

uint8_t* CKestoloMemory::Resize(uint8_t* buffer, uint32_t oldSize, uint32_t newSize, int32_t number) {
    if (!InRange(number) || m_images.size() < size_t(number) || !buffer) return nullptr;
    SItem& item = m_images[size_t(number - 1)];
    if (!item.object || !item.mapped || item.size != oldSize) return nullptr;
    // The store's own view goes first, because a resize replaces the file and waits for open views
    // to end.
    item.object->ReleaseView();
    // From here a failure leaves the item unmapped but still with its object, and the destructor
    // will not release the view again. The caller's old pointer is finished whatever the result.
    item.mapped = false;
    const uint32_t bytes = std::max<uint32_t>(newSize, 1);
    if (!item.object->Resize(bytes)) return nullptr;
    uint8_t* view = item.object->MapView();
    if (!view) return nullptr;
    item.object->SetValidLength(bytes);
    item.size = newSize;
    item.mapped = true;
    return view;
}

uint8_t* CKestoloMemory::SecondBuffer(uint32_t size, int32_t number) {
    uint8_t* view = Take(m_thumbnails, "thn", size, number);
    if (view) m_hasThumbnails = true;
    return view;
}

void CKestoloMemory::StoreSecondBuffer(uint8_t* buffer, uint32_t size, int32_t number) {
    Give(m_thumbnails, buffer, size, number);
}

CRefPtr<CCacheObject> CKestoloMemory::Image(int32_t number) const {
    return InRange(number) && m_images.size() >= size_t(number) ? m_images[size_t(number - 1)].object
                                                                 : CRefPtr<CCacheObject>();
}

uint32_t CKestoloMemory::ImageSize(int32_t number) const {
    return InRange(number) && m_images.size() >= size_t(number) ? m_images[size_t(number - 1)].size : 0;
}

CRefPtr<CCacheObject> CKestoloMemory::Thumbnail(int32_t number) const {
    return InRange(number) && m_thumbnails.size() >= size_t(number) ? m_thumbnails[size_t(number - 1)].object
                                                                     : CRefPtr<CCacheObject>();
}

uint32_t CKestoloMemory::ThumbnailSize(int32_t number) const {
    return InRange(number) && m_thumbnails.size() >= size_t(number) ? m_thumbnails[size_t(number - 1)].size : 0;
}

// Each successful call opens one more view that the caller must release on the object; the item's
// mapped flag does not record it.
uint8_t* CKestoloMemory::GetImage(int32_t number) {
    CRefPtr<CCacheObject> object = Image(number);
    return object ? object->MapView() : nullptr;
}
