// The LZS and zlib stages of study streams.
#include <gtest/gtest.h>
#include <zlib.h>

#include "server/DecompLBS.h"
#include "server/InflateTarget.h"
#include "tests/server/StreamTestSupport.h"
#include "tools/LzsEncoder.h"

namespace {

struct SDecoded {
    bool writes = true;
    bool end = true;
    Bytes data;
    size_t largestWrite = 0;
};

// End is called even after a failed Write, and the next stage must hear exactly one end in that
// case too. A single chunk size serves for the whole stream.
SDecoded DecodeLzs(const Bytes& stream, const std::vector<size_t>& chunks) {
    CCollectingTarget out;
    CDecompLBS lzs(&out);
    EXPECT_TRUE(lzs.Begin());
    SDecoded result;
    result.writes = WriteInChunks(lzs, stream, chunks);
    result.end = lzs.End();
    result.data = out.data;
    result.largestWrite = out.largestWrite;
    EXPECT_EQ(out.ends, 1u);   // the next stage always hears the end
    return result;
}

// Window 4: "abc", then six bytes from distance 3 read what the copy itself
// writes, across the wrap of the ring.
Bytes WindowFourStream() {
    Bytes s;
    const uint8_t abc[] = {'a', 'b', 'c'};
    AppendLzsHeader(s, 4);
    AppendLzsLiteral(s, abc, 3);
    // In a window of 4 the first copied byte fills the fourth place and the other five go on from
    // the start of the ring. Output bytes 4 to 6 repeat abc, and the last three are read from
    // those copies.
    AppendLzsCopy(s, 6, 3);
    return s;
}

TEST(DecompLBSTest, OverlappingCopyAcrossTheRingGivesNineBytesInEveryChunking) {
    const Bytes stream = WindowFourStream();
    for (size_t chunk = 1; chunk <= stream.size(); ++chunk) {
        const SDecoded d = DecodeLzs(stream, {chunk});
        EXPECT_TRUE(d.writes && d.end) << chunk;
        EXPECT_EQ(d.data, ToBytes("abcabcabc")) << chunk;
    }
    // Every split into two chunks too ("L", "Z", "S" apart among them).
    for (size_t cut = 1; cut < stream.size(); ++cut) {
        // The second size covers whatever the first leaves; cuts at 1 and 2 fall inside the magic.
        EXPECT_EQ(DecodeLzs(stream, {cut, stream.size()}).data, ToBytes("abcabcabc")) << cut;
    }
}

// Bytes that match the magic so far have to be held back, because an LZS stream must not output
// them, and are given out once a later byte differs or the stream ends. So LZ followed by X comes
// out as LZX, and LZ alone comes out at End.
TEST(DecompLBSTest, StreamsWithoutTheMagicPassThroughUnchanged) {
    struct Case { const char* what; std::string in; std::vector<size_t> chunks; };
    const Case cases[] = {
        {"third byte differs", "LZXrest of it", {1}},
        {"third byte differs, one chunk", "LZXrest of it", {64}},
        {"first byte differs", "Frecord", {3}},
        {"ends after two magic bytes", "LZ", {1}},
        {"ends after one magic byte", "L", {1}},
    };
    for (const Case& c : cases) {
        const SDecoded d = DecodeLzs(ToBytes(c.in), c.chunks);
        EXPECT_TRUE(d.writes) << c.what;
        EXPECT_TRUE(d.end) << c.what;
        EXPECT_EQ(d.data, ToBytes(c.in)) << c.what;
    }
}

TEST(DecompLBSTest, FormatErrorsFailTheStream) {
    const uint8_t x[] = {'x', 'y', 'z', 'w'};
    // A fault visible in the bytes makes Write fail, while a stream cut short looks valid until
    // End. End fails for both.
    struct Case { const char* fault; Bytes stream; bool writeFails; };
    std::vector<Case> cases;
    auto header = [](uint16_t window) { Bytes s; AppendLzsHeader(s, window); return s; };
    {
        Bytes s = header(0);
        cases.push_back({"window of 0", s, true});
    }
    {
        Bytes s = header(16);
        Put16(s, 0);
        cases.push_back({"token 0", s, true});
    }
    {
        Bytes s = header(16);
        AppendLzsLiteral(s, x, 4);
        AppendLzsCopy(s, 2, 0);
        cases.push_back({"distance 0", s, true});
    }
    {
        // Eight bytes are out by now, so distance 5 lies within the output and only the window of
        // 4 rules it out.
        Bytes s = header(4);
        AppendLzsLiteral(s, x, 4);
        AppendLzsLiteral(s, x, 4);
        AppendLzsCopy(s, 2, 5);
        cases.push_back({"distance beyond the window", s, true});
    }
    {
        // The reverse case: distance 4 fits the window of 64, but only three bytes have been put
        // out.
        Bytes s = header(64);
        AppendLzsLiteral(s, x, 3);
        AppendLzsCopy(s, 2, 4);
        cases.push_back({"distance beyond the output", s, true});
    }
    {
        Bytes s = header(64);
        AppendLzsCopy(s, 1, 1);
        cases.push_back({"copy before any output", s, true});
    }
    {
        Bytes s = header(64);
        AppendLzsLiteral(s, x, 4);
        s.pop_back();
        cases.push_back({"ends inside a literal run", s, false});
    }
    {
        Bytes s = header(64);
        s.push_back(0xFC);
        cases.push_back({"ends with half a token", s, false});
    }
    {
        Bytes s = header(64);
        AppendLzsLiteral(s, x, 4);
        // Token 2 opens a copy, whose distance then has a single byte.
        Put16(s, 2);
        s.push_back(1);
        cases.push_back({"ends inside a distance", s, false});
    }
    cases.push_back({"ends inside the window size", ToBytes("LZS\x04"), false});
    // Unlike LZ alone, the full magic commits the stream to the format, so ending here is an error
    // and not a pass-through.
    cases.push_back({"ends after the magic", ToBytes("LZS"), false});
    for (const Case& c : cases) {
        // 1000 is longer than any stream here, so each one also arrives in a single Write.
        for (size_t chunk : {size_t{1}, size_t{1000}}) {
            const SDecoded d = DecodeLzs(c.stream, {chunk});
            EXPECT_EQ(d.writes, !c.writeFails) << c.fault;
            EXPECT_FALSE(d.end) << c.fault;
        }
    }
}

TEST(DecompLBSTest, ARefusingPieceParserStopsTheStream) {
    std::mt19937 rng(7);
    Bytes plain(50000);
    for (auto& b : plain) b = static_cast<uint8_t>(rng() % 4);
    const Bytes stream = EncodeLzs(plain.data(), plain.size(), 1024);
    for (size_t refuseAfter : {size_t{0}, size_t{700}, size_t{20000}}) {
        CCollectingTarget out;
        out.refuseAfter = refuseAfter;
        CDecompLBS lzs(&out);
        ASSERT_TRUE(lzs.Begin());
        EXPECT_FALSE(WriteInChunks(lzs, stream, {333}));
        // The decoder has to remember the refusal: later bytes must fail without another call to
        // the next stage, which this count shows.
        const size_t writesAtRefusal = out.writes;
        const uint8_t more[] = {0xFF, 0xFF, 'x'};
        EXPECT_FALSE(lzs.Write(more, sizeof more));
        EXPECT_EQ(out.writes, writesAtRefusal);   // nothing more after the refusal
        EXPECT_FALSE(lzs.End());
        EXPECT_LT(out.data.size(), plain.size());
    }
    // The pass-through path too.
    CCollectingTarget out;
    out.refuseAfter = 2;
    CDecompLBS lzs(&out);
    ASSERT_TRUE(lzs.Begin());
    // F cannot begin the magic, so the bytes go straight on and the refusal comes back from this
    // very Write.
    const Bytes plainStream = ToBytes("Fpiece bytes");
    EXPECT_FALSE(lzs.Write(plainStream.data(), plainStream.size()));
    EXPECT_FALSE(lzs.End());
}

TEST(DecompLBSTest, EncodedDataRoundTripsInRandomChunksAndKeepsToOneWindow) {
    std::mt19937 rng(2024);
    std::vector<std::pair<std::string, Bytes>> inputs;
    Bytes random(70000);
    for (auto& b : random) b = static_cast<uint8_t>(rng());
    inputs.emplace_back("random", random);
    Bytes repetitive(200000);
    // Runs of seven equal bytes repeat every 35: indexes 0 to 6 give 0, 7 to 13 give 1, and 35
    // starts again at 0. About one byte in 50 is raised by 1, which breaks up the matches.
    for (size_t i = 0; i < repetitive.size(); ++i) repetitive[i] = static_cast<uint8_t>((i / 7) % 5 + (rng() % 50 == 0));
    inputs.emplace_back("repetitive", repetitive);
    // A 16-bit token cannot count 100000 bytes, so this run needs more than one.
    inputs.emplace_back("zeros beyond one token", Bytes(100000, 0));
    inputs.emplace_back("empty", Bytes{});
    for (const SRecordedPiece& object : SampleObjects()) inputs.emplace_back(object.name, object.data);
    // Four inputs are built above, so this fails when there is no recorded sample, instead of
    // quietly testing less.
    ASSERT_GT(inputs.size(), 4u);
    for (const auto& [what, plain] : inputs) {
        // 1 is the smallest window accepted, since 0 is a format error, and 65535 the largest that
        // 16 bits hold.
        for (uint16_t window : {uint16_t{1}, uint16_t{4}, uint16_t{4096}, uint16_t{65535}}) {
            const Bytes stream = EncodeLzs(plain.data(), plain.size(), window);
            const SDecoded d = DecodeLzs(stream, RandomChunks(rng, 64, 9000));
            EXPECT_TRUE(d.writes && d.end) << what << " window " << window;
            EXPECT_EQ(d.data, plain) << what << " window " << window;
            // However long a copy is, the decoder passes on at most one window at a time.
            EXPECT_LE(d.largestWrite, window) << what;
        }
        const Bytes stream = EncodeLzs(plain.data(), plain.size(), 4096);
        // Copies are really made where the data repeat.
        if (what == "repetitive" || what.starts_with("zeros")) {
            EXPECT_LT(stream.size(), plain.size()) << what;
        }
    }
}

Bytes Deflate(const Bytes& plain) {
    // compressBound gives the worst case and compress2 then stores the true length in size;
    // without the resize, unused bytes would follow the stream.
    uLongf size = compressBound(plain.size());
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, plain.data(), plain.size(), 6), Z_OK);
    out.resize(size);
    return out;
}

