#include "settings/TransferRate.h"

#include <algorithm>
#include <cmath>

CTransferRateHistory::CTransferRateHistory(std::function<uint64_t()> clock) : m_clock(std::move(clock)) {
    m_tick = m_clock();
}

void CTransferRateHistory::SetClock(std::function<uint64_t()> clock) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_clock = std::move(clock);
    m_tick = m_clock();
    m_history.fill(0.0);
}

void CTransferRateHistory::SetFixedPacketSize(uint32_t size) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fixed = size;
}

void CTransferRateHistory::SetFastConnection(bool stream, bool fast) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fast[stream ? 1 : 0] = fast;
}

void CTransferRateHistory::Advance() {
    std::lock_guard<std::mutex> lock(m_mutex);
    AdvanceLocked();
}

void CTransferRateHistory::AdvanceLocked() {
    const uint64_t now = m_clock();
    if (now < m_tick + kBucketMs) return;
    const uint64_t steps = (now - m_tick) / kBucketMs;
    m_tick += steps * kBucketMs;
    const size_t k = size_t(std::min<uint64_t>(steps, m_history.size()));
    std::move(m_history.begin() + ptrdiff_t(k), m_history.end(), m_history.begin());
    std::fill(m_history.end() - ptrdiff_t(k), m_history.end(), 0.0);
}

void CTransferRateHistory::AddTransferredBytes(uint64_t bytes, uint32_t milliseconds) {
    std::lock_guard<std::mutex> lock(m_mutex);
    AdvanceLocked();
    const size_t n = std::min<size_t>(milliseconds / kBucketMs + 1, m_history.size());
    const uint64_t share = bytes / n;
    uint64_t rest = bytes - share * n;
    for (size_t i = m_history.size(); i-- > m_history.size() - n;) {
        m_history[i] += double(share + (rest ? 1 : 0));
        if (rest) --rest;
    }
}

uint64_t CTransferRateHistory::BytesInWindow() {
    std::lock_guard<std::mutex> lock(m_mutex);
    AdvanceLocked();
    double total = 0;
    for (double b : m_history) total += b;
    return uint64_t(std::llround(total));
}

uint32_t CTransferRateHistory::CurrentPacketSize(bool stream) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return stream ? m_streamSize : m_requestSize;
}

uint32_t CTransferRateHistory::GetPacketSize(uint32_t minimum, uint32_t maximum, bool stream) {
    uint32_t size = 0;
    bool announce = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        AdvanceLocked();
        auto sum = [&](size_t newest, size_t count) {
            double total = 0;
            for (size_t i = 0; i < count; ++i) total += m_history[newest - i];
            return total;
        };
        const size_t last = m_history.size() - 1;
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
    if (announce && m_announce) m_announce(size);
    return std::min(std::max(size, minimum), maximum);
}
