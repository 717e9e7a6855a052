// The study stream reader: thumbnail section, plain, LZS and zlib pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <zlib.h>

#include "server/StudyStreamReader.h"
#include "tests/server/StreamTestSupport.h"
#include "tools/LzsEncoder.h"

namespace {

// Holds what one run of the reader reports. Both flags start true, so a check for false can pass
// only if Parse stored a false. Tests set limits on the sink (largest, refusePieceAt,
// stopAfterPieces) before they call Parse, because the reader works on this same sink.
struct SParsed {
    bool writes = true;
    bool end = true;
    CRecordingSink sink;
};

// The reader lives only for this call, while the sink in p keeps the results. End is asked even
// after a refused write, so a test can check both answers for a bad stream.
void Parse(SParsed& p, const Bytes& stream, const std::vector<size_t>& chunks) {
    CStudyStreamReader reader(p.sink);
    p.writes = WriteInChunks(reader, stream, chunks);
    p.end = reader.End();
}

// The header says 128 by 96 in mode 1, so the reader should report 1 * 128 * 96 = 12288 pixel
// bytes however short the payload is. The payload counts up in sevens modulo 256, so a lost or
// shifted byte shows in the comparison.
Bytes Image(size_t payload) {
    Bytes image = WaveletHeader(1, 128, 96);
    for (size_t i = 0; i < payload; ++i) image.push_back(static_cast<uint8_t>(i * 7));
    return image;
}

// "t", count 3: two thumbnails with images, one header-only, one without data.
Bytes ThumbnailSection() {
    // Layout of the section: the selecting byte, a 16-bit count, then the records, each with a
    // 32-bit name length, the name, a 32-bit data length and the data.
    Bytes s = {'t'};
    Put16(s, 3);
    Append(s, ThumbnailRecord("1.2.840.5_1.128x128t.jpg", "text", Image(40)));
    Append(s, ThumbnailRecord("1.2_3_0.128x128t.jpg", "", WaveletHeader(3, 128, 128)));
    // 16 is the length of the name below. This record is written by hand so that its data length
    // can be zero.
    Put32(s, 16);
    Append(s, ToBytes("x_2.128x128t.jpg"));
    Put32(s, 0);   // no data: counts as received
    // A name length of zero closes the section. Without it the first bytes of the object section
    // would be read as another thumbnail's name length.
    Put32(s, 0);   // end of section
    return s;
}

// The edge cases that are still valid: a name without data, data without a name, and a change of
// kind from record to record. A record lacking both name and data would be refused. The 300 equal
// bytes need more than one byte of the length field and give the compressed forms a run to
// shorten.
std::vector<SRecordedPiece> SmallPieces() {
    return {{"1.2.3.obj1", ToBytes("DICM first object"), 'F'},
            {"1.2.3.obj2", Bytes{}, 'F'},
            {"", ToBytes("nameless"), 'P'},
            {"1.2.3.sr", Bytes(300, 0x5A), 'R'}};
}

// Records follow each other with no separator or end mark, so the end of a record is also a place
// where the stream may end. The test of cut streams counts on this.
Bytes Plain(const std::vector<SRecordedPiece>& pieces) {
    Bytes s;
    for (const auto& p : pieces) Append(s, PieceRecord(p.kind, p.name, p.data));
    return s;
}

// The encoder's output is used as it comes, with no selecting byte added here, unlike in Zlib
// below.
Bytes Lzs(const Bytes& plain) { return EncodeLzs(plain.data(), plain.size(), 2048); }

Bytes Zlib(const Bytes& plain) {
    // The selecting byte and two more bytes stand before the zlib data, and only what follows them
    // is compressed.
    Bytes s = {'D', 0, 0};
    // size goes in as the room available and comes back as the bytes written. The buffer must then
    // be cut to it, or unused zeros would trail the compressed data.
    uLongf size = compressBound(plain.size());
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, plain.data(), plain.size(), 6), Z_OK);
    out.resize(size);
    Append(s, out);
    return s;
}

