/*
 * Starts, prepares and closes an in-process speech engine and carries its dictated text into the
 * report page. InitDragonEngine follows the settings: it creates and registers the engine, then
 * opens the configured speaker. CheckSpeaker, run from there or from the engine's speaker event,
 * leads to PrepareSpeaker, which builds the microphone and, at once or after a timer, the custom
 * dictation and listen mode. Text events then pass through FocusedPage, gated by
 * m_dictationToReport. Flags record which engine objects exist, so that closing releases just
 * those, from dictation and microphone to speaker and engine.
 */
#include "reports/dictation/SpeechEngineControl.h"

#include <cstdio>

namespace {

constexpr const char* kEngineCaption = "Nuance Dragon";

std::string WithStatus(const std::string& text, EngineStatus status) {
    if (status == 0) return text;
    char code[32];
    // The mask keeps 32 bits where long is wider, so kEngineFailed is appended as " - 0X80004005".
    std::snprintf(code, sizeof code, " - %#0lX", static_cast<unsigned long>(status) & 0xFFFFFFFFul);
    return text + code;
}

// Fills in the first "%s" by plain text replacement, so a percent sign inside the name is never
// read as a format.
std::string Replace(std::string text, const std::string& name) {
    const size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, name);
    return text;
}

// Characters as the page counts them (UTF-16 units): what the engine's
// positions mean.
int PageLength(const std::string& text) {
    int units = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // UTF-8 continuation bytes add nothing; their lead byte has already counted the character.
        if ((c & 0xC0) == 0x80) continue;
        // Lead bytes from 0xF0 start four-byte sequences, which take a surrogate pair in UTF-16.
        // "aé😀" is 7 bytes but 1 + 1 + 2 = 4 units.
        units += c >= 0xF0 ? 2 : 1;
    }
    return units;
}

}  // namespace

CSpeechEngineControl::~CSpeechEngineControl() {
    // The timer's callback captures this object, so a pending one must not outlive it.
    if (m_preparePending) m_host.KillTimer();
}

void CSpeechEngineControl::ShowEngineError(const std::string& text, EngineStatus status) {
    m_host.ShowMessage(WithStatus(text, status), kEngineCaption);
}

// Makes the engine once; later calls return at once while m_engine is set. Each round tries twice
// without a word before asking the reader, so one "yes" allows up to four attempts. Only success
// or a "no" ends the loop.
bool CSpeechEngineControl::CreateEngineControl() {
    if (m_engine) return true;
    for (;;) {
        EngineStatus status = kEngineOk;
        for (int attempt = 0; attempt < 2; ++attempt) {
            status = m_objects.CreateEngine(m_host.InstalledVersion());
            if (status == kEngineOk) {
                m_engine = true;
                return true;
            }
        }
        char text[160];
        std::snprintf(text, sizeof text, "Couldn't initialize Dragon Engine - %#0lX.\nDo you want to retry?",
                      static_cast<unsigned long>(status) & 0xFFFFFFFFul);
        if (!m_host.Ask(text, kEngineCaption, ISpeechEngineHost::EAsk::YesNo)) return false;
    }
}

bool CSpeechEngineControl::RegisterEngineControl() {
    if (!CreateEngineControl()) return false;
    if (const EngineStatus status = m_objects.RegisterEngine(4); status != kEngineOk) {
        ShowEngineError("DgnEngineControl::Register failed", status);
        return false;
    }
    // Advising comes after registering; m_engineEvents remembers the success so that
    // CloseSpeechEngine unadvises only a sink that was advised.
    if (const EngineStatus status = m_objects.AdviseEngineEvents(this); status != kEngineOk) {
        ShowEngineError("EngineControlEvents::DispEventAdvise failed", status);
        m_engineEvents = false;
        return false;
    }
    m_engineEvents = true;
    return true;
}

// The comparison is exact, case included. A failed listing is shown and answers false, just like
// an unknown name.
bool CSpeechEngineControl::IsSpeakerDefined(const std::string& name) {
    std::vector<std::string> speakers;
    if (const EngineStatus status = m_objects.Speakers(speakers); status != kEngineOk) {
        ShowEngineError("IDgnEngine::get_Speakers failed", status);
        return false;
    }
    for (const std::string& speaker : speakers)
        if (speaker == name) return true;
    return false;
}

