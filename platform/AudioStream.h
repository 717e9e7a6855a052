#pragma once
// Sound capture and playback on the machine's ALSA devices, in the shape of
// the wave-in and wave-out devices the recorder code expects: the caller
// hands buffers to an open stream, the stream fills (capture) or plays
// (playback) them on a device thread of its own and posts each finished
// buffer to the caller's window as MM_WIM_DATA or MM_WOM_DONE (lParam the
// buffer). So all logic over the buffers stays on the user-interface thread.
//
// Every wait here is bounded: the device thread looks at its stop flag at
// least every 50 ms, and Reset and Close give up after two seconds.
//
// Tests run without a sound card: QV_TEST_AUDIO_CAPTURE names a PCM WAV file
// (in the stream's format) whose frames, then silence, every capture stream
// delivers, and QV_TEST_AUDIO_PLAYBACK a raw file every playback stream
// sounds into, both at the pace of the steady clock; the device names are
// then not used. Without them the streams are ALSA's.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Messages.h"

// The wave device messages, with their WinMM numbers.
constexpr UINT MM_WOM_OPEN = 0x3BB, MM_WOM_CLOSE = 0x3BC, MM_WOM_DONE = 0x3BD;
constexpr UINT MM_WIM_OPEN = 0x3BE, MM_WIM_CLOSE = 0x3BF, MM_WIM_DATA = 0x3C0;

// Interleaved PCM: 8 bits unsigned or 16 bits signed little-endian.
struct SAudioPcmFormat {
    unsigned rate = 11025;
    unsigned channels = 1;
    unsigned bits = 16;
    unsigned FrameBytes() const { return channels * (bits / 8); }
    bool operator==(const SAudioPcmFormat&) const = default;
};

// One buffer handed to a stream. It belongs to the caller; the stream only
// holds it between Add and the message that gives it back.
struct SAudioBuffer {
    std::vector<uint8_t> data;
    size_t bytesRecorded = 0;  // capture: bytes filled
    bool done = false;
};

enum class EAudioDirection { Capture, Playback };

// Why an open failed.
enum class EAudioOpenError { None, NoDevice, Busy, Other };

class CAudioStream {
public:
    CAudioStream() = default;
    ~CAudioStream();
    CAudioStream(const CAudioStream&) = delete;
    CAudioStream& operator=(const CAudioStream&) = delete;

    // The device name of the setting, "default" when it is empty.
    bool Open(EAudioDirection direction, const std::string& device, const SAudioPcmFormat& format, HWND notify,
              EAudioOpenError* error = nullptr, std::string* reason = nullptr);
    bool IsOpen() const { return m_pcm != nullptr; }
    // Capture: a buffer to fill; playback: a buffer to play (data.size()
    // bytes, whole frames). False when the stream is not open.
    bool Add(SAudioBuffer* buffer);
    // Capture only: the device starts filling the added buffers.
    bool Start();
    // Stops the device and gives every held buffer back (capture: with what
    // it holds). True when the device thread confirmed within two seconds.
    bool Reset();
    // Reset, then the device thread ends and the device closes;
    // MM_WIM_CLOSE / MM_WOM_CLOSE is posted. False when the thread did not
    // end within two seconds (the device then stays open).
    bool Close();
    // Frames captured since Start, or frames played since Open or the last
    // Reset (written less those still inside the device).
    int64_t PositionFrames() const;
    const SAudioPcmFormat& Format() const { return m_format; }
    // The first device error of the thread (empty when none).
    std::string LastError() const;

private:
    void Run();
    void GiveBack(SAudioBuffer* buffer);
    bool WaitAcknowledged(uint64_t generation);

    EAudioDirection m_direction = EAudioDirection::Capture;
    SAudioPcmFormat m_format;
    HWND m_notify = nullptr;
    void* m_pcm = nullptr;  // the device (ALSA's or the tests')
    std::thread m_thread;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake, m_acknowledged;
    std::deque<SAudioBuffer*> m_buffers;
    bool m_started = false, m_quit = false;
    uint64_t m_resetAsked = 0, m_resetDone = 0;
    std::atomic<int64_t> m_frames{0}, m_delay{0};
    std::string m_error;
};