// The shared check for ThumbnailSection followed by SmallPieces in any form. The announced count
// is 3 but only two records arrive, since the one without data is counted in emptyThumbnails.
void ExpectSmallStream(const SParsed& p, const std::string& what) {
    EXPECT_TRUE(p.writes) << what;
    EXPECT_TRUE(p.end) << what;
    EXPECT_EQ(p.sink.pieces, SmallPieces()) << what;
    EXPECT_EQ(p.sink.thumbnailCount, 3) << what;
    // This has to be an ASSERT, as the lines below index both entries. It leaves only this
    // function, so the calling test goes on with its next split.
    ASSERT_EQ(p.sink.thumbnails.size(), 2u) << what;
    EXPECT_EQ(p.sink.thumbnails[0].cacheKey, "decomp:\\1.2.840.5?ext=thn_s&frame=1");
    // The text in front of the image has been taken off; only the image bytes remain.
    EXPECT_EQ(p.sink.thumbnails[0].image, Image(40));
    EXPECT_FALSE(p.sink.thumbnails[0].headerOnly);
    EXPECT_EQ(p.sink.thumbnails[0].pixelBytes, 128u * 96u);
    EXPECT_EQ(p.sink.thumbnails[1].cacheKey, "decomp:\\1.2_3?ext=thn_s&frame=0");
    EXPECT_TRUE(p.sink.thumbnails[1].headerOnly);
    // The first header value multiplies the area: 3 * 128 * 128 = 49152, against 1 * 128 * 96 for
    // the first thumbnail.
    EXPECT_EQ(p.sink.thumbnails[1].pixelBytes, 3u * 128u * 128u);
    EXPECT_EQ(p.sink.emptyThumbnails, 1) << what;
    EXPECT_EQ(p.sink.sectionEnds, 1) << what;
    EXPECT_EQ(p.sink.onePart, 0) << what;   // "t" is the new style
}

TEST(StudyStreamReaderTest, EverySplitOfASmallStreamParsesAsTheWhole) {
    Bytes stream = ThumbnailSection();
    Append(stream, Plain(SmallPieces()));
    {
        SParsed whole;
        Parse(whole, stream, {stream.size()});
        ExpectSmallStream(whole, "whole");
        // The recorded bytes start after the thumbnail section and hold the object records alone.
        EXPECT_EQ(whole.sink.recorded, Plain(SmallPieces()));
    }
    {
        SParsed bytewise;
        Parse(bytewise, stream, {1});
        ExpectSmallStream(bytewise, "byte by byte");
    }
    // Two writes per round, with the border at each inner position once, so it falls inside each
    // length, name, header and data field in turn.
    for (size_t cut = 1; cut < stream.size(); ++cut) {
        SParsed p;
        Parse(p, stream, {cut, stream.size()});
        ExpectSmallStream(p, "cut at " + std::to_string(cut));
    }
    // The seed is fixed so that a failure comes back on the next run, and the generator lives
    // outside the loop so that the rounds draw different splits.
    std::mt19937 rng(11);
    for (int round = 0; round < 50; ++round) {
        SParsed p;
        Parse(p, stream, RandomChunks(rng, 200, 9));
        ExpectSmallStream(p, "random chunks");
    }
}

TEST(StudyStreamReaderTest, EveryObjectSectionFormGivesTheSamePieces) {
    const Bytes plain = Plain(SmallPieces());
    struct Case { const char* what; Bytes objects; };
    const Case cases[] = {{"plain", plain}, {"LZS", Lzs(plain)}, {"zlib", Zlib(plain)}};
    for (const Case& c : cases) {
        Bytes stream = ThumbnailSection();
        Append(stream, c.objects);
        // Chunks of one byte split each multi-byte field, and the last size hands over the stream
        // in a single write.
        for (size_t chunk : {size_t{1}, size_t{3}, size_t{64}, stream.size()}) {
            SParsed p;
            Parse(p, stream, {chunk});
            ExpectSmallStream(p, std::string(c.what) + " in chunks of " + std::to_string(chunk));
            EXPECT_EQ(p.sink.recorded, plain) << c.what;   // the decoded stream is what the pump keeps
        }
    }
}