// Refreshes m_speakerOpen from the engine as a side effect: a failed query or an empty name means
// no speaker is open. True says only that a speaker is open; its shortcomings are returned as bits
// in `problems`.
bool CSpeechEngineControl::GetSpeaker(std::string& name, bool check, int& problems) {
    problems = 0;
    if (!m_engine) return false;
    std::string current;
    if (m_objects.CurrentSpeaker(current) != kEngineOk || current.empty()) {
        name.clear();
        m_speakerOpen = false;
        return false;
    }
    m_speakerOpen = true;
    name = current;
    if (check) {
        bool wizard = false, calibrated = false;
        int trained = 0;
        // When readiness can't be read, `problems` stays 0 and the speaker is not reported as
        // unready.
        if (m_objects.SpeakerReadiness(wizard, calibrated, trained) == kEngineOk) {
            if (trained <= 0) problems |= kSpeakerNotTrained;
            if (!calibrated) problems |= kSpeakerNotCalibrated;
            if (!wizard) problems |= kSpeakerNeedsAudioWizard;
        }
    }
    return true;
}

// Returns 1 only when the named speaker was already the current one. A successful selection
// returns 0 too, since the check that follows it comes through the engine's speaker event, not
// through the caller.
int CSpeechEngineControl::OpenSpeaker(const std::string& name) {
    if (!m_engine) return 0;
    std::string current;
    if (m_objects.CurrentSpeaker(current) != kEngineOk || current.empty()) {
        m_speakerOpen = false;
    } else {
        m_speakerOpen = true;
        if (current == name) return 1;
    }
    if (IsSpeakerDefined(name)) {
        if (const EngineStatus status = m_objects.SelectSpeaker(name); status != kEngineOk)
            ShowEngineError("put_Speaker failed", status);
        else
            m_speakerSetByViewer = true;
        return 0;
    }
    const std::string question = Replace(
        "    Dragon user '%s' does not exist on this workstation.\n\n    Click OK to open another Dragon user or "
        "create a new one\n\n",
        name);
    if (m_host.Ask(question, kEngineCaption, ISpeechEngineHost::EAsk::OkCancel)) ShowDragonDialog(7, true);
    return 0;
}

// The bits are tested one by one, so they combine: 5 is 1 + 4 and lists "is not trained" and
// "needs to run the Audio Wizard".
std::string CSpeechEngineControl::SpeakerProblemText(const std::string& speaker, int problems) {
    std::string text = Replace("Speaker '%s'\n", speaker);
    if (problems & kSpeakerNotTrained) text += "\n- is not trained\n";
    if (problems & kSpeakerNotCalibrated) text += "\n- is not calibrated\n";
    if (problems & kSpeakerNeedsAudioWizard) text += "\n- needs to run the Audio Wizard\n";
    return text;
}

// Takes in whichever speaker the engine now has: offers to store the name as default, reports
// readiness problems, and starts the preparation if one is due. Problems are only told; they don't
// hold the preparation back.
void CSpeechEngineControl::CheckSpeaker() {
    if (!m_host.EngineUsable()) return;
    std::string name;
    int problems = 0;
    if (!GetSpeaker(name, false, problems)) {
        // Having no speaker is expected while one is being closed or before the first has been set
        // up, so nothing is shown then.
        if (!m_closingSpeaker && !m_speakerSetupPending) ShowEngineError("Speaker error\n", 0);
        return;
    }
    m_currentSpeaker = name;
    if (name != m_host.ConfiguredUser()) {
        const std::string question = Replace(
            "    Would you like to set '%s' as the default\n    speech reognition user name in your profile\n", name);
        if (m_host.Ask(question, kEngineCaption, ISpeechEngineHost::EAsk::YesNo)) m_host.StoreConfiguredUser(name);
    }
    // The speaker is read again because the question above may have stayed open while the engine's
    // speaker changed.
    if (!GetSpeaker(name, true, problems)) return;
    if (problems) m_host.ShowMessage(SpeakerProblemText(name, problems), kEngineCaption);
    if (m_speakerSetupPending) {
        // Cleared first, so a further speaker check doesn't prepare again until CloseSpeaker or
        // CloseSpeechEngine sets it.
        m_speakerSetupPending = false;
        PrepareSpeaker();
    }
}

