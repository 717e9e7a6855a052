/*
 * Turns DICOM objects from a folder into the byte strings of study replies, wholly in memory. Each
 * object becomes a record of a kind byte, a length-prefixed name and length-prefixed data, and the
 * joined records then stay plain or are coded as one block. The thumbnail section goes in front of
 * that block and is not coded with it. The functions share no state, so the options passed in
 * alone decide the form.
 */
#include "tools/FixtureStreamForms.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <zlib.h>

#include "tools/LzsEncoder.h"

namespace {
// Low byte first whatever the host's byte order: 0x1234 goes out as 34 12.
void Put16(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}
void Put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// There is no count and no end mark, so a reader steps from record to record by the two lengths. A
// name of 1 byte with 3 bytes of data takes 1 + 4 + 1 + 4 + 3 = 13 bytes.
std::string PlainPieces(const std::vector<SStreamObject>& objects) {
    std::string out;
    for (const SStreamObject& object : objects) {
        out.push_back(object.kind);
        Put32(out, static_cast<uint32_t>(object.name.size()));
        out += object.name;
        Put32(out, static_cast<uint32_t>(object.bytes.size()));
        out += object.bytes;
    }
    return out;
}

std::string Deflate(const std::string& plain) {
    // The worst-case size for this input, so the output cannot run out of room. compress2 then
    // overwrites it with the real length, to which the string is cut below.
    uLongf size = compressBound(static_cast<uLong>(plain.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(plain.data()),
                  static_cast<uLong>(plain.size()), 6) != Z_OK) {
        return {};
    }
    out.resize(size);
    return out;
}

// A header-only thumbnail of 128 x 128, one sample of 8 bits, with a short text.
std::string ThumbnailSection(const std::vector<SStreamObject>& objects, const SStreamFormOptions& options) {
    std::string out(1, options.oldStyleThumbnails ? 'T' : 't');
    // The count field has 16 bits, so it stops at 65535. The loop leaves after the same number of
    // entries, and the two limits must stay equal or the count would not match what follows.
    Put16(out, static_cast<uint16_t>(std::min<size_t>(objects.size(), 0xFFFF)));
    size_t count = 0;
    for (const SStreamObject& object : objects) {
        if (++count > 0xFFFF) break;
        // Object "S1/1" with extension "jpg" is listed as "S1/1_0.128x128t.jpg".
        const std::string name = object.name + "_0.128x128t." + options.thumbnailExtension;
        Put32(out, static_cast<uint32_t>(name.size()));
        out += name;
        std::string data;
        const std::string text = "thumbnail";
        Put16(data, static_cast<uint16_t>(text.size()));
        data += text;
        data += "GW10";
        data.push_back(1);
        data.push_back(8);
        Put16(data, 128);
        Put16(data, 128);
        Put32(out, static_cast<uint32_t>(data.size()));
        out += data;
    }
    // Written for an empty list too, which makes the smallest section 7 bytes: the letter, a
    // 16-bit zero and this 32-bit zero.
    Put32(out, 0);
    return out;
}
}   // namespace

std::string EncodeObjectSection(const std::vector<SStreamObject>& objects, const SStreamFormOptions& options) {
    const std::string plain = PlainPieces(objects);
    switch (options.form) {
    case EStudyStreamForm::Lzs: {
        // "L" is the first byte of the magic, so the coded stream selects itself.
        const std::vector<uint8_t> coded =
            EncodeLzs(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), options.lzsWindow);
        return std::string(coded.begin(), coded.end());
    }
    case EStudyStreamForm::Zlib:
        // The length 3 is passed because the literal holds zero bytes; without it the string would
        // end after "D".
        return std::string("D\0\0", 3) + Deflate(plain);
    case EStudyStreamForm::Plain:
        break;
    }
    return plain;
}

std::string BuildStudyStream(const std::vector<SStreamObject>& objects, const SStreamFormOptions& options) {
    std::string out;
    if (options.thumbnails) out = ThumbnailSection(objects, options);
    return out + EncodeObjectSection(objects, options);
}

std::vector<std::string> BuildStudyStreamParts(const std::vector<SStreamObject>& objects, size_t firstCount,
                                               const SStreamFormOptions& options) {
    // Keeps the iterators below within the list: 5 asked for out of 3 objects puts all three in
    // the first part and none in the second.
    firstCount = std::min(firstCount, objects.size());
    const std::vector<SStreamObject> first(objects.begin(), objects.begin() + static_cast<long>(firstCount));
    const std::vector<SStreamObject> second(objects.begin() + static_cast<long>(firstCount), objects.end());
    SStreamFormOptions rest = options;
    rest.thumbnails = false;
    std::vector<std::string> parts;
    parts.push_back(BuildStudyStream(first, options));
    // Added even when no objects are left, so the result has two parts in every case.
    parts.push_back(BuildStudyStream(second, rest));
    return parts;
}

std::vector<SStreamObject> ReadStreamObjects(const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<SStreamObject> objects;
    std::error_code ec;
    // With the error code, a missing folder gives an empty list instead of an exception, and an
    // error on the way ends the walk with what was found so far.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        const std::string file = it->path().filename().string();
        if (file == "DICOMDIR" || file.front() == '.') continue;
        SStreamObject object;
        // Relative and with forward slashes, which the "/PR/" test below relies on: "S1/PR/1"
        // becomes kind 'P', while "S1/PRX/1" keeps 'F'.
        object.name = it->path().lexically_relative(folder).generic_string();
        std::ifstream in(it->path(), std::ios::binary);
        object.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (object.name.find("/PR/") != std::string::npos) object.kind = 'P';
        objects.push_back(std::move(object));
    }
    // Directory iteration has no defined order; sorting by name gives the same stream on each run.
    std::sort(objects.begin(), objects.end(),
              [](const SStreamObject& a, const SStreamObject& b) { return a.name < b.name; });
    return objects;
}
