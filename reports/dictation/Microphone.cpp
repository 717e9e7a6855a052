/*
 * Carries key presses from the dictation microphones to the state machine in CSpeechMike and
 * answers what that machine asks of the application. The input reader's callbacks only queue work;
 * OnKey then runs on the window's thread, maps the key to an event number, and HandleEvent decides
 * whether it counts. CSpeechMike calls back through the host methods for settings, reports,
 * sounds, indicators and timers. Switch must have made the window and started the input before
 * events are taken, and m_active is the gate that standby keeps closed.
 */
#include "reports/dictation/Microphone.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cmath>

#include "app/dialogs/ModalManager.h"
#include "app/shell/QVApp.h"
#include "app/shell/ReportWindow.h"
#include "settings/LogWriter.h"

namespace {

// Key codes of the Linux input layer the microphones send.
enum : uint16_t {
    kKeyEnd = 107, kKeyInsert = 110, kKeyStop = 128, kKeyProg1 = 148, kKeyProg2 = 149, kKeyPlayPause = 164,
    kKeyStopCd = 166, kKeyRecord = 167, kKeyRewind = 168, kKeyPlayCd = 200, kKeyProg3 = 202, kKeyProg4 = 203,
    kKeyPlay = 207, kKeyFastForward = 208,
};

// The highest key code of the Linux input layer (KEY_MAX); entries above it are skipped.
constexpr uint16_t kMaxKeyCode = 0x2FF;

// Accepts digits with blanks around them. Five digits at most keep the sum within an int, and a
// sign is refused. `value` may be changed even on failure: "12x" leaves 12 in it and returns
// false.
bool ParseNumber(std::string_view text, int& value) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (text.empty() || text.size() > 5) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

}  // namespace

// Several keys may share an event, as both stop keys do with 2. The numbers are those of the
// press, so record is 6 here and its release comes out as 7.
MicrophoneKeyMap DefaultMicrophoneKeyMap() {
    return {
        {kKeyStop, 2},      {kKeyStopCd, 2},   {kKeyPlay, 4},         {kKeyPlayCd, 4},   {kKeyRecord, 6},
        {kKeyInsert, 8},    {kKeyEnd, 10},     {kKeyRewind, 12},      {kKeyFastForward, 14},
        {kKeyPlayPause, 20}, {kKeyProg1, 44},  {kKeyProg2, 46},       {kKeyProg3, 48},   {kKeyProg4, 50},
    };
}

// The text replaces the default table as a whole and is not merged into it. "167=6;30=7,200=4"
// gives 167 to 6 and 200 to 4, since 7 is odd and its entry is skipped. A code listed twice keeps
// its last event.
MicrophoneKeyMap ParseMicrophoneKeyMap(std::string_view text) {
    MicrophoneKeyMap map;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of(";,", start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view item = text.substr(start, end - start);
        // After the last item this is one past the end of the text, which ends the loop.
        start = end + 1;
        const size_t equals = item.find('=');
        int code = 0, event = 0;
        if (equals == std::string_view::npos || !ParseNumber(item.substr(0, equals), code) ||
            !ParseNumber(item.substr(equals + 1), event))
            continue;
        // Odd numbers belong to releases, so only even ones may be named; the top press 50 leaves
        // 51 for its release.
        if (code <= 0 || code > kMaxKeyCode || event < 0 || event > 50 || event % 2 != 0) continue;
        map[uint16_t(code)] = event;
    }
    return map.empty() ? DefaultMicrophoneKeyMap() : map;
}

// The input layer reports 1 for a press, 0 for a release and 2 for a repeat while the key is held.
// With the default table, code 167 gives 6 when pressed and 7 when let go.
int MicrophoneEventOf(const MicrophoneKeyMap& map, uint16_t code, int value) {
    if (value != 0 && value != 1) return -1;
    const auto it = map.find(code);
    if (it == map.end()) return -1;
    return it->second + (value == 0 ? 1 : 0);
}

