#include "dicom/DicomFileHolder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcistrmb.h>
#include <dcmtk/dcmdata/dcistrmf.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <zlib.h>

#include "dicom/DcmtkCall.h"
#include "dicom/PixelFrames.h"
#include "dicom/DicomLog.h"
#include "dicom/JapaneseText.h"

namespace {

// A stream over bytes in memory that, unlike DCMTK's buffer stream, lets long
// values be loaded later: DCMTK then skips them while parsing instead of
// allocating whatever length the object claims. The holder checks every
// length against the source before anything is loaded.
//
// `keep`, where given, owns the bytes (a file read into memory): every stream
// and factory made from this one shares it, so values left to load later stay
// readable for as long as anything refers to them.
class MemoryInputStream : public DcmInputStream {
public:
    MemoryInputStream(const void* bytes, size_t length, size_t offset = 0, std::shared_ptr<const uint8_t> keep = {})
        : DcmInputStream(&m_producer), m_bytes(bytes), m_length(length), m_keep(std::move(keep)) {
        m_producer.setBuffer(bytes, static_cast<offile_off_t>(length));
        m_producer.setEos();
        if (offset > 0) skip(static_cast<offile_off_t>(offset));
    }
    DcmInputStreamFactory* newFactory() const override;
    // A deflated dataset cannot be read again from an offset of the
    // inflated stream: DCMTK then loads every value while it reads.
    OFCondition installCompressionFilter(E_StreamCompression filterType) override {
        m_compressed = true;
        return DcmInputStream::installCompressionFilter(filterType);
    }

private:
    bool m_compressed = false;
    DcmBufferProducer m_producer;
    const void* m_bytes;
    size_t m_length;
    std::shared_ptr<const uint8_t> m_keep;
};

class MemoryStreamFactory : public DcmInputStreamFactory {
public:
    MemoryStreamFactory(const void* bytes, size_t length, size_t offset, std::shared_ptr<const uint8_t> keep)
        : m_bytes(bytes), m_length(length), m_offset(offset), m_keep(std::move(keep)) {}
    DcmInputStream* create() const override { return new MemoryInputStream(m_bytes, m_length, m_offset, m_keep); }
    DcmInputStreamFactory* clone() const override { return new MemoryStreamFactory(*this); }
    DcmInputStreamFactoryType ident() const override { return DFT_DcmInputTempFileStreamFactory; }

private:
    const void* m_bytes;
    size_t m_length;
    size_t m_offset;
    std::shared_ptr<const uint8_t> m_keep;
};

DcmInputStreamFactory* MemoryInputStream::newFactory() const {
    if (m_compressed) return nullptr;
    return new MemoryStreamFactory(m_bytes, m_length, static_cast<size_t>(tell()), m_keep);
}

// The record-type scan below looks for the bytes 0x30 and 0x14 side by side
// in blocks of kPairBlock pairs: whether the pairs starting at p .. p + 63
// (bytes p[0] .. p[64]) hold such a pair.
constexpr size_t kPairBlock = 64;
bool BlockHasPair(const uint8_t* p) {
#if defined(__SSE2__)
    // 16 pairs a step: the bytes and the bytes one further on.
    const __m128i x30 = _mm_set1_epi8(0x30), x14 = _mm_set1_epi8(0x14);
    __m128i any = _mm_setzero_si128();
    for (size_t k = 0; k < kPairBlock; k += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k + 1));
        any = _mm_or_si128(any, _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(a, x30), _mm_cmpeq_epi8(b, x14)),
                                             _mm_and_si128(_mm_cmpeq_epi8(a, x14), _mm_cmpeq_epi8(b, x30))));
    }
    return _mm_movemask_epi8(any) != 0;
#else
    uint8_t any = 0;
    for (size_t k = 0; k < kPairBlock; ++k) {
        const uint8_t a = p[k], b = p[k + 1];
        any |= static_cast<uint8_t>(((a == 0x30) & (b == 0x14)) | ((a == 0x14) & (b == 0x30)));
    }
    return any != 0;
#endif
}

// The first block from `from` on (a multiple of kPairBlock) whose pairs all
// lie in the `size` bytes and hold a candidate pair, else the first block
// whose pairs do not all lie in them.
size_t FirstPairBlock(const uint8_t* data, size_t size, size_t from) {
    for (; from + kPairBlock + 1 <= size; from += kPairBlock)
        if (BlockHasPair(data + from)) return from;
    return from;
}

