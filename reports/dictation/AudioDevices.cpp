/*
 * Passes 16-bit sound between audio streams and dictation files in buffers that come back as
 * window messages. For recording, Start lends a fixed set of buffers to the stream; each
 * MM_WIM_DATA returns one, HandOn converts it to the file's format for OnData, and it is lent
 * again until Stop. For playback, QueueBuffer reads, decodes and, if needed, stretches file data
 * into a new buffer, and MM_WOM_DONE frees a played one and queues the next. m_outstanding and
 * m_queued count the buffers still with the stream, and zero is the sign that the device is done.
 * Open has to come before Start.
 */
#include "reports/dictation/AudioDevices.h"

#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "dicom/StudyReport.h"
#include "overlays/RecordingLevel.h"
#include "platform/MessageQueue.h"

namespace {

// Asks the recorder window to stop after a failed write (posted, so the stop
// does not run inside the buffer's own handler).
constexpr UINT kStopAfterWriteError = WM_USER + 0x31;

void ShowDeviceMessage(const std::string& text) {
    if (IStudyReportHost* host = GetStudyReportHost()) host->ShowMessage(text, "Error");
}

// At least 1, because callers divide by this value and a header may carry a block size of zero.
int BlockOf(const SWaveFormat& format) { return std::max<int>(format.blockAlign, 1); }

// For PCM the block size has to agree with the other fields: 16 bits and 2 channels need a
// blockAlign of 2 * 16 / 8 = 4. GSM is checked for its rate alone, since DeviceFormatOf takes it
// as one channel whatever the header says.
bool PlayableFormat(const SWaveFormat& f) {
    if (IsGsmFormat(f)) return f.samplesPerSec >= 1000 && f.samplesPerSec <= 384000;
    return f.formatTag == 1 && (f.bitsPerSample == 8 || f.bitsPerSample == 16) && f.channels >= 1 && f.channels <= 8 &&
           f.blockAlign == f.channels * f.bitsPerSample / 8 && f.samplesPerSec >= 1000 && f.samplesPerSec <= 384000;
}

SAudioPcmFormat DeviceFormatOf(const SWaveFormat& f) {
    SAudioPcmFormat device;
    device.rate = f.samplesPerSec;
    device.channels = IsGsmFormat(f) ? 1 : f.channels;
    device.bits = 16;
    return device;
}

}  // namespace

// Encodes one block of silence as a trial; null when the codec does not return exactly one block
// of the expected size.
std::unique_ptr<CWaveFormat> ChooseDictationFormat() {
    CGsmEncoder probe;
    std::vector<uint8_t> block;
    const int16_t silence[kGsmBlockSamples] = {};
    probe.Encode(silence, kGsmBlockSamples, block);
    if (block.size() != size_t(kGsmBlockBytes)) return nullptr;
    return std::make_unique<CWaveFormat>(GsmDictationFormat());
}

bool CWndAudio::CreateAudioWindow() {
    if (IsWindow()) return true;
    if (!EnsureClass("CWndAudioClass", CS_OWNDC)) return false;
    return CreateEx(WS_EX_TOOLWINDOW, "CWndAudioClass", "", WS_POPUP | WS_BORDER | WS_SYSMENU, RECT{0, 0, 1, 1},
                    nullptr);
}

// Lets a caller wait for buffers without going back to the main loop: each dispatched message runs
// WindowProc, which changes the counter that done() tests.
bool CWndAudio::PumpDeviceMessages(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!done()) {
        MSG msg;
        // The range covers just the wave messages, so the posted kStopAfterWriteError and timers
        // stay queued and cannot run in the middle of a Stop. WM_QUIT passes the filter all the
        // same and is posted again for the main loop.
        if (::PeekMessage(&msg, GetSafeHwnd(), MM_WOM_OPEN, MM_WIM_DATA, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                ::PostQuitMessage(int(msg.wParam));
                return false;
            }
            ::DispatchMessage(&msg);
            continue;
        }
        // Reached only when no device message is waiting, so the limit ends the waiting, not the
        // handling of buffers already returned.
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        ::WaitMessageTimeout(unsigned(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()));
    }
    return true;
}

