/*
 * Reads an image's size attributes from a dataset, checks them before memory is set aside, and
 * gives access to encapsulated fragments and to decoded frames on their way into a pixel data
 * element. ReadPixelFrameLayout builds on ReadImageAttributes and fills the layout that sizes a
 * CDecodedPixels. StoreIn needs the same layout again, since the sample size in it decides how the
 * buffer is handed over.
 */
#include "dicom/PixelFrames.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcstack.h>

OFCondition ReadImageAttributes(DcmItem& dataset, uint16_t& samples, uint16_t& rows, uint16_t& columns,
                                uint16_t& bitsAllocated, std::string& why) {
    // Each entry refers to the caller's own variable, so values are written as they are read, and
    // a failure leaves the earlier ones set. All four are uint16_t: swapped arguments would still
    // compile.
    const struct {
        const DcmTagKey& key;
        const char* name;
        uint16_t& value;
    } attributes[] = {{DCM_SamplesPerPixel, "Samples per Pixel (0028,0002)", samples},
                      {DCM_Rows, "Rows (0028,0010)", rows},
                      {DCM_Columns, "Columns (0028,0011)", columns},
                      {DCM_BitsAllocated, "Bits Allocated (0028,0100)", bitsAllocated}};
    for (const auto& attribute : attributes) {
        const OFCondition status = dataset.findAndGetUint16(attribute.key, attribute.value);
        if (status.bad()) {
            why = std::string(attribute.name) + (status == EC_TagNotFound ? " missing" : " unreadable");
            return status;
        }
    }
    return EC_Normal;
}

OFCondition ReadPixelFrameLayout(DcmItem& dataset, unsigned maxSamples, PixelFrameLayout& layout,
                                 std::string& why, bool allow32) {
    layout = PixelFrameLayout();
    OFCondition status =
        ReadImageAttributes(dataset, layout.samples, layout.rows, layout.columns, layout.bitsAllocated, why);
    if (status.bad()) return status;
    Sint32 frames = 1;
    if (dataset.findAndGetSint32(DCM_NumberOfFrames, frames).bad() || frames < 1) frames = 1;
    layout.frames = static_cast<uint32_t>(frames);

    if (layout.samples == 0 || layout.samples > maxSamples) {
        why = "unsupported Samples per Pixel " + std::to_string(layout.samples);
        return EC_CannotChangeRepresentation;
    }
    if (layout.rows == 0 || layout.columns == 0) {
        why = "image without rows or columns";
        return EC_CorruptedData;
    }
    // Whole bytes only, because bytesPerSample is an integer division: 12 bits would come out as 1
    // byte.
    if (layout.bitsAllocated != 8 && layout.bitsAllocated != 16 && !(allow32 && layout.bitsAllocated == 32)) {
        why = "unsupported Bits Allocated " + std::to_string(layout.bitsAllocated);
        return EC_CannotChangeRepresentation;
    }
    layout.bytesPerSample = layout.bitsAllocated / 8;
    layout.planeSamples = static_cast<size_t>(layout.rows) * layout.columns;
    // Not 0 after the checks above, so it can serve as a divisor. For 512 x 512 with one 16-bit
    // sample it is 524288, so 8191 frames fit and 8192 are refused.
    layout.frameBytes = layout.planeSamples * layout.samples * layout.bytesPerSample;
    // Frames are checked before the product is formed, which could pass 64 bits.
    const bool tooMany = layout.frames > kMaxDecodedPixelBytes / layout.frameBytes;
    const uint64_t total = tooMany ? 0 : static_cast<uint64_t>(layout.frameBytes) * layout.frames;
    if (tooMany || total > kMaxDecodedPixelBytes) {
        why = "decoded pixel data too large: " + std::to_string(layout.frames) + " frames of " +
              std::to_string(layout.frameBytes) + " bytes";
        return EC_CorruptedData;
    }
    layout.totalBytes = static_cast<size_t>(total);
    return EC_Normal;
}

size_t FragmentCount(DcmPixelSequence& pixels) {
    const unsigned long items = pixels.card();
    // The offset table is the first item and is not counted; the test keeps an empty sequence from
    // wrapping to a huge number.
    return items > 0 ? items - 1 : 0;
}

OFCondition FragmentBytes(DcmPixelSequence& pixels, size_t index, const uint8_t*& data, size_t& length) {
    data = nullptr;
    length = 0;
    DcmPixelItem* item = nullptr;
    OFCondition status = pixels.getItem(item, static_cast<unsigned long>(index));
    if (status.bad()) return status;
    if (item == nullptr) return EC_CorruptedData;
    length = item->getLength();
    // An empty fragment is a success with null data, so callers must respect the length. On a
    // failure below, length may already be set while data is still null.
    if (length == 0) return EC_Normal;
    Uint8* bytes = nullptr;
    status = item->getUint8Array(bytes);
    if (status.bad()) return status;
    if (bytes == nullptr) return EC_CorruptedData;
    data = bytes;
    return EC_Normal;
}

DcmItem* PixelDataParent(const DcmStack& objStack) {
    // Popping changes a stack and objStack is const, so the walk uses a copy.
    DcmStack local(objStack);
    if (local.empty()) return nullptr;
    local.pop();  // the pixel data element
    if (local.empty()) return nullptr;
    DcmObject* parent = local.top();
    if (parent == nullptr) return nullptr;
    const DcmEVR kind = parent->ident();
    // The cast below holds only for a dataset or an item.
    if (kind != EVR_dataset && kind != EVR_item) return nullptr;
    return static_cast<DcmItem*>(parent);
}

OFCondition CDecodedPixels::StoreIn(DcmPolymorphOBOW& pixelData, const PixelFrameLayout& layout) {
    // Words are counted in words and bytes by m_bytes, which includes the pad: nine 8-bit samples
    // go out as 10 bytes.
    if (layout.bytesPerSample >= 2)
        return pixelData.putUint16Array(m_words.data(), static_cast<unsigned long>(m_words.size()));
    return pixelData.putUint8Array(reinterpret_cast<const Uint8*>(m_words.data()), static_cast<unsigned long>(m_bytes));
}
