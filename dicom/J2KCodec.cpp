/*
 * Decodes JPEG 2000 pixel data for DCMTK through OpenJPEG, one frame at a time. J2KCodec::decode
 * reads the frame layout from the dataset, assigns the pixel sequence's fragments to frames, joins
 * the fragments of a frame and has DecodeJ2KFrame turn them into interleaved samples. The frames
 * gather in one buffer, which reaches the caller's element after the last has succeeded; then the
 * dataset's colour attributes are adjusted. Sizes are checked against the dataset before OpenJPEG
 * decodes, because the output is laid out by the dataset and not by the codestream.
 */
#include "dicom/J2KCodec.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcvrpobw.h>
#include <openjpeg.h>

#include "dicom/DcmtkCall.h"
#include "dicom/DicomLog.h"
#include "dicom/PixelFrames.h"

namespace {

constexpr uint64_t kMaxTiles = 65536;
constexpr uint8_t kCodestreamStart[] = {0xFF, 0x4F, 0xFF, 0x51};
constexpr uint8_t kJP2Signature[] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20};

// Null or too short data answers false before memcmp can read beyond it.
bool StartsWith(const uint8_t* data, size_t length, const uint8_t* prefix, size_t prefixLength) {
    return data != nullptr && length >= prefixLength && std::memcmp(data, prefix, prefixLength) == 0;
}

// Both forms count as a frame's start: a bare codestream and one wrapped in a JP2 file.
bool StartsFrame(const uint8_t* data, size_t length) {
    return StartsWith(data, length, kCodestreamStart, sizeof kCodestreamStart) ||
           StartsWith(data, length, kJP2Signature, sizeof kJP2Signature);
}

// The compressed frame as OpenJPEG's stream callbacks see it. The bytes are borrowed and must
// outlive the stream. The callbacks keep position <= size, so size - position cannot wrap around.
struct MemorySource {
    const uint8_t* data;
    size_t size;
    size_t position;
};

OPJ_SIZE_T ReadSource(void* buffer, OPJ_SIZE_T bytes, void* user) {
    auto* source = static_cast<MemorySource*>(user);
    // OpenJPEG takes -1 as the end of the data. A request larger than the rest gets what is left:
    // with 100 bytes remaining, a request for 4096 returns 100.
    if (source->position >= source->size) return static_cast<OPJ_SIZE_T>(-1);
    const size_t count = std::min<size_t>(bytes, source->size - source->position);
    std::memcpy(buffer, source->data + source->position, count);
    source->position += count;
    return count;
}

OPJ_OFF_T SkipSource(OPJ_OFF_T bytes, void* user) {
    auto* source = static_cast<MemorySource*>(user);
    // Going back beyond the start fails and leaves the position alone. Going forward stops at the
    // end and returns the distance really moved: with 30 bytes left, a skip of 50 returns 30.
    if (bytes < 0) {
        if (static_cast<uint64_t>(-bytes) > source->position) return -1;
    } else if (static_cast<uint64_t>(bytes) > source->size - source->position) {
        bytes = static_cast<OPJ_OFF_T>(source->size - source->position);
    }
    source->position = static_cast<size_t>(static_cast<OPJ_OFF_T>(source->position) + bytes);
    return bytes;
}

OPJ_BOOL SeekSource(OPJ_OFF_T offset, void* user) {
    auto* source = static_cast<MemorySource*>(user);
    // An offset equal to the size is valid; the next read then reports the end of the data.
    if (offset < 0 || static_cast<uint64_t>(offset) > source->size) return OPJ_FALSE;
    source->position = static_cast<size_t>(offset);
    return OPJ_TRUE;
}

