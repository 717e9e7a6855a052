// Key records of a dictation microphone's input node, as the reading side
// hands them on: mapped to the device's event numbers and run through the
// button state machine. The first byte picks the settings (toggle or hold,
// step or continuous winding, the four-position family) and, per record,
// whether the recorder is attached. Whatever the records, after every
// release nothing stays held that its release did not end: no winding timer
// runs unless rewind or forward is still held, and no timer runs that the
// machine does not know of.

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "reports/dictation/Microphone.h"
#include "reports/dictation/SpeechMike.h"

namespace {

// Tells the machine what the application's recorder tells its displays.
struct CRecorder final : ISpeechMikeRecorder {
    CSpeechMike* mike = nullptr;
    bool attached = true, busy = false, dictating = false;
    bool Attached() override { return attached; }
    CQVReport* AttachedReport() override { return nullptr; }
    bool Busy() override { return busy; }
    bool Dictating() override { return dictating; }
    void SetFlags(bool d, bool b) override { dictating = d, busy = b; }
    bool ArmDelayedPlay() override { return false; }
    void KillDelayedPlay() override {}
    void PlayFromDevice() override {
        busy = true, dictating = false;
        if (mike) mike->OnPlaybackStarted();
    }
    void RequestRecording() override {
        busy = dictating = true;
        if (mike) mike->OnRecordingStarted();
    }
    void StopDictationRecording() override {
        const bool keep = dictating;
        busy = dictating = false;
        if (mike) mike->OnRecorderStopped(keep);
    }
    void DeleteRestFromDevice() override {}
    void GoToEnd() override {}
    void Wind(int) override {}
};

struct CHost final : ISpeechMikeHost {
    std::map<std::string, int> settings;
    bool fourPosition = false, listShowing = false;
    int64_t now = 0;
    std::set<int> timers;
    int Setting(const char* path, int fallback) override {
        auto it = settings.find(path);
        return it == settings.end() ? fallback : it->second;
    }
    bool ModalOpen() override { return false; }
    bool DocumentWithStudies() override { return true; }
    bool FirstReportOpened() override { return true; }
    void ShowWaitingForReports() override {}
    bool FourPositionDevice(int) override { return fourPosition; }
    std::vector<int> ListedDevices() override { return {1, 2}; }
    void SetIndicator(int, int code) override {
        if (code != kIndicatorOff && code != kIndicatorRecording && code != kIndicatorPaused) std::abort();
    }
    void PlayClick() override {}
    void PlaySound(ESound) override {}
    bool RecordListShowing() override { return listShowing; }
    void ConfirmRecordList() override {}
    int ChooseDictationStudy() override { return int(now % 4); }
    void MakeCurrentStudyDictationStudy() override {}
    bool CheckAddendumRecording() override { return (now & 8) == 0; }
    void StopSpeechInput() override {}
    void StopDictation() override {}
    bool MayDeleteRest() override { return true; }
    void SetEngineMicrophoneOption(bool) override {}
    bool Closing() override { return false; }
    int64_t NowMs() override { return now; }
    void StartTimer(int id, int) override { timers.insert(id); }
    void KillTimer(int id) override { timers.erase(id); }
};

// A record as the input layer gives it: type, code, value.
struct SRecord {
    uint16_t type;
    uint16_t code;
    int32_t value;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 16384) return 0;
    CHost host;
    CRecorder recorder;
    const uint8_t pick = data[0];
    host.settings["Settings/Audio/SpeechMikeMode"] = pick & 3;
    host.settings["Settings/Audio/RewFwdStepMode"] = (pick >> 2) & 1;
    host.settings["Settings/Audio/SelectStudyOnRec"] = (pick >> 3) & 1;
    host.settings["Settings/Audio/SpeechMikeClick"] = (pick >> 4) & 1;
    host.settings["Settings/Audio/SpeechMikeTick"] = (pick >> 4) & 1;
    host.settings["Settings/Audio/SpeechMikeKeepActive"] = (pick >> 5) & 1;
    host.fourPosition = (pick >> 6) & 1;
    const MicrophoneKeyMap keys = DefaultMicrophoneKeyMap();
    CSpeechMike mike(host, recorder);
    recorder.mike = &mike;
    for (size_t at = 1; at + 8 <= size; at += 8) {
        SRecord record;
        std::memcpy(&record, data + at, sizeof record);
        host.now += record.type & 0x3FF;
        recorder.attached = (record.type & 0x400) == 0;
        host.listShowing = (record.type & 0x800) != 0;
        const int event = MicrophoneEventOf(keys, record.code % 0x300, record.value);
        if (event < 0) {
            // An unmapped record may still be a timer's tick.
            if (record.code >= 0x300) mike.OnTimer(int(record.value & 3) + 1);
            continue;
        }
        mike.HandleButton(1 + (record.type >> 15), SpeechMikeButtonCode(event));
        const int state = mike.ButtonState();
        const bool winding = state == kMikeRewindHeld || state == kMikeForwardHeld;
        if (mike.WindTimerRunning() && !winding) std::abort();
        if (mike.ClickTimerRunning() != (host.timers.count(CSpeechMike::kClickTimer) != 0)) std::abort();
        const bool windTimers =
            host.timers.count(CSpeechMike::kRewindTimer) != 0 || host.timers.count(CSpeechMike::kForwardTimer) != 0;
        if (windTimers != mike.WindTimerRunning()) std::abort();
        // The pause click runs only while a dictation is paused.
        if (mike.ClickTimerRunning() && !(recorder.dictating && !recorder.busy)) std::abort();
        if (record.value == 0 && state != kMikeIdle && event % 2 == 1) {
            // A release leaves a button held only when it was not that button's.
            const int held = state;
            if ((event == 13 && held == kMikeRewindHeld) || (event == 15 && held == kMikeForwardHeld) ||
                (event == 7 && held == kMikeRecordHeld) || (event == 5 && held == kMikePlayHeld))
                std::abort();
        }
    }
    return 0;
}