std::vector<uint8_t> MicrophoneSound(int which) {
    // Short tones: a rising pair for the start, a falling one for the stop,
    // and a click of a few milliseconds.
    constexpr double kRate = 22050;
    struct SPart {
        double hz, seconds;
    };
    std::vector<SPart> parts;
    if (which == 0) parts = {{880, 0.07}, {1320, 0.07}};
    else if (which == 1) parts = {{1320, 0.1}, {990, 0.1}, {660, 0.12}};
    else parts = {{2000, 0.01}};
    std::vector<uint8_t> samples;
    for (const SPart& part : parts) {
        // The fraction is cut off: the click of 0.01 s has 220 samples out of 220.5.
        const size_t count = size_t(part.seconds * kRate);
        for (size_t i = 0; i < count; ++i) {
            // Each part rises and falls over 60 samples, under 3 ms, so that tones start and end
            // near silence without a crack.
            const double fade = std::min(1.0, std::min(double(i), double(count - i)) / 60.0);
            // Unsigned 8-bit sound rests at 128; a swing of 90 keeps the values between 38 and
            // 218, clear of wrapping round.
            samples.push_back(uint8_t(128 + std::lround(90 * fade * std::sin(2 * M_PI * part.hz * double(i) / kRate))));
        }
    }
    return samples;
}

bool CMicrophoneSounds::Play(const std::string& device, int which) {
    if (!CreateAudioWindow()) return false;
    CAudioStream stream;
    std::string reason;
    // The format has to be the one MicrophoneSound generates: 22,050 Hz, one channel, 8 bits.
    if (!stream.Open(EAudioDirection::Playback, device, SAudioPcmFormat{22050, 1, 8}, GetSafeHwnd(), nullptr, &reason)) {
        LogPerfEvent(("microphone sound not played: " + reason).c_str());
        return false;
    }
    SAudioBuffer buffer;
    buffer.data = MicrophoneSound(which);
    // Cleared before the buffer is added, as the flag left by the previous sound would end the
    // wait at once.
    m_done = false;
    const bool played = stream.Add(&buffer) && PumpDeviceMessages([this] { return m_done; });
    stream.Close();
    // The device's last messages are for this stream only.
    MSG msg;
    // A "done" message left in the queue could otherwise be taken for the end of the next sound.
    while (::PeekMessage(&msg, GetSafeHwnd(), MM_WOM_OPEN, MM_WIM_DATA, PM_REMOVE)) {
    }
    return played;
}

// Runs while Play pumps messages and raises the flag Play waits for.
LRESULT CMicrophoneSounds::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == MM_WOM_DONE) {
        m_done = true;
        return 0;
    }
    if (msg == MM_WOM_OPEN || msg == MM_WOM_CLOSE) return 0;
    return CWndAudio::WindowProc(msg, wParam, lParam);
}

// The application, the device list and the audio control are kept by reference and must outlive
// this object. The state machine is not made here but in EnsureWindow.
CDictationMicrophone::CDictationMicrophone(CQVApp& app, CDictationDevices& devices, CAudioControl& control)
    : m_app(app), m_devices(devices), m_control(control), m_recorder(control) {}

// Input stops first, so that keys cease before their receiver goes. The state machine was given
// this object and m_recorder, so it is destroyed while both are still whole.
CDictationMicrophone::~CDictationMicrophone() {
    m_input.Stop();
    m_devices.SetMicrophone(nullptr);
    m_mike.reset();
}

// The window is created without being shown; it receives the timers and the work queued by the
// input callbacks. m_mike is made together with it, and later calls return early and keep both.
bool CDictationMicrophone::EnsureWindow() {
    if (IsWindow()) return true;
    if (!EnsureClass("CSpeechMikeClass")) return false;
    if (!CreateEx(WS_EX_TOOLWINDOW, "CSpeechMikeClass", "", WS_POPUP, RECT{0, 0, 10, 10}, nullptr)) return false;
    m_mike = std::make_unique<CSpeechMike>(*this, m_recorder, &m_control);
    return true;
}

