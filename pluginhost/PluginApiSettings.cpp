// The plug-in API's settings: a plug-in keeps its options in the viewer's
// settings tree under "Plugins/<ID>/<section>/<key>" (blanks and tabs turned
// into underscores), saved with the user's profile. Only a loaded plug-in
// has such a path; for any other ID the readers give their default and the
// writers store nothing.

#include <algorithm>
#include <cstdint>
#include <string>

#include "pluginhost/PluginApiGuard.h"
#include "pluginhost/PluginList.h"
#include "pluginhost/api/QVPluginApi.h"
#include "settings/PropertyManager.h"

// Turns a plug-in's ID, section and key into one settings path and reads, writes or deletes the
// entry there. The exported calls run under PluginApiGuarded and ask ProfileOf for the tree and
// the path; when it gives null, the call ends with its default or without a change. The ID is
// looked up as given, before blanks are replaced: "My Tool", "Main", "Line Width" gives
// Plugins/My_Tool/Main/Line_Width. Names that differ only by a blank in place of an underscore
// therefore share one entry.
std::string PluginProfilePath(const char* pluginId, const char* section, const char* key) {
    if (!pluginId || !*pluginId || !section || !key) return {};
    CPluginList* list = CPluginList::Current();
    if (!list || !list->FindById(pluginId)) return {};
    std::string path = std::string("Plugins/") + pluginId + "/" + section + "/" + key;
    std::replace_if(path.begin(), path.end(), [](char c) { return c == ' ' || c == '\t'; }, '_');
    return path;
}

namespace {

// The settings tree and the plug-in's path in it, or null.
IPropertyManager* ProfileOf(const char* pluginId, const char* section, const char* key, std::string& path) {
    CPluginList* list = CPluginList::Current();
    // The settings hook may be unset, so it is tested before it is called. Without a tree the path
    // stays empty, and the return below turns an empty path into null.
    IPropertyManager* settings = list && list->settings ? list->settings() : nullptr;
    path = settings ? PluginProfilePath(pluginId, section, key) : std::string();
    return path.empty() ? nullptr : settings;
}

// Shared by the int, bool and hex writers, so all three store a plain integer that QVGetProfileInt
// can read back. The name is the exported function's, passed on to the guard. 1 means the value
// was handed to the tree, 0 that there was no path for it.
int WriteInt(const char* name, const char* pluginId, const char* section, const char* key, int value) {
    return PluginApiGuarded(name, 0, [&] {
        std::string path;
        IPropertyManager* settings = ProfileOf(pluginId, section, key, path);
        if (!settings) return 0;
        settings->SetInt(path, value, false);
        return 1;
    });
}

}  // namespace

extern "C" {

int QVGetProfileInt(const char* pluginId, int, const char* section, const char* key, int fallback) {
    return PluginApiGuarded("QVGetProfileInt", fallback, [&] {
        std::string path;
        IPropertyManager* settings = ProfileOf(pluginId, section, key, path);
        int32_t value = 0;
        return settings && settings->GetInt(path, value, false) ? static_cast<int>(value) : fallback;
    });
}
int QVGetProfileBool(const char* pluginId, int reserved, const char* section, const char* key, int fallback) {
    // The stored number is returned as it is, not reduced to 0 or 1: an entry holding 5 reads as
    // 5.
    return QVGetProfileInt(pluginId, reserved, section, key, fallback);
}

char* QVGetProfileString(const char* pluginId, int, const char* section, const char* key, const char* fallback) {
    return PluginApiGuarded("QVGetProfileString", static_cast<char*>(nullptr), [&] {
        std::string path, value;
        IPropertyManager* settings = ProfileOf(pluginId, section, key, path);
        // The fallback is copied just like a stored value, so the caller owns the result in the
        // same way in both cases. A null fallback counts as empty text.
        if (!settings || !settings->GetString(path, value, false)) value = fallback ? fallback : "";
        return PluginApiCopyText(value);
    });
}

int QVWriteProfileInt(const char* pluginId, int, const char* section, const char* key, int value) {
    return WriteInt("QVWriteProfileInt", pluginId, section, key, value);
}
int QVWriteProfileBool(const char* pluginId, int, const char* section, const char* key, int value) {
    return WriteInt("QVWriteProfileBool", pluginId, section, key, value);
}
int QVWriteProfileHex(const char* pluginId, int, const char* section, const char* key, int value) {
    return WriteInt("QVWriteProfileHex", pluginId, section, key, value);
}

int QVWriteProfileString(const char* pluginId, int, const char* section, const char* key, const char* text) {
    return PluginApiGuarded("QVWriteProfileString", 0, [&] {
        std::string path;
        // Null text skips the lookup and ends as 0 with the entry unchanged; empty text is a value
        // and is stored.
        IPropertyManager* settings = text ? ProfileOf(pluginId, section, key, path) : nullptr;
        if (!settings) return 0;
        settings->SetString(path, text, false);
        return 1;
    });
}

void QVDeleteProfileEntry(const char* pluginId, int, const char* section, const char* key) {
    PluginApiGuarded("QVDeleteProfileEntry", 0, [&] {
        std::string path;
        if (IPropertyManager* settings = ProfileOf(pluginId, section, key, path); settings && settings->Exists(path))
            settings->Remove(path);
        return 0;
    });
}
}
