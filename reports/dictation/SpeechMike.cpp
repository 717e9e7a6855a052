/*
 * Drives the recorder from microphone buttons. HandleButton checks that the viewer can take a
 * button, then lets one button at a time be held in m_buttonState and acts on the press or the
 * release, depending on the button and the mode. The recorder reports back through the OnAudio,
 * OnPlayback and OnRecord callbacks, which bring its dictating and busy flags, the device lamps
 * and the click timer into line. A second timer winds while a button is held. Settings are read at
 * each use, so a change takes effect without a restart.
 */
#include "reports/dictation/SpeechMike.h"

#include <algorithm>
#include <climits>

namespace {

struct SEventName {
    int id;
    const char* name;
    // Events 1 to 21 keep their number as the code and 44 to 51 lose 22, so event 45 becomes 23,
    // kBtnFunction1Released.
    int code;
};

// The events the device sends; the numbers between have no name and no button.
constexpr SEventName kEvents[] = {
    {0, "spmFootControlMessageNone", kNoButton},
    {1, "spmCmdError", 1},
    {2, "spmStopPressed", 2},
    {3, "spmStopReleased", 3},
    {4, "spmPlayPressed", 4},
    {5, "spmPlayReleased", 5},
    {6, "spmRecordPressed", 6},
    {7, "spmRecordReleased", 7},
    {8, "spmInsertPressed", 8},
    {9, "spmInsertReleased", 9},
    {10, "spmEOLPressed", 10},
    {11, "spmEOLReleased", 11},
    {12, "spmFastRewindPressed", 12},
    {13, "spmFastRewindReleased", 13},
    {14, "spmFastForwardPressed", 14},
    {15, "spmFastForwardReleased", 15},
    {16, "spmPriorityPressed", 16},
    {17, "spmPriorityReleased", 17},
    {18, "spmCommandPressed", 18},
    {19, "spmCommandReleased", 19},
    {20, "spmPlayStopTogglePressed", 20},
    {21, "spmPlayStopToggleReleased", 21},
    {22, "spmTriggerPressed", kNoButton},
    {23, "spmTriggerReleased", kNoButton},
    {42, "spmInstructionPressed", kNoButton},
    {43, "spmInstructionReleased", kNoButton},
    {44, "spmFunction1Pressed", 22},
    {45, "spmFunction1Released", 23},
    {46, "spmFunction2Pressed", 24},
    {47, "spmFunction2Released", 25},
    {48, "spmFunction3Pressed", 26},
    {49, "spmFunction3Released", 27},
    {50, "spmFunction4Pressed", 28},
    {51, "spmFunction4Released", 29},
};

// The ids have gaps, so the table is searched and not indexed; 30, for example, gives null.
const SEventName* FindEvent(int id) {
    for (const SEventName& e : kEvents)
        if (e.id == id) return &e;
    return nullptr;
}

}  // namespace

int SpeechMikeButtonCode(int eventId) {
    if (eventId < 0 || eventId >= kSpeechMikeEventCount) return kNoButton;
    const SEventName* e = FindEvent(eventId);
    return e ? e->code : kNoButton;
}

std::string SpeechMikeEventName(int eventId) {
    const SEventName* e = FindEvent(eventId);
    return e ? e->name : "{NOT_IN_LIST}";
}

// The whole name must match, including case.
int SpeechMikeEventId(std::string_view name) {
    for (const SEventName& e : kEvents)
        if (name == e.name) return e.id;
    return -1;
}

CSpeechMike::CSpeechMike(ISpeechMikeHost& host, ISpeechMikeRecorder& recorder, CAudioControl* control)
    : CAudioDisplay(control), m_host(host), m_recorder(recorder) {}

// Switches the lamps off and clears the recorder's flags, so the host and the recorder must
// outlive this object.
CSpeechMike::~CSpeechMike() {
    SetIndicators(false, false);
    m_buttonState = kMikeIdle;
    KillClickTimer();
    KillWindTimer();
}

// Depends on m_currentDevice, which HandleButton therefore sets before asking. A four-position
// device is never in push mode, whatever the setting says.
bool CSpeechMike::PushButtonMode() {
    const bool fourPosition = m_host.FourPositionDevice(m_currentDevice);
    return !fourPosition && m_host.Setting("Settings/Audio/SpeechMikeMode", 0) == 1;
}

void CSpeechMike::Click() {
    if (m_host.Setting("Settings/Audio/SpeechMikeClick", 0) != 0) m_host.PlayClick();
}