// Settings are read only while the input is not running, so a changed device list or key table has
// no effect on a running one. No device entries means false and no reading.
bool CDictationMicrophone::InitControl() {
    if (m_input.Running()) return true;
    std::string text;
    m_app.Settings().GetString("Local/Audio/MicrophoneDevices", text, false);
    std::vector<SInputDeviceEntry> entries = ParseInputDeviceEntries(text);
    if (entries.empty()) return false;
    std::string keys;
    m_app.Settings().GetString("Settings/Audio/MicrophoneKeyMap", keys, false);
    // The table is filled before Start, because OnKey looks keys up in it.
    m_keys = ParseMicrophoneKeyMap(keys);
    std::string playback;
    if (m_app.Settings().GetString("Local/Audio/PlaybackDevice", playback, false) && !playback.empty())
        m_playback = playback;
    CInputDevices::SHandlers handlers;
    // The reading thread only queues: the buttons run on this window's thread.
    handlers.key = [this](const SInputKey& key) {
        RunOnWindowThread([this, key] { OnKey(key); });
    };
    handlers.changed = [this] { RunOnWindowThread([this] { OnDevicesChanged(); }); };
    handlers.told = [this](const std::string& what) {
        RunOnWindowThread([this, what] {
            LogPerfEvent(what.c_str());
            // This is the object's own callback, which may be unset; the log line is written
            // either way.
            if (told) told(what);
        });
    };
    return m_input.Start(std::move(entries), std::move(handlers));
}

// Ids become decimal text here, the form in which HandleEvent and FourPositionDevice later compare
// them.
std::vector<SDictationDevice> CDictationMicrophone::Devices() {
    std::vector<SDictationDevice> devices;
    for (const SInputDeviceInfo& info : m_input.Devices())
        devices.push_back({std::to_string(info.id), info.product});
    return devices;
}

// In standby the devices are read and sorted but m_active ends up false, so HandleEvent drops
// their keys. Type "None" returns before touching anything, m_active included.
void CDictationMicrophone::Switch(int type, bool standby) {
    if (type == kSpeechMikeNone) return;  // the acceptance rule then drops every event
    if (!EnsureWindow()) return;
    if (InitControl()) {
        m_devices.ClassifyDevices();
        CloseControl();
    }
    if (!standby && m_input.Running()) {
        m_active = true;
        m_devices.ClassifyDevices();
    }
}

void CDictationMicrophone::OnDevicesChanged() {
    // Only the record list dialog the microphone may have confirmed is
    // closed (with any box over it); any other dialog the reader is in stays.
    if (seams.recordListWindow) m_app.Modal().CloseModalDialogAndOthersOver(seams.recordListWindow());
    // Sorted again because the family lists decide which device is accepted and which has four
    // positions.
    m_devices.ClassifyDevices();
}

void CDictationMicrophone::OnKey(const SInputKey& key) {
    const int event = MicrophoneEventOf(m_keys, key.code, key.value);
    if (event >= 0) HandleEvent(key.device, event);
}

// An event passes only if the microphone is active, its device is accepted for the configured
// type, and its number stands for a button. The type is read for each event, so a changed setting
// counts from the next key without another Switch.
void CDictationMicrophone::HandleEvent(int device, int eventId) {
    if (!m_active) return;
    int type = 0;
    m_app.Settings().GetInt("Settings/Audio/SpeechMikeType", type, false);
    if (!m_devices.AcceptDeviceEvent(std::to_string(device), type)) return;
    // The key table can yield numbers up to 51, so the range is checked before the button is
    // looked up.
    if (eventId < 0 || eventId >= kSpeechMikeEventCount) return;
    const int code = SpeechMikeButtonCode(eventId);
    if (code == kNoButton || !m_mike) return;
    m_mike->HandleButton(device, code);
}

int CDictationMicrophone::Setting(const char* path, int fallback) {
    int32_t value = fallback;
    return m_app.Settings().GetInt(path, value, false) ? value : fallback;
}

bool CDictationMicrophone::ModalOpen() { return m_app.Modal().GetTopModalDialog() != nullptr; }

