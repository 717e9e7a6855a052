/*
 * Edits the cache settings as copies in the controls and two members, and writes them to the
 * record in StoreValues. The safety margin has no control, so a member carries it from opening or
 * reset until it is stored. The two clearing boxes are views of one mode number, and the sync and
 * empty commands act at once through the services, outside the record.
 */
#include "settingsui/PropCacheDir.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "app/shell/CustomizableData.h"

namespace {

// Rounds to the nearest whole number, so 2.6 gives 3; an empty or non-finite entry gives the
// fallback.
int TypedCount(const std::optional<double>& value, int fallback) {
    return value && std::isfinite(*value) ? static_cast<int>(std::lround(*value)) : fallback;
}

// "/Data/Cache//" becomes "/data/cache"; a lone "/" is kept, as the loop stops at one character.
std::string Folded(std::string text) {
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

CPropCacheDir::CPropCacheDir(SServices services) : CPropPage(kBit, kTemplateId, "Cache"), m_services(std::move(services)) {}

// One GiB is 10240 tenths of a MB, so the division by 100 gives a tenth of the size in MB. With a
// base of 100 and 20 GiB the limits are 100 and 100 + 2048 = 2148.
int64_t CPropCacheDir::ClampSafety(int64_t safetyMB, int64_t baseMB, int64_t sizeGiB) {
    return std::min(std::max(safetyMB, baseMB), baseMB + sizeGiB * 10240 / 100);
}

bool CPropCacheDir::SameFolder(const std::string& a, const std::string& b) { return Folded(a) == Folded(b); }

void CPropCacheDir::OnAdded() {
    SetNumberBeeps(kSize, true, false);
    SetNumberBeeps(kDays, true, false);
}

void CPropCacheDir::OnInitPage() {
    const SCustomizeCopy& block = Sheet()->Record().values;
    const SCustomizeCacheFolder& cache = block.cacheFolder;
    // Clamped as 64 bits before the cast, so a huge stored size cannot wrap to a small or negative
    // one.
    const int size = static_cast<int>(std::clamp<int64_t>(cache.sizeGiB, 1, kMaxSize));
    m_safety = ClampSafety(cache.safetyMB, cache.baseSafetyMB, size);
    m_clearMode = std::clamp(cache.clearMode, 0, 2);
    ShowText(kFolder, cache.folder.substr(0, 260));
    ShowNumber(kSize, size);
    ShowCheck(kPurge, block.purge ? 1 : 0);
    ShowNumber(kDays, std::clamp(block.purgeDays, 1, kMaxDays));
    ShowCheck(kClearOnExit, m_clearMode == 1 ? 1 : 0);
    ShowCheck(kClearOnSignOff, m_clearMode == 2 ? 1 : 0);
    EnableDays();
}

void CPropCacheDir::EnableDays() { EnableControl(kDays, CurrentCheck(kPurge) != 0); }

void CPropCacheDir::OnCheckClicked(int id) {
    if (id == kPurge) EnableDays();
    // The viewer empties its cache at one of the two moments: the box
    // clicked on takes the other off.
    if (id == kClearOnExit || id == kClearOnSignOff) {
        const bool on = CurrentCheck(id) != 0;
        // Unticking the box that was on gives 0: the cache is then emptied at neither moment.
        m_clearMode = on ? (id == kClearOnExit ? 1 : 2) : 0;
        ShowCheck(id == kClearOnExit ? kClearOnSignOff : kClearOnExit, 0);
    }
}

void CPropCacheDir::OnCommand(int id) {
    if (id == kSync) {
        if (m_services.syncCache) m_services.syncCache();
    } else if (id == kEmpty) {
        const std::string current = m_services.cacheFolder ? m_services.cacheFolder() : std::string();
        // Emptying acts on the cache's present folder, not on the one typed, so it is refused
        // while the two differ, even when there is no service to show the warning.
        if (!SameFolder(CurrentText(kFolder), current)) {
            if (m_services.warn)
                m_services.warn("The cache directory name has been changed,\nbut this change hasn't been applied yet.",
                                "Empty cache");
            return;
        }
        if (m_services.emptyCache) m_services.emptyCache();
    }
}

bool CPropCacheDir::StoreValues() {
    SCustomizeCopy& block = Sheet()->Record().values;
    SCustomizeCacheFolder& cache = block.cacheFolder;
    cache.folder = CurrentText(kFolder).substr(0, 260);
    // An unreadable entry keeps the record's size; a typed 9000 is stored as 5000.
    cache.sizeGiB = std::clamp(TypedCount(CurrentNumber(kSize), static_cast<int>(cache.sizeGiB)), 1, kMaxSize);
    cache.safetyMB = m_safety;
    cache.clearMode = m_clearMode;
    block.purge = CurrentCheck(kPurge) != 0;
    block.purgeDays = std::clamp(TypedCount(CurrentNumber(kDays), block.purgeDays), 1, kMaxDays);
    return true;
}

void CPropCacheDir::OnResetAll() {
    const SCustomizeCacheFolder& cache = Sheet()->Record().values.cacheFolder;
    // The folder goes back to the record's, not to a built-in one.
    ShowText(kFolder, cache.folder.substr(0, 260));
    ShowNumber(kSize, 20);
    // 20480 MB is the default size of 20 GiB; a percentage of 10 adds 2048 MB to the base.
    m_safety = cache.baseSafetyMB + cache.safetyPercent * 20480 / 100;
    ShowCheck(kPurge, 1);
    ShowNumber(kDays, 3);
    m_clearMode = 0;
    ShowCheck(kClearOnExit, 0);
    ShowCheck(kClearOnSignOff, 0);
    // Reads the purge box, so it must follow the line that ticks it.
    EnableDays();
}