// Resets the compatibility modules, makes the microphone if needed, and ends in FinishPrepare.
// With engine, microphone and speaker present that happens later, from the timer: true then means
// only that the preparation has begun, and `prepared` gets the real result. Otherwise it finishes
// at once and returns the result itself.
bool CSpeechEngineControl::PrepareSpeaker() {
    if (m_preparePending) return true;  // a preparation runs already
    // Version 8 gets module 8 a second time in place of 9, so 9 is never passed to it.
    std::vector<int> modules{0, 1, 2, 3, 4, 5, 6, 7, 8, m_host.InstalledVersion() == 8 ? 8 : 9};
    for (int module : modules)
        if (m_objects.SetCompatibilityModule(module, 0, false) != kEngineOk)
            m_host.ShowMessage("Failed to dgncompmoduleAll", kEngineCaption);
    // The order matters: modules are all switched off first, then 8 and 0 on. Only a failure of 8
    // stops the preparation; the others are just reported.
    if (const EngineStatus status = m_objects.SetCompatibilityModule(8, 0, true); status != kEngineOk) {
        ShowEngineError("Failed to load mycommands compatibility module", status);
        return false;
    }
    if (m_objects.SetCompatibilityModule(0, 0, true) != kEngineOk)
        m_host.ShowMessage("Failed to dgncompmoduleAll", kEngineCaption);
    if (!m_microphone) {
        if (m_objects.CreateMicrophone() != kEngineOk) {
            m_host.ShowMessage("Couldn't create a DgnMicBtn", kEngineCaption);
            return false;
        }
        m_microphone = true;
        if (m_objects.RegisterMicrophone(0) != kEngineOk)
            m_host.ShowMessage("Couldn't register DgnMicrophone", kEngineCaption);
    }
    // Keeps dictated text away from the page until SetListenMode decides again.
    m_dictationToReport = false;
    if (m_engine && m_microphone && m_speakerOpen) {
        int state = 0;
        if (m_objects.MicState(state) != kEngineOk || state != kMicOn) m_objects.SetMicState(kMicOn);
        // The engine takes its microphone in while it stays on; a timer
        // ends that, so the interface is never held meanwhile.
        m_preparePending = true;
        m_host.StartTimer(kPrepareMicMs, [this] {
            // Cleared before FinishPrepare and `prepared` run, so that a callback may start a new
            // preparation.
            m_preparePending = false;
            int now = 0;
            if (m_objects.MicState(now) == kEngineOk && now == kMicOn) m_objects.SetMicState(kMicOff);
            const bool done = FinishPrepare();
            if (prepared) prepared(done);
        });
        return true;
    }
    const bool done = FinishPrepare();
    if (prepared) prepared(done);
    return done;
}

bool CSpeechEngineControl::FinishPrepare() {
    // Dictation must be set up first: SetListenMode ignores calls until the script commands exist.
    const bool ready = SetUpCustomDictation();
    SetListenMode(m_host.ListenCommand());
    return ready;
}

bool CSpeechEngineControl::SetUpCustomDictation() {
    if (!m_engine || !m_speakerOpen) return false;
    if (m_dictationEvents) return true;
    // Set before anything is created, because TearDownCustomDictation returns early without it;
    // parts made before a failed step are thus still released there.
    m_dictationEvents = true;
    auto fail = [this](const char* text, EngineStatus status) {
        ShowEngineError(text, status);
        return false;
    };
    if (const EngineStatus s = m_objects.CreateDictation(); s != kEngineOk)
        return fail("Couldn't create a DgnDictCustom", s);
    m_dictation = true;
    if (const EngineStatus s = m_objects.RegisterDictation(0); s != kEngineOk)
        return fail("IDgnCustomDictation::Register() failed", s);
    if (const EngineStatus s = m_objects.AdviseDictationEvents(this); s != kEngineOk)
        return fail("IDgnCustomDictation::DispEventAdvise failed", s);
    // Recorded apart from m_dictation, since a failure between the two leaves an object to release
    // but no sink to unadvise.
    m_dictationAdvised = true;
    if (const EngineStatus s = m_objects.SetActivateWindow(0); s != kEngineOk)
        return fail("IDgnCustomDictation::put_hWndActivate() failed", s);
    if (const EngineStatus s = m_objects.SetDictationActive(true); s != kEngineOk)
        return fail("IDgnCustomDictation::put_Active failed", s);
    if (const EngineStatus s = m_objects.CreateCommands(); s != kEngineOk)
        return fail("Couldn't create a DgnDictCustom", s);
    m_commands = true;
    if (const EngineStatus s = m_objects.RegisterCommands("", 0); s != kEngineOk)
        return fail("Couldn't create a DgnDictCustom", s);
    return true;
}

