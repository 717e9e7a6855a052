#pragma once
// The application's one dictation recorder: it attaches to the dictation of
// the current report interpretation, keeps the interpretation's position and
// length, tells its displays (the toolbar binding, the microphone) what it
// does, and carries out the microphone's device commands (play, stop,
// record, forward, rewind; held or stepped).

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/shell/DictationDevices.h"
#include "reports/dictation/AudioPlayRecord.h"
#include "settings/InputData.h"

class CQVReport;
class CAudioControl;

// Everything that shows or follows the recorder.
class CAudioDisplay {
public:
    explicit CAudioDisplay(CAudioControl* control = nullptr);
    virtual ~CAudioDisplay();
    CAudioDisplay(const CAudioDisplay&) = delete;
    CAudioDisplay& operator=(const CAudioDisplay&) = delete;

    // A dictation was attached (null: detached) or a refresh is asked for.
    virtual void OnAudioAttached(CQVReport* report) { (void)report; }
    virtual void OnPositionChanged(int positionMs, int unused) { (void)positionMs, (void)unused; }
    // State, length or attachment changed.
    virtual void OnStateChanged() {}
    virtual void OnPlaybackStarted() {}
    virtual void OnRecordingStarted() {}
    virtual void OnRecorderStopped(bool keepDictating) { (void)keepDictating; }
    virtual void OnRestDeleted() {}
    virtual void OnInsertModeToggled() {}
    virtual void OnInputLevel(int level) { (void)level; }
    virtual void OnBuffersChanged() {}

    CAudioControl* Control() const { return m_control; }
    // Follows another recorder (null: none).
    void AttachTo(CAudioControl* control);

private:
    friend class CAudioControl;
    CAudioControl* m_control;
};

// What the recorder asks of the application.
class IAudioControlHost {
public:
    // An int setting ("Settings/Audio/RewFwdHoldTime" …) or its default.
    virtual int Setting(const char* path, int fallback) = 0;
    // Milliseconds of a steady clock.
    virtual int64_t NowMs() = 0;
    // The rest after the position would be lost: "Do you want to delete the
    // rest of the dictation?" is asked only when it holds new dictation and
    // the user has the rights; true goes on.
    virtual bool ConfirmDeleteRest(CQVReport& report) = 0;
    // The report window forward, its panel focused, the dictation started
    // through the application (the microphone's record button).
    virtual void BeginDictation() {}
    // The record button's start, for the attached report (null: none): the
    // file-drop engines hear of the dictation.
    virtual void PrepareDictation(CQVReport* report) { (void)report; }
    // Before the record button's start: the speech wrapper's engine may
    // refuse it (its start answered 0); true goes on.
    virtual bool WrapperAllowsRecording() { return true; }
    // The record button's start: the report window forward on the report
    // study, its panel focused.
    virtual void BringReportForward() {}
    // A dictation recording started or stopped: the speech engines follow
    // (the in-process engine's microphone, the wrapper's target).
    virtual void DictationStarted() {}
    virtual void DictationStopped() {}
    // The play button found nothing to play (the reason is for the log).
    virtual void ShowNoRecordedAudio(const std::string& reason) { (void)reason; }
    // A recording was lost (its file could not be written).
    virtual void ShowRecordingLost(const std::string& path) { (void)path; }
    // The microphone is a four-position device.
    virtual bool IsFourPositionMicrophone() { return Setting("Settings/Audio/SpeechMikeType", 0) == 2; }
    virtual bool ApplicationClosing() { return false; }
    // The report refuses a recording of the interpretation (a report that
    // needs the edit check and may not be edited; the lock message shown).
    virtual bool RefusesRecording(CQVReport& report, int interpretation) {
        (void)report, (void)interpretation;
        return false;
    }

protected:
    ~IAudioControlHost() = default;
};

// The device modes of the microphone's buttons.
enum : int { kDeviceIdle = 0, kDevicePlayHeld = 1, kDeviceRecord = 2, kDeviceForwardHeld = 3, kDeviceRewindHeld = 4 };
// The device command codes of "{speechmike n}".
enum : int { kDevicePlay = 1, kDeviceStop = 2, kDeviceRecordCode = 3, kDeviceForward = 4, kDeviceRewind = 5 };

