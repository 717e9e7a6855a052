/*
 * Ties the recorder to five command groups, two on/off items and two numeric values, in both
 * directions. Command bodies from InstallAudioCommands call SetRecordState, SetPlayState or the
 * recorder itself, while the recorder answers through the CAudioDisplay callbacks, most of which
 * lead to Sync. Sync derives buttons and groups afresh from State() and the length, so a start
 * that failed or a stop made elsewhere corrects the toolbar. Edited values arrive in
 * OnInputDataChanged, which sets the tempo or seeks. Bind has to come first: the state setters and
 * callbacks return early while m_recorder is null.
 */
#include "reports/dictation/AudioBinding.h"

#include <chrono>
#include <climits>

#include "commands/Command.h"
#include "commands/CommandItems.h"
#include "commands/CommandManager.h"
#include "commands/CommandsContainer.h"
#include "commands/SystemItem.h"
#include "commands/ViewerCommands.h"
#include "platform/MessageQueue.h"
#include "settings/NumericInputData.h"

namespace {

// Same order as EAudioGroup, because Enable uses the enum value as index into m_holds and
// m_enabled, which Bind fills by position in this array. Reordering one without the other would
// disable the wrong command.
constexpr int32_t kGroupCommands[5] = {CTQAudioControl::kRecordCommand, CTQAudioControl::kPlayCommand,
                                       CTQAudioControl::kDeleteCommand, CTQAudioControl::kSeekStartCommand,
                                       CTQAudioControl::kSeekEndCommand};

// Null when there is no manager, or when the item is absent or of another type; the pointer refers
// into the item, so it lives no longer than the item does.
SNumericInputData* NumericValue(CCommandManager* manager, int32_t id) {
    auto* item = manager ? dynamic_cast<SCommandValueItem*>(manager->FindItem(id)) : nullptr;
    return item ? &item->m_value : nullptr;
}

void LogAudio(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

}  // namespace

CTQAudioControl::CTQAudioControl() = default;

CTQAudioControl::~CTQAudioControl() { Unbind(); }

// Starts from a full Unbind, so binding a second time leaves no registration with the earlier
// recorder. The groups begin in the state for no dictation: Record enabled, the rest disabled,
// until a recorder callback runs Sync.
void CTQAudioControl::Bind(CAudioControl& control, ITQCom& registry, CCommandManager* manager) {
    Unbind();
    m_recorder = &control;
    AttachTo(&control);
    for (size_t g = 0; g < 5; ++g) {
        // A command missing from the registry leaves its hold null; Enable then still keeps the
        // flag that GroupEnabled reports.
        if (Corvane::ICommand* command = registry.FindById(kGroupCommands[g]))
            m_holds[g] = command->GetDisableGroup().CreateItem();
        m_enabled[g] = true;
    }
    m_recordItem = manager ? manager->GetVariable(kRecordCommand) : nullptr;
    m_playItem = manager ? manager->GetVariable(kPlayCommand) : nullptr;
    m_tempo.Bind(NumericValue(manager, kTempoValue));
    m_position.Bind(NumericValue(manager, kPositionValue));
    if (manager) {
        if (auto* meter = dynamic_cast<SCommandMultiImageItem*>(manager->FindItem(kLevelMeter)))
            meter->SetValueSource(&control.InputStrength());
    }
    Enable(EAudioGroup::kRecord, true);
    SetDictationPresent(false);
    Enable(EAudioGroup::kDelete, false);
}

// May be called repeatedly and after the recorder is gone: m_recorder is only tested here, and the
// recorder's destructor has by then cleared the display's own pointer, so AttachTo(nullptr) finds
// nothing to do.
void CTQAudioControl::Unbind() {
    if (m_recorder) AttachTo(nullptr);
    m_recorder = nullptr;
    for (auto& hold : m_holds) hold.reset();
    m_tempo.Unbind();
    m_position.Unbind();
    m_recordItem = m_playItem = nullptr;
}

double CTQAudioControl::Tempo() const { return m_tempo.IsBound() ? m_tempo.Get() : 1.0; }

void CTQAudioControl::Enable(EAudioGroup group, bool on) {
    const size_t g = size_t(group);
    m_enabled[g] = on;
    if (!m_holds[g]) return;
    if (on) m_holds[g]->Enable();
    else m_holds[g]->Disable();
}

void CTQAudioControl::SetValuesEnabled(bool on) {
    m_valuesEnabled = on;
    if (SInputData<double>* tempo = m_tempo.GetSource()) tempo->SetEnabled(on);
    if (SInputData<double>* position = m_position.GetSource()) position->SetEnabled(on);
}

// Writes only a differing value, so the repeated calls from Sync and the start callbacks leave an
// item that is already right untouched.
void CTQAudioControl::ShowState(CTQSystemItem* item, bool on) {
    if (item && item->GetValue() != (on ? 1 : 0)) item->SetValue(on ? 1 : 0);
}

void CTQAudioControl::SetDictationPresent(bool present) {
    m_present = present;
    Enable(EAudioGroup::kPlay, present);
    Enable(EAudioGroup::kSeekStart, present);
    Enable(EAudioGroup::kSeekEnd, present);
    SetValuesEnabled(present);
}

// The flag is set before the work, so a nested call with the same value returns at once. Switching
// on can fail at several points, and each failure puts both flag and button back.
void CTQAudioControl::SetRecordState(bool on) {
    if (m_recordOn == on || !m_recorder) return;
    m_recordOn = on;
    ShowState(m_recordItem, on);
    if (on) {
        // Asked before RequestRecording because the answer may change the attached report. A
        // rebinding meanwhile runs Sync, which clears m_recordOn; OnRecordingStarted sets it again
        // once the recording runs.
        if (!m_recorder->IsRecording() && chooseStudy && !chooseStudy()) {
            m_recordOn = false;
            ShowState(m_recordItem, false);
            return;
        }
        if (!m_recorder->IsRecording()) m_recorder->RequestRecording();
        // RequestRecording returns nothing and may be refused by the host or find no report
        // attached, so the recorder's state is the only proof of a start.
        if (!m_recorder->IsRecording()) {
            m_recordOn = false;
            ShowState(m_recordItem, false);
            return;
        }
        Enable(EAudioGroup::kPlay, false);
        Enable(EAudioGroup::kDelete, false);
        Enable(EAudioGroup::kSeekStart, false);
        Enable(EAudioGroup::kSeekEnd, false);
        SetValuesEnabled(false);
        return;
    }
    // The button off ends the recording, whatever device started it.
    if (m_recorder->IsRecording()) m_recorder->StopDictationRecording();
    Sync();
}

// Switching on gives the player the current tempo before the start. If nothing plays afterwards,
// the button goes back and the groups stay as they were, since they are changed only once State()
// is kPlaying.
void CTQAudioControl::SetPlayState(bool on) {
    if (m_playOn == on || !m_recorder) return;
    m_playOn = on;
    ShowState(m_playItem, on);
    if (on) {
        if (m_recorder->Player()) m_recorder->Player()->SetTempo(float(Tempo()));
        m_recorder->StartPlayback();
        if (m_recorder->State() == CAudioPlayRecord::kPlaying) {
            Enable(EAudioGroup::kRecord, false);
            Enable(EAudioGroup::kDelete, false);
            Enable(EAudioGroup::kSeekStart, false);
            Enable(EAudioGroup::kSeekEnd, false);
            return;
        }
        m_playOn = false;
        ShowState(m_playItem, false);
        if (notify) notify("Audio recording", "No recorded audio.", 3000);
        return;
    }
    // The state may remain kPlaying for a while after this call. Sync then leaves the groups
    // alone, and the recorder's later OnStateChanged enables them.
    if (m_recorder->State() == CAudioPlayRecord::kPlaying) m_recorder->StopAndSync();
    Sync();
}

// Brings flags, buttons and groups in line with the recorder. The groups change only when it is
// stopped or closed; during playback or recording they stay as the start set them. m_inSync keeps
// a notification raised by these updates from running Sync a second time inside the first.
void CTQAudioControl::Sync() {
    if (!m_recorder || m_inSync) return;
    m_inSync = true;
    const int state = m_recorder->State();
    if (m_playOn && state != CAudioPlayRecord::kPlaying) {
        m_playOn = false;
        ShowState(m_playItem, false);
    }
    if (m_recordOn && state != CAudioPlayRecord::kRecording) {
        m_recordOn = false;
        ShowState(m_recordItem, false);
    }
    if (state == CAudioPlayRecord::kStopped || state == CAudioPlayRecord::kClosed) {
        int length = 0;
        m_recorder->GetPosition(nullptr, &length);
        // Stopped with length 0 gives false, so Play, the seeks and the values go off; stopped
        // with 5000 ms gives true, and Delete then depends on MayEdit as well. A closed recorder
        // counts as having no dictation.
        const bool present = state == CAudioPlayRecord::kStopped && length >= 1;
        Enable(EAudioGroup::kRecord, true);
        SetDictationPresent(present);
        Enable(EAudioGroup::kDelete, present && MayEdit());
    }
    m_inSync = false;
}

void CTQAudioControl::OnStateChanged() { Sync(); }

void CTQAudioControl::OnAudioAttached(CQVReport*) { Sync(); }

// A microphone's play or record shows on the buttons as well.
void CTQAudioControl::OnPlaybackStarted() {
    // PlayFromDevice sends this callback even if playback did not start, hence the check. The flag
    // is set directly, since SetPlayState would start the playback again.
    if (!m_recorder || m_recorder->State() != CAudioPlayRecord::kPlaying) return;
    m_playOn = true;
    ShowState(m_playItem, true);
    Enable(EAudioGroup::kRecord, false);
    Enable(EAudioGroup::kDelete, false);
    Enable(EAudioGroup::kSeekStart, false);
    Enable(EAudioGroup::kSeekEnd, false);
}

void CTQAudioControl::OnRecordingStarted() {
    if (!m_recorder || !m_recorder->IsRecording()) return;
    m_recordOn = true;
    ShowState(m_recordItem, true);
    Enable(EAudioGroup::kPlay, false);
    Enable(EAudioGroup::kDelete, false);
    Enable(EAudioGroup::kSeekStart, false);
    Enable(EAudioGroup::kSeekEnd, false);
    // Tempo and position are locked during a recording, whereas playback leaves them open so that
    // both can be changed while listening.
    SetValuesEnabled(false);
}

void CTQAudioControl::OnPositionChanged(int positionMs, int) {
    auto* position = dynamic_cast<SNumericInputData*>(m_position.GetSource());
    if (!position || !m_recorder) return;
    int length = 0;
    m_recorder->GetPosition(nullptr, &length);
    // The range grows before the value is set: in a recording that goes from 4000 to 4100 ms, the
    // new position would otherwise lie beyond the old maximum.
    position->SetRange(0, std::max(length, 0), &m_position);
    m_position.Set(double(positionMs));
}

// Hands on the waiting messages, then sleeps up to 20 ms if the player still runs. WM_QUIT is
// posted again so that the outer message loop sees it too, and false ends the caller's wait.
bool CTQAudioControl::PumpStopWaitRound() {
    MSG msg;
    while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            ::PostQuitMessage(int(msg.wParam));
            return false;
        }
        ::DispatchMessage(&msg);
    }
    if (m_recorder && m_recorder->State() == CAudioPlayRecord::kPlaying) ::WaitMessageTimeout(20);
    return true;
}

