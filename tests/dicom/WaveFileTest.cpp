// Dictation files: what is written byte by byte, what the reader accepts and
// refuses, the block rule of reads and seeks, and copying for insertion.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dicom/WaveFile.h"

namespace {

// Checks CWaveFile against real files in a temporary folder, comparing what it writes with fixed
// byte offsets and feeding its reader images built by hand. Riff and Fmt16 assemble those images
// independently of the class, so a mistake shared by its writer and reader still shows. Gsm
// supplies a format with 65-byte blocks, which the tests of block rounding and copying rely on.
// Opening for reading leaves the position at the end of the data, so tests seek to 0 before they
// read or copy. A written file is examined on disk once its object has been closed or destroyed.
class WaveFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/qvwaveXXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }
    std::string Path(const std::string& name) const { return (m_folder / name).string(); }
    // A file that cannot be opened gives an empty vector, not an error.
    static std::vector<uint8_t> Bytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static void Put(const std::string& path, const std::vector<uint8_t>& bytes) {
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // flushed and closed when Put returns. Opening it truncates, which lets a test reuse one
        // path.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    std::filesystem::path m_folder;
};

// Little-endian read without a bounds check: the caller must make sure that at + 3 lies inside the
// vector.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

SWaveFormat Gsm() {
    SWaveFormat f;
    f.formatTag = 0x31;
    f.channels = 1;
    f.samplesPerSec = 11025;
    f.avgBytesPerSec = 2239;
    f.blockAlign = 65;
    f.bitsPerSample = 0;
    f.extra = {0x40, 0x01};
    return f;
}

// A RIFF image made of chunks, with the RIFF size as given (or right).
std::vector<uint8_t> Riff(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& chunks,
                          int64_t riffSize = -1) {
    // The four zeros at offset 4 hold the place of the RIFF size, which is filled in once all
    // chunks are appended.
    std::vector<uint8_t> b{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    for (const auto& [id, body] : chunks) {
        b.insert(b.end(), id.begin(), id.end());
        // The size field counts the body alone. A three-byte body is stored with size 3 but takes
        // four bytes, because of the padding added below.
        const uint32_t n = uint32_t(body.size());
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(n >> (8 * i)));
        b.insert(b.end(), body.begin(), body.end());
        if (n & 1) b.push_back(0);
    }
    // The RIFF size leaves out its own first 8 bytes. A 16-byte format and 4 data bytes make 12 +
    // 24 + 12 = 48 bytes, so 40 is stored. A value of 0 or more is stored as given, even if it
    // contradicts the contents.
    const uint32_t size = riffSize < 0 ? uint32_t(b.size() - 8) : uint32_t(riffSize);
    for (int i = 0; i < 4; ++i) b[4 + size_t(i)] = uint8_t(size >> (8 * i));
    return b;
}

// The short format body, with no count of extra bytes at its end. Fields are little-endian: tag at
// 0, channels at 2, sample rate at 4, byte rate at 8, block alignment at 12, bits at 14.
std::vector<uint8_t> Fmt16(uint16_t tag, uint16_t channels, uint32_t rate, uint32_t bytes, uint16_t align, uint16_t bits) {
    std::vector<uint8_t> f(16);
    f[0] = uint8_t(tag), f[1] = uint8_t(tag >> 8);
    f[2] = uint8_t(channels), f[3] = uint8_t(channels >> 8);
    for (int i = 0; i < 4; ++i) f[4 + size_t(i)] = uint8_t(rate >> (8 * i)), f[8 + size_t(i)] = uint8_t(bytes >> (8 * i));
    f[12] = uint8_t(align), f[13] = uint8_t(align >> 8);
    f[14] = uint8_t(bits), f[15] = uint8_t(bits >> 8);
    return f;
}

