#include "dicom/LUTInfo.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

CLUTInfo* CLUTInfo::Create(int32_t entryCount, int32_t firstMapped, int32_t bits, const uint8_t* data, size_t bytes,
                           std::string explanation, std::string lutType) {
    if (entryCount == 0) entryCount = kMaxEntries;
    if (entryCount < 0 || entryCount > kMaxEntries || bits < 1 || bits > 16 || data == nullptr) return nullptr;
    const size_t entryBytes = bits > 8 ? 2 : 1;
    if (bytes / entryBytes < static_cast<size_t>(entryCount)) return nullptr;
    std::vector<int32_t> values;
    try {
        values.resize(static_cast<size_t>(entryCount));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    for (int32_t i = 0; i < entryCount; ++i) {
        if (entryBytes == 1) {
            values[i] = data[i];
        } else {
            uint16_t word;
            std::copy_n(data + 2 * static_cast<size_t>(i), 2, reinterpret_cast<uint8_t*>(&word));
            values[i] = word;
        }
    }
    return FromValues(firstMapped, bits, std::move(values), std::move(explanation), std::move(lutType));
}

CLUTInfo* CLUTInfo::FromValues(int32_t firstMapped, int32_t bits, std::vector<int32_t> values,
                               std::string explanation, std::string lutType) {
    if (values.empty() || values.size() > static_cast<size_t>(kMaxEntries)) return nullptr;
    return new (std::nothrow)
        CLUTInfo(firstMapped, bits, std::move(values), std::move(explanation), std::move(lutType));
}

CLUTInfo::CLUTInfo(int32_t firstMapped, int32_t bits, std::vector<int32_t> values, std::string explanation,
                   std::string lutType)
    : m_firstMapped(firstMapped),
      m_bits(bits),
      m_values(std::move(values)),
      m_explanation(std::move(explanation)),
      m_lutType(std::move(lutType)) {
    ComputeEquivalentWindow();
}

void CLUTInfo::Release() {
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

bool CLUTInfo::IsEqual(const CLUTInfo& other) const {
    return m_firstMapped == other.m_firstMapped && m_bits == other.m_bits && m_explanation == other.m_explanation &&
           m_lutType == other.m_lutType && m_values == other.m_values;
}

void CLUTInfo::ComputeEquivalentWindow() {
    const int64_t n = static_cast<int64_t>(m_values.size());
    const auto [lo, hi] = std::minmax_element(m_values.begin(), m_values.end());
    const double low = *lo, high = *hi;
    // The middle half carries the slope; the ends of a curve are usually flat.
    int64_t begin = n / 4, end = n - n / 4;
    if (end - begin < 2) begin = 0, end = n;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const double count = static_cast<double>(end - begin);
    for (int64_t i = begin; i < end; ++i) {
        const double x = static_cast<double>(i), y = m_values[static_cast<size_t>(i)];
        sx += x, sy += y, sxx += x * x, sxy += x * y;
    }
    const double denominator = count * sxx - sx * sx;
    const double slope = denominator > 0 ? (count * sxy - sx * sy) / denominator : 0.0;
    if (slope == 0.0 || high == low) {
        // A flat table gives no window of its own: cover its input range.
        m_windowWidth = static_cast<double>(n);
        m_windowCentre = m_firstMapped + static_cast<double>(n) / 2;
        return;
    }
    const double offset = (sy - slope * sx) / count;
    m_windowWidth = std::fabs((high - low) / slope);
    m_windowCentre = m_firstMapped + ((low + high) / 2 - offset) / slope;
}