int MeasureInputLevel(const int16_t* samples, size_t count) {
    // The level rule of the recording display, over the 8-bit form of the
    // samples.
    std::vector<uint8_t> bytes(count);
    // Keeps the high byte and moves the centre to 128: -32768 becomes 0, 0 becomes 128, 32767
    // becomes 255.
    for (size_t i = 0; i < count; ++i) bytes[i] = uint8_t((samples[i] >> 8) + 128);
    return RecordingLevelOf(bytes.data(), bytes.size());
}

SRecordBuffers RecordBufferPlan(const SWaveFormat& format) {
    const int64_t a = format.avgBytesPerSec;
    const int64_t c = BlockOf(format);
    // With a = 2239 and c = 65, a / 5 is 447; 447 + 64 = 511, less 511 % 65 = 56, leaves 455,
    // which is 7 whole blocks.
    int64_t size = (a / 5 + c - 1) - ((a / 5 + c - 1) % c);
    // Below 5 bytes a second the size comes out as 0, which would also break the division that
    // follows.
    if (size <= 0) size = 1024;
    size = std::min<int64_t>(size, 65536);
    // Rounded up too: a = 2239 and size = 455 give (22390 + 454) / 455 = 50 buffers.
    const int64_t count = std::max<int64_t>((10 * a + size - 1) / size, 2);
    return {int(size), int(count)};
}

// ---- recording

CAudioRecord::~CAudioRecord() { Close(); }

// Only a missing or busy device is shown to the user; other failures are told by the return value
// alone. m_format keeps the file's format, which Start and HandOn need for the conversion.
bool CAudioRecord::Open(const SWaveFormat& format) {
    if (m_stream.IsOpen()) return false;
    if (!PlayableFormat(format) || !CreateAudioWindow()) return false;
    EAudioOpenError error = EAudioOpenError::None;
    if (!m_stream.Open(EAudioDirection::Capture, m_device, DeviceFormatOf(format), GetSafeHwnd(), &error)) {
        if (error == EAudioOpenError::NoDevice)
            ShowDeviceMessage("Audio input device not found.");
        else if (error == EAudioOpenError::Busy)
            ShowDeviceMessage(
                "The microphone is being used by another application.\nPlease exit the application using the "
                "microphone.");
        return false;
    }
    m_format = format;
    return true;
}

// Refuses while buffers are lent out, since assigning m_buffers would free memory the device may
// still write to.
bool CAudioRecord::Start() {
    if (!m_stream.IsOpen() || m_outstanding > 0) return false;
    const SRecordBuffers plan = RecordBufferPlan(m_format);
    // The device delivers 16-bit PCM; a buffer holds what makes `size` bytes
    // of the file's format.
    const SAudioPcmFormat device = m_stream.Format();
    // Turns file bytes into device bytes. For 8-bit mono at 8,000 Hz the plan gives 1,600 bytes,
    // so 1,600 frames of 2 bytes, or 3,200 bytes.
    size_t deviceBytes;
    if (IsGsmFormat(m_format))
        deviceBytes = size_t(plan.size / kGsmBlockBytes) * kGsmBlockSamples * 2;
    else
        deviceBytes = size_t(plan.size / BlockOf(m_format)) * device.FrameBytes();
    deviceBytes = std::max<size_t>(deviceBytes, device.FrameBytes());
    // The stream gets the addresses of these elements, so the vector must not be resized or
    // reassigned until they are back.
    m_buffers.assign(size_t(plan.count), SAudioBuffer{});
    for (SAudioBuffer& buffer : m_buffers) buffer.data.assign(deviceBytes, 0);
    m_encoder.Reset();
    m_carry.clear();
    m_stopping = false;
    m_outstanding = 0;
    // Only accepted buffers are counted; recording goes ahead with fewer than planned but not with
    // none.
    for (SAudioBuffer& buffer : m_buffers)
        if (m_stream.Add(&buffer)) ++m_outstanding;
    if (m_outstanding == 0 || !m_stream.Start()) {
        m_stream.Reset();
        PumpDeviceMessages([&] { return m_outstanding == 0; });
        m_outstanding = 0;
        return false;
    }
    return true;
}

