/*
 * Creates, checks, reads and extends RIFF WAVE files through one descriptor, with positions and
 * lengths counted from the first data byte. Create or OpenRead sets the format and the chunk
 * offsets; Read, Write and Seek then work from m_position. The sizes in a new header are
 * provisional until Close calls Complete, which it does whenever m_written is set. Close keeps the
 * format, length and position, so these can still be asked of a closed object.
 */
#include "dicom/WaveFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

#include "dicom/DicomLog.h"
#include "dicom/StudyReport.h"
#include "platform/Folders.h"

namespace {

void PutU16(uint8_t* at, uint16_t v) {
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
}
void PutU32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(v >> (8 * i));
}
uint16_t GetU16(const uint8_t* at) { return uint16_t(at[0] | (at[1] << 8)); }
uint32_t GetU32(const uint8_t* at) {
    return uint32_t(at[0]) | (uint32_t(at[1]) << 8) | (uint32_t(at[2]) << 16) | (uint32_t(at[3]) << 24);
}

// pwrite may store less than asked, so the loop goes on from where it stopped. A result of 0
// counts as a failure, or the loop might never end.
bool WriteAt(int fd, const void* data, size_t size, int64_t offset) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t done = ::pwrite(fd, bytes, size, off_t(offset));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        bytes += done;
        size -= size_t(done);
        offset += done;
    }
    return true;
}

// Bytes read; fewer than asked at the end of the file, -1 on an error.
ssize_t ReadAt(int fd, void* data, size_t size, int64_t offset) {
    auto* bytes = static_cast<uint8_t*>(data);
    size_t total = 0;
    while (total < size) {
        const ssize_t done = ::pread(fd, bytes + total, size - total, off_t(offset + int64_t(total)));
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) return -1;
        if (done == 0) break;
        total += size_t(done);
    }
    return ssize_t(total);
}

// Create and OpenRead hold formats to the same ranges. The byte rate must be at least 1 because
// times are computed by dividing by it; a block alignment of 0 passes and, like 1, means no
// rounding.
bool SaneFormat(const SWaveFormat& f) {
    return f.channels >= 1 && f.channels <= kMaxWaveChannels && f.samplesPerSec >= 1 &&
           f.samplesPerSec <= kMaxWaveSampleRate && f.avgBytesPerSec >= 1 && f.avgBytesPerSec <= kMaxWaveByteRate &&
           f.blockAlign <= kMaxWaveBlockAlign && f.bitsPerSample <= 64 && f.extra.size() <= kMaxWaveExtraBytes;
}

void ShowWaveError(const std::string& text) {
    if (IStudyReportHost* host = GetStudyReportHost())
        host->ShowMessage(text, "Error");
    else
        DicomLog("Error: " + text);
}

}  // namespace

SWaveFormat FallbackDictationFormat() { return SWaveFormat{}; }

int CWaveFile::BlockAlign() const {
    const SWaveFormat* format = m_format.Get();
    return format ? format->blockAlign : 0;
}

// With c = 65, 64 becomes 65, 65 stays and 63 becomes 0: adding one first lets only a value one
// byte short move up. Negative values mirror this, so -64 becomes -65. The sums are 64-bit because
// value + 1 may not fit an int.
int CWaveFile::Align(int value) const {
    const int64_t c = BlockAlign();
    if (c <= 1) return value;
    const int64_t p = value;
    const int64_t aligned = p >= 0 ? (p + 1) - ((p + 1) % c) : p - 1 + ((1 - p) % c);
    return int(std::clamp<int64_t>(aligned, INT_MIN, INT_MAX));
}

// The copies of an insert or a deletion go through whole blocks of about
// 64 KiB: with 1 KiB a 10-minute dictation took some 2,800 system calls.
int CWaveFile::CopyChunk() const {
    constexpr int kChunk = 64 * 1024;
    const int c = BlockAlign();
    if (c <= 1) return kChunk;
    return std::max(kChunk - kChunk % c, c);
}

