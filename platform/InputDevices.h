#pragma once
// Key input devices (Linux evdev nodes) the site names for a program to read
// on its own, past the display server: the dictation microphones. Entries are
// paths or name patterns ("/dev/input/by-id/*Speech*-event-kbd"), each with an
// optional "#product" that stands in for the node's own USB product id (a
// node that cannot say it, such as a pipe), and "+led" after it for a node
// that takes the indicator records but cannot say so (a terminal standing in
// for a device). The folders of the entries are watched, so a device that appears or goes away is opened or closed as it
// happens. One thread reads every node and hands out what it read: only key
// presses, releases and repeats of sane codes; a node that sends more than a
// flood's worth of records a second is closed and said once.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct SInputDeviceEntry {
    std::string folder;   // where the node is (watched)
    std::string pattern;  // its name, or a pattern of names (* and ?)
    int product = -1;     // stands in for the node's product id when >= 0
    bool leds = false;    // "#product+led": the node takes indicator records
};

// "a;b,c": entries separated by ';' or ','; a relative or empty entry is not taken.
std::vector<SInputDeviceEntry> ParseInputDeviceEntries(std::string_view text);

struct SInputDeviceInfo {
    int id = 0;       // the number this run gave the opened node
    std::string path;
    int product = 0;  // USB product id (0: unknown)
    bool leds = false;
};

struct SInputKey {
    int device = 0;
    uint16_t code = 0;
    int32_t value = 0;  // 1 pressed, 0 released, 2 repeated
};

class CInputDevices {
public:
    // Records of one node in a second above which it counts as flooding.
    static constexpr int kFloodRecords = 1024;
    // Records read from one node before the others get their turn.
    static constexpr size_t kBatchRecords = 64;

    struct SHandlers {
        std::function<void(const SInputKey& key)> key;      // on the reading thread
        std::function<void()> changed;                      // a node was opened or closed
        std::function<void(const std::string& what)> told;  // once for each fault worth saying
    };

    CInputDevices();
    ~CInputDevices();
    CInputDevices(const CInputDevices&) = delete;
    CInputDevices& operator=(const CInputDevices&) = delete;

    // Opens what the entries name now and watches their folders; false when
    // the reading thread cannot be started.
    bool Start(std::vector<SInputDeviceEntry> entries, SHandlers handlers);
    void Stop();
    bool Running() const { return m_thread.joinable(); }
    std::vector<SInputDeviceInfo> Devices() const;
    // Indicator codes of the microphone: 1 off, 7 recording, 9 paused;
    // written as LED records where the node has LEDs.
    void SetIndicator(int device, int code);

private:
    struct SNode;
    void Run();
    void Scan();
    void OpenNode(const std::string& path, int product, bool leds);
    void CloseNode(size_t index, bool tell);
    void ReadNode(size_t index);
    void OnWatch();

    std::vector<SInputDeviceEntry> m_entries;
    SHandlers m_handlers;
    mutable std::mutex m_lock;  // m_nodes' list, for Devices and SetIndicator
    std::vector<std::unique_ptr<SNode>> m_nodes;
    std::vector<int> m_watches;
    std::set<std::string> m_flooded;  // not opened again until they go away (reading thread)
    int m_inotify = -1, m_wake = -1;
    int m_nextId = 1;
    std::thread m_thread;
};
