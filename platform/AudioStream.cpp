#include "platform/AudioStream.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <memory>
#include <thread>

#include "platform/MessageQueue.h"

namespace {

// The longest that Reset and each waiting step of Close stay blocked if the device thread does not
// answer.
constexpr auto kBoundedWait = std::chrono::seconds(2);
// Upper bound of one device wait, and so roughly how long a reset or quit request can go unnoticed
// during a transfer.
constexpr int kPollMs = 50;

// ALSA writes its own complaints to stderr; the stream reports them itself.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

// The calls the device thread makes, with ALSA's meaning and error codes
// (negative errno values).
class CPcmDevice {
public:
    virtual ~CPcmDevice() = default;
    // 1 when frames can move, 0 after `ms` without, negative on an error.
    virtual int Wait(int ms) = 0;
    virtual long Read(void* data, unsigned long frames) = 0;
    virtual long Write(const void* data, unsigned long frames) = 0;
    // Playback: frames handed over and not yet sounded.
    virtual long Delay() = 0;
    // Stops at once, dropping what is held; the next transfer starts anew.
    virtual void Drop() = 0;
    virtual int Recover(int error) = 0;
};

// Owns the handle: deleting the device closes the PCM.
class CAlsaDevice final : public CPcmDevice {
public:
    explicit CAlsaDevice(snd_pcm_t* pcm) : m_pcm(pcm) {}
    ~CAlsaDevice() override { snd_pcm_close(m_pcm); }
    int Wait(int ms) override { return snd_pcm_wait(m_pcm, ms); }
    long Read(void* data, unsigned long frames) override { return snd_pcm_readi(m_pcm, data, frames); }
    long Write(const void* data, unsigned long frames) override { return snd_pcm_writei(m_pcm, data, frames); }
    // A failed query counts as nothing pending, so played buffers are not held back by it.
    long Delay() override {
        snd_pcm_sframes_t delay = 0;
        return snd_pcm_delay(m_pcm, &delay) < 0 ? 0 : long(delay);
    }
    void Drop() override {
        snd_pcm_drop(m_pcm);
        // Dropping leaves the PCM stopped and unprepared; without this call the next read or write
        // would fail.
        snd_pcm_prepare(m_pcm);
    }
    int Recover(int error) override { return snd_pcm_recover(m_pcm, error, 1); }

private:
    snd_pcm_t* m_pcm;
};

// The sound device of the tests, in place of a sound card (set only by
// them, through the environment): capture hands over the frames of a WAV
// file, then silence, and playback sounds into a raw file, both at the pace
// of the steady clock as a card would. ALSA's own file devices move frames
// as fast as they are asked for, so a recording there never takes the time
// it claims.
constexpr const char* kTestCaptureVariable = "QV_TEST_AUDIO_CAPTURE";
constexpr const char* kTestPlaybackVariable = "QV_TEST_AUDIO_PLAYBACK";

uint32_t WaveLe32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t WaveLe16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// The sample bytes of a PCM WAV file in the stream's format.
bool ReadPcmWave(const std::string& path, const SAudioPcmFormat& format, std::vector<uint8_t>& samples,
                 std::string& why) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        why = "cannot open " + path;
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t got;
    // The size test bounds memory: reading ends once about 64 MiB have been collected.
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0 && bytes.size() < (size_t{64} << 20))
        bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(file);
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        why = path + " is no WAVE file";
        return false;
    }
    bool formatSeen = false;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = WaveLe32(bytes.data() + at + 4);
        // A chunk that claims more bytes than the file has is cut at the end of the file.
        const size_t body = at + 8, end = std::min(bytes.size(), body + size_t(size));
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && end - body >= 16) {
            const uint8_t* f = bytes.data() + body;
            // The format must match exactly, because the samples are handed over without any
            // conversion.
            if (WaveLe16(f) != 1 || WaveLe16(f + 2) != format.channels || WaveLe32(f + 4) != format.rate ||
                WaveLe16(f + 14) != format.bits) {
                why = path + " is not PCM in the stream's format";
                return false;
            }
            formatSeen = true;
        } else if (std::memcmp(bytes.data() + at, "data", 4) == 0 && formatSeen) {
            samples.assign(bytes.begin() + long(body), bytes.begin() + long(end));
            // Cuts an incomplete last frame: with 4-byte frames, 4003 bytes become 4000.
            samples.resize(samples.size() - samples.size() % format.FrameBytes());
            return true;
        }
        // RIFF chunks are padded to an even length, so a chunk of 5 bytes moves the position on by
        // 8 + 6 = 14.
        at = body + size_t(size) + (size & 1);
    }
    why = path + " holds no sound";
    return false;
}

