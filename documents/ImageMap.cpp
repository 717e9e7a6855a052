/*
 * Stores images by text key in buckets that each keep two parallel arrays, the sorted tags and the
 * entries. Set and Find share Tag to pick the bucket and binary search for the first equal tag,
 * then compare keys along the run of equal ones. Whatever changes one array must change the other
 * at the same index, and m_size must follow.
 */
#include "documents/ImageMap.h"

#include <algorithm>

#include "settings/MapCStringKey.h"

uint64_t CImageMap::Tag(std::string_view key, size_t& bucket) {
    const uint32_t sum = SMapCStringKey::HashInput(key);
    bucket = SMapCStringKey::Step(sum) % kBuckets;
    // The step follows from the sum, and similar keys share sums (a tenth of
    // 100,000 image keys do): an FNV-1a hash of the bytes beside the sum
    // leaves the byte comparison to keys that are equal in all but rare cases.
    uint32_t fnv = 2166136261u;
    for (unsigned char c : key) fnv = (fnv ^ c) * 16777619u;
    // The FNV hash fills the high 32 bits and the sum the low ones, so a bucket is ordered by the
    // hash first.
    return (uint64_t{fnv} << 32) | sum;
}

void CImageMap::Set(std::string_view key, CDcvImage* image, CDcvStudy* study) {
    size_t index = 0;
    const uint64_t tag = Tag(key, index);
    SBucket& bucket = m_buckets[index];
    const size_t first = std::lower_bound(bucket.tags.begin(), bucket.tags.end(), tag) - bucket.tags.begin();
    // Different keys can share a tag, so the whole run of equal tags is searched before the key
    // counts as new.
    for (size_t i = first; i < bucket.tags.size() && bucket.tags[i] == tag; ++i)
        if (bucket.entries[i].key == key) {
            bucket.entries[i].image = image;
            bucket.entries[i].study = study;
            return;
        }
    // Inserting at the lower bound keeps the tags sorted, and the same offset in both arrays keeps
    // them aligned.
    bucket.tags.insert(bucket.tags.begin() + first, tag);
    bucket.entries.insert(bucket.entries.begin() + first, SEntry{std::string(key), image, study});
    ++m_size;
}

CDcvImage* CImageMap::Find(std::string_view key) const {
    if (m_size == 0) return nullptr;
    size_t index = 0;
    const uint64_t tag = Tag(key, index);
    const SBucket& bucket = m_buckets[index];
    // Tags are kept sorted: 100,000 images put about 50 into each of the 2048 buckets.
    const size_t first = std::lower_bound(bucket.tags.begin(), bucket.tags.end(), tag) - bucket.tags.begin();
    for (size_t i = first; i < bucket.tags.size() && bucket.tags[i] == tag; ++i)
        if (bucket.entries[i].key == key) return bucket.entries[i].image;
    return nullptr;
}

void CImageMap::RemoveStudy(const CDcvStudy* study, std::vector<CDcvImage*>* removed) {
    RemoveWhere([study](const SEntry& e) { return e.study == study; }, removed);
}

void CImageMap::RemoveImage(const CDcvImage* image) {
    RemoveWhere([image](const SEntry& e) { return e.image == image; }, nullptr);
}

void CImageMap::RemoveWhere(const std::function<bool(const SEntry&)>& gone, std::vector<CDcvImage*>* removed) {
    for (SBucket& bucket : m_buckets) {
        // Survivors are moved down in order, so the tags stay sorted without a new sort. Removing
        // the second of A B C moves C to index 1 and leaves kept at 2.
        size_t kept = 0;
        for (size_t i = 0; i < bucket.entries.size(); ++i) {
            if (gone(bucket.entries[i])) {
                if (removed) removed->push_back(bucket.entries[i].image);
                continue;
            }
            if (kept != i) {
                bucket.tags[kept] = bucket.tags[i];
                bucket.entries[kept] = std::move(bucket.entries[i]);
            }
            ++kept;
        }
        // Must come before the resize, while the old entry count can still be read.
        m_size -= bucket.entries.size() - kept;
        bucket.tags.resize(kept);
        bucket.entries.resize(kept);
    }
}

void CImageMap::Clear() {
    for (SBucket& bucket : m_buckets) {
        bucket.tags.clear();
        bucket.entries.clear();
    }
    m_size = 0;
}
