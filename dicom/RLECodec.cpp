/*
 * Turns RLE-compressed DICOM pixel data into uncompressed frames, one fragment per frame. The
 * codec entry point finds the dataset, reads its pixel layout and tests fragment sizes before it
 * allocates the output. Each fragment then has its header checked and its segments unpacked as
 * byte planes, which are merged into samples when a sample is wider than 8 bits. The pixel data
 * and Planar Configuration are written only after every frame has decoded, so a failed frame
 * leaves both as they were.
 */
#include "dicom/RLECodec.h"

#include <cstring>
#include <vector>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcvrpobw.h>

#include "dicom/DcmtkCall.h"
#include "dicom/DicomLog.h"
#include "dicom/PixelFrames.h"

namespace {

// The header is sixteen 32-bit words: the segment count, then 15 offsets (4 + 15 * 4 = 64). This
// is where the limit of 15 segments comes from.
constexpr size_t kHeaderBytes = 64;
constexpr unsigned kMaxSegments = 15;
// PackBits cannot expand a segment more than 64 times (a 2-byte run writes
// at most 128 bytes); more decoded data than that is a lie of the header.
constexpr uint64_t kMaxExpansion = 64;

// Assembles the value byte by byte, so neither the machine's byte order nor the alignment of `p`
// matters. Bytes 40 00 00 00 (hex) give 64.
uint32_t ReadLE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Decodes one PackBits segment into at most `capacity` bytes. Returns false
// when a run would write past the capacity; `written` is what was written.
bool DecodeSegment(const uint8_t* in, const uint8_t* end, uint8_t* out, size_t capacity, size_t& written) {
    written = 0;
    while (in < end) {
        const uint8_t header = *in++;
        // Literal run: header 2 copies the next 3 bytes.
        if (header < 128) {
            size_t count = static_cast<size_t>(header) + 1;
            const size_t available = static_cast<size_t>(end - in);
            // A zero byte padding the end of a segment also lands here: header 0 asks for 1 byte,
            // none is left, and nothing is written. A segment that is really cut short is caught
            // by the caller, which compares `written` with the plane size.
            if (count > available) count = available;  // segment ends inside the run
            // `written` never exceeds `capacity`, so the subtraction cannot wrap.
            if (count > capacity - written) return false;
            std::memcpy(out + written, in, count);
            in += count;
            written += count;
        } else if (header > 128) {
            if (in >= end) break;  // segment ends before the byte to repeat
            // Repeat run: header 254 writes the next byte 3 times; the range is 2 (header 255) to
            // 128 (header 129).
            const size_t count = 257 - static_cast<size_t>(header);
            if (count > capacity - written) return false;
            std::memset(out + written, *in++, count);
            written += count;
        }
        // 128: no operation
    }
    return true;
}

}  // namespace

// The whole header is checked before any segment is decoded. `planeBytes` is the size of one byte
// plane, which equals the number of pixels. After a failure `out` may already hold some decoded
// planes.
OFCondition DecodeRLEFragment(const uint8_t* fragment, size_t length, uint8_t* out, size_t planeBytes,
                              unsigned samples, unsigned bytesPerSample, std::string* why) {
    auto fail = [why](OFCondition status, std::string reason) {
        if (why) *why = std::move(reason);
        return status;
    };
    if (fragment == nullptr || length < kHeaderBytes)
        return fail(EC_CorruptedData, "RLE fragment shorter than its 64-byte header");
    const unsigned segments = samples * bytesPerSample;
    // Must come before the offsets are read, as it keeps `s` within the array and the header.
    if (segments == 0 || segments > kMaxSegments)
        return fail(EC_CannotChangeRepresentation, "image needs more than 15 RLE segments");
    const uint32_t declared = ReadLE32(fragment);
    if (declared != segments)
        return fail(EC_CorruptedData, "RLE header lists " + std::to_string(declared) +
                                          " segments, the image needs " + std::to_string(segments));
    // The extra slot holds the fragment's end, so segment s always spans offsets[s] to offsets[s +
    // 1], the last one included.
    uint32_t offsets[kMaxSegments + 1];
    for (unsigned s = 0; s < segments; ++s) {
        offsets[s] = ReadLE32(fragment + 4 + 4 * s);
        // The first segment may not start inside the header. Equal neighbouring offsets pass here,
        // but such an empty segment then fails the plane size check.
        const uint32_t previous = s == 0 ? kHeaderBytes : offsets[s - 1];
        if (offsets[s] < previous || offsets[s] > length)
            return fail(EC_CorruptedData, "RLE segment " + std::to_string(s + 1) + " offset " +
                                              std::to_string(offsets[s]) + " outside the fragment of " +
                                              std::to_string(length) + " bytes");
    }
    offsets[segments] = static_cast<uint32_t>(length);
    // Checked before the scratch buffer is sized. A 512 x 512 image of one 16-bit sample needs
    // 524288 bytes, so a fragment under 8192 bytes is refused.
    if (static_cast<uint64_t>(length) * kMaxExpansion < static_cast<uint64_t>(planeBytes) * segments)
        return fail(EC_CorruptedData, "RLE fragment too short for its frame");

    // 8-bit planes go straight into place; wider ones are combined from
    // their byte planes, most significant first.
    std::vector<uint8_t> scratch;
    // One buffer serves every sample in turn, since each segment must fill its plane completely.
    if (bytesPerSample > 1) scratch.resize(planeBytes * bytesPerSample);
    for (unsigned sample = 0; sample < samples; ++sample) {
        uint8_t* planeOut = bytesPerSample == 1 ? out + sample * planeBytes : scratch.data();
        for (unsigned byte = 0; byte < bytesPerSample; ++byte) {
            // Segments run sample by sample, then byte by byte: with 3 samples of 2 bytes, the
            // high byte of the second sample is segment index 2.
            const unsigned s = sample * bytesPerSample + byte;
            size_t written = 0;
            if (!DecodeSegment(fragment + offsets[s], fragment + offsets[s + 1], planeOut + byte * planeBytes,
                               planeBytes, written))
                return fail(EC_CannotChangeRepresentation,
                            "RLE segment " + std::to_string(s + 1) + " runs past its plane");
            if (written != planeBytes)
                return fail(EC_CorruptedData, "RLE segment " + std::to_string(s + 1) + " holds " +
                                                  std::to_string(written) + " of " +
                                                  std::to_string(planeBytes) + " bytes");
        }
        if (bytesPerSample == 2) {
            // The pointer counts 16-bit elements, so this steps over planeBytes * 2 bytes per
            // sample.
            uint16_t* target = reinterpret_cast<uint16_t*>(out) + sample * planeBytes;
            const uint8_t* high = scratch.data();
            const uint8_t* low = scratch.data() + planeBytes;
            // High byte 0x01 and low byte 0x2C give 300.
            for (size_t i = 0; i < planeBytes; ++i) target[i] = static_cast<uint16_t>(high[i] << 8 | low[i]);
        } else if (bytesPerSample == 4) {
            uint8_t* target = out + sample * planeBytes * 4;
            const uint8_t* planes = scratch.data();
            for (size_t i = 0; i < planeBytes; ++i) {
                const uint32_t value = static_cast<uint32_t>(planes[i]) << 24 |
                                       static_cast<uint32_t>(planes[planeBytes + i]) << 16 |
                                       static_cast<uint32_t>(planes[2 * planeBytes + i]) << 8 |
                                       planes[3 * planeBytes + i];
                // Copying the bytes stores the value in machine order without needing `target` to
                // be aligned for 32 bits.
                std::memcpy(target + i * 4, &value, 4);
            }
        }
    }
    return EC_Normal;
}

