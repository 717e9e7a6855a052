/*
 * Moves the prefetch and cache settings between the registry store, the settings structs and the
 * property tree, and finds a cache folder that can be written. Loading reads the store, fills the
 * struct and sets the tree, where a third argument of true marks a key's default and false the
 * value found. StorePrefetch and StoreCache go the other way: they prefer the tree's values to the
 * struct's and write to the setup key. EnsureCacheFolder builds on CheckCacheFolder to try the
 * wanted folder and then a fallback.
 */
#include "app/settings/PrefetchCacheSettings.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/Folders.h"
#include "platform/Registry.h"
#include "settings/PropertyManager.h"

namespace {
// This is 5 * 2^32 bytes, or 20 GiB, and matches the 20 that LoadCache sets as default for
// "Local/Cache/Size"; change both together.
constexpr uint64_t kDefaultCacheSize = 0x500000000ull;
constexpr uint64_t kGiB = uint64_t{1} << 30;
}  // namespace

CPrefetchCacheSettings::CPrefetchCacheSettings(CRegistryStore& store, std::string setupKey, std::string userKey,
                                               IPropertyManager& tree)
    : m_store(store), m_setupKey(std::move(setupKey)), m_userKey(std::move(userKey)), m_tree(tree) {}

std::string CPrefetchCacheSettings::Key(const std::string& root, const char* section) const {
    return section && *section ? root + "\\" + section : root;
}

void CPrefetchCacheSettings::LoadPrefetch(SPrefetchSettings& out) {
    // The machine's values, else the user's "Prefetch" section, else none.
    std::string key;
    if (m_store.KeyExists(m_setupKey)) key = m_setupKey;
    else if (m_store.KeyExists(m_userKey + "\\Prefetch")) key = m_userKey + "\\Prefetch";
    uint32_t value = 0;
    // Both readers fail when no key was found, so the members fall back to their defaults. The
    // number lands in the shared variable value and must be used before the next call.
    const auto dword = [&](const char* name) { return !key.empty() && m_store.ReadDword(key, name, value); };
    const auto text = [&](const char* name, size_t limit, std::string& t) {
        return !key.empty() && m_store.ReadString(key, name, t) && t.size() < limit;
    };

    m_tree.SetInt("Local/Prefetch/CycleTime", 5, true);
    if (dword("PrefetchTime")) {
        // Clamped while still unsigned, so 0 becomes 1 and 4294967295 becomes 999 instead of
        // turning into -1.
        out.cycleMinutes = static_cast<int32_t>(std::clamp<uint32_t>(value, 1, 999));
        m_tree.SetInt("Local/Prefetch/CycleTime", out.cycleMinutes, false);
    } else {
        out.cycleMinutes = 5;
    }
    m_tree.SetInt("Local/Prefetch/Intensity", 5, true);
    if (dword("PrefetchIntensity")) {
        out.intensity = static_cast<int32_t>(value);
        m_tree.SetInt("Local/Prefetch/Intensity", out.intensity, false);
    } else {
        out.intensity = 5;
    }
    std::string scheme, host;
    out.scheme = text("PrefetchHTTP", 8, scheme) ? scheme : "http";
    // A name of 256 or more characters is refused after it was read into host, so host has to be
    // emptied.
    if (!text("PrefetchServer", 256, host)) host.clear();
    out.host = host;
    out.port = 80;
    // A port counts only together with a host; without one it stays 80, which also makes the
    // scheme http.
    if (!host.empty() && dword("PrefetchPort")) out.port = static_cast<uint16_t>(value);
    // The well-known ports decide the scheme whatever it says.
    if (out.port == 80) out.scheme = "http";
    else if (out.port == 443) out.scheme = "https";
    m_tree.SetString("Local/Prefetch/Server", out.scheme + "://" + out.host + ":" + std::to_string(out.port), true);
    m_tree.SetInt("Local/Prefetch/StandBy", 0, true);
    out.standbyOnly = dword("PrefetchStandby") && value != 0;
    // Asked again to tell a stored 0 from a missing value: only a stored one is set beside the
    // default.
    if (dword("PrefetchStandby")) m_tree.SetInt("Local/Prefetch/StandBy", out.standbyOnly ? 1 : 0, false);
    m_tree.SetInt("Local/Prefetch/Enable", 0, true);
    out.enabled = dword("PrefetchEnable") && value != 0;
    if (dword("PrefetchEnable")) m_tree.SetInt("Local/Prefetch/Enable", out.enabled ? 1 : 0, false);
}

