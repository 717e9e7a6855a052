/*
 * Encodes an element tree as typed items appended to one growing byte buffer. Each public writer
 * puts down a type byte first and then its payload through the private append helpers, WriteRaw
 * excepted. Nothing here counts open elements, so the caller has to pair each BeginElement with an
 * EndElement.
 */
#include "layout/BinDataWriter.h"

#include <cstring>

void CBinDataWriter::Append(const void* bytes, size_t count) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    m_buffer.insert(m_buffer.end(), p, p + count);
}

void CBinDataWriter::AppendU32(uint32_t value) {
    const uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                          static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    Append(b, 4);
}

// Low half first: 0x1122334455667788 is stored as 88 77 66 55 44 33 22 11.
void CBinDataWriter::AppendU64(uint64_t value) {
    AppendU32(static_cast<uint32_t>(value));
    AppendU32(static_cast<uint32_t>(value >> 32));
}

void CBinDataWriter::BeginElement(int32_t tag) {
    AppendType(kBinElementBegin);
    AppendU32(static_cast<uint32_t>(tag));
}

void CBinDataWriter::EndElement() { AppendType(kBinElementEnd); }

void CBinDataWriter::WriteRaw(const void* bytes, int32_t length) {
    // No type byte or length goes in front, so the bytes must already form whole items.
    if (length > 0) Append(bytes, static_cast<size_t>(length));
}

void CBinDataWriter::WriteText(std::string_view text) {
    AppendType(kBinText);
    // The count includes the closing zero: "abc" gives 4, an empty text 1.
    AppendU32(static_cast<uint32_t>(text.size() + 1));
    Append(text.data(), text.size());
    m_buffer.push_back(0);
}

void CBinDataWriter::WriteWideText(std::u16string_view text) {
    AppendType(kBinWideText);
    AppendU32(static_cast<uint32_t>(text.size() + 1));
    for (char16_t unit : text) {
        m_buffer.push_back(static_cast<uint8_t>(unit));
        m_buffer.push_back(static_cast<uint8_t>(unit >> 8));
    }
    m_buffer.push_back(0);
    m_buffer.push_back(0);
}

void CBinDataWriter::WriteDouble(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    AppendType(kBinValue64);
    AppendU64(bits);
}

void CBinDataWriter::WriteUInt32(uint32_t value) {
    AppendType(kBinValue32);
    AppendU32(value);
}

void CBinDataWriter::WriteUInt64(uint64_t value) {
    AppendType(kBinValue64);
    AppendU64(value);
}
