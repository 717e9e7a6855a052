// The in-process speech engine's control over an engine that writes down
// what it was asked and a host on a driven clock: speakers, readiness,
// dialogs, listen modes, the microphone around dictation and the exchange
// of dictated text with the report page's focused field.

#include "reports/dictation/SpeechEngineControl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace speechenginecontroltest {

// Drives a CSpeechEngineControl through start-up, events, dialogs and dictation with both of its
// neighbours replaced by recorders. A Rig owns the engine, the host and the control built over
// them; a test sets the fakes' plain fields, calls the control or one of its event entries, then
// reads the logs, messages and switched state. Nothing runs by itself: the clock moves when the
// control pumps or when a test runs the stored timer, so a preparation waiting on that timer ends
// only if the test lets it. Fields must be set before the step that reads them.
struct FakeEngine final : ISpeechEngineObjects {
    std::vector<std::string> calls;
    std::vector<std::string> speakers{"anna", "ben"};
    // Empty stands for no current speaker. SelectSpeaker fills it on success and CloseSpeaker
    // empties it; tests also write it directly to play a choice made in the engine itself.
    std::string current;
    // True means the step is done: with both true and trained at 1 the control finds nothing to
    // tell about the speaker.
    bool wizard = true, calibrated = true;
    int trained = 1;
    int dialogStatus = 0;
    // On/off and idling are kept in two fields, so "on, then idle" reads as micState kMicOn
    // together with micIdle true.
    int micState = kMicOff;
    bool micIdle = false;
    bool busyForever = false;
    int busyReads = 0;
    int busyReadsLeft = 0;  // reads that answer busy before it clears
    int failBusyAfter = 0;  // reads after which the busy reading fails (0: never)
    // The key is the whole logged text with its arguments, so "module 8,0,on" can fail while
    // "module 8,0,off" still succeeds.
    std::map<std::string, EngineStatus> failing;  // call name → status
    std::vector<std::pair<int, bool>> modules;

