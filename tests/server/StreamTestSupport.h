/*
 * Builds byte streams in memory, feeds them on in chosen chunks and records what comes out, so
 * that a test can compare both ends with ==. Put16, Put32 and Append write the fields from which
 * the record builders are made, and WriteInChunks pushes a finished stream into a target.
 * CCollectingTarget and CRecordingSink accept everything unless a test sets their public fields
 * beforehand to refuse, hold or stop; the results are read from the same objects afterwards.
 */
#pragma once
// Byte targets, a recording study-stream sink and stream builders shared by
// the decoder and study stream tests.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "server/ByteTarget.h"
#include "server/StringPiece.h"
#include "server/StudyStreamSink.h"

using Bytes = std::vector<uint8_t>;

// A plain literal ends at its first zero byte when it becomes a string_view, so streams with zeros
// inside need a view of explicit length.
inline Bytes ToBytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Little-endian words appended as one range: GCC 12 at -O2 sees byte-wise
// push_backs into a vector it has just grown as writes past its end.
inline void Put16(Bytes& out, uint16_t v) {
    // Low byte first: 0x1234 is appended as 34 12, whatever the byte order of the machine.
    const uint8_t bytes[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    out.insert(out.end(), bytes, bytes + 2);
}
inline void Put32(Bytes& out, uint32_t v) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                              static_cast<uint8_t>(v >> 24)};
    out.insert(out.end(), bytes, bytes + 4);
}
// The two vectors must be different objects, as a vector can't insert a range of itself.
inline void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// Collects what a stage hands on; may refuse after a number of bytes.
class CCollectingTarget : public CByteTarget {
public:
    bool Begin() override { ++begins; return true; }
    // Stores the bytes before checking the limit, so the refused write is in data as well: with
    // refuseAfter 10 and two writes of 6, the second returns false and data holds 12 bytes.
    bool Write(const uint8_t* bytes, size_t count) override {
        ++writes;
        largestWrite = std::max(largestWrite, count);
        writeSizes.push_back(count);
        data.insert(data.end(), bytes, bytes + count);
        return data.size() <= refuseAfter;
    }
    bool End() override { ++ends; return endAnswer; }

    Bytes data;
    std::vector<size_t> writeSizes;
    size_t writes = 0, largestWrite = 0, begins = 0, ends = 0;
    size_t refuseAfter = SIZE_MAX;
    bool endAnswer = true;
};

// Writes `stream` in chunks of the given sizes (the last one repeats).
template <typename Target>
bool WriteInChunks(Target& target, const Bytes& stream, const std::vector<size_t>& sizes) {
    // Needs at least one size, since the last index is computed from the count. A size of 0 is
    // raised to 1 so that the loop advances: 10 bytes with sizes 3 and 0 go out as 3 and then
    // seven times 1. An empty stream writes nothing and succeeds. Begin and End are left to the
    // caller.
    size_t at = 0, k = 0;
    while (at < stream.size()) {
        const size_t n = std::min(std::max<size_t>(sizes[std::min(k++, sizes.size() - 1)], 1), stream.size() - at);
        if (!target.Write(stream.data() + at, n)) return false;
        at += n;
    }
    return true;
}

// The generator comes from the caller, so a fixed seed repeats the same sizes on the same library.
// The largest size must be at least 1.
inline std::vector<size_t> RandomChunks(std::mt19937& rng, size_t count, size_t largest) {
    std::uniform_int_distribution<size_t> pick(1, largest);
    std::vector<size_t> sizes(count);
    for (auto& s : sizes) s = pick(rng);
    return sizes;
}

// Comparing all fields lets a test match a whole list of pieces against the expected one in a
// single ==.
struct SRecordedPiece {
    std::string name;
    Bytes data;
    char kind;
    bool operator==(const SRecordedPiece&) const = default;
};

struct SRecordedThumbnail {
    std::string cacheKey;
    Bytes image;
    bool headerOnly;
    uint64_t pixelBytes;
    bool operator==(const SRecordedThumbnail&) const = default;
};

