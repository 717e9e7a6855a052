#pragma once
// The speech wrapper library: a site's library in the user's plug-ins
// folder ("FD.so"), loaded at start-up only when its detached signature
// verifies, and loaded from the checked bytes (never from the path, which
// could be swapped after the check). Its interface object is called on the
// interface thread; its events come back on any thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/DictationDevices.h"
#include "platform/FileSignature.h"
#include "reports/dictation/SpeechWrapperApi.h"

class CSpeechEngineSettings;

class CSpeechWrapperLaunchpad {
public:
    static constexpr const char* kLibraryName = "FD.so";
    // A callback text longer than this is cut.
    static constexpr size_t kMaxEventUnits = 4096;

    CSpeechWrapperLaunchpad();
    ~CSpeechWrapperLaunchpad() { Unload(); }
    CSpeechWrapperLaunchpad(const CSpeechWrapperLaunchpad&) = delete;
    CSpeechWrapperLaunchpad& operator=(const CSpeechWrapperLaunchpad&) = delete;

    // Loads `folder`/FD.so when it is there and trusted, calls "initDll"
    // with the folder and "GetSpeechWrapper"; the wrapper or null (Refusal
    // says why, empty when there is no library).
    QvSpeechWrapper* LoadWrapper(const std::filesystem::path& folder, const signature::STrust& trust);
    // The wrapper forgotten, "cleanUpDll" called, the library freed.
    void Unload();
    QvSpeechWrapper* Wrapper() const { return static_cast<QvSpeechWrapper*>(m_holder.Wrapper()); }
    bool Loaded() const { return m_holder.Loaded(); }
    const std::string& Refusal() const { return m_refusal; }
    // Test-only: the loaded library, for the test wrapper's own exports.
    void* ModuleForTests() const { return m_holder.Library(); }

    // The wrapper's events, on the thread it calls from; the text is cut to
    // kMaxEventUnits.
    std::function<void(int code, const std::u16string& text)> onEvent;
    QvSpeechCallback* Callback() { return &m_callback; }

    // The wrapper's operations; each does nothing (or answers 0) without a wrapper.
    bool IsActive();
    bool HasSession();
    int StartDictation();
    // The archive offers the wrapper's engine: told to the wrapper now, or
    // as soon as one is loaded.
    void SetAvailable();
    bool MadeAvailable() const { return m_available; }
    void Prepare();
    void SignIn(const std::string& user, const std::string& password, const std::string& account,
                const std::string& cdsHome);
    void Shutdown();
    // `window`: the report page's window the wrapper dictates into.
    void SetTarget(intptr_t window);
    void StopDictation();

    // Which engines the settings page offers: Dragon and SpeechMagic always,
    // Fluency Direct with an active wrapper, nothing else.
    bool IsSpeechEngineOffered(const std::string& engine);
    // The wrapper's part of the engine start-up: with the wrapper's engine
    // usable and the wrapper active it is prepared and, without a session,
    // signed in with the engine's values; otherwise it is shut down.
    void StartUp(bool usable, const std::string& user, const std::string& password, const std::string& account,
                 const std::string& cdsHome);

private:
    static void OnCallback(QvSpeechCallback* self, int* code, const uint16_t* text);

    struct SCallbackObject : QvSpeechCallback {
        CSpeechWrapperLaunchpad* owner = nullptr;
    };
    CSpeechWrapperHolder m_holder;
    bool m_starting = false;
    bool m_available = false;
    signature::CCheckedFile m_checked;
    std::u16string m_folder;
    std::string m_refusal;
    SCallbackObject m_callback;
};

// An entry of the archive's plug-in list that stands for the wrapper's
// engine: its short name is "fd", in any case.
bool IsSpeechWrapperEntry(std::string_view shortName);

// The archive's plug-in list as the speech engines take it (the entries'
// short names): an "fd" entry installs the wrapper's engine ("Fluency
// Direct") and makes the wrapper available; then the list counts as read
// and the server's engine list is applied again. True when "fd" was listed.
bool ApplyServerPluginList(const std::vector<std::string>& shortNames, CSpeechEngineSettings& settings,
                           CSpeechWrapperLaunchpad& wrapper);

// Whether the settings page lists a configured engine: the engines the
// viewer drives itself (Dragon, SpeechMagic, Fluency Direct) as
// IsSpeechEngineOffered says, so the wrapper's engine only with an active
// wrapper; the file-drop engines always.
bool IsEngineListedForSettings(CSpeechWrapperLaunchpad& wrapper, const std::string& engine);
