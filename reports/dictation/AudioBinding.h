#pragma once
// The binding between the dictation recorder and its toolbar and menu: the
// on/off values of Record (1547) and Play (1548), the "Playback speed:"
// (20004) and "Audio position:" (20005) values, the input level (42664),
// and five command groups it enables and disables as the recorder's state
// changes. Changes of the two values are carried out on the recorder.

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "reports/dictation/AudioControl.h"
#include "settings/DisableGUI.h"
#include "settings/InputData.h"

class CCommandManager;
class CTQSystemItem;
class ITQCom;

enum class EAudioGroup { kRecord, kPlay, kDelete, kSeekStart, kSeekEnd };

class CTQAudioControl : public CAudioDisplay, public IInputDataCallback {
public:
    static constexpr int32_t kRecordCommand = 1547, kPlayCommand = 1548, kDeleteCommand = 1549,
                             kSeekStartCommand = 1557, kSeekEndCommand = 42695;
    static constexpr int32_t kTempoValue = 20004, kPositionValue = 20005, kLevelMeter = 42664;

    CTQAudioControl();
    ~CTQAudioControl() override;

    // Once the command table exists: the five groups, the two state values,
    // the tempo and position values and the level meter.
    void Bind(CAudioControl& control, ITQCom& registry, CCommandManager* manager);
    void Unbind();

    void SetRecordState(bool on);
    void SetPlayState(bool on);
    void SetDictationPresent(bool present);
    bool RecordState() const { return m_recordOn; }
    bool PlayState() const { return m_playOn; }
    bool GroupEnabled(EAudioGroup group) const { return m_enabled[size_t(group)]; }
    bool ValuesEnabled() const { return m_valuesEnabled; }
    // The tempo the next playback uses.
    double Tempo() const;

    // "No recorded audio." under the caption "Audio recording" for 3,000 ms.
    std::function<void(const std::string& caption, const std::string& text, int ms)> notify;
    // Before Record starts a recording: with several studies open the reader
    // says which study's report it is for (the report study may change, and
    // the attached report with it); false records nothing. The microphone
    // asks on its own road before it records.
    std::function<bool()> chooseStudy;
    // The dictation may be edited (the report allows the attached
    // interpretation, or needs no check).
    std::function<bool()> mayEdit;
    // A tempo change during playback waits at most two seconds for the
    // player to stop: on this clock, in rounds that hand the thread's
    // messages on and wait up to 20 ms for more (false: the loop was asked
    // to quit). Unset: the steady clock and the thread's own queue.
    std::function<std::chrono::steady_clock::time_point()> stopWaitClock;
    std::function<bool()> stopWaitRound;

    void OnInputDataChanged(uint32_t id) override;

    // CAudioDisplay
    void OnAudioAttached(CQVReport* report) override;
    void OnPositionChanged(int positionMs, int unused) override;
    void OnStateChanged() override;
    void OnPlaybackStarted() override;
    void OnRecordingStarted() override;

private:
    void Enable(EAudioGroup group, bool on);
    void SetValuesEnabled(bool on);
    void ShowState(CTQSystemItem* item, bool on);
    void Sync();
    // One round of the tempo change's wait on the thread's own queue.
    bool PumpStopWaitRound();
    bool MayEdit() const { return !mayEdit || mayEdit(); }

    CAudioControl* m_recorder = nullptr;
    std::array<std::unique_ptr<CDisableGUIItem>, 5> m_holds;
    std::array<bool, 5> m_enabled{};
    CTQSystemItem* m_recordItem = nullptr;
    CTQSystemItem* m_playItem = nullptr;
    SDataInputHolder<double> m_tempo{this};
    SDataInputHolder<double> m_position{this};
    bool m_recordOn = false, m_playOn = false, m_valuesEnabled = true, m_present = false;
    bool m_tempoChange = false;
    bool m_inSync = false;
};

// The bodies of Record, Play, Delete, Seek to start and Seek to end (null:
// taken away).
void InstallAudioCommands(ITQCom& registry, CTQAudioControl* binding);