// The first byte alone decides how the stream is read. Only 'T' reports a one-part study; 't'
// opens the same section without that report.
TEST(StudyStreamReaderTest, EachSelectingByteAtTheStart) {
    struct Case { char first; bool accepted; int onePart; };
    const Case cases[] = {{'F', true, 0}, {'P', true, 0}, {'R', true, 0}, {'a', true, 0}, {'p', true, 0},
                          {'L', true, 0}, {'D', true, 0}, {'T', true, 1}, {'t', true, 0},
                          {'x', false, 0}, {'G', false, 0}, {'\0', false, 0}};
    for (const Case& c : cases) {
        Bytes stream;
        std::vector<SRecordedPiece> expected;
        if (c.first == 'L') {
            stream = Lzs(Plain(SmallPieces()));
            expected = SmallPieces();
        } else if (c.first == 'D') {
            stream = Zlib(Plain(SmallPieces()));
            expected = SmallPieces();
        } else if (c.first == 'T' || c.first == 't') {
            // A count of zero in two bytes, then the four-byte zero that closes the section. The
            // closing zero is needed even when no thumbnail came.
            stream = {static_cast<uint8_t>(c.first), 0, 0, 0, 0, 0, 0};   // no thumbnails
            Append(stream, PieceRecord('F', "only", ToBytes("object")));
            expected = {{"only", ToBytes("object"), 'F'}};
        } else {
            // The record is well formed for the unknown kinds too, so a refusal can only come from
            // the selecting byte. For those, expected stays empty.
            stream = PieceRecord(c.first, "first", ToBytes("abc"));
            if (c.accepted) expected = {{"first", ToBytes("abc"), c.first}};
        }
        SParsed p;
        Parse(p, stream, {5});
        EXPECT_EQ(p.writes, c.accepted) << c.first;
        EXPECT_EQ(p.end, c.accepted) << c.first;
        EXPECT_EQ(p.sink.pieces, expected) << c.first;
        EXPECT_EQ(p.sink.onePart, c.onePart) << c.first;
        if (c.first == 'T') {
            EXPECT_TRUE(p.sink.thumbnails.empty());
        }
    }
}

// The choice after the thumbnails is narrower than at the start: 'a', 'p' and 'P' may open a
// stream but not follow the section. This binds only the first record there, as SmallPieces has a
// 'P' record after an 'F' one and is accepted.
TEST(StudyStreamReaderTest, OnlyObjectSectionsMayFollowTheThumbnails) {
    for (char selector : {'D', 'F', 'R', 'L', 'a', 'p', 'P', 'T', 'x'}) {
        Bytes stream = {'T', 0, 0, 0, 0, 0, 0};
        // 'L' and 'D' name a form and not a kind of record, so an 'F' record is wrapped in them.
        Bytes objects = selector == 'L' ? Lzs(PieceRecord('F', "n", ToBytes("d")))
                        : selector == 'D' ? Zlib(PieceRecord('F', "n", ToBytes("d")))
                                          : PieceRecord(selector, "n", ToBytes("d"));
        Append(stream, objects);
        const bool accepted = selector == 'D' || selector == 'F' || selector == 'R' || selector == 'L';
        SParsed p;
        Parse(p, stream, {1});
        EXPECT_EQ(p.writes, accepted) << selector;
        EXPECT_EQ(p.sink.pieces.size(), accepted ? 1u : 0u) << selector;
    }
}

// The accepted shape is object, underscore, frame, then ".128x128t." and the extension passed in.
// A null key means the name must be refused. In "a_b_12" the last underscore counts, which gives
// object a_b and frame 12.
TEST(StudyStreamReaderTest, ThumbnailNamesGiveCacheKeysOnlyInTheirShape) {
    struct Case { const char* name; const char* key; };
    const Case cases[] = {
        {"1.2.3_0.128x128t.jpg", "decomp:\\1.2.3?ext=thn_s&frame=0"},
        {"a_b_12.128x128t.jpg", "decomp:\\a_b?ext=thn_s&frame=12"},
        {"1.2.3_0.128x128t.png", nullptr},    // another extension
        {"1.2.3-0.128x128t.jpg", nullptr},    // no "_"
        {"_0.128x128t.jpg", nullptr},         // no object
        {"1.2.3_.128x128t.jpg", nullptr},     // no frame
        {".128x128t.jpg", nullptr},
        {"1.2.3_0.64x64t.jpg", nullptr},
    };
    for (const Case& c : cases) {
        SThumbnailRecord record;
        const bool made = CThumbnailSection::MakeKey(c.name, "jpg", record);
        EXPECT_EQ(made, c.key != nullptr) << c.name;
        // The record is read only after success; nothing is expected of it when the name was
        // refused.
        if (made) {
            EXPECT_EQ(record.cacheKey, c.key) << c.name;
        }
    }
}

