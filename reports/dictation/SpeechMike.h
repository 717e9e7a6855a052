#pragma once
// The dictation microphone's buttons: the device's event numbers become
// button codes, and a state machine over the held button turns presses and
// releases into the recorder's actions (record, play, stop, wind, insert,
// end of letter), its indicator and its sounds. Push-button microphones in
// "Toggle to talk" mode toggle on release; every other microphone acts while
// the button is held.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "reports/dictation/AudioControl.h"

// The device's event numbers 0..51 and their names.
constexpr int kSpeechMikeEventCount = 52;
constexpr int kNoButton = 0xFFFF;
// The button code of an event number; kNoButton for one without a button
// or out of range.
int SpeechMikeButtonCode(int eventId);
// The event's name, "{NOT_IN_LIST}" for an unnamed or unknown number.
std::string SpeechMikeEventName(int eventId);
// The number of a name; -1 when it has none.
int SpeechMikeEventId(std::string_view name);

// The button codes.
enum : int {
    kBtnStopPressed = 2, kBtnStopReleased = 3, kBtnPlayPressed = 4, kBtnPlayReleased = 5,
    kBtnRecordPressed = 6, kBtnRecordReleased = 7, kBtnInsertPressed = 8, kBtnInsertReleased = 9,
    kBtnEolPressed = 10, kBtnEolReleased = 11, kBtnRewindPressed = 12, kBtnRewindReleased = 13,
    kBtnForwardPressed = 14, kBtnForwardReleased = 15, kBtnPlayStopPressed = 20, kBtnPlayStopReleased = 21,
    kBtnFunction1Released = 23, kBtnFunction2Released = 25,
};

// What the held button is.
enum : int {
    kMikeIdle = 0, kMikePlayHeld = 2, kMikeRecordHeld = 3, kMikeInsertHeld = 4, kMikeEolHeld = 5,
    kMikeRewindHeld = 6, kMikeForwardHeld = 7, kMikePlayStopHeld = 10,
};

// The indicator codes.
enum : int { kIndicatorOff = 1, kIndicatorRecording = 7, kIndicatorPaused = 9 };

// The recorder as the buttons drive it (the application's CAudioControl).
class ISpeechMikeRecorder {
public:
    virtual bool Attached() = 0;  // a study's dictation is attached
    virtual CQVReport* AttachedReport() = 0;
    virtual bool Busy() = 0;
    virtual bool Dictating() = 0;
    virtual void SetFlags(bool dictating, bool busy) = 0;
    virtual bool ArmDelayedPlay() = 0;
    virtual void KillDelayedPlay() = 0;
    virtual void PlayFromDevice() = 0;
    virtual void RequestRecording() = 0;
    virtual void StopDictationRecording() = 0;
    virtual void DeleteRestFromDevice() = 0;
    virtual void GoToEnd() = 0;
    // `milliseconds` back or on; INT_MIN the start, INT_MAX the end.
    virtual void Wind(int milliseconds) = 0;

protected:
    ~ISpeechMikeRecorder() = default;
};

// What the buttons ask of the application.
class ISpeechMikeHost {
public:
    enum ESound { kRecordStart, kRecordStop };
    virtual int Setting(const char* path, int fallback) = 0;
    // A modal dialog or a message box of the viewer is open.
    virtual bool ModalOpen() = 0;
    virtual bool DocumentWithStudies() = 0;
    // The first report of the document was opened; when not, the wait
    // ("Waiting to load all reports") is shown, once while it shows.
    virtual bool FirstReportOpened() = 0;
    virtual void ShowWaitingForReports() = 0;
    virtual bool FourPositionDevice(int device) = 0;
    // Every connected device of both families.
    virtual std::vector<int> ListedDevices() = 0;
    virtual void SetIndicator(int device, int code) = 0;
    virtual void PlayClick() = 0;
    virtual void PlaySound(ESound sound) = 0;
    // The record list dialog is the active window: confirmed from the microphone.
    virtual bool RecordListShowing() = 0;
    virtual void ConfirmRecordList() = 0;
    // 0 nothing to dictate, 1 chosen with OK, 2 confirmed from the microphone, else go on.
    virtual int ChooseDictationStudy() = 0;
    virtual void MakeCurrentStudyDictationStudy() = 0;
    virtual bool CheckAddendumRecording() = 0;
    virtual void StopSpeechInput() = 0;
    virtual void StopDictation() = 0;
    // Signed in with any of the rights bits 0x4100.
    virtual bool MayDeleteRest() = 0;
    virtual void SetEngineMicrophoneOption(bool on) = 0;
    virtual bool Closing() = 0;
    virtual int64_t NowMs() = 0;
    virtual void StartTimer(int id, int milliseconds) = 0;
    virtual void KillTimer(int id) = 0;

protected:
    ~ISpeechMikeHost() = default;
};

