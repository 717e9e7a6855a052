#pragma once
// The machine-wide prefetch and cache settings: read from the setup key of
// the registry store (every user of the workstation shares one prefetch
// configuration and one cache), mirrored into the settings tree under
// "Local/Prefetch" and "Local/Cache", and written back from there. Values
// from outside are held in range; a cache path must be absolute once
// "%NAME%" is expanded from the environment.

#include <cstdint>
#include <functional>
#include <string>

class CRegistryStore;
class IPropertyManager;

struct SPrefetchSettings {
    int32_t cycleMinutes = 5;  // 1-999
    int32_t intensity = 5;
    std::string scheme = "http";
    std::string host;
    uint16_t port = 80;
    bool standbyOnly = false;
    bool enabled = false;
};

struct SCacheSettings {
    std::string folder;          // always ends with "/"
    uint64_t size = 0x500000000ull;  // 20 GiB
    int32_t safetyMB = 100;
    int32_t safetyPercent = 1;   // at most 10
    uint64_t safetyBytes = uint64_t{100} << 20;
    bool purge = true;
    int32_t purgeDays = 3;
    // 0 keep; 1 or 2: the cache is emptied when the viewer exits.
    int32_t clearMode = 0;
};

// Results of CheckCacheFolder.
enum ECacheFolderCheck : int { kCacheFolderUsable = 0, kCacheFolderUnusable = 1, kCacheFolderNotCreated = 2, kCacheFolderDeclined = -1 };

class CPrefetchCacheSettings {
public:
    // The setup key and the user key are the profile's two roots.
    CPrefetchCacheSettings(CRegistryStore& store, std::string setupKey, std::string userKey, IPropertyManager& tree);

    void LoadPrefetch(SPrefetchSettings& out);
    void StorePrefetch(const SPrefetchSettings& settings);
    void LoadCache(SCacheSettings& out);
    void StoreCache(SCacheSettings& settings);
    // Only the purge switch, its age and the clear mode (the folder and the
    // sizes stay as stored).
    void StoreCacheOptions(const SCacheSettings& settings);

    // "%NAME%rest" with NAME from the environment, when the text starts with
    // "%" and is longer than `minLength`; otherwise, or when NAME is not set,
    // the text itself.
    static std::string ExpandPercentName(const std::string& text, size_t minLength);
    static std::string WithSlash(std::string folder);
    // An absolute folder is kept; anything else becomes the default folder.
    // A size of 0 becomes the default size, limited to the free space.
    static void GetDefaultCacheFolder(std::string& folder, uint64_t& size);
    // An empty folder is unusable; an existing one is usable when it is a
    // directory the user can write; a missing one is created after `ask`
    // says yes (never asked when quiet).
    static int CheckCacheFolder(const std::string& folder, bool quiet,
                                const std::function<bool(const std::string& question)>& ask);
    // Falls back to `fallbackFolder` (the program's "Cache/") when the folder
    // cannot be used; `showError` gets the message when neither can.
    static bool EnsureCacheFolder(std::string& folder, const std::string& fallbackFolder,
                                  const std::function<bool(const std::string& question)>& ask,
                                  const std::function<void(const std::string& text)>& showError);

private:
    std::string Key(const std::string& root, const char* section) const;

    CRegistryStore& m_store;
    std::string m_setupKey, m_userKey;
    IPropertyManager& m_tree;
};