// Three bytes precede the zlib data and do not reach the output, so the zlib header starts at
// index 3.
Bytes ZlibSection(const Bytes& plain) {
    Bytes stream = {'D', 0x12, 0x34};
    Append(stream, Deflate(plain));
    return stream;
}

TEST(InflateTargetTest, OutputGoesOnInFullBlocksAndOneLastPartialBlock) {
    Bytes plain(3 * CInflateTarget::kBlockSize + 1234);
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 31 / 1000);
    const Bytes stream = ZlibSection(plain);
    CCollectingTarget out;
    CInflateTarget inflate(&out);
    ASSERT_TRUE(inflate.Begin());
    // All input comes in one Write, so the block sizes checked below are the target's own doing.
    ASSERT_TRUE(inflate.Write(stream.data(), stream.size()));
    EXPECT_TRUE(inflate.End());
    EXPECT_EQ(out.data, plain);
    const std::vector<size_t> expected = {CInflateTarget::kBlockSize, CInflateTarget::kBlockSize,
                                          CInflateTarget::kBlockSize, 1234};
    EXPECT_EQ(out.writeSizes, expected);
    EXPECT_EQ(out.begins, 1u);
    EXPECT_EQ(out.ends, 1u);
}

TEST(InflateTargetTest, AnyChunkingGivesTheSameBytesInBoundedBlocks) {
    std::mt19937 rng(5);
    std::vector<Bytes> inputs = {Bytes(40u << 20, 0)};   // 40 MiB from a few kilobytes
    Bytes mixed(300000);
    for (auto& b : mixed) b = static_cast<uint8_t>(rng() % 3);
    inputs.push_back(mixed);
    for (const SRecordedPiece& object : SampleObjects()) inputs.push_back(object.data);
    for (const Bytes& plain : inputs) {
        const Bytes stream = ZlibSection(plain);
        // The chunk of 2 ends inside the three bytes before the zlib data, and one-byte chunks
        // split the zlib header as well.
        for (const std::vector<size_t>& chunks : {std::vector<size_t>{1}, std::vector<size_t>{2, 5000},
                                                  RandomChunks(rng, 50, 3000)}) {
            // One-byte chunks are left out for streams over 200000 bytes; the other two chunkings
            // still run on them.
            if (chunks.front() == 1 && stream.size() > 200000) continue;
            CCollectingTarget out;
            CInflateTarget inflate(&out);
            ASSERT_TRUE(inflate.Begin());
            EXPECT_TRUE(WriteInChunks(inflate, stream, chunks));
            EXPECT_TRUE(inflate.End());
            EXPECT_EQ(out.data.size(), plain.size());
            EXPECT_TRUE(out.data == plain);
            // A single Write of the zeros can yield many blocks, and the bound has to hold there
            // too.
            EXPECT_LE(out.largestWrite, CInflateTarget::kBlockSize);
        }
    }
}

