#include "documents/ImageMap.h"

#include <algorithm>

#include "settings/MapCStringKey.h"

void CImageMap::Set(std::string_view key, CDcvImage* image, CDcvStudy* study) {
    const uint32_t sum = SMapCStringKey::HashInput(key);
    const uint32_t step = SMapCStringKey::Step(sum);
    std::vector<SEntry>& bucket = m_buckets[step % kBuckets];
    for (SEntry& e : bucket)
        if (e.step == step && e.sum == sum && e.key == key) {
            e.image = image;
            e.study = study;
            return;
        }
    bucket.push_back({step, sum, std::string(key), image, study});
    ++m_size;
}

CDcvImage* CImageMap::Find(std::string_view key) const {
    if (m_size == 0) return nullptr;
    const uint32_t sum = SMapCStringKey::HashInput(key);
    const uint32_t step = SMapCStringKey::Step(sum);
    for (const SEntry& e : m_buckets[step % kBuckets])
        if (e.step == step && e.sum == sum && e.key == key) return e.image;
    return nullptr;
}

void CImageMap::RemoveStudy(const CDcvStudy* study) {
    for (std::vector<SEntry>& bucket : m_buckets)
        m_size -= std::erase_if(bucket, [study](const SEntry& e) { return e.study == study; });
}

void CImageMap::Clear() {
    for (std::vector<SEntry>& bucket : m_buckets) bucket.clear();
    m_size = 0;
}