// Derives every transfer from the time elapsed since Start. Capture may hand over the frames that
// have fallen due, and playback moves due frames from its queue into the output file. The clock
// starts with the first Read or Write and starts afresh after Drop.
class CPacedTestDevice final : public CPcmDevice {
public:
    using Clock = std::chrono::steady_clock;
    CPacedTestDevice(bool capture, const SAudioPcmFormat& format) : m_capture(capture), m_format(format) {}
    ~CPacedTestDevice() override {
        if (m_out) std::fclose(m_out);
    }
    bool Open(const std::string& path, std::string& why) {
        if (m_capture) return ReadPcmWave(path, m_format, m_source, why);
        m_out = std::fopen(path.c_str(), "wb");
        if (!m_out) why = "cannot write " + path;
        return m_out != nullptr;
    }
    int Wait(int ms) override {
        // As a card with 20 ms periods: ready once a period can move.
        const long period = long(m_format.rate / 50);
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            // Counts frames recorded but not fetched for capture, and free room in the queue for
            // playback. At 8000 frames a second a period is 160 frames and the queue holds 25 of
            // them, 4000 frames.
            const long ready = m_capture ? Available() : kBufferPeriods * period - Delay();
            // A stopped clock has to report ready at once, since it is the following Read or Write
            // that starts it.
            if (!m_running || ready >= period) return 1;
            const auto due = Clock::now() + FramesTime(period - ready);
            if (due > until) {
                std::this_thread::sleep_until(until);
                return 0;
            }
            std::this_thread::sleep_until(due);
        }
    }
    long Read(void* data, unsigned long frames) override {
        if (!m_capture) return -EINVAL;
        // The first read after opening or a drop sets the clock going and will usually find
        // nothing due yet, which yields -EAGAIN.
        Start();
        const long n = std::min<long>(long(frames), Available());
        if (n <= 0) return -EAGAIN;
        const size_t frameBytes = m_format.FrameBytes();
        auto* out = static_cast<uint8_t*>(data);
        // The position in the file survives Drop, so a later recording goes on where the last one
        // stopped.
        for (long i = 0; i < n; ++i, ++m_position, out += frameBytes) {
            const size_t at = size_t(m_position) * frameBytes;
            if (at + frameBytes <= m_source.size())
                std::memcpy(out, m_source.data() + at, frameBytes);
            else
                std::memset(out, m_format.bits == 8 ? 0x80 : 0, frameBytes);  // silence after the file
        }
        m_moved += n;
        return n;
    }
    long Write(const void* data, unsigned long frames) override {
        if (m_capture) return -EINVAL;
        // Delay first moves what has sounded out of the queue, so the room computed here is up to
        // date.
        const long room = kBufferPeriods * long(m_format.rate / 50) - Delay();
        const long n = std::min<long>(long(frames), room);
        if (n <= 0) return -EAGAIN;
        const auto* bytes = static_cast<const uint8_t*>(data);
        m_queued.insert(m_queued.end(), bytes, bytes + size_t(n) * m_format.FrameBytes());
        // Started after the frames are queued, so that the clock does not run on an empty queue.
        // While it is running the call changes nothing.
        Start();
        return n;
    }
    // Not a plain query: this is where due frames are written to the file, so playback advances
    // when Wait, Write or the stream asks for the delay.
    long Delay() override {
        if (m_capture || !m_running) return long(m_queued.size() / m_format.FrameBytes());
        // What the clock says has sounded leaves the queue for the file.
        const size_t frameBytes = m_format.FrameBytes();
        // Limited to the queue, as the clock may have run past the last frame handed over.
        const long sounded = std::min<long>(Due() - m_moved, long(m_queued.size() / frameBytes));
        if (sounded > 0) {
            std::fwrite(m_queued.data(), frameBytes, size_t(sounded), m_out);
            std::fflush(m_out);
            m_queued.erase(m_queued.begin(), m_queued.begin() + long(size_t(sounded) * frameBytes));
            m_moved += sounded;
        }
        if (m_queued.empty()) m_running = false;  // ran dry: the next write starts the clock again
        return long(m_queued.size() / frameBytes);
    }
    void Drop() override {
        m_running = false;
        m_queued.clear();
    }
    int Recover(int) override {
        Drop();
        return 0;
    }