TEST(StudyStreamReaderTest, MalformedStreamsAreRefusedWithoutReservingTheirClaims) {
    // Announces one thumbnail and writes no closing zero, since the refusal has to come before the
    // section's end is reached.
    auto thumbs = [](const Bytes& records) {
        Bytes s = {'t', 1, 0};
        Append(s, records);
        return s;
    };
    // Writes the lengths as given, whatever the name and data really hold, so a record can claim
    // more than it carries.
    auto rawThumb = [](uint32_t nameLength, const std::string& name, uint32_t dataLength, const Bytes& data) {
        Bytes s;
        Put32(s, nameLength);
        s.insert(s.end(), name.begin(), name.end());
        Put32(s, dataLength);
        Append(s, data);
        return s;
    };
    // A valid name, so that the fault in the cases using it lies in the data or its length.
    const std::string good = "1.2_0.128x128t.jpg";
    Bytes negativeText;
    // Read as a signed 16-bit number, 0x8001 is -32767.
    Put16(negativeText, 0x8001);
    Append(negativeText, Image(4));
    Bytes longText;
    // Claims 200 bytes of text while the record's data holds 2 + 5 = 7 bytes in all, so the text
    // would run past its own record.
    Put16(longText, 200);
    Append(longText, ToBytes("short"));
    Bytes hugeName;
    // Nothing follows the length, so the number itself must be refused and not the lack of bytes.
    Put32(hugeName, 0xFFFFFFFFu);
    Bytes pieceHugeData = {'F'};
    Put32(pieceHugeData, 1);
    pieceHugeData.push_back('n');
    // The claim is 2^32 - 1 bytes with 11 behind it. Waiting for the rest would leave the write
    // accepted, and the test wants it refused.
    Put32(pieceHugeData, 0xFFFFFFFFu);
    Append(pieceHugeData, ToBytes("a few bytes"));
    Bytes pieceHugeName = {'F'};
    // A name of 2^31 - 1 bytes is refused, though the same number is allowed as a data length when
    // the sink's limit permits it; see LargeDeclaredLengthsWaitForTheirBytes.
    Put32(pieceHugeName, 0x7FFFFFFFu);
    Append(pieceHugeName, ToBytes("abc"));
    // The same bad record inside LZS, so the length check must also hold for decoded bytes.
    Bytes lzsHugeData = Lzs(pieceHugeData);

    // invalidHeader marks the faults that put a message into the sink's errors. The other faults
    // refuse the stream without one.
    struct Case { const char* fault; Bytes stream; bool invalidHeader; };
    const Case cases[] = {
        {"thumbnail image without GW10", thumbs(ThumbnailRecord(good, "", ToBytes("GW11xxxxxxxxxx"))), true},
        {"thumbnail image shorter than its header", thumbs(ThumbnailRecord(good, "", ToBytes("GW10xx"))), true},
        {"thumbnail header of mode 0", thumbs(ThumbnailRecord(good, "", WaveletHeader(0, 128, 128))), true},
        {"thumbnail header of width 0", thumbs(ThumbnailRecord(good, "", WaveletHeader(1, 0, 128))), true},
        {"thumbnail header past the bound", thumbs(ThumbnailRecord(good, "", WaveletHeader(3, 65535, 65535))), true},
        {"thumbnail name without its shape", thumbs(ThumbnailRecord("object.jpg", "", Image(4))), false},
        {"thumbnail text longer than its data", thumbs(rawThumb(good.size(), good, longText.size(), longText)), false},
        {"thumbnail text length negative", thumbs(rawThumb(good.size(), good, negativeText.size(), negativeText)), false},
        {"thumbnail data without a text length", thumbs(rawThumb(good.size(), good, 1, {7})), false},
        {"thumbnail name length 2^32 - 1", thumbs(hugeName), false},
        {"thumbnail data length 2^32 - 1", thumbs(rawThumb(good.size(), good, 0xFFFFFFFFu, ToBytes("abc"))), false},
        {"wrong thumbnail header byte", ToBytes("X\x01\x00"), false},
        {"piece data length 2^32 - 1", pieceHugeData, false},
        {"piece name length 2^31 - 1", pieceHugeName, false},
        {"LZS piece data length 2^32 - 1", lzsHugeData, false},
    };
    for (const Case& c : cases) {
        for (size_t chunk : {size_t{1}, size_t{4096}}) {
            SParsed p;
            Parse(p, c.stream, {chunk});
            EXPECT_FALSE(p.writes) << c.fault;
            EXPECT_TRUE(p.sink.pieces.empty()) << c.fault;
            EXPECT_TRUE(p.sink.thumbnails.empty()) << c.fault;
            EXPECT_EQ(p.sink.errors.size(), c.invalidHeader ? 1u : 0u) << c.fault;
            // The count above is checked by an EXPECT, which does not stop the test, so the index
            // needs its own guard.
            if (c.invalidHeader && !p.sink.errors.empty()) {
                EXPECT_EQ(p.sink.errors[0], "Decompression error: Invalid wavelet header");
            }
        }
    }
}