// Undoes the setup in whatever state it was left, including a preparation still waiting on its
// timer; `prepared` isn't called for one cancelled here.
void CSpeechEngineControl::TearDownCustomDictation() {
    if (m_preparePending) {
        m_host.KillTimer();
        m_preparePending = false;
    }
    if (m_engine && m_microphone && m_speakerOpen) {
        int state = 0;
        if (m_objects.MicState(state) == kEngineOk && state == kMicOn) m_objects.SetMicState(kMicOff);
    }
    if (!m_dictationEvents) return;
    // The sink goes before the objects it listens to are released.
    if (m_dictationAdvised) m_objects.UnadviseDictationEvents();
    m_dictationAdvised = false;
    if (m_commands) m_objects.ReleaseCommands();
    if (m_dictation) m_objects.ReleaseDictation();
    m_commands = m_dictation = m_dictationEvents = false;
}

void CSpeechEngineControl::SetListenMode(int mode) {
    // A mode outside 0 to 2, or one set before the commands exist, changes nothing, and
    // m_listenMode keeps its former value.
    if (!m_commands || mode < kListenNever || mode > kListenAlways) return;
    switch (mode) {
    case kListenNever:
        m_dictationToReport = true;
        m_objects.ExecuteScript("SetRecognitionMode 1");
        SetMicrophoneOn(false);
        break;
    case kListenWhileDictating:
        m_dictationToReport = true;
        m_objects.ExecuteScript("SetRecognitionMode 0");
        SetMicrophoneOn(true);
        // The microphone is on but idle between dictations; SetSpeechEngineMicrophone wakes it
        // when dictation starts.
        SetMicrophoneIdle(true);
        break;
    default:
        m_dictationToReport = false;
        m_objects.ExecuteScript("SetRecognitionMode 0");
        SetMicrophoneOn(true);
        break;
    }
    m_listenMode = mode;
}

// What switching means depends on the listen mode: while dictating, the microphone itself wakes or
// idles; when always listening, it stays on and only the route to the report changes. In the other
// modes nothing is done and the answer is still true.
bool CSpeechEngineControl::SetSpeechEngineMicrophone(bool on) {
    if (m_listenMode == kListenWhileDictating) {
        if (m_engine) {
            // The interface goes on while the engine is busy, for a while:
            // an engine that stays busy is left as it is.
            const int64_t since = m_host.NowMs();
            bool busy = false;
            // A failed Busy call ends the wait as if the engine were free. Messages are pumped
            // between polls, so other calls into this object can happen meanwhile.
            while (m_objects.Busy(busy) == kEngineOk && busy) {
                if (m_host.NowMs() - since >= kBusyWaitMs) {
                    m_host.Log(std::string("speech engine busy for 2 s: its microphone was not switched ") +
                               (on ? "on" : "off"));
                    return false;
                }
                m_host.PumpFor(10);
            }
        }
        if (on) {
            SetMicrophoneOn(true);
            SetMicrophoneIdle(false);
        } else {
            SetMicrophoneIdle(true);
        }
    } else if (m_listenMode == kListenAlways) {
        m_dictationToReport = on;
    }
    return true;
}

bool CSpeechEngineControl::SetMicrophoneOn(bool on) {
    if (!m_engine || !m_microphone || !m_speakerOpen) return false;
    int state = 0;
    // Any state but kMicOn counts as off here. If the state can't be read, it is set regardless.
    if (m_objects.MicState(state) == kEngineOk && (state == kMicOn) == on) return true;
    return m_objects.SetMicState(on ? kMicOn : kMicOff) == kEngineOk;
}

