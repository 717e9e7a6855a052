/*
 * Builds counted look-up tables of 32-bit entries and fits a display window to each. Create checks
 * raw bytes and widens them, then passes them to FromValues, whose size check stands before the
 * private constructor. The constructor runs DeriveWindow once, and the entries do not change after
 * that. The caller owns the first reference and gives it back with Release.
 */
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
    // Dividing rounds down, so a 16-bit entry needs both its bytes: 511 bytes hold 255 entries and
    // fail a count of 256.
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
            // Copied bytewise because `data` need not be aligned for 16-bit reads; the word keeps
            // host order.
            std::copy_n(data + 2 * static_cast<size_t>(i), 2, reinterpret_cast<uint8_t*>(&word));
            values[i] = word;
        }
    }
    return FromValues(firstMapped, bits, std::move(values), std::move(explanation), std::move(lutType));
}

CLUTInfo* CLUTInfo::FromValues(int32_t firstMapped, int32_t bits, std::vector<int32_t> values,
                               std::string explanation, std::string lutType) {
    // DeriveWindow, First and Last call front() and back(), which are undefined on an empty
    // vector.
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
    DeriveWindow();
}

void CLUTInfo::Release() {
    // fetch_sub returns the count before the drop, so 1 means the last reference; acquire-release
    // lets the deleting thread see what others wrote before their Release.
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

bool CLUTInfo::IsEqual(const CLUTInfo& other) const {
    // The entries come last, so a cheaper difference spares the table walk. The direction mark is
    // not compared.
    return m_firstMapped == other.m_firstMapped && m_bits == other.m_bits && m_explanation == other.m_explanation &&
           m_lutType == other.m_lutType && m_values == other.m_values;
}

// Example: entries 0, 100 … 800 with first mapped value 10 give q = 100 and fit indices 1 to 7;
// the line meets 0 at 10 and 800 at 18, so width is 8 and centre 14.
void CLUTInfo::DeriveWindow() {
    const int64_t n = static_cast<int64_t>(m_values.size());
    const int64_t c = m_values.front(), d = m_values.back();
    auto at = [this](int64_t i) { return static_cast<int64_t>(m_values[static_cast<size_t>(i)]); };
    // The ends of a curve are usually flat: the fit starts where the table
    // has left its first value by an eighth of its span and ends where it
    // comes within an eighth of its last.
    int64_t begin = n, end = 0;
    if (c < d) {
        const int64_t q = (d - c) / 8;
        for (int64_t j = 0; j < n && begin == n; ++j)
            if (at(j) >= c + q) begin = j;
        for (int64_t i = n - 1; i >= 1 && end == 0; --i)
            if (at(i) <= d - q) end = i + 1;
    } else {
        const int64_t q = (c - d) / 8;
        for (int64_t j = 0; j < n && begin == n; ++j)
            if (at(j) <= c - q) begin = j;
        for (int64_t i = n - 1; i >= 1 && end == 0; --i)
            if (at(i) >= d + q) end = i + 1;
    }
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const double m = static_cast<double>(end - begin);
    for (int64_t j = begin; j < end; ++j) {
        const double x = static_cast<double>(j + m_firstMapped), y = static_cast<double>(at(j));
        sx += x, sy += y, sxx += x * x, sxy += x * y;
    }
    const double denominator = m * sxx - sx * sx;
    const double b = denominator != 0 ? (m * sxy - sx * sy) / denominator : 0.0;
    const double a = denominator != 0 ? (sy * sxx - sx * sxy) / denominator : 0.0;
    // A zero slope gives infinity or NaN here, which the test below catches before the casts to
    // int64_t, where such values would be undefined.
    const double u = std::floor((static_cast<double>(c) - a) / b + 0.5);
    const double v = std::floor((static_cast<double>(d) - a) / b + 0.5);
    if (end - begin < 2 || b == 0 || !std::isfinite(u) || !std::isfinite(v) || std::fabs(u) > 1e15 ||
        std::fabs(v) > 1e15) {
        // A flat table (or one too short to fit) has no slope: its window
        // covers its input range.
        m_windowWidth = static_cast<double>(n);
        m_windowCentre = static_cast<double>(m_firstMapped + n / 2);
        return;
    }
    const auto iu = static_cast<int64_t>(u), iv = static_cast<int64_t>(v);
    // A falling table meets its first value at the higher input, so the ends are put in order.
    const int64_t width = iu > iv ? iu - iv : iv - iu;
    m_windowWidth = static_cast<double>(width);
    m_windowCentre = static_cast<double>(std::min(iu, iv) + width / 2);
}
