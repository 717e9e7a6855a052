#pragma once
// A blocking sound capture for a thread of its own (a speech engine's): 16-bit
// mono samples at the rate asked from an ALSA capture device. Every read
// waits at most the time given, so the reading thread can look at its stop
// flag. The device holds up to four seconds, so a reader that falls behind
// for a while (a slow decoding step) loses nothing.

#include <cstdint>
#include <string>
#include <vector>

class CAudioCapture {
public:
    CAudioCapture() = default;
    ~CAudioCapture() { Close(); }
    CAudioCapture(const CAudioCapture&) = delete;
    CAudioCapture& operator=(const CAudioCapture&) = delete;

    // "default" for an empty name; false (and why) when it cannot be opened.
    bool Open(const std::string& device, unsigned rate, std::string* reason = nullptr);
    void Close();
    bool IsOpen() const { return m_pcm != nullptr; }
    // Appends what arrived within `waitMs` (nothing on a time-out); false
    // when the device failed for good.
    bool Read(std::vector<int16_t>& samples, size_t most, int waitMs);

private:
    void* m_pcm = nullptr;
};