// A file's whole content, through one descriptor: opened once, its size
// taken from the open file, read once (a file that grows or shrinks while it
// is read gives what was there). The failure to open says why, as DCMTK's
// file stream does; a folder says so.
struct SFileContent {
    std::shared_ptr<const uint8_t> bytes;
    size_t size = 0;
    OFCondition status;
    // No block of the record-type scan before this one holds a candidate pair:
    // the blocks are tested as the file is read, while its bytes are in the
    // cache.
    size_t firstPairBlock = 0;
};

SFileContent ReadFileContent(const std::string& path) {
    SFileContent content;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        char text[256];
        const char* reason = OFStandard::strerror(error, text, sizeof text);
        content.status = makeOFCondition(OFM_dcmdata, 18, OF_error, reason ? reason : "(unknown error code)");
        return content;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        content.status = WithReason(EC_InvalidStream, S_ISDIR(info.st_mode) ? "is a folder" : "cannot be read");
        return content;
    }
    // Regular files are read at their size; others (pipes) until they end.
    size_t capacity = S_ISREG(info.st_mode) ? static_cast<size_t>(info.st_size) : 0;
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[std::max<size_t>(capacity, 1)]);
    size_t size = 0;
    while (bytes) {
        if (size == capacity) {
            if (S_ISREG(info.st_mode)) break;
            const size_t grown = std::max<size_t>(capacity * 2, 1 << 16);
            std::unique_ptr<uint8_t[]> larger(new (std::nothrow) uint8_t[grown]);
            if (larger && size > 0) std::memcpy(larger.get(), bytes.get(), size);
            bytes = std::move(larger);
            capacity = grown;
            continue;
        }
        // Pieces small enough to be still in the cache for the block test.
        constexpr size_t kPiece = size_t{256} << 10;
        const ssize_t got = ::read(fd, bytes.get() + size, std::min(capacity - size, kPiece));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        size += static_cast<size_t>(got);
        if (content.firstPairBlock + kPairBlock + 1 <= size)
            content.firstPairBlock = FirstPairBlock(bytes.get(), size, content.firstPairBlock);
    }
    ::close(fd);
    if (!bytes) {
        content.status = EC_MemoryExhausted;
        return content;
    }
    content.bytes = std::shared_ptr<const uint8_t>(bytes.release(), std::default_delete<const uint8_t[]>());
    content.size = size;
    content.status = EC_Normal;
    return content;
}

// Every value length in the tree must fit in the source it was read from;
// a longer one is a damaged object whose value must never be allocated.
OFCondition CheckValueLengths(DcmItem& item, uint64_t sourceSize) {
    auto fits = [sourceSize](const DcmObject& object) {
        const Uint32 length = object.getLengthField();
        return length == DCM_UndefinedLength || length <= sourceSize;
    };
    for (DcmObject* object = item.nextInContainer(nullptr); object != nullptr;
         object = item.nextInContainer(object)) {
        if (object->ident() == EVR_SQ) {
            auto* sequence = static_cast<DcmSequenceOfItems*>(object);
            for (unsigned long i = 0; i < sequence->card(); ++i) {
                DcmItem* child = sequence->getItem(i);
                if (child == nullptr) continue;
                if (!fits(*child)) return EC_CorruptedData;
                const OFCondition status = CheckValueLengths(*child, sourceSize);
                if (status.bad()) return status;
            }
            continue;
        }
        if (!fits(*object)) {
            const std::string reason = "element " + std::string(object->getTag().toString().c_str()) + " claims " +
                                       std::to_string(object->getLengthField()) + " bytes, more than the object holds";
            DicomLog("DICOM " + reason);
            return WithReason(EC_CorruptedData, reason);
        }
        if (object->ident() == EVR_PixelData) {
            auto* pixelData = static_cast<DcmPixelData*>(object);
            E_TransferSyntax xfer = EXS_Unknown;
            const DcmRepresentationParameter* parameter = nullptr;
            pixelData->getOriginalRepresentationKey(xfer, parameter);
            DcmPixelSequence* pixels = nullptr;
            if (!DcmXfer(xfer).isEncapsulated() ||
                pixelData->getEncapsulatedRepresentation(xfer, parameter, pixels).bad() ||
                pixels == nullptr) {
                // Fragments whose transfer syntax does not say so cannot be
                // checked, nor decoded.
                if (object->getLengthField() == DCM_UndefinedLength) {
                    DicomLog("DICOM pixel fragments in a dataset of a native transfer syntax");
                    return EC_CorruptedData;
                }
                continue;
            }
            for (unsigned long i = 0; i < pixels->card(); ++i) {
                DcmPixelItem* pixelItem = nullptr;
                // A fragment always has a length; the decoders take it as the
                // size of the fragment's bytes.
                if (pixels->getItem(pixelItem, i).good() && pixelItem != nullptr &&
                    (!fits(*pixelItem) || pixelItem->getLengthField() == DCM_UndefinedLength)) {
                    DicomLog("DICOM pixel item claims more bytes than its source holds");
                    return EC_CorruptedData;
                }
            }
        }
    }
    return EC_Normal;
}