void CSpeechMike::HandleButton(int device, int code) {
    if (m_host.ModalOpen() || !m_host.DocumentWithStudies()) return;
    if (!m_host.FirstReportOpened()) {
        m_host.ShowWaitingForReports();
        return;
    }
    // Set before the range check, so a code without an action still makes its device the current
    // one.
    m_currentDevice = device;
    // Drops kNoButton and also kBtnStopPressed: stop counts on its release.
    if (code < kBtnStopReleased || code > kBtnFunction2Released) return;
    const bool push = PushButtonMode();
    const bool selectOnRecord = m_host.Setting("Settings/Audio/SelectStudyOnRec", 0) != 0;
    // A press counts only from rest. With record held, pressing play is ignored, and so is play's
    // release, because the state is still kMikeRecordHeld; only record's own release ends the
    // hold.
    auto press = [&](int state) {
        if (m_buttonState != kMikeIdle) return false;
        m_buttonState = state;
        return true;
    };
    auto release = [&](int state) {
        if (m_buttonState != state) return false;
        m_buttonState = kMikeIdle;
        return true;
    };
    switch (code) {
    case kBtnStopReleased:
        // Always back to rest, whatever was held: a winding timer goes too.
        KillWindTimer();
        m_buttonState = kMikeIdle;
        return;
    case kBtnPlayPressed:
    case kBtnPlayStopPressed:
        if (!press(code == kBtnPlayPressed ? kMikePlayHeld : kMikePlayStopHeld)) return;
        // In push mode the press only clicks and the work waits for the release; otherwise
        // playback lasts as long as the hold.
        if (push) Click();
        else StartPlayback();
        return;
    case kBtnPlayReleased:
    case kBtnPlayStopReleased:
        if (!release(code == kBtnPlayReleased ? kMikePlayHeld : kMikePlayStopHeld)) return;
        if (push) TogglePlayStop();
        else Stop();
        return;
    case kBtnRecordPressed:
        if (!press(kMikeRecordHeld)) return;
        // With the record list open the button confirms the list and starts no recording.
        if (push) Click();
        else if (selectOnRecord && m_host.RecordListShowing()) m_host.ConfirmRecordList();
        else StartRecording();
        return;
    case kBtnRecordReleased:
        if (!release(kMikeRecordHeld)) return;
        if (push) {
            if (selectOnRecord && m_host.RecordListShowing()) m_host.ConfirmRecordList();
            else ToggleRecording();
        } else {
            Stop();
        }
        return;
    case kBtnInsertPressed:
        if (press(kMikeInsertHeld)) Click();
        return;
    case kBtnInsertReleased:
        if (!release(kMikeInsertHeld)) return;
        // The deletion waits for the release and needs both the right and an attached dictation.
        if (m_host.MayDeleteRest() && m_recorder.Attached()) m_recorder.DeleteRestFromDevice();
        return;
    case kBtnEolPressed:
        if (press(kMikeEolHeld)) Click();
        return;
    case kBtnEolReleased:
        if (!release(kMikeEolHeld)) return;
        if (m_recorder.Attached()) {
            // A running dictation is stopped before the jump to the end; plain playback is not
            // stopped here.
            if (m_recorder.Dictating() && m_recorder.Busy()) m_recorder.StopDictationRecording();
            m_recorder.GoToEnd();
        }
        return;
    case kBtnRewindPressed:
        if (press(kMikeRewindHeld)) WindPressed(kRewindTimer);
        return;
    case kBtnRewindReleased:
        if (release(kMikeRewindHeld)) WindReleased(-1);
        return;
    case kBtnForwardPressed:
        if (press(kMikeForwardHeld)) WindPressed(kForwardTimer);
        return;
    case kBtnForwardReleased:
        if (release(kMikeForwardHeld)) WindReleased(1);
        return;
    case kBtnFunction1Released: m_host.SetEngineMicrophoneOption(true); return;
    case kBtnFunction2Released: m_host.SetEngineMicrophoneOption(false); return;
    default: return;
    }
}

// In step mode, the default, the press only notes the time and WindReleased decides. In continuous
// mode the timer winds until the release.
void CSpeechMike::WindPressed(int timer) {
    if (m_host.Setting("Settings/Audio/RewFwdStepMode", 1) != 0) {
        m_pressedAt = m_host.NowMs();
        return;
    }
    // m_windTimer holds a single id, so an earlier timer must go before it is overwritten.
    KillWindTimer();
    m_windTimer = timer;
    m_host.StartTimer(timer, kWindTickMs);
}

