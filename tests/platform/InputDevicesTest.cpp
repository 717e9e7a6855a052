// Key input nodes read on their own thread, with pipes standing in for the
// device nodes: what is handed on, devices that come and go in the watched
// folder, a writer that comes back, and a node that floods. A terminal
// stands in for a device that takes the indicator records.

#include "platform/InputDevices.h"
#include "tests/common/PseudoTerminal.h"

#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <termios.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace inputdevicestest {

namespace fs = std::filesystem;

TEST(InputDeviceEntries, PathsAndPatternsWithTheirProducts) {
    // Semicolons, commas and spaces separate entries. Without a number after # the product is -1,
    // and 99999 is held at 65535. An entry is dropped whole if its path is relative, its folder
    // has a wildcard, its pattern is empty or its suffix is not exact: "+lex" and "+led7" are not
    // taken as "+led".
    const struct {
        const char* text;
        std::vector<std::string> expected;  // "folder|pattern|product"
    } cases[] = {
        {"", {}},
        {"/dev/input/event3", {"/dev/input|event3|-1"}},
        {"/dev/input/by-id/*Speech*-event-kbd; /tmp/mic#6174",
         {"/dev/input/by-id|*Speech*-event-kbd|-1", "/tmp|mic|6174"}},
        {"relative/path,/a/b#x,/a/*/c,/a/", {}},
        {"/a/b#99999", {"/a|b|65535"}},
        // A node that takes the indicator records though it cannot say so.
        {"/dev/pts/3#6174+led; /dev/input/event2#+led, /a/b#+lex, /a/c#+led7",
         {"/dev/pts|3|6174+led", "/dev/input|event2|-1+led"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> got;
        for (const SInputDeviceEntry& e : ParseInputDeviceEntries(c.text))
            got.push_back(e.folder + "|" + e.pattern + "|" + std::to_string(e.product) + (e.leds ? "+led" : ""));
        EXPECT_EQ(got, c.expected);
    }
}

// What the reading thread handed on, waited for by its notifications.
struct SHeard {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<SInputKey> keys;
    std::vector<std::string> told;
    int changes = 0;

    CInputDevices::SHandlers Handlers() {
        CInputDevices::SHandlers h;
        h.key = [this](const SInputKey& key) {
            std::lock_guard<std::mutex> hold(lock);
            keys.push_back(key);
            changed.notify_all();
        };
        h.changed = [this] {
            std::lock_guard<std::mutex> hold(lock);
            ++changes;
            changed.notify_all();
        };
        h.told = [this](const std::string& what) {
            std::lock_guard<std::mutex> hold(lock);
            told.push_back(what);
            changed.notify_all();
        };
        return h;
    }
    template <class F>
    bool WaitFor(F done) {
        // The condition is tested before the first wait, so a notification that came earlier is
        // not lost. It runs with the lock held and must not take the lock itself. After ten
        // seconds without success the result is false, and the test fails instead of hanging.
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(10), done);
    }
};

input_event Record(uint16_t type, uint16_t code, int32_t value) {
    input_event e{};
    e.type = type;
    e.code = code;
    e.value = value;
    return e;
}

class InputDevicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = fs::temp_directory_path() / ("qvinput-" + std::to_string(getpid()));
        // An earlier process with the same id may have been killed before its TearDown, and a
        // leftover pipe would make mkfifo fail.
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }
    std::string MakePipe(const std::string& name) {
        const std::string path = (m_folder / name).string();
        // EXPECT rather than ASSERT, because a fatal assertion can only return from a void
        // function.
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        return path;
    }
    static void Write(const std::string& path, const std::vector<input_event>& records) {
        // Opening a pipe for writing blocks until someone has it open for reading. Tests may
        // therefore call this only once the node is known to be open, after Start found it or
        // after a change was heard.
        const int fd = open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        const ssize_t size = ssize_t(records.size() * sizeof(input_event));
        EXPECT_EQ(write(fd, records.data(), size_t(size)), size);
        // Closing the only writer is what the reading side sees as the writer going away.
        close(fd);
    }
    fs::path m_folder;
};

