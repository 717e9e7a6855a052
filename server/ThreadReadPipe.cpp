/*
 * Passes filled buffers from a reading thread to a consumer function on a thread of its own. The
 * reader takes a buffer, fills it and hands it over; the consumer thread works through them in
 * order and returns them to the pool. One mutex guards the pool, the queue and the flags.
 */
#include "server/ThreadReadPipe.h"

namespace {
constexpr size_t kGrowLimit = 1u << 20;  // sizes double while at most 1 MiB
}

CThreadReadPipe::CThreadReadPipe(std::function<bool(const uint8_t*, size_t)> consumer)
    : m_consumer(std::move(consumer)) {
    for (int i = 0; i < 3; ++i) {
        SBuffer buffer;
        buffer.capacity = m_nextSize;
        buffer.data = std::make_unique<uint8_t[]>(buffer.capacity);
        m_pool.push_back(std::move(buffer));
    }
    // Started last, when the pool is already filled.
    m_thread = std::thread([this] { Consume(); });
}

CThreadReadPipe::~CThreadReadPipe() { Stop(); }

CThreadReadPipe::SBuffer CThreadReadPipe::TakeBuffer() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_pool.empty()) {
        SBuffer buffer = std::move(m_pool.back());
        m_pool.pop_back();
        buffer.used = 0;
        return buffer;
    }
    // The limit is tested before doubling: 1 MiB still grows to 2 MiB, and then growth stops.
    if (m_nextSize <= kGrowLimit) m_nextSize *= 2;
    SBuffer buffer;
    buffer.capacity = m_nextSize;
    buffer.data = std::make_unique<uint8_t[]>(buffer.capacity);
    return buffer;
}

bool CThreadReadPipe::ConsumerIdle() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The busy flag is needed because a buffer leaves the queue before it is consumed.
    return m_filled.empty() && !m_busy;
}

void CThreadReadPipe::Hand(SBuffer buffer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (buffer.used == 0) {
        m_pool.push_back(std::move(buffer));
        return;
    }
    m_filled.push_back(std::move(buffer));
    // Only the step from empty to one needs a signal; with more queued, the consumer finds them
    // without waiting.
    if (m_filled.size() == 1) m_event.notify_one();
}

void CThreadReadPipe::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        m_event.notify_one();
    }
    // The joinable test lets the destructor call Stop again after an explicit stop.
    if (m_thread.joinable()) m_thread.join();
}

bool CThreadReadPipe::Refused() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_refused;
}

void CThreadReadPipe::Consume() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_event.wait(lock, [&] { return m_stop || !m_filled.empty(); });
        if (m_filled.empty()) return;  // stopped and drained
        SBuffer buffer = std::move(m_filled.front());
        m_filled.pop_front();
        m_busy = true;
        const bool refused = m_refused;
        lock.unlock();
        // The consumer runs unlocked so that the reader can go on exchanging buffers. After a
        // refusal, queued buffers are drained without calling it.
        const bool accepted = refused || m_consumer(buffer.data.get(), buffer.used);
        lock.lock();
        m_busy = false;
        if (!accepted) m_refused = true;
        // Small buffers are freed once larger ones are made; the rest is reused.
        if (buffer.capacity >= m_nextSize / 8) {
            // With a next size of 2 MiB, buffers of 256 KiB and more return to the pool.
            buffer.used = 0;
            m_pool.push_back(std::move(buffer));
        }
    }
}