// Damage that costs nothing to send must cost nothing to read: a record of
// zeros (no name, no data) or a piece larger than the largest object the
// cache accepts refuses the stream at once, in every form, with one reason
// and no piece beyond those before it.
TEST(StudyStreamReaderTest, ZeroRecordsAndPiecesPastTheLargestObjectRefuseTheStream) {
    const Bytes good = PieceRecord('F', "1.2.3.obj1", ToBytes("DICM object"));
    Bytes zeros = good;
    // Nine zero bytes make one empty record: one for the kind, four for the name length and four
    // for the data length. This adds 1000 of them.
    Append(zeros, Bytes(9 * 1000, 0));
    Bytes huge = good;
    Append(huge, PieceRecord('F', "1.2.3.big", {}));
    // An empty piece ends in its four-byte data length. That is cut off and replaced by 0x7FFFFFF0
    // = 2147483632, with only 70000 bytes behind it, so the refusal has to rest on the declared
    // length.
    huge.resize(huge.size() - 4);
    Put32(huge, 0x7FFFFFF0u);
    Append(huge, Bytes(70000, 0));
    Bytes justOver = good;
    // The limit is inclusive: with largest at 1024, a piece of 1025 bytes is refused and one of
    // 1024 is taken.
    Append(justOver, PieceRecord('F', "1.2.3.over", Bytes(1025, 7)));
    Bytes atLimit = good;
    Append(atLimit, PieceRecord('F', "1.2.3.limit", Bytes(1024, 7)));
    struct SCase {
        const char* name;
        Bytes stream;
        // The case of zeros sets this to SIZE_MAX, so the size limit cannot be what refuses it.
        uint64_t largest;
        bool refused;
        const char* reason;
    };
    const SCase cases[] = {
        {"9000 zero bytes after a piece", zeros, SIZE_MAX, true, "a record without name or data"},
        {"a piece declaring 2 GiB", huge, CRecordingSink::kDefaultLargestObject, true, "a piece of 2147483632 bytes"},
        {"a piece one byte over the limit", justOver, 1024, true, "a piece of 1025 bytes"},
        {"a piece at the limit", atLimit, 1024, false, ""},
    };
    for (const SCase& c : cases) {
        for (const auto& [form, stream] : {std::pair<const char*, Bytes>{"plain", c.stream}, {"LZS", Lzs(c.stream)},
                                           {"zlib", Zlib(c.stream)}}) {
            for (size_t chunk : {size_t{1}, size_t{4096}}) {
                SParsed p;
                // Must be set before Parse, which runs the whole stream through the sink.
                p.sink.largest = c.largest;
                Parse(p, stream, {chunk});
                EXPECT_EQ(p.writes, !c.refused) << c.name << ", " << form << " in chunks of " << chunk;
                ASSERT_EQ(p.sink.damages.size(), c.refused ? 1u : 0u) << c.name << ", " << form;
                if (c.refused) {
                    EXPECT_NE(p.sink.damages[0].find(c.reason), std::string::npos) << p.sink.damages[0];
                }
                ASSERT_FALSE(p.sink.pieces.empty()) << c.name << ", " << form;
                EXPECT_EQ(p.sink.pieces[0].name, "1.2.3.obj1");
                // The good piece in front is delivered in both outcomes. Only the accepted stream
                // adds a second one.
                EXPECT_EQ(p.sink.pieces.size(), c.refused ? 1u : 2u) << c.name << ", " << form;
            }
        }
    }
}

