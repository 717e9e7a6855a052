/*
 * Turns series number text into signed 64-bit keys and finds a following key by carrying
 * hexadecimal digits above 9 as decimal counting would.
 */
#include "dicom/SeriesNumber.h"

#include <cctype>
#include <limits>
#include <string>

#include "dicom/DicomLog.h"
#include "settings/TextHelpers.h"

int64_t ParseSeriesNumber(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    int64_t value = 0;
    bool saturated = false;
    for (char c : text) {
        const int digit = HexDigitValue(c);
        if (digit < 0) continue;
        // Four more bits fit only up to kMax >> 4, so the test must come before the shift.
        if (value > (kMax >> 4)) {
            saturated = true;
            value = kMax;
            break;
        }
        value = value << 4 | digit;
    }
    if (saturated) DicomLog("Series number too long, ordered last: " + std::string(text));
    return negative ? -value : value;
}

int64_t NextSeriesNumber(int64_t highest) {
    if (highest < 0) highest = 0;
    if (highest >= std::numeric_limits<int64_t>::max() - 1) return highest;
    int64_t n = highest + 1;
    // Works from the lowest digit up, because one carry can cause the next: 0x99 becomes 0x9A,
    // then 0xA0, then 0x100.
    for (int shift = 0; shift < 60 && (n >> shift) != 0; shift += 4) {
        if (((n >> shift) & 0xF) > 9) n = ((n >> (shift + 4)) + 1) << (shift + 4);
    }
    return n;
}
