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
#include "dicom/DicomLog.h"
#include "dicom/PixelFrames.h"
#include "dicom/JapaneseText.h"

namespace {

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

// The record-type check above needs the bytes 0x30 and 0x14 side by side
// (04 00 30 14 little endian, 00 04 14 30 big endian), which pixel values
// rarely make, where a single byte 0x14 turns up every few hundred bytes of
// an image; blocks of kPairBlock pairs are tested for such a pair at once:
// whether the pairs starting at p .. p + 63 (bytes p[0] .. p[64]) hold one.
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

// Where a stream's bytes come from: an open file, read where its bytes lie
// with pread (so that any number of streams read it at once), or bytes in
// memory, owned or not. Every stream and factory made over a source shares
// it, so values left to load later stay readable for as long as anything
// refers to them, a file's even once it is deleted.
class CStreamSource {
public:
    // Takes over the descriptor of a regular file of `size` bytes. Its first
    // kHead bytes are read at once and kept: the start is read by the first
    // look, the meta header's read and the parse each, one call for all.
    CStreamSource(int fd, uint64_t size) : m_fd(fd), m_size(size) {
        m_head.resize(static_cast<size_t>(std::min<uint64_t>(size, kHead)));
        m_head.resize(ReadFile(0, m_head.data(), m_head.size()));
    }
    // Bytes that must outlive every read.
    CStreamSource(const uint8_t* bytes, uint64_t size) : m_bytes(bytes), m_size(size) {}
    explicit CStreamSource(std::vector<uint8_t> owned)
        : m_owned(std::move(owned)), m_bytes(m_owned.data()), m_size(m_owned.size()) {}
    CStreamSource(const CStreamSource&) = delete;
    CStreamSource& operator=(const CStreamSource&) = delete;
    ~CStreamSource() {
        if (m_fd >= 0) ::close(m_fd);
    }

    uint64_t Size() const { return m_size; }
    // The source's bytes when it is memory, else null.
    const uint8_t* Bytes() const { return m_bytes; }
    // Up to `n` bytes from `offset` into `to`: fewer where the source ends
    // sooner (a file that shrank since it was opened), 0 past its end or when
    // the file cannot be read.
    size_t ReadAt(uint64_t offset, void* to, size_t n) const {
        if (offset >= m_size) return 0;
        n = static_cast<size_t>(std::min<uint64_t>(n, m_size - offset));
        if (m_fd < 0) {
            if (n > 0) std::memcpy(to, m_bytes + offset, n);
            return n;
        }
        size_t done = 0;
        if (offset < m_head.size()) {
            done = static_cast<size_t>(std::min<uint64_t>(n, m_head.size() - offset));
            std::memcpy(to, m_head.data() + offset, done);
            // A file that shrank while the head was read ends there.
            if (done == n || m_head.size() < std::min<uint64_t>(m_size, kHead)) return done;
        }
        return done + ReadFile(offset + done, static_cast<uint8_t*>(to) + done, n - done);
    }

private:
    static constexpr size_t kHead = 16 * 1024;