TEST_F(WaveFileTest, PcmFileIsWrittenWithEighteenByteFormatFactAndSizes) {
    const std::string path = Path("pcm.wav");
    {
        CWaveFile file;
        ASSERT_TRUE(file.Create(path, FallbackDictationFormat()));
        // An odd length, so that the data chunk needs its padding byte.
        const std::vector<uint8_t> sound(1001, 0x80);
        file.Write(sound.data(), int(sound.size()));
        EXPECT_EQ(file.GetDataLength(), 1001);
        file.Close();
        EXPECT_FALSE(file.IsOpen());
        EXPECT_TRUE(file.GetName().empty());
    }
    const std::vector<uint8_t> b = Bytes(path);
    ASSERT_EQ(b.size(), 12u + 26u + 12u + 8u + 1001u + 1u);  // the odd data chunk is padded
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    // The pad byte counts here: the file has 1060 bytes and the field holds 1052. The data chunk's
    // own size, checked below, stays 1001.
    EXPECT_EQ(U32(b, 4), b.size() - 8);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(U32(b, 16), 18u);
    EXPECT_EQ(b[20] | b[21] << 8, 1);    // PCM
    EXPECT_EQ(U32(b, 24), 11025u);       // samples a second
    EXPECT_EQ(b[36] | b[37] << 8, 0);    // no extra bytes
    EXPECT_EQ(std::string(b.begin() + 38, b.begin() + 42), "fact");
    EXPECT_EQ(U32(b, 42), 4u);
    EXPECT_EQ(U32(b, 46), 1001u);        // samples: data / block alignment 1
    EXPECT_EQ(std::string(b.begin() + 50, b.begin() + 54), "data");
    EXPECT_EQ(U32(b, 54), 1001u);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits; what remains must be read and write for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(WaveFileTest, GsmFileKeepsItsExtraBytesAndCountsBlocksAsSamples) {
    const std::string path = Path("gsm.wav");
    CWaveFile file;
    ASSERT_TRUE(file.Create(path, Gsm()));
    const std::vector<uint8_t> blocks(65 * 7, 0x11);
    file.Write(blocks.data(), int(blocks.size()));
    file.Close();
    const std::vector<uint8_t> b = Bytes(path);
    EXPECT_EQ(U32(b, 16), 20u);  // 18 + 2 extra bytes
    EXPECT_EQ(std::string(b.begin() + 40, b.begin() + 44), "fact");
    // The two extra format bytes move this field from offset 46, as in the PCM file, to 48.
    EXPECT_EQ(U32(b, 48), 7u);
    CWaveFile read;
    ASSERT_TRUE(read.OpenRead(path));
    ASSERT_NE(read.Format(), nullptr);
    EXPECT_EQ(*read.Format(), Gsm());
    EXPECT_EQ(read.GetDataLength(), 65 * 7);
    EXPECT_EQ(read.GetPosition(), 65 * 7);  // opened at the end of the data
    // 455 bytes at 2239 bytes a second are 203.2 ms, cut to 203.
    EXPECT_EQ(read.GetLengthMs(), int(455.0 / 2239 * 1000));
}

TEST_F(WaveFileTest, ReaderTakesSixteenByteFormatAndSkipsOtherChunks) {
    const std::string path = Path("short.wav");
    // LIST and junk have odd sizes, so a reader that ignores the padding byte would miss the chunk
    // after each of them.
    Put(path, Riff({{"LIST", {1, 2, 3}}, {"fmt ", Fmt16(1, 1, 8000, 8000, 1, 8)}, {"junk", {9}}, {"data", {1, 2, 3, 4}}}));
    CWaveFile file;
    ASSERT_TRUE(file.OpenRead(path));
    EXPECT_EQ(file.GetDataLength(), 4);
    EXPECT_TRUE(file.Seek(0, 0));
    uint8_t got[8] = {};
    EXPECT_EQ(file.Read(got, 8), 4);
    EXPECT_EQ(got[3], 4);
    // Four bytes at 8000 a second are half a millisecond, which is reported as 0.
    EXPECT_EQ(file.GetPositionMs(), 0);
}

TEST_F(WaveFileTest, FilesThatFailTheChecksAreNotOpened) {
    const auto fmt = Fmt16(1, 1, 8000, 8000, 1, 8);
    struct SCase {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> notRiff = Riff({{"fmt ", fmt}, {"data", {1}}});
    notRiff[0] = 'X';
    std::vector<uint8_t> notWave = Riff({{"fmt ", fmt}, {"data", {1}}});
    notWave[8] = 'X';
    // In the case with a given RIFF size, 4 covers the form type and 24 the whole format chunk, so
    // the RIFF ends exactly where the data chunk begins.
    const SCase cases[] = {
        {"first chunk is not RIFF", notRiff},
        {"form type is not WAVE", notWave},
        {"format chunk shorter than 16 bytes", Riff({{"fmt ", std::vector<uint8_t>(fmt.begin(), fmt.begin() + 14)}, {"data", {1}}})},
        {"no data chunk", Riff({{"fmt ", fmt}, {"junk", {1, 2}}})},
        {"data before the format", Riff({{"data", {1, 2}}, {"fmt ", fmt}})},
        {"data chunk outside the RIFF size", Riff({{"fmt ", fmt}, {"data", {1, 2}}}, 4 + 24)},
        {"no channels", Riff({{"fmt ", Fmt16(1, 0, 8000, 8000, 1, 8)}, {"data", {1}}})},
        {"no byte rate", Riff({{"fmt ", Fmt16(1, 1, 8000, 0, 1, 8)}, {"data", {1}}})},
        {"absurd sample rate", Riff({{"fmt ", Fmt16(1, 1, 4000000000u, 8000, 1, 8)}, {"data", {1}}})},
        {"compressed format without extra count", Riff({{"fmt ", Fmt16(0x31, 1, 8000, 1625, 65, 0)}, {"data", {1}}})},
        {"extra bytes beyond the format chunk", [&] {
             auto f = Fmt16(0x31, 1, 8000, 1625, 65, 0);
             // The count claims 200 extra bytes, but the chunk ends right after the count.
             f.push_back(200), f.push_back(0);
             return Riff({{"fmt ", f}, {"data", {1}}});
         }()},
        {"empty file", {}},
        {"header cut short", {'R', 'I', 'F', 'F', 8, 0}},
    };
    for (const SCase& c : cases) {
        const std::string path = Path("bad.wav");
        Put(path, c.bytes);
        CWaveFile file;
        EXPECT_FALSE(file.OpenRead(path)) << c.what;
        EXPECT_FALSE(file.IsOpen()) << c.what;
    }
    CWaveFile file;
    EXPECT_FALSE(file.OpenRead(Path("missing.wav")));
    EXPECT_FALSE(file.OpenRead(m_folder.string())) << "a folder";
}

TEST_F(WaveFileTest, DataSizeBeyondTheFileIsCutAtTheFileEnd) {
    std::vector<uint8_t> b = Riff({{"fmt ", Fmt16(1, 1, 8000, 8000, 1, 8)}, {"data", {1, 2, 3, 4}}});
    // With 4 data bytes at the end, the chunk's size field starts 8 bytes before the end of the
    // image; this changes its low byte from 4 to 255.
    b[b.size() - 8] = 0xff;  // the data chunk claims 255 bytes
    b[4] = 0xff;             // so does the RIFF chunk
    // Together the two bytes make a RIFF size of 65535, so the RIFF bound does not cut the data
    // before the file end does.
    b[5] = 0xff;
    const std::string path = Path("cut.wav");
    Put(path, b);
    CWaveFile file;
    ASSERT_TRUE(file.OpenRead(path));
    EXPECT_EQ(file.GetDataLength(), 4);
    file.Seek(0, 0);
    std::vector<uint8_t> got(300);
    EXPECT_EQ(file.Read(got.data(), 300), 4);
}

TEST_F(WaveFileTest, ReadsAndSeeksFollowTheBlockRule) {
    const std::string path = Path("blocks.wav");
    CWaveFile file;
    ASSERT_TRUE(file.Create(path, Gsm()));
    std::vector<uint8_t> data(65 * 10);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i);
    file.Write(data.data(), int(data.size()));
    struct SSeek {
        int offset, origin, position;
    };
    // The order matters, since origin 1 counts from where the row before ended: 130 + 65 = 195.
    // Origin 2 counts from the length: 650 - 65 = 585.
    const SSeek seeks[] = {
        {-5, 0, 0},            // before the start: the start
        {64, 0, 65},           // one byte short of a block moves up
        {63, 0, 0},            // further inside a block moves down
        {130, 0, 130},         //
        {65, 1, 195},          // from the position
        {-65, 2, 585},         // from the end
        {100000, 0, 650},      // past the end: the length
    };
    for (const SSeek& s : seeks) {
        ASSERT_TRUE(file.Seek(s.offset, s.origin));
        EXPECT_EQ(file.GetPosition(), s.position) << s.offset << " from " << s.origin;
    }
    ASSERT_TRUE(file.Seek(0, 0));
    std::vector<uint8_t> got(1000);
    EXPECT_EQ(file.Read(got.data(), 100), 65);  // 100 aligns to 65
    EXPECT_EQ(file.GetPosition(), 65);
    EXPECT_EQ(file.Read(got.data(), 10), 0);  // less than a block
    // Reads round down where seeks may round up: a seek to 129 would land on 130, but a read of
    // 130 bytes would overrun a 129-byte request.
    EXPECT_EQ(file.Read(got.data(), 129), 65) << "one byte short of two blocks: never past the buffer";
    ASSERT_TRUE(file.Seek(65, 0));
    EXPECT_EQ(file.Read(got.data(), 1000), 585);
    EXPECT_EQ(got[0], data[65]);
    EXPECT_EQ(file.GetPosition(), 650);
    EXPECT_EQ(file.Read(got.data(), 65), 0);  // at the end
}

TEST_F(WaveFileTest, CopyingAroundAnInsertionMakesACompleteFile) {
    const std::string from = Path("from.wav"), to = Path("to.wav");
    std::vector<uint8_t> data(65 * 40);
    // The pattern repeats every 256 bytes, not every 65, so each of the 40 blocks starts with a
    // different value and a swapped or repeated block is noticed.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
    {
        CWaveFile source;
        ASSERT_TRUE(source.Create(from, Gsm()));
        source.Write(data.data(), int(data.size()));
    }  // destroying the object completes the file
    CWaveFile source, target;
    ASSERT_TRUE(source.OpenRead(from));
    ASSERT_TRUE(target.Create(to, Gsm()));
    source.Seek(0, 0);
    // 1330 bytes are asked for and 1300 copied. The position stays at that block boundary, and
    // CopyRestTo later continues from there with the other 20 blocks.
    source.CopyBytesTo(target, 65 * 20 + 30);  // whole blocks only
    EXPECT_EQ(source.GetPosition(), 65 * 20);
    const std::vector<uint8_t> inserted(65 * 3, 0xAA);
    target.Write(inserted.data(), int(inserted.size()));
    source.CopyRestTo(target);
    EXPECT_EQ(target.GetDataLength(), 65 * 43);
    target.Close();
    source.Close();

    CWaveFile check;
    ASSERT_TRUE(check.OpenRead(to));
    EXPECT_EQ(check.GetDataLength(), 65 * 43);
    check.Seek(0, 0);
    std::vector<uint8_t> got(65 * 43);
    ASSERT_EQ(check.Read(got.data(), int(got.size())), 65 * 43);
    std::vector<uint8_t> expected(data.begin(), data.begin() + 65 * 20);
    expected.insert(expected.end(), inserted.begin(), inserted.end());
    expected.insert(expected.end(), data.begin() + 65 * 20, data.end());
    EXPECT_EQ(got, expected);
    EXPECT_EQ(U32(Bytes(to), 48), 43u);  // the sample count of the copy
}

TEST_F(WaveFileTest, CreateRefusesALinkAndLeavesNoFileWhenItCannotWrite) {
    const std::string target = Path("target"), link = Path("link.wav");
    // The link dangles on purpose: a Create that followed it would bring the target into being,
    // which the check below would notice.
    std::filesystem::create_symlink(target, link);
    CWaveFile file;
    EXPECT_FALSE(file.Create(link, FallbackDictationFormat()));
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_FALSE(file.Create(Path("no/such/folder.wav"), FallbackDictationFormat()));
    SWaveFormat silly = FallbackDictationFormat();
    silly.channels = 0;
    EXPECT_FALSE(file.Create(Path("silly.wav"), silly));
    EXPECT_FALSE(std::filesystem::exists(Path("silly.wav")));
}

TEST_F(WaveFileTest, TemporarySoundNamesAreNewFilesOfTheUser) {
    const std::string a = MakeTempSoundFileName(), b = MakeTempSoundFileName();
    ASSERT_FALSE(a.empty());
    EXPECT_NE(a, b);
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(std::filesystem::path(a).filename().string().rfind("sou", 0), 0u);
    // The file already exists when the name is returned, so the test has to remove both itself;
    // TearDown clears only m_folder.
    EXPECT_TRUE(std::filesystem::is_regular_file(a));
    std::filesystem::remove(a);
    std::filesystem::remove(b);
}

}  // namespace
