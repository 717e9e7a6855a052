#pragma once
// CDcvOverlay: one DICOM overlay plane (group 60xx) of an image: its size,
// origin, type and bits (rows x columns, row after row, least significant
// bit first), counted like the study's other shared records.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "dicom/DicomObjectInfo.h"
#include "dicom/ImageRecordServices.h"

class CDcvOverlay final : public IImageOverlay {
public:
    // Planes beyond this on a side are refused.
    static constexpr int32_t kMaxSide = 65535;
    // Null for a plane without rows or columns, too large, with an origin
    // that would overflow, or whose data hold fewer bits than it needs.
    static CDcvOverlay* Create(const OverlayInfo& info);
    // A plane of the given bits (tests and tools).
    static CDcvOverlay* FromBits(int32_t rows, int32_t columns, int32_t originRow, int32_t originColumn, int32_t type,
                                 std::vector<uint8_t> bits);

    void AddRef() override { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void Release() override;

    int32_t GetGroup() const { return m_group; }
    int32_t GetRows() const { return m_rows; }
    int32_t GetColumns() const { return m_columns; }
    int32_t GetOriginRow() const { return m_originRow; }
    int32_t GetOriginColumn() const { return m_originColumn; }
    int32_t GetType() const { return m_type; }
    // The bit of plane position (x, y); false outside the plane.
    bool Bit(int64_t x, int64_t y) const;
    // Same size, origin, type and bits (the group is not compared).
    bool IsEqual(const OverlayInfo& info) const;

private:
    CDcvOverlay() = default;
    ~CDcvOverlay() = default;
    std::atomic<int32_t> m_refs{1};
    int32_t m_group = 0x6000, m_rows = 0, m_columns = 0, m_originRow = 1, m_originColumn = 1, m_type = 'G';
    std::vector<uint8_t> m_bits;
};
