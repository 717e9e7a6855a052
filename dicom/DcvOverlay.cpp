/*
 * Builds overlay planes from packed bits and answers questions about single bits and equality.
 * Both factories check the geometry through Usable before anything is allocated, so Bit and
 * IsEqual can rely on a bit vector of exactly the needed length. A new plane carries one
 * reference, which belongs to the caller.
 */
#include "dicom/DcvOverlay.h"

#include <cstring>

namespace {

bool Usable(int32_t rows, int32_t columns, int32_t originRow, int32_t originColumn, size_t bytes) {
    if (rows <= 0 || columns <= 0 || rows > CDcvOverlay::kMaxSide || columns > CDcvOverlay::kMaxSide) return false;
    // Origins stay within a range whose shifts cannot overflow.
    if (originRow < -(1 << 24) || originRow > (1 << 24) || originColumn < -(1 << 24) || originColumn > (1 << 24))
        return false;
    // Compared in 64 bits, as 65535 x 65535 exceeds 32 signed bits.
    return bytes * 8 >= static_cast<uint64_t>(rows) * static_cast<uint64_t>(columns);
}

}  // namespace

CDcvOverlay* CDcvOverlay::Create(const OverlayInfo& info) {
    // Checked here as well, before the data are copied into FromBits' by-value parameter.
    if (!Usable(info.rows, info.columns, info.originRow, info.originColumn, info.data.size())) return nullptr;
    auto* plane = FromBits(info.rows, info.columns, info.originRow, info.originColumn, info.type, info.data);
    if (plane != nullptr) plane->m_group = info.group;
    return plane;
}

CDcvOverlay* CDcvOverlay::FromBits(int32_t rows, int32_t columns, int32_t originRow, int32_t originColumn,
                                   int32_t type, std::vector<uint8_t> bits) {
    if (!Usable(rows, columns, originRow, originColumn, bits.size())) return nullptr;
    auto* plane = new CDcvOverlay();
    plane->m_rows = rows, plane->m_columns = columns;
    plane->m_originRow = originRow, plane->m_originColumn = originColumn;
    plane->m_type = type;
    // Rounded up to whole bytes: 10 x 10 bits need 13. Surplus bytes are cut off, so IsEqual
    // compares only the plane's own.
    bits.resize((static_cast<size_t>(rows) * static_cast<size_t>(columns) + 7) / 8);
    plane->m_bits = std::move(bits);
    return plane;
}

void CDcvOverlay::Release() {
    // fetch_sub returns the count before the decrement, so 1 marks the last reference.
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

bool CDcvOverlay::Bit(int64_t x, int64_t y) const {
    if (x < 0 || y < 0 || x >= m_columns || y >= m_rows) return false;
    // With 10 columns, (3, 2) is bit 23: byte 2, bit 7.
    const uint64_t index = static_cast<uint64_t>(y) * static_cast<uint64_t>(m_columns) + static_cast<uint64_t>(x);
    return (m_bits[index / 8] >> (index % 8)) & 1;
}

bool CDcvOverlay::IsEqual(const OverlayInfo& info) const {
    if (info.rows != m_rows || info.columns != m_columns || info.originRow != m_originRow ||
        info.originColumn != m_originColumn || info.type != m_type)
        return false;
    return info.data.size() >= m_bits.size() && std::memcmp(info.data.data(), m_bits.data(), m_bits.size()) == 0;
}