uint32_t ReadBE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// The codestream inside a JP2 file: the contents of its "jp2c" box.
bool FindCodestream(const uint8_t*& data, size_t& length) {
    size_t at = 0;
    while (at + 8 <= length) {
        uint64_t box = ReadBE32(data + at);
        size_t header = 8;
        // A box length of 1 means that the real length follows as 64 bits, which makes the header
        // 16 bytes long; 0 means that the box runs to the end of the data.
        if (box == 1) {
            if (at + 16 > length) return false;
            box = static_cast<uint64_t>(ReadBE32(data + at + 8)) << 32 | ReadBE32(data + at + 12);
            header = 16;
        } else if (box == 0) {
            box = length - at;
        }
        // A box shorter than its own header would stall the walk or move it into the middle of a
        // box. Comparing with length - at, instead of adding box to at, keeps a huge 64-bit length
        // from overflowing.
        if (box < header || box > length - at) return false;
        if (std::memcmp(data + at + 4, "jp2c", 4) == 0) {
            // The caller's pointer and length change only here, so after a failure they still
            // describe the whole input.
            data += at + header;
            length = static_cast<size_t>(box) - header;
            return true;
        }
        at += static_cast<size_t>(box);
    }
    return false;
}

// Number of tiles the image and tile sizes (SIZ) of a codestream give, read
// before OpenJPEG sees it: OpenJPEG allocates for every tile while reading
// the header, so a few bytes could otherwise ask for billions of them.
bool CountTiles(const uint8_t* data, size_t length, bool jp2, uint64_t& tiles, uint64_t& imageWidth,
                uint64_t& imageHeight) {
    if (jp2 && !FindCodestream(data, length)) return false;
    // SOC, SIZ marker, Lsiz, Rsiz, then eight 32-bit sizes.
    if (length < 4 + 2 + 2 + 32 || data[0] != 0xFF || data[1] != 0x4F || data[2] != 0xFF || data[3] != 0x51)
        return false;
    // The sizes start after four 2-byte fields. In order they are the image extent, image origin,
    // tile size and tile origin, each as a horizontal and a vertical value.
    const uint8_t* siz = data + 8;
    const uint64_t width = ReadBE32(siz), height = ReadBE32(siz + 4);
    const uint64_t tileWidth = ReadBE32(siz + 16), tileHeight = ReadBE32(siz + 20);
    const uint64_t originX = ReadBE32(siz + 8), originY = ReadBE32(siz + 12);
    const uint64_t tileX = ReadBE32(siz + 24), tileY = ReadBE32(siz + 28);
    // Excludes a division by zero below and differences that would wrap around, since width, tileX
    // and originX are unsigned.
    if (tileWidth == 0 || tileHeight == 0 || tileX >= width || tileY >= height || originX >= width ||
        originY >= height)
        return false;
    imageWidth = width - originX;
    imageHeight = height - originY;
    // Rounds up, so a partly filled last tile counts: width 1000 with tiles of 256 from 0 gives
    // 1255 / 256 = 4 across. In 64 bits neither the sums nor the product of two 32-bit counts can
    // overflow.
    tiles = ((width - tileX + tileWidth - 1) / tileWidth) * ((height - tileY + tileHeight - 1) / tileHeight);
    return true;
}

// Swallows OpenJPEG's messages; callers get their reason from DecodeJ2KFrame instead.
void Quiet(const char*, void*) {}

// Owns the OpenJPEG objects of one frame decode.
struct OpjDecode {
    opj_codec_t* codec = nullptr;
    opj_stream_t* stream = nullptr;
    opj_image_t* image = nullptr;
    ~OpjDecode() {
        if (image) opj_image_destroy(image);
        if (stream) opj_stream_destroy(stream);
        if (codec) opj_destroy_codec(codec);
    }
};