// With the defaults, a rewind held 300 ms moves by -1 * 2 * 1000 = -2000 ms, while one held 700 ms
// goes to the start. A hold of exactly 500 ms is still a step.
void CSpeechMike::WindReleased(int direction) {
    if (m_host.Setting("Settings/Audio/RewFwdStepMode", 1) == 0) {
        KillWindTimer();
        return;
    }
    // Stored values outside the range are pulled to its ends: a hold time of 5000 counts as 999, a
    // step of 0 as 1.
    const int hold = std::clamp(m_host.Setting("Settings/Audio/RewFwdHoldTime", 500), 1, 999);
    const int step = std::clamp(m_host.Setting("Settings/Audio/RewFwdStepTime", 2), 1, 99);
    if (m_host.NowMs() - m_pressedAt > hold) m_recorder.Wind(direction < 0 ? INT_MIN : INT_MAX);
    else m_recorder.Wind(direction * step * 1000);
}

// Zero means no timer is running, so calling this twice does no harm.
void CSpeechMike::KillWindTimer() {
    if (m_windTimer) m_host.KillTimer(m_windTimer);
    m_windTimer = 0;
}

void CSpeechMike::KillClickTimer() {
    if (m_clickTimer) m_host.KillTimer(kClickTimer);
    m_clickTimer = false;
}

// The click timer runs on while its sound is switched off, so switching it on is heard at the next
// tick.
void CSpeechMike::OnTimer(int id) {
    if (id == kClickTimer) {
        if (!m_host.Closing() && m_host.Setting("Settings/Audio/SpeechMikeClick", 0) != 0 &&
            m_host.Setting("Settings/Audio/SpeechMikeTick", 0) != 0)
            m_host.PlayClick();
        return;
    }
    // A tick that still arrives after its timer was killed no longer matches m_windTimer and is
    // dropped.
    if (id != m_windTimer || (id != kRewindTimer && id != kForwardTimer)) return;
    if (m_host.Closing() || m_host.Setting("Settings/Audio/RewFwdStepMode", 1) != 0) return;
    const int speed = std::clamp(m_host.Setting("Settings/Audio/RewFwdContTrans", 10), 1, 99);
    // At the default speed of 10 each 100 ms tick moves 10 * 100 = 1000 ms, ten times normal
    // speed.
    m_recorder.Wind((id == kRewindTimer ? -1 : 1) * speed * kWindTickMs);
}

void CSpeechMike::StartPlayback() {
    if (!m_recorder.Attached() || m_recorder.Busy()) return;
    // When a delayed play was armed nothing starts here; Stop cancels it if the button is let go
    // first.
    if (!m_recorder.ArmDelayedPlay()) m_recorder.PlayFromDevice();
}

// The other devices go dark first, so the recording lamp marks only the microphone in use.
void CSpeechMike::LightRecording() {
    for (int device : m_host.ListedDevices())
        if (device != m_currentDevice) m_host.SetIndicator(device, kIndicatorOff);
    m_host.SetIndicator(m_currentDevice, kIndicatorRecording);
}

// The flags and the lamp are set before the recorder is asked, so they show recording before
// OnRecordingStarted confirms it.
void CSpeechMike::BeginRecording() {
    m_recorder.SetFlags(true, true);
    KillClickTimer();
    LightRecording();
    if (m_host.Setting("Settings/Audio/RecordTick", 0) != 0) m_host.PlaySound(ISpeechMikeHost::kRecordStart);
    m_recorder.RequestRecording();
}

// Where no recording starts, the state goes back to rest, so the release that follows is ignored
// and does not run Stop. Choice 1 only changes the dictation study; choice 2 changes it and
// records at once.
void CSpeechMike::StartRecording() {
    const int choice = m_host.ChooseDictationStudy();
    if (choice == 0) {
        m_buttonState = kMikeIdle;
        return;
    }
    if (choice == 1) {
        m_host.MakeCurrentStudyDictationStudy();
        m_buttonState = kMikeIdle;
        return;
    }
    if (choice == 2) m_host.MakeCurrentStudyDictationStudy();
    if (!m_host.CheckAddendumRecording()) {
        m_buttonState = kMikeIdle;
        return;
    }
    // Whatever is running must stop before a new recording. Speech input and the dictation are
    // ended only if it was a dictation, not for playback.
    if (m_recorder.Busy()) {
        if (m_recorder.Dictating()) {
            m_host.StopSpeechInput();
            m_host.StopDictation();
        }
        m_recorder.StopDictationRecording();
    }
    BeginRecording();
}