// A tempo change in mid-playback is a stop, a wait, the new tempo and a restart from the noted
// position; in any other state the player takes the tempo directly. A position change is a seek.
void CTQAudioControl::OnInputDataChanged(uint32_t id) {
    // Only value changes count: an enabled-state change moves nothing.
    if (id & kInputDataEnabledBit) return;
    if (!m_recorder) return;
    if (id == uint32_t(kTempoValue)) {
        const float tempo = float(m_tempo.Get());
        CAudioPlayContext* player = m_recorder->Player();
        if (!player) return;
        if (m_recorder->State() != CAudioPlayRecord::kPlaying) {
            player->SetTempo(tempo);
            return;
        }
        // The wait below dispatches messages, which can bring another tempo change in here; the
        // flag stops a second stop-and-restart from nesting in the first.
        if (m_tempoChange) return;
        m_tempoChange = true;
        const int position = m_recorder->GetPosition(nullptr, nullptr);
        m_recorder->StopAndSync();
        // The player's buffers come back through the message loop; two
        // seconds at most.
        const auto now = [this] { return stopWaitClock ? stopWaitClock() : std::chrono::steady_clock::now(); };
        const auto deadline = now() + std::chrono::seconds(2);
        while (m_recorder->State() == CAudioPlayRecord::kPlaying && now() < deadline) {
            if (!(stopWaitRound ? stopWaitRound() : PumpStopWaitRound())) {
                m_tempoChange = false;
                return;
            }
        }
        if (m_recorder->State() == CAudioPlayRecord::kPlaying) {
            LogAudio("dictation: the player did not stop within 2 s; the tempo stays as it was");
            m_tempoChange = false;
            return;
        }
        player->SetTempo(tempo);
        m_recorder->CAudioPlayRecord::PlayFrom(position, 0);
        // Messages handled during the wait may have detached the report, so playback resumes only
        // if one is still attached. Sync may also have switched the play button off by then, which
        // is why button and groups are set again.
        if (m_recorder->State() == CAudioPlayRecord::kStopped && m_recorder->AttachedReport()) {
            m_recorder->PlayFromDevice();
            if (m_recorder->State() == CAudioPlayRecord::kPlaying) {
                m_playOn = true;
                ShowState(m_playItem, true);
                Enable(EAudioGroup::kRecord, false);
                Enable(EAudioGroup::kDelete, false);
                Enable(EAudioGroup::kSeekStart, false);
                Enable(EAudioGroup::kSeekEnd, false);
            }
        }
        m_tempoChange = false;
        return;
    }
    if (id == uint32_t(kPositionValue)) {
        if (!m_recorder->AttachedReport()) return;
        int length = 0;
        m_recorder->GetPosition(nullptr, &length);
        // With a length of 8000 ms, a value of 9500 seeks to 8000 and a negative one to 0. A
        // target equal to the current position is dropped, so a value that merely came from
        // OnPositionChanged causes no seek.
        const int target = int(std::clamp<double>(m_position.Get(), 0.0, double(std::max(length, 0))));
        if (target != m_recorder->GetPosition(nullptr, nullptr)) m_recorder->CAudioPlayRecord::PlayFrom(target, 0);
    }
}