// Fragment ranges [first, end) of each frame: one fragment per frame, all
// fragments for a single frame, or frames found by their codestream start.
OFCondition FrameFragments(DcmPixelSequence& pixels, uint32_t frames,
                           std::vector<std::pair<size_t, size_t>>& ranges, std::string& why) {
    ranges.clear();
    const size_t fragments = FragmentCount(pixels);
    if (fragments == frames) {
        // Fragments are numbered from 1, as item 0 of a DICOM pixel sequence is the offset table.
        // What each fragment begins with is not tested here; DecodeJ2KFrame refuses one without a
        // codestream start.
        for (size_t i = 1; i <= fragments; ++i) ranges.emplace_back(i, i + 1);
        return EC_Normal;
    }
    if (frames == 1 && fragments > 0) {
        ranges.emplace_back(1, fragments + 1);
        return EC_Normal;
    }
    // With 5 fragments, 2 frames and starts found at 1 and 4, the ranges are [1, 4) and [4, 6).
    if (fragments > frames) {
        std::vector<size_t> starts;
        for (size_t i = 1; i <= fragments; ++i) {
            const uint8_t* data = nullptr;
            size_t length = 0;
            if (FragmentBytes(pixels, i, data, length).good() && StartsFrame(data, length))
                starts.push_back(i);
        }
        // The number of starts must match exactly, and fragment 1 must be one of them, or leading
        // fragments would belong to no frame. An unreadable fragment is not counted as a start.
        if (starts.size() == frames && starts.front() == 1) {
            for (size_t k = 0; k < starts.size(); ++k)
                ranges.emplace_back(starts[k], k + 1 < starts.size() ? starts[k + 1] : fragments + 1);
            return EC_Normal;
        }
    }
    why = "Number of Frames " + std::to_string(frames) + " does not match the " + std::to_string(fragments) +
          " JPEG 2000 fragments";
    return EC_CorruptedData;
}

}  // namespace