// Records everything the readers hand on. By default it releases pieces at
// once, as an import that finished would.
class CRecordingSink : public IStudyStreamSink {
public:
    // Worked out from the pieces recorded so far, so the stop takes effect right after the given
    // piece. A negative limit never stops; 0 is stopped from the start.
    bool IsStopped() const override { return stopAfterPieces >= 0 && static_cast<int>(pieces.size()) >= stopAfterPieces; }
    bool IsBackground() const override { return background; }
    void RecordData(const uint8_t* bytes, size_t count) override { recorded.insert(recorded.end(), bytes, bytes + count); }
    // Copies the bytes before letting the piece go. With holdPieces only the pointer is kept, and
    // the test must release the piece itself. refusePieceAt counts from 1, and the refused piece
    // has already been recorded and released or held when false is returned.
    bool OnPiece(const std::string& name, CStringPiece& data, char kind) override {
        pieces.push_back({name, Bytes(data.Data(), data.Data() + data.Size()), kind});
        if (holdPieces) held.push_back(&data); else data.Release();
        return refusePieceAt < 0 || static_cast<int>(pieces.size()) != refusePieceAt;
    }
    void OnOnePartStudy() override { ++onePart; }
    std::string ThumbnailExtension() const override { return "jpg"; }
    void OnThumbnailCount(uint16_t count) override { thumbnailCount = count; }
    void OnEmptyThumbnail() override { ++emptyThumbnails; }
    // Keeps only the image part of the record, cut out by offset and size, and always releases the
    // data; holdPieces has no effect here.
    bool OnThumbnail(const SThumbnailRecord& r, CStringPiece& data) override {
        thumbnails.push_back({r.cacheKey, Bytes(data.Data() + r.imageOffset, data.Data() + r.imageOffset + r.imageSize),
                              r.headerOnly, r.pixelBytes});
        data.Release();
        return true;
    }
    void OnThumbnailSectionEnd() override { ++sectionEnds; }
    void ReportError(const std::string& title, const std::string& text) override { errors.push_back(title + ": " + text); }
    uint64_t LargestObject() const override { return largest; }
    void OnDamagedStream(const std::string& reason) override { damages.push_back(reason); }

    uint64_t largest = kDefaultLargestObject;
    std::vector<std::string> damages;
    bool background = false;
    bool holdPieces = false;
    int refusePieceAt = -1;
    int stopAfterPieces = -1;
    Bytes recorded;
    std::vector<SRecordedPiece> pieces;
    std::vector<CStringPiece*> held;
    std::vector<SRecordedThumbnail> thumbnails;
    std::vector<std::string> errors;
    // thumbnailCount starts at -1 so that a reported count of 0 differs from none reported.
    int onePart = 0, emptyThumbnails = 0, sectionEnds = 0, thumbnailCount = -1;
};

// Kind, name length, name, data length, data, with both lengths in 4 bytes: a name of 1 byte and
// data of 3 make 1 + 4 + 1 + 4 + 3 = 13 bytes.
inline Bytes PieceRecord(char kind, const std::string& name, const Bytes& data) {
    Bytes out{static_cast<uint8_t>(kind)};
    Put32(out, static_cast<uint32_t>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    Put32(out, static_cast<uint32_t>(data.size()));
    Append(out, data);
    return out;
}

inline Bytes WaveletHeader(uint8_t mode, uint16_t width, uint16_t height) {
    Bytes out = ToBytes("GW10");
    out.push_back(mode);
    out.push_back(8);
    Put16(out, width);
    Put16(out, height);
    return out;
}

// The data part is built first because its length goes in front and covers the text length, the
// text and the image: 5 bytes of text and 10 of image give 2 + 5 + 10 = 17. The text must stay
// below 65536 bytes to fit its length field.
inline Bytes ThumbnailRecord(const std::string& name, const std::string& text, const Bytes& image) {
    Bytes out;
    Put32(out, static_cast<uint32_t>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    Bytes data;
    Put16(data, static_cast<uint16_t>(text.size()));
    data.insert(data.end(), text.begin(), text.end());
    Append(data, image);
    Put32(out, static_cast<uint32_t>(data.size()));
    Append(out, data);
    return out;
}

// A file that can't be opened gives an empty result, not an error.
inline Bytes ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A few objects of the study the build made.
inline std::vector<SRecordedPiece> SampleObjects() {
    // Directory order is unspecified, so a test can't count on which files it gets, and a small
    // folder gives fewer than four.
    std::vector<SRecordedPiece> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(QV_BUILT_SAMPLES)) {
        if (!entry.is_regular_file() || entry.path().filename() == "DICOMDIR" ||
            entry.path().filename().string().front() == '.') {
            continue;
        }
        out.push_back({entry.path().filename().string(), ReadFileBytes(entry.path()), 'F'});
        if (out.size() == 4) break;
    }
    return out;
}
