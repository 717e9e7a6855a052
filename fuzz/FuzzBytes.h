#pragma once
// The fuzz input read as numbers, for the targets that build geometry from
// it: bytes past the end read as 0, so every input is a whole record.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fuzz {

inline void Check(bool ok) {
    if (!ok) __builtin_trap();
}

class CFuzzBytes {
public:
    CFuzzBytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool More() const { return m_at < m_size; }
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    double Double() {
        // The bytes in little-endian order, gathered in an integer (GCC's
        // -O3 warns of a false overflow when they fill a byte array).
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits |= uint64_t(Byte()) << (8 * i);
        double v = 0;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    // A small value (a multiple of 1/divisor near 0) unless the first byte
    // reaches `smallBelow`; then any double, NaN and infinities included.
    double Value(uint8_t smallBelow, double divisor) {
        const uint8_t pick = Byte();
        if (pick < smallBelow) return (int(Byte()) - 128) / divisor + (pick & 7) * 0.125;
        return Double();
    }
    // Mostly small (0-1023), now and then any 32-bit value.
    int32_t Int() {
        int32_t v = 0;
        for (int i = 0; i < 4; ++i) v = int32_t(uint32_t(v) << 8 | Byte());
        return (Byte() & 1) ? v : (v & 0x3FF);
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

}  // namespace fuzz
