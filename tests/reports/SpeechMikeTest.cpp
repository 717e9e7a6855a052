// The dictation microphone's buttons: event numbers to button codes, the
// device type lists, and the state machine over a recorder and a host that
// write down what they were asked, on a driven clock.

#include "reports/dictation/Microphone.h"
#include "reports/dictation/SpeechMike.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>
#include <vector>

namespace speechmiketest {

// Checks the plain lookups first (event numbers, type lists, key tables) and, between them, the
// button state machine of CSpeechMike. SRig::Press sends codes to the mike, whose requests to the
// recorder and the host land as words in one shared log, so expected texts show the order across
// both. The mike keeps the held button and asks the fakes for settings, clock and recorder flags;
// timers are only noted by number and fire when a test calls OnTimer. Settings have to be in place
// before the press they should affect.
TEST(SpeechMikeEvents, EventNumbersGiveTheirButtonCodesAndNamesWithinTheirBounds) {
    const struct {
        int id;
        int code;
        const char* name;
    } cases[] = {
        {-1, kNoButton, "{NOT_IN_LIST}"},
        {0, kNoButton, "spmFootControlMessageNone"},
        {1, 1, "spmCmdError"},
        {3, 3, "spmStopReleased"},
        {6, 6, "spmRecordPressed"},
        {21, 21, "spmPlayStopToggleReleased"},
        {22, kNoButton, "spmTriggerPressed"},
        {30, kNoButton, "{NOT_IN_LIST}"},
        {42, kNoButton, "spmInstructionPressed"},
        {44, 22, "spmFunction1Pressed"},
        {47, 25, "spmFunction2Released"},
        {51, 29, "spmFunction4Released"},
        {52, kNoButton, "{NOT_IN_LIST}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // In this table events 1 to 21 keep their own number, while 44 to 51 give their number
        // less 22: 44 gives 22 and 51 gives 29. Listed events between the two ranges have a name
        // but no button code.
        EXPECT_EQ(SpeechMikeButtonCode(c.id), c.code);
        EXPECT_EQ(SpeechMikeEventName(c.id), c.name);
        // The placeholder is shared by -1, 30 and 52, so it cannot lead back to one event number.
        if (std::string(c.name) != "{NOT_IN_LIST}") {
            EXPECT_EQ(SpeechMikeEventId(c.name), c.id);
        }
    }
    EXPECT_EQ(SpeechMikeEventId("spmRecordpressed"), -1) << "names compare exactly";
}

TEST(SpeechMikeEvents, TypeListsReplaceTheSetUnlessEmpty) {
    const struct {
        const char* text;
        std::set<int> expected;
    } cases[] = {
        {"", {3000, 3200}},
        {"6174", {6174}},
        {"1, 2,3", {1, 2, 3}},
        {"12ab,x,", {12, 0}},
        {"99999999999", {INT_MAX}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Seeded for each row, so that a kept set, as after the empty text, can be told from a
        // replaced one.
        std::set<int> types{3000, 3200};
        SpeechMikeIdSets::Parse(types, c.text);
        // "12ab" counts by its leading digits as 12 and "x" gives 0, so a bad entry is not
        // dropped. A number too large for an int ends at INT_MAX.
        EXPECT_EQ(types, c.expected);
    }
}

// Writes down what the buttons did, one word each.
struct SRecord {
    // Shared by the recorder and the host of a rig, which is what makes the order of a sound and a
    // recorder request visible.
    std::vector<std::string> log;
    void Add(const std::string& word) { log.push_back(word); }
    std::string Text() const {
        std::string all;
        // Words are joined by single spaces with none in front, so an empty log gives "" and can
        // be compared directly.
        for (const std::string& w : log) all += (all.empty() ? "" : " ") + w;
        return all;
    }
};

class CFakeRecorder final : public ISpeechMikeRecorder {
public:
    explicit CFakeRecorder(SRecord& record) : m_record(record) {}
    bool attached = true, busy = false, dictating = false;
    bool Attached() override { return attached; }
    CQVReport* AttachedReport() override { return nullptr; }
    bool Busy() override { return busy; }
    bool Dictating() override { return dictating; }
    // Changes the flags without a word in the log; the expected texts hold only actions.
    void SetFlags(bool d, bool b) override { dictating = d, busy = b; }
    bool ArmDelayedPlay() override { return false; }
    void KillDelayedPlay() override {}
    void PlayFromDevice() override {
        m_record.Add("play");
        // The flags follow the playback so that the mike, when it asks, finds the recorder busy
        // but not dictating.
        busy = true, dictating = false;
    }
    // Only the request is noted. The flags stay as they are, because the real start is reported
    // separately, through OnRecordingStarted.
    void RequestRecording() override { m_record.Add("record"); }
    void StopDictationRecording() override {
        m_record.Add("stop");
        busy = false, dictating = false;
    }
    void DeleteRestFromDevice() override { m_record.Add("delete"); }
    void GoToEnd() override { m_record.Add("end"); }
    void Wind(int ms) override {
        // The two extreme values mean the ends of the recording, not distances. GoToEnd writes the
        // same "end", so that word alone does not tell which call was made; other values keep
        // their sign, as in wind-3000.
        m_record.Add(ms == INT_MIN ? "start" : ms == INT_MAX ? "end" : "wind" + std::to_string(ms));
    }

private:
    SRecord& m_record;
};

class CFakeHost final : public ISpeechMikeHost {
public:
    explicit CFakeHost(SRecord& record) : m_record(record) {}
    std::map<std::string, int> settings;
    bool modal = false, documents = true, firstReport = true, listShowing = false, fourPosition = false;
    int choice = 3;
    int64_t now = 1000;
    // Holds numbers only: the interval is dropped, and starting a running timer again leaves no
    // trace.
    std::set<int> timers;
    std::map<int, int> indicators;

    // A setting that a test did not name takes the caller's own fallback, so the mike's defaults
    // are in force unless overridden.
    int Setting(const char* path, int fallback) override {
        auto it = settings.find(path);
        return it == settings.end() ? fallback : it->second;
    }
    bool ModalOpen() override { return modal; }
    bool DocumentWithStudies() override { return documents; }
    bool FirstReportOpened() override { return firstReport; }
    void ShowWaitingForReports() override { m_record.Add("waiting"); }
    bool FourPositionDevice(int) override { return fourPosition; }
    // Two devices, while Press uses only 5; device 6 is there to show what happens to one that was
    // not used.
    std::vector<int> ListedDevices() override { return {5, 6}; }
    void SetIndicator(int device, int code) override { indicators[device] = code; }
    void PlayClick() override { m_record.Add("click"); }
    void PlaySound(ESound sound) override { m_record.Add(sound == kRecordStart ? "RECSTART" : "RECSTOP"); }
    bool RecordListShowing() override { return listShowing; }
    void ConfirmRecordList() override { m_record.Add("confirm"); }
    int ChooseDictationStudy() override { return choice; }
    void MakeCurrentStudyDictationStudy() override { m_record.Add("chosen"); }
    bool CheckAddendumRecording() override { return true; }
    void StopSpeechInput() override {}
    void StopDictation() override {}
    bool MayDeleteRest() override { return true; }
    void SetEngineMicrophoneOption(bool on) override { m_record.Add(on ? "mic-on" : "mic-off"); }
    bool Closing() override { return false; }
    int64_t NowMs() override { return now; }
    void StartTimer(int id, int) override { timers.insert(id); }
    void KillTimer(int id) override { timers.erase(id); }

private:
    SRecord& m_record;
};

struct SRig {
    SRecord record;
    CFakeRecorder recorder{record};
    CFakeHost host{record};
    // Last, since it refers to the host and the recorder, which in turn refer to the record; the
    // order of these members is the order of construction.
    CSpeechMike mike{host, recorder};
    SRig() { host.settings["Settings/Audio/RecordTick"] = 1; }
    void Press(const std::vector<int>& codes) {
        for (int code : codes) {
            mike.HandleButton(5, code);
            // The recorder tells its displays as the real one does.
            if (code == kBtnRecordPressed || code == kBtnRecordReleased) {
                // The last word tells whether the button led to a request, so the mike hears of a
                // start only after it asked for one. Playback codes skip this block, which is why
                // "play stop" goes without RECSTOP.
                if (!record.log.empty() && record.log.back() == "record") mike.OnRecordingStarted();
                if (!record.log.empty() && record.log.back() == "stop") mike.OnRecorderStopped(false);
            }
        }
    }
};

TEST(SpeechMikeButtons, PressAndHoldAgainstToggleToTalk) {
    const struct {
        const char* name;
        int mode;
        bool fourPosition;
        std::vector<int> codes;
        const char* expected;
        int stateAfter;
    } cases[] = {
        {"held: the press records, its release stops", 0, false, {kBtnRecordPressed, kBtnRecordReleased},
         "RECSTART record stop RECSTOP", kMikeIdle},
        {"toggle: two presses start, then stop", 1, false,
         {kBtnRecordPressed, kBtnRecordReleased, kBtnRecordPressed, kBtnRecordReleased},
         "RECSTART record stop RECSTOP", kMikeIdle},
        {"toggle with the click on", 1, false, {kBtnRecordPressed, kBtnRecordReleased}, "click RECSTART record",
         kMikeIdle},
        {"a four-position device holds even in mode 1", 1, true, {kBtnRecordPressed}, "RECSTART record",
         kMikeRecordHeld},
        {"a release without its press does nothing", 0, false, {kBtnRecordReleased, kBtnPlayReleased}, "", kMikeIdle},
        {"a second press while one is held is ignored", 0, false, {kBtnRecordPressed, kBtnPlayPressed},
         "RECSTART record", kMikeRecordHeld},
        {"stop released always ends the held button", 0, false, {kBtnRecordPressed, kBtnStopReleased},
         "RECSTART record", kMikeIdle},
        {"play held plays; its release stops", 0, false, {kBtnPlayPressed, kBtnPlayReleased}, "play stop", kMikeIdle},
        {"toggle play: release plays, the next release stops", 1, false,
         {kBtnPlayPressed, kBtnPlayReleased, kBtnPlayPressed, kBtnPlayReleased}, "play stop", kMikeIdle},
        {"insert deletes the rest on release", 0, false, {kBtnInsertPressed, kBtnInsertReleased}, "delete", kMikeIdle},
        {"end of letter goes to the end", 0, false, {kBtnEolPressed, kBtnEolReleased}, "end", kMikeIdle},
        {"function 1 and 2 switch the engine's microphone", 0, false, {kBtnFunction1Released, kBtnFunction2Released},
         "mic-on mic-off", kMikeIdle},
        {"codes 26 on do nothing", 0, false, {26, 27, 28, 29, 16, 18}, "", kMikeIdle},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SRig rig;
        rig.host.settings["Settings/Audio/SpeechMikeMode"] = c.mode;
        rig.host.fourPosition = c.fourPosition;
        // The row's name is not just a label: one containing "click" turns the click setting on,
        // so renaming a row can change what it tests.
        if (std::string(c.name).find("click") != std::string::npos) rig.host.settings["Settings/Audio/SpeechMikeClick"] = 1;
        rig.Press(c.codes);
        EXPECT_EQ(rig.record.Text(), c.expected);
        // The state is that of the button, not of the recorder: after one toggle press and release
        // the recording runs on while the state is idle again.
        EXPECT_EQ(rig.mike.ButtonState(), c.stateAfter);
    }
}

TEST(SpeechMikeButtons, TheIndicatorShowsRecordingOnTheDeviceUsedAndPausedDictationTicks) {
    SRig rig;
    rig.host.settings["Settings/Audio/SpeechMikeClick"] = 1;
    rig.host.settings["Settings/Audio/SpeechMikeTick"] = 1;
    rig.Press({kBtnRecordPressed});
    EXPECT_EQ(rig.host.indicators[5], kIndicatorRecording);
    // The device that was not pressed is told explicitly that it is off, so only one lamp shows
    // the recording.
    EXPECT_EQ(rig.host.indicators[6], kIndicatorOff);
    // A paused dictation: lit as paused, and the click timer ticks.
    rig.mike.SetIndicators(true, false);
    EXPECT_EQ(rig.host.indicators[5], kIndicatorPaused);
    EXPECT_TRUE(rig.host.timers.count(CSpeechMike::kClickTimer));
    // The press itself may have clicked; clearing the log leaves only what the timer tick adds.
    rig.record.log.clear();
    rig.mike.OnTimer(CSpeechMike::kClickTimer);
    EXPECT_EQ(rig.record.Text(), "click");
    rig.mike.SetIndicators(false, false);
    EXPECT_EQ(rig.host.indicators[5], kIndicatorOff);
    // No timer may outlive the pause, or the clicks would go on after the dictation has ended.
    EXPECT_TRUE(rig.host.timers.empty());
}

TEST(SpeechMikeButtons, EventsWaitForTheReportsAndTheDialogs) {
    SRig rig;
    rig.host.firstReport = false;
    rig.Press({kBtnRecordPressed});
    EXPECT_EQ(rig.record.Text(), "waiting");
    // A refused press must not count as held, since a later press would then be ignored as a
    // second one.
    EXPECT_EQ(rig.mike.ButtonState(), kMikeIdle);
    rig.record.log.clear();
    rig.host.firstReport = true;
    rig.host.modal = true;
    rig.Press({kBtnRecordPressed});
    EXPECT_EQ(rig.record.Text(), "") << "a modal dialog is open";
    rig.host.modal = false;
    rig.host.settings["Settings/Audio/SelectStudyOnRec"] = 1;
    rig.host.listShowing = true;
    rig.Press({kBtnRecordPressed});
    EXPECT_EQ(rig.record.Text(), "confirm") << "the record list is confirmed, nothing recorded";
    rig.record.log.clear();
    rig.host.listShowing = false;
    rig.host.choice = 1;  // the reader chose with OK: no recording yet
    // The stop release comes first to end whatever button the earlier presses left held, as a
    // press during a held one does nothing.
    rig.Press({kBtnStopReleased, kBtnRecordPressed});
    EXPECT_EQ(rig.record.Text(), "chosen");
    EXPECT_EQ(rig.mike.ButtonState(), kMikeIdle);
}

TEST(SpeechMikeButtons, StepAgainstContinuousWindingOnADrivenClock) {
    const struct {
        const char* name;
        int stepMode;
        int pressCode;
        int heldMs;
        int ticks;
        const char* expected;
    } cases[] = {
        {"a short rewind steps back", 1, kBtnRewindPressed, 200, 0, "wind-3000"},
        {"a rewind held past the hold time goes to the start", 1, kBtnRewindPressed, 701, 0, "start"},
        {"exactly the hold time still steps", 1, kBtnRewindPressed, 700, 0, "wind-3000"},
        {"a forward held past the hold time goes to the end", 1, kBtnForwardPressed, 900, 0, "end"},
        {"a short forward steps on", 1, kBtnForwardPressed, 10, 0, "wind3000"},
        {"continuous: each tick winds by speed x 100 ms", 0, kBtnForwardPressed, 0, 2, "wind400 wind400"},
        {"continuous rewind", 0, kBtnRewindPressed, 0, 1, "wind-400"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SRig rig;
        rig.host.settings["Settings/Audio/RewFwdStepMode"] = c.stepMode;
        // The comparison with the hold time is strict: held for 700 ms a rewind still steps, at
        // 701 ms it goes to the start.
        rig.host.settings["Settings/Audio/RewFwdHoldTime"] = 700;
        // The step time is in seconds: 3 winds by 3000 ms. The continuous speed set below counts
        // in tenths, so 4 winds by 400 ms on each tick.
        rig.host.settings["Settings/Audio/RewFwdStepTime"] = 3;
        rig.host.settings["Settings/Audio/RewFwdContTrans"] = 4;
        rig.Press({c.pressCode});
        // The clock moves only between press and release, so the measured holding time is exactly
        // the row's value.
        rig.host.now += c.heldMs;
        for (int i = 0; i < c.ticks; ++i)
            rig.mike.OnTimer(c.pressCode == kBtnRewindPressed ? CSpeechMike::kRewindTimer : CSpeechMike::kForwardTimer);
        // For both winding buttons the release code follows directly after the press code.
        rig.Press({c.pressCode + 1});
        EXPECT_EQ(rig.record.Text(), c.expected);
        EXPECT_TRUE(rig.host.timers.empty()) << "no winding timer is left";
        EXPECT_EQ(rig.mike.ButtonState(), kMikeIdle);
    }
}

TEST(SpeechMikeButtons, StopReleasedEndsAContinuousWindingToo) {
    SRig rig;
    rig.host.settings["Settings/Audio/RewFwdStepMode"] = 0;
    rig.Press({kBtnForwardPressed});
    EXPECT_TRUE(rig.mike.WindTimerRunning());
    rig.Press({kBtnStopReleased});
    // The forward button was never released here; the stop release alone has to end both the held
    // state and its timer.
    EXPECT_FALSE(rig.mike.WindTimerRunning());
    EXPECT_TRUE(rig.host.timers.empty());
    // A tick can already be on its way when its timer is killed, so the handler has to check for
    // itself that winding is still on.
    rig.mike.OnTimer(CSpeechMike::kForwardTimer);
    EXPECT_EQ(rig.record.Text(), "") << "a late tick winds nothing";
}

// "Settings/Audio/MicrophoneKeyMap": "code=event;..." replaces the default
// key table; only even event numbers 0-50 and key codes 1-0x2FF are taken,
// and a text without one good entry keeps the default table. A key's press
// gives its event number, its release the next one; a repeat or an unmapped
// key gives none.
TEST(MicrophoneKeys, TheSitesTableReplacesTheDefaultOneAndBadEntriesAreSkipped) {
    const MicrophoneKeyMap defaults = DefaultMicrophoneKeyMap();
    EXPECT_EQ(defaults.at(167), 6) << "Record";
    EXPECT_EQ(defaults.at(166), 2) << "StopCD";
    const struct {
        const char* text;
        MicrophoneKeyMap expected;
    } cases[] = {
        {"183=6", {{183, 6}}},
        {" 183 = 6 ; 184=8,185=50", {{183, 6}, {184, 8}, {185, 50}}},
        {"183=7;184=8", {{184, 8}}},                  // an odd event is a release: skipped
        {"183=52;184=0", {{184, 0}}},                 // beyond the last event
        {"0=6;767=6;768=6", {{767, 6}}},              // key codes 1..0x2FF
        {"183=6;183=8", {{183, 8}}},                  // the last entry of a key counts
        {"a=6;183=x;=6;183=;183==6;123456=6", defaults},  // nothing good: the default table
        {"", defaults},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Whole tables are compared, so a skipped entry is shown to be absent. Blanks around the
        // parts and a comma between entries are accepted, and one good entry is enough to drop the
        // defaults.
        EXPECT_EQ(ParseMicrophoneKeyMap(c.text), c.expected);
    }
    const MicrophoneKeyMap site = ParseMicrophoneKeyMap("183=6");
    EXPECT_EQ(MicrophoneEventOf(site, 183, 1), 6) << "pressed";
    // The release is worked out as the press event plus one, 6 + 1 = 7, which is why the table
    // takes only even numbers.
    EXPECT_EQ(MicrophoneEventOf(site, 183, 0), 7) << "released";
    EXPECT_EQ(MicrophoneEventOf(site, 183, 2), -1) << "repeated";
    // The site's table replaces the default one and is not merged with it: a site that names one
    // key gives up all the default keys.
    EXPECT_EQ(MicrophoneEventOf(site, 167, 1), -1) << "the default table's Record is not the site's";
    EXPECT_EQ(MicrophoneEventOf(defaults, 167, 1), 6);
}

}  // namespace speechmiketest