TEST(InflateTargetTest, BadDataAndRefusalsStopTheStream) {
    const Bytes plain(200000, 'q');
    {
        Bytes stream = ZlibSection(plain);
        // compress2 starts its output with 0x78. Inverted, that is 0x87, whose low four bits give
        // method 7 where zlib accepts only 8, so inflate fails at once.
        stream[3] ^= 0xFF;   // zlib header
        CCollectingTarget out;
        CInflateTarget inflate(&out);
        ASSERT_TRUE(inflate.Begin());
        EXPECT_FALSE(inflate.Write(stream.data(), stream.size()));
        EXPECT_FALSE(inflate.End());
    }
    {
        CCollectingTarget out;
        out.refuseAfter = 10;
        CInflateTarget inflate(&out);
        const Bytes stream = ZlibSection(plain);
        ASSERT_TRUE(inflate.Begin());
        EXPECT_FALSE(inflate.Write(stream.data(), stream.size()));
        EXPECT_FALSE(inflate.Write(stream.data(), 1));
        EXPECT_FALSE(inflate.End());
    }
    {
        // Bytes after the end of the zlib stream are ignored.
        Bytes stream = ZlibSection(ToBytes("short"));
        Append(stream, ToBytes("trailing garbage"));
        CCollectingTarget out;
        CInflateTarget inflate(&out);
        ASSERT_TRUE(inflate.Begin());
        // In chunks of 4, garbage also arrives in Writes that come after the zlib stream has
        // ended, and those must still return true.
        EXPECT_TRUE(WriteInChunks(inflate, stream, {4}));
        EXPECT_TRUE(inflate.End());
        EXPECT_EQ(out.data, ToBytes("short"));
    }
    {
        CCollectingTarget out;
        CInflateTarget inflate(&out);
        // Without Begin the next stage was not begun either, so End succeeds and passes no end on.
        EXPECT_TRUE(inflate.End());   // never begun
        EXPECT_EQ(out.ends, 0u);
    }
}

}   // namespace