void CPrefetchCacheSettings::StorePrefetch(const SPrefetchSettings& s) {
    const auto fromTree = [&](const char* path, int32_t member) {
        int32_t v = 0;
        return m_tree.GetInt(path, v, false) ? v : member;
    };
    // The setup key is written even if LoadPrefetch took its values from the user's section;
    // LoadPrefetch looks here first.
    const std::string& key = m_setupKey;
    m_store.WriteDword(key, "PrefetchTime",
                       static_cast<uint32_t>(std::clamp(fromTree("Local/Prefetch/CycleTime", s.cycleMinutes), 1, 999)));
    m_store.WriteString(key, "PrefetchHTTP", s.scheme);
    m_store.WriteString(key, "PrefetchServer", s.host);
    m_store.WriteDword(key, "PrefetchPort", s.port);
    m_store.WriteDword(key, "PrefetchIntensity", static_cast<uint32_t>(fromTree("Local/Prefetch/Intensity", s.intensity)));
    m_store.WriteDword(key, "PrefetchStandby", fromTree("Local/Prefetch/StandBy", s.standbyOnly) != 0 ? 1 : 0);
    m_store.WriteDword(key, "PrefetchEnable", fromTree("Local/Prefetch/Enable", s.enabled) != 0 ? 1 : 0);
}

// Replaces a leading %NAME% by that environment variable: with HOME set to /home/u, %HOME%/cache
// becomes /home/u/cache. The text comes back unchanged if it is no longer than minLength, lacks
// the second percent sign, or has an empty name or one that is not set.
std::string CPrefetchCacheSettings::ExpandPercentName(const std::string& text, size_t minLength) {
    if (text.size() <= minLength || text[0] != '%') return text;
    const size_t end = text.find('%', 1);
    if (end == std::string::npos) return text;
    const std::string name = text.substr(1, end - 1);
    const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
    if (!value) return text;
    return std::string(value) + text.substr(end + 1);
}

