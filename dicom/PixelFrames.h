#pragma once
// What the decoders need to know of an image before they allocate anything,
// read from the dataset and checked against the encapsulated data.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcvrpobw.h>

struct PixelFrameLayout {
    uint16_t samples = 0;
    uint16_t rows = 0;
    uint16_t columns = 0;
    uint16_t bitsAllocated = 0;
    uint32_t frames = 1;
    size_t bytesPerSample = 0;
    size_t planeSamples = 0;  // rows x columns
    size_t frameBytes = 0;
    size_t totalBytes = 0;  // frameBytes x frames
};

// Biggest decoded pixel data we accept: DCMTK counts element lengths in 32 bits.
inline constexpr uint64_t kMaxDecodedPixelBytes = 0xFFFFFFF0u;

// Reads Samples per Pixel, Rows, Columns and Bits Allocated; a missing one
// returns DCMTK's look-up status and names the attribute in `why`
// ("Rows (0028,0010) missing").
OFCondition ReadImageAttributes(DcmItem& dataset, uint16_t& samples, uint16_t& rows, uint16_t& columns,
                                uint16_t& bitsAllocated, std::string& why);

// Reads Samples per Pixel, Rows, Columns and Bits Allocated (a missing one
// returns DCMTK's look-up status) and Number of Frames (missing or below 1
// counts as 1), then checks them: non-zero sizes, Bits Allocated 8, 16 or
// (where `allow32`) 32,
// no more than `maxSamples` samples, and a total size DCMTK can hold.
OFCondition ReadPixelFrameLayout(DcmItem& dataset, unsigned maxSamples, PixelFrameLayout& layout,
                                 std::string& why, bool allow32 = false);

// Number of pixel items after the offset table.
size_t FragmentCount(DcmPixelSequence& pixels);

// The bytes of pixel item `index` (1 = first fragment after the offset table).
OFCondition FragmentBytes(DcmPixelSequence& pixels, size_t index, const uint8_t*& data, size_t& length);

// The DcmItem that holds the pixel data element on top of a codec's stack:
// the dataset or item below it, or null.
DcmItem* PixelDataParent(const DcmStack& objStack);

// Storage for the decoded frames of an object, in 16-bit words so that 16-bit
// samples stay aligned (an odd byte total gets one pad byte).
class CDecodedPixels {
public:
    explicit CDecodedPixels(const PixelFrameLayout& layout)
        : m_bytes(layout.totalBytes + (layout.totalBytes & 1)), m_words(m_bytes / 2, 0) {}
    uint8_t* Frame(const PixelFrameLayout& layout, uint32_t frame) {
        return reinterpret_cast<uint8_t*>(m_words.data()) + static_cast<size_t>(frame) * layout.frameBytes;
    }
    // Hands the pixels to the uncompressed pixel data element.
    OFCondition StoreIn(DcmPolymorphOBOW& pixelData, const PixelFrameLayout& layout);

private:
    size_t m_bytes;
    std::vector<uint16_t> m_words;
};