    // The call is logged before its planned status is looked up, so a failing call counts as made
    // and a retry shows up as a second entry. A call with no entry in failing succeeds.
    EngineStatus Did(const std::string& call) {
        calls.push_back(call);
        auto it = failing.find(call);
        return it == failing.end() ? kEngineOk : it->second;
    }
    EngineStatus CreateEngine(int version) override { return Did("create engine " + std::to_string(version)); }
    // The release and unadvise calls return nothing, so the status from Did is dropped and an
    // entry in failing has no effect on them.
    void ReleaseEngine() override { Did("release engine"); }
    EngineStatus RegisterEngine(int flags) override { return Did("register engine " + std::to_string(flags)); }
    // The events pointer is not kept. The engine's events reach the control only where a test
    // calls OnSpeakerCheck, OnDialogClosed, OnTextChange and the like itself.
    EngineStatus AdviseEngineEvents(ISpeechEngineEvents*) override { return Did("advise engine"); }
    void UnadviseEngineEvents() override { Did("unadvise engine"); }
    EngineStatus Speakers(std::vector<std::string>& names) override {
        // The names are handed over before the status is known, so a planned failure still leaves
        // the list filled.
        names = speakers;
        return Did("speakers");
    }
    // Plain reads such as this one, Busy and MicState stay out of the log. That lets a test
    // compare calls.size() before and after a step to show that nothing was switched.
    EngineStatus CurrentSpeaker(std::string& name) override {
        name = current;
        return kEngineOk;
    }
    EngineStatus SelectSpeaker(const std::string& name) override {
        const EngineStatus s = Did("select " + name);
        // A failed selection leaves the former speaker current. A successful one raises no event,
        // so the test has to play the engine's answer.
        if (s == kEngineOk) current = name;
        return s;
    }
    EngineStatus SpeakerReadiness(bool& w, bool& c, int& t) override {
        w = wizard, c = calibrated, t = trained;
        return kEngineOk;
    }
    // There are two separate results: the returned status says whether the question could be
    // asked, and dialogStatus is the answer, where 0 means the dialog may be shown.
    EngineStatus DialogStatus(int dialog, int& status) override {
        status = dialogStatus;
        return Did("dialog status " + std::to_string(dialog));
    }
    EngineStatus ShowDialog(int dialog) override { return Did("show dialog " + std::to_string(dialog)); }
    EngineStatus SetCompatibilityModule(int module, int value, bool on) override {
        // Only calls with value 0 enter the short list the tests compare; calls with other values
        // are found in the log alone.
        if (value == 0) modules.emplace_back(module, on);
        return Did("module " + std::to_string(module) + "," + std::to_string(value) + "," + (on ? "on" : "off"));
    }
    EngineStatus CloseSpeaker() override {
        current.clear();
        return Did("close speaker");
    }
    EngineStatus Busy(bool& busy) override {
        ++busyReads;
        // A failing read leaves the caller's flag unwritten, so the caller must go by the status.
        // With failBusyAfter at 0 the first operand is false and the reading never fails.
        if (failBusyAfter && busyReads > failBusyAfter) return kEngineFailed;
        // With busyReadsLeft at 5, five reads answer busy and the sixth answers free. The counter
        // then runs below zero, which still reads as free; busyForever decides first and leaves
        // the counter alone.
        busy = busyForever || busyReadsLeft-- > 0;
        return kEngineOk;
    }
    EngineStatus CreateMicrophone() override { return Did("create mic"); }
    void ReleaseMicrophone() override { Did("release mic"); }
    EngineStatus RegisterMicrophone(int) override { return Did("register mic"); }
    void UnregisterMicrophone() override { Did("unregister mic"); }
    EngineStatus MicState(int& state) override {
        state = micState;
        return kEngineOk;
    }
    EngineStatus SetMicState(int state) override {
        // On and off move only micState, idle and active move only micIdle. Switching off
        // therefore keeps the last micIdle value, and idling keeps the microphone on.
        if (state == kMicOn || state == kMicOff) micState = state;
        if (state == kMicIdle || state == kMicActive) micIdle = state == kMicIdle;
        return Did("mic " + std::to_string(state));
    }
    EngineStatus MicIdle(bool& idle) override {
        idle = micIdle;
        return kEngineOk;
    }
    EngineStatus SetMicOption(int option, bool value) override {
        return Did("mic option " + std::to_string(option) + (value ? " true" : " false"));
    }
    EngineStatus CreateDictation() override { return Did("create dictation"); }
    void ReleaseDictation() override { Did("release dictation"); }
    EngineStatus RegisterDictation(int) override { return Did("register dictation"); }
    EngineStatus AdviseDictationEvents(IDictationEvents*) override { return Did("advise dictation"); }
    void UnadviseDictationEvents() override { Did("unadvise dictation"); }
    EngineStatus SetActivateWindow(intptr_t) override { return Did("activate window"); }
    EngineStatus SetDictationActive(bool) override { return Did("dictation active"); }
    EngineStatus TakeBackTextChange(int start, int count, const std::string& text) override {
        return Did("take back " + std::to_string(start) + "," + std::to_string(count) + "," + text);
    }
    EngineStatus CreateCommands() override { return Did("create commands"); }
    void ReleaseCommands() override { Did("release commands"); }
    EngineStatus RegisterCommands(const std::string&, int) override { return Did("register commands"); }
    EngineStatus ExecuteScript(const std::string& script) override { return Did("script " + script); }

    // Matches the whole text anywhere in the log and says nothing about order or number. A test
    // that asks about a later phase must clear calls first.
    bool Called(const std::string& call) const {
        for (const std::string& c : calls)
            if (c == call) return true;
        return false;
    }
};

// The page answers from fixed fields and ignores the field name it is given. Changes are only
// written down: content and selection stay as they were, so a second request sees the same text.
struct FakePage final : IDictatedPage {
    std::string field = "impression";
    std::string content = "no acute";
    // The end is exclusive: in "no acute" the range 3 to 8 covers "acute", five characters.
    int selStart = 3, selEnd = 8;
    // False plays a page that cannot take a change in one call, which sends the control to the
    // select and replace calls.
    bool updateWorks = true;
    std::vector<std::string> calls;
    std::string FocusedFieldName() override { return field; }
    int SelectionStart(const std::string&) override { return selStart; }
    int SelectionEnd(const std::string&) override { return selEnd; }
    std::string FieldContent(const std::string&) override { return content; }
    bool UpdateSelection(const std::string& f, int start, int count, const std::string& text, int ss,
                         int sl) override {
        // Logged before the answer is given, so a refused update still stands first in the list of
        // calls.
        calls.push_back("update " + f + " " + std::to_string(start) + "," + std::to_string(count) + "," + text + "," +
                        std::to_string(ss) + "," + std::to_string(sl));
        return updateWorks;
    }
    void SetSelection(const std::string& f, int start, int end) override {
        // The dash marks a start and an end, while the update above writes start and count with a
        // comma: 3-8 and 3,5 are the same range.
        calls.push_back("select " + f + " " + std::to_string(start) + "-" + std::to_string(end));
    }
    void ReplaceSelection(const std::string& f, const std::string& text) override {
        calls.push_back("replace " + f + " " + text);
    }
};