    size_t ReadFile(uint64_t offset, uint8_t* to, size_t n) const {
        size_t done = 0;
        while (done < n) {
            const ssize_t got = ::pread(m_fd, to + done, n - done, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += static_cast<size_t>(got);
        }
        return done;
    }

    int m_fd = -1;
    std::vector<uint8_t> m_head;
    std::vector<uint8_t> m_owned;
    const uint8_t* m_bytes = nullptr;
    uint64_t m_size = 0;
};
using StreamSourcePtr = std::shared_ptr<const CStreamSource>;

// The record-type check of what a parse reads, in one pass: each byte the
// parser takes is tested once, as it is handed over and while it is in the
// cache, before the parser sees it. Long values the parser skips (pixel
// data) are never looked at, since the parser does not look into them; a
// candidate pair whose element runs on past the bytes at hand is checked
// from the source.
class CRecordTypeScan {
public:
    explicit CRecordTypeScan(const CStreamSource& source) : m_source(source) {}
    // Tests the pairs starting in [from, to) that were not tested before;
    // `piece` holds the source's `n` bytes from `start` on, the range among
    // them. True once a malformed record type is found.
    bool Test(uint64_t from, uint64_t to, uint64_t start, const uint8_t* piece, size_t n) {
        if (m_found) return true;
        from = std::max(from, m_tested);
        if (to <= from) return false;
        size_t k = static_cast<size_t>(from - start);
        const size_t last = static_cast<size_t>(to - start);
        m_tested = to;
        while (k < last) {
            if (k + kPairBlock <= last && k + kPairBlock + 1 <= n) {
                if (BlockHasPair(piece + k))
                    for (size_t j = 0; j < kPairBlock; ++j)
                        if (CheckPair(start + k + j, start, piece, n)) return m_found = true;
                k += kPairBlock;
                continue;
            }
            if (CheckPair(start + k, start, piece, n)) return m_found = true;
            ++k;
        }
        return false;
    }
    bool Found() const { return m_found; }

private:
    // The byte at `at` of the source, from the piece where it lies there; 0
    // past the source's end.
    uint8_t ByteAt(uint64_t at, uint64_t start, const uint8_t* piece, size_t n) const {
        if (at >= start && at < start + n) return piece[at - start];
        uint8_t byte = 0;
        m_source.ReadAt(at, &byte, 1);
        return byte;
    }
    // Whether the pair starting at `at` is the third and fourth byte of a
    // malformed record type's tag.
    bool CheckPair(uint64_t at, uint64_t start, const uint8_t* piece, size_t n) {
        if (at < 2 || at + 1 >= m_source.Size()) return false;
        const uint8_t a = ByteAt(at, start, piece, n), b = ByteAt(at + 1, start, piece, n);
        const bool little = a == 0x30 && b == 0x14;
        if (!little && !(a == 0x14 && b == 0x30)) return false;
        const uint8_t t0 = ByteAt(at - 2, start, piece, n), t1 = ByteAt(at - 1, start, piece, n);
        if (little ? (t0 != 0x04 || t1 != 0x00) : (t0 != 0x00 || t1 != 0x04)) return false;
        // The element's header and the longest value it may have (a short
        // explicit length), in the piece where it is whole there.
        const uint64_t hit = at - 2;
        const uint64_t reach = std::min<uint64_t>(m_source.Size() - hit, 8 + 0xFFFF);
        if (hit >= start && hit + reach <= start + n)
            return IsMalformedRecordTypeAt(piece + (hit - start), piece + (hit - start) + reach, little);
        m_window.resize(static_cast<size_t>(reach));
        const size_t got = m_source.ReadAt(hit, m_window.data(), m_window.size());
        return IsMalformedRecordTypeAt(m_window.data(), m_window.data() + got, little);
    }

    const CStreamSource& m_source;
    uint64_t m_tested = 0;  // every pair starting before this was tested
    bool m_found = false;
    std::vector<uint8_t> m_window;
};

// DCMTK's end of a stream over a source: small reads (a parse's headers and
// short values) come from a buffer of kParseBuffer bytes read a piece at a
// time, long ones (values loaded later, runs of samples) go from the source
// straight into the reader's memory. While a record-type scan is attached,
// every byte passes through the buffer and is tested as it is handed on; a
// malformed record type ends the stream there.
class CSourceProducer : public DcmProducer {
public:
    explicit CSourceProducer(StreamSourcePtr source) : m_source(std::move(source)), m_end(m_source->Size()) {}
    OFBool good() const override { return OFTrue; }
    OFCondition status() const override { return EC_Normal; }
    OFBool eos() override { return m_position >= m_end; }
    offile_off_t avail() override { return static_cast<offile_off_t>(m_end - m_position); }
    offile_off_t read(void* buf, offile_off_t buflen) override {
        if (buflen <= 0) return 0;
        auto* to = static_cast<uint8_t*>(buf);
        const size_t wanted = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(buflen), m_end - m_position));
        size_t done = 0;
        while (done < wanted) {
            if (m_position >= m_bufferStart && m_position < m_bufferEnd) {
                const size_t take = static_cast<size_t>(std::min<uint64_t>(wanted - done, m_bufferEnd - m_position));
                if (m_scan != nullptr && m_scan->Test(m_position, m_position + take, m_bufferStart, m_buffer.get(),
                                                      static_cast<size_t>(m_bufferEnd - m_bufferStart))) {
                    m_end = m_position;  // the parser gets nothing of that element's value
                    break;
                }
                std::memcpy(to + done, m_buffer.get() + (m_position - m_bufferStart), take);
                m_position += take;
                done += take;
                continue;
            }
            if (m_scan == nullptr && wanted - done >= kDirectRead) {
                const size_t ask = wanted - done;
                const size_t got = m_source->ReadAt(m_position, to + done, ask);
                m_position += got;
                done += got;
                if (got < ask) m_end = m_position;  // the file ended sooner
                break;
            }
            if (!Fill()) break;
        }
        return static_cast<offile_off_t>(done);
    }
    offile_off_t skip(offile_off_t skiplen) override {
        if (skiplen <= 0) return 0;
        const uint64_t step = std::min<uint64_t>(static_cast<uint64_t>(skiplen), m_end - m_position);
        m_position += step;
        return static_cast<offile_off_t>(step);
    }
    void putback(offile_off_t num) override {
        m_position -= std::min<uint64_t>(static_cast<uint64_t>(std::max<offile_off_t>(num, 0)), m_position);
    }

