/*
 * Collects the samples of one image into a buffer from the process's store, then turns them into
 * display-ready pixels; separately, reads out of a report's private block what the report marks as
 * obsolete. An image object goes through Allocate, then any mix of the append calls or the
 * WordsToFill and CommitWords pair, then Finish. Samples are counted into the process's shared
 * histogram as they arrive, so Finish can derive range, windows and bit depth without a counting
 * pass of its own. The report object follows the same two steps: Allocate merges stored elements
 * into the dataset and Finish reads the dataset.
 */
#include "dicom/ExtractedData.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcvrda.h>
#include <dcmtk/dcmdata/dcvrtm.h>

#include "dicom/ExtractedDataStore.h"
#include "dicom/ImageProcess.h"
#include "dicom/QVPrivateBlock.h"

namespace {

// Elements of the report content in the viewer's private block.
constexpr uint16_t kObsoleteStatus = 0x45;
constexpr uint16_t kObsoleteObjectSequence = 0x46;
// Date and time are read as a pair by ReadInvalidation, once for the report itself and once inside
// each partial series item.
constexpr uint16_t kInvalidateDate = 0x47;
constexpr uint16_t kInvalidateTime = 0x48;
constexpr uint16_t kInvalidatedSeriesSequence = 0x49;

// Values from outside (slopes, intercepts) may be anything: keep the
// conversion to an integer defined.
int32_t TruncToInt32(double value) {
    // NaN compares false with both limits below and would reach the cast, which is undefined for
    // it.
    if (std::isnan(value)) return 0;
    // The limits come before the cast because converting a double outside the int32 range is
    // undefined. In between, the fraction is dropped: -2.7 becomes -2.
    if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

uint8_t Clamp255(double value) {
    // Written as a negation so that NaN also gives 0. Fractions are cut, not rounded: 254.9
    // becomes 254.
    if (!(value > 0.0)) return 0;
    if (value >= 255.0) return 255;
    return static_cast<uint8_t>(value);
}

}  // namespace

// The buffer belongs to the process's store and goes back with its current size, so the process
// and its store must still exist here and m_size must follow each resize.
CExtractedData::~CExtractedData() {
    if (m_buffer != nullptr && m_process != nullptr && m_process->Store() != nullptr)
        m_process->Store()->Release(m_buffer, m_size, m_number);
}

// On failure m_buffer is null and m_size 0, or both are untouched when there is no process or
// store. A buffer held earlier is not released here, so call this once per object.
bool CExtractedData::TakeBuffer(uint32_t size) {
    if (m_process == nullptr || m_process->Store() == nullptr) return false;
    m_buffer = m_process->Store()->Allocate(size, m_number);
    m_size = m_buffer != nullptr ? size : 0;
    return m_buffer != nullptr;
}

// ---------------------------------------------------------------------------

bool CRawImage::Allocate() {
    CImageProcess& p = *m_process;
    switch (p.m_rawKind) {
    case CImageProcess::kMono8:
        m_bytesPerPixel = 1;
        break;
    case CImageProcess::kMono12:
    case CImageProcess::kMono16:
        m_bytesPerPixel = 2;
        break;
    // Each remaining kind is treated as colour with three one-byte samples, including packed 4:2:2
    // data, which ConvertColour later widens in place.
    default:
        m_bytesPerPixel = 3;
        break;
    }
    m_byPlane = p.m_rawKind == CImageProcess::kColourByPlane;
    const uint64_t pixels = static_cast<uint64_t>(p.m_rows) * p.m_columns;
    // The histogram is shared through the process, so it must be reset before the first sample of
    // this image is counted. The pixel count is capped to fit the int32 parameter.
    p.m_histogram.Reset(m_bytesPerPixel, p.m_pixelRepresentation == 1, 1.1, 1.2,
                        static_cast<int32_t>(std::min<uint64_t>(pixels, 0x7FFFFFFF)));
    // Computed in 64 bits because the store takes 32-bit sizes: 40000 x 40000 colour pixels need
    // 4,800,000,000 bytes, which would wrap in 32 bits and is refused below instead.
    const uint64_t bytes = pixels * static_cast<uint64_t>(m_bytesPerPixel);
    if (bytes > 0xFFFFFFFFull || !TakeBuffer(static_cast<uint32_t>(bytes))) return false;
    m_write = m_buffer;
    // Working copies: Finish rewrites the slope, intercept and window here, while the process
    // keeps the values it was given.
    m_rescaleIntercept = p.m_rescaleIntercept;
    m_rescaleSlope = p.m_rescaleSlope;
    m_windowCentre = p.m_windowCentre;
    m_windowWidth = p.m_windowWidth;
    m_samplesPerPixel = p.m_samplesPerPixel;
    return true;
}

// Samples beyond the room left are dropped without an error, so an oversized frame cannot run past
// the buffer.
void CRawImage::AppendBytes(const uint8_t* bytes, size_t count) {
    count = std::min(count, Room());
    if (count == 0) return;
    std::memcpy(m_write, bytes, count);
    m_write += count;
    m_sampleBits = 8;
    // With the full range assumed, no sample is counted; Finish fills the histogram itself.
    if (m_fullRange) return;
    CLightHistogram& h = m_process->m_histogram;
    uint32_t* bins = h.Counts();
    // With 256 bins a byte is its own index and can be counted directly; other sizes go through
    // the histogram's Add.
    if (h.Bins() == 256) {
        for (size_t i = 0; i < count; ++i) ++bins[bytes[i]];
    } else {
        for (size_t i = 0; i < count; ++i) h.Add(bytes[i]);
    }
}

void CRawImage::AppendWords(const uint16_t* words, size_t count) {
    if (m_bytesPerPixel == 2) {
        count = std::min(count, Room() / 2);
        if (count == 0) return;
        std::memcpy(m_write, words, count * 2);
        m_write += count * 2;
        CountWords(words, count);
        return;
    }
    CLightHistogram& h = m_process->m_histogram;
    // Used as an index mask, which relies on the number of bins being a power of two.
    const uint32_t mask = h.Bins() - 1;
    uint32_t* bins = h.Counts();
    // One byte a pixel: the low bytes are kept.
    count = std::min(count, Room());
    for (size_t i = 0; i < count; ++i) {
        const uint8_t low = static_cast<uint8_t>(words[i]);
        *m_write++ = low;
        if (!m_fullRange) ++bins[low & mask];
    }
    if (count > 0) m_sampleBits = 8;
}

// Lets a caller write words straight into the buffer instead of copying them in. Returns null when
// the image is not two bytes a pixel, the write position is odd (possible after an odd number of
// appended bytes) or fewer than count words fit; the caller then needs AppendWords. Nothing
// advances until CommitWords.
uint16_t* CRawImage::WordsToFill(size_t count) {
    if (m_bytesPerPixel != 2 || (reinterpret_cast<uintptr_t>(m_write) & 1) != 0 || Room() / 2 < count) return nullptr;
    return reinterpret_cast<uint16_t*>(m_write);
}

// Takes over the words the caller has placed at the write position, so no other append may come
// between WordsToFill and this call. The words are counted where they lie.
void CRawImage::CommitWords(size_t count) {
    count = std::min(count, Room() / 2);
    if (count == 0) return;
    const auto* words = reinterpret_cast<const uint16_t*>(m_write);
    m_write += count * 2;
    CountWords(words, count);
}

// Expects count above 0, as its callers ensure: with no words the low and high found below would
// stay crossed at 32767 and -32768.
void CRawImage::CountWords(const uint16_t* words, size_t count) {
    CLightHistogram& h = m_process->m_histogram;
    const uint32_t mask = h.Bins() - 1;
    {
        // Set even when counting is skipped, since Finish and CompactSamples use it to tell words
        // from bytes.
        m_sampleBits = 16;
        if (m_fullRange) return;
        if (mask == 0xFFFF) {
            // The histogram learns which values these are (a few thousand of
            // the 65536, mostly), so that its searches and its clearing
            // visit only those.
            int32_t low, high;
            if (h.IsSigned()) {
                int16_t lo = INT16_MAX, hi = INT16_MIN;
                for (size_t i = 0; i < count; ++i) {
                    const auto v = static_cast<int16_t>(words[i]);
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
                low = lo;
                high = hi;
            } else {
                // As signed values moved by 0x8000, which keeps their order:
                // the base vector unit has a minimum and maximum of signed
                // 16-bit lanes only, and the unsigned ones it was made of
                // from other steps took as long as the counting that follows.
                int16_t lo = INT16_MAX, hi = INT16_MIN;
                for (size_t i = 0; i < count; ++i) {
                    // For example 0x0000 becomes -32768 and 0xFFFF becomes 32767, so the signed
                    // comparison orders them as unsigned values.
                    const auto v = static_cast<int16_t>(words[i] ^ 0x8000u);
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
                // Undoes the move: -32768 has the bit pattern 0x8000, which gives 0 again.
                low = static_cast<uint16_t>(lo) ^ 0x8000;
                high = static_cast<uint16_t>(hi) ^ 0x8000;
            }
            // Each batch must announce its range before it is counted. The bins are indexed by the
            // raw 16-bit pattern, also for signed data, so -1 is counted in bin 65535, while low
            // and high are passed as true values.
            uint32_t* bins = h.CountsFor(low, high);
            // Unrolled: the loop's own steps would otherwise cost as much as
            // the counting.
#pragma GCC unroll 8
            for (size_t i = 0; i < count; ++i) ++bins[words[i]];
            return;
        }
        uint32_t* bins = h.Counts();
        // With fewer bins the high bits are ignored to stay inside the table: with 4096 bins,
        // 0x1234 is counted as 0x234.
        for (size_t i = 0; i < count; ++i) ++bins[words[i] & mask];
    }
}

// Halves a two-byte buffer whose values fit in a byte. Finish must call it after moving the
// minimum to 0, because m_bitsNeeded describes the width of the range, not the size of the stored
// values: samples from 1000 to 1200 fit in 8 bits only once they run from 0 to 200.
void CRawImage::CompactSamples() {
    if (m_buffer == nullptr) return;
    const bool wordsFit = m_sampleBits == 16 && m_bitsNeeded <= 8;
    // Bytes in a two-byte image (a monochrome header that claims more bits
    // than its 8-bit samples hold) are made a one-byte image too, so that the
    // buffer always matches its bytes per pixel.
    const bool bytesInWords = m_sampleBits == 8 && m_bytesPerPixel == 2;
    if (m_bytesPerPixel != 2 || (!wordsFit && !bytesInWords)) return;
    const uint32_t pixels = m_size / 2;
    if (wordsFit) {
        const uint8_t* from = m_buffer;
        // Safe in place when run forwards: byte i is written from byte 2 * i, which is never
        // behind it.
        for (uint32_t i = 0; i < pixels; ++i) m_buffer[i] = from[2 * i];  // little endian: low byte first
    }
    uint8_t* resized = m_process->Store()->Resize(m_buffer, m_size, pixels, m_number);
    if (resized == nullptr) return;  // keeps the larger buffer; still valid
    // Pointer, size and write position change together, since the destructor hands the first two
    // back to the store.
    m_buffer = resized;
    m_size = pixels;
    m_write = m_buffer + pixels;
    m_bytesPerPixel = 1;
    m_samplesPerPixel = 1;
    m_sampleBits = 8;
}

// Reorders R0 R1 G0 G1 B0 B1 into R0 G0 B0 R1 G1 B1. It works from a copy because the triplets
// would overwrite plane samples not yet read. It has to come before ConvertColour, which expects
// the three samples of a pixel side by side.
void CRawImage::Interleave() {
    const uint32_t plane = m_size / 3;
    std::vector<uint8_t> copy(m_buffer, m_buffer + static_cast<size_t>(plane) * 3);
    for (uint32_t i = 0; i < plane; ++i) {
        m_buffer[3 * i] = copy[i];
        m_buffer[3 * i + 1] = copy[plane + i];
        m_buffer[3 * i + 2] = copy[2 * static_cast<size_t>(plane) + i];
    }
    m_byPlane = false;
}

void CRawImage::ConvertColour(int32_t kind) {
    const uint32_t pixels = m_size / 3;
    const size_t written = static_cast<size_t>(m_write - m_buffer);
    // At most two bytes a pixel written means the 4:2:2 samples are still packed; a decoder that
    // already delivered three bytes a pixel skips the widening.
    if ((kind == CImageProcess::kYbrFull422 || kind == CImageProcess::kYbrPartial422) &&
        written <= static_cast<size_t>(pixels) * 2) {
        // Y1 Y2 Cb Cr -> Y1 Cb Cr Y2 Cb Cr, from the back so that nothing is
        // overwritten before it is read.
        size_t groups = std::min<size_t>(written / 4, pixels / 2);
        // With 4 pixels, 8 bytes are written in a 12-byte buffer: group 1 goes from bytes 4-7 to
        // 6-11, then group 0 from 0-3 to 0-5. Input and output of a group overlap, so its four
        // samples are read into locals first.
        while (groups-- > 0) {
            const uint8_t* in = m_buffer + groups * 4;
            const uint8_t y1 = in[0], y2 = in[1], cb = in[2], cr = in[3];
            uint8_t* out = m_buffer + groups * 6;
            out[0] = y1;
            out[1] = cb;
            out[2] = cr;
            out[3] = y2;
            out[4] = cb;
            out[5] = cr;
        }
    }
    for (uint32_t i = 0; i < pixels; ++i) {
        uint8_t* px = m_buffer + static_cast<size_t>(i) * 3;
        const double y = px[0];
        double r = 0, g = 0, b = 0;
        if (kind == CImageProcess::kYbrRct) {
            const int yi = px[0], cbi = px[1], cri = px[2];
            const int gi = yi - ((cbi + cri) >> 2);
            r = cri + gi;
            g = gi;
            b = cbi + gi;
        } else if (kind == CImageProcess::kYbrIct) {
            const double cb = px[1], cr = px[2];
            r = y + 1.402 * cr;
            g = y - 0.344 * cb - 0.714 * cr;
            b = y + 1.772 * cb;
        } else if (kind == CImageProcess::kYbrPartial422) {
            const double cb = px[1] - 128.0, cr = px[2] - 128.0;
            // Luma here runs from 16 to 235: with neutral chroma (128), 16 gives 0 and 235 gives
            // 254.9, stored as 254.
            const double yp = 1.164 * (y - 16.0);
            r = yp + 1.596 * cr;
            g = yp - 0.392 * cb - 0.813 * cr;
            b = yp + 2.017 * cb;
        } else {
            const double cb = px[1] - 128.0, cr = px[2] - 128.0;
            r = y + 1.402 * cr;
            g = y - 0.344 * cb - 0.7141 * cr;
            b = y + 1.772 * cb;
        }
        px[0] = Clamp255(r);
        px[1] = Clamp255(g);
        px[2] = Clamp255(b);
    }
}

// Returns 0 on success and 1 without a buffer. Works in a fixed order: histogram results, windows,
// rescale values, shifting of the samples, and only then compaction and colour conversion.
int32_t CRawImage::Finish() {
    if (m_buffer == nullptr) return 1;
    CImageProcess& p = *m_process;
    CLightHistogram& h = p.m_histogram;
    if (m_fullRange && h.Bins() > 0) {
        uint32_t* bins = h.Counts();
        const uint32_t pixels = static_cast<uint32_t>(std::min<uint64_t>(
            static_cast<uint64_t>(p.m_rows) * p.m_columns, 0x7FFFFFFF));
        std::fill(bins, bins + h.Bins(), 0u);
        // One pixel in the last bin and the rest in the first, so that both ends of the table
        // count as occupied.
        bins[0] = pixels > 0 ? pixels - 1 : 0;
        bins[h.Bins() - 1] = 1;
    }
    // The range, widths and centres read below are results of this call, so all counting must be
    // done by now.
    h.Compute(0);
    int32_t minimum = h.Low();
    int32_t maximum = h.High();

    // Raises the bit count until the range fits: a difference of 255 fits in 8 bits, 256 needs 9.
    // It never lowers the count and stops at 16.
    while (m_bitsNeeded < 16 && static_cast<int64_t>(maximum) - minimum >= (int64_t{1} << m_bitsNeeded))
        ++m_bitsNeeded;

    // Fallback window in stored values, chosen by modality; it is used only when the image's own
    // window proves unusable.
    int32_t defaultWidth = h.LightWidth(1);
    int32_t defaultCentre = h.LightCentre(1);
    const std::string& modality = p.m_modality;
    if (modality == "CR" || modality == "DR" || modality == "DX" || modality == "XA") {
        defaultWidth = h.LightWidth(5);
        defaultCentre = h.LightCentre(5);
    } else if (modality == "MG") {
        defaultWidth = h.Width(3);
        defaultCentre = h.Centre(3);
    }

    // Taken before the members are rewritten below, so the windows and levels are all computed
    // with the original rescale values.
    const double slope = m_rescaleSlope;
    const double intercept = m_rescaleIntercept;
    for (int k = 0; k < CLightHistogram::kLevels; ++k) {
        p.m_windows[0].push_back(TruncToInt32(h.Width(k) * slope));
        p.m_windows[1].push_back(TruncToInt32(h.LightWidth(k) * slope));
        p.m_levels[0].push_back(TruncToInt32(h.Centre(k) * slope + intercept));
        p.m_levels[1].push_back(TruncToInt32(h.LightCentre(k) * slope + intercept));
    }

    // The negated comparisons also catch NaN in width or centre, which a plain "below or above"
    // test would let through.
    const bool unusable = (m_windowCentre == 0.0 && m_windowWidth == 0.0) || !(m_windowWidth > 0.0) ||
                          m_windowWidth > 65535.0 || !(m_windowCentre >= -65535.0 && m_windowCentre <= 65535.0);
    if (unusable) {
        m_windowCentre = defaultCentre * slope + intercept;
        m_windowWidth = defaultWidth * slope;
    }

    const bool invert = p.m_invert;
    // From here on minimum means the stored value that becomes buffer value 0, which is the
    // largest one for an inverted image. The lists of minima and maxima receive the swapped values
    // too.
    if (invert) std::swap(minimum, maximum);
    p.m_minima.push_back(minimum);
    p.m_maxima.push_back(maximum);

    // Colour samples keep their values: moving each channel by the darkest
    // one would change the colours (and YBR must still be converted).
    const bool colour = m_bytesPerPixel == 3;
    if (!colour) {
        // Keeps modality values right after the shift. Stored 100 to 500 with slope 1 and
        // intercept -1000, inverted: the intercept becomes -500 and the slope -1, so stored 100
        // turns into buffer value 400 and still gives -900.
        m_rescaleIntercept = minimum * slope + intercept;
        if (invert) m_rescaleSlope = -slope;
    }
    p.m_bitsUsed.push_back(static_cast<int16_t>(m_bitsNeeded));

    if (!colour && (minimum != 0 || invert)) {
        const bool isSigned = p.m_pixelRepresentation == 1;
        // Only samples actually received are shifted; the rest of a short image is left as it is.
        const size_t written = static_cast<size_t>(m_write - m_buffer);
        if (m_sampleBits == 16 && m_bytesPerPixel == 2) {
            auto* words = reinterpret_cast<uint16_t*>(m_buffer);
            const size_t count = written / 2;
            for (size_t i = 0; i < count; ++i) {
                // The sign has to be restored before subtracting: the word 0xFFFF is -1 in a
                // signed image, and with a minimum of -1 it must become 0, not wrap from 65535.
                const int32_t v = isSigned ? static_cast<int16_t>(words[i]) : words[i];
                words[i] = static_cast<uint16_t>(invert ? minimum - v : v - minimum);
            }
        } else {
            for (size_t i = 0; i < written; ++i) {
                const int32_t v = isSigned ? static_cast<int8_t>(m_buffer[i]) : m_buffer[i];
                m_buffer[i] = static_cast<uint8_t>(invert ? minimum - v : v - minimum);
            }
        }
    }

    CompactSamples();
    if (m_byPlane && colour) Interleave();
    // A range test, so it depends on the YBR kinds lying together between these two enumerators.
    if (colour && p.m_photometric >= CImageProcess::kYbrFull && p.m_photometric <= CImageProcess::kYbrIct)
        ConvertColour(p.m_photometric);
    return 0;
}

// ---------------------------------------------------------------------------

bool CQvRContent::Allocate() {
    // Copies the elements of the first study item up into the dataset, leaving out the series
    // sequence. Elements already inserted stay there if a later one fails.
    DcmDataset* dataset = m_process != nullptr ? m_process->Dataset() : nullptr;
    if (dataset == nullptr) return false;
    CQVPrivateBlock block(dataset);
    DcmItem* item = nullptr;
    const OFCondition status = block.FindAndGetSequenceItem(QVElement::kStudySequence, item, 0);
    // A report without the study sequence has nothing to merge, which is a success; other errors
    // are not.
    if (status == EC_TagNotFound) return true;
    if (status.bad() || item == nullptr) return false;
    CQVPrivateBlock itemBlock(item);
    itemBlock.ReservePrivateBlock();
    for (DcmObject* object = item->nextInContainer(nullptr); object != nullptr;
         object = item->nextInContainer(object)) {
        if (itemBlock.IsBlockElement(object, QVElement::kSeriesSequence)) continue;
        // The clone is ours until insert succeeds and the dataset takes it over, hence the delete
        // on failure. The true argument replaces an element of the same tag already in the
        // dataset.
        auto* copy = static_cast<DcmElement*>(object->clone());
        if (copy == nullptr) return false;
        if (dataset->insert(copy, true).bad()) {
            delete copy;
            return false;
        }
    }
    return true;
}

namespace {

// Reads 47 and 48 of a block: 1 both read, 0 neither present, -1 otherwise.
int ReadInvalidation(CQVPrivateBlock& block, OFDate& date, OFTime& time) {
    DcmElement* dateElement = nullptr;
    DcmElement* timeElement = nullptr;
    const bool hasDate = block.FindAndGetElement(kInvalidateDate, dateElement, false).good() &&
                         dateElement != nullptr;
    const bool hasTime = block.FindAndGetElement(kInvalidateTime, timeElement, false).good() &&
                         timeElement != nullptr;
    if (!hasDate && !hasTime) return 0;
    if (hasDate != hasTime) return -1;
    // The value representations are checked first, because the casts to DcmDate and DcmTime are
    // valid only for DA and TM elements.
    if (dateElement->ident() == EVR_DA && timeElement->ident() == EVR_TM &&
        static_cast<DcmDate*>(dateElement)->getOFDate(date).good() &&
        static_cast<DcmTime*>(timeElement)->getOFTime(time).good())
        return 1;
    // A date may have been parsed before the time failed; clearing both leaves no half-read moment
    // behind.
    date.clear();
    time.clear();
    return -1;
}

}  // namespace

// Returns 0 for a consistent report and 1 for a missing dataset or contradictory content. No
// status element is the normal case of a report that invalidates nothing, and STUDY needs no
// further detail; only PARTIAL goes on to collect what is affected.
int32_t CQvRContent::Finish() {
    DcmDataset* dataset = m_process != nullptr ? m_process->Dataset() : nullptr;
    if (dataset == nullptr) return 1;
    CQVPrivateBlock block(dataset);
    OFString text;
    if (block.FindAndGetString(QVElement::kStudyStateAtReportTime, text, false).good())
        m_studyState = text.c_str();
    if (block.FindAndGetString(kObsoleteStatus, text, false).bad()) {
        m_mode = kNone;
        return 0;
    }
    if (text == "STUDY") {
        m_mode = kStudy;
        return 0;
    }
    if (text != "PARTIAL") return 1;
    m_mode = kPartial;

    // Set by any of the three sources below: a date and time, an obsolete object, or an
    // invalidated series.
    bool found = false;
    const int invalidation = ReadInvalidation(block, m_date, m_time);
    // Half a pair or an unreadable value fails the whole report, whereas a missing pair is
    // accepted if the sequences name something.
    if (invalidation < 0) return 1;
    if (invalidation > 0) found = true;

    DcmSequenceOfItems* obsolete = nullptr;
    if (block.FindAndGetSequence(kObsoleteObjectSequence, obsolete, false).good() && obsolete) {
        for (unsigned long i = 0; i < obsolete->card(); ++i) {
            DcmItem* item = obsolete->getItem(i);
            OFString classUid, instanceUid;
            if (item == nullptr || item->findAndGetOFString(DCM_ReferencedSOPClassUID, classUid).bad() ||
                item->findAndGetOFString(DCM_ReferencedSOPInstanceUID, instanceUid).bad())
                continue;
            // With a null default, a UID unknown to the DCMTK dictionary gives null, and the
            // object is skipped. Known ones are listed as name and instance UID, such as
            // "CTImageStorage.1.2.3".
            const char* name = dcmFindNameOfUID(classUid.c_str(), nullptr);
            if (name == nullptr) continue;
            m_obsolete.push_back(std::string(name) + "." + instanceUid.c_str());
            found = true;
        }
    }
    DcmSequenceOfItems* series = nullptr;
    if (block.FindAndGetSequence(kInvalidatedSeriesSequence, series, false).good() && series) {
        for (unsigned long i = 0; i < series->card(); ++i) {
            DcmItem* item = series->getItem(i);
            OFString uid;
            if (item == nullptr || item->findAndGetOFString(DCM_SeriesInstanceUID, uid).bad()) continue;
            CQVPrivateBlock itemBlock(item);
            OFString status;
            if (itemBlock.FindAndGetString(kObsoleteStatus, status, false).bad() || status != "PARTIAL")
                continue;
            CInvalidatedSeries entry;
            // Stricter than at report level: a series needs its date and time, so a missing pair
            // skips the item just as a broken one does, without failing the report.
            if (ReadInvalidation(itemBlock, entry.date, entry.time) <= 0) continue;
            entry.seriesInstanceUid = uid.c_str();
            m_series.push_back(entry);
            found = true;
        }
    }
    // A partial status that names nothing usable is contradictory, so the mode falls back to none
    // and the call fails.
    if (!found) {
        m_mode = kNone;
        return 1;
    }
    return 0;
}
