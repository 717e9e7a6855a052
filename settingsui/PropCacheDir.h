#pragma once
// The "Cache" page of the options sheet: the study cache's folder, its size
// in GB and the purge of files older than some days, whether the cache is
// emptied at exit or at sign-off (the viewer keeps one of the two at a
// time), and two actions taken at once: "Sync cache" removes the cache's
// empty folders, "Empty cache" empties it after the viewer's question (not
// while the folder typed is another than the cache's own).

#include <functional>
#include <string>

#include "settingsui/PropSheet.h"

class CPropCacheDir final : public CPropPage {
public:
    static constexpr int kTemplateId = 708;
    static constexpr uint32_t kBit = 0x80;
    enum EControl : int {
        kFolder = 3001, kSize = 3002, kSync = 3008, kEmpty = 3004, kPurge = 3005, kDays = 3006, kClearOnExit = 3280,
        kClearOnSignOff = 3281,
    };
    static constexpr int kMaxSize = 5000, kMaxDays = 99;

    struct SServices {
        std::function<std::string()> cacheFolder;  // the cache's folder now
        std::function<void()> syncCache;           // its empty folders removed
        std::function<void()> emptyCache;          // asks, then empties it
        std::function<void(const std::string& text, const std::string& caption)> warn;
    };
    explicit CPropCacheDir(SServices services);

    // The margin kept free (MB): at least the viewer's base, at most the base
    // and a tenth of the cache.
    static int64_t ClampSafety(int64_t safetyMB, int64_t baseMB, int64_t sizeGiB);
    // Two names of one folder, whatever their case and last slash.
    static bool SameFolder(const std::string& a, const std::string& b);

    void OnAdded() override;
    void OnInitPage() override;
    bool StoreValues() override;
    void OnResetAll() override;
    void OnCommand(int id) override;
    void OnCheckClicked(int id) override;

private:
    void EnableDays();

    SServices m_services;
    int64_t m_safety = 100;
    int m_clearMode = 0;
};