class CAudioControl : public CAudioPlayRecord, public IAudioRecorder {
public:
    static constexpr uint32_t kInputStrengthId = 42664;
    static constexpr UINT kBindMessage = 41005, kReleaseMessage = 41006;
    // After each recording and each deletion the attached report, with its
    // dictation, is saved on this machine (not marked saved: it still waits
    // to be sent), so that a viewer that ends without its exit (a crash, a
    // kill) offers it at the next start as a locally saved report. Posted,
    // so the save runs after the recorder's own work.
    static constexpr UINT kKeepMessage = WM_APP + 0x100;

    static std::unique_ptr<CAudioControl> Create(IAudioControlHost* host);
    explicit CAudioControl(IAudioControlHost* host);
    ~CAudioControl() override;

    // Attaches the current dictation of the report's current interpretation.
    void BindReport(CQVReport* report, bool force, bool updatePosition);
    // Detaches.
    void StopPlayback(bool resetPosition);
    bool StartPlayback();
    bool StopAndSync();
    bool DeleteRestOfDictation();
    // The record button: the application prepares, then this recorder
    // records when a dictation is attached.
    void RequestRecording();
    bool StartDictationRecording();
    void StopDictationRecording();
    void PlayFromDevice();
    void OnDeviceCommand(int code);
    void Wind(int milliseconds);
    bool ArmDelayedPlay();
    void KillDelayedPlay();
    void SetInputLevel(int level);
    void NotifyStudyChanged(CQVReport* report);
    void DeleteRestFromDevice();
    void AddDisplay(CAudioDisplay* display);
    void RemoveDisplay(CAudioDisplay* display);
    SWaveFormat GetDictationFormat() const;

    CQVReport* AttachedReport() const { return m_report; }
    int AttachedInterpretation() const { return m_interpretation; }
    int DeviceMode() const { return m_deviceMode; }
    bool Busy() const { return m_busy; }
    bool Dictating() const { return m_dictating; }
    // The microphone keeps the two flags with the recorder.
    void SetFlags(bool dictating, bool busy) { m_dictating = dictating, m_busy = busy; }
    SInputData<int32_t>& InputStrength() { return m_inputStrength; }

    // IAudioRecorder
    bool IsActive() override { return IsAttached(); }
    bool IsRecording() override { return State() == kRecording; }
    bool IsBusy() override { return m_busy; }
    void Stop() override { StopAndSync(); }
    void PlayFrom(int kind, int64_t milliseconds) override;
    using CAudioPlayRecord::PlayFrom;

protected:
    void OnStopped() override;
    void OnPositionChanged(int positionMs, int lengthMs) override;
    bool MayDeleteRest() override;
    void AfterPlaybackEnd(bool deleteRest) override;
    void OnPlayFailed(const std::string& reason) override;
    void OnRecordingLost(const std::string& path) override;
    void OnRecordingStopped() override;
    void OnLevel(int level) override { SetInputLevel(level); }
    void OnBuffersChanged() override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    template <typename F>
    void ForEachDisplay(F&& f) {
        const std::vector<CAudioDisplay*> displays = m_displays;
        for (CAudioDisplay* display : displays) f(*display);
    }
    void WindTick(int direction);
    void KeepDictation();
    void SaveKeptDictation();

    IAudioControlHost* m_host;
    std::unique_ptr<CWaveFormat> m_dictationFormat;
    std::vector<CAudioDisplay*> m_displays;
    SInputData<int32_t> m_inputStrength{kInputStrengthId, 0};
    CQVReport* m_report = nullptr;
    int m_interpretation = -1;
    bool m_busy = false, m_dictating = false;
    int m_deviceMode = kDeviceIdle;
    int64_t m_forwardPressed = 0, m_rewindPressed = 0;
    bool m_keepPending = false;
    bool m_delayedPlayArmed = false;
    bool m_forwardTimer = false, m_rewindTimer = false;
};
