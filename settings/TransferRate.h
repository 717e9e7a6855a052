#pragma once
// The history of bytes received in 100 ms buckets and the packet size taken
// from it: about one and a half seconds' worth at the best recent rate, within
// the caller's limits. Transfer threads call it concurrently; the service
// interface owns the one history of the viewer.

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>

class CTransferRateHistory {
public:
    static constexpr size_t kBuckets = 128;
    static constexpr uint64_t kBucketMs = 100;

    // clock: milliseconds, monotonic (tests drive it).
    explicit CTransferRateHistory(std::function<uint64_t()> clock);

    // Moves the history to the present time.
    void Advance();
    // The bytes are spread over milliseconds/100 + 1 buckets (at most 128)
    // ending with the current one; the remainder of the division goes to the
    // newest buckets, so no byte is lost.
    void AddTransferredBytes(uint64_t bytes, uint32_t milliseconds);
    // stream: the stream packet size, else the request packet size. announce
    // is called (outside the lock) when the request size changed and the last
    // notice is more than 1000 ms old.
    uint32_t GetPacketSize(uint32_t minimum, uint32_t maximum, bool stream);
    // Bytes in the history (the last 12.8 s).
    uint64_t BytesInWindow();

    // A new clock starts an empty history.
    void SetClock(std::function<uint64_t()> clock);
    // Settings change while transfers run: both take the history lock.
    void SetFixedPacketSize(uint32_t size);
    void SetFastConnection(bool stream, bool fast);
    // Set once, before transfers call.
    void SetAnnounce(std::function<void(uint32_t)> announce) { m_announce = std::move(announce); }
    // The last sizes computed; 0 before the first.
    uint32_t CurrentPacketSize(bool stream);

private:
    void AdvanceLocked();

    std::function<uint64_t()> m_clock;
    std::function<void(uint32_t)> m_announce;
    std::mutex m_mutex;
    std::array<double, kBuckets> m_history{};
    uint64_t m_tick = 0;
    uint32_t m_fixed = 0;
    bool m_fast[2] = {false, false};
    uint32_t m_requestSize = 0, m_streamSize = 0, m_announced = 0;
    uint64_t m_announceTick = 0;
    bool m_announcedOnce = false;
};
