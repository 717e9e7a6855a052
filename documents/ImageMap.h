#pragma once
// The document's image maps: a fixed table of 2048 buckets keyed by text
// (SOP Instance UID, or object name "_" frame), hashed with the study
// cache's key sum and Park-Miller step. A look-up computes the sum once and
// compares the bytes only where the stored step and sum both match. Each
// entry also remembers its study so that a closed study's entries leave with it.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class CDcvImage;
class CDcvStudy;

class CImageMap {
public:
    static constexpr size_t kBuckets = 2048;

    CImageMap() : m_buckets(kBuckets) {}
    // An entry of the same key is replaced.
    void Set(std::string_view key, CDcvImage* image, CDcvStudy* study);
    CDcvImage* Find(std::string_view key) const;
    // Drops the study's entries; their images are appended to `removed` when given.
    void RemoveStudy(const CDcvStudy* study, std::vector<CDcvImage*>* removed = nullptr);
    // Drops every entry of the image.
    void RemoveImage(const CDcvImage* image);
    void Clear();
    size_t Size() const { return m_size; }
    bool Empty() const { return m_size == 0; }

private:
    struct SEntry {
        std::string key;
        CDcvImage* image = nullptr;
        CDcvStudy* study = nullptr;
    };
    // The sum and a second hash of each entry, sorted and packed apart from
    // the entries: a look-up searches a bucket's tags in one run of memory and
    // touches an entry only when both match.
    struct SBucket {
        std::vector<uint64_t> tags;
        std::vector<SEntry> entries;
    };
    static uint64_t Tag(std::string_view key, size_t& bucket);
    void RemoveWhere(const std::function<bool(const SEntry&)>& gone, std::vector<CDcvImage*>* removed);
    std::vector<SBucket> m_buckets;
    size_t m_size = 0;
};
