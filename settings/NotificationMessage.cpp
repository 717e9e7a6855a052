/*
 * Drives one notification through the installed queue: the constructor posts it and keeps the
 * returned id, Update sends records under that id at a limited rate, and Close sends the final
 * one. The queue pointer, the clock and the count of blocking messages are shared by all handles.
 * A handle built while no queue is installed stays closed, and its Update and Close then do
 * nothing.
 */
#include "settings/NotificationMessage.h"

#include <chrono>

namespace {
std::atomic<INotificationQueue*> g_queue{nullptr};

uint64_t SteadyNowMs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}
std::atomic<uint64_t (*)()> g_clock{&SteadyNowMs};

void RequestLayout() {
    if (INotificationQueue* q = g_queue.load()) q->RequestNotificationLayout();
}
}  // namespace

std::atomic<int> CNotificationMessage::s_blocking{0};

INotificationQueue* NotificationQueue() { return g_queue.load(); }
void SetNotificationQueue(INotificationQueue* queue) { g_queue.store(queue); }
void CNotificationMessage::SetClock(uint64_t (*nowMs)()) { g_clock.store(nowMs ? nowMs : &SteadyNowMs); }

CNotificationMessage::CNotificationMessage(const std::string& caption, const std::string& text,
                                           const std::string& finalText, int32_t kind, bool blocking)
    : m_text(text), m_finalText(finalText), m_blocking(blocking), m_kind(kind) {
    INotificationQueue* q = g_queue.load();
    if (!q) return;
    SNotificationMsgData record;
    record.text = text;
    record.title = caption;
    record.progress = kind == kProgressBar ? 0 : -1;
    m_id = q->PostNotification(record, 0);
    m_open = true;
    // The windows go inert with the first blocking message and come back with the last: two
    // overlapping ones count 1, 2, 1, 0 and switch once each way.
    if (m_blocking && ++s_blocking == 1) q->SetWindowsInert(true);
    RequestLayout();
}

CNotificationMessage::~CNotificationMessage() { Close(); }

void CNotificationMessage::Update(int32_t progress) {
    INotificationQueue* q = g_queue.load();
    if (!q || !m_open) return;
    const uint64_t now = g_clock.load()();
    // 0 stands for no update sent yet, so the first passes. After one at 1000, a call at 1499 is
    // dropped and one at 1500 is sent.
    if (m_lastUpdate != 0 && now < m_lastUpdate + 500) return;
    m_lastUpdate = now;
    SNotificationMsgData record;
    record.id = m_id;
    if (m_kind == kDots) {
        m_dots = (m_dots + 1) % 3;
        record.flags = kNotifyText | kNotifyProgress;
        record.text = m_text + std::string(static_cast<size_t>(m_dots), '.');
        record.progress = -1;
    } else {
        record.flags = kNotifyProgress;
        record.progress = progress;
    }
    q->QueueNotificationRecord(record);
    RequestLayout();
}

void CNotificationMessage::Close() {
    INotificationQueue* q = g_queue.load();
    if (!m_open) return;
    // Cleared first, so the destructor's Close after an explicit one neither counts down nor
    // queues again.
    m_open = false;
    // The count drops even when the queue has gone meanwhile, since q is tested last.
    if (m_blocking && --s_blocking == 0 && q) q->SetWindowsInert(false);
    if (q) {
        SNotificationMsgData record;
        record.id = m_id;
        record.flags = kNotifyText | kNotifyTimer | kNotifyCloseFlag | kNotifyProgress;
        record.text = m_finalText;
        record.progress = 100;
        record.timerMs = 5000;
        record.closeFlag = true;
        q->QueueNotificationRecord(record);
        RequestLayout();
    }
}
