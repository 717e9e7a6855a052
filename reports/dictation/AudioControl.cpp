/*
 * Runs dictation on top of CAudioPlayRecord: it binds the wave file of a report's interpretation,
 * plays, records, winds and deletes, and reports each step to the registered displays. Requests
 * come from the toolbar, from device codes in OnDeviceCommand, and from posted messages and timers
 * in WindowProc. Most actions need m_report, which BindReport sets and StopPlayback clears. The
 * base class calls back through the On... overrides, which store position and length in the
 * interpretation, mark the sound as changed and queue a local save.
 */
#include "reports/dictation/AudioControl.h"

#include <algorithm>
#include <climits>

#include "dicom/DcvStudy.h"
#include "dicom/QVReport.h"
#include "platform/MessageQueue.h"

namespace {

// Timer ids on the recorder's own window; WindowProc tells the timers apart by them, so they must
// stay distinct.
constexpr UINT_PTR kDelayedPlayTimer = 10;
constexpr UINT_PTR kForwardTimer = 11, kRewindTimer = 12;
constexpr UINT kWindTickMs = 100;
// Starting playback this near the end plays from the start.
constexpr int kNearEndMs = 250;

}  // namespace

CAudioDisplay::CAudioDisplay(CAudioControl* control) : m_control(control) {
    if (m_control) m_control->AddDisplay(this);
}

CAudioDisplay::~CAudioDisplay() {
    if (m_control) m_control->RemoveDisplay(this);
}

// Leaves the old recorder's list before joining the new one, so a display is never registered with
// two recorders.
void CAudioDisplay::AttachTo(CAudioControl* control) {
    if (control == m_control) return;
    if (m_control) m_control->RemoveDisplay(this);
    m_control = control;
    if (m_control) m_control->AddDisplay(this);
}

// Construction alone is not enough: the base class's Create must succeed too, and if it fails the
// half-made object is destroyed and null returned. The call is qualified because this static
// Create hides the base's.
std::unique_ptr<CAudioControl> CAudioControl::Create(IAudioControlHost* host) {
    auto control = std::make_unique<CAudioControl>(host);
    if (!control->CAudioPlayRecord::Create()) return nullptr;
    return control;
}

CAudioControl::CAudioControl(IAudioControlHost* host) : m_host(host), m_dictationFormat(ChooseDictationFormat()) {}

CAudioControl::~CAudioControl() {
    Close();
    // Displays may outlive the recorder; with the pointer cleared, their destructors do not call
    // RemoveDisplay on a destroyed object.
    for (CAudioDisplay* display : m_displays) display->m_control = nullptr;
}

SWaveFormat CAudioControl::GetDictationFormat() const {
    const SWaveFormat* format = m_dictationFormat ? m_dictationFormat->Get() : nullptr;
    return format ? *format : FallbackDictationFormat();
}

// Null and duplicates are ignored; a display listed twice would get each notification twice.
void CAudioControl::AddDisplay(CAudioDisplay* display) {
    if (display && std::find(m_displays.begin(), m_displays.end(), display) == m_displays.end())
        m_displays.push_back(display);
}

void CAudioControl::RemoveDisplay(CAudioDisplay* display) {
    m_displays.erase(std::remove(m_displays.begin(), m_displays.end(), display), m_displays.end());
}

