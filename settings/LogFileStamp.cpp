/*
 * Turns calendar dates into counts of 100 ns ticks since 1601, taken either from the stamp in a
 * log file's name or from epoch seconds. Both routes end in CivilTime, so their results can be
 * compared directly. A name's stamp counts as written, with no time zone conversion, while epoch
 * seconds go through localtime_r first. StampTime checks nothing, so its stamp should come from a
 * successful ReadLogNameStamp.
 */
#include "settings/LogFileStamp.h"

#include <ctime>

namespace logfiles {
namespace {

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2 ? 1 : 0;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Years start in March here, so the leap day comes last and needs no special case: March 1
    // gives 0, January 1 gives 306.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

int64_t CivilTime(int64_t y, int64_t mo, int64_t d, int64_t h, int64_t mi, int64_t s) {
    static const int64_t kOrigin = DaysFromCivil(1601, 1, 1);
    const int64_t days = DaysFromCivil(y, mo, d) - kOrigin;
    return days * kTicksPerDay + ((h * 60 + mi) * 60 + s) * 10000000;
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// `count` digits at `at`; false unless every one is a digit.
bool ReadDigits(std::string_view text, size_t at, size_t count, int& out) {
    out = 0;
    for (size_t i = 0; i < count; ++i) {
        const char c = text[at + i];
        if (c < '0' || c > '9') return false;
        out = out * 10 + (c - '0');
    }
    return true;
}

}  // namespace

bool ReadLogNameStamp(std::string_view name, SLogStamp& stamp) {
    const size_t p = name.find('_');
    // The length test guards every later index: the stamp fills p to p + 19 and the dot sits at p
    // + 20.
    if (p == std::string_view::npos || p == 0 || name.size() <= p + 20 || name[p + 20] != '.') return false;
    // "_YYYY_MM_DD_hh_mm_ss"
    static constexpr size_t kUnderscores[] = {0, 5, 8, 11, 14, 17};
    for (size_t at : kUnderscores)
        if (name[p + at] != '_') return false;
    SLogStamp s;
    if (!ReadDigits(name, p + 1, 4, s.year) || !ReadDigits(name, p + 6, 2, s.month) ||
        !ReadDigits(name, p + 9, 2, s.day) || !ReadDigits(name, p + 12, 2, s.hour) ||
        !ReadDigits(name, p + 15, 2, s.minute) || !ReadDigits(name, p + 18, 2, s.second))
        return false;
    // The month range must be tested before DaysInMonth, which indexes its table with m - 1.
    if (s.year < 1601 || s.month < 1 || s.month > 12 || s.day < 1 || s.day > DaysInMonth(s.year, s.month) ||
        s.hour > 23 || s.minute > 59 || s.second > 59)
        return false;
    // Written only on success, so a rejected name leaves the caller's stamp untouched.
    stamp = s;
    return true;
}

int64_t StampTime(const SLogStamp& s) { return CivilTime(s.year, s.month, s.day, s.hour, s.minute, s.second); }

int64_t LocalFileTime(int64_t epochSeconds, int64_t nanoseconds) {
    const time_t seconds = time_t(epochSeconds);
    tm local {};
    // A failed conversion gives 0, the same value as midnight on 1601-01-01.
    if (!::localtime_r(&seconds, &local)) return 0;
    return CivilTime(int64_t(local.tm_year) + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                     local.tm_sec) +
           nanoseconds / 100;
}

int64_t LocalNow() {
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return LocalFileTime(now.tv_sec, now.tv_nsec);
}

}  // namespace logfiles
