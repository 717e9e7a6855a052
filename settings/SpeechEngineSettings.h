#pragma once
// The speech and reporting engines the viewer knows (a built-in table) and
// the ones configured for the signed-in user: the server's engine list
// ("Server/speech_recognition"), one engine a line as
// "name, template 0, template 1, enabled, file path" (a line of six fields or
// more: the name, the templates and the file path from field 6 on). The list
// is outside input: at most kMaxSpeechEngines engines and kMaxSpeechEngineLine
// bytes a line are read, and a template name must be a relative path (no
// "..", no scheme, no leading "/"): it becomes an address on the archive.

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "settings/ExternalEngineData.h"

constexpr size_t kMaxSpeechEngines = 256;
constexpr size_t kMaxSpeechEngineLine = 4096;

enum ESpeechEngineId : int {
    kSpeechEngineNone = -1,
    kSpeechEngineXmlInterface = 1,
    kSpeechEngineDragon = 2,
    kSpeechEngineSpeechMagic = 3,
    kSpeechEngineFluency = 4,
    kSpeechEngineMagView = 5,
    kSpeechEngineVeskar = 6,
    kSpeechEnginePowerScribe = 7,
    kSpeechEngineFirstServerId = 8,
};

struct SSpeechEngineEntry {
    std::string name = "None";
    std::string displayName;  // empty: the name is shown
    int id = kSpeechEngineNone;
    // 0 the "login" message (study opened or dictated), 1 the "logout" one;
    // a server path, "builtin", "disabled" or empty.
    std::string templateNames[2];
    int enabled = 1;
    std::string filePath;
    // "DRAGON", "FLUENCY", "SPEECHMAGIC", "MagView" or "XMLDROP".
    std::string kind;

    const std::string& ShownName() const { return displayName.empty() ? name : displayName; }
};

// Whether a template name may become an archive address: not empty, at
// most 1024 bytes, relative, without "..", "\\", control bytes or a scheme.
bool IsSafeTemplateName(const std::string& name);

class CSpeechEngineSettings {
public:
    CSpeechEngineSettings();

    CSpeechEngineValues values;
    std::string serverEngineList;  // "Server/speech_recognition"
    bool pluginListRead = false;

    void Reset();
    void LoadBuiltinEngineTable(bool knownOnly);
    // false when the server's list is empty (the built-in table is then configured).
    bool ApplyServerEngineList();
    void SyncEngineValues();
    void AddInstalledEngine(const std::string& name);
    bool IsSpeechEngineInstalled(const std::string& name) const;

    int FindUsableSpeechEngine(int id);
    int GetEngineIdForName(const std::string& name) const;
    int FindEngineIdByName(const std::string& name) const;
    int FindEngineIdByDisplayName(const std::string& name) const;
    const SSpeechEngineEntry* FindEngine(const std::string& name) const;
    const SSpeechEngineEntry* FindEngineById(int id) const;
    std::string GetEngineName(int id) const;
    std::vector<std::string> GetEnabledEngineNames() const;
    std::vector<std::string> GetEnabledEngineDisplayNames() const;
    // Server paths only: "", "builtin" and "disabled" are left out.
    std::vector<std::string> GetEngineTemplateNames(int id) const;
    // Configured engines whose trigger is not "N".
    std::vector<int> GetTriggeredEngineIds() const;
    std::string GetEngineKey(const std::string& name) const;

    static std::string GetCanonicalEngineName(const std::string& name);
    static std::string NormalizeDragonName(const std::string& name);
    static std::string GetDefaultEngineFilePath(const std::string& name);
    static std::string GetEngineSettingsKey(int id);
    static std::string GetEngineVendorLabel(int id);

    const std::vector<SSpeechEngineEntry>& KnownEngines() const { return m_known; }
    const std::vector<SSpeechEngineEntry>& ConfiguredEngines() const { return m_configured; }

    // The message templates and what was written (the file-drop messages).
    std::map<std::pair<int, int>, std::string> templateTexts;
    std::map<std::string, std::string> writtenFiles;
    std::string uniqueId;
    // Lines of the server's list that were not taken, and why.
    std::vector<std::string> refusedLines;

private:
    void FillDefaults();

    std::string m_commentMarker = "#";
    std::vector<std::string> m_installed;
    std::vector<SSpeechEngineEntry> m_known, m_configured;
    bool m_pruneValues = false;
    std::mutex m_lock;
};

// The short key of an engine sent with report pages and requests: "none",
// "dns", "powerscribe", "xml", "vr1", "vr2", "sm7", "fd" or "undefined".
std::string GetSpeechEngineKind(const std::string& engineName);

// The engine the user chose for dictation.
struct SSpeechEngineChoice {
    int id = kSpeechEngineNone;
    std::string name = "None";
    CSpeechEngineSettings* settings = nullptr;
    bool warned = false;

    void SetById(int engineId);
    void SetByName(const std::string& text);
    // false when the chosen engine is not configured; warn (once per choice)
    // gets the engine's name to tell the user.
    template <class Warn>
    bool Validate(Warn&& warn) {
        if (!settings) return false;
        if (settings->FindEngineIdByName(name) != kSpeechEngineNone || name == "None" || name == "Missing" ||
            !settings->pluginListRead) {
            warned = false;
            return true;
        }
        if (!warned) {
            warn(name);
            warned = true;
        }
        id = kSpeechEngineNone;
        return false;
    }
};
