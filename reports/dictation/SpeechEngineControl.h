#pragma once
// The speech-recognition engine the viewer drives in process (engine 2 of
// the engine list): its engine control (speakers, dialogs, compatibility
// modules), its microphone button, the custom dictation through which the
// engine reads and writes the report page's focused field, and its script
// commands. `CSpeechEngineControl` holds these objects and the speaker
// state; the engine itself stands behind `ISpeechEngineObjects`.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// 0 when the engine did what was asked; otherwise the engine's status.
using EngineStatus = long;
constexpr EngineStatus kEngineOk = 0;
// A generic failure status, for objects that cannot be made.
constexpr EngineStatus kEngineFailed = static_cast<EngineStatus>(0x80004005);

// Microphone states.
enum : int { kMicOff = 1, kMicOn = 2, kMicIdle = 4, kMicActive = 5 };
// The dialog statuses the engine answers before it shows a dialog.
enum : int { kDialogFree = 0, kDialogOtherUp = 1, kDialogNoSpeaker = 2, kDialogNotSupported = 3 };
// Listen modes ("Settings/SpeechRecog/ListenCommand").
enum : int { kListenNever = 0, kListenWhileDictating = 1, kListenAlways = 2 };
// Speaker problems found by the readiness check.
enum : int { kSpeakerNotTrained = 1, kSpeakerNotCalibrated = 2, kSpeakerNeedsAudioWizard = 4 };

// What the engine reports of itself.
class ISpeechEngineEvents {
public:
    virtual void OnSpeakerCheck() = 0;  // event 1: the current speaker changed
    virtual void OnDialogClosed() = 0;  // event 3

protected:
    ~ISpeechEngineEvents() = default;
};

// The results of a text request, as the engine reads them.
struct STextRequestResults {
    int handled = 0;  // set to -1 in every case
    int first = 0, second = 0;
    std::string text;
    int selectionStart = 0, selectionLength = 0, sixth = 0, textLength = 0;
    bool filled = false;  // the field's values were given
};

class IDictationEvents {
public:
    virtual void OnTextRequest(STextRequestResults& results) = 0;  // event 1
    virtual void OnTextChange(int start, int count, const std::string& text, int selectionStart,
                              int selectionLength) = 0;  // event 2
    virtual void OnDictationState(int state) = 0;        // event 8

protected:
    ~IDictationEvents() = default;
};

// The engine's objects. Every call answers kEngineOk or the engine's status.
class ISpeechEngineObjects {
public:
    virtual ~ISpeechEngineObjects() = default;

    // The engine control. `version` is the installed engine version (its
    // interface differs for version 8).
    virtual EngineStatus CreateEngine(int version) = 0;
    virtual void ReleaseEngine() = 0;
    virtual EngineStatus RegisterEngine(int flags) = 0;
    virtual EngineStatus AdviseEngineEvents(ISpeechEngineEvents* sink) = 0;
    virtual void UnadviseEngineEvents() = 0;
    virtual EngineStatus Speakers(std::vector<std::string>& names) = 0;
    virtual EngineStatus CurrentSpeaker(std::string& name) = 0;
    virtual EngineStatus SelectSpeaker(const std::string& name) = 0;
    virtual EngineStatus SpeakerReadiness(bool& audioWizardDone, bool& calibrated, int& trained) = 0;
    virtual EngineStatus DialogStatus(int dialog, int& status) = 0;
    virtual EngineStatus ShowDialog(int dialog) = 0;
    virtual EngineStatus SetCompatibilityModule(int module, int value, bool on) = 0;
    virtual EngineStatus CloseSpeaker() = 0;
    // True while the engine must not be switched.
    virtual EngineStatus Busy(bool& busy) = 0;

    // The microphone button.
    virtual EngineStatus CreateMicrophone() = 0;
    virtual void ReleaseMicrophone() = 0;
    virtual EngineStatus RegisterMicrophone(int flags) = 0;
    virtual void UnregisterMicrophone() = 0;
    virtual EngineStatus MicState(int& state) = 0;
    virtual EngineStatus SetMicState(int state) = 0;
    virtual EngineStatus MicIdle(bool& idle) = 0;
    virtual EngineStatus SetMicOption(int option, bool value) = 0;

    // The custom dictation.
    virtual EngineStatus CreateDictation() = 0;
    virtual void ReleaseDictation() = 0;
    virtual EngineStatus RegisterDictation(int flags) = 0;
    virtual EngineStatus AdviseDictationEvents(IDictationEvents* sink) = 0;
    virtual void UnadviseDictationEvents() = 0;
    virtual EngineStatus SetActivateWindow(intptr_t window) = 0;
    virtual EngineStatus SetDictationActive(bool active) = 0;
    // Takes back a text change the engine made while it was in state 1.
    virtual EngineStatus TakeBackTextChange(int start, int count, const std::string& text) = 0;

    // The script commands.
    virtual EngineStatus CreateCommands() = 0;
    virtual void ReleaseCommands() = 0;
    virtual EngineStatus RegisterCommands(const std::string& name, int flags) = 0;
    virtual EngineStatus ExecuteScript(const std::string& script) = 0;
};