OFCondition CheckValueLengths(DcmFileFormat& file, uint64_t sourceSize) {
    OFCondition status = EC_Normal;
    if (DcmMetaInfo* meta = file.getMetaInfo()) status = CheckValueLengths(*meta, sourceSize);
    if (status.good() && file.getDataset()) status = CheckValueLengths(*file.getDataset(), sourceSize);
    return status;
}

// Whether the first bytes of a source are those of a DICOM file: the "DICM"
// magic after the preamble, or a dataset without one that starts with a
// group a dataset can start with (command, meta header, identification).
bool StartsLikeDicom(const uint8_t* head, size_t length) {
    if (length >= 132 && std::memcmp(head + 128, "DICM", 4) == 0) return true;
    if (length < 8) return false;
    const unsigned little = head[0] | head[1] << 8;
    const unsigned big = head[0] << 8 | head[1];
    return little <= 0x0008 || big <= 0x0008;
}

// DCMTK 3.6.7 checks the Directory Record Type (0004,1430) of every record
// it reads and, on a value of more than 16 characters, "corrects" it in a way
// that throws from the standard library halfway through the read, leaking
// what it was reading. Such a value (invalid for its VR anyway) is looked for
// in the source's bytes and refused before DCMTK sees it: as explicit VR
// little or big endian ("CS" after the tag) or implicit VR little endian (a
// short four-byte length after it).
constexpr size_t kLongestRecordTypeScan = 1024;

bool HasOverlongComponent(const uint8_t* value, size_t length) {
    size_t run = 0;
    for (size_t i = 0; i < length; ++i) {
        run = value[i] == '\\' ? 0 : run + 1;
        if (run > 16) return true;
    }
    return false;
}

// Whether the element whose tag starts at `hit` is a record type with an
// overlong component.
bool IsMalformedRecordTypeAt(const uint8_t* hit, const uint8_t* end, bool little) {
    if (hit + 8 > end) return false;
    size_t valueLength = 0, header = 0;
    if (hit[4] == 'C' && hit[5] == 'S') {
        valueLength = little ? (hit[6] | hit[7] << 8) : (hit[6] << 8 | hit[7]);
        header = 8;
    } else if (little) {
        valueLength = static_cast<size_t>(hit[4]) | static_cast<size_t>(hit[5]) << 8 |
                      static_cast<size_t>(hit[6]) << 16 | static_cast<size_t>(hit[7]) << 24;
        header = valueLength > 16 && valueLength <= kLongestRecordTypeScan ? 8 : 0;
    }
    return header != 0 && valueLength <= static_cast<size_t>(end - hit) - header &&
           HasOverlongComponent(hit + header, valueLength);
}

