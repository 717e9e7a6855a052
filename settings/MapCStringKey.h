#pragma once
// The key of the hash maps that are looked up by text (the cache's study,
// folder and object maps, the document's maps): the text and a 32-bit hash
// input built from its bytes; the bucket is one Park-Miller step of it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct SMapCStringKey {
    std::string text;
    uint32_t hashInput = 0;

    SMapCStringKey() = default;
    explicit SMapCStringKey(std::string_view key) : text(key), hashInput(HashInput(key)) {}

    // Four byte-wide accumulators: character i adds its value plus 1 to
    // accumulators i mod 4 and (i+1) mod 4; read as little-endian.
    static uint32_t HashInput(std::string_view key);
    // The Park-Miller minimal-standard step (16807, 2^31-1, Schrage's method).
    static uint32_t Step(uint32_t value);
    size_t Bucket(size_t buckets) const { return buckets ? Step(hashInput) % buckets : 0; }

    friend bool operator==(const SMapCStringKey& a, const SMapCStringKey& b) {
        return a.hashInput == b.hashInput && a.text == b.text;
    }
};

// For std::unordered_map<SMapCStringKey, ...>.
struct SMapCStringKeyHash {
    size_t operator()(const SMapCStringKey& key) const { return SMapCStringKey::Step(key.hashInput); }
};
