// A dictation file from the archive or the disk, opened with the wave reader,
// then read and positioned as the player does. Whatever the bytes, the
// reader stays inside the data it announced, never reports more than it
// read, and keeps its position on the block grid inside the data.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dicom/WaveFile.h"
#include "fuzz/FuzzBytes.h"

namespace {

const std::string& ScratchPath() {
    static const std::string path = [] {
        std::string pattern = "/tmp/qv_wave_fuzz_XXXXXX";
        const int fd = ::mkstemp(pattern.data());
        if (fd >= 0) ::close(fd);
        return pattern;
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using fuzz::Check;
    const std::string& path = ScratchPath();
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return 0;
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(fd, data + done, size - done);
            if (n <= 0) break;
            done += size_t(n);
        }
        ::close(fd);
        if (done != size) return 0;
    }
    CWaveFile file;
    const bool opened = file.OpenRead(path);
    // The open file stays readable; nothing is left behind however the run ends.
    ::unlink(path.c_str());
    if (!opened) return 0;
    const SWaveFormat* format = file.Format();
    Check(format != nullptr);
    Check(format->channels >= 1 && format->channels <= kMaxWaveChannels);
    Check(format->avgBytesPerSec >= 1 && format->extra.size() <= kMaxWaveExtraBytes);
    const int length = file.GetDataLength();
    Check(length >= 0 && int64_t(length) <= int64_t(size));
    Check(file.GetPosition() == length);
    Check(file.GetLengthMs() >= 0);
    const int block = format->blockAlign > 1 ? format->blockAlign : 1;
    // The operations: driven by the file's own last bytes.
    fuzz::CFuzzBytes ops(data + (size > 24 ? size - 24 : 0), size > 24 ? 24 : size);
    std::vector<uint8_t> buffer(70000);
    file.Seek(0, 0);
    int64_t total = 0;
    for (int round = 0; round < 12; ++round) {
        const uint8_t op = ops.Byte();
        if (op & 1) {
            const int offset = int(int16_t(ops.Byte() | ops.Byte() << 8)) * (op & 2 ? 1 : 37);
            Check(file.Seek(offset, op >> 2 & 3));
        } else {
            const int count = (ops.Byte() | ops.Byte() << 8) + (op & 2 ? 0 : 1);
            const int before = file.GetPosition();
            const int got = file.Read(buffer.data(), count);
            Check(got >= 0 && got <= count && got <= length - before);
            Check(file.GetPosition() == before + got);
            total += got;
        }
        Check(file.GetPosition() >= 0 && file.GetPosition() <= length);
        if (block > 1 && length % block == 0) Check(file.GetPosition() % block == 0);
        Check(file.GetPositionMs() >= 0 && file.GetPositionMs() <= file.GetLengthMs());
    }
    // The whole data once more from the start, in the player's chunks.
    file.Seek(0, 0);
    int64_t all = 0;
    for (int got; (got = file.Read(buffer.data(), std::max(4096, block))) > 0;) all += got;
    Check(all <= length && all > int64_t(length) - block);
    (void)total;
    return 0;
}