OFCondition RLECodec::decode(const DcmRepresentationParameter*, DcmPixelSequence* pixSeq,
                             DcmPolymorphOBOW& uncompressedPixelData, const DcmCodecParameter*,
                             const DcmStack& objStack, OFBool&) const {
    DcmItem* dataset = PixelDataParent(objStack);
    if (dataset == nullptr) return EC_InvalidTag;
    if (pixSeq == nullptr) return EC_IllegalCall;

    PixelFrameLayout layout;
    std::string why;
    // 32-bit samples take four segments each: up to three samples.
    OFCondition status = ReadPixelFrameLayout(*dataset, kMaxSegments, layout, why, true);
    // A frame split over several fragments is refused too, because the loops below pair frame n
    // with exactly one fragment.
    if (status.good() && FragmentCount(*pixSeq) != layout.frames) {
        why = "Number of Frames " + std::to_string(layout.frames) + " but " +
              std::to_string(FragmentCount(*pixSeq)) + " RLE fragments";
        status = EC_CorruptedData;
    }
    if (status.bad()) {
        DicomLog("RLE decode refused: " + why);
        return WithReason(status, why);
    }

    // Nothing is allocated for frames their fragments cannot hold.
    for (uint32_t frame = 0; frame < layout.frames && status.good(); ++frame) {
        const uint8_t* data = nullptr;
        size_t length = 0;
        // Item 0 of an encapsulated pixel sequence is the offset table, so frame 0 is read from
        // item 1.
        status = FragmentBytes(*pixSeq, frame + 1, data, length);
        if (status.good() && static_cast<uint64_t>(length) * kMaxExpansion < layout.frameBytes) {
            why = "RLE fragment of frame " + std::to_string(frame + 1) + " too short for its frame";
            status = EC_CorruptedData;
        } else if (status.bad()) {
            why = std::string("pixel item unreadable: ") + status.text();
        }
    }
    if (status.bad()) {
        DicomLog("RLE decode refused: " + why);
        return WithReason(status, why);
    }

    // Memory for all frames is taken here, after the size test has passed for each of them.
    CDecodedPixels decoded(layout);
    for (uint32_t frame = 0; frame < layout.frames; ++frame) {
        const uint8_t* data = nullptr;
        size_t length = 0;
        status = FragmentBytes(*pixSeq, frame + 1, data, length);
        if (status.good())
            status = DecodeRLEFragment(data, length, decoded.Frame(layout, frame), layout.planeSamples,
                                       layout.samples, static_cast<unsigned>(layout.bytesPerSample), &why);
        else
            why = std::string("pixel item unreadable: ") + status.text();
        // The log and the returned reason both count frames from 1.
        if (status.bad()) {
            DicomLog("RLE decode of frame " + std::to_string(frame + 1) + " failed: " + why);
            return WithReason(status, "frame " + std::to_string(frame + 1) + ": " + why);
        }
    }

    status = decoded.StoreIn(uncompressedPixelData, layout);
    // The frame came out colour-by-plane; say so, or colour would be read as
    // interleaved samples and come out scrambled.
    if (status.good() && layout.samples > 1) status = dataset->putAndInsertUint16(DCM_PlanarConfiguration, 1);
    return status;
}

// Accepts only RLE Lossless as the source and an unencapsulated syntax as the target; compressing
// to RLE is not offered.
OFBool RLECodec::canChangeCoding(const E_TransferSyntax oldRepType, const E_TransferSyntax newRepType) const {
    return oldRepType == EXS_RLELossless && !DcmXfer(newRepType).isEncapsulated();
}

// Always refuses and leaves the colour model string untouched.
OFCondition RLECodec::determineDecompressedColorModel(const DcmRepresentationParameter*, DcmPixelSequence*,
                                                      const DcmCodecParameter*, DcmItem*, OFString&) const {
    return EC_IllegalCall;
}