TEST(StudyStreamReaderTest, LargeDeclaredLengthsWaitForTheirBytes) {
    // A valid length near the format's top with only some bytes behind it:
    // accepted so far, nothing handed on, and memory follows the bytes.
    Bytes stream = {'F'};
    Put32(stream, 1);
    stream.push_back('n');
    Put32(stream, 0x7FFFFFFFu);
    Append(stream, Bytes(100000, 1));
    SParsed p;
    // The limit equals the declared length, so the piece is just within it and the reader has to
    // wait for more bytes instead of refusing.
    p.sink.largest = 0x7FFFFFFFu;  // a cache that takes objects of any length the format allows
    Parse(p, stream, {777});
    EXPECT_TRUE(p.writes);
    EXPECT_TRUE(p.sink.pieces.empty());
}

TEST(StudyStreamReaderTest, PiecesComeInOrderAndAreReusedOnceReleased) {
    const std::vector<SRecordedPiece> pieces = {{"f1", ToBytes("one"), 'F'},
                                                {"f2", ToBytes("two"), 'F'},
                                                {"p1", ToBytes("three"), 'P'},
                                                {"f3", ToBytes("four"), 'F'}};
    const Bytes stream = Plain(pieces);
    {
        CRecordingSink sink;
        CStudyStreamReader reader(sink);
        ASSERT_TRUE(reader.Write(stream.data(), stream.size()));
        EXPECT_EQ(sink.pieces, pieces);
    }
    {
        // Imports that hold their pieces get fresh ones; what they released is reused.
        CRecordingSink sink;
        sink.holdPieces = true;
        // The piece parser is used without the reader around it, because the test needs its
        // PieceCount.
        CPieceAutomaton parser(sink);
        ASSERT_TRUE(parser.Write(stream.data(), stream.size()));
        // The sink still holds the four pieces, so the parser could not use one of them twice.
        EXPECT_EQ(parser.PieceCount(), 4u);
        for (CStringPiece* piece : sink.held) piece->Release();
        sink.held.clear();
        // The first pass ended between two records, so the same parser can take the stream again.
        // The count staying at 4 shows the released pieces were reused; fresh ones would have
        // raised it to 8.
        ASSERT_TRUE(parser.Write(stream.data(), stream.size()));
        EXPECT_EQ(parser.PieceCount(), 4u);
        EXPECT_EQ(sink.pieces.size(), 8u);
        // The sink keeps the pieces of both passes, and the second four must equal the first.
        // Reuse must leave nothing of the old content behind.
        EXPECT_EQ(std::vector<SRecordedPiece>(sink.pieces.begin() + 4, sink.pieces.end()), pieces);
    }
}

TEST(StudyStreamReaderTest, ARefusedOrStoppedPumpStopsEveryForm) {
    const Bytes plain = Plain(SmallPieces());
    const Bytes forms[] = {plain, Lzs(plain), Zlib(plain)};
    for (const Bytes& stream : forms) {
        {
            SParsed p;
            // A refusal by the sink has to come back as a failed write, and no third piece may
            // follow.
            p.sink.refusePieceAt = 2;
            Parse(p, stream, {1});
            EXPECT_FALSE(p.writes);
            EXPECT_EQ(p.sink.pieces.size(), 2u);
        }
        {
            SParsed p;
            // A stop is judged only by the pieces: none may come after the first. The result of
            // the write is left open here.
            p.sink.stopAfterPieces = 1;
            Parse(p, stream, {3});
            EXPECT_EQ(p.sink.pieces.size(), 1u);
        }
    }
}