struct FakeHost final : ISpeechEngineHost {
    bool usable = true;
    int version = 10;
    std::string user = "anna";
    std::string stored;
    int listen = kListenWhileDictating;
    std::vector<std::string> messages, questions, logs;
    // Questions are answered No unless a test says otherwise, so an unexpected one is recorded
    // without setting off what Yes would do.
    bool answer = false;
    FakePage page;
    bool withPage = true;
    int64_t now = 0;
    int timerMs = 0;
    std::function<void()> timer;
    // Counts only the time spent in PumpFor. The clock in now also moves when a timer runs, so it
    // could not tell whether the control had waited inside a call.
    int64_t pumped = 0;

    bool EngineUsable() override { return usable; }
    int InstalledVersion() override { return version; }
    std::string ConfiguredUser() override { return user; }
    // Kept apart from user, so ConfiguredUser goes on giving the old name and a test can see
    // whether anything was stored at all.
    void StoreConfiguredUser(const std::string& name) override { stored = name; }
    int ListenCommand() override { return listen; }
    void ShowMessage(const std::string& text, const std::string& caption) override {
        messages.push_back(caption + ": " + text);
    }
    bool Ask(const std::string& text, const std::string& caption, EAsk) override {
        questions.push_back(caption + ": " + text);
        return answer;
    }
    IDictatedPage* DictationPage() override { return withPage ? &page : nullptr; }
    bool Closing() override { return false; }
    // There is room for one timer: starting another replaces the callback and the delay of the
    // first. The callback is held here until RunTimer or KillTimer.
    void StartTimer(int ms, std::function<void()> done) override {
        timerMs = ms;
        timer = std::move(done);
    }
    void KillTimer() override {
        timer = nullptr;
        timerMs = 0;
    }
    int64_t NowMs() override { return now; }
    void PumpFor(int ms) override {
        // Moves the clock but never runs the stored timer, even when its delay has passed; only
        // RunTimer does that.
        now += ms;
        pumped += ms;
    }
    void Log(const std::string& line) override { logs.push_back(line); }
    // Lets the one-shot timer run, as the interface's loop would.
    void RunTimer() {
        // A failed ASSERT leaves only this helper, not the calling test; it keeps an empty
        // function from being called.
        ASSERT_TRUE(timer) << "a timer is armed";
        now += timerMs;
        // The callback is taken out before it runs, so that a timer it arms itself is not wiped
        // out afterwards. The explicit reset is needed because a moved-from std::function may
        // still hold something.
        auto done = std::move(timer);
        timer = nullptr;
        done();
    }
};

struct Rig {
    FakeEngine engine;
    FakeHost host;
    // Declared last because it is built over references to the two fakes: members are constructed
    // in order and destroyed in reverse, so both fakes outlive the control.
    CSpeechEngineControl control{engine, host};

    // Started with the configured speaker current, the preparation run to
    // its end.
    void StartPrepared() {
        // With the configured speaker already current, the start-up neither selects one nor asks a
        // question and goes straight on to the preparation.
        engine.current = host.user;
        control.InitDragonEngine();
        // The check lets this helper serve tests whose preparation stops before a timer is armed,
        // since RunTimer asserts that there is one.
        if (host.timer) host.RunTimer();
    }
};

