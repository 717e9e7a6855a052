#include "platform/AudioStream.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <chrono>

#include "platform/MessageQueue.h"

namespace {

constexpr auto kBoundedWait = std::chrono::seconds(2);
constexpr int kPollMs = 50;

snd_pcm_t* Pcm(void* pcm) { return static_cast<snd_pcm_t*>(pcm); }

// ALSA writes its own complaints to stderr; the stream reports them itself.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

CAudioStream::~CAudioStream() {
    Close();
    if (m_thread.joinable()) {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    if (m_pcm) snd_pcm_close(Pcm(m_pcm));
}

bool CAudioStream::Open(EAudioDirection direction, const std::string& device, const SAudioPcmFormat& format,
                        HWND notify, EAudioOpenError* error, std::string* reason) {
    const auto fail = [&](EAudioOpenError kind, int code) {
        if (error) *error = kind;
        if (reason) *reason = snd_strerror(code);
        return false;
    };
    if (m_pcm) return fail(EAudioOpenError::Other, -EBUSY);
    if ((format.bits != 8 && format.bits != 16) || format.channels < 1 || format.channels > 8 || format.rate < 1000 ||
        format.rate > 384000)
        return fail(EAudioOpenError::Other, -EINVAL);
    snd_lib_error_set_handler(QuietAlsa);
    snd_pcm_t* pcm = nullptr;
    const std::string name = device.empty() ? "default" : device;
    int code = snd_pcm_open(&pcm, name.c_str(),
                            direction == EAudioDirection::Capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK,
                            SND_PCM_NONBLOCK);
    if (code < 0) {
        const EAudioOpenError kind = code == -EBUSY ? EAudioOpenError::Busy
                                     : (code == -ENOENT || code == -ENODEV || code == -ENXIO)
                                         ? EAudioOpenError::NoDevice
                                         : EAudioOpenError::Other;
        return fail(kind, code);
    }
    code = snd_pcm_set_params(pcm, format.bits == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE,
                              SND_PCM_ACCESS_RW_INTERLEAVED, format.channels, format.rate, 1, 500000);
    if (code < 0) {
        snd_pcm_close(pcm);
        return fail(EAudioOpenError::Other, code);
    }
    m_direction = direction;
    m_format = format;
    m_notify = notify;
    m_pcm = pcm;
    m_buffers.clear();
    m_started = false;
    m_quit = false;
    m_resetAsked = m_resetDone = 0;
    m_frames = 0;
    m_delay = 0;
    m_error.clear();
    m_thread = std::thread([this] { Run(); });
    if (error) *error = EAudioOpenError::None;
    ::PostMessage(notify, direction == EAudioDirection::Capture ? MM_WIM_OPEN : MM_WOM_OPEN, 0, 0);
    return true;
}

bool CAudioStream::Add(SAudioBuffer* buffer) {
    if (!m_pcm || !buffer || buffer->data.empty()) return false;
    buffer->done = false;
    buffer->bytesRecorded = 0;
    {
        std::lock_guard lock(m_mutex);
        m_buffers.push_back(buffer);
    }
    m_wake.notify_all();
    return true;
}

bool CAudioStream::Start() {
    if (!m_pcm || m_direction != EAudioDirection::Capture) return false;
    {
        std::lock_guard lock(m_mutex);
        m_started = true;
        m_frames = 0;
    }
    m_wake.notify_all();
    return true;
}

bool CAudioStream::WaitAcknowledged(uint64_t generation) {
    std::unique_lock lock(m_mutex);
    return m_acknowledged.wait_for(lock, kBoundedWait, [&] { return m_resetDone >= generation; });
}

bool CAudioStream::Reset() {
    if (!m_pcm) return false;
    uint64_t generation;
    {
        std::lock_guard lock(m_mutex);
        generation = ++m_resetAsked;
    }
    m_wake.notify_all();
    return WaitAcknowledged(generation);
}

bool CAudioStream::Close() {
    if (!m_pcm) return true;
    Reset();
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    {
        std::unique_lock lock(m_mutex);
        if (!m_acknowledged.wait_for(lock, kBoundedWait, [&] { return m_resetDone == UINT64_MAX; })) return false;
    }
    m_thread.join();
    snd_pcm_close(Pcm(m_pcm));
    m_pcm = nullptr;
    ::PostMessage(m_notify, m_direction == EAudioDirection::Capture ? MM_WIM_CLOSE : MM_WOM_CLOSE, 0, 0);
    return true;
}

int64_t CAudioStream::PositionFrames() const {
    if (!m_pcm) return 0;
    const int64_t frames = m_frames.load();
    if (m_direction == EAudioDirection::Capture) return frames;
    return std::max<int64_t>(frames - m_delay.load(), 0);
}

std::string CAudioStream::LastError() const {
    std::lock_guard lock(m_mutex);
    return m_error;
}

void CAudioStream::GiveBack(SAudioBuffer* buffer) {
    buffer->done = true;
    ::PostMessage(m_notify, m_direction == EAudioDirection::Capture ? MM_WIM_DATA : MM_WOM_DONE, 0,
                  reinterpret_cast<LPARAM>(buffer));
}

void CAudioStream::Run() {
    snd_pcm_t* pcm = Pcm(m_pcm);
    const bool capture = m_direction == EAudioDirection::Capture;
    const size_t frameBytes = m_format.FrameBytes();
    size_t offset = 0;  // bytes done of the front buffer
    uint64_t seenReset = 0;
    // Played buffers wait here until the device has sounded their last frame.
    std::deque<std::pair<SAudioBuffer*, int64_t>> sounding;
    const auto noteError = [&](int code) {
        std::lock_guard lock(m_mutex);
        if (m_error.empty()) m_error = snd_strerror(code);
    };
    const auto updateDelay = [&] {
        snd_pcm_sframes_t delay = 0;
        if (snd_pcm_delay(pcm, &delay) < 0 || delay < 0) delay = 0;  // an underrun has sounded everything
        m_delay = std::min<int64_t>(delay, m_frames.load());
    };
    const auto giveBackSounded = [&] {
        const int64_t played = m_frames.load() - m_delay.load();
        while (!sounding.empty() && sounding.front().second <= played) {
            GiveBack(sounding.front().first);
            sounding.pop_front();
        }
    };
    for (;;) {
        SAudioBuffer* buffer = nullptr;
        {
            std::unique_lock lock(m_mutex);
            if (m_resetAsked != seenReset) {
                seenReset = m_resetAsked;
                snd_pcm_drop(pcm);
                snd_pcm_prepare(pcm);
                std::deque<SAudioBuffer*> held;
                held.swap(m_buffers);
                if (capture) {
                    m_started = false;
                } else {
                    m_frames = 0;
                    m_delay = 0;
                }
                lock.unlock();
                for (auto& [played, end] : sounding) GiveBack(played);
                sounding.clear();
                for (size_t i = 0; i < held.size(); ++i) {
                    held[i]->bytesRecorded = capture && i == 0 ? offset : 0;
                    GiveBack(held[i]);
                }
                offset = 0;
                lock.lock();
                m_resetDone = seenReset;
                m_acknowledged.notify_all();
                continue;
            }
            if (m_quit) break;
            const bool active = !m_buffers.empty() && (!capture || m_started);
            if (!active) {
                if (!capture && !sounding.empty()) {
                    lock.unlock();
                    updateDelay();
                    giveBackSounded();
                    lock.lock();
                    if (!sounding.empty()) m_wake.wait_for(lock, std::chrono::milliseconds(10));
                } else {
                    m_wake.wait_for(lock, std::chrono::milliseconds(kPollMs));
                }
                continue;
            }
            buffer = m_buffers.front();
        }
        const int ready = snd_pcm_wait(pcm, kPollMs);
        if (ready < 0) {
            if (snd_pcm_recover(pcm, ready, 1) < 0) {
                noteError(ready);
                std::unique_lock lock(m_mutex);
                m_wake.wait_for(lock, std::chrono::milliseconds(kPollMs));
            }
            continue;
        }
        const size_t size = buffer->data.size() - buffer->data.size() % frameBytes;
        const snd_pcm_uframes_t frames = (size - offset) / frameBytes;
        snd_pcm_sframes_t moved =
            frames == 0 ? 0
            : capture   ? snd_pcm_readi(pcm, buffer->data.data() + offset, frames)
                        : snd_pcm_writei(pcm, buffer->data.data() + offset, frames);
        if (moved == -EAGAIN) continue;
        if (moved == 0) {
            // A source that has run dry (a file device at its end) is looked
            // at again later, not spun on.
            std::unique_lock lock(m_mutex);
            m_wake.wait_for(lock, std::chrono::milliseconds(10));
            continue;
        }
        if (moved < 0) {
            if (snd_pcm_recover(pcm, int(moved), 1) < 0) noteError(int(moved));
            continue;
        }
        offset += size_t(moved) * frameBytes;
        m_frames += moved;
        if (!capture) updateDelay();
        if (offset >= size) {
            {
                std::lock_guard lock(m_mutex);
                if (m_resetAsked != seenReset || m_buffers.empty() || m_buffers.front() != buffer) continue;
                m_buffers.pop_front();
            }
            offset = 0;
            if (capture) {
                buffer->bytesRecorded = size;
                GiveBack(buffer);
            } else {
                sounding.emplace_back(buffer, m_frames.load());
            }
        }
        if (!capture) giveBackSounded();
    }
    std::lock_guard lock(m_mutex);
    m_resetDone = UINT64_MAX;
    m_acknowledged.notify_all();
}