// Unforced, the same report and interpretation return at once. Forced, an attached pair is not
// reopened but the displays are notified again, while a pair that is not attached is opened anew.
// A failed open leaves m_report null, and the displays still hear OnStateChanged.
void CAudioControl::BindReport(CQVReport* report, bool force, bool updatePosition) {
    if (!report) return;
    const int number = report->CurrentInterpretation();
    if (!force && report == m_report && number == m_interpretation) return;
    if (!(report == m_report && number == m_interpretation && IsAttached())) {
        // A save still waiting is for the report that goes now.
        if (m_keepPending) SaveKeptDictation();
        if (IsAttached()) {
            Close();
            m_report = nullptr;
            m_interpretation = -1;
        }
        m_report = report;
        std::string path = report->GetDictationFile(number);
        // A path alone is not enough: a file that cannot be opened for reading is replaced by a
        // new empty dictation as well, and the path is then fetched again.
        if (path.empty() || !CWaveFile().OpenRead(path)) {
            // A new dictation: the report makes its empty file in the
            // recording format.
            report->WriteDictation(nullptr, 0, number);
            path = report->GetDictationFile(number);
        }
        if (!path.empty() && Open(path)) {
            m_interpretation = number;
            int position = 0, length = 0;
            GetPosition(&position, &length);
            if (CReportInterpretation* item = report->FindInterpretation(number, false)) {
                item->dictationLength = length;
                // Resumes where this interpretation was left, but not beyond the file's end: a
                // stored 6000 in a file of 4000 ms becomes 4000.
                CAudioPlayRecord::PlayFrom(std::min(item->dictationPosition, length), 0);
            }
            ForEachDisplay([&](CAudioDisplay& d) { d.OnAudioAttached(report); });
        } else {
            m_report = nullptr;
        }
    }
    if (updatePosition) NotifyPosition();
    ForEachDisplay([](CAudioDisplay& d) { d.OnStateChanged(); });
}

// The pending save comes first because it needs m_report, which is cleared below. Displays are
// told only after that, so a callback that asks for AttachedReport() gets null.
void CAudioControl::StopPlayback(bool resetPosition) {
    if (m_keepPending) SaveKeptDictation();
    Close();
    m_report = nullptr;
    m_interpretation = -1;
    if (resetPosition) ForEachDisplay([](CAudioDisplay& d) { d.OnPositionChanged(0, 0); });
    ForEachDisplay([](CAudioDisplay& d) {
        d.OnAudioAttached(nullptr);
        d.OnStateChanged();
    });
}

// True if playback runs already; recording or closed gives false. From stopped, a position in the
// last 250 ms starts over: with 10000 ms, 9750 plays on and 9751 goes back to 0.
bool CAudioControl::StartPlayback() {
    if (State() != kStopped) return State() == kPlaying;
    int position = 0, length = 0;
    GetPosition(&position, &length);
    if (position > length - kNearEndMs) CAudioPlayRecord::PlayFrom(0, 0);
    return Play();
}

bool CAudioControl::StopAndSync() {
    // Read before the stop, which changes the state. Only the end of a recording is announced
    // here; a stopped playback reaches the displays through OnStopped.
    const bool recording = State() == kRecording;
    const bool stopped = CAudioPlayRecord::Stop();
    if (recording) {
        NotifyPosition();
        ForEachDisplay([](CAudioDisplay& d) { d.OnStateChanged(); });
    }
    return stopped;
}

// Without a report or a host there is nobody to ask, so the deletion goes ahead.
bool CAudioControl::MayDeleteRest() {
    if (!m_report || !m_host) return true;
    return m_host->ConfirmDeleteRest(*m_report);
}

// The local save is queued only when something was deleted, but position and state go to the
// displays either way, so the toolbar is refreshed after a refusal too.
bool CAudioControl::DeleteRestOfDictation() {
    const bool deleted = DeleteRest();
    if (m_report && m_interpretation >= 0) m_report->UpdateSoundChangedBit(m_interpretation);
    if (deleted) KeepDictation();
    NotifyPosition();
    ForEachDisplay([](CAudioDisplay& d) { d.OnStateChanged(); });
    return deleted;
}

// Gives no result, so callers check IsRecording() afterwards. m_report is tested only after the
// host calls, so a report attached during them is the one recorded.
void CAudioControl::RequestRecording() {
    if (m_host && !m_host->WrapperAllowsRecording()) return;
    if (m_host) m_host->BringReportForward();
    if (m_host) m_host->PrepareDictation(m_report);
    if (m_report) StartDictationRecording();
}

