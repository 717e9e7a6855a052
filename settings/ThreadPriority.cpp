#include "settings/ThreadPriority.h"

#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace {
struct SNiceRange {
    int base = 0;
    int floor = 20;
};

SNiceRange ReadNiceRange() {
    SNiceRange range;
    errno = 0;
    int base = getpriority(PRIO_PROCESS, 0);
    range.base = errno == 0 ? base : 0;
    rlimit limit{};
    if (getrlimit(RLIMIT_NICE, &limit) == 0) {
        rlim_t cur = limit.rlim_cur == RLIM_INFINITY ? 40 : std::min<rlim_t>(limit.rlim_cur, 40);
        range.floor = 20 - static_cast<int>(cur);
    }
    // Root and CAP_SYS_NICE are not bound by the limit.
    if (geteuid() == 0) range.floor = -20;
    return range;
}

const SNiceRange& NiceRange() {
    static const SNiceRange range = ReadNiceRange();
    return range;
}
}  // namespace

int NiceForThreadPriority(int32_t priority, int baseNice, int floorNice) {
    if (floorNice > baseNice) return kNoNiceChange;
    int offset;
    if (priority <= kThreadPriorityIdle) offset = 19 - baseNice;  // always the weakest
    else if (priority <= kThreadPriorityLowest) offset = 5;
    else if (priority == kThreadPriorityBelowNormal) offset = 2;
    else if (priority == kThreadPriorityNormal) offset = 0;
    else if (priority == kThreadPriorityAboveNormal) offset = -2;
    else if (priority < kThreadPriorityTimeCritical) offset = -5;
    else offset = -10;
    return std::clamp(baseNice + offset, std::max(floorNice, -20), 19);
}

int32_t CurrentThreadTid() { return static_cast<int32_t>(syscall(SYS_gettid)); }

bool ThreadPrioritiesAdjustable() { return NiceForThreadPriority(0, NiceRange().base, NiceRange().floor) != kNoNiceChange; }

bool SetThreadPriorityOf(int32_t tid, int32_t priority) {
    const SNiceRange& range = NiceRange();
    int nice = NiceForThreadPriority(priority, range.base, range.floor);
    if (nice == kNoNiceChange || tid <= 0) return false;
    return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0;
}