    const StreamSourcePtr& Source() const { return m_source; }
    void Scan(CRecordTypeScan* scan) { m_scan = scan; }

private:
    static constexpr size_t kParseBuffer = 16 * 1024;
    static constexpr size_t kDirectRead = 4096;

    // Reads the piece from the position on into the buffer; false at the
    // source's end.
    bool Fill() {
        if (!m_buffer) m_buffer = std::make_unique_for_overwrite<uint8_t[]>(kParseBuffer);
        const size_t got = m_source->ReadAt(m_position, m_buffer.get(), kParseBuffer);
        m_bufferStart = m_position;
        m_bufferEnd = m_position + got;
        if (got == 0) m_end = m_position;
        return got != 0;
    }

    StreamSourcePtr m_source;
    uint64_t m_position = 0;
    uint64_t m_end;  // where reading stops: the source's size, less where it ended sooner
    std::unique_ptr<uint8_t[]> m_buffer;
    uint64_t m_bufferStart = 0, m_bufferEnd = 0;
    CRecordTypeScan* m_scan = nullptr;
};

// A stream over a source that, unlike DCMTK's buffer stream, lets long values
// be loaded later: DCMTK then skips them while parsing instead of allocating
// whatever length the object claims. The holder checks every length against
// the source before anything is loaded.
class CSourceInputStream : public DcmInputStream {
public:
    explicit CSourceInputStream(StreamSourcePtr source, uint64_t offset = 0)
        : DcmInputStream(&m_producer), m_producer(std::move(source)) {
        if (offset > 0) skip(static_cast<offile_off_t>(offset));
    }
    DcmInputStreamFactory* newFactory() const override;
    // A deflated dataset cannot be read again from an offset of the
    // inflated stream: DCMTK then loads every value while it reads.
    OFCondition installCompressionFilter(E_StreamCompression filterType) override {
        m_compressed = true;
        return DcmInputStream::installCompressionFilter(filterType);
    }
    const StreamSourcePtr& Source() const { return m_producer.Source(); }
    // Scans what is read from now on for malformed record types, or no more (null).
    void Scan(CRecordTypeScan* scan) { m_producer.Scan(scan); }

private:
    bool m_compressed = false;
    CSourceProducer m_producer;
};

class CSourceStreamFactory : public DcmInputStreamFactory {
public:
    CSourceStreamFactory(StreamSourcePtr source, uint64_t offset) : m_source(std::move(source)), m_offset(offset) {}
    DcmInputStream* create() const override { return new CSourceInputStream(m_source, m_offset); }
    DcmInputStreamFactory* clone() const override { return new CSourceStreamFactory(*this); }
    DcmInputStreamFactoryType ident() const override { return DFT_DcmInputTempFileStreamFactory; }

private:
    StreamSourcePtr m_source;
    uint64_t m_offset;
};

DcmInputStreamFactory* CSourceInputStream::newFactory() const {
    if (m_compressed) return nullptr;
    return new CSourceStreamFactory(Source(), static_cast<uint64_t>(tell()));
}

// A source over bytes in memory that stay valid while it is read.
StreamSourcePtr MemorySource(const void* bytes, size_t length) {
    return std::make_shared<const CStreamSource>(static_cast<const uint8_t*>(bytes), length);
}