bool CAudioControl::StartDictationRecording() {
    if (!m_report) return false;
    if (m_host && m_host->RefusesRecording(*m_report, m_interpretation)) return false;
    if (!StartRecording()) return false;
    // Set before the notification, so displays that ask Busy() or Dictating() in the callback see
    // the running dictation.
    m_dictating = m_busy = true;
    ForEachDisplay([](CAudioDisplay& d) { d.OnRecordingStarted(); });
    if (m_host) m_host->DictationStarted();
    return true;
}

// Also the common clean-up after playback, see AfterPlaybackEnd. The keep value and m_busy are
// read before StopAndSync, whose callbacks run foreign code.
void CAudioControl::StopDictationRecording() {
    KillDelayedPlay();
    if (!m_report) return;
    const bool fourPosition = m_host && m_host->IsFourPositionMicrophone();
    const int mode = m_host ? m_host->Setting("Settings/Audio/SpeechMikeMode", 0) : 0;
    // Keeps the dictating flag only in mode 2 and not on a four-position microphone. Displays
    // receive this value even where m_dictating itself is cleared: with mode 2, dictating and
    // SpeechMikeKeepActive 0, they hear true while the flag becomes false.
    const bool keep = fourPosition || mode != 2 ? false : m_dictating;
    const bool wasBusy = m_busy;
    StopAndSync();
    m_busy = false;
    const bool keepActive = m_host && m_host->Setting("Settings/Audio/SpeechMikeKeepActive", 0) != 0;
    m_dictating = keepActive ? keep : false;
    ForEachDisplay([&](CAudioDisplay& d) { d.OnRecorderStopped(keep); });
    // Only a dictation that ran has engines to stop.
    if (m_host && wasBusy) m_host->DictationStopped();
}

void CAudioControl::PlayFromDevice() {
    KillDelayedPlay();
    int length = 0;
    GetPosition(nullptr, &length);
    if (!m_report || length <= 0) return;
    // The result is not used: OnPlaybackStarted goes out in either case, so receivers have to
    // check State() themselves.
    StartPlayback();
    m_busy = true;
    m_dictating = false;
    ForEachDisplay([](CAudioDisplay& d) { d.OnPlaybackStarted(); });
}

// Arms a playback that starts after a hold time, for a stopped recorder within the last 250 ms;
// StartPlayback will then begin at 0. The hold is at least 500 ms: a setting of 300 gives 500, 800
// stays 800.
bool CAudioControl::ArmDelayedPlay() {
    if (!m_host || !m_host->IsFourPositionMicrophone() || State() != kStopped) return false;
    int position = 0, length = 0;
    GetPosition(&position, &length);
    if (!(position > length - kNearEndMs)) return false;
    const int hold = std::max(500, m_host->Setting("Settings/Audio/RewFwdHoldTime", 500));
    ::SetTimer(GetSafeHwnd(), kDelayedPlayTimer, UINT(hold), nullptr);
    m_delayedPlayArmed = true;
    return true;
}

void CAudioControl::KillDelayedPlay() {
    if (m_delayedPlayArmed) ::KillTimer(GetSafeHwnd(), kDelayedPlayTimer);
    m_delayedPlayArmed = false;
}

// Moves relative to the current position, -3000 being three seconds back; INT_MIN and INT_MAX are
// reserved for start and end. A running dictation is stopped first.
void CAudioControl::Wind(int milliseconds) {
    if (!m_report) return;
    if (m_dictating && m_busy) StopDictationRecording();
    if (milliseconds == INT_MIN)
        CAudioPlayRecord::PlayFrom(0, 0);
    else if (milliseconds == INT_MAX)
        CAudioPlayRecord::PlayFrom(0, 2);
    else
        CAudioPlayRecord::PlayFrom(milliseconds, 1);
}

void CAudioControl::PlayFrom(int kind, int64_t milliseconds) {
    if (kind == 0)
        Wind(INT_MIN);
    else if (kind == 1)
        Wind(INT_MAX);
    else
        Wind(int(std::clamp<int64_t>(milliseconds, INT_MIN + 1, INT_MAX - 1)));
}