void CAudioRecord::Stop() {
    if (!m_stream.IsOpen()) return;
    // Set before the reset, so that WindowProc still hands on what a returned buffer holds but
    // does not lend it again; otherwise the count would not fall to zero.
    m_stopping = true;
    m_stream.Reset();
    PumpDeviceMessages([&] { return m_outstanding == 0; });
    // Buffers that missed the time limit are written off, so IsRecording turns false in either
    // case.
    m_outstanding = 0;
    m_stopping = false;
    if (m_listener) m_listener->OnInputLevel(0);
}

// When the stream does not close, the buffers are kept, as the device may still use them, and the
// call can be repeated.
bool CAudioRecord::Close() {
    if (!m_stream.IsOpen()) return true;
    if (m_outstanding > 0) Stop();
    if (!m_stream.Close()) return false;
    // Buffers the device thread gave back after the stop are ours again.
    MSG msg;
    // These messages carry pointers into m_buffers, so they have to go before the vector is
    // cleared.
    while (IsWindow() && ::PeekMessage(&msg, GetSafeHwnd(), MM_WOM_OPEN, MM_WIM_DATA, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            ::PostQuitMessage(int(msg.wParam));
            break;
        }
    }
    m_buffers.clear();
    m_outstanding = 0;
    return true;
}

int CAudioRecord::GetDevicePositionMs() const {
    const unsigned rate = m_stream.Format().rate;
    if (!m_stream.IsOpen() || rate == 0) return 0;
    return int(m_stream.PositionFrames() * 1000 / rate);
}

void CAudioRecord::HandOn(const SAudioBuffer& buffer) {
    const size_t frameBytes = m_stream.Format().FrameBytes();
    // Cuts off an incomplete last frame: 4,098 bytes of 4-byte frames become 4,096.
    const size_t bytes = buffer.bytesRecorded - buffer.bytesRecorded % frameBytes;
    const auto* samples = reinterpret_cast<const int16_t*>(buffer.data.data());
    const size_t count = bytes / 2;
    if (count == 0) return;
    if (IsGsmFormat(m_format)) {
        std::vector<uint8_t> blocks;
        m_encoder.Encode(samples, count, blocks);
        if (!blocks.empty()) OnData(blocks.data(), int(blocks.size()));
    } else if (m_format.bitsPerSample == 8) {
        std::vector<uint8_t> bytes8(count);
        for (size_t i = 0; i < count; ++i) bytes8[i] = uint8_t((samples[i] >> 8) + 128);
        OnData(bytes8.data(), int(bytes8.size()));
    } else {
        OnData(buffer.data.data(), int(bytes));
    }
    // The level of every recording, PCM as well as compressed.
    if (m_listener) m_listener->OnInputLevel(MeasureInputLevel(samples, count));
}

LRESULT CAudioRecord::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == MM_WIM_DATA) {
        auto* buffer = reinterpret_cast<SAudioBuffer*>(lParam);
        // Compares addresses without following the pointer, so a message whose buffer is no longer
        // in m_buffers is dropped unread.
        const bool ours = std::any_of(m_buffers.begin(), m_buffers.end(),
                                      [&](const SAudioBuffer& b) { return &b == buffer; });
        if (!ours) return 0;
        if (buffer->bytesRecorded > 0) HandOn(*buffer);
        // A buffer lent again leaves the count as it is. Its data must be handed on before this,
        // because the device may overwrite it from here on.
        if (m_stopping || !m_stream.IsOpen() || !m_stream.Add(buffer)) m_outstanding = std::max(m_outstanding - 1, 0);
        return 0;
    }
    if (msg == MM_WIM_OPEN || msg == MM_WIM_CLOSE) return 0;
    return CWndAudio::WindowProc(msg, wParam, lParam);
}

std::unique_ptr<CAudioRecordFile> CAudioRecordFile::Create() {
    auto recorder = std::make_unique<CAudioRecordFile>();
    if (!recorder->CreateAudioWindow()) return nullptr;
    return recorder;
}

