#pragma once
// The dictation microphones of this machine: the input device nodes that
// "Local/Audio/MicrophoneDevices" names (reading them is the site's grant),
// their keys mapped to the microphone's event numbers, devices sorted into
// their two families by product id, and the buttons handed to the state
// machine on the user-interface thread. Its sounds (record start and stop,
// the click) play on the dictation's playback device.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/DictationDevices.h"
#include "platform/InputDevices.h"
#include "reports/dictation/AudioDevices.h"
#include "reports/dictation/SpeechMike.h"

class CQVApp;

// Key code of the input device → the event number of its press (the
// release is the next number).
using MicrophoneKeyMap = std::map<uint16_t, int>;
MicrophoneKeyMap DefaultMicrophoneKeyMap();
// "code=event;code=event…" with even event numbers 0..50; an entry that is
// not of that form is skipped, and a text with no good entry keeps the
// default table.
MicrophoneKeyMap ParseMicrophoneKeyMap(std::string_view text);
// The event number of a key record; -1 for a repeat or an unmapped key.
int MicrophoneEventOf(const MicrophoneKeyMap& map, uint16_t code, int value);

// The record list side's seams the buttons use (the record list dialog and
// the wait for the reports are the record list's own).
struct SRecordListSeams {
    // The active window is the record list dialog.
    std::function<bool()> recordListActive;
    // The record list dialog's window while it shows (else null).
    std::function<HWND()> recordListWindow;
    // Ends it as confirmed from the microphone (result 2).
    std::function<void()> confirmFromMicrophone;
    // "Waiting to load all reports" until they are; once while it shows.
    std::function<void()> showWaitingForReports;
    // Which study the recording goes to (0 none, 1 chosen with OK, 2
    // confirmed from the microphone, else the current report study); without
    // it the current report study is dictated.
    std::function<int()> chooseStudy;
};

// The three short sounds, PCM mono 8 bits at 22,050 Hz.
std::vector<uint8_t> MicrophoneSound(int which);  // 0 record start, 1 record stop, 2 click

class CMicrophoneSounds final : public CWndAudio {
public:
    // Plays the sound on `device` and returns once it was heard (at most two seconds).
    bool Play(const std::string& device, int which);

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    bool m_done = false;
};

class CDictationMicrophone final : public CWindowObject, public IDictationMicrophone, public ISpeechMikeHost {
public:
    CDictationMicrophone(CQVApp& app, CDictationDevices& devices, CAudioControl& control);
    ~CDictationMicrophone() override;

    SRecordListSeams seams;
    // Tells the reader once why a device stays unused (a flood, no grant).
    std::function<void(const std::string& what)> told;

    CSpeechMike* Mike() { return m_mike.get(); }
    // The dictation switch: with a type other than "None" the devices are
    // read and sorted; then, unless in standby, events are taken.
    void Switch(int type, bool standby);
    bool Active() const { return m_active; }
    // A key record as the reading thread hands it (also the fuzz target's way in).
    void OnKey(const SInputKey& key);

    // IDictationMicrophone
    bool EnsureWindow() override;
    bool InitControl() override;
    std::vector<SDictationDevice> Devices() override;
    void CloseControl() override { m_active = false; }

    // ISpeechMikeHost
    int Setting(const char* path, int fallback) override;
    bool ModalOpen() override;
    bool DocumentWithStudies() override;
    bool FirstReportOpened() override;
    void ShowWaitingForReports() override;
    bool FourPositionDevice(int device) override;
    std::vector<int> ListedDevices() override;
    void SetIndicator(int device, int code) override;
    void PlayClick() override;
    void PlaySound(ESound sound) override;
    bool RecordListShowing() override;
    void ConfirmRecordList() override;
    int ChooseDictationStudy() override;
    void MakeCurrentStudyDictationStudy() override {}
    bool CheckAddendumRecording() override;
    void StopSpeechInput() override {}
    void StopDictation() override;
    bool MayDeleteRest() override;
    void SetEngineMicrophoneOption(bool on) override;
    bool Closing() override;
    int64_t NowMs() override;
    void StartTimer(int id, int milliseconds) override;
    void KillTimer(int id) override;

protected:
    void OnTimer(UINT_PTR id) override;

private:
    void OnDevicesChanged();
    void HandleEvent(int device, int eventId);

    CQVApp& m_app;
    CDictationDevices& m_devices;
    CAudioControl& m_control;
    CAudioControlMikeRecorder m_recorder;
    std::unique_ptr<CSpeechMike> m_mike;
    CInputDevices m_input;
    CMicrophoneSounds m_sounds;
    MicrophoneKeyMap m_keys;
    std::string m_playback = "default";
    bool m_active = false;
};