// Offset of the first malformed record type in `data` (little-endian tags
// first, then big-endian ones), or npos. The scan runs over whole objects,
// pixel data included. Both forms of the tag hold the bytes 0x30 and 0x14
// side by side (04 00 30 14 and 00 04 14 30); blocks are tested for such a
// pair at once, which pixel values rarely make, where a single byte 0x14
// turns up every few hundred bytes of an image.
size_t FindMalformedRecordType(const uint8_t* data, size_t length, size_t firstPairBlock = 0) {
    size_t firstBig = std::string::npos;
    // `at` is where the pair starts: the third byte of a little-endian tag,
    // the third of a big-endian one as well (00 04 [14 30]).
    const auto check = [&](size_t at) {
        if (at < 2) return false;
        const uint8_t a = data[at], b = data[at + 1];
        if (a == 0x30 && b == 0x14 && data[at - 2] == 0x04 && data[at - 1] == 0x00 &&
            IsMalformedRecordTypeAt(data + at - 2, data + length, true))
            return true;
        if (firstBig == std::string::npos && a == 0x14 && b == 0x30 && data[at - 2] == 0x00 && data[at - 1] == 0x04 &&
            IsMalformedRecordTypeAt(data + at - 2, data + length, false))
            firstBig = at - 2;
        return false;
    };
    if (length < 2) return firstBig;
    const size_t pairs = length - 1;  // pairs start at 0 .. length - 2
    constexpr size_t kBlock = kPairBlock;
    // Blocks before firstPairBlock are known to hold no candidate.
    size_t at = std::min(firstPairBlock / kBlock * kBlock, pairs / kBlock * kBlock);
    for (; at + kBlock <= pairs; at += kBlock) {
        if (!BlockHasPair(data + at)) continue;
        for (size_t k = 0; k < kBlock; ++k)
            if (check(at + k)) return at + k - 2;
    }
    for (; at < pairs; ++at)
        if (check(at)) return at - 2;
    return firstBig;
}

const OFCondition& MalformedRecordType() {
    static const OFCondition status =
        WithReason(EC_CorruptedData, "malformed Directory Record Type (0004,1430): a value longer than 16 characters");
    return status;
}

// A read that failed on a source that does not even start like DICOM says
// so; a damaged DICOM object keeps DCMTK's reason.
OFCondition ReadFailure(const OFCondition& status, bool startsLikeDicom) {
    if (status.good() || startsLikeDicom) return status;
    return WithReason(status, std::string("not a DICOM file (") + status.text() + ")");
}

// A deflated dataset is inflated here, before DCMTK reads it: DCMTK reads
// a deflated stream eagerly and allocates every value at the length it
// claims before it finds out that the stream ends sooner. From the inflated
// bytes values are read as from any other source, lengths checked first.
// Where the dataset of a deflated object starts (after its meta header,
// which is read with its values left unloaded); 0 for any other object.
size_t DeflatedDatasetOffset(const uint8_t* data, size_t length) {
    size_t offset = 0;
    CallDcmtk("reading the meta header", [&] {
        MemoryInputStream stream(data, length);
        DcmMetaInfo meta;
        meta.transferInit();
        const OFCondition read = meta.read(stream, EXS_Unknown, EGL_noChange, CDicomFileHolder::kMaxReadLength);
        meta.transferEnd();
        // The value is looked at only when its length is that of a UID:
        // nothing has checked the lengths yet.
        DcmElement* element = nullptr;
        OFString uid;
        if ((read.good() || read == EC_StreamNotifyClient) &&
            meta.findAndGetElement(DCM_TransferSyntaxUID, element).good() && element != nullptr &&
            element->getLengthField() <= 64 && element->getOFString(uid, 0).good() &&
            uid == UID_DeflatedExplicitVRLittleEndianTransferSyntax)
            offset = static_cast<size_t>(stream.tell());
        return EC_Normal;
    });
    return offset;
}

// What inflation may produce: the pixels the dataset's image attributes
// declare, room for everything else, and never more than a fixed ceiling. A
// few kilobytes of deflated zeros otherwise inflate to gigabytes that DCMTK
// then reads as millions of empty elements.
constexpr uint64_t kInflatedOtherBytes = 64ull << 20;
constexpr uint64_t kInflatedCeiling = 2ull << 30;
// The leading part of the inflated dataset whose elements are looked at
// before the bound is set.
constexpr size_t kInflatedHead = 64 * 1024;

uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Le32(const uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }

// Walks the top-level elements (explicit VR little endian) of the head of an
// inflated dataset: false with a reason when they are no dataset's; `pixels`
// the bytes its image attributes declare (0 without them).
bool DeclaredPixelBytes(const uint8_t* data, size_t length, bool complete, uint64_t& pixels, std::string& why) {
    uint64_t rows = 0, columns = 0, bits = 0, samples = 1, frames = 1;
    uint32_t previous = 0;
    size_t at = 0;
    for (int index = 0; at + 8 <= length; ++index) {
        const uint32_t tag = Le16(data + at) << 16 | Le16(data + at + 2);
        const char vr[3] = {char(data[at + 4]), char(data[at + 5]), 0};
        if (vr[0] < 'A' || vr[0] > 'Z' || vr[1] < 'A' || vr[1] > 'Z') {
            why = "element " + std::to_string(index + 1) + " has no value representation";
            return false;
        }
        if (index > 0 && tag <= previous) {
            why = "its elements are out of order";
            return false;
        }
        previous = tag;
        static const char* const kLong[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"};
        const bool longForm = std::any_of(std::begin(kLong), std::end(kLong), [&](const char* v) { return std::strcmp(v, vr) == 0; });
        const size_t header = longForm ? 12 : 8;
        if (at + header > length) break;
        const uint32_t valueLength = longForm ? Le32(data + at + 8) : Le16(data + at + 6);
        if (valueLength == 0xFFFFFFFFu) break;  // a sequence or encapsulated pixels: the rest is DCMTK's to read
        const uint8_t* value = data + at + header;
        if (at + header + valueLength > length) {
            if (complete) {
                why = "an element is longer than the dataset";
                return false;
            }
            break;
        }
        if (valueLength == 2) {
            const uint32_t us = Le16(value);
            if (tag == 0x00280002) samples = us;
            if (tag == 0x00280010) rows = us;
            if (tag == 0x00280011) columns = us;
            if (tag == 0x00280100) bits = us;
        }
        if (tag == 0x00280008 && valueLength > 0 && valueLength <= 12) {
            const std::string text(reinterpret_cast<const char*>(value), valueLength);
            frames = std::max<uint64_t>(1, std::strtoull(text.c_str(), nullptr, 10));
        }
        at += header + valueLength;
    }
    pixels = rows * columns * std::max<uint64_t>(samples, 1) * ((bits + 7) / 8) * frames;
    return true;
}

// Inflates a raw deflate stream (as DICOM writes it) up to its bound. A
// stream that ends early gives what it holds.
OFCondition Inflate(const uint8_t* data, size_t length, std::vector<uint8_t>& out) {
    out.clear();
    z_stream zlib{};
    if (inflateInit2(&zlib, -MAX_WBITS) != Z_OK) return WithReason(EC_MemoryExhausted, "inflating failed to start");
    zlib.next_in = const_cast<Bytef*>(data);
    zlib.avail_in = static_cast<uInt>(std::min<size_t>(length, 0xFFFFFFFFu));
    constexpr size_t kChunk = 1 << 20;
    uint64_t bound = 0;  // set once the head is known
    std::string why;
    int result = Z_OK;
    while (result == Z_OK) {
        const size_t before = out.size();
        // The first round makes only the head, so that the bound comes before much is made.
        const size_t chunk = bound == 0 ? kInflatedHead : kChunk;
        out.resize(before + chunk);
        zlib.next_out = out.data() + before;
        zlib.avail_out = static_cast<uInt>(chunk);
        result = inflate(&zlib, Z_NO_FLUSH);
        out.resize(before + chunk - zlib.avail_out);
        if (result == Z_BUF_ERROR && zlib.avail_in == 0) result = Z_STREAM_END;  // cut short
        if (bound == 0) {
            uint64_t pixels = 0;
            if (!DeclaredPixelBytes(out.data(), out.size(), result != Z_OK, pixels, why)) {
                inflateEnd(&zlib);
                return WithReason(EC_CorruptedData, "deflated dataset is no DICOM dataset: " + why);
            }
            bound = std::min(kInflatedCeiling, pixels + kInflatedOtherBytes);
        }
        if (out.size() > bound) {
            inflateEnd(&zlib);
            return WithReason(EC_CorruptedData, "deflated dataset inflates to more than the " +
                                                    std::to_string(bound >> 20) +
                                                    " MiB its image attributes leave room for");
        }
    }
    const std::string message = zlib.msg ? zlib.msg : "";
    inflateEnd(&zlib);
    if (result != Z_STREAM_END)
        return WithReason(EC_CorruptedData, "deflated dataset damaged (" + message + ")");
    return EC_Normal;
}

// Reads a deflated object from `data` into `file`: meta header as it is,
// dataset inflated first; every value loaded when the lengths hold.
OFCondition ReadDeflated(DcmFileFormat& file, const uint8_t* data, size_t length, size_t offset) {
    std::vector<uint8_t> inflated;
    OFCondition status = Inflate(data + offset, length - offset, inflated);
    if (status.bad()) return status;
    status = CallDcmtk("reading the object", [&] {
        MemoryInputStream metaStream(data, offset);
        DcmMetaInfo& meta = *file.getMetaInfo();
        meta.transferInit();
        OFCondition read = meta.read(metaStream, EXS_Unknown, EGL_noChange, CDicomFileHolder::kMaxReadLength);
        meta.transferEnd();
        if (read == EC_StreamNotifyClient) read = EC_Normal;  // the meta header ends where its bytes end
        if (read.good()) {
            MemoryInputStream datasetStream(inflated.data(), inflated.size());
            DcmDataset& dataset = *file.getDataset();
            dataset.transferInit();
            read = dataset.read(datasetStream, EXS_LittleEndianExplicit, EGL_noChange,
                                CDicomFileHolder::kMaxReadLength);
            // Stopped inside an element: the inflated stream ended early.
            if (read.good() && dataset.transferState() != ERW_ready) read = EC_StreamNotifyClient;
            dataset.transferEnd();
        }
        return read;
    });
    if (IsDcmtkThrow(status)) return status;
    const OFCondition lengths = CheckValueLengths(file, std::max<uint64_t>(length, inflated.size()));
    if (lengths.bad()) return lengths;
    // The inflated bytes go with this function.
    const OFCondition loaded = CallDcmtk("loading the object", [&] { return file.loadAllDataIntoMemory(); });
    return status.good() ? loaded : status;
}

DcmTagKey KeyOf(uint32_t tagKey) {
    return DcmTagKey(static_cast<Uint16>(tagKey >> 16), static_cast<Uint16>(tagKey & 0xFFFF));
}

// Takes `target` out of the tree below `item` and deletes it; false when it
// is not there.
bool RemoveBelow(DcmItem& item, DcmObject* target) {
    for (DcmObject* object = item.nextInContainer(nullptr); object != nullptr;
         object = item.nextInContainer(object)) {
        if (object == target) {
            delete item.remove(object);
            return true;
        }
        if (object->ident() == EVR_SQ) {
            auto* sequence = static_cast<DcmSequenceOfItems*>(object);
            for (unsigned long i = 0; i < sequence->card(); ++i) {
                DcmItem* child = sequence->getItem(i);
                if (child == target) {
                    delete sequence->remove(i);
                    return true;
                }
                if (child != nullptr && RemoveBelow(*child, target)) return true;
            }
        } else if (object->ident() == EVR_PixelData) {
            auto* pixelData = static_cast<DcmPixelData*>(object);
            E_TransferSyntax xfer = EXS_Unknown;
            const DcmRepresentationParameter* parameter = nullptr;
            pixelData->getCurrentRepresentationKey(xfer, parameter);
            DcmPixelSequence* pixels = nullptr;
            if (!DcmXfer(xfer).isEncapsulated() ||
                pixelData->getEncapsulatedRepresentation(xfer, parameter, pixels).bad() || pixels == nullptr)
                continue;
            for (unsigned long i = 0; i < pixels->card(); ++i) {
                DcmPixelItem* pixelItem = nullptr;
                if (pixels->getItem(pixelItem, i).good() && pixelItem == target) {
                    DcmPixelItem* removed = nullptr;
                    if (pixels->remove(removed, i).bad()) return false;
                    delete removed;
                    return true;
                }
            }
        }
    }
    return false;
}

}  // namespace

