// The dictation microphones sorted into their families, the events a
// configured microphone type lets through, the recorder stopped and wound,
// and the speech wrapper library unloaded.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <vector>

#include "app/settings/SettingsCatalogue.h"
#include "app/shell/DictationDevices.h"

namespace {

// Two scripted fakes, a microphone and a recorder, are handed to CDictationDevices by pointer, and
// the tests read back what it did to them through counters and a play list. Probing comes first,
// since it fills the two family lists that the check of device events relies on. Stopping and
// seeking act on the recorder, with an optional hook that toggles the recording before it. The
// last test uses neither fake: it loads real shared libraries through CSpeechWrapperHolder.
struct SMicrophone final : IDictationMicrophone {
    bool window = true, control = true;
    std::vector<SDictationDevice> devices;
    int closed = 0;
    bool EnsureWindow() override { return window; }
    bool InitControl() override { return control; }
    std::vector<SDictationDevice> Devices() override { return devices; }
    void CloseControl() override { ++closed; }
};

struct SRecorder final : IAudioRecorder {
    bool active = true, recording = false, busy = false;
    int stops = 0;
    // Each request as a pair of kind and milliseconds, in call order. The seek test expects kind 0
    // for the start, 1 for the end and 2 for an offset.
    std::vector<std::pair<int, int64_t>> plays;
    bool IsActive() override { return active; }
    bool IsRecording() override { return recording; }
    bool IsBusy() override { return busy; }
    void Stop() override {
        ++stops;
        // Only busy is cleared; recording stays as it was, so a test that needs the recorder fully
        // idle must clear that flag itself, as the toggle hook further down does.
        busy = false;
    }
    void PlayFrom(int kind, int64_t ms) override { plays.emplace_back(kind, ms); }
};

TEST(DictationDevices, ConnectedMicrophonesAreSortedIntoTheirFamilies) {
    struct SCase {
        const char* name;
        std::vector<SDictationDevice> devices;
        bool first, second;
        size_t firstIds, secondIds;
    };
    // In the third row three devices go in and the counts are 1 and 1, so 9999 is dropped without
    // disturbing its neighbours. In the fourth, 3000 and 5274 share one list, giving 2 and 0.
    const SCase cases[] = {
        {"a device of type 3210", {{"usb-1", 3210}}, false, true, 0, 1},
        {"a device in neither family", {{"usb-1", 1234}}, false, false, 0, 0},
        {"one of each and a stranger", {{"a", 6284}, {"b", 9999}, {"c", 6294}}, true, true, 1, 1},
        {"two of the first family", {{"a", 3000}, {"b", 5274}}, true, false, 2, 0},
        {"none", {}, false, false, 0, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        SMicrophone microphone;
        microphone.devices = c.devices;
        // A new object for each row, so ids sorted in an earlier row cannot add to the counts of
        // this one.
        CDictationDevices glue;
        glue.SetMicrophone(&microphone);
        glue.ProbeDevices();
        EXPECT_TRUE(glue.Probed());
        EXPECT_EQ(microphone.closed, 1) << "the control is closed again";
        EXPECT_EQ(glue.FirstFamilyConnected(), c.first);
        EXPECT_EQ(glue.SecondFamilyConnected(), c.second);
        EXPECT_EQ(glue.FirstFamily().size(), c.firstIds);
        EXPECT_EQ(glue.SecondFamily().size(), c.secondIds);
        // Sorting again does not add the devices twice.
        glue.ClassifyDevices();
        EXPECT_EQ(glue.FirstFamily().size(), c.firstIds);
    }
    // Without the hidden window nothing is probed; without a control the
    // devices count as probed, none connected.
    SMicrophone noWindow;
    noWindow.window = false;
    CDictationDevices glue;
    glue.SetMicrophone(&noWindow);
    glue.ProbeDevices();
    EXPECT_FALSE(glue.Probed());
    SMicrophone noControl;
    noControl.control = false;
    // A first-family device is on offer here, so FirstFamilyConnected staying false shows that the
    // list is not taken over when InitControl fails.
    noControl.devices = {{"a", 3000}};
    glue.SetMicrophone(&noControl);
    // This is the object whose probe failed just above: Probed now turns from false to true, so a
    // missing window does not block a later attempt.
    glue.ProbeDevices();
    EXPECT_TRUE(glue.Probed());
    EXPECT_FALSE(glue.FirstFamilyConnected());
    // A control that never initialised must not be closed either; CloseControl pairs with a
    // successful InitControl.
    EXPECT_EQ(noControl.closed, 0);
}

TEST(DictationDevices, TheConfiguredMicrophoneTypeChoosesWhoseEventsCount) {
    SMicrophone microphone;
    microphone.devices = {{"buttons", 3000}, {"switch", 3010}};
    CDictationDevices glue;
    glue.SetMicrophone(&microphone);
    // Events carry only a device id, so the probe has to run first to tell which family each id
    // belongs to.
    glue.ProbeDevices();
    EXPECT_TRUE(glue.AcceptDeviceEvent("buttons", kSpeechMikePushButtons));
    EXPECT_FALSE(glue.AcceptDeviceEvent("switch", kSpeechMikePushButtons)) << "a second-family device with push buttons";
    EXPECT_TRUE(glue.AcceptDeviceEvent("switch", kSpeechMikeFourPosition));
    EXPECT_FALSE(glue.AcceptDeviceEvent("buttons", kSpeechMikeFourPosition));
    // With the type set to none even a connected device is refused, and the next line shows that
    // an id the probe never saw is refused too.
    EXPECT_FALSE(glue.AcceptDeviceEvent("buttons", kSpeechMikeNone));
    EXPECT_FALSE(glue.AcceptDeviceEvent("unknown", kSpeechMikePushButtons));
    // The names of the types, as the setting holds them.
    EXPECT_EQ(SpeechMikeTypeFromText("4-POSITION SWITCH"), kSpeechMikeFourPosition);
    EXPECT_EQ(SpeechMikeTypeFromText("none"), kSpeechMikeNone);
    // Empty or unrecognised text falls back to push buttons, not to none, so a damaged setting
    // still lets first-family events through.
    EXPECT_EQ(SpeechMikeTypeFromText(""), kSpeechMikePushButtons);
    EXPECT_EQ(SpeechMikeTypeFromText("foot pedal"), kSpeechMikePushButtons);
}

TEST(DictationDevices, ARecordingStopsThroughTheMasterFrameThenTheRecorder) {
    SRecorder recorder;
    recorder.recording = recorder.busy = true;
    CDictationDevices glue;
    glue.SetRecorder(&recorder);
    int toggles = 0;
    // The hook clears recording but leaves busy set. StopRecording therefore has to look at the
    // recorder again afterwards and call Stop, which is why both counters reach 1.
    glue.toggleMasterRecord = [&] {
        ++toggles;
        recorder.recording = false;  // the frame's record command ends it, the recorder still busy
        return true;
    };
    glue.StopRecording();
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(recorder.stops, 1);
    // Nothing running: nothing happens.
    glue.StopRecording();
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(recorder.stops, 1);
    // An inactive recorder is left alone.
    recorder.active = false;
    // Both flags are raised again so that active being false is the only thing left that can hold
    // the counters at 1.
    recorder.recording = recorder.busy = true;
    glue.StopRecording();
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(recorder.stops, 1);
}

TEST(DictationDevices, PlaybackSeeksToTheEndsOrByMilliseconds) {
    SRecorder recorder;
    CDictationDevices glue;
    glue.SetRecorder(&recorder);
    // No toggleMasterRecord is set in this test, so the seek has to end the recording through the
    // recorder's own Stop.
    recorder.recording = recorder.busy = true;
    glue.SeekPlayback(CDictationDevices::kSeekStart);
    EXPECT_EQ(recorder.stops, 1) << "a running recording stops first";
    glue.SeekPlayback(CDictationDevices::kSeekEnd);
    glue.SeekPlayback(-1500);
    glue.RewindTick(3, false, false);
    glue.ForwardTick(3, false, false);
    glue.ForwardTick(3, true, false);   // the viewer is ending
    glue.RewindTick(3, false, true);    // jump mode
    // One entry for each of the first five calls. A tick counts 100 ms per unit, so 3 gives -300
    // when rewinding and 300 when going forward; the two calls with a flag set add nothing.
    const std::vector<std::pair<int, int64_t>> expected = {{0, 0}, {1, 0}, {2, -1500}, {2, -300}, {2, 300}};
    EXPECT_EQ(recorder.plays, expected);
    recorder.active = false;
    glue.SeekPlayback(100);
    glue.ForwardTick(1, false, false);
    EXPECT_EQ(recorder.plays.size(), expected.size()) << "an inactive recorder does not play";
}

TEST(DictationDevices, TheWrapperLibraryIsFreedWithOrWithoutItsCleanUp) {
    // Held open here too, to read its counter after the holder let it go.
    void* kept = ::dlopen(QV_TEST_SPEECH_WRAPPER, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(kept, nullptr) << ::dlerror();
    // dlopen shares one loaded copy per library, so this counter is the one the holder's clean-up
    // raises. The pointer is valid only until kept is closed, so the last call to it must come
    // before dlclose.
    auto count = reinterpret_cast<int (*)()>(::dlsym(kept, "cleanUpCount"));
    ASSERT_NE(count, nullptr);
    {
        CSpeechWrapperHolder holder;
        ASSERT_TRUE(holder.Load(QV_TEST_SPEECH_WRAPPER));
        int wrapper = 0;
        // The address of a local int is merely a non-null marker; it lets the test see that Unload
        // resets the pointer.
        holder.SetWrapper(&wrapper);
        holder.List() = {"engine"};
        holder.Unload();
        EXPECT_FALSE(holder.Loaded());
        EXPECT_EQ(holder.Wrapper(), nullptr);
        EXPECT_TRUE(holder.List().empty());
        EXPECT_EQ(count(), 1);
        // Unloading twice is allowed: the second call finds nothing loaded and does not run the
        // clean-up again.
        holder.Unload();
        EXPECT_EQ(count(), 1) << "freed once";
    }
    ::dlclose(kept);

    CSpeechWrapperHolder bare;
    ASSERT_TRUE(bare.Load(QV_TEST_SPEECH_WRAPPER_BARE));
    bare.Unload();
    EXPECT_FALSE(bare.Loaded()) << "a library without \"cleanUpDll\" is freed all the same";
    // A library that is not there loads nothing.
    EXPECT_FALSE(bare.Load("/nonexistent/libwrapper.so"));
    EXPECT_FALSE(bare.Loaded());
}

}  // namespace