TEST(SpeechEngineControl, StartUpWithTheConfiguredSpeakerCurrentChecksAndPreparesItWithoutHoldingTheInterface) {
    Rig rig;
    std::vector<bool> prepared;
    // Collects each report in a list rather than a flag, so the later comparison with a single
    // true also shows that the callback ran just once. It is set before the start-up so that an
    // early report would be caught too.
    rig.control.prepared = [&](bool done) { prepared.push_back(done); };
    rig.engine.current = "anna";
    rig.control.InitDragonEngine();
    EXPECT_TRUE(rig.control.HasEngine());
    EXPECT_TRUE(rig.control.SpeakerOpen());
    EXPECT_TRUE(rig.engine.Called("register engine 4"));
    EXPECT_TRUE(rig.engine.Called("advise engine"));
    EXPECT_FALSE(rig.engine.Called("select anna")) << "already current";
    EXPECT_EQ(rig.control.CurrentSpeaker(), "anna");
    EXPECT_TRUE(rig.host.questions.empty()) << "the speaker is the configured one";
    // The engine takes its microphone in for a second; the interface is
    // not held meanwhile: the start-up has returned with the microphone
    // still on and the rest of the preparation waiting on a timer.
    EXPECT_EQ(rig.host.pumped, 0) << "nothing waited inside the start-up";
    EXPECT_EQ(rig.engine.micState, kMicOn);
    EXPECT_TRUE(rig.control.PreparePending());
    EXPECT_EQ(rig.host.timerMs, CSpeechEngineControl::kPrepareMicMs);
    EXPECT_FALSE(rig.control.HasDictation());
    // The callback must not come while the timer still waits, or its receiver would take a
    // half-prepared speaker for a ready one.
    EXPECT_TRUE(prepared.empty());
    rig.host.RunTimer();
    EXPECT_FALSE(rig.control.PreparePending());
    EXPECT_TRUE(rig.control.HasDictation());
    EXPECT_EQ(prepared, std::vector<bool>{true});
    // Listen mode 1: on, then idle.
    EXPECT_EQ(rig.control.ListenMode(), kListenWhileDictating);
    EXPECT_EQ(rig.engine.micState, kMicOn);
    EXPECT_TRUE(rig.engine.micIdle);
    // Modules 0-9 off, then "mycommands" (8) and 0 on.
    const std::vector<std::pair<int, bool>> modules{{0, false}, {1, false}, {2, false}, {3, false},
                                                    {4, false}, {5, false}, {6, false}, {7, false},
                                                    {8, false}, {9, false}, {8, true},  {0, true}};
    // The comparison is ordered. Modules 8 and 0 appear twice, first off and then on, so their
    // last entries decide; with the order turned round both would end up off.
    EXPECT_EQ(rig.engine.modules, modules);
}

TEST(SpeechEngineControl, ASpeakerClosedWhileItsPreparationWaitsLeavesNoTimerBehind) {
    Rig rig;
    rig.engine.current = "anna";
    rig.control.InitDragonEngine();
    ASSERT_TRUE(rig.control.PreparePending());
    rig.control.RunMenuDialog(-1, false);  // "Close User"
    EXPECT_FALSE(rig.control.PreparePending());
    // A timer left armed would later carry on the preparation for a speaker who is no longer open.
    EXPECT_FALSE(rig.host.timer) << "the timer was taken back";
    EXPECT_FALSE(rig.control.SpeakerOpen());
    EXPECT_FALSE(rig.control.HasMicrophone());
}

TEST(SpeechEngineControl, WithVersionEightTheModuleListEndsWithEightAgain) {
    Rig rig;
    rig.host.version = 8;
    rig.StartPrepared();
    EXPECT_TRUE(rig.engine.Called("create engine 8"));
    for (const auto& [module, on] : rig.engine.modules) EXPECT_NE(module, 9);
    // Twelve entries, as many as with version 10, although module 9 is never touched: the list is
    // not merely the longer one with module 9 left out.
    EXPECT_EQ(rig.engine.modules.size(), 12u);
}

TEST(SpeechEngineControl, ASpeakerOtherThanTheConfiguredOneIsSelectedOrOfferedTheOpenUserDialog) {
    {
        // Defined: selected, and the engine's own event runs the check.
        Rig rig;
        rig.engine.current = "ben";
        rig.control.InitDragonEngine();
        // Checks only that the selection was asked for. The fake makes anna current at once, yet
        // the control must still wait for the event before it prepares her.
        EXPECT_TRUE(rig.engine.Called("select anna"));
        EXPECT_FALSE(rig.control.HasMicrophone()) << "no preparation before the engine's event";
        // Stands in for the engine's event. The check finds the configured speaker current and
        // arms the preparation timer.
        rig.control.OnSpeakerCheck();
        EXPECT_EQ(rig.control.CurrentSpeaker(), "anna");
        ASSERT_TRUE(rig.host.timer);
        rig.host.RunTimer();
        EXPECT_TRUE(rig.control.HasDictation());
    }
    {
        // Not defined: the reader is asked; OK opens dialog 7.
        Rig rig;
        // Not among the fake's speakers, anna and ben, so there is nothing to select. No speaker
        // is current either, which leaves only the question to the reader.
        rig.host.user = "carl";
        rig.host.answer = true;
        rig.control.InitDragonEngine();
        ASSERT_EQ(rig.host.questions.size(), 1u);
        EXPECT_EQ(rig.host.questions[0],
                  "Nuance Dragon:     Dragon user 'carl' does not exist on this workstation.\n\n    Click OK to open "
                  "another Dragon user or create a new one\n\n");
        EXPECT_TRUE(rig.engine.Called("show dialog 7"));
        EXPECT_TRUE(rig.control.DialogOpen());
        // The mark for an open dialog is taken back by the engine's event, not when the call that
        // shows the dialog returns.
        rig.control.OnDialogClosed();
        EXPECT_FALSE(rig.control.DialogOpen());
    }
}