void CAudioRecordFile::OnData(const uint8_t* data, int count) {
    if (!m_target || !m_target->IsOpen()) return;
    // Taken before the write, because a failing write closes the file and the listener still needs
    // the name.
    const std::string path = m_target->GetName();
    m_target->Write(data, count);
    if (!m_target->IsOpen() && m_failedPath.empty()) {
        // The file was completed with what it holds; the recording ends here
        // rather than running on into nothing.
        m_failedPath = path;
        ::PostMessage(GetSafeHwnd(), kStopAfterWriteError, 0, 0);
    }
}

LRESULT CAudioRecordFile::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kStopAfterWriteError) {
        // Taken out and cleared before Stop, which can run OnData again for the last buffers. The
        // listener hears of the failure once the recorder has stopped.
        const std::string path = std::move(m_failedPath);
        m_failedPath.clear();
        Stop();
        if (m_listener && !path.empty()) m_listener->OnRecordingWriteFailed(path);
        return 0;
    }
    return CAudioRecord::WindowProc(msg, wParam, lParam);
}

// ---- playback

CAudioPlay::CAudioPlay() = default;

CAudioPlay::~CAudioPlay() {
    // Without a file QueueBuffer returns false, so nothing more is read while the player goes
    // down.
    m_file = nullptr;
    Close();
}

bool CAudioPlay::Open(const SWaveFormat& fileFormat) {
    if (m_stream.IsOpen()) return false;
    if (!PlayableFormat(fileFormat) || !CreateAudioWindow()) return false;
    if (!m_stream.Open(EAudioDirection::Playback, m_device, DeviceFormatOf(fileFormat), GetSafeHwnd())) return false;
    m_fileFormat = fileFormat;
    m_deviceFormat = m_stream.Format();
    const int c = BlockOf(fileFormat);
    // Two seconds of file data per read, at most 16 MiB, cut to whole blocks: 16-bit mono at 8,000
    // Hz gives 32,000 bytes. A size under 1,024 is raised to the largest multiple of the block
    // that fits, with 65-byte blocks 1024 - 49 = 975.
    int size = int(std::min<int64_t>(int64_t(fileFormat.avgBytesPerSec) * 2, 1 << 24));
    if (size < 1024) size = 1024 - 1024 % c;
    size -= size % c;
    m_readSize = std::max(size, c);
    m_minimumRead = c;
    m_queued = 0;
    m_endReached = m_stopping = m_repositionPending = false;
    return true;
}

void CAudioPlay::Close() {
    if (m_stream.IsOpen()) {
        // Keeps a buffer that comes back during the close from being replaced by a new one.
        m_endReached = true;
        m_stream.Close();
    }
    // Buffers given back meanwhile are dropped with their messages.
    MSG msg;
    // A stale message could otherwise match a later buffer allocated at the same address and count
    // it as played.
    while (IsWindow() && ::PeekMessage(&msg, GetSafeHwnd(), MM_WOM_OPEN, MM_WIM_DATA, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            ::PostQuitMessage(int(msg.wParam));
            break;
        }
    }
    m_inFlight.clear();
    m_queued = 0;
    m_endReached = false;
    m_stretch.reset();
}

// Keeps a pointer to the file, which therefore has to stay alive until playback has ended.
bool CAudioPlay::Start(CWaveFile& file) {
    if (!m_stream.IsOpen()) return false;
    m_file = &file;
    m_startPosition = file.GetAlignedPosition();
    m_decoder.Reset();
    // A tempo within 0.01 of normal plays unprocessed: 1.005 skips the stretcher, 1.25 uses it.
    m_stretching = std::fabs(m_tempo - 1.0f) > 0.01f;
    m_stretch.reset();
    if (m_stretching) m_stretch = std::make_unique<CTempoStretch>(m_deviceFormat.rate, m_deviceFormat.channels, m_tempo);
    m_endReached = false;
    if (m_listener) m_listener->OnInputLevel(0);
    // Queues up to three buffers of about two seconds each; a short file ends the loop earlier,
    // and one buffer is enough to play.
    while (m_queued < 3 && QueueBuffer()) {
    }
    if (m_listener) m_listener->OnBuffersChanged();
    return m_queued > 0;
}

