/*
 * Adapts a cache object to the interface through which images use pixel storage. The wrapper holds
 * a counted reference to the cache object and counts the views opened through it, so that Unmap,
 * or at the latest the destructor, gives them back.
 */
#include "stream/cache/CacheWorkObject.h"

#include "stream/cache/CacheGroup.h"
#include "stream/cache/QVCacheManager.h"

CCacheWorkObject::CCacheWorkObject(CRefPtr<CCacheObject> object) : m_object(std::move(object)) {}

CCacheWorkObject::~CCacheWorkObject() {
    // Views the image still had open end with it.
    for (int32_t maps = m_maps.exchange(0); maps > 0; --maps) m_object->ReleaseView();
}

void CCacheWorkObject::Release() {
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

uint8_t* CCacheWorkObject::Map() {
    uint8_t* data = m_object->MapView();
    if (data) ++m_maps;
    return data;
}

void CCacheWorkObject::Unmap() {
    int32_t maps = m_maps.load();
    // The count drops only while it is above zero, so an Unmap after a Map that returned null
    // releases no view.
    while (maps > 0 && !m_maps.compare_exchange_weak(maps, maps - 1)) {
    }
    if (maps > 0) m_object->ReleaseView();
}

int64_t CCacheWorkObject::GetDataSize() const { return m_object->Size(); }

const char* CCacheWorkObject::GetStudyKey() const {
    CCacheGroup* group = m_object->Group();
    return group ? group->Key().c_str() : nullptr;
}

void CCacheWorkObject::SetIndexNumber(int32_t index) {
    if (auto* object = dynamic_cast<CQVCacheObject*>(m_object.Get())) object->m_value = uint32_t(index);
}

bool CCacheWorkObject::AllocateMapping(int64_t bytes, bool force) {
    if (bytes <= 0 || bytes > int64_t(0xFFFFFFFFu)) return false;
    // An object that already has a size is not resized: a request for 4096 bytes succeeds on one
    // of 4096 and fails on one of 2048.
    if (m_object->Size() > 0) return m_object->Size() == uint64_t(bytes);
    if (!m_object->AllocateMapping(uint32_t(bytes), force)) return false;
    // The pixels are written straight into the view: all of it is valid.
    m_object->SetValidLength(uint32_t(bytes));
    return true;
}

bool CCacheWorkObject::IsFileBacked() const { return m_object->Group() != nullptr; }

int32_t CCacheWorkObject::GetCloseState() const { return m_object->Disposal(); }

void CCacheWorkObject::SetCloseState(int32_t state) { m_object->SetDisposal(state); }

bool CCacheWorkImageStore::CreateObjectFile(const std::string& studyKey, const std::string& name,
                                            const std::string& extension, IWorkCacheObject*& object) {
    // Callers test object, not the result: it stays null when nothing was opened, and otherwise
    // carries one reference to release.
    object = nullptr;
    CRefPtr<CCacheObject> found;
    const bool existed = m_cache.OpenCacheObject(studyKey, name, extension, found);
    if (found) object = new CCacheWorkObject(std::move(found));
    return existed;
}