private:
    static constexpr long kBufferPeriods = 25;  // half a second, as the ALSA devices are opened
    // Start time and moved count are reset together, because Available and Delay subtract one from
    // the other.
    void Start() {
        if (m_running) return;
        m_running = true;
        m_start = Clock::now();
        m_moved = 0;
    }
    long Due() const { return long(double(std::chrono::duration<double>(Clock::now() - m_start).count()) * m_format.rate); }
    long Available() const { return m_running ? Due() - m_moved : 0; }
    Clock::duration FramesTime(long frames) const {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(frames) / m_format.rate));
    }

    const bool m_capture;
    const SAudioPcmFormat m_format;
    std::vector<uint8_t> m_source;   // capture: the file's frames
    int64_t m_position = 0;          // capture: frames handed over since the device opened
    std::vector<uint8_t> m_queued;   // playback: handed over, not yet sounded
    FILE* m_out = nullptr;           // playback: what has sounded
    bool m_running = false;
    Clock::time_point m_start;
    long m_moved = 0;  // frames moved since the clock started
};

// The stream keeps its device as void*, so what is stored there must be a CPcmDevice pointer and
// not one to a derived class.
CPcmDevice* Pcm(void* pcm) { return static_cast<CPcmDevice*>(pcm); }

}  // namespace