bool CAudioPlay::Decode(const uint8_t* bytes, int count, std::vector<int16_t>& samples) {
    samples.clear();
    if (IsGsmFormat(m_fileFormat)) {
        m_decoder.Decode(bytes, size_t(count), samples);
    } else if (m_fileFormat.bitsPerSample == 8) {
        samples.resize(size_t(count));
        // 8-bit samples are unsigned around 128: 0 becomes -32768, 128 becomes 0, 255 becomes
        // 32512.
        for (int i = 0; i < count; ++i) samples[size_t(i)] = int16_t((int(bytes[i]) - 128) * 256);
    } else {
        samples.resize(size_t(count) / 2);
        std::memcpy(samples.data(), bytes, samples.size() * 2);
    }
    return !samples.empty();
}

CTempoStretch::CTempoStretch(unsigned rate, unsigned channels, float tempo)
    : m_processor(std::make_unique<soundtouch::SoundTouch>()), m_channels(std::max(channels, 1u)) {
    m_processor->setSampleRate(rate);
    m_processor->setChannels(m_channels);
    m_processor->setTempo(tempo);
    m_processor->setRate(1.0);
    m_processor->setPitch(1.0);
    m_processor->setSetting(SETTING_USE_QUICKSEEK, 0);
    m_processor->setSetting(SETTING_USE_AA_FILTER, 1);
}

// Defined here because unique_ptr needs the complete SoundTouch type to delete it, and the header
// only declares that type.
CTempoStretch::~CTempoStretch() = default;

// Feeds the input in chunks and collects the output after each. The result can be empty at first,
// because SoundTouch holds input back until it has enough to work on; QueueBuffer then reads on.
void CTempoStretch::Process(std::vector<int16_t>& samples, bool last) {
    const unsigned channels = m_channels;
    constexpr size_t kChunkFrames = 2048;
    std::vector<float> in, out(kChunkFrames * channels);
    std::vector<int16_t> result;
    const auto take = [&] {
        for (;;) {
            const unsigned got = m_processor->receiveSamples(out.data(), kChunkFrames);
            if (got == 0) break;
            // receiveSamples counts frames, hence the factor. A full-scale 1.0 would become 32768,
            // one more than int16_t holds, so it is clamped to 32767.
            for (size_t i = 0; i < size_t(got) * channels; ++i)
                result.push_back(int16_t(std::clamp(std::lround(out[i] * 32768.0f), -32768L, 32767L)));
        }
    };
    const size_t frames = samples.size() / channels;
    for (size_t at = 0; at < frames; at += kChunkFrames) {
        const size_t n = std::min(kChunkFrames, frames - at);
        in.resize(n * channels);
        for (size_t i = 0; i < n * channels; ++i) in[i] = float(samples[at * channels + i]) / 32768.0f;
        m_processor->putSamples(in.data(), unsigned(n));
        take();
    }
    if (last) {
        // Pushes out the input still held back; without it the end of the sound would be missing.
        m_processor->flush();
        take();
    }
    samples.swap(result);
}

// Gives the stream one more buffer; false at the end of the file, when playback is ending, or when
// the stream refuses. Reads go on until there are samples, so an empty buffer is never queued.
bool CAudioPlay::QueueBuffer() {
    if (!m_file || !m_file->IsOpen() || m_endReached) return false;
    std::vector<uint8_t> bytes(size_t(std::max(m_readSize, m_minimumRead)));
    std::vector<int16_t> samples;
    const int before = m_file->GetPosition();
    for (;;) {
        const int got = m_file->Read(bytes.data(), int(bytes.size()));
        if (got <= 0) {
            // The end: what the time-stretcher still holds is the last buffer.
            if (!m_stretching || !m_stretch) return false;
            m_stretch->Process(samples, true);
            // Dropped after its last output, so that the next call finds no stretcher and reports
            // the end.
            m_stretch.reset();
            if (samples.empty()) return false;
            break;
        }
        Decode(bytes.data(), got, samples);
        if (m_stretch) m_stretch->Process(samples, false);
        if (!samples.empty()) break;
    }
    auto buffer = std::make_unique<SAudioBuffer>();
    buffer->data.resize(samples.size() * 2);
    std::memcpy(buffer->data.data(), samples.data(), buffer->data.size());
    // The stream gets a raw pointer, so the buffer then lives in m_inFlight until its MM_WOM_DONE.
    // On refusal the file goes back to where this read began.
    if (!m_stream.Add(buffer.get())) {
        m_file->Seek(before, 0);
        return false;
    }
    m_inFlight.push_back(std::move(buffer));
    ++m_queued;
    return true;
}