std::string CPrefetchCacheSettings::WithSlash(std::string folder) {
    // An empty folder stays empty; a slash would turn it into the root folder.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

// Both arguments go in and out: an absolute folder of at least three characters is kept, anything
// else is replaced, and the size is worked out only if it comes in as 0.
void CPrefetchCacheSettings::GetDefaultCacheFolder(std::string& folder, uint64_t& size) {
    if (folder.size() > 2 && folder[0] == '/') folder = WithSlash(folder);
    else folder = WithSlash((folders::CacheFolder() / "QVCache").string());
    if (size == 0) {
        size = kDefaultCacheSize;
        // Never more than the drive holds: walk up to a folder that exists.
        std::error_code ec;
        // The cache folder may not exist yet, and the space query fails on a missing path.
        // Comparing with the parent ends the walk at the root, which is its own parent.
        std::filesystem::path p = folder;
        while (!p.empty() && !std::filesystem::exists(p, ec) && p != p.parent_path()) p = p.parent_path();
        const auto space = std::filesystem::space(p, ec);
        if (!ec && space.available < size) size = space.available;
    }
}

void CPrefetchCacheSettings::LoadCache(SCacheSettings& out) {
    const std::string& key = m_setupKey;
    uint32_t value = 0;
    // The clear-cache mode, moved from its two older values once.
    if (m_store.ReadDword(key, "clearcache", value)) {
        out.clearMode = static_cast<int32_t>(value);
    } else {
        out.clearMode = 0;
        if (m_store.ReadDword(key, "clearcacheonexit", value)) {
            out.clearMode = value != 0 ? 1 : 0;
            m_store.DeleteValue(key, "clearcacheonexit");
        }
        if (m_store.ReadDword(key, "clearcacheonoff", value)) {
            // Read second, so it wins: with both older values set, the mode is 2.
            if (value != 0) out.clearMode = 2;
            m_store.DeleteValue(key, "clearcacheonoff");
        }
        // Written even when the mode is 0, so that the next load finds it and skips the older
        // values.
        m_store.WriteDword(key, "clearcache", static_cast<uint32_t>(out.clearMode));
    }
    std::string text;
    std::string defaultFolder;
    if (m_store.ReadString(key, "defcache", text) && text.size() < 260) {
        defaultFolder = WithSlash(ExpandPercentName(text, 5));
        m_tree.SetString("Local/Cache/Path", defaultFolder, true);
    }
    std::string folder;
    bool accepted = false;
    if (m_store.ReadString(key, "cache", text) && text.size() < 260) {
        // With a minimum of 2, a short text such as %A%/c is expanded here, but not for "defcache"
        // above. A name that cannot be expanded still starts with a percent sign and is refused
        // below.
        folder = ExpandPercentName(text, 2);
        // Only an absolute path names a folder of this machine.
        accepted = folder.size() >= 3 && folder[0] == '/';
    }
    uint64_t size = 0;
    uint32_t high = 0, low = 0;
    const bool sized = m_store.ReadDword(key, "csizeh", high) && m_store.ReadDword(key, "csizel", low);
    if (accepted) {
        out.folder = WithSlash(folder);
    } else {
        folder.clear();
        GetDefaultCacheFolder(folder, size);
        out.folder = folder;
    }
    // Both halves must be stored. A high half of 5 and a low half of 0 give 20 GiB; the high half
    // is widened first because a 32-bit value cannot be shifted by 32.
    out.size = sized ? (uint64_t{high} << 32) | low : kDefaultCacheSize;
    uint32_t mb = 0, percent = 0;
    if (m_store.ReadDword(key, "safetyMB", mb) && m_store.ReadDword(key, "safetyPC", percent)) {
        out.safetyMB = static_cast<int32_t>(std::min<uint32_t>(mb, 1u << 20));
        out.safetyPercent = static_cast<int32_t>(std::min<uint32_t>(percent, 10));
    } else {
        out.safetyMB = 100;
        out.safetyPercent = 1;
    }
    out.safetyBytes = static_cast<uint64_t>(out.safetyMB) << 20;
    // A missing value means that purging is on; only a stored 0 turns it off.
    out.purge = !m_store.ReadDword(key, "purgecache", value) || value != 0;
    out.purgeDays = m_store.ReadDword(key, "purgetime", value) ? static_cast<int32_t>(value) : 3;

    std::string inTree;
    if (!m_tree.GetString("Local/Cache/Path", inTree, true) || inTree != out.folder)
        m_tree.SetString("Local/Cache/Path", out.folder, false);
    m_tree.SetInt("Local/Cache/Size", 20, true);
    // The tree counts whole GiB: 20 GiB equals the default and sets nothing more, while 12.5 GiB
    // is set as 12.
    if ((out.size >> 30) != 20) m_tree.SetInt("Local/Cache/Size", static_cast<int32_t>(out.size >> 30), false);
    m_tree.SetInt("Local/Cache/SafetySize", 1, true);
    if ((out.safetyBytes >> 30) != 1) m_tree.SetInt("Local/Cache/SafetySize", static_cast<int32_t>(out.safetyBytes >> 30), false);
    m_tree.SetInt("Local/Cache/PurgeTime", 3, true);
    if (out.purgeDays != 3) m_tree.SetInt("Local/Cache/PurgeTime", out.purgeDays, false);
    m_tree.SetInt("Local/Cache/ClearCacheOnAction", 0, true);
    if (out.clearMode != 0) m_tree.SetInt("Local/Cache/ClearCacheOnAction", out.clearMode, false);
}

// Unlike StoreCache, this leaves the stored folder and sizes alone and does not consult the tree.
void CPrefetchCacheSettings::StoreCacheOptions(const SCacheSettings& s) {
    m_store.WriteDword(m_setupKey, "purgecache", s.purge ? 1 : 0);
    m_store.WriteDword(m_setupKey, "purgetime", static_cast<uint32_t>(s.purgeDays));
    m_store.WriteDword(m_setupKey, "clearcache", static_cast<uint32_t>(s.clearMode));
}

void CPrefetchCacheSettings::StoreCache(SCacheSettings& s) {
    std::string folder;
    if (m_tree.GetString("Local/Cache/Path", folder, false) && !folder.empty()) s.folder = WithSlash(folder);
    int32_t v = 0;
    // A size of 0 or less is ignored and the struct keeps its own, whereas a safety size of 0 is
    // accepted.
    if (m_tree.GetInt("Local/Cache/Size", v, false) && v > 0) s.size = static_cast<uint64_t>(v) * kGiB;
    if (m_tree.GetInt("Local/Cache/SafetySize", v, false) && v >= 0) s.safetyBytes = static_cast<uint64_t>(v) * kGiB;
    if (m_tree.GetInt("Local/Cache/PurgeTime", v, false)) s.purgeDays = v;
    if (m_tree.GetInt("Local/Cache/ClearCacheOnAction", v, false)) s.clearMode = v;
    const std::string& key = m_setupKey;
    m_store.WriteString(key, "cache", s.folder);
    // The store takes 32-bit values, so the size is split into the halves that LoadCache joins
    // again.
    m_store.WriteDword(key, "csizeh", static_cast<uint32_t>(s.size >> 32));
    m_store.WriteDword(key, "csizel", static_cast<uint32_t>(s.size & 0xFFFFFFFFu));
    m_store.WriteDword(key, "safetyMB", static_cast<uint32_t>(s.safetyMB));
    m_store.WriteDword(key, "safetyPC", static_cast<uint32_t>(s.safetyPercent));
    m_store.WriteDword(key, "purgecache", s.purge ? 1 : 0);
    m_store.WriteDword(key, "purgetime", static_cast<uint32_t>(s.purgeDays));
    m_store.WriteDword(key, "clearcache", static_cast<uint32_t>(s.clearMode));
}

int CPrefetchCacheSettings::CheckCacheFolder(const std::string& folder, bool quiet,
                                             const std::function<bool(const std::string&)>& ask) {
    if (folder.empty()) return kCacheFolderUnusable;
    std::error_code ec;
    const auto status = std::filesystem::status(folder, ec);
    if (!ec && std::filesystem::exists(status)) {
        // Creating files in a folder needs both write and search permission.
        const bool usable = std::filesystem::is_directory(status) && ::access(folder.c_str(), W_OK | X_OK) == 0;
        return usable ? kCacheFolderUsable : kCacheFolderUnusable;
    }
    // Only a missing path goes on to be created; another error, such as a file standing where a
    // parent folder is needed, ends here.
    if (ec && ec != std::errc::no_such_file_or_directory) return kCacheFolderUnusable;
    if (!quiet) {
        const std::string question = "The specified cache directory\n" + folder + "\ndoesn't exist.\nCreate it?";
        // Without a callback the answer counts as no.
        if (!ask || !ask(question)) return kCacheFolderDeclined;
    }
    std::filesystem::create_directories(folder, ec);
    // Judged by what exists now, since create_directories also returns false when the folder was
    // already there.
    return std::filesystem::is_directory(folder, ec) && ::access(folder.c_str(), W_OK | X_OK) == 0
               ? kCacheFolderUsable
               : kCacheFolderNotCreated;
}

// On success folder names the usable one, which may be the fallback. If the fallback fails too,
// folder still holds the fallback, and the error is shown only then.
bool CPrefetchCacheSettings::EnsureCacheFolder(std::string& folder, const std::string& fallbackFolder,
                                               const std::function<bool(const std::string&)>& ask,
                                               const std::function<void(const std::string&)>& showError) {
    const int check = CheckCacheFolder(folder, false, ask);
    if (check == kCacheFolderUsable) return true;
    // A refusal ends the search with folder unchanged, no fallback and no error message.
    if (check == kCacheFolderDeclined) return false;
    const std::string failed = folder;
    folder = WithSlash(fallbackFolder);
    // Checked quietly, so a missing fallback is created without a second question.
    if (CheckCacheFolder(folder, true, ask) == kCacheFolderUsable) return true;
    if (showError) {
        showError(check == kCacheFolderNotCreated ? "Cache directory\n" + failed + "\ncouldn't create"
                                                  : std::string("Cache directory doesn't exist"));
    }
    return false;
}
