#pragma once
// The viewer's end of the speech wrapper's link when the speech engine runs
// the viewer's dictation: the wrapper calls back (from any thread) with an
// entry code and a text, the entry is queued and message 41053 posted; the
// message window hands each 41053 to RunNextEntry on the interface thread,
// which handles the oldest entry: an exit phrase closes the viewer, and the
// page of the report in use works over what the engine pasted into its
// focused field. Also the two request blocks the viewer sends the wrapper.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/Types.h"

class CDcvStudy;
class IReportPanel;

class ISpeechLauncherHost {
public:
    // Posts the message (no arguments) to the hidden message window.
    virtual bool PostToMessageWindow(UINT message) = 0;
    // The study of the report being edited, else the current study; null: none.
    virtual CDcvStudy* ReportStudy() = 0;
    // A report is being read from the server.
    virtual bool IsReadingReport() = 0;
    // The report panel of the study (the report frame's or the grid's); null: none.
    virtual IReportPanel* FindReportPanel(CDcvStudy* study) = 0;
    // The viewer is closing: the page's speech is left alone.
    virtual bool IsClosing() { return false; }
    // The report page's own speech engine (engine 3) is the usable one, and
    // its user name.
    virtual bool PageSpeechUsable() { return false; }
    virtual std::string PageSpeechUser() { return {}; }

protected:
    ~ISpeechLauncherHost() = default;
};

class CSpeechCommandLauncher {
public:
    static constexpr uint32_t kRequestMarker = 0x40DEFECC;
    static constexpr size_t kKindRequestSize = 32, kValuesRequestSize = 40;
    // A text longer than this is cut (a callback's text comes from outside).
    static constexpr size_t kMaxEntryText = 4096;
    // A callback beyond this many waiting entries is refused.
    static constexpr size_t kMaxQueuedEntries = 8192;

    explicit CSpeechCommandLauncher(ISpeechLauncherHost& host) : m_host(host) {}

    // The wrapper's callback, on any thread: queues the entry and posts
    // 41053; the post's result (false, nothing queued, when the queue is full).
    bool OnSpeechCallback(const int* code, const std::u16string& text);
    // 41053, interface thread: the oldest entry, taken off the queue first
    // (nothing when it is empty).
    void RunNextEntry();
    size_t QueuedEntries() const;
    // 41064, interface thread, after the local settings were applied: the
    // report page's own speech is loaded for the user, switched to another
    // user, or unloaded when it is no longer the engine.
    void ApplyGlobalSpeech();

    // The request blocks (freed by the wrapper's send operation): 0, kind,
    // value and the marker; and 0 and four values.
    static std::unique_ptr<uint8_t[]> MakeKindRequest(int32_t kind, int32_t value);
    static std::unique_ptr<uint8_t[]> MakeValuesRequest(int32_t a, int32_t b, int32_t c, int32_t d);

private:
    ISpeechLauncherHost& m_host;
    mutable std::mutex m_mutex;
    std::deque<std::pair<int, std::u16string>> m_queue;
};