bool CSpeechEngineControl::SetMicrophoneIdle(bool idle) {
    if (!m_engine || !m_microphone || !m_speakerOpen) return false;
    bool now = false;
    // Skips the call when the microphone is already as asked; an unreadable idle state leads to
    // setting it.
    if (m_objects.MicIdle(now) == kEngineOk && now == idle) return true;
    return m_objects.SetMicState(idle ? kMicIdle : kMicActive) == kEngineOk;
}

bool CSpeechEngineControl::SetMicrophoneOption(bool value) {
    if (!m_engine || !m_microphone || !m_speakerOpen) return false;
    return m_objects.SetMicOption(1, value) == kEngineOk;
}

std::string CSpeechEngineControl::DialogStatusText(int status) {
    switch (status) {
    case kDialogOtherUp: return "Cannot display dialog because another dialog is up.";
    case kDialogNoSpeaker: return "Cannot display dialog because speaker is not selected or trained.";
    case kDialogNotSupported: return "Dialog is not supported.";
    default: return "Unknown error while showing the dialog";
    }
}

bool CSpeechEngineControl::ShowDragonDialog(int dialog, bool markOpen) {
    if (!m_engine) return false;
    if (m_dialogOpen)
        m_host.ShowMessage("Cannot open a second Dragon dialog box when one is already open.", kEngineCaption);
    int status = 0;
    // The engine is asked first whether the dialog can be shown, so the reader gets a specific
    // reason instead of a bare status.
    if (const EngineStatus s = m_objects.DialogStatus(dialog, status); s != kEngineOk) {
        m_host.ShowMessage(WithStatus("IDgnEngine::DlgStatusGet failed", s), kEngineCaption);
        return false;
    }
    if (status != kDialogFree) {
        m_host.ShowMessage(DialogStatusText(status), kEngineCaption);
        return false;
    }
    if (const EngineStatus s = m_objects.ShowDialog(dialog); s != kEngineOk) {
        m_host.ShowMessage(WithStatus("IDgnEngine::DlgShow failed", s), kEngineCaption);
        return false;
    }
    // Marked only after the dialog really opened, and only for callers that expect its closing to
    // be reported.
    if (markOpen) m_dialogOpen = true;
    return true;
}

void CSpeechEngineControl::RunMenuDialog(int dialog, bool markOpen) {
    if (dialog < 0) {
        CloseSpeaker();
        return;
    }
    ShowDragonDialog(dialog, markOpen);
    // "Roaming User Options" and "Manage Users" never report their end.
    if (dialog == 54 || dialog == 37) m_dialogOpen = false;
}

void CSpeechEngineControl::OnDialogClosed() {
    if (m_host.EngineUsable()) m_dialogOpen = false;
}

void CSpeechEngineControl::OnSpeakerCheck() { CheckSpeaker(); }

// Takes down dictation and microphone before the speaker they work with, and leaves the engine
// itself running so that another speaker can be opened.
void CSpeechEngineControl::CloseSpeaker() {
    if (!m_engine || !m_speakerOpen) return;
    TearDownCustomDictation();
    if (m_microphone) {
        m_objects.UnregisterMicrophone();
        m_objects.ReleaseMicrophone();
        m_microphone = false;
    }
    if (m_objects.SetCompatibilityModule(0, -1, false) != kEngineOk)
        m_host.ShowMessage("Failed to put_CompatibilityModule dgncompmoduleAll, -1, false", kEngineCaption);
    if (m_speakerSetByViewer) {
        // Speaker events raised during the close reach CheckSpeaker, which this flag keeps from
        // reporting a missing speaker.
        m_closingSpeaker = true;
        if (m_objects.CloseSpeaker() != kEngineOk) m_host.ShowMessage("Failed to close speaker", kEngineCaption);
    }
    m_speakerOpen = false;
    m_speakerSetByViewer = false;
    // The next speaker found by CheckSpeaker gets a full preparation again.
    m_speakerSetupPending = true;
    m_closingSpeaker = false;
}

void CSpeechEngineControl::CloseSpeechEngine() {
    if (!m_engine) return;
    m_firstCheckPending = true;
    // Called here as well because CloseSpeaker does nothing when no speaker is open, and dictation
    // parts could remain. The microphone is checked again below for the same reason.
    TearDownCustomDictation();
    CloseSpeaker();
    if (m_engineEvents) m_objects.UnadviseEngineEvents();
    m_engineEvents = false;
    if (m_microphone) {
        m_objects.UnregisterMicrophone();
        m_objects.ReleaseMicrophone();
        m_microphone = false;
    }
    m_objects.ReleaseEngine();
    m_engine = false;
    m_speakerOpen = m_speakerSetByViewer = false;
    m_speakerSetupPending = true;
    m_dialogOpen = false;
    m_dictationToReport = false;
}

