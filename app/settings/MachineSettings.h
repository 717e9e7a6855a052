#pragma once
// The machine-local settings ("Local/...") applied to the running viewer:
// after the settings window closed with OK, and after the server data were
// read when connecting. Only keys whose change mark is set are applied, and
// every mark is cleared at the end, so a second run changes nothing. Values
// are mirrored into the registry profile for the next start-up.

#include <filesystem>
#include <string>
#include <vector>

#include "app/settings/PrefetchServer.h"
#include "platform/Types.h"

class CMainFrames;
class CProfileAccess;
class IPropertyManager;

// What the settings reach beyond the frames; each default does nothing.
class ILocalSettingsHooks {
public:
    virtual ~ILocalSettingsHooks() = default;
    virtual void BeginBatch() {}
    virtual void EndBatch() {}
    virtual void ApplyCacheSettings(const std::string& path, int size, int safetySize) {
        (void)path, (void)size, (void)safetySize;
    }
    virtual void StoreCacheSetup() {}
    // A frame's thumbnail panel is bound or unbound.
    virtual void SetFrameThumbnails(HWND frame, bool on) { (void)frame, (void)on; }
    virtual void SetThumbnailMode(int layout, int width) { (void)layout, (void)width; }
    virtual void UpdateThumbnailFrames() {}
    virtual void RefreshImageViewItems() {}
    // The UI unit changed: toolbars, the report pages' zoom, the patient
    // folder frame and the print layout manager follow.
    virtual void UiSizeChanged() {}
    virtual void RefreshCellsAndThumbnails() {}
    virtual void ApplySettingsChange(unsigned long long bits) { (void)bits; }
    virtual void RefreshDragAreas() {}
    virtual void StorePrefetchSetup() {}
    virtual void StartPrefetch() {}
    virtual void CancelPrefetch() {}
    // "Local/Prefetch/StandBy" switched: a run it no longer allows stops now.
    virtual void PrefetchStandbyChanged() {}
    virtual void WriteUserProfile() {}
    // A value that could not be applied, and why; the value is kept as it was.
    virtual void LogWarning(const std::string& text) { (void)text; }
};

// The speech-engine configuration the settings write into: per engine a
// few keyed texts ("TR" state, "UN" user, "PW" password, "AC" account,
// "OF" output file).
class ISpeechEngineSettings {
public:
    virtual ~ISpeechEngineSettings() = default;
    // The engine list, by engine number.
    virtual std::vector<std::string> EngineNames() = 0;
    virtual int ActiveEngine() = 0;
    // The engines of the configuration, and the external reporting engines.
    virtual std::vector<std::string> ConfiguredEngines() = 0;
    virtual std::vector<std::string> ExternalEngines() = 0;
    virtual void Set(const std::string& engine, const std::string& key, const std::string& value) = 0;
    // The engine's folder below "Local/SpeechRecog/" (the settings page's
    // define of the engine); the name itself unless the engine has a key.
    virtual std::string SettingsKey(const std::string& engine) { return engine; }
    // The configuration as text, to tell whether it changed.
    virtual std::string Snapshot() = 0;
    // One of the four fixed process-upon names of the external engines.
    virtual std::string ProcessUponName(int index) = 0;
    // Both speech components learn the engine's name ("None": no engine).
    virtual void SetEngineName(const std::string& name) = 0;
    virtual bool RecognitionOn() { return false; }
    virtual void ApplyListenCommand(int value) { (void)value; }
    // 41022 starts the engine, 41064 updates the report panel's speech state.
    virtual void Post(UINT message) { (void)message; }
    virtual void DownloadMissingFiles() {}
    virtual void RefreshAudioDisplays() {}
    virtual void ReloadExternalEngines() {}
};

struct SPrefetchMembers {
    int cycleTime = 0, standBy = 0, enable = 0, intensity = 0;
    SPrefetchServer server;
};

struct SThumbnailMembers {
    int scrollbarTip = 0, showHeader = 0, showFooter = 0, showTopInfo = 0, showBottomInfo = 0, parallelImages = 0;
};

class CMachineSettings {
public:
    CMachineSettings(CMainFrames& frames, IPropertyManager& tree, CProfileAccess& profile,
                     ILocalSettingsHooks* hooks = nullptr);

    void LoadLocalSettings(bool afterSettingsWindow);
    // The speech engines (none: the speech step is left out) and the key
    // file that opens protected passwords.
    void SetSpeechEngines(ISpeechEngineSettings* speech, std::filesystem::path keyFile) {
        m_speech = speech;
        m_keyFile = std::move(keyFile);
    }

    SPrefetchMembers prefetch;
    SThumbnailMembers thumbnails;

private:
    bool Changed(const char* path);
    int ReadInt(const std::string& path, int fallback);
    void ApplyMaster();
    bool ApplyMonitors();  // true when a DPI key changed
    bool ApplyThumbnails();
    void ApplyUiSize(bool dpiChanged, bool thumbnailChange);
    void ApplyPrefetch();
    void ApplySpeech();
    std::string ReadText(const std::string& path);

    CMainFrames& m_frames;
    IPropertyManager& m_tree;
    CProfileAccess& m_profile;
    ILocalSettingsHooks m_noHooks;
    ILocalSettingsHooks* m_hooks;
    ISpeechEngineSettings* m_speech = nullptr;
    std::filesystem::path m_keyFile;
};

constexpr UINT kStartSpeechEngine = 41022, kUpdateSpeechState = 41064;

// "Frame/BaseIconSize" is kept to 24 .. 64.
int ClampBaseIconSize(int size);