void CSpeechMike::StopBusy() {
    // Read before anything is stopped, since stopping may change the flag and the stop sound below
    // depends on it.
    const bool dictating = m_recorder.Dictating();
    if (dictating) {
        m_host.StopSpeechInput();
        m_host.StopDictation();
    }
    m_recorder.StopDictationRecording();
    if (dictating && m_host.Setting("Settings/Audio/RecordTick", 0) != 0)
        m_host.PlaySound(ISpeechMikeHost::kRecordStop);
}

void CSpeechMike::ToggleRecording() {
    if (!m_recorder.Attached()) return;
    const bool busy = m_recorder.Busy(), dictating = m_recorder.Dictating();
    // Only a new dictation passes the study and addendum checks; a paused one has the dictating
    // flag set and skips them.
    if (!busy && !dictating) {
        if (m_host.ChooseDictationStudy() == 0) return;
        if (!m_host.CheckAddendumRecording()) return;
        BeginRecording();
    } else if (!busy) {
        BeginRecording();  // a paused dictation goes on
    } else {
        // Busy includes playback, so a record button pressed during playback stops it and starts
        // no recording.
        StopBusy();
    }
}

void CSpeechMike::TogglePlayStop() {
    if (!m_recorder.Attached()) return;
    // Stops a recording as well as a playback, whichever keeps the recorder busy.
    if (m_recorder.Busy()) StopBusy();
    else m_recorder.PlayFromDevice();
}

void CSpeechMike::Stop() {
    // Comes before the attached check, so a delayed play is cancelled even when no dictation is
    // attached.
    m_recorder.KillDelayedPlay();
    if (!m_recorder.Attached()) return;
    const bool dictating = m_recorder.Dictating();
    if (dictating) {
        m_host.StopSpeechInput();
        m_host.StopDictation();
    }
    if (m_recorder.Busy()) m_recorder.StopDictationRecording();
    // Clears the dictating flag too, so no paused dictation remains after this stop, unlike
    // StopBusy, which leaves the flags to the recorder's callbacks.
    SetIndicators(false, false);
    if (dictating && m_host.Setting("Settings/Audio/RecordTick", 0) != 0)
        m_host.PlaySound(ISpeechMikeHost::kRecordStop);
}

// Without dictation all lamps go off, even when busy, so playback shows none. Dictating and busy
// lights the recording lamp; dictating but not busy means paused, with its own lamp and the click
// timer.
void CSpeechMike::SetIndicators(bool dictating, bool busy) {
    m_recorder.SetFlags(dictating, busy);
    // Killed in every case; only the paused branch below starts it again.
    KillClickTimer();
    const std::vector<int> devices = m_host.ListedDevices();
    if (!dictating) {
        for (int device : devices) m_host.SetIndicator(device, kIndicatorOff);
        return;
    }
    for (int device : devices)
        if (device != m_currentDevice) m_host.SetIndicator(device, kIndicatorOff);
    if (busy) {
        m_host.SetIndicator(m_currentDevice, kIndicatorRecording);
    } else {
        m_clickTimer = true;
        m_host.StartTimer(kClickTimer, kClickMs);
        m_host.SetIndicator(m_currentDevice, kIndicatorPaused);
    }
}

void CSpeechMike::OnAudioAttached(CQVReport* report) {
    // Attaching the same report again leaves a paused dictation as it is.
    if (report != m_recorder.AttachedReport()) SetIndicators(false, false);
}

void CSpeechMike::OnPlaybackStarted() { SetIndicators(false, true); }

void CSpeechMike::OnRecordingStarted() {
    m_recorder.SetFlags(true, true);
    KillClickTimer();
    LightRecording();
}

// Dictation can outlast the stop only in mode 2 on a device without four positions. There
// SpeechMikeKeepActive selects the caller's wish, and otherwise the recorder's own flag is kept,
// read here before SetIndicators overwrites it. In all other modes the flags are cleared and the
// lamps go off.
void CSpeechMike::OnRecorderStopped(bool keepDictating) {
    const bool fourPosition = m_host.FourPositionDevice(m_currentDevice);
    bool dictating = false;
    if (!fourPosition && m_host.Setting("Settings/Audio/SpeechMikeMode", 0) == 2)
        dictating = m_host.Setting("Settings/Audio/SpeechMikeKeepActive", 0) != 0 ? keepDictating
                                                                                   : m_recorder.Dictating();
    SetIndicators(dictating, false);
}