CDicomFileHolder::CDicomFileHolder() : m_status(EC_Normal) {}

CDicomFileHolder::CDicomFileHolder(const CDicomFileHolder& source)
    : m_transferSyntax(source.m_transferSyntax),
      m_status(source.m_status),
      m_kind(source.m_kind),
      m_ownerId(source.m_ownerId) {
    if (source.m_file) m_file = std::make_unique<DcmFileFormat>(*source.m_file);
    if (source.m_savedCopy) m_savedCopy = std::make_unique<DcmFileFormat>(*source.m_savedCopy);
}

CDicomFileHolder::~CDicomFileHolder() = default;

void CDicomFileHolder::Reset() {
    m_stream.reset();
    m_file.reset();
    m_savedCopy.reset();
    m_transferSyntax = -1;
    m_status = EC_Normal;
    m_kind = kReadFromStream;
    m_ownerId.clear();
    m_sourceSize = 0;
    m_sourceInMemory = false;
    m_sourceBytes = nullptr;
    m_fileBytes.reset();
    m_sourcePath.clear();
    m_startsLikeDicom = true;
    m_malformedRecordType = false;
}

DcmDataset* CDicomFileHolder::Dataset() const {
    return m_file ? m_file->getDataset() : nullptr;
}

void CDicomFileHolder::InitFromPath(const std::string& path) {
    Reset();
    // Read once, then parsed from memory: the checks below and DCMTK all
    // read the same bytes, and long values are loaded from them on first use.
    SFileContent content = ReadFileContent(path);
    m_status = content.status;
    if (m_status.bad()) return;
    const uint8_t* data = content.bytes.get();
    auto stream = std::make_unique<MemoryInputStream>(data, content.size, 0, content.bytes);
    m_status = stream->status();
    if (m_status.bad()) return;
    m_sourceSize = content.size;
    m_sourcePath = path;
    m_sourceBytes = data;
    m_fileBytes = std::move(content.bytes);
    m_startsLikeDicom = StartsLikeDicom(data, content.size);
    m_malformedRecordType = FindMalformedRecordType(data, content.size, content.firstPairBlock) != std::string::npos;
    m_stream = std::move(stream);
    m_file = std::make_unique<DcmFileFormat>();
}

