/*
 * Walks a byte buffer of nested elements, each a begin code, a four-byte tag, its content and an
 * end code. ReadElement passes an element to a callback, which reads values and child elements
 * from the same reader, and then skips what the callback left. All reads share one cursor, a type
 * code that AtEnd may have read ahead, and an error that ends further reading once set.
 */
#include "layout/BinDataReader.h"

#include <cstring>

CBinDataReader::CBinDataReader(const uint8_t* data, size_t size) : m_data(data), m_size(data ? size : 0) {}

// The cursor never passes m_size, so the subtraction cannot wrap, whereas m_cur + count could for
// a huge count. A failure moves the cursor to the end, leaving nothing for later reads.
bool CBinDataReader::Take(size_t count, const uint8_t*& bytes) {
    if (count > m_size - m_cur) {
        m_error = kDataErrorTruncated;
        m_cur = m_size;
        return false;
    }
    bytes = m_data + m_cur;
    m_cur += count;
    return true;
}

bool CBinDataReader::TakeU32(uint32_t& value) {
    const uint8_t* b;
    if (!Take(4, b)) return false;
    // Lowest byte first whatever the host's byte order: 01 02 00 00 gives 513.
    value = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
            static_cast<uint32_t>(b[3]) << 24;
    return true;
}

bool CBinDataReader::TakeU64(uint64_t& value) {
    uint32_t lo, hi;
    if (!TakeU32(lo) || !TakeU32(hi)) return false;
    value = static_cast<uint64_t>(hi) << 32 | lo;
    return true;
}

// Hands out the code AtEnd read ahead before any new byte. tagRead tells the caller that the four
// tag bytes are already consumed too and wait in m_pendingTag.
bool CBinDataReader::TakeType(uint8_t& type, bool& tagRead) {
    tagRead = false;
    if (m_pending) {
        m_pending = false;
        type = m_pendingType;
        tagRead = type == kBinElementBegin;
        return true;
    }
    if (m_cur >= m_size) return false;
    type = m_data[m_cur++];
    return true;
}

bool CBinDataReader::TakeValueType() {
    uint8_t type;
    bool tagRead;
    if (m_error) return false;
    if (!TakeType(type, tagRead)) {
        m_error = kDataErrorTruncated;  // a value read past the end of the data
        return false;
    }
    return true;
}

// True unless another element begins here. The code looked at stays pending, so repeated calls
// consume nothing more, and an end code is still there for SkipElement to close the element with.
bool CBinDataReader::AtEnd() {
    if (m_error) return true;
    if (m_pending) return m_pendingType != kBinElementBegin;
    if (m_cur >= m_size) return true;
    m_pendingType = m_data[m_cur++];
    m_pending = true;
    if (m_pendingType == kBinElementBegin) {
        uint32_t tag;
        if (!TakeU32(tag)) return true;
        m_pendingTag = static_cast<int32_t>(tag);
        return false;
    }
    return true;
}

bool CBinDataReader::ReadElement(IDataReaderCallback* callback) {
    if (m_error) return false;
    uint8_t type;
    bool tagRead;
    if (!TakeType(type, tagRead) || type != kBinElementBegin) {
        // No element starts here: the code is consumed, and the tag -1 with a true result tells
        // this apart from an error.
        m_tag = -1;
        return true;
    }
    int32_t tag = m_pendingTag;
    if (!tagRead) {
        uint32_t raw;
        if (!TakeU32(raw)) return false;
        tag = static_cast<int32_t>(raw);
    }
    // Callbacks may call ReadElement again, so this bounds the recursion on the stack.
    if (m_nesting >= kMaxDataNesting) {
        m_error = kDataErrorTooDeep;
        return false;
    }
    m_tag = tag;
    if (callback) {
        ++m_nesting;
        callback->OnElement(*this, tag);
        --m_nesting;
    }
    if (m_error) return false;
    SkipElement();
    return m_error == kDataErrorNone;
}

void CBinDataReader::SkipElement() {
    uint8_t type;
    bool tagRead;
    if (!TakeType(type, tagRead)) {
        m_error = kDataErrorTruncated;  // the element never ends
        return;
    }
    // Counts open elements instead of recursing: a child raises depth to 2, its end returns it to
    // 1, and the element's own end gives 0.
    int depth = 1;
    const uint8_t* skipped;
    for (;;) {
        switch (type) {
            case kBinElementBegin:
                if (!tagRead && !Take(4, skipped)) return;
                ++depth;
                break;
            case kBinElementEnd:
                if (--depth == 0) return;
                break;
            case kBinText:
            case kBinWideText: {
                uint32_t n;
                if (!TakeU32(n)) return;
                const uint64_t bytes = type == kBinWideText ? 2ull * n : n;
                if (!Take(static_cast<size_t>(bytes), skipped)) return;
                break;
            }
            default:
                // Unknown codes are skipped by the size in their low four bits.
                if (!Take(type & 0x0F, skipped)) return;
                break;
        }
        tagRead = false;
        if (m_cur >= m_size) {
            m_error = kDataErrorTruncated;
            return;
        }
        type = m_data[m_cur++];
    }
}

void CBinDataReader::CopyFrom(std::string& dest, size_t position) const {
    if (position > m_cur) {
        dest.clear();
        return;
    }
    dest.assign(reinterpret_cast<const char*>(m_data) + position, m_cur - position);
}

const std::string& CBinDataReader::ReadTextToken() {
    m_text.clear();
    uint32_t n;
    const uint8_t* bytes;
    if (!TakeValueType()) return m_text;
    if (!TakeU32(n) || !Take(n, bytes)) return m_text;
    // The text stops at the first zero byte, but the cursor passes all n: with n = 5, "ab", a zero
    // and "cd" give "ab".
    const void* zero = std::memchr(bytes, 0, n);
    const size_t len = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - bytes) : n;
    m_text.assign(reinterpret_cast<const char*>(bytes), len);
    return m_text;
}

const std::u16string& CBinDataReader::ReadWideTextToken() {
    m_wide.clear();
    uint32_t n;
    const uint8_t* bytes;
    if (!TakeValueType()) return m_wide;
    if (!TakeU32(n) || !Take(2ull * n, bytes)) return m_wide;
    for (uint32_t i = 0; i < n; ++i) {
        const auto unit = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        if (unit == 0) break;
        m_wide.push_back(unit);
    }
    return m_wide;
}

// A failed read yields zero bits, hence 0.0; only m_error tells that from a stored zero.
double CBinDataReader::ReadDouble() {
    const uint64_t bits = ReadUInt64();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

uint32_t CBinDataReader::ReadUInt32() {
    uint32_t value = 0;
    if (!TakeValueType()) return 0;
    return TakeU32(value) ? value : 0;
}

uint64_t CBinDataReader::ReadUInt64() {
    uint64_t value = 0;
    if (!TakeValueType()) return 0;
    return TakeU64(value) ? value : 0;
}
