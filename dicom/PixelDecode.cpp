/*
 * Turns the pixel data of a DICOM dataset into native samples, changing the dataset in place.
 * DecodePixelData holds the sizes claimed by the attributes against a byte limit before anything
 * is decompressed, screens JPEG fragments, lets DCMTK decode, and turns native YBR_FULL_422 into
 * RGB. NarrowWideSamples acts on 32-bit samples alone: it calls DecodePixelData itself for
 * encapsulated data, then rewrites the samples and the attributes that describe them. Refuse logs
 * the reason of a failure and hands it to the caller. The byte limit is the only state kept
 * between calls.
 */
#include "dicom/PixelDecode.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include "dicom/DcmtkCall.h"
#include "dicom/DicomLog.h"
#include "dicom/PixelFrames.h"

namespace {

// Atomic, so one thread may change the limit while another decodes. Its users also cap it at
// kMaxDecodedPixelBytes, so a larger setting has no further effect.
std::atomic<uint64_t> g_maxDecodedBytes{2ull << 30};

OFCondition Refuse(OFCondition status, const std::string& reason, std::string* why) {
    DicomLog("Pixel data not decoded: " + reason);
    if (why) *why = reason;
    return status;
}

// Rests on DCMTK numbering its JPEG process syntaxes in one unbroken run; JPEG-LS and JPEG 2000
// lie outside it and skip the marker walk.
bool IsJpegProcess(E_TransferSyntax xfer) {
    return xfer >= EXS_JPEGProcess1 && xfer <= EXS_JPEGProcess14SV1;
}

uint16_t ReadBE16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

// DCMTK's JPEG decoder walks the markers of a fragment for the frame header
// before decoding and never moves past a TEM marker (FF01), so a fragment
// that reaches one in that walk would hang it. This is the same walk.
bool JpegMarkerWalkStalls(const uint8_t* data, size_t length) {
    size_t offset = 0;
    // The marker and the two length bytes after it are read at offset to offset + 3, so this bound
    // keeps both reads inside the fragment. An empty fragment, null data with length 0, never
    // enters the loop.
    while (offset + 4 < length) {
        const uint16_t marker = ReadBE16(data + offset);
        if (marker == 0xFF01) return true;
        if ((marker >= 0xFFC0 && marker <= 0xFFCF && marker != 0xFFC4 && marker != 0xFFC8 &&
             marker != 0xFFCC))
            return false;  // frame header found
        if (marker == 0xFFFF) {
            // FF can be a fill byte before a marker: one step, not two, so that FF FF D8 is read
            // next as FFD8.
            offset += 1;
        } else if ((marker >= 0xFFD0 && marker <= 0xFFD9) ||
                   (data[offset] == 0xFF && data[offset + 1] > 2 && data[offset + 1] <= 0xBF)) {
            offset += 2;
        } else if (marker == 0xFFC4 || marker == 0xFFC8 || marker == 0xFFCC || marker >= 0xFFDA) {
            // The length field counts itself but not the marker, hence the + 2: a fragment opening
            // FFD8 FFE0 0010 goes from offset 2 to 2 + 16 + 2 = 20. Even a length of 0 moves on by
            // two, so the walk ends.
            offset += static_cast<size_t>(ReadBE16(data + offset + 2)) + 2;
        } else {
            return false;  // not a marker: the walk gives up
        }
    }
    return false;
}

// Y Cb Cr to R G B with DCMTK's coefficients (those of its colour image
// classes), clamped to 0..maxValue and truncated as DCMTK does, so that
// the viewer shows what DCMTK's tools show.
template <class T>
void YbrToRgb(double y, double cb, double cr, double maxValue, T* rgb) {
    // The constant terms take out the chroma midpoint. With maxValue 255, grey 100 (Y 100, Cb and
    // Cr 128) gives 100.70, 99.47 and 100.91, truncated to 100, 99 and 100.
    const double values[3] = {y + 1.4020 * cr - 0.7010 * maxValue,
                              y - 0.3441 * cb - 0.7141 * cr + 0.5291 * maxValue,
                              y + 1.7720 * cb - 0.8859 * maxValue};
    // Clamping comes before the cast, since converting a double outside the range of T is
    // undefined behaviour.
    for (int i = 0; i < 3; ++i)
        rgb[i] = static_cast<T>(values[i] < 0.0 ? 0.0 : values[i] > maxValue ? maxValue : values[i]);
}

// Uncompressed YBR_FULL_422 holds two samples a pixel: Y1 Y2 Cb Cr for each
// pair of pixels on a row. Expands them to RGB, interleaved.
template <class T>
std::vector<T> ExpandYbr422(const T* in, uint64_t pairs, unsigned bitsStored) {
    // Full scale follows Bits Stored: 255 for 8 bits, 4095 for 12. ConvertYbr422 passes at least
    // 1; with 0 the scale would be 0 and the whole image black.
    const double maxValue = static_cast<double>((uint64_t{1} << bitsStored) - 1);
    std::vector<T> out(static_cast<size_t>(pairs) * 6);
    for (uint64_t pair = 0; pair < pairs; ++pair, in += 4) {
        YbrToRgb<T>(in[0], in[2], in[3], maxValue, &out[pair * 6]);
        YbrToRgb<T>(in[1], in[2], in[3], maxValue, &out[pair * 6 + 3]);
    }
    return out;
}

OFCondition ConvertYbr422(DcmDataset& dataset, DcmPixelData& pixelData, Uint16 rows, Uint16 columns,
                          Uint16 bitsAllocated, Sint32 frames, std::string* why) {
    // Two neighbours on a row share their chroma, so an odd row would leave a pixel without a
    // partner. An even count also makes the / 2 below exact.
    if (columns % 2 != 0)
        return Refuse(EC_CorruptedData, "YBR_FULL_422 with an odd number of columns (" + std::to_string(columns) + ")",
                      why);
    if (bitsAllocated != 8 && bitsAllocated != 16)
        return Refuse(EC_CannotChangeRepresentation,
                      "unsupported Bits Allocated " + std::to_string(bitsAllocated) + " in YBR_FULL_422", why);
    Uint16 bitsStored = bitsAllocated;
    if (dataset.findAndGetUint16(DCM_BitsStored, bitsStored).bad() || bitsStored == 0 || bitsStored > bitsAllocated)
        bitsStored = bitsAllocated;
    // For 512 x 512, one frame and 8 bits this is 131072 pairs: 524288 bytes needed, and 786432
    // written as RGB.
    const uint64_t pairs = static_cast<uint64_t>(rows) * columns / 2 * static_cast<uint64_t>(frames);
    const uint64_t needed = pairs * 4 * (bitsAllocated / 8);
    if (pixelData.getLength() < needed)
        return Refuse(EC_CorruptedData,
                      "YBR_FULL_422 pixel data of " + std::to_string(pixelData.getLength()) +
                          " bytes is shorter than the image needs (" + std::to_string(needed) + ")",
                      why);
    OFCondition status;
    if (bitsAllocated == 8) {
        Uint8* in = nullptr;
        status = pixelData.getUint8Array(in);
        if (status.good() && in == nullptr) status = EC_CorruptedData;
        if (status.good()) {
            const std::vector<Uint8> rgb = ExpandYbr422(in, pairs, bitsStored);
            status = pixelData.putUint8Array(rgb.data(), static_cast<unsigned long>(rgb.size()));
        }
    } else {
        Uint16* in = nullptr;
        status = pixelData.getUint16Array(in);
        if (status.good() && in == nullptr) status = EC_CorruptedData;
        if (status.good()) {
            const std::vector<Uint16> rgb = ExpandYbr422(in, pairs, bitsStored);
            status = pixelData.putUint16Array(rgb.data(), static_cast<unsigned long>(rgb.size()));
        }
    }
    // Once the name is RGB, a second DecodePixelData call no longer takes this path and does not
    // convert the samples twice.
    if (status.good()) status = dataset.putAndInsertString(DCM_PhotometricInterpretation, "RGB");
    if (status.good()) status = dataset.putAndInsertUint16(DCM_PlanarConfiguration, 0);
    if (status.bad()) return Refuse(status, std::string("YBR_FULL_422 not converted: ") + status.text(), why);
    return EC_Normal;
}

}  // namespace