class CSpeechMike : public CAudioDisplay {
public:
    enum : int { kClickTimer = 1, kRewindTimer = 2, kForwardTimer = 3 };
    static constexpr int kClickMs = 1500, kWindTickMs = 100;

    // `control` is the display list the microphone joins (null in tests
    // that give only `recorder`).
    CSpeechMike(ISpeechMikeHost& host, ISpeechMikeRecorder& recorder, CAudioControl* control = nullptr);
    ~CSpeechMike() override;

    void HandleButton(int device, int code);
    void OnTimer(int id);
    // The press-and-hold stop, also the recorder's control window's stop.
    void Stop();
    void SetIndicators(bool dictating, bool busy);

    int ButtonState() const { return m_buttonState; }
    int CurrentDevice() const { return m_currentDevice; }
    // Timers this object holds now.
    bool ClickTimerRunning() const { return m_clickTimer; }
    bool WindTimerRunning() const { return m_windTimer != 0; }

    // CAudioDisplay
    void OnAudioAttached(CQVReport* report) override;
    void OnPlaybackStarted() override;
    void OnRecordingStarted() override;
    void OnRecorderStopped(bool keepDictating) override;

private:
    bool PushButtonMode();
    void Click();
    void StartPlayback();
    void StartRecording();
    void BeginRecording();
    void ToggleRecording();
    void TogglePlayStop();
    void StopBusy();
    void KillClickTimer();
    void KillWindTimer();
    void WindPressed(int timer);
    void WindReleased(int direction);
    void LightRecording();

    ISpeechMikeHost& m_host;
    ISpeechMikeRecorder& m_recorder;
    int m_currentDevice = 0;
    int m_buttonState = kMikeIdle;
    bool m_clickTimer = false;
    int m_windTimer = 0;
    int64_t m_pressedAt = 0;
};

// The application's recorder behind the buttons.
class CAudioControlMikeRecorder final : public ISpeechMikeRecorder {
public:
    explicit CAudioControlMikeRecorder(CAudioControl& control) : m_control(control) {}
    bool Attached() override { return m_control.AttachedReport() != nullptr; }
    CQVReport* AttachedReport() override { return m_control.AttachedReport(); }
    bool Busy() override { return m_control.Busy(); }
    bool Dictating() override { return m_control.Dictating(); }
    void SetFlags(bool dictating, bool busy) override { m_control.SetFlags(dictating, busy); }
    bool ArmDelayedPlay() override { return m_control.ArmDelayedPlay(); }
    void KillDelayedPlay() override { m_control.KillDelayedPlay(); }
    void PlayFromDevice() override { m_control.PlayFromDevice(); }
    void RequestRecording() override { m_control.RequestRecording(); }
    void StopDictationRecording() override { m_control.StopDictationRecording(); }
    void DeleteRestFromDevice() override { m_control.DeleteRestFromDevice(); }
    void GoToEnd() override { m_control.Wind(INT32_MAX); }
    void Wind(int milliseconds) override { m_control.Wind(milliseconds); }

private:
    CAudioControl& m_control;
};