// Opens `path` as a source, its size taken from the open file; others than
// regular files (pipes) are read into memory until they end. The failure to
// open says why, as DCMTK's file stream does; a folder says so.
StreamSourcePtr OpenFileSource(const std::string& path, OFCondition& status) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        char text[256];
        const char* reason = OFStandard::strerror(error, text, sizeof text);
        status = makeOFCondition(OFM_dcmdata, 18, OF_error, reason ? reason : "(unknown error code)");
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        status = WithReason(EC_InvalidStream, S_ISDIR(info.st_mode) ? "is a folder" : "cannot be read");
        return nullptr;
    }
    status = EC_Normal;
    if (S_ISREG(info.st_mode)) return std::make_shared<const CStreamSource>(fd, static_cast<uint64_t>(info.st_size));
    std::vector<uint8_t> bytes;
    uint8_t piece[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, piece, sizeof piece);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        bytes.insert(bytes.end(), piece, piece + got);
    }
    ::close(fd);
    return std::make_shared<const CStreamSource>(std::move(bytes));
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
size_t DeflatedDatasetOffset(const StreamSourcePtr& source, CRecordTypeScan& scan) {
    size_t offset = 0;
    CallDcmtk("reading the meta header", [&] {
        CSourceInputStream stream(source);
        stream.Scan(&scan);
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
    const StreamSourcePtr inflatedSource = MemorySource(inflated.data(), inflated.size());
    CRecordTypeScan scan(*inflatedSource);
    status = CallDcmtk("reading the object", [&] {
        CSourceInputStream metaStream(MemorySource(data, offset));
        DcmMetaInfo& meta = *file.getMetaInfo();
        meta.transferInit();
        OFCondition read = meta.read(metaStream, EXS_Unknown, EGL_noChange, CDicomFileHolder::kMaxReadLength);
        meta.transferEnd();
        if (read == EC_StreamNotifyClient) read = EC_Normal;  // the meta header ends where its bytes end
        if (read.good()) {
            CSourceInputStream datasetStream(inflatedSource);
            datasetStream.Scan(&scan);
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
    if (scan.Found()) return MalformedRecordType();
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
    m_sourcePath.clear();
    m_startsLikeDicom = true;
}

DcmDataset* CDicomFileHolder::Dataset() const {
    return m_file ? m_file->getDataset() : nullptr;
}

void CDicomFileHolder::InitFromPath(const std::string& path) {
    Reset();
    // Opened once; the parse reads its elements piece by piece, long values
    // are read where they lie on first use, from the same open file.
    StreamSourcePtr source = OpenFileSource(path, m_status);
    if (m_status.bad()) return;
    uint8_t head[132];
    const size_t headLength = source->ReadAt(0, head, sizeof head);
    m_startsLikeDicom = StartsLikeDicom(head, headLength);
    m_sourceSize = source->Size();
    m_sourcePath = path;
    auto stream = std::make_unique<CSourceInputStream>(std::move(source));
    m_status = stream->status();
    if (m_status.bad()) return;
    m_stream = std::move(stream);
    m_file = std::make_unique<DcmFileFormat>();
}

void CDicomFileHolder::InitFromBuffer(const void* bytes, size_t length) {
    Reset();
    if (bytes == nullptr && length > 0) {
        m_status = EC_IllegalCall;
        return;
    }
    auto stream = std::make_unique<CSourceInputStream>(MemorySource(bytes, length));
    m_sourceSize = length;
    m_sourceInMemory = true;
    m_startsLikeDicom = StartsLikeDicom(static_cast<const uint8_t*>(bytes), length);
    m_status = stream->status();
    if (m_status.bad()) return;
    m_stream = std::move(stream);
    m_file = std::make_unique<DcmFileFormat>();
}

void CDicomFileHolder::Read() {
    if (m_status.bad() || !m_stream || !m_file) return;
    // DCMTK's own lines about one object are bounded.
    CDcmtkLogScope dcmtkLines;
    auto& stream = static_cast<CSourceInputStream&>(*m_stream);
    const StreamSourcePtr source = stream.Source();
    // Every byte the parse reads is scanned for a record type DCMTK would
    // throw on, before DCMTK sees it; the stream ends where one is.
    CRecordTypeScan scan(*source);
    const auto refuse = [this] {
        m_stream.reset();
        m_file = std::make_unique<DcmFileFormat>();
        m_status = MalformedRecordType();
    };
    // A deflated object is read from its inflated dataset.
    {
        const size_t offset = DeflatedDatasetOffset(source, scan);
        if (scan.Found()) return refuse();
        if (offset != 0) {
            m_stream.reset();
            // A file's deflated bytes are read whole for the inflation.
            std::vector<uint8_t> fileBytes;
            const uint8_t* data = source->Bytes();
            size_t length = static_cast<size_t>(source->Size());
            if (data == nullptr) {
                fileBytes.resize(length);
                length = source->ReadAt(0, fileBytes.data(), length);
                data = fileBytes.data();
            }
            const OFCondition status = ReadDeflated(*m_file, data, length, offset);
            if (status.bad()) m_file = std::make_unique<DcmFileFormat>();
            m_status = status;
            m_transferSyntax = EXS_DeflatedLittleEndianExplicit;
            return;
        }
    }
    stream.Scan(&scan);
    OFCondition status = CallDcmtk("reading the object", [this] {
        m_file->transferInit();
        const OFCondition read = m_file->read(*m_stream, static_cast<E_TransferSyntax>(m_transferSyntax),
                                              EGL_noChange, kMaxReadLength);
        m_file->transferEnd();
        // A read that stopped early is a failure even where DCMTK's error
        // flag stays clean (a stream that ended inside an element).
        return read.bad() ? read : m_file->error();
    });
    if (scan.Found()) return refuse();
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
    // Values left to load keep the source open through their factories.
    m_stream.reset();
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