TEST_F(InputDevicesTest, OnlyKeyRecordsOfSaneCodesAreHandedOnAndAWriterMayComeBack) {
    const std::string path = MakePipe("mic-1");
    SHeard heard;
    CInputDevices devices;
    ASSERT_TRUE(devices.Start(ParseInputDeviceEntries(m_folder.string() + "/mic-*#6174"), heard.Handlers()));
    const std::vector<SInputDeviceInfo> open = devices.Devices();
    // Nothing is waited for here: nodes that exist already must be open by the time Start returns.
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].path, path);
    EXPECT_EQ(open[0].product, 6174) << "a pipe cannot say its product: the entry's stands in";
    // Only the first of these six may pass. 0x300 lies just above KEY_MAX (0x2ff), 7 is none of
    // the key values 0, 1 and 2 (release, press, repeat), and the others are not key records.
    Write(path, {Record(EV_KEY, KEY_RECORD, 1), Record(EV_SYN, SYN_REPORT, 0), Record(EV_MSC, MSC_SCAN, 9),
                 Record(EV_KEY, 0x300, 1), Record(EV_KEY, KEY_PLAY, 7), Record(EV_REL, REL_X, 1)});
    // The writer went away and comes back: the same node goes on.
    Write(path, {Record(EV_KEY, KEY_RECORD, 0), Record(EV_SYN, SYN_REPORT, 0)});
    // A pipe keeps its order, so once the release from the second write has arrived, every record
    // before it has been dealt with. Exactly two keys then proves that the others were dropped.
    ASSERT_TRUE(heard.WaitFor([&] { return heard.keys.size() >= 2; }));
    // Stopping first lets the checks below read the lists without the lock.
    devices.Stop();
    ASSERT_EQ(heard.keys.size(), 2u);
    EXPECT_EQ(heard.keys[0].code, KEY_RECORD);
    EXPECT_EQ(heard.keys[0].value, 1);
    EXPECT_EQ(heard.keys[0].device, open[0].id);
    EXPECT_EQ(heard.keys[1].value, 0);
    EXPECT_TRUE(heard.told.empty());
}

TEST_F(InputDevicesTest, ANodeThatAppearsIsOpenedAndOneThatGoesIsClosed) {
    SHeard heard;
    CInputDevices devices;
    // Start succeeds although nothing matches yet; the folder is watched for nodes to come.
    ASSERT_TRUE(devices.Start(ParseInputDeviceEntries(m_folder.string() + "/mic-*"), heard.Handlers()));
    EXPECT_TRUE(devices.Devices().empty());
    const std::string path = MakePipe("mic-2");
    MakePipe("other");  // not named by the entry
    // changes only ever grows: 1 once the pipe is opened, 2 once its removal is noticed. The list
    // is checked straight after each wait, so it must be up to date before the handler is called.
    ASSERT_TRUE(heard.WaitFor([&] { return heard.changes >= 1; }));
    ASSERT_EQ(devices.Devices().size(), 1u);
    EXPECT_EQ(devices.Devices()[0].path, path);
    Write(path, {Record(EV_KEY, KEY_STOPCD, 1)});
    ASSERT_TRUE(heard.WaitFor([&] { return heard.keys.size() == 1; }));
    fs::remove(path);
    ASSERT_TRUE(heard.WaitFor([&] { return heard.changes >= 2; }));
    EXPECT_TRUE(devices.Devices().empty());
}

TEST_F(InputDevicesTest, AFloodingNodeIsClosedAndSaidOnce) {
    const std::string path = MakePipe("mic-3");
    SHeard heard;
    CInputDevices devices;
    ASSERT_TRUE(devices.Start(ParseInputDeviceEntries(m_folder.string() + "/mic-*"), heard.Handlers()));
    // Twice the limit goes out in one batch, so the limit is passed whatever part of it the reader
    // takes at a time.
    std::vector<input_event> flood(CInputDevices::kFloodRecords * 2, Record(EV_KEY, KEY_PLAY, 1));
    Write(path, flood);
    // Both the message and the change are waited for, so the test does not depend on which comes
    // first.
    ASSERT_TRUE(heard.WaitFor([&] { return !heard.told.empty() && heard.changes >= 1; }));
    EXPECT_TRUE(devices.Devices().empty());
    // The folder looked at again (the node touched, another one made): the
    // flooding node stays closed while it is there.
    chmod(path.c_str(), 0640);
    const std::string other = MakePipe("mic-4");
    // The new pipe doubles as a marker: its change shows that the folder was looked at again. Had
    // the flooding node been opened once more, the list would hold two devices.
    ASSERT_TRUE(heard.WaitFor([&] { return heard.changes >= 2; }));
    ASSERT_EQ(devices.Devices().size(), 1u);
    EXPECT_EQ(devices.Devices()[0].path, other);
    devices.Stop();
    EXPECT_EQ(heard.told.size(), 1u);
    EXPECT_LE(heard.keys.size(), size_t(CInputDevices::kFloodRecords)) << "the flood was not handed on";
}

