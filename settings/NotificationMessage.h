#pragma once
// Notifications: short messages in floating panels at the top right of the
// master frame. Any thread queues a record; the application turns records
// into panels on the user-interface thread. CNotificationMessage is the
// handle of one long operation's message: a progress bar or animated dots,
// optionally holding the main windows inert while it runs, closed with a
// final text. The queue belongs to the application, a later library: it
// installs itself with SetNotificationQueue.

#include <atomic>
#include <cstdint>
#include <string>

// Told of a panel's action.
class INotificationCallback {
public:
    virtual ~INotificationCallback() = default;
    virtual void OnAction() = 0;
};

// Flags of a record.
enum ENotificationFlags : uint32_t {
    kNotifyCreate = 0x1,
    kNotifyText = 0x2,
    kNotifyTimer = 0x4,
    kNotifyCloseFlag = 0x8,
    kNotifyProgress = 0x10,
    kNotifyCallback = 0x20,
};
// Ids from here up are fixed ids chosen by the caller.
constexpr uint32_t kFirstFixedNotificationId = 0xFF000000u;

struct SNotificationMsgData {
    uint32_t id = 0;
    uint32_t flags = 0;
    std::string text;
    std::string title;
    int32_t timerMs = 0;     // auto-close after; 0 or less: none
    int32_t icon = 0;        // 2 or 3 warning, 4 error, else information
    bool closeFlag = false;  // the panel's action closes it (without callback)
    int32_t progress = -1;   // 0-100; -1: no progress fill
    INotificationCallback* callback = nullptr;

    bool HoldsWindows() const { return icon == 2 || icon == 3 || icon == 4; }
};

class INotificationQueue {
public:
    virtual ~INotificationQueue() = default;
    // Queues a new notification; an id below kFirstFixedNotificationId is
    // replaced by the next automatic one. Returns the id. Any thread.
    virtual uint32_t PostNotification(const SNotificationMsgData& record, uint32_t id) = 0;
    // Queues a record as it is (an update). Any thread.
    virtual void QueueNotificationRecord(const SNotificationMsgData& record) = 0;
    // Turns queued records into panels (posted to the user-interface thread
    // from others).
    virtual void RequestNotificationLayout() = 0;
    // The main frames, card frames and side panels go inert (true) or come
    // back (false), the frame active before being activated again.
    virtual void SetWindowsInert(bool inert) = 0;
};

INotificationQueue* NotificationQueue();
void SetNotificationQueue(INotificationQueue* queue);

class CNotificationMessage {
public:
    enum EKind : int32_t { kDots = 0, kProgressBar = 1 };

    // Posts the message (progress 0 for a progress bar, else none).
    CNotificationMessage(const std::string& caption, const std::string& text, const std::string& finalText,
                         int32_t kind, bool blocking);
    ~CNotificationMessage();
    CNotificationMessage(const CNotificationMessage&) = delete;
    CNotificationMessage& operator=(const CNotificationMessage&) = delete;

    // At most one update per 500 ms: dots step 1, 2, 0; others send the progress.
    void Update(int32_t progress);
    // The final text with progress 100, shown for 5 s. Twice changes nothing.
    void Close();
    // The text Close shows (a run that ended otherwise than planned).
    void SetFinalText(std::string text) { m_finalText = std::move(text); }

    uint32_t Id() const { return m_id; }
    // Its own flag: the queue's first automatic id is 0.
    bool IsOpen() const { return m_open; }
    static int BlockingCount() { return s_blocking.load(); }
    // The millisecond clock of the throttle (tests drive their own).
    static void SetClock(uint64_t (*nowMs)());

private:
    std::string m_text, m_finalText;
    uint64_t m_lastUpdate = 0;
    int32_t m_dots = 0;
    uint32_t m_id = 0;
    bool m_open = false;
    bool m_blocking = false;
    int32_t m_kind = kDots;
    static std::atomic<int> s_blocking;
};