TEST(SpeechEngineControl, AnotherCurrentSpeakerIsOfferedAsTheProfilesUserAndOnlyYesStoresIt) {
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        Rig rig;
        rig.control.InitDragonEngine();  // no current speaker: anna is selected
        rig.engine.current = "ben";      // the reader picked another one in the engine
        rig.host.answer = yes;
        rig.control.OnSpeakerCheck();
        // The start-up itself asked nothing, since anna is in the list and could be selected; the
        // one question comes from the check.
        ASSERT_EQ(rig.host.questions.size(), 1u);
        EXPECT_EQ(rig.host.questions[0],
                  "Nuance Dragon:     Would you like to set 'ben' as the default\n    speech reognition user name in "
                  "your profile\n");
        // An empty string means StoreConfiguredUser was not called with a name, as after the
        // answer No.
        EXPECT_EQ(rig.host.stored, yes ? "ben" : "");
    }
}

TEST(SpeechEngineControl, TheSpeakersProblemsAreToldInOneMessage) {
    // A trained value of 0 and a negative one are both told as not trained. The last row has all
    // three problems at once and fixes their order and the blank line between them.
    const struct {
        int trained;
        bool calibrated, wizard;
        const char* message;
    } cases[] = {
        {1, true, true, nullptr},
        {0, true, true, "Speaker 'anna'\n\n- is not trained\n"},
        {1, false, true, "Speaker 'anna'\n\n- is not calibrated\n"},
        {1, true, false, "Speaker 'anna'\n\n- needs to run the Audio Wizard\n"},
        {-3, false, false,
         "Speaker 'anna'\n\n- is not trained\n\n- is not calibrated\n\n- needs to run the Audio Wizard\n"},
    };
    for (const auto& c : cases) {
        // Packs the row into one number for the failure text: trained 1, not calibrated, wizard
        // done gives 101, and the last row gives -300.
        SCOPED_TRACE(c.trained * 100 + c.calibrated * 10 + c.wizard);
        Rig rig;
        rig.engine.trained = c.trained;
        rig.engine.calibrated = c.calibrated;
        rig.engine.wizard = c.wizard;
        rig.StartPrepared();
        if (!c.message) {
            EXPECT_TRUE(rig.host.messages.empty());
        } else {
            // However many problems there are, they come in one message, so the reader has a
            // single box to close.
            ASSERT_EQ(rig.host.messages.size(), 1u);
            EXPECT_EQ(rig.host.messages[0], std::string("Nuance Dragon: ") + c.message);
        }
        EXPECT_TRUE(rig.control.HasDictation()) << "a speaker with problems is still prepared";
    }
    // The problems are flags joined with a bitwise or. The text lists only those that are set,
    // here without the training line.
    EXPECT_EQ(CSpeechEngineControl::SpeakerProblemText("x", kSpeakerNotCalibrated | kSpeakerNeedsAudioWizard),
              "Speaker 'x'\n\n- is not calibrated\n\n- needs to run the Audio Wizard\n");
}