void CDicomFileHolder::InitFromBuffer(const void* bytes, size_t length) {
    Reset();
    if (bytes == nullptr && length > 0) {
        m_status = EC_IllegalCall;
        return;
    }
    auto stream = std::make_unique<MemoryInputStream>(bytes, length);
    m_sourceSize = length;
    m_sourceInMemory = true;
    m_sourceBytes = static_cast<const uint8_t*>(bytes);
    m_startsLikeDicom = StartsLikeDicom(static_cast<const uint8_t*>(bytes), length);
    m_malformedRecordType =
        FindMalformedRecordType(static_cast<const uint8_t*>(bytes), length) != std::string::npos;
    m_status = stream->status();
    if (m_status.bad()) return;
    m_stream = std::move(stream);
    m_file = std::make_unique<DcmFileFormat>();
}

void CDicomFileHolder::Read() {
    if (m_status.bad() || !m_stream || !m_file) return;
    if (m_malformedRecordType) {
        m_stream.reset();
        m_status = MalformedRecordType();
        return;
    }
    // A deflated object is read from its inflated dataset.
    {
        const uint8_t* data = m_sourceBytes;
        const size_t length = static_cast<size_t>(m_sourceSize);
        const size_t offset = data ? DeflatedDatasetOffset(data, length) : 0;
        if (offset != 0) {
            m_stream.reset();
            const OFCondition status = ReadDeflated(*m_file, data, length, offset);
            if (status.bad()) m_file = std::make_unique<DcmFileFormat>();
            m_status = status;
            m_transferSyntax = EXS_DeflatedLittleEndianExplicit;
            m_sourceBytes = nullptr;
            m_fileBytes.reset();
            return;
        }
    }
    OFCondition status = CallDcmtk("reading the object", [this] {
        m_file->transferInit();
        const OFCondition read = m_file->read(*m_stream, static_cast<E_TransferSyntax>(m_transferSyntax),
                                              EGL_noChange, kMaxReadLength);
        m_file->transferEnd();
        // A read that stopped early is a failure even where DCMTK's error
        // flag stays clean (a stream that ended inside an element).
        return read.bad() ? read : m_file->error();
    });
    const bool threw = IsDcmtkThrow(status);
    // What an interrupted read left is not trusted at all.
    const OFCondition lengths = threw ? status : CheckValueLengths(*m_file, m_sourceSize);
    if (m_sourceInMemory) {
        // The bytes of a memory source are only promised until now: load
        // what was read, or drop it when its lengths cannot be trusted, so
        // that nothing refers to the buffer afterwards.
        if (lengths.good()) {
            const OFCondition loaded =
                CallDcmtk("loading the object", [this] { return m_file->loadAllDataIntoMemory(); });
            if (status.good()) status = loaded;
        } else {
            m_file = std::make_unique<DcmFileFormat>();
        }
    } else if (threw) {
        m_file = std::make_unique<DcmFileFormat>();
    }
    if (status.good()) status = lengths;
    m_stream.reset();
    // Values left to load hold the file's bytes themselves.
    m_sourceBytes = nullptr;
    m_fileBytes.reset();
    m_status = threw ? status : ReadFailure(status, m_startsLikeDicom);
    if (m_file->getDataset()) m_transferSyntax = m_file->getDataset()->getOriginalXfer();
}