CAudioStream::~CAudioStream() {
    Close();
    // Still joinable only when Close gave up waiting. This join has no time limit, because the
    // thread uses members that are about to be destroyed.
    if (m_thread.joinable()) {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    delete Pcm(m_pcm);
}

bool CAudioStream::Open(EAudioDirection direction, const std::string& device, const SAudioPcmFormat& format,
                        HWND notify, EAudioOpenError* error, std::string* reason) {
    const auto fail = [&](EAudioOpenError kind, int code) {
        if (error) *error = kind;
        if (reason) *reason = snd_strerror(code);
        return false;
    };
    // Also protects the thread member: assigning to a std::thread that is still joinable would end
    // the program.
    if (m_pcm) return fail(EAudioOpenError::Other, -EBUSY);
    if ((format.bits != 8 && format.bits != 16) || format.channels < 1 || format.channels > 8 || format.rate < 1000 ||
        format.rate > 384000)
        return fail(EAudioOpenError::Other, -EINVAL);
    const bool capture = direction == EAudioDirection::Capture;
    CPcmDevice* opened = nullptr;
    if (const char* testFile = std::getenv(capture ? kTestCaptureVariable : kTestPlaybackVariable);
        testFile && *testFile) {
        auto paced = std::make_unique<CPacedTestDevice>(capture, format);
        std::string why;
        if (!paced->Open(testFile, why)) {
            if (error) *error = EAudioOpenError::NoDevice;
            if (reason) *reason = why;
            return false;
        }
        opened = paced.release();
    } else {
        snd_lib_error_set_handler(QuietAlsa);
        snd_pcm_t* pcm = nullptr;
        const std::string name = device.empty() ? "default" : device;
        // Non-blocking mode makes a device in use fail with -EBUSY instead of waiting for it, and
        // lets transfers return -EAGAIN.
        int code = snd_pcm_open(&pcm, name.c_str(), capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK,
                                SND_PCM_NONBLOCK);
        if (code < 0) {
            const EAudioOpenError kind = code == -EBUSY ? EAudioOpenError::Busy
                                         : (code == -ENOENT || code == -ENODEV || code == -ENXIO)
                                             ? EAudioOpenError::NoDevice
                                             : EAudioOpenError::Other;
            return fail(kind, code);
        }
        // Allows ALSA to resample when the hardware lacks the rate, and asks for half a second of
        // latency.
        code = snd_pcm_set_params(pcm, format.bits == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE,
                                  SND_PCM_ACCESS_RW_INTERLEAVED, format.channels, format.rate, 1, 500000);
        if (code < 0) {
            snd_pcm_close(pcm);
            return fail(EAudioOpenError::Other, code);
        }
        opened = new CAlsaDevice(pcm);
    }
    m_direction = direction;
    m_format = format;
    m_notify = notify;
    m_pcm = opened;
    m_buffers.clear();
    m_started = false;
    m_quit = false;
    m_resetAsked = m_resetDone = 0;
    m_frames = 0;
    m_delay = 0;
    m_error.clear();
    // Started after all the fields above are set; they are written without the lock because no
    // device thread exists yet.
    m_thread = std::thread([this] { Run(); });
    if (error) *error = EAudioOpenError::None;
    ::PostMessage(notify, direction == EAudioDirection::Capture ? MM_WIM_OPEN : MM_WOM_OPEN, 0, 0);
    return true;
}

// Queues the pointer, not a copy, so the buffer must stay alive and untouched until it is given
// back.
bool CAudioStream::Add(SAudioBuffer* buffer) {
    if (!m_pcm || !buffer || buffer->data.empty()) return false;
    // Cleared before queueing, since the thread may finish the buffer as soon as the lock is
    // released.
    buffer->done = false;
    buffer->bytesRecorded = 0;
    {
        std::lock_guard lock(m_mutex);
        m_buffers.push_back(buffer);
    }
    m_wake.notify_all();
    return true;
}

// Needed for capture only; playback begins as soon as a buffer is queued. The position counts from
// zero again.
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

// False means the time ran out, not that the request was withdrawn; the thread may still carry it
// out later.
bool CAudioStream::WaitAcknowledged(uint64_t generation) {
    std::unique_lock lock(m_mutex);
    return m_acknowledged.wait_for(lock, kBoundedWait, [&] { return m_resetDone >= generation; });
}

bool CAudioStream::Reset() {
    if (!m_pcm) return false;
    uint64_t generation;
    {
        std::lock_guard lock(m_mutex);
        // Numbered requests let each caller wait for its own or a later one. If two arrive before
        // the thread looks, a single pass answers both.
        generation = ++m_resetAsked;
    }
    m_wake.notify_all();
    return WaitAcknowledged(generation);
}

bool CAudioStream::Close() {
    if (!m_pcm) return true;
    // Gives all held buffers back before the thread is told to quit.
    Reset();
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    {
        std::unique_lock lock(m_mutex);
        // On a time-out the device and thread stay in place, so Close can be called again.
        if (!m_acknowledged.wait_for(lock, kBoundedWait, [&] { return m_resetDone == UINT64_MAX; })) return false;
    }
    // The thread has already announced its end, so this join is short. The device may be deleted
    // only afterwards, as Run uses it.
    m_thread.join();
    delete Pcm(m_pcm);
    m_pcm = nullptr;
    ::PostMessage(m_notify, m_direction == EAudioDirection::Capture ? MM_WIM_CLOSE : MM_WOM_CLOSE, 0, 0);
    return true;
}

int64_t CAudioStream::PositionFrames() const {
    if (!m_pcm) return 0;
    const int64_t frames = m_frames.load();
    if (m_direction == EAudioDirection::Capture) return frames;
    // Playback counts what has been heard: 1600 frames written with 500 still pending give 1100.
    // The two values are read separately, so a reset in between could make the difference
    // negative.
    return std::max<int64_t>(frames - m_delay.load(), 0);
}

std::string CAudioStream::LastError() const {
    std::lock_guard lock(m_mutex);
    return m_error;
}

void CAudioStream::GiveBack(SAudioBuffer* buffer) {
    // Set before the message is posted, so that the receiver finds it done. From here on the
    // buffer is the caller's again, and Run does not touch it.
    buffer->done = true;
    ::PostMessage(m_notify, m_direction == EAudioDirection::Capture ? MM_WIM_DATA : MM_WOM_DONE, 0,
                  reinterpret_cast<LPARAM>(buffer));
}

// Each round handles a pending reset first, then quit, then idling, and finally one transfer for
// the front buffer. Device waits and transfers run without the mutex, so Add and Reset are not
// held up by them.
void CAudioStream::Run() {
    CPcmDevice* pcm = Pcm(m_pcm);
    const bool capture = m_direction == EAudioDirection::Capture;
    const size_t frameBytes = m_format.FrameBytes();
    size_t offset = 0;  // bytes done of the front buffer
    uint64_t seenReset = 0;
    // Played buffers wait here until the device has sounded their last frame.
    std::deque<std::pair<SAudioBuffer*, int64_t>> sounding;
    // Takes the mutex, so it must not be called with it held. The first error is kept and later
    // ones are ignored.
    const auto noteError = [&](int code) {
        std::lock_guard lock(m_mutex);
        if (m_error.empty()) m_error = snd_strerror(code);
    };
    const auto updateDelay = [&] {
        const long delay = std::max(pcm->Delay(), 0L);  // an underrun has sounded everything
        m_delay = std::min<int64_t>(delay, m_frames.load());
    };
    // Each entry carries the frame count at its end. With ends at 800 and 1600 and 1100 frames
    // played, the first buffer goes back and the second stays.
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
                pcm->Drop();
                std::deque<SAudioBuffer*> held;
                // Takes the whole queue at once, so the buffers can be given back after the lock
                // is released.
                held.swap(m_buffers);
                if (capture) {
                    // A capture needs a new Start after a reset; its frame count stays readable
                    // until then.
                    m_started = false;
                } else {
                    m_frames = 0;
                    m_delay = 0;
                }
                lock.unlock();
                // These were queued before the held ones, so giving them back first keeps the
                // order of Add.
                for (auto& [played, end] : sounding) GiveBack(played);
                sounding.clear();
                for (size_t i = 0; i < held.size(); ++i) {
                    // The front capture buffer may be partly filled and reports the bytes it
                    // received; the others report 0.
                    held[i]->bytesRecorded = capture && i == 0 ? offset : 0;
                    GiveBack(held[i]);
                }
                offset = 0;
                lock.lock();
                // Acknowledged after the last buffer is back, so a successful Reset means the
                // thread holds none of the earlier ones.
                m_resetDone = seenReset;
                m_acknowledged.notify_all();
                continue;
            }
            if (m_quit) break;
            const bool active = !m_buffers.empty() && (!capture || m_started);
            if (!active) {
                // With nothing left to write, the tail is still sounding; the delay is polled
                // every 10 ms so that the last buffers are returned too.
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
            // The buffer stays at the front of the queue during the transfer, where a reset can
            // find it. Only this thread removes entries.
            buffer = m_buffers.front();
        }
        const int ready = pcm->Wait(kPollMs);
        if (ready < 0) {
            if (pcm->Recover(ready) < 0) {
                noteError(ready);
                std::unique_lock lock(m_mutex);
                // Pauses after a failed recovery, so that a lost device does not keep the loop
                // spinning.
                m_wake.wait_for(lock, std::chrono::milliseconds(kPollMs));
            }
            continue;
        }
        // Bytes beyond the last whole frame are ignored: 1001 bytes of 2-byte frames count as
        // 1000.
        const size_t size = buffer->data.size() - buffer->data.size() % frameBytes;
        const unsigned long frames = (size - offset) / frameBytes;
        const long moved = frames == 0 ? 0
                           : capture   ? pcm->Read(buffer->data.data() + offset, frames)
                                       : pcm->Write(buffer->data.data() + offset, frames);
        // Nothing could move after all; the next round looks at reset and quit before trying
        // again.
        if (moved == -EAGAIN) continue;
        if (moved == 0) {
            // A source that has run dry (a file device at its end) is looked
            // at again later, not spun on.
            std::unique_lock lock(m_mutex);
            m_wake.wait_for(lock, std::chrono::milliseconds(10));
            continue;
        }
        if (moved < 0) {
            if (pcm->Recover(int(moved)) < 0) noteError(int(moved));
            continue;
        }
        offset += size_t(moved) * frameBytes;
        m_frames += moved;
        if (!capture) updateDelay();
        if (offset >= size) {
            {
                std::lock_guard lock(m_mutex);
                // If a reset came in during the transfer, the buffer is left queued with its
                // offset, and the reset branch gives it back.
                if (m_resetAsked != seenReset || m_buffers.empty() || m_buffers.front() != buffer) continue;
                m_buffers.pop_front();
            }
            offset = 0;
            if (capture) {
                buffer->bytesRecorded = size;
                GiveBack(buffer);
            } else {
                // Written is not yet heard, so the buffer waits with its end position until the
                // device has sounded it.
                sounding.emplace_back(buffer, m_frames.load());
            }
        }
        if (!capture) giveBackSounded();
    }
    std::lock_guard lock(m_mutex);
    // The highest value satisfies Close as well as any Reset still waiting for its number.
    m_resetDone = UINT64_MAX;
    m_acknowledged.notify_all();
}