bool CWaveFile::Create(const std::string& path, const SWaveFormat& format) {
    Close();
    SWaveFormat kept = format;
    if (kept.formatTag == 1) kept.extra.clear();  // PCM is written with no extra bytes
    // Checked before the open, which truncates: a refused format leaves a file already at the path
    // as it was.
    if (!SaneFormat(kept)) {
        ShowWaveError("Couldn't create audio format\n" + path);
        return false;
    }
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link; 0600 gives
    // a new file to its owner alone.
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    bool ok = m_fd >= 0;
    if (ok) {
        // RIFF header, "fmt " (18 + extra, padded to an even size), "fact"
        // (not complete yet) and the open "data" chunk.
        // Sizes in size_t: the extra bytes are bounded by SaneFormat, and no
        // sum of them can wrap to a short header.
        const size_t fmtBytes = 18 + kept.extra.size();
        const uint32_t fmtSize = uint32_t(fmtBytes);
        // For PCM this is 12 + 8 + 18 + 12 + 8 = 58 bytes: "fact" starts at 38, its count at 46,
        // "data" at 50 and the sound at 58. The zero fill supplies the pad byte and the sizes that
        // Complete overwrites.
        std::vector<uint8_t> head(size_t{12} + 8 + fmtBytes + (fmtBytes & 1) + 12 + 8, 0);
        uint8_t* at = head.data();
        std::memcpy(at, "RIFF", 4);
        std::memcpy(at + 8, "WAVE", 4);
        at += 12;
        std::memcpy(at, "fmt ", 4);
        PutU32(at + 4, fmtSize);
        PutU16(at + 8, kept.formatTag);
        PutU16(at + 10, kept.channels);
        PutU32(at + 12, kept.samplesPerSec);
        PutU32(at + 16, kept.avgBytesPerSec);
        PutU16(at + 20, kept.blockAlign);
        PutU16(at + 22, kept.bitsPerSample);
        PutU16(at + 24, uint16_t(kept.extra.size()));
        if (!kept.extra.empty()) std::memcpy(at + 26, kept.extra.data(), kept.extra.size());
        at += 8 + fmtBytes + (fmtBytes & 1);
        std::memcpy(at, "fact", 4);
        PutU32(at + 4, 4);
        PutU32(at + 8, 0xFFFFFFFFu);
        m_factOffset = at + 8 - head.data();
        at += 12;
        std::memcpy(at, "data", 4);
        m_dataHeader = at - head.data();
        m_dataOffset = m_dataHeader + 8;
        ok = ::ftruncate(m_fd, 0) == 0 && WriteAt(m_fd, head.data(), head.size(), 0);
    }
    if (!ok) {
        if (m_fd >= 0) {
            // Only a file this call made is removed, never what stood there.
            ::close(m_fd);
            std::error_code error;
            std::filesystem::remove(path, error);
        }
        m_fd = -1;
        ShowWaveError("Couldn't create wave file\n" + path);
        return false;
    }
    m_format.Set(kept);
    m_riffOffset = 0;
    m_dataLength = 0;
    m_position = 0;
    // Set before any sound arrives, so that closing an empty recording still fills in its sizes.
    m_written = true;
    m_name = path;
    return true;
}