using test_terminal::STerminal;

TEST_F(InputDevicesTest, TheIndicatorIsWrittenAsLedRecordsOnlyToANodeThatTakesThem) {
    // Each terminal has two ends: the devices open the one at path, while the test writes keys
    // into master and reads from it what was written to the node.
    STerminal lit, dark;
    ASSERT_FALSE(lit.path.empty());
    ASSERT_FALSE(dark.path.empty());
    SHeard heard;
    CInputDevices devices;
    ASSERT_TRUE(devices.Start(ParseInputDeviceEntries(lit.path + "#6174+led;" + dark.path + "#6174"), heard.Handlers()));
    std::vector<SInputDeviceInfo> open = devices.Devices();
    ASSERT_EQ(open.size(), 2u);
    // Devices are not relied on to come in any order. The comparison is true only when a is the
    // lit terminal and b is not, so the lit one ends up at index 0.
    std::sort(open.begin(), open.end(), [&](const auto& a, const auto& b) { return (a.path == lit.path) > (b.path == lit.path); });
    EXPECT_TRUE(open[0].leds);
    EXPECT_FALSE(open[1].leds) << "a terminal cannot say it has indicator lights";
    // Keys come from a terminal as from any node.
    const std::vector<input_event> keys = {Record(EV_KEY, KEY_RECORD, 1), Record(EV_SYN, SYN_REPORT, 0)};
    ASSERT_EQ(write(lit.master, keys.data(), keys.size() * sizeof(input_event)), ssize_t(keys.size() * sizeof(input_event)));
    ASSERT_TRUE(heard.WaitFor([&] { return heard.keys.size() == 1; }));
    EXPECT_EQ(heard.keys[0].device, open[0].id);
    // Indicator code → (LED_MISC, LED_SLEEP): recording lights the first,
    // paused the second, off neither; every write ends with its report.
    const struct {
        // Both lights are written each time, not just the one that goes on. Moving from 7 to 9
        // sends LED_MISC 0 and LED_SLEEP 1, so the light of the previous state goes out.
        int code, misc, sleep;
    } cases[] = {{7, 1, 0}, {9, 0, 1}, {1, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // The call for the node without lights must do nothing; the poll at the end of the test
        // shows whether anything reached it.
        devices.SetIndicator(open[1].id, c.code);  // takes none
        devices.SetIndicator(open[0].id, c.code);
        const std::vector<input_event> got = lit.Read(3);
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[0].type, EV_LED);
        EXPECT_EQ(got[0].code, LED_MISC);
        EXPECT_EQ(got[0].value, c.misc);
        EXPECT_EQ(got[1].type, EV_LED);
        EXPECT_EQ(got[1].code, LED_SLEEP);
        EXPECT_EQ(got[1].value, c.sleep);
        EXPECT_EQ(got[2].type, EV_SYN);
        EXPECT_EQ(got[2].code, SYN_REPORT);
    }
    // The node without lights got nothing written, the one with them no more.
    pollfd p[2] = {{dark.master, POLLIN, 0}, {lit.master, POLLIN, 0}};
    // With a timeout of 0, poll only looks and returns how many ends have something to read; 0
    // means neither has.
    EXPECT_EQ(poll(p, 2, 0), 0);
    devices.Stop();
    EXPECT_TRUE(heard.told.empty());
}

}  // namespace inputdevicestest