void CSpeechEngineControl::InitDragonEngine() {
    // m_starting stops a second start from running inside the first, for instance while a question
    // is on screen.
    if (m_host.EngineUsable() && !m_starting) {
        m_starting = true;
        bool told = false;
        if (!m_engine) {
            told = true;
            if (notify) notify("Initializing Nuance Dragon.\nPlease wait.");
            m_host.Log("Initializing Dragon engine...");
            const bool ok = RegisterEngineControl();
            m_host.Log(ok ? "Dragon engine initialized successfully" : "Failed to initialize Dragon engine");
        }
        if (m_engine) {
            const int opened = OpenSpeaker(m_host.ConfiguredUser());
            // Result 1 means the speaker was open before, so no selection happened that would
            // bring a speaker event; the first check is therefore made directly.
            if (m_firstCheckPending && opened == 1) {
                if (!m_speakerSetByViewer) CheckSpeaker();
                m_firstCheckPending = false;
            }
        }
        if (told && notify) notify(m_engine ? "Nuance Dragon initialized." : "Failed to initialize Nuance Dragon.");
        m_starting = false;
    } else if (!m_host.EngineUsable() && m_engine) {
        m_host.Log("Dragon deinitialized");
        CloseSpeechEngine();
    }
}

void CSpeechEngineControl::ReconnectDragon() {
    m_host.Log("Reinitializing Dragon...");
    // Closing first resets the flags, so that InitDragonEngine creates the engine anew rather than
    // keeping the old one. If the engine is no longer usable, it stays closed.
    if (m_engine) CloseSpeechEngine();
    InitDragonEngine();
}

// The gate for both text events: a page is returned only with a non-empty field name, and null
// means the engine's text has no place to go.
IDictatedPage* CSpeechEngineControl::FocusedPage(std::string& field) {
    field.clear();
    if (!m_dictationToReport || m_host.Closing()) return nullptr;
    IDictatedPage* page = m_host.DictationPage();
    if (!page) return nullptr;
    field = page->FocusedFieldName();
    return field.empty() ? nullptr : page;
}

void CSpeechEngineControl::OnTextRequest(STextRequestResults& results) {
    // Set before the early return, so a request without a focused field is also marked handled,
    // with `filled` left as it was.
    results.handled = -1;
    std::string field;
    IDictatedPage* page = FocusedPage(field);
    if (!page) return;
    const int start = page->SelectionStart(field);
    const int end = page->SelectionEnd(field);
    const std::string text = page->FieldContent(field);
    results.first = 0;
    results.second = -1;
    results.text = text;
    results.selectionStart = start;
    // The engine takes a length where the page gives an end: a selection from 3 to 7 is sent as
    // start 3, length 4.
    results.selectionLength = end - start;
    results.sixth = 0;
    // Counted in UTF-16 units, not bytes, to agree with the positions.
    results.textLength = PageLength(text);
    results.filled = true;
}

void CSpeechEngineControl::OnTextChange(int start, int count, const std::string& text, int selectionStart,
                                        int selectionLength) {
    // In state 1 the change is first taken back on the engine's side; it still goes on to the page
    // below.
    if (m_dictationState == 1 && m_dictation) m_objects.TakeBackTextChange(start, count, text);
    std::string field;
    IDictatedPage* page = FocusedPage(field);
    if (!page) return;
    // The page's single call is preferred. If it refuses, the same edit is made in three steps:
    // select the old range, replace it, then set the final selection. With start 5 and count 3,
    // the range replaced is 5 to 8.
    if (page->UpdateSelection(field, start, count, text, selectionStart, selectionLength)) return;
    page->SetSelection(field, start, start + count);
    page->ReplaceSelection(field, text);
    // Must come last, since its positions refer to the text after the replacement.
    page->SetSelection(field, selectionStart, selectionStart + selectionLength);
}

void CSpeechEngineControl::OnDictationState(int state) { m_dictationState = state; }