bool CWaveFile::OpenRead(const std::string& path) {
    Close();
    // Read and write: a file that may not be written is not ours to open.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    // The descriptor stays local until every check has passed, so a refused file leaves the object
    // closed.
    const auto fail = [fd]() {
        ::close(fd);
        return false;
    };
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return fail();
    const int64_t fileSize = info.st_size;
    uint8_t head[12];
    if (ReadAt(fd, head, 12, 0) != 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return fail();
    // Everything read stays inside the RIFF chunk and inside the file.
    const int64_t riffEnd = std::min<int64_t>(8 + int64_t(GetU32(head + 4)), fileSize);
    SWaveFormat format;
    bool haveFormat = false;
    int64_t dataHeader = -1, dataLength = 0, factOffset = -1;
    // Each step moves at least the 8 header bytes, in 64-bit arithmetic, so the walk neither
    // stands still nor wraps. A "data" chunk met before "fmt " is skipped like an unknown one, and
    // a "fact" after "data" is not seen, which leaves factOffset at -1.
    for (int64_t at = 12; at + 8 <= riffEnd;) {
        uint8_t chunk[8];
        if (ReadAt(fd, chunk, 8, at) != 8) return fail();
        const int64_t size = GetU32(chunk + 4);
        const int64_t body = at + 8;
        const int64_t inside = riffEnd - body;
        if (!haveFormat && std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16 || size > inside) return fail();
            uint8_t fmt[18];
            if (ReadAt(fd, fmt, 16, body) != 16) return fail();
            format.formatTag = GetU16(fmt);
            format.channels = GetU16(fmt + 2);
            format.samplesPerSec = GetU32(fmt + 4);
            format.avgBytesPerSec = GetU32(fmt + 8);
            format.blockAlign = GetU16(fmt + 12);
            format.bitsPerSample = GetU16(fmt + 14);
            format.extra.clear();
            // A PCM chunk may end after 16 bytes. Other formats need the extra size field, and the
            // bytes it counts must fit: a chunk of 20 can hold 2.
            if (format.formatTag != 1) {
                if (size < 18 || ReadAt(fd, fmt + 16, 2, body + 16) != 2) return fail();
                const uint16_t extra = GetU16(fmt + 16);
                if (extra > kMaxWaveExtraBytes || 18 + int64_t(extra) > size) return fail();
                format.extra.resize(extra);
                if (extra > 0 && ReadAt(fd, format.extra.data(), extra, body + 18) != extra) return fail();
            }
            if (!SaneFormat(format)) return fail();
            haveFormat = true;
        } else if (std::memcmp(chunk, "fact", 4) == 0 && size >= 4 && size <= inside && factOffset < 0) {
            factOffset = body;
        } else if (haveFormat && std::memcmp(chunk, "data", 4) == 0) {
            dataHeader = at;
            // A stated size past the end is cut to what is there, and to INT_MAX because lengths
            // and positions are ints.
            dataLength = std::min<int64_t>({size, inside, INT_MAX});
            break;
        }
        // An odd chunk is followed by a pad byte: a body of 5 bytes at 20 puts the next chunk at
        // 26.
        at = body + size + (size & 1);
    }
    if (!haveFormat || dataHeader < 0) return fail();
    m_fd = fd;
    m_format.Set(format);
    m_riffOffset = 0;
    m_factOffset = factOffset;
    m_dataHeader = dataHeader;
    m_dataOffset = dataHeader + 8;
    m_dataLength = int(dataLength);
    // Ready for appending; to read from the start, call Seek(0, 0) first.
    m_position = m_dataLength;
    m_written = false;
    m_name = path;
    return true;
}

// Three bytes of PCM sound after the 58-byte header of Create give a pad byte at 61, a file of 62
// bytes, a data size of 3 and a RIFF size of 54: the pad counts for RIFF but not for the chunk. It
// must be written before fstat takes the file's size.
bool CWaveFile::Complete() {
    const int64_t dataEnd = m_dataOffset + m_dataLength;
    bool ok = true;
    uint8_t word[4];
    if (m_dataLength & 1) {
        const uint8_t pad = 0;
        ok = WriteAt(m_fd, &pad, 1, dataEnd);
    }
    struct stat info {};
    const int64_t fileEnd = ::fstat(m_fd, &info) == 0 ? std::max<int64_t>(info.st_size, dataEnd) : dataEnd;
    PutU32(word, uint32_t(m_dataLength));
    ok = ok && WriteAt(m_fd, word, 4, m_dataHeader + 4);
    PutU32(word, uint32_t(std::min<int64_t>(fileEnd - 8, UINT32_MAX)));
    ok = ok && WriteAt(m_fd, word, 4, m_riffOffset + 4);
    if (m_factOffset >= 0) {
        const int c = BlockAlign();
        PutU32(word, c > 0 ? uint32_t(m_dataLength / c) : 0u);
        ok = ok && WriteAt(m_fd, word, 4, m_factOffset);
    }
    return ok;
}

// A second call does nothing, so the destructor can follow an explicit Close. Complete goes first
// because it writes through the open descriptor.
void CWaveFile::Close() {
    if (m_fd < 0) return;
    if (m_written) Complete();
    ::close(m_fd);
    m_fd = -1;
    m_written = false;
    m_name.clear();
}