bool CDictationMicrophone::DocumentWithStudies() {
    IReportWindowHost* host = m_app.ReportWindow().Host();
    std::vector<CDcvStudy*> studies;
    return host && host->CurrentStudies(studies) && !studies.empty();
}

bool CDictationMicrophone::FirstReportOpened() {
    // Reports that arrived after the document finished loading open the
    // first report here, once every study's report is in.
    CReportWindow& reports = m_app.ReportWindow();
    if (!reports.FirstReportDone()) reports.OpenFirstStudyReport();
    // Asked again after the attempt, since the first report may still not be open.
    return reports.FirstReportDone();
}

void CDictationMicrophone::ShowWaitingForReports() {
    if (seams.showWaitingForReports) seams.showWaitingForReports();
    else LogPerfEvent("microphone: the reports are not all in yet");
}

bool CDictationMicrophone::FourPositionDevice(int device) {
    const std::vector<std::string>& list = m_devices.SecondFamily();
    return std::find(list.begin(), list.end(), std::to_string(device)) != list.end();
}

// First family before second; atoi undoes the to_string of Devices.
std::vector<int> CDictationMicrophone::ListedDevices() {
    std::vector<int> devices;
    for (const auto* list : {&m_devices.FirstFamily(), &m_devices.SecondFamily()})
        for (const std::string& id : *list) devices.push_back(std::atoi(id.c_str()));
    return devices;
}

void CDictationMicrophone::SetIndicator(int device, int code) { m_input.SetIndicator(device, code); }

void CDictationMicrophone::PlayClick() { m_sounds.Play(m_playback, 2); }

// Any sound other than kRecordStart plays the stop tones.
void CDictationMicrophone::PlaySound(ESound sound) { m_sounds.Play(m_playback, sound == kRecordStart ? 0 : 1); }

bool CDictationMicrophone::RecordListShowing() { return seams.recordListActive && seams.recordListActive(); }

void CDictationMicrophone::ConfirmRecordList() {
    if (seams.confirmFromMicrophone) seams.confirmFromMicrophone();
}

// Without the seam, 3 lies outside its special answers 0 to 2 and so means the current report
// study.
int CDictationMicrophone::ChooseDictationStudy() { return seams.chooseStudy ? seams.chooseStudy() : 3; }

// With no host there is nothing to object, so recording is allowed; MayDeleteRest answers the
// opposite way and refuses.
bool CDictationMicrophone::CheckAddendumRecording() {
    IReportWindowHost* host = m_app.ReportWindow().Host();
    return !host || host->CheckAddendumRecording();
}

void CDictationMicrophone::StopDictation() { m_app.ReportWindow().StopDictation(); }

bool CDictationMicrophone::MayDeleteRest() {
    IReportWindowHost* host = m_app.ReportWindow().Host();
    // Either of the two bits, 0x4000 or 0x0100, is enough.
    return host && (host->UserRights() & 0x4100u) != 0;
}

// The option is passed on only when the engine control is the usable engine and exists; otherwise
// the call has no effect.
void CDictationMicrophone::SetEngineMicrophoneOption(bool on) {
    IReportWindowHost* host = m_app.ReportWindow().Host();
    if (host && host->UsableSpeechEngine() == kSpeechEngineControl && host->HasEngineControl())
        host->SetEngineMicrophoneOption(on);
}

bool CDictationMicrophone::Closing() { return m_app.IsClosing(); }

// A steady clock, so intervals stay right when the system time is changed; the value is no time of
// day.
int64_t CDictationMicrophone::NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// No callback is given, so the tick arrives as a message to this window and reaches the state
// machine through OnTimer. The window must exist by then.
void CDictationMicrophone::StartTimer(int id, int milliseconds) {
    ::SetTimer(GetSafeHwnd(), UINT_PTR(id), UINT(milliseconds), nullptr);
}

void CDictationMicrophone::KillTimer(int id) { ::KillTimer(GetSafeHwnd(), UINT_PTR(id)); }

void CDictationMicrophone::OnTimer(UINT_PTR id) {
    if (m_mike) m_mike->OnTimer(int(id));
}
