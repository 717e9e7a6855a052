#pragma once
// The sound devices of the dictation recorder: the recorder that fills a
// dictation file from the capture device (`CAudioRecord`,
// `CAudioRecordFile`) and the player that plays one through the playback
// device at a chosen tempo (`CAudioPlay`, `CAudioPlayContext`). Each is a
// hidden window; its stream's device thread posts the finished buffers to
// it, so everything here runs on the user-interface thread.
//
// Files are GSM 6.10 (decoded and encoded here) or PCM of 8 or 16 bits, one
// or two channels, at their own rate; the devices always run 16-bit PCM at
// the file's rate and channels and ALSA converts to what the card takes.

#include <memory>
#include <string>
#include <vector>

#include "dicom/WaveFile.h"
#include "platform/AudioStream.h"
#include "platform/WindowObject.h"
#include "reports/dictation/GsmCodec.h"

namespace soundtouch {
class SoundTouch;
}

// The format of new dictations: GSM 6.10, one channel, 11,025 Hz. The codec
// is built in, so there is always one; the fallback PCM format
// (FallbackDictationFormat) stays for a codec that cannot be made.
std::unique_ptr<CWaveFormat> ChooseDictationFormat();

// What the devices tell the recorder and its displays.
class IAudioDeviceListener {
public:
    // 0..128, from each recorded buffer; 0 when recording or playback ends.
    virtual void OnInputLevel(int level) = 0;
    virtual void OnBuffersChanged() {}
    // A write to the dictation file failed: the recording was stopped, the
    // file holds what was written before.
    virtual void OnRecordingWriteFailed(const std::string& /*path*/) {}

protected:
    ~IAudioDeviceListener() = default;
};

// The device names: "Local/Audio/CaptureDevice", "Local/Audio/PlaybackDevice";
// "default" when unset.
struct SAudioDeviceNames {
    std::string capture = "default";
    std::string playback = "default";
};

class CWndAudio : public CWindowObject {
public:
    // The hidden popup of class "CWndAudioClass".
    bool CreateAudioWindow();
    void SetListener(IAudioDeviceListener* listener) { m_listener = listener; }

protected:
    // Dispatches this window's device messages until done() or two seconds.
    bool PumpDeviceMessages(const std::function<bool()>& done);
    IAudioDeviceListener* m_listener = nullptr;
};

// The level of a buffer of 16-bit samples: the 8-bit centred values walked
// with steps of 3, 7, 5 and 2 samples, the largest distance d from the
// centre, level = sqrt(d / 128) × 128.
int MeasureInputLevel(const int16_t* samples, size_t count);

// Buffers of a recording in the file's format: a fifth of a second rounded
// up to whole blocks (1,024 when that is nothing, at most 65,536), enough of
// them for ten seconds and at least two.
struct SRecordBuffers {
    int size = 0, count = 0;
};
SRecordBuffers RecordBufferPlan(const SWaveFormat& format);

class CAudioRecord : public CWndAudio {
public:
    ~CAudioRecord() override;
    void SetDeviceName(const std::string& name) { m_device = name; }
    // False when already open or the device cannot be opened ("Audio input
    // device not found." / the microphone is in use: shown).
    bool Open(const SWaveFormat& format);
    bool Start();
    // The device stops and every buffer comes back (at most two seconds);
    // what they held is handed on; the level returns to 0.
    void Stop();
    bool Close();
    bool IsOpen() const { return m_stream.IsOpen(); }
    bool IsRecording() const { return m_outstanding > 0; }
    // Milliseconds of sound captured since Start.
    int GetDevicePositionMs() const;
    int64_t CapturedFrames() const { return m_stream.PositionFrames(); }
    const std::vector<SAudioBuffer>& Buffers() const { return m_buffers; }

protected:
    // Whole blocks of the recording format.
    virtual void OnData(const uint8_t* data, int count) = 0;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void HandOn(const SAudioBuffer& buffer);

    std::string m_device = "default";
    SWaveFormat m_format;
    CAudioStream m_stream;
    std::vector<SAudioBuffer> m_buffers;
    CGsmEncoder m_encoder;
    std::vector<uint8_t> m_carry;  // PCM bytes short of a block
    int m_outstanding = 0;
    bool m_stopping = false;
};

// Records into a dictation file.
class CAudioRecordFile : public CAudioRecord {
public:
    static std::unique_ptr<CAudioRecordFile> Create();
    void SetTarget(CWaveFile* target) { m_target = target; }
    CWaveFile* Target() const { return m_target; }

protected:
    void OnData(const uint8_t* data, int count) override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    CWaveFile* m_target = nullptr;
    std::string m_failedPath;
};

// The playback tempo: 16-bit interleaved samples through SoundTouch (pitch
// and rate kept, quick seek off, anti-alias filter on).
class CTempoStretch {
public:
    CTempoStretch(unsigned rate, unsigned channels, float tempo);
    ~CTempoStretch();
    // Replaces the samples by the stretched ones ready so far; `last` also
    // takes what the processor still holds.
    void Process(std::vector<int16_t>& samples, bool last);

private:
    std::unique_ptr<soundtouch::SoundTouch> m_processor;
    unsigned m_channels;
};

class CAudioPlay : public CWndAudio {
public:
    CAudioPlay();
    ~CAudioPlay() override;
    void SetDeviceName(const std::string& name) { m_device = name; }
    // False when already open or the device or its format cannot be had.
    bool Open(const SWaveFormat& fileFormat);
    void Close();
    // Plays from the file's position; false when nothing could be queued.
    bool Start(CWaveFile& file);
    bool Stop();
    bool IsOpen() const { return m_stream.IsOpen(); }
    bool IsPlaying() const { return m_queued > 0; }
    // Milliseconds of the file since the start, the tempo counted.
    int GetPositionMs();
    int LastPositionMs() const { return m_lastPositionMs; }
    void SetTempo(float tempo) { m_tempo = tempo; }
    float Tempo() const { return m_tempo; }
    int ReadSize() const { return m_readSize; }
    // Device frames given to the stream so far (a test's measure).
    int64_t DeviceFrames() const { return m_stream.PositionFrames(); }

protected:
    virtual void OnStopped() = 0;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    bool QueueBuffer();
    bool Decode(const uint8_t* bytes, int count, std::vector<int16_t>& samples);
    void Finish();

    std::string m_device = "default";
    CAudioStream m_stream;
    SWaveFormat m_fileFormat;
    SAudioPcmFormat m_deviceFormat;
    CWaveFile* m_file = nullptr;
    CGsmDecoder m_decoder;
    std::unique_ptr<CTempoStretch> m_stretch;
    float m_tempo = 1.0f;
    bool m_stretching = false;
    int m_lastPositionMs = 0;
    int m_startPosition = 0;  // file bytes where this playback began
    bool m_endReached = false, m_stopping = false, m_repositionPending = false;
    int m_queued = 0;
    int m_minimumRead = 1, m_readSize = 0;
    std::vector<std::unique_ptr<SAudioBuffer>> m_inFlight;
};

// The player of the recorder: its end goes to the owner.
class IAudioPlayOwner {
public:
    virtual void OnPlaybackEnded() = 0;

protected:
    ~IAudioPlayOwner() = default;
};

class CAudioPlayContext : public CAudioPlay {
public:
    static std::unique_ptr<CAudioPlayContext> Create(IAudioPlayOwner* owner);

protected:
    void OnStopped() override;

private:
    IAudioPlayOwner* m_owner = nullptr;
};