TEST(SpeechEngineControl, ListenModesSetTheReportExchangeTheRecognitionModeAndTheMicrophone) {
    // Each mode fixes four things together. Only kListenAlways starts with the report exchange
    // off, because the engine then hears the reader outside dictation as well.
    const struct {
        int mode;
        bool toReport;
        const char* script;
        int mic;
        bool idle;
    } cases[] = {
        {kListenNever, true, "script SetRecognitionMode 1", kMicOff, false},
        {kListenWhileDictating, true, "script SetRecognitionMode 0", kMicOn, true},
        {kListenAlways, false, "script SetRecognitionMode 0", kMicOn, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        Rig rig;
        rig.host.listen = c.mode;
        rig.StartPrepared();
        EXPECT_EQ(rig.control.ListenMode(), c.mode);
        EXPECT_EQ(rig.control.DictationToReport(), c.toReport);
        EXPECT_TRUE(rig.engine.Called(c.script));
        EXPECT_EQ(rig.engine.micState, c.mic);
        EXPECT_EQ(rig.engine.micIdle, c.idle);
    }
    // Other values, and a control without its script commands, change nothing.
    Rig rig;
    // Starts from a mode whose settings differ from those of the other two, so a wrongly accepted
    // value would show in the mode or in the log.
    rig.host.listen = kListenAlways;
    rig.StartPrepared();
    const size_t calls = rig.engine.calls.size();
    for (int mode : {-1, 3, 7}) rig.control.SetListenMode(mode);
    EXPECT_EQ(rig.control.ListenMode(), kListenAlways);
    // An unchanged count shows that a refused mode sends no script and switches no microphone.
    EXPECT_EQ(rig.engine.calls.size(), calls);
    // This control was never started, so it has no command object to carry the recognition mode.
    // Its listen mode stays at -1, the value before any mode is set.
    Rig bare;
    bare.control.SetListenMode(kListenNever);
    EXPECT_EQ(bare.control.ListenMode(), -1);
}

TEST(SpeechEngineControl, TheMicrophoneFollowsTheDictationInEachListenMode) {
    {
        Rig rig;  // listen mode 1
        rig.StartPrepared();
        // The preparation left the microphone on but idle. Dictation only wakes it, and ending the
        // dictation puts it back to idle without switching it off.
        EXPECT_TRUE(rig.control.SetSpeechEngineMicrophone(true));
        EXPECT_EQ(rig.engine.micState, kMicOn);
        EXPECT_FALSE(rig.engine.micIdle);
        EXPECT_TRUE(rig.control.SetSpeechEngineMicrophone(false));
        EXPECT_TRUE(rig.engine.micIdle);
    }
    {
        Rig rig;
        rig.host.listen = kListenAlways;
        rig.StartPrepared();
        EXPECT_FALSE(rig.control.DictationToReport());
        // In this mode the switch opens and closes the exchange with the page, so speech outside
        // dictation does not land in the report.
        rig.control.SetSpeechEngineMicrophone(true);
        EXPECT_TRUE(rig.control.DictationToReport()) << "dictated text reaches the page while dictating";
        rig.control.SetSpeechEngineMicrophone(false);
        EXPECT_FALSE(rig.control.DictationToReport());
    }
}

TEST(SpeechEngineControl, ABusyEngineIsWaitedForWhileTheInterfaceRunsAndGivenUpAfterTwoSeconds) {
    {
        // Busy for a while: waited for in 10 ms steps, then switched.
        Rig rig;
        rig.StartPrepared();
        rig.engine.busyReadsLeft = 5;
        EXPECT_TRUE(rig.control.SetSpeechEngineMicrophone(true));
        // Five busy reads at one 10 ms step each make 50 ms; the sixth read is free and costs no
        // further step.
        EXPECT_EQ(rig.host.pumped, 50);
        EXPECT_FALSE(rig.engine.micIdle);
    }
    {
        // Busy for ever: the wait ends after two seconds of the clock, the
        // microphone is left as it was and the log says so. (The reading is
        // made to fail after a minute so that a wait without end fails the
        // test instead of hanging it.)
        Rig rig;
        rig.StartPrepared();
        rig.engine.busyForever = true;
        // 6000 reads at 10 ms each are 60 s of the driven clock, far beyond the two seconds after
        // which the control should have given up.
        rig.engine.failBusyAfter = 6000;
        const size_t calls = rig.engine.calls.size();
        EXPECT_FALSE(rig.control.SetSpeechEngineMicrophone(true));
        EXPECT_GE(rig.host.pumped, CSpeechEngineControl::kBusyWaitMs);
        // One step of slack: the limit can be noticed only after a whole 10 ms step, so the wait
        // may overrun by that much.
        EXPECT_LE(rig.host.pumped, CSpeechEngineControl::kBusyWaitMs + 10);
        EXPECT_EQ(rig.engine.calls.size(), calls) << "the microphone was not switched";
        // Still idle, as the preparation in listen mode 1 left it; a switch that went through
        // would have cleared this.
        EXPECT_TRUE(rig.engine.micIdle);
        ASSERT_EQ(rig.host.logs.empty(), false);
        EXPECT_EQ(rig.host.logs.back(), "speech engine busy for 2 s: its microphone was not switched on");
    }
}

TEST(SpeechEngineControl, DialogStatusesAreToldAndOnlyAFreeDialogIsShown) {
    // Status 0 is the only one that shows the dialog. The value 9 is not one of the named reasons
    // and so takes the general message.
    const struct {
        int status;
        const char* message;
    } cases[] = {
        {0, nullptr},
        {1, "Cannot display dialog because another dialog is up."},
        {2, "Cannot display dialog because speaker is not selected or trained."},
        {3, "Dialog is not supported."},
        {9, "Unknown error while showing the dialog"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        Rig rig;
        rig.StartPrepared();
        rig.engine.dialogStatus = c.status;
        const bool shown = rig.control.ShowDragonDialog(2, true);
        EXPECT_EQ(shown, c.message == nullptr);
        EXPECT_EQ(rig.engine.Called("show dialog 2"), c.message == nullptr);
        // A refused dialog must not be marked open, since no closing event would ever come to
        // clear the mark.
        EXPECT_EQ(rig.control.DialogOpen(), c.message == nullptr);
        if (c.message) {
            ASSERT_EQ(rig.host.messages.size(), 1u);
            EXPECT_EQ(rig.host.messages[0], std::string("Nuance Dragon: ") + c.message);
        }
    }
    // A second dialog is warned about, then shown; the two dialogs that
    // never report their end leave nothing marked open.
    Rig rig;
    rig.StartPrepared();
    rig.control.RunMenuDialog(16, true);
    rig.control.RunMenuDialog(14, true);
    // One message after two dialogs: the first opens silently, and the second finds the first
    // still marked.
    ASSERT_EQ(rig.host.messages.size(), 1u);
    EXPECT_EQ(rig.host.messages[0],
              "Nuance Dragon: Cannot open a second Dragon dialog box when one is already open.");
    // Clears the mark before the next dialogs, which would otherwise draw the same warning.
    rig.control.OnDialogClosed();
    for (int dialog : {37, 54}) {
        rig.control.RunMenuDialog(dialog, true);
        EXPECT_TRUE(rig.engine.Called("show dialog " + std::to_string(dialog)));
        EXPECT_FALSE(rig.control.DialogOpen()) << dialog;
    }
    rig.control.RunMenuDialog(32, false);
    EXPECT_FALSE(rig.control.DialogOpen()) << "Accuracy Center is not marked";
    // A failing status read carries the engine's code.
    rig.engine.failing["dialog status 1"] = static_cast<EngineStatus>(0x80040201);
    EXPECT_FALSE(rig.control.ShowDragonDialog(1, true));
    EXPECT_EQ(rig.host.messages.back(), "Nuance Dragon: IDgnEngine::DlgStatusGet failed - 0X80040201");
}

TEST(SpeechEngineControl, TheFocusedFieldAnswersTheEnginesTextRequest) {
    Rig rig;
    // In this mode the exchange with the report is on from the start, so no dictation has to be
    // switched on before the request.
    rig.host.listen = kListenNever;
    rig.StartPrepared();
    // The literal is split because a hexadecimal escape takes every hex digit that follows it:
    // unsplit, the c of "cho" would be read as part of the escape.
    rig.host.page.content = "no \xC3\xA9" "cho";  // 7 characters, 8 bytes
    STextRequestResults results;
    rig.control.OnTextRequest(results);
    EXPECT_EQ(results.handled, -1);
    ASSERT_TRUE(results.filled);
    EXPECT_EQ(results.second, -1);
    EXPECT_EQ(results.text, rig.host.page.content);
    EXPECT_EQ(results.selectionStart, 3);
    // The engine is given a start and a length where the page gives a start and an end: 8 - 3 = 5.
    EXPECT_EQ(results.selectionLength, 5);
    // Counted in characters, not bytes: the accented letter takes two bytes in UTF-8 but is one
    // position to the engine.
    EXPECT_EQ(results.textLength, 7);
    // No focused field: only the first result is set.
    rig.host.page.field.clear();
    // A fresh object, so that the filled mark of the first request cannot pass for the answer to
    // this one.
    STextRequestResults none;
    rig.control.OnTextRequest(none);
    EXPECT_EQ(none.handled, -1);
    EXPECT_FALSE(none.filled);
}

TEST(SpeechEngineControl, ATextChangeLandsInOneCallOrInThreeWhenThePageCannotTakeIt) {
    for (const bool oneCall : {true, false}) {
        SCOPED_TRACE(oneCall);
        Rig rig;
        rig.host.listen = kListenNever;
        rig.StartPrepared();
        rig.host.page.updateWorks = oneCall;
        // Replaces five characters from position 3 with the six of "normal" and sets the caret
        // behind them, at 3 + 6 = 9, with nothing selected.
        rig.control.OnTextChange(3, 5, "normal", 9, 0);
        std::vector<std::string> expected{"update impression 3,5,normal,9,0"};
        if (!oneCall) {
            // The three calls select the old range 3 to 3 + 5 = 8, replace it, and then set the
            // caret at 9 to 9 + 0. The selection must come first, because the replacement acts on
            // whatever is selected.
            expected.push_back("select impression 3-8");
            expected.push_back("replace impression normal");
            expected.push_back("select impression 9-9");
        }
        EXPECT_EQ(rig.host.page.calls, expected);
    }
    // Dictation state 1 hands the change back to the engine first; without
    // the exchange nothing reaches the page.
    Rig rig;
    rig.host.listen = kListenAlways;  // the exchange only while dictating
    rig.StartPrepared();
    rig.control.OnDictationState(1);
    rig.control.OnTextChange(0, 0, "x", 1, 0);
    EXPECT_TRUE(rig.engine.Called("take back 0,0,x"));
    // The exchange is closed until dictation starts, yet the change was still handed back to the
    // engine: the two steps do not depend on each other.
    EXPECT_TRUE(rig.host.page.calls.empty());
    rig.control.SetSpeechEngineMicrophone(true);
    rig.control.OnTextChange(0, 0, "x", 1, 0);
    // One entry, because the page takes the update in a single call; it also shows that the
    // earlier change was dropped and not kept for later.
    EXPECT_EQ(rig.host.page.calls.size(), 1u);
}

TEST(SpeechEngineControl, FailuresAreToldWithTheEnginesStatusAndStopWhereTheyMust) {
    {
        // The engine cannot be made: asked to retry; No leaves it off.
        Rig rig;
        // The planned failure stays in place, so every further attempt ends the same way.
        rig.engine.failing["create engine 10"] = static_cast<EngineStatus>(0x80040154);
        rig.control.InitDragonEngine();
        EXPECT_FALSE(rig.control.HasEngine());
        ASSERT_EQ(rig.host.questions.size(), 1u);
        EXPECT_EQ(rig.host.questions[0],
                  "Nuance Dragon: Couldn't initialize Dragon Engine - 0X80040154.\nDo you want to retry?");
        // Two attempts are counted against the one question. The log holds both because Did writes
        // a call down before it fails.
        EXPECT_EQ(std::count(rig.engine.calls.begin(), rig.engine.calls.end(), "create engine 10"), 2);
    }
    {
        Rig rig;
        rig.engine.failing["register engine 4"] = static_cast<EngineStatus>(0x8004020A);
        rig.control.InitDragonEngine();
        ASSERT_FALSE(rig.host.messages.empty());
        // Only the first message is compared, so further messages after this failure do not matter
        // here.
        EXPECT_EQ(rig.host.messages[0], "Nuance Dragon: DgnEngineControl::Register failed - 0X8004020A");
    }
    {
        // "mycommands" cannot be loaded: the preparation stops there.
        Rig rig;
        // Fails only the switching on. Switching module 8 off earlier in the same list has another
        // key and still succeeds.
        rig.engine.failing["module 8,0,on"] = kEngineFailed;
        rig.StartPrepared();
        EXPECT_FALSE(rig.control.HasMicrophone());
        EXPECT_FALSE(rig.control.HasDictation());
        ASSERT_FALSE(rig.host.messages.empty());
        EXPECT_EQ(rig.host.messages.back(),
                  "Nuance Dragon: Failed to load mycommands compatibility module - 0X80004005");
    }
}

TEST(SpeechEngineControl, TheEngineGoesWhenItIsNoLongerTheUsableOneAndReconnectsOnRequest) {
    Rig rig;
    rig.StartPrepared();
    rig.host.usable = false;
    // The same call that starts the engine also takes it down when the host no longer finds it
    // usable, so a caller need not know which of the two is due.
    rig.control.InitDragonEngine();
    EXPECT_FALSE(rig.control.HasEngine());
    EXPECT_TRUE(rig.engine.Called("release engine"));
    EXPECT_TRUE(rig.engine.Called("unadvise dictation"));
    EXPECT_EQ(rig.host.logs.back(), "Dragon deinitialized");
    rig.host.usable = true;
    // The first start already logged "register engine 4"; without clearing, the last check would
    // pass even if the reconnection did nothing.
    rig.engine.calls.clear();
    rig.control.ReconnectDragon();
    EXPECT_TRUE(rig.control.HasEngine());
    EXPECT_TRUE(rig.engine.Called("register engine 4"));
}

}  // namespace speechenginecontroltest
