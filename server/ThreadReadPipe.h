#pragma once
// Hands the buffers a network reader fills to a consumer thread, so that the
// read never waits for parsing. New buffers double in size (16 KiB up to
// 2 MiB) while the consumer lags; the producer hands a partly filled buffer
// over as soon as the consumer has nothing left to do.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CThreadReadPipe {
public:
    struct SBuffer {
        std::unique_ptr<uint8_t[]> data;
        size_t used = 0;
        size_t capacity = 0;
    };
    // consumer: called on the pipe's thread for every filled buffer, in order;
    // false stops handing on (the rest is drained and dropped).
    explicit CThreadReadPipe(std::function<bool(const uint8_t*, size_t)> consumer);
    ~CThreadReadPipe();
    CThreadReadPipe(const CThreadReadPipe&) = delete;
    CThreadReadPipe& operator=(const CThreadReadPipe&) = delete;

    // A free buffer, or a new one of the next size.
    SBuffer TakeBuffer();
    // True while the consumer's queue is empty (fill no further then).
    bool ConsumerIdle();
    // Queues a filled buffer; an empty one goes back to the pool.
    void Hand(SBuffer buffer);
    // Waits until every queued buffer was consumed, then ends the thread.
    void Stop();
    // The consumer refused the stream.
    bool Refused() const;

private:
    void Consume();

    std::function<bool(const uint8_t*, size_t)> m_consumer;
    mutable std::mutex m_mutex;
    std::condition_variable m_event;
    std::deque<SBuffer> m_filled;
    std::vector<SBuffer> m_pool;
    size_t m_nextSize = 0x4000;
    bool m_stop = false;
    bool m_refused = false;
    bool m_busy = false;
    std::thread m_thread;
};