void CDicomFileHolder::InitFromFile(const std::string& path, const std::string& ownerId) {
    InitFromPath(path);
    Read();
    // Everything is loaded now, so the file may be deleted at once.
    if (m_status.good() && m_file)
        m_status = CallDcmtk("loading the object", [this] { return m_file->loadAllDataIntoMemory(); });
    m_kind = kStored;
    m_ownerId = ownerId;
    if (m_file) m_savedCopy = std::make_unique<DcmFileFormat>(*m_file);
}

void CDicomFileHolder::InitFromDataset(const DcmFileFormat* file, const char* ownerId) {
    Reset();
    m_kind = kNewFile;
    m_ownerId = ownerId ? ownerId : "";
    if (file == nullptr) {
        m_status = EC_IllegalCall;
        return;
    }
    m_file = std::make_unique<DcmFileFormat>(*file);
    m_status = m_file->error();
    m_transferSyntax = m_file->getDataset()->getOriginalXfer();
}

OFCondition CDicomFileHolder::SaveToFile(const std::string& path) {
    if (!m_file) return m_status = EC_IllegalCall;
    const E_TransferSyntax xfer =
        m_transferSyntax < 0 ? EXS_Unknown : static_cast<E_TransferSyntax>(m_transferSyntax);
    m_status = m_file->saveFile(path.c_str(), xfer, EET_UndefinedLength, EGL_recalcGL, EPD_noChange);
    return m_status;
}

DcmElement* CDicomFileHolder::FindDicomElement(uint32_t tagKey) {
    if (!m_file) return nullptr;
    const DcmTagKey key = KeyOf(tagKey);
    DcmElement* element = nullptr;
    DcmDataset* dataset = m_file->getDataset();
    if (dataset && dataset->findAndGetElement(key, element, OFFalse).good()) return element;
    DcmMetaInfo* meta = m_file->getMetaInfo();
    if (meta && meta->findAndGetElement(key, element, OFTrue).good()) return element;
    if (dataset && dataset->findAndGetElement(key, element, OFTrue).good()) return element;
    return nullptr;
}

void CDicomFileHolder::SaveCopy() {
    m_savedCopy.reset();
    if (m_file) m_savedCopy = std::make_unique<DcmFileFormat>(*m_file);
}

OFCondition CDicomFileHolder::ConvertTextToUTF8() {
    DcmDataset* dataset = Dataset();
    if (dataset == nullptr) return EC_IllegalCall;
    return CallDcmtk("converting the text to UTF-8", [dataset] {
        OFCondition converted = dataset->convertToUTF8();
        // DCMTK over the C library's iconv has no ISO 2022 Japanese; the
        // viewer decodes that itself.
        OFString charset;
        if (converted.bad() &&
            dataset->findAndGetOFStringArray(DCM_SpecificCharacterSet, charset, OFFalse).good() &&
            IsJapaneseIso2022(charset.c_str()))
            converted = ConvertJapaneseToUTF8(*dataset);
        return converted;
    });
}

void CDicomFileHolder::Release() {
    if (m_references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

OFCondition CDicomFileHolder::RemoveObject(DcmObject* object) {
    if (!m_file || object == nullptr) return EC_IllegalCall;
    if (DcmMetaInfo* meta = m_file->getMetaInfo(); meta && RemoveBelow(*meta, object)) return EC_Normal;
    if (DcmDataset* dataset = m_file->getDataset(); dataset && RemoveBelow(*dataset, object))
        return EC_Normal;
    return EC_TagNotFound;
}

OFCondition CDicomFileHolder::RemoveTag(uint32_t tagKey) {
    if (!m_file) return EC_IllegalCall;
    const DcmTagKey key = KeyOf(tagKey);
    DcmElement* element = nullptr;
    DcmMetaInfo* meta = m_file->getMetaInfo();
    if (!(meta && meta->findAndGetElement(key, element, OFTrue).good())) {
        DcmDataset* dataset = m_file->getDataset();
        if (!(dataset && dataset->findAndGetElement(key, element, OFTrue).good())) return EC_TagNotFound;
    }
    return RemoveObject(element);
}

OFCondition CDicomFileHolder::RemoveDatasetTag(uint16_t group, uint16_t element) {
    return RemoveTag(static_cast<uint32_t>(group) << 16 | element);
}