void SetMaxDecodedPixelBytes(uint64_t bytes) {
    g_maxDecodedBytes = bytes;
}

uint64_t MaxDecodedPixelBytes() {
    return g_maxDecodedBytes;
}

OFCondition DecodePixelData(DcmDataset& dataset, std::string* why) {
    DcmElement* element = nullptr;
    // An object without pixel data gets a status but no log line and no text in `why`, unlike the
    // failures below.
    if (dataset.findAndGetElement(DCM_PixelData, element, OFFalse).bad() || element == nullptr)
        return EC_TagNotFound;
    // The cast below is valid only for an element that DCMTK built as a DcmPixelData, which
    // ident() tells.
    if (element->ident() != EVR_PixelData) return Refuse(EC_InvalidVR, "Pixel Data of an odd kind", why);
    auto* pixelData = static_cast<DcmPixelData*>(element);

    Uint16 rows = 0, columns = 0, samples = 0, bitsAllocated = 0;
    std::string missing;
    OFCondition status = ReadImageAttributes(dataset, samples, rows, columns, bitsAllocated, missing);
    if (status.bad()) return Refuse(status, missing, why);
    if (rows == 0 || columns == 0 || samples == 0 || samples > 4)
        return Refuse(EC_CorruptedData, "image without rows, columns or a usable Samples per Pixel", why);
    if (bitsAllocated == 0 || bitsAllocated > 32)
        return Refuse(EC_CorruptedData, "Bits Allocated " + std::to_string(bitsAllocated), why);
    Sint32 frames = 1;
    if (dataset.findAndGetSint32(DCM_NumberOfFrames, frames).bad() || frames < 1) frames = 1;

    const uint64_t frameBits = static_cast<uint64_t>(rows) * columns * samples * bitsAllocated;
    // limit * 8 / frameBits is the number of whole frames that fit; the checks above keep
    // frameBits from being 0. At 2 GiB, 512 x 512 with one 16-bit sample is 4194304 bits a frame,
    // so 4096 frames pass and 4097 do not.
    const uint64_t limit = std::min<uint64_t>(MaxDecodedPixelBytes(), kMaxDecodedPixelBytes);
    // Checked before the product is formed: frames x frame size can pass 64 bits.
    const bool tooLarge = static_cast<uint64_t>(frames) > limit * 8 / frameBits;
    // Rounded up to whole bytes over all frames together: nine 1-bit pixels need 2 bytes.
    const uint64_t totalBytes = tooLarge ? 0 : (frameBits * static_cast<uint64_t>(frames) + 7) / 8;
    if (tooLarge || totalBytes > limit)
        return Refuse(EC_CorruptedData,
                      std::to_string(frames) + " frames of " + std::to_string(rows) + " x " +
                          std::to_string(columns) + " would need " +
                          (tooLarge ? std::string("more than ") + std::to_string(limit) : std::to_string(totalBytes)) +
                          " bytes",
                      why);

    E_TransferSyntax xfer = EXS_Unknown;
    const DcmRepresentationParameter* parameter = nullptr;
    // xfer is the syntax the pixel data came in and keeps that value after decoding; the
    // YBR_FULL_422 test below relies on it.
    pixelData->getOriginalRepresentationKey(xfer, parameter);
    if (DcmXfer(xfer).isEncapsulated()) {
        DcmPixelSequence* pixels = nullptr;
        if (pixelData->getEncapsulatedRepresentation(xfer, parameter, pixels).bad() || pixels == nullptr)
            return Refuse(EC_CorruptedData, "encapsulated pixel data without fragments", why);
        // Every frame takes at least one fragment.
        if (FragmentCount(*pixels) < static_cast<size_t>(frames))
            return Refuse(EC_CorruptedData,
                          "Number of Frames " + std::to_string(frames) + " but " +
                              std::to_string(FragmentCount(*pixels)) + " fragments",
                          why);
        if (IsJpegProcess(xfer)) {
            // Starts at 1 because item 0 is the offset table. A fragment whose bytes cannot be
            // read is not refused here but left to the decoder.
            for (size_t i = 1; i <= FragmentCount(*pixels); ++i) {
                const uint8_t* data = nullptr;
                size_t length = 0;
                if (FragmentBytes(*pixels, i, data, length).good() && JpegMarkerWalkStalls(data, length))
                    return Refuse(
                        EC_CorruptedData,
                        "JPEG fragment " + std::to_string(i) + " with a TEM marker before its frame header",
                        why);
            }
        }
        // RLE is exempt from this test, so it is the one encapsulated form in which 32-bit samples
        // can reach the decoder.
        if (xfer != EXS_RLELossless && bitsAllocated != 8 && bitsAllocated != 16)
            return Refuse(EC_CannotChangeRepresentation,
                          "unsupported Bits Allocated " + std::to_string(bitsAllocated) + " in " +
                              DcmXfer(xfer).getXferName(),
                          why);
        status = CallDcmtk("decoding the pixel data",
                           [&] { return dataset.chooseRepresentation(EXS_LittleEndianExplicit, nullptr); });
        if (status.good() && !dataset.canWriteXfer(EXS_LittleEndianExplicit))
            status = EC_CannotChangeRepresentation;
        // Our decoders give their reason as the status text; DCMTK's give
        // their own error texts.
        if (status.bad())
            return Refuse(status, std::string(status.text()) + " (" + DcmXfer(xfer).getXferName() + ")", why);
    }
    OFString photometric;
    // Only data that came uncompressed is expanded here. It must return before the length check
    // below, which counts three samples a pixel where this form holds two.
    if (!DcmXfer(xfer).isEncapsulated() && samples == 3 &&
        dataset.findAndGetOFString(DCM_PhotometricInterpretation, photometric).good() &&
        photometric == "YBR_FULL_422")
        return ConvertYbr422(dataset, *pixelData, rows, columns, bitsAllocated, frames, why);
    if (pixelData->getLength() < totalBytes)
        return Refuse(EC_CorruptedData,
                      "pixel data of " + std::to_string(pixelData->getLength()) +
                          " bytes is shorter than the image needs (" + std::to_string(totalBytes) + ")",
                      why);
    return EC_Normal;
}

