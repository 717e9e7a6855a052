// The stamp in a log file's name: whatever the name, a stamp read is a real
// date and time, its text is exactly the name's, and its file time orders
// as the date does.

#include <cstdint>
#include <cstdio>
#include <string>

#include "settings/LogFileStamp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string name(reinterpret_cast<const char*>(data), size);
    logfiles::SLogStamp stamp;
    if (!logfiles::ReadLogNameStamp(name, stamp)) return 0;
    if (stamp.year < 1601 || stamp.year > 9999 || stamp.month < 1 || stamp.month > 12 || stamp.day < 1 ||
        stamp.day > 31 || stamp.hour > 23 || stamp.minute > 59 || stamp.second > 59)
        __builtin_trap();
    char text[80];  // room for any int, so the compiler sees no truncation
    std::snprintf(text, sizeof text, "_%04d_%02d_%02d_%02d_%02d_%02d.", stamp.year, stamp.month, stamp.day,
                  stamp.hour, stamp.minute, stamp.second);
    const size_t at = name.find('_');
    if (name.compare(at, 21, text) != 0) __builtin_trap();
    const int64_t time = logfiles::StampTime(stamp);
    if (time < 0) __builtin_trap();
    logfiles::SLogStamp later = stamp;
    later.second = 0;
    later.minute = 0;
    later.hour = 0;
    if (logfiles::StampTime(later) > time || time - logfiles::StampTime(later) >= logfiles::kTicksPerDay)
        __builtin_trap();
    return 0;
}
