/*
 * Folds a text key's bytes into a 32-bit number and scrambles such numbers for choosing a bucket.
 */
#include "settings/MapCStringKey.h"

uint32_t SMapCStringKey::HashInput(std::string_view key) {
    uint8_t acc[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < key.size(); ++i) {
        // A zero byte still counts as 1, while byte 255 wraps to 0 and adds nothing.
        const uint8_t add = uint8_t(uint8_t(key[i]) + 1);
        acc[i % 4] = uint8_t(acc[i % 4] + add);
        acc[(i + 1) % 4] = uint8_t(acc[(i + 1) % 4] + add);
    }
    return uint32_t(acc[0]) | uint32_t(acc[1]) << 8 | uint32_t(acc[2]) << 16 | uint32_t(acc[3]) << 24;
}

uint32_t SMapCStringKey::Step(uint32_t value) {
    const int32_t m = 2147483647, q = 127773, r = 2836;
    const int32_t seed = int32_t(value % uint32_t(m));
    // Splitting the seed by q keeps both products within int32_t.
    int32_t next = 16807 * (seed % q) - r * (seed / q);
    if (next < 0) next += m;
    return uint32_t(next);
}