// A stream is whole only where its format may end; a cut anywhere else,
// in every form, is no end: the reader says so before and at its end.
TEST(StudyStreamReaderTest, AStreamCutInsideItsFormatIsNotWhole) {
    const Bytes plain = Plain(SmallPieces());
    // Where a plain stream may end: between its records.
    std::vector<size_t> boundaries = {0};
    // Running sums of the record sizes. The first record takes 1 + 4 + 10 + 4 + 17 = 36 bytes and
    // the second 19, so the list begins 0, 36, 55.
    for (const auto& piece : SmallPieces()) boundaries.push_back(boundaries.back() + PieceRecord(piece.kind, piece.name, piece.data).size());
    struct Case { const char* form; Bytes objects; };
    const Case cases[] = {{"plain", plain}, {"LZS", Lzs(plain)}, {"zlib", Zlib(plain)}};
    for (const Case& c : cases) {
        Bytes stream = ThumbnailSection();
        const size_t sectionEnd = stream.size();
        Append(stream, c.objects);
        // Starts at 1 because the empty reply is checked after the loop, and includes the full
        // length, which must be whole.
        for (size_t cut = 1; cut <= stream.size(); ++cut) {
            CRecordingSink sink;
            CStudyStreamReader reader(sink);
            // A cut is no error for Write, since more bytes might still come. Only IsWhole and End
            // can tell that something is lacking.
            ASSERT_TRUE(reader.Write(stream.data(), cut)) << c.form << " cut at " << cut;
            // The decoded bytes so far end between two records, or not.
            const bool atRecord =
                std::find(boundaries.begin(), boundaries.end(), sink.recorded.size()) != boundaries.end();
            // Up to the section's end only that exact position is whole, as a study may carry no
            // objects. After it a plain stream is whole between records, and zlib only when
            // complete. For LZS at a record's end either answer is taken, and End must then agree
            // with it.
            bool whole = cut == stream.size() || cut <= sectionEnd ? cut == stream.size() || cut == sectionEnd
                         : c.objects == plain                       ? atRecord
                                                                    : false;
            // An LZS stream may pause between two tokens at a record's end.
            if (std::string(c.form) == "LZS" && atRecord && cut > sectionEnd) whole = reader.IsWhole();
            EXPECT_EQ(reader.IsWhole(), whole) << c.form << " cut at " << cut;
            // Past the thumbnails, End answers the same.
            if (cut > sectionEnd) {
                // Asked after IsWhole, as End finishes the reader. For cuts up to the section's
                // end only IsWhole is checked.
                EXPECT_EQ(reader.End(), whole) << c.form << " cut at " << cut;
            }
        }
    }
    CRecordingSink sink;
    CStudyStreamReader refused(sink);
    EXPECT_FALSE(refused.IsWhole()) << "an empty reply carries no study";
    // 'j' selects no known form. After the refusal the reader must still answer that the stream is
    // not whole.
    EXPECT_FALSE(refused.Write(ToBytes("junk").data(), 4));
    EXPECT_FALSE(refused.IsWhole());
}

TEST(StudyStreamReaderTest, SampleObjectsArriveExactlyAsEncoded) {
    std::vector<SRecordedPiece> objects = SampleObjects();
    // Stops here when there are no samples, because back() on an empty vector is undefined.
    ASSERT_FALSE(objects.empty());
    // Gives the last object another kind than it came with, so the kind has to survive each form
    // as well as the bytes.
    objects.back().kind = 'R';
    const Bytes plain = Plain(objects);
    std::mt19937 rng(3);
    for (const Bytes& section : {plain, Lzs(plain), Zlib(plain)}) {
        Bytes stream = {'t', 1, 0};
        Append(stream, ThumbnailRecord("1.2_0.128x128t.jpg", "t", Image(100)));
        Put32(stream, 0);
        Append(stream, section);
        SParsed p;
        Parse(p, stream, RandomChunks(rng, 500, 20000));
        EXPECT_TRUE(p.writes && p.end);
        // Compared inside EXPECT_TRUE, so a mismatch does not print the whole objects into the
        // log.
        EXPECT_TRUE(p.sink.pieces == objects);
        EXPECT_EQ(p.sink.thumbnails.size(), 1u);
    }
}

}   // namespace