int CWaveFile::Read(void* buffer, int count) {
    if (m_fd < 0 || count <= 0) return 0;
    // Whole blocks, never more than the caller's buffer holds: the block rule
    // would move a count one byte short of a block up, past the buffer.
    const int c = BlockAlign();
    if (c > 1) count -= count % c;
    const int64_t available = int64_t(m_dataLength) - m_position;
    const int64_t wanted = std::min<int64_t>(count, available);
    if (wanted <= 0) return 0;
    const ssize_t got = ReadAt(m_fd, buffer, size_t(wanted), m_dataOffset + m_position);
    if (got <= 0) return 0;  // a read error counts as the end of the data
    int read = int(got);
    m_position += read;
    // With c = 65 and 100 bytes of data, a request for 130 from position 0 reads 100, gives back
    // 35 and returns 65. The next call gives back all 35 it reads and returns 0, which ends the
    // copy loops.
    if (c > 1) {
        // A read that ends inside a block gives back that block's bytes.
        const int cut = std::min(m_position % c, read);
        read -= cut;
        m_position -= cut;
    }
    return read;
}

// Writing inside the data overwrites it and keeps the length; only going past the end extends it.
// The count is not rounded to blocks. After a failure later calls return at once, and the caller
// can find out through IsOpen.
void CWaveFile::Write(const void* data, int count) {
    if (m_fd < 0 || count <= 0) return;
    if (int64_t(m_position) + count > INT_MAX ||
        !WriteAt(m_fd, data, size_t(count), m_dataOffset + m_position)) {
        // What was written so far stays a complete file.
        m_written = true;
        Close();
        return;
    }
    m_position += count;
    m_dataLength = std::max(m_dataLength, m_position);
    m_written = true;
}

bool CWaveFile::Seek(int offset, int origin) {
    if (m_fd < 0) return false;
    const int64_t base = origin == 0 ? 0 : origin == 1 ? m_position : m_dataLength;
    int64_t target = std::clamp<int64_t>(base + offset, 0, m_dataLength);
    // With c = 65 and 129 bytes of data, a seek to the end aligns up to 130, past the data, so one
    // block is taken off and the position is 65.
    target = Align(int(target));
    // Aligning up never leaves the data.
    if (target > m_dataLength) target -= BlockAlign();
    m_position = int(std::max<int64_t>(target, 0));
    return true;
}

// The count is cut to this file's blocks: with c = 65, 200 becomes 195. A Read of 0 ends the copy
// early when the data runs out.
void CWaveFile::CopyBytesTo(CWaveFile& target, int count) {
    const int c = std::max(BlockAlign(), 1);
    count -= count % c;
    if (count < c || count <= 0) return;
    std::vector<uint8_t> buffer(static_cast<size_t>(CopyChunk()));
    while (count > 0) {
        const int got = Read(buffer.data(), std::min(count, int(buffer.size())));
        if (got <= 0) break;
        target.Write(buffer.data(), got);
        count -= got;
    }
}

void CWaveFile::CopyRestTo(CWaveFile& target) {
    std::vector<uint8_t> buffer(static_cast<size_t>(CopyChunk()));
    for (;;) {
        const int got = Read(buffer.data(), int(buffer.size()));
        if (got <= 0) break;
        target.Write(buffer.data(), got);
    }
}

int CWaveFile::GetPositionMs() const {
    const SWaveFormat* format = m_format.Get();
    if (!format || format->avgBytesPerSec == 0) return 0;
    // In double because position times 1000 would leave the int range after about 2.1 MB. The
    // fraction is dropped: 5,512 bytes at 11,025 a second give 499 ms.
    return int(double(m_position) / format->avgBytesPerSec * 1000.0);
}

int CWaveFile::GetLengthMs() const {
    const SWaveFormat* format = m_format.Get();
    if (!format || format->avgBytesPerSec == 0) return 0;
    return int(double(m_dataLength) / format->avgBytesPerSec * 1000.0);
}

std::string MakeTempSoundFileName() {
    const std::filesystem::path folder = folders::UserTempFolder();
    if (folder.empty() || !folders::EnsureFolder(folder)) return {};
    std::string pattern = (folder / "souXXXXXX").string();
    // mkstemp replaces the six X's and creates the file, which reserves the name. The empty file
    // stays on disk, and Create can later truncate it.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return {};
    ::close(fd);
    return pattern;
}