// With buffers out this only begins the stop: Reset sends them back, and the last MM_WOM_DONE runs
// Finish. The file has not been moved yet when this returns.
bool CAudioPlay::Stop() {
    if (!m_stream.IsOpen()) return false;
    m_stopping = true;
    if (m_queued > 0) {
        m_repositionPending = true;
        const int64_t frames = m_stream.PositionFrames();
        // The file is read ahead of the sound, so the resting place is worked out from the frames
        // played. 16,000 frames at 8,000 Hz are 2 s; at tempo 1.5 they cover 3 s of the file, or
        // 48,000 bytes at 16,000 a second.
        const double seconds = double(frames) / m_deviceFormat.rate * m_tempo;
        m_startPosition += int(seconds * m_fileFormat.avgBytesPerSec);
        m_endReached = true;
        return m_stream.Reset();
    }
    if (!m_stream.Reset()) return false;
    Finish();
    return true;
}

int CAudioPlay::GetPositionMs() {
    if (!m_stream.IsOpen() || m_deviceFormat.rate == 0) return 0;
    const double ms = double(m_stream.PositionFrames()) * 1000.0 / m_deviceFormat.rate;
    m_lastPositionMs = int(ms * m_tempo);
    return m_lastPositionMs;
}

void CAudioPlay::Finish() {
    if (m_repositionPending && m_file) {
        m_file->Seek(m_startPosition, 0);
        m_repositionPending = false;
    }
    m_repositionPending = false;
    m_stopping = false;
    m_file = nullptr;
    // The stream must be closed before OnStopped, because the owner may open and start the player
    // again from inside that call; the file is moved earlier, while m_file is still set.
    Close();
    OnStopped();
    if (m_listener) m_listener->OnInputLevel(0);
}

LRESULT CAudioPlay::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == MM_WOM_DONE) {
        auto* buffer = reinterpret_cast<SAudioBuffer*>(lParam);
        const auto it = std::find_if(m_inFlight.begin(), m_inFlight.end(),
                                     [&](const std::unique_ptr<SAudioBuffer>& b) { return b.get() == buffer; });
        if (it == m_inFlight.end()) return 0;
        m_inFlight.erase(it);
        m_queued = std::max(m_queued - 1, 0);
        if (m_listener) m_listener->OnBuffersChanged();
        // One new buffer for each returned one keeps the number in flight; after the end the
        // remaining ones play out.
        if (!m_endReached && !QueueBuffer()) m_endReached = true;
        if (m_queued == 0) {
            // Cleared before Finish, not after it, since a new playback may already be running
            // when Finish returns.
            m_endReached = false;
            Finish();
        }
        return 0;
    }
    if (msg == MM_WOM_OPEN || msg == MM_WOM_CLOSE) return 0;
    return CWndAudio::WindowProc(msg, wParam, lParam);
}

// The owner is held as a plain pointer and has to outlive the player's last OnStopped.
std::unique_ptr<CAudioPlayContext> CAudioPlayContext::Create(IAudioPlayOwner* owner) {
    auto player = std::make_unique<CAudioPlayContext>();
    player->m_owner = owner;
    if (!player->CreateAudioWindow()) return nullptr;
    return player;
}

void CAudioPlayContext::OnStopped() {
    if (m_owner) m_owner->OnPlaybackEnded();
}