// The bodies keep a reference to the binding, so this must be called with null before the binding
// is destroyed. They ask Control() on each run, so after Unbind Delete and the seeks do nothing.
void InstallAudioCommands(ITQCom& registry, CTQAudioControl* binding) {
    if (!binding) {
        for (int32_t id : kGroupCommands) SetCommandBody(registry, id, nullptr);
        return;
    }
    CTQAudioControl& b = *binding;
    // A missing argument or -1 toggles the present state, 0 means off and any other number on: -1
    // while recording gives false, 1 gives true.
    const auto state = [](Corvane::ICommandData* data, bool now) {
        int32_t value = -1;
        if (!IntArgument(data, value)) value = -1;
        return value == -1 ? !now : value != 0;
    };
    SetCommandBody(registry, CTQAudioControl::kRecordCommand, [&b, state](Corvane::ICommandData* data) {
        b.SetRecordState(state(data, b.RecordState()));
        return 0;
    });
    SetCommandBody(registry, CTQAudioControl::kPlayCommand, [&b, state](Corvane::ICommandData* data) {
        b.SetPlayState(state(data, b.PlayState()));
        return 0;
    });
    SetCommandBody(registry, CTQAudioControl::kDeleteCommand, [&b](Corvane::ICommandData*) {
        if (CAudioControl* control = b.Control()) control->DeleteRestOfDictation();
        return 0;
    });
    SetCommandBody(registry, CTQAudioControl::kSeekStartCommand, [&b](Corvane::ICommandData*) {
        if (CAudioControl* control = b.Control()) control->Wind(INT_MIN);
        return 0;
    });
    SetCommandBody(registry, CTQAudioControl::kSeekEndCommand, [&b](Corvane::ICommandData*) {
        if (CAudioControl* control = b.Control()) control->Wind(INT_MAX);
        return 0;
    });
}