// Turns button codes into actions with m_deviceMode as memory: a press sets the mode, and the stop
// code, which also stands for a release, finishes what that mode began and returns to idle.
void CAudioControl::OnDeviceCommand(int code) {
    if (code < kDevicePlay || code > kDeviceRewind) return;
    // Any other button during a device recording stops that recording first.
    if (m_deviceMode == kDeviceRecord && code != kDeviceStop) OnDeviceCommand(kDeviceStop);
    const bool stepMode = m_host && m_host->Setting("Settings/Audio/RewFwdStepMode", 1) != 0;
    const int holdMs = m_host ? m_host->Setting("Settings/Audio/RewFwdHoldTime", 500) : 500;
    const int stepMs = (m_host ? m_host->Setting("Settings/Audio/RewFwdStepTime", 3) : 3) * 1000;
    const int64_t now = m_host ? m_host->NowMs() : 0;
    switch (code) {
    case kDevicePlay:
        if (m_report) PlayFromDevice();
        m_deviceMode = kDevicePlayHeld;
        return;
    case kDeviceStop:
        switch (m_deviceMode) {
        case kDevicePlayHeld:
            if (m_report && !m_busy) PlayFromDevice();
            else if (m_report) StopDictationRecording();
            break;
        case kDeviceRecord:
            if (m_report && m_busy) StopDictationRecording();
            break;
        case kDeviceForwardHeld:
            // In step mode the release decides. With the defaults of 500 ms and 3 s, a press let
            // go after 300 ms winds 3000 ms forward, one let go after 600 ms goes to the end.
            // Otherwise the timer has been winding since the press and is just stopped.
            if (stepMode) Wind(now - m_forwardPressed > holdMs ? INT_MAX : stepMs);
            else if (m_forwardTimer) ::KillTimer(GetSafeHwnd(), kForwardTimer), m_forwardTimer = false;
            break;
        case kDeviceRewindHeld:
            if (stepMode) Wind(now - m_rewindPressed > holdMs ? INT_MIN : -stepMs);
            else if (m_rewindTimer) ::KillTimer(GetSafeHwnd(), kRewindTimer), m_rewindTimer = false;
            break;
        default: break;
        }
        m_deviceMode = kDeviceIdle;
        return;
    case kDeviceRecordCode:
        // The recorder does not start itself here; the host begins the dictation, and the mode is
        // set regardless of the outcome so that the next stop is treated as the end of a
        // recording.
        if (m_host) m_host->BeginDictation();
        m_deviceMode = kDeviceRecord;
        return;
    case kDeviceForward:
        if (stepMode) m_forwardPressed = now;
        else m_forwardTimer = ::SetTimer(GetSafeHwnd(), kForwardTimer, kWindTickMs, nullptr) != 0;
        m_deviceMode = kDeviceForwardHeld;
        return;
    case kDeviceRewind:
        if (stepMode) m_rewindPressed = now;
        else m_rewindTimer = ::SetTimer(GetSafeHwnd(), kRewindTimer, kWindTickMs, nullptr) != 0;
        m_deviceMode = kDeviceRewindHeld;
        return;
    }
}

// One tick of continuous winding. The default of 10 moves 1000 ms per tick, and with ticks 100 ms
// apart that is about ten times normal speed.
void CAudioControl::WindTick(int direction) {
    if (!m_host || m_host->ApplicationClosing() || m_host->Setting("Settings/Audio/RewFwdStepMode", 1) != 0) return;
    Wind(direction * m_host->Setting("Settings/Audio/RewFwdContTrans", 10) * 100);
}

// Displays get the raw level, the bound input value an eighth of it in whole numbers: 100 becomes
// 12.
void CAudioControl::SetInputLevel(int level) {
    ForEachDisplay([&](CAudioDisplay& d) { d.OnInputLevel(level); });
    m_inputStrength.SetValue(level / 8, nullptr);
}

