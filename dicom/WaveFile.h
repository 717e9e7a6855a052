#pragma once
// Dictation files: RIFF WAVE files with a "fmt ", a "fact" and a "data"
// chunk. This is the file half of the dictation recorder: creating, checking,
// reading, writing, positioning and copying such files. The sound devices
// sit above it.
//
// A file to read comes from the archive or from disk: it is outside input.
// The reader stays inside the file and inside the RIFF chunk's size, takes
// format values only in sane ranges and refuses a file it cannot make sense
// of (it is then simply not opened).

#include <cstdint>
#include <string>
#include <vector>

// The WAVEFORMATEX of a file, its extra bytes included.
struct SWaveFormat {
    uint16_t formatTag = 1;  // 1 PCM, 0x31 GSM 6.10
    uint16_t channels = 1;
    uint32_t samplesPerSec = 11025;
    uint32_t avgBytesPerSec = 11025;
    uint16_t blockAlign = 1;
    uint16_t bitsPerSample = 8;
    std::vector<uint8_t> extra;  // cbSize bytes; none for PCM

    bool operator==(const SWaveFormat&) const = default;
};

// An owned copy of a format; empty until one is set.
class CWaveFormat {
public:
    CWaveFormat() = default;
    explicit CWaveFormat(const SWaveFormat& format) : m_format(format), m_set(true) {}
    const SWaveFormat* Get() const { return m_set ? &m_format : nullptr; }
    void Set(const SWaveFormat& format) {
        m_format = format;
        m_set = true;
    }
    void Clear() { m_set = false; }

private:
    SWaveFormat m_format;
    bool m_set = false;
};

// The format of new dictations when no compressed one can be had: PCM, one
// channel, 11,025 samples a second, 8 bits.
SWaveFormat FallbackDictationFormat();

// Caps of what the reader accepts.
constexpr uint16_t kMaxWaveChannels = 8;
constexpr uint32_t kMaxWaveSampleRate = 384000;
constexpr uint32_t kMaxWaveByteRate = 64u << 20;
constexpr uint16_t kMaxWaveBlockAlign = 8192;
constexpr uint16_t kMaxWaveExtraBytes = 1024;

class CWaveFile {
public:
    CWaveFile() = default;
    ~CWaveFile() { Close(); }
    CWaveFile(const CWaveFile&) = delete;
    CWaveFile& operator=(const CWaveFile&) = delete;

    // A new file with its data chunk left open (completed by Close); the
    // file is replaced when it exists. A failure is shown in the message box
    // ("Couldn't create wave file\n<path>") and leaves nothing behind.
    bool Create(const std::string& path, const SWaveFormat& format);
    // An existing file that may be written, checked; the position is the end
    // of the data. Silent on failure.
    bool OpenRead(const std::string& path);
    // Completes a written file (sizes and sample count) and closes it.
    void Close();

    // Reads whole blocks from the position; the number of bytes read (0 on
    // an error or at the end).
    int Read(void* buffer, int count);
    // Writes at the position. A write error completes and closes the file.
    void Write(const void* data, int count);
    // Origin 0 the start of the data, 1 the position, other the end; the
    // result is clamped to the data and aligned to whole blocks.
    bool Seek(int offset, int origin);
    // Whole blocks from the position on, into the target file.
    void CopyBytesTo(CWaveFile& target, int count);
    void CopyRestTo(CWaveFile& target);

    bool IsOpen() const { return m_fd >= 0; }
    int GetPositionMs() const;
    int GetLengthMs() const;
    int GetAlignedPosition() const { return Align(m_position); }
    int GetPosition() const { return m_position; }
    int GetDataLength() const { return m_dataLength; }
    const std::string& GetName() const { return m_name; }
    const SWaveFormat* Format() const { return m_format.Get(); }

    // The block alignment rule: with a block alignment c above 1, a value is
    // moved to a block boundary (one byte short of a boundary moves up).
    int Align(int value) const;

private:
    bool Complete();
    int BlockAlign() const;
    int CopyChunk() const;

    int m_fd = -1;
    std::string m_name;
    int64_t m_riffOffset = 0;  // of the "RIFF" header
    int64_t m_factOffset = -1; // of the "fact" sample count, -1 when there is none
    int64_t m_dataHeader = 0;  // of the "data" header
    int64_t m_dataOffset = 0;  // the first data byte
    int m_dataLength = 0;
    int m_position = 0;
    bool m_written = false;
    CWaveFormat m_format;
};

// A new empty file in the user's temporary folder, named "sou…"; empty when
// none can be made.
std::string MakeTempSoundFileName();
