/*
 * Keeps the transferred bytes in slots of 100 ms, newest last, and derives the next block size
 * from them. AddTransferredBytes and GetPacketSize both take the mutex and let Advance shift the
 * slots up to now before they touch them. A changed request size is also announced through a
 * callback.
 */
#include "server/TransferRate.h"

#include <algorithm>

CTransferRateHistory::CTransferRateHistory(std::function<uint64_t()> clock) : m_clock(std::move(clock)) {
    m_tick = m_clock();
}

// Needs m_mutex held. The tick moves by whole slots, so the rest is kept: from 1000 to 1250 it
// shifts 2 slots and stands at 1200.
void CTransferRateHistory::Advance() {
    const uint64_t now = m_clock();
    if (now < m_tick + 100) return;
    const uint64_t steps = (now - m_tick) / 100;
    m_tick += steps * 100;
    const size_t k = size_t(std::min<uint64_t>(steps, m_history.size()));
    std::move(m_history.begin() + ptrdiff_t(k), m_history.end(), m_history.begin());
    std::fill(m_history.end() - ptrdiff_t(k), m_history.end(), 0.0);
}

void CTransferRateHistory::AddTransferredBytes(uint64_t bytes, uint32_t milliseconds) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Advance();
    // 250 ms cover 3 slots, so 3000 bytes add 1000 to each of the newest three.
    const size_t n = std::min<size_t>(milliseconds / 100 + 1, m_history.size());
    const double share = double(bytes / n);
    for (size_t i = m_history.size() - n; i < m_history.size(); ++i) m_history[i] += share;
}

uint32_t CTransferRateHistory::GetPacketSize(uint32_t minimum, uint32_t maximum, bool stream) {
    uint32_t size = 0;
    bool announce = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Advance();
        auto sum = [&](size_t newest, size_t count) {
            double total = 0;
            for (size_t i = 0; i < count; ++i) total += m_history[newest - i];
            return total;
        };
        const size_t last = m_history.size() - 1;
        // Ten slots are one second, so each term is in bytes per second. The oldest index read is
        // last - 69: the history needs at least 70 slots.
        const double rate =
            std::max({sum(last, 10), sum(last - 10, 10), sum(last - 20, 10), sum(last - 20, 50) / 5.0});
        if (m_fixed) {
            size = m_fixed;
        } else {
            size = rate < 4096.0 ? (m_fast[stream ? 1 : 0] ? 262144u : 32768u)
                                 : uint32_t(std::min(rate * 1.5, 4294967295.0));
            if (stream) {
                m_streamSize = size;
            } else {
                m_requestSize = size;
                const uint64_t now = m_clock();
                if (m_requestSize != m_announced && (!m_announcedOnce || now - m_announceTick > 1000)) {
                    m_announceTick = now;
                    m_announced = m_requestSize;
                    m_announcedOnce = true;
                    announce = true;
                }
            }
        }
    }
    // Called with the lock released, so the callback may use this history without a deadlock; it
    // gets the size before clamping.
    if (announce && m_announce) m_announce(size);
    return std::min(std::max(size, minimum), maximum);
}
