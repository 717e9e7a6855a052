#pragma once
// The times of the log files: counts of 100 ns in local time since
// 1601-01-01 (the archive's log times use that layout), and the stamp a log
// file's name may carry.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace logfiles {

constexpr int64_t kTicksPerDay = 864000000000;

struct SLogStamp {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// The stamp "_YYYY_MM_DD_hh_mm_ss" right at the name's first underscore and
// followed by a ".". Read strictly: exactly those digits, a real date and
// time (years 1601-9999). False for anything else.
bool ReadLogNameStamp(std::string_view fileName, SLogStamp& stamp);
// The stamp as a file time.
int64_t StampTime(const SLogStamp& stamp);
// Seconds since the epoch as a local file time.
int64_t LocalFileTime(int64_t epochSeconds, int64_t nanoseconds = 0);
int64_t LocalNow();

}  // namespace logfiles