// Decodes one complete frame into `out`, which must have room for planeSamples x samples values of
// bytesPerSample bytes, and be aligned for uint16_t when samples take two bytes. `why` may be
// null. A failure before the final copy leaves `out` untouched.
OFCondition DecodeJ2KFrame(const uint8_t* data, size_t length, const PixelFrameLayout& layout, uint8_t* out,
                           std::string* why) {
    auto fail = [why](std::string reason) {
        if (why) *why = std::move(reason);
        return EC_CorruptedData;
    };
    if (data == nullptr || length < sizeof kCodestreamStart) return fail("JPEG 2000 frame empty");
    const bool jp2 = StartsWith(data, length, kJP2Signature, sizeof kJP2Signature);
    if (!jp2 && !StartsWith(data, length, kCodestreamStart, sizeof kCodestreamStart))
        return fail("JPEG 2000 frame without codestream start");

    uint64_t tiles = 0, width = 0, height = 0;
    if (!CountTiles(data, length, jp2, tiles, width, height))
        return fail("JPEG 2000 image and tile sizes unreadable");
    if (width != layout.columns || height != layout.rows)
        return fail("JPEG 2000 codestream size differs from Rows and Columns");
    // More than 65536 tiles, or tiles smaller than 16 x 16 on average, are refused.
    if (tiles > kMaxTiles || tiles > layout.planeSamples / 256 + 16)
        return fail("JPEG 2000 codestream with " + std::to_string(tiles) + " tiles");

    MemorySource source{data, length, 0};
    // Declared after `source`, so it is destroyed first and the stream never outlives the data it
    // reads.
    OpjDecode decode;
    decode.codec = opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    if (decode.codec == nullptr) return EC_MemoryExhausted;
    opj_set_error_handler(decode.codec, Quiet, nullptr);
    opj_set_warning_handler(decode.codec, Quiet, nullptr);
    opj_set_info_handler(decode.codec, Quiet, nullptr);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(decode.codec, &parameters)) return fail("JPEG 2000 decoder setup failed");

    decode.stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
    if (decode.stream == nullptr) return EC_MemoryExhausted;
    // No free function is given, because `source` lives on this function's stack.
    opj_stream_set_user_data(decode.stream, &source, nullptr);
    // OpenJPEG works out from this length how many bytes remain in the stream.
    opj_stream_set_user_data_length(decode.stream, length);
    opj_stream_set_read_function(decode.stream, ReadSource);
    opj_stream_set_skip_function(decode.stream, SkipSource);
    opj_stream_set_seek_function(decode.stream, SeekSource);

    if (!opj_read_header(decode.stream, decode.codec, &decode.image) || decode.image == nullptr)
        return fail("JPEG 2000 header unreadable");
    // The codestream must describe the image the dataset describes, before
    // OpenJPEG allocates anything for it.
    const opj_image_t& header = *decode.image;
    // The copy loops below run over layout.samples: fewer components would make them read past the
    // component array, and more would be dropped silently.
    if (header.numcomps != layout.samples)
        return fail("JPEG 2000 codestream has " + std::to_string(header.numcomps) +
                    " components, the image " + std::to_string(layout.samples));
    if (header.x1 - header.x0 != layout.columns || header.y1 - header.y0 != layout.rows)
        return fail("JPEG 2000 codestream size differs from Rows and Columns");
    for (OPJ_UINT32 c = 0; c < header.numcomps; ++c) {
        const opj_image_comp_t& comp = header.comps[c];
        // One index serves all components in the copy, so each needs a value for every pixel; a
        // chroma component at half width would run out early.
        if (comp.dx != 1 || comp.dy != 1 || comp.w != layout.columns || comp.h != layout.rows)
            return fail("JPEG 2000 component " + std::to_string(c) + " is subsampled");
        // A deeper component would lose its high bits when its values are narrowed to the output
        // type.
        if (comp.prec == 0 || comp.prec > layout.bitsAllocated)
            return fail("JPEG 2000 component depth " + std::to_string(comp.prec) + " exceeds Bits Allocated");
    }
    // OpenJPEG allocates per tile: a codestream that cuts the image into
    // millions of tiny tiles would take minutes and much memory.
    if (opj_codestream_info_v2_t* info = opj_get_cstr_info(decode.codec)) {
        // Counts again from what OpenJPEG itself parsed, widened to 64 bits before the
        // multiplication.
        const uint64_t tiles = static_cast<uint64_t>(info->tw) * info->th;
        opj_destroy_cstr_info(&info);
        if (tiles == 0 || tiles > kMaxTiles)
            return fail("JPEG 2000 codestream with " + std::to_string(tiles) + " tiles");
    } else {
        return fail("JPEG 2000 codestream information unreadable");
    }
    if (!opj_decode(decode.codec, decode.stream, decode.image) ||
        !opj_end_decompress(decode.codec, decode.stream))
        return fail("JPEG 2000 codestream damaged");

    const opj_image_t& image = *decode.image;
    // Checked again after decoding, since the copy reads planeSamples values from each component.
    for (OPJ_UINT32 c = 0; c < image.numcomps; ++c)
        if (image.comps[c].data == nullptr || image.comps[c].w != layout.columns ||
            image.comps[c].h != layout.rows)
            return fail("JPEG 2000 decode left a component empty");
    const size_t pixels = layout.planeSamples;
    const unsigned samples = layout.samples;
    if (layout.bytesPerSample == 1) {
        for (unsigned c = 0; c < samples; ++c) {
            const OPJ_INT32* in = image.comps[c].data;
            // OpenJPEG keeps each component in its own plane of 32-bit integers; the output
            // interleaves them. With 3 samples, component 1 of pixel 2 lands at 2 * 3 + 1 = 7. The
            // cast keeps the low bits, so -1 becomes 0xFF.
            for (size_t i = 0; i < pixels; ++i) out[i * samples + c] = static_cast<uint8_t>(in[i]);
        }
    } else {
        // Same order with 16-bit samples, written in the byte order of the host.
        uint16_t* target = reinterpret_cast<uint16_t*>(out);
        for (unsigned c = 0; c < samples; ++c) {
            const OPJ_INT32* in = image.comps[c].data;
            for (size_t i = 0; i < pixels; ++i) target[i * samples + c] = static_cast<uint16_t>(in[i]);
        }
    }
    return EC_Normal;
}