OFCondition NarrowWideSamples(DcmDataset& dataset, std::string* why) {
    Uint16 bitsAllocated = 0;
    if (dataset.findAndGetUint16(DCM_BitsAllocated, bitsAllocated).bad() || bitsAllocated != 32) return EC_Normal;
    DcmElement* element = nullptr;
    if (dataset.findAndGetElement(DCM_PixelData, element, OFFalse).bad() || element == nullptr) return EC_Normal;
    E_TransferSyntax xfer = EXS_Unknown;
    if (element->ident() == EVR_PixelData) {
        const DcmRepresentationParameter* parameter = nullptr;
        static_cast<DcmPixelData*>(element)->getOriginalRepresentationKey(xfer, parameter);
    }
    if (DcmXfer(xfer).isEncapsulated()) {
        if (const OFCondition decoded = DecodePixelData(dataset, why); decoded.bad()) return decoded;
        if (dataset.findAndGetElement(DCM_PixelData, element, OFFalse).bad() || element == nullptr)
            return Refuse(EC_CorruptedData, "no pixel data after decoding", why);
    }
    Uint16 rows = 0, columns = 0, samples = 0, stored = 32, high = 31, representation = 0;
    std::string missing;
    // Native data has not passed through DecodePixelData, so attributes, size and length are
    // checked here too.
    if (const OFCondition status = ReadImageAttributes(dataset, samples, rows, columns, bitsAllocated, missing);
        status.bad())
        return Refuse(status, missing, why);
    if (samples != 1 && samples != 3) return Refuse(EC_CorruptedData, "Samples per Pixel " + std::to_string(samples), why);
    if (dataset.findAndGetUint16(DCM_BitsStored, stored).bad() || stored == 0 || stored > 32) stored = 32;
    // Ensures stored - 1 <= high <= 31, so the shift computed from them lies between 0 and 31.
    if (dataset.findAndGetUint16(DCM_HighBit, high).bad() || high >= 32 || high + 1 < stored) high = stored - 1;
    dataset.findAndGetUint16(DCM_PixelRepresentation, representation);
    Sint32 frames = 1;
    if (dataset.findAndGetSint32(DCM_NumberOfFrames, frames).bad() || frames < 1) frames = 1;
    const uint64_t count = uint64_t{rows} * columns * samples * static_cast<uint64_t>(frames);
    if (count * 4 > std::min<uint64_t>(MaxDecodedPixelBytes(), kMaxDecodedPixelBytes))
        return Refuse(EC_CorruptedData, "32-bit pixel data of " + std::to_string(count) + " samples is too large", why);
    if (element->getLength() < count * 4)
        return Refuse(EC_CorruptedData,
                      "32-bit pixel data of " + std::to_string(element->getLength()) +
                          " bytes is shorter than the image needs (" + std::to_string(count * 4) + ")",
                      why);

    // The words of the samples in the machine's order; each 32-bit sample is
    // two of them, the low one first when the object came little-endian.
    const bool bigEndian = DcmXfer(xfer).getByteOrder() == EBO_BigEndian;
    std::vector<uint32_t> raw(static_cast<size_t>(count));
    // The form in memory depends on the VR: OB is plain bytes in the order they came, while
    // otherwise DCMTK gives 16-bit words already in machine order, so only the order of the two
    // words is left to settle.
    if (element->getVR() == EVR_OB) {
        Uint8* bytes = nullptr;
        if (element->getUint8Array(bytes).bad() || bytes == nullptr)
            return Refuse(EC_CorruptedData, "32-bit pixel data unreadable", why);
        for (size_t i = 0; i < raw.size(); ++i) {
            const Uint8* b = bytes + i * 4;
            raw[i] = bigEndian ? uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3]
                               : uint32_t{b[3]} << 24 | uint32_t{b[2]} << 16 | uint32_t{b[1]} << 8 | b[0];
        }
    } else {
        Uint16* words = nullptr;
        if (element->getUint16Array(words).bad() || words == nullptr)
            return Refuse(EC_CorruptedData, "32-bit pixel data unreadable", why);
        for (size_t i = 0; i < raw.size(); ++i)
            raw[i] = bigEndian ? uint32_t{words[2 * i]} << 16 | words[2 * i + 1]
                               : uint32_t{words[2 * i + 1]} << 16 | words[2 * i];
    }
    // The stored bits of each sample, sign-extended when signed.
    const unsigned shift = high + 1u - stored;
    // Formed in 64 bits because stored may be 32, and a 32-bit value cannot be shifted by that
    // much.
    const uint64_t mask = (uint64_t{1} << stored) - 1;
    const bool isSigned = representation == 1 && samples == 1;
    auto value = [&](uint32_t r) -> int64_t {
        const uint64_t v = (uint64_t{r} >> shift) & mask;
        // Subtracts 2^stored when the top stored bit is set: with 24 bits, 0xFFFFFE becomes
        // 16777214 - 16777215 - 1 = -2.
        if (isSigned && (v >> (stored - 1)) != 0) return static_cast<int64_t>(v) - static_cast<int64_t>(mask) - 1;
        return static_cast<int64_t>(v);
    };

    std::vector<Uint16> narrow(raw.size());
    Uint16 newStored = 16, newRepresentation = 0;
    if (samples == 3) {
        // 24 stored bits drop 8, so 0xABCDEF becomes 0xABCD; 12 stored bits drop none and Bits
        // Stored stays 12.
        const unsigned drop = stored > 16 ? stored - 16u : 0u;
        newStored = static_cast<Uint16>(std::min<unsigned>(stored, 16));
        for (size_t i = 0; i < raw.size(); ++i) narrow[i] = static_cast<Uint16>(value(raw[i]) >> drop);
    } else {
        // The range the samples really cover, not Bits Stored, picks the case, so a 32-bit image
        // holding 0 to 4095 keeps its values exactly.
        int64_t lo = INT64_MAX, hi = INT64_MIN;
        for (const uint32_t r : raw) {
            const int64_t v = value(r);
            lo = std::min(lo, v), hi = std::max(hi, v);
        }
        if (lo >= 0 && hi <= 0xFFFF) {
            for (size_t i = 0; i < raw.size(); ++i) narrow[i] = static_cast<Uint16>(value(raw[i]));
        } else if (lo >= -0x8000 && hi <= 0x7FFF) {
            // The samples become 16-bit two's complement: -1000 is stored as 0xFC18, which reads
            // back correctly only with Pixel Representation 1.
            newRepresentation = 1;
            for (size_t i = 0; i < raw.size(); ++i) narrow[i] = static_cast<Uint16>(static_cast<int16_t>(value(raw[i])));
        } else {
            // Spread over the 16-bit range; the rescale keeps the values.
            if (dataset.tagExists(DCM_ModalityLUTSequence))
                return Refuse(EC_CannotChangeRepresentation,
                              "a Modality LUT over 32-bit samples wider than 16 bits", why);
            // The smallest whole step for which hi is sure to land within 0xFFFF. For -100000 to
            // 900000 it is 1000000 / 65535 + 1 = 16, and a sample of 0 becomes (100000 + 8) / 16 =
            // 6250; adding step / 2 rounds to the nearest. Values from 70000 to 80000 get step 1,
            // a plain shift that loses nothing.
            const int64_t step = (hi - lo) / 0xFFFF + 1;
            for (size_t i = 0; i < raw.size(); ++i)
                narrow[i] = static_cast<Uint16>(std::min<int64_t>((value(raw[i]) - lo + step / 2) / step, 0xFFFF));
            Float64 slope = 1.0, intercept = 0.0;
            if (dataset.findAndGetFloat64(DCM_RescaleSlope, slope).bad() || !std::isfinite(slope) || slope == 0)
                slope = 1.0;
            if (dataset.findAndGetFloat64(DCM_RescaleIntercept, intercept).bad() || !std::isfinite(intercept))
                intercept = 0.0;
            char text[32];
            // An old sample is about n * step + lo for a new sample n, so the slope is multiplied
            // by step and the intercept moves by slope * lo, using the old slope in both. With
            // slope 1 and intercept 0, the range above gives 16 and -100000, and 6250 * 16 -
            // 100000 is 0 again.
            std::snprintf(text, sizeof text, "%.10g", slope * static_cast<double>(step));
            dataset.putAndInsertString(DCM_RescaleSlope, text);
            std::snprintf(text, sizeof text, "%.10g", intercept + slope * static_cast<double>(lo));
            dataset.putAndInsertString(DCM_RescaleIntercept, text);
            // Stored values named in the old range mean nothing in the new one.
            for (const DcmTagKey& key : {DCM_SmallestImagePixelValue, DCM_LargestImagePixelValue, DCM_PixelPaddingValue,
                                         DCM_PixelPaddingRangeLimit})
                delete dataset.remove(key);
        }
    }
    OFCondition status = element->putUint16Array(narrow.data(), static_cast<unsigned long>(narrow.size()));
    // With Bits Allocated at 16, a second call returns at its first test and does not narrow
    // again.
    if (status.good()) status = dataset.putAndInsertUint16(DCM_BitsAllocated, 16);
    if (status.good()) status = dataset.putAndInsertUint16(DCM_BitsStored, newStored);
    // The samples were shifted down to bit 0, so the high bit is one below the number stored.
    if (status.good()) status = dataset.putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(newStored - 1));
    if (status.good()) status = dataset.putAndInsertUint16(DCM_PixelRepresentation, newRepresentation);
    if (status.bad()) return Refuse(status, std::string("32-bit samples not narrowed: ") + status.text(), why);
    return EC_Normal;
}

std::string UnshownBitsAllocated(uint16_t bitsAllocated) {
    // A size of 0 gets a reason too, just like the sizes above 16.
    if (bitsAllocated >= 1 && bitsAllocated <= 16) return {};
    return "Bits Allocated " + std::to_string(bitsAllocated);
}