void CAudioControl::NotifyStudyChanged(CQVReport* report) {
    ForEachDisplay([&](CAudioDisplay& d) { d.OnAudioAttached(report); });
}

void CAudioControl::DeleteRestFromDevice() {
    if (IsAttached() && DeleteRestOfDictation()) ForEachDisplay([](CAudioDisplay& d) { d.OnRestDeleted(); });
}

void CAudioControl::OnStopped() {
    NotifyPosition();
    ForEachDisplay([](CAudioDisplay& d) { d.OnStateChanged(); });
}

void CAudioControl::AfterPlaybackEnd(bool deleteRest) {
    // Playback that simply ended goes through the recording stop, which clears the busy flag set
    // by PlayFromDevice and tells the displays.
    if (deleteRest) DeleteRestFromDevice();
    else StopDictationRecording();
}

void CAudioControl::OnPositionChanged(int positionMs, int lengthMs) {
    if (m_report && m_interpretation >= 0) {
        if (CReportInterpretation* item = m_report->FindInterpretation(m_interpretation, false)) {
            item->dictationLength = lengthMs;
            // Stored with the interpretation so that BindReport can return to it; the position is
            // kept within the length.
            item->dictationPosition = std::min(positionMs, lengthMs);
        }
    }
    ForEachDisplay([&](CAudioDisplay& d) { d.OnPositionChanged(positionMs, 0); });
}

void CAudioControl::OnPlayFailed(const std::string& reason) {
    if (m_host) m_host->ShowNoRecordedAudio(reason);
}

void CAudioControl::OnRecordingLost(const std::string& path) {
    m_busy = m_dictating = false;
    if (m_host) m_host->ShowRecordingLost(path);
}

void CAudioControl::OnRecordingStopped() {
    // The interpretation and the report now carry a changed dictation.
    if (m_report && m_interpretation >= 0) m_report->UpdateSoundChangedBit(m_interpretation);
    KeepDictation();
}

// Several changes before the message is handled share one save, as m_keepPending blocks further
// posts. Without a window, or if posting fails, the save runs at once.
void CAudioControl::KeepDictation() {
    if (m_keepPending || !m_report || !m_report->Study()) return;
    m_keepPending = GetSafeHwnd() && PostMessage(GetSafeHwnd(), kKeepMessage, 0, 0);
    if (!m_keepPending) SaveKeptDictation();
}

void CAudioControl::SaveKeptDictation() {
    m_keepPending = false;
    // Nothing is saved during a recording; its end calls KeepDictation again through
    // OnRecordingStopped.
    if (!m_report || State() == kRecording) return;
    if (CDcvStudy* study = m_report->Study()) study->SaveLocalReport(false);
}

void CAudioControl::OnBuffersChanged() {
    ForEachDisplay([](CAudioDisplay& d) { d.OnBuffersChanged(); });
}

LRESULT CAudioControl::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kBindMessage) {
        // The message carries a bare pointer, so the report must still exist when it is handled;
        // null does nothing.
        BindReport(reinterpret_cast<CQVReport*>(lParam), false, false);
        return 0;
    }
    if (msg == kKeepMessage) {
        // BindReport or StopPlayback may have saved already since the message was posted; the flag
        // avoids a second save, possibly of another report.
        if (m_keepPending) SaveKeptDictation();
        return 0;
    }
    if (msg == kReleaseMessage) {
        StopPlayback(false);
        return 0;
    }
    if (msg == WM_TIMER) {
        switch (wParam) {
        case kDelayedPlayTimer:
            // Window timers repeat until killed, so this makes the delayed play happen once.
            KillDelayedPlay();
            PlayFromDevice();
            return 0;
        case kForwardTimer: WindTick(+1); return 0;
        case kRewindTimer: WindTick(-1); return 0;
        default: break;
        }
    }
    return CAudioPlayRecord::WindowProc(msg, wParam, lParam);
}