// The report page's focused field as dictation reaches it.
class IDictatedPage {
public:
    virtual std::string FocusedFieldName() = 0;
    virtual int SelectionStart(const std::string& field) = 0;
    virtual int SelectionEnd(const std::string& field) = 0;
    virtual std::string FieldContent(const std::string& field) = 0;
    // Replaces and selects in one call; false when the page cannot take it.
    virtual bool UpdateSelection(const std::string& field, int start, int count, const std::string& text,
                                 int selectionStart, int selectionLength) = 0;
    virtual void SetSelection(const std::string& field, int start, int end) = 0;
    virtual void ReplaceSelection(const std::string& field, const std::string& text) = 0;

protected:
    ~IDictatedPage() = default;
};

// What the control asks of the application.
class ISpeechEngineHost {
public:
    // The engine is the usable dictation engine.
    virtual bool EngineUsable() = 0;
    virtual int InstalledVersion() = 0;
    // The engine's user name in the engine settings ("UN").
    virtual std::string ConfiguredUser() = 0;
    // Stores the speaker as the profile's default user of the engine.
    virtual void StoreConfiguredUser(const std::string& name) = 0;
    virtual int ListenCommand() = 0;
    virtual void ShowMessage(const std::string& text, const std::string& caption) = 0;
    enum class EAsk { YesNo, OkCancel };
    virtual bool Ask(const std::string& text, const std::string& caption, EAsk kind) = 0;
    // The report page of the study dictated into, or null.
    virtual IDictatedPage* DictationPage() = 0;
    virtual bool Closing() = 0;
    // One-shot timers on the user-interface thread.
    virtual void StartTimer(int milliseconds, std::function<void()> done) = 0;
    virtual void KillTimer() = 0;
    virtual int64_t NowMs() = 0;
    // Lets the interface run for about `milliseconds` (messages pumped).
    virtual void PumpFor(int milliseconds) = 0;
    virtual void Log(const std::string& line) = 0;

protected:
    ~ISpeechEngineHost() = default;
};

class CSpeechEngineControl final : public ISpeechEngineEvents, public IDictationEvents {
public:
    // The microphone stays on this long while the speaker is prepared.
    static constexpr int kPrepareMicMs = 1000;
    // The longest wait for a busy engine before the microphone is switched.
    static constexpr int kBusyWaitMs = 2000;

    CSpeechEngineControl(ISpeechEngineObjects& objects, ISpeechEngineHost& host) : m_objects(objects), m_host(host) {}
    ~CSpeechEngineControl();
    CSpeechEngineControl(const CSpeechEngineControl&) = delete;
    CSpeechEngineControl& operator=(const CSpeechEngineControl&) = delete;

    bool CreateEngineControl();
    bool RegisterEngineControl();
    // The preparation runs on after kPrepareMicMs when the microphone had
    // to be switched on; `prepared` hears its result.
    bool PrepareSpeaker();
    bool SetUpCustomDictation();
    void TearDownCustomDictation();
    int OpenSpeaker(const std::string& name);
    bool IsSpeakerDefined(const std::string& name);
    bool GetSpeaker(std::string& name, bool check, int& problems);
    void CheckSpeaker();
    void SetListenMode(int mode);
    bool SetSpeechEngineMicrophone(bool on);
    bool SetMicrophoneOn(bool on);
    bool SetMicrophoneIdle(bool idle);
    bool SetMicrophoneOption(bool value);
    bool ShowDragonDialog(int dialog, bool markOpen);
    // The engine menu's entry: a dialog number, or -1 to close the speaker.
    void RunMenuDialog(int dialog, bool markOpen);
    void CloseSpeaker();
    void CloseSpeechEngine();
    // Starts or stops the engine as the settings say.
    void InitDragonEngine();
    void ReconnectDragon();

    // ISpeechEngineEvents
    void OnSpeakerCheck() override;
    void OnDialogClosed() override;
    // IDictationEvents
    void OnTextRequest(STextRequestResults& results) override;
    void OnTextChange(int start, int count, const std::string& text, int selectionStart,
                      int selectionLength) override;
    void OnDictationState(int state) override;

    // The speaker's problems as the reader is told them.
    static std::string SpeakerProblemText(const std::string& speaker, int problems);
    // The message of a dialog status other than 0.
    static std::string DialogStatusText(int status);
    // Start-up's outcome for the reader: told by the program.
    std::function<void(const std::string& text)> notify;
    std::function<void(bool prepared)> prepared;

    bool HasEngine() const { return m_engine; }
    bool HasMicrophone() const { return m_microphone; }
    bool HasDictation() const { return m_dictationEvents; }
    bool SpeakerOpen() const { return m_speakerOpen; }
    bool DialogOpen() const { return m_dialogOpen; }
    bool DictationToReport() const { return m_dictationToReport; }
    bool PreparePending() const { return m_preparePending; }
    int ListenMode() const { return m_listenMode; }
    const std::string& CurrentSpeaker() const { return m_currentSpeaker; }

private:
    void ShowEngineError(const std::string& text, EngineStatus status);
    bool FinishPrepare();
    IDictatedPage* FocusedPage(std::string& field);

    ISpeechEngineObjects& m_objects;
    ISpeechEngineHost& m_host;
    bool m_engine = false, m_engineEvents = false, m_microphone = false;
    bool m_dictation = false, m_dictationEvents = false, m_dictationAdvised = false, m_commands = false;
    int m_listenMode = -1;
    bool m_firstCheckPending = true;
    int m_dictationState = 2;
    bool m_dialogOpen = false, m_speakerOpen = false, m_speakerSetByViewer = false;
    bool m_speakerSetupPending = true, m_closingSpeaker = false;
    std::string m_currentSpeaker;
    bool m_dictationToReport = false;
    bool m_starting = false;
    bool m_preparePending = false;
};