OFCondition J2KCodec::decode(const DcmRepresentationParameter*, DcmPixelSequence* pixSeq,
                             DcmPolymorphOBOW& uncompressedPixelData, const DcmCodecParameter*,
                             const DcmStack& objStack, OFBool&) const {
    // The attributes that describe the pixels lie in the item that holds the pixel data, which is
    // found through the object stack.
    DcmItem* dataset = PixelDataParent(objStack);
    if (dataset == nullptr) return EC_InvalidTag;
    if (pixSeq == nullptr) return EC_IllegalCall;

    PixelFrameLayout layout;
    std::string why;
    std::vector<std::pair<size_t, size_t>> ranges;
    OFCondition status = ReadPixelFrameLayout(*dataset, 4, layout, why);
    if (status.good()) status = FrameFragments(*pixSeq, layout.frames, ranges, why);
    if (status.bad()) {
        DicomLog("JPEG 2000 decode refused: " + why);
        return WithReason(status, why);
    }

    CDecodedPixels decoded(layout);
    // Lives outside the loop so that its memory is reused from frame to frame.
    std::vector<uint8_t> joined;
    for (uint32_t frame = 0; frame < layout.frames; ++frame) {
        const auto [first, end] = ranges[frame];
        const uint8_t* data = nullptr;
        size_t length = 0;
        status = FragmentBytes(*pixSeq, first, data, length);
        // The frame's fragments are pieces of one codestream and must be contiguous for the
        // decoder. A frame of a single fragment is decoded in place, without a copy.
        if (status.good() && end - first > 1) {
            joined.assign(data, data + length);
            for (size_t i = first + 1; i < end && status.good(); ++i) {
                status = FragmentBytes(*pixSeq, i, data, length);
                if (status.good() && length > 0) joined.insert(joined.end(), data, data + length);
            }
            data = joined.data();
            length = joined.size();
        }
        if (status.good())
            status = DecodeJ2KFrame(data, length, layout, decoded.Frame(layout, frame), &why);
        else
            why = std::string("pixel item unreadable: ") + status.text();
        if (status.bad()) {
            DicomLog("JPEG 2000 decode of frame " + std::to_string(frame + 1) + " failed: " + why);
            // One bad frame fails the whole object. The caller's element has not been touched yet,
            // so no partly decoded pixels reach it. The message counts frames from 1.
            return WithReason(status, "frame " + std::to_string(frame + 1) + ": " + why);
        }
    }

    // The dataset's attributes change only after the pixels are stored, so a failed decode leaves
    // them describing the compressed data.
    status = decoded.StoreIn(uncompressedPixelData, layout);
    if (status.good() && layout.samples > 1) {
        // DecodeJ2KFrame wrote the samples pixel by pixel, which is Planar Configuration 0,
        // whatever the dataset said before.
        status = dataset->putAndInsertUint16(DCM_PlanarConfiguration, 0);
        // OpenJPEG undoes the codestream's colour transform, so the pixels are RGB.
        OFString photometric;
        // Only the two names of JPEG 2000 colour transforms are replaced; another value stays as
        // it is. A missing attribute is not an error, because the lookup's result is not kept in
        // `status`.
        if (status.good() && dataset->findAndGetOFString(DCM_PhotometricInterpretation, photometric).good() &&
            (photometric == "YBR_ICT" || photometric == "YBR_RCT"))
            status = dataset->putAndInsertString(DCM_PhotometricInterpretation, "RGB");
    }
    return status;
}

// Decompression only: from either JPEG 2000 syntax to one that is not encapsulated. Other pairs
// are declined.
OFBool J2KCodec::canChangeCoding(const E_TransferSyntax oldRepType, const E_TransferSyntax newRepType) const {
    return (oldRepType == EXS_JPEG2000LosslessOnly || oldRepType == EXS_JPEG2000) &&
           !DcmXfer(newRepType).isEncapsulated();
}

OFCondition J2KCodec::determineDecompressedColorModel(const DcmRepresentationParameter*, DcmPixelSequence*,
                                                      const DcmCodecParameter*, DcmItem*, OFString&) const {
    // Gives no colour model in advance; decode itself updates Photometric Interpretation where the
    // pixels become RGB.
    return EC_IllegalCall;
}
