#pragma once
// The binary tag stream: the same element tree as the XML form, kept as compact
// little-endian bytes with numeric tags and typed values. It copies objects
// within the process (a page copies another page through it).
//
// Items: element begin 0xBB + int32 tag; element end 0xEE; narrow text 0xD1 +
// uint32 n + n bytes (the characters and a zero); wide text 0xD2 + uint32 n +
// n UTF-16 units (the last one zero); 32-bit value 0xD4 + 4 bytes; double or
// 64-bit value 0xD8 + 8 bytes.

#include <cstdint>
#include <vector>

#include "settings/DataStream.h"

enum : uint8_t {
    kBinElementBegin = 0xBB,
    kBinElementEnd = 0xEE,
    kBinText = 0xD1,
    kBinWideText = 0xD2,
    kBinValue32 = 0xD4,
    kBinValue64 = 0xD8,
};

class CBinDataWriter : public IDataWriter {
public:
    void BeginElement(int32_t tag) override;
    void EndElement() override;
    // No table is pushed: the binary form has no element names.
    void WriteObject(IDataWriterCallback& object) override { object.Write(*this); }
    void WriteRaw(const void* bytes, int32_t length) override;
    void WriteWideText(std::u16string_view text) override;
    void WriteText(std::string_view text) override;
    void WriteDouble(double value) override;
    void WriteUInt32(uint32_t value) override;
    void WriteUInt64(uint64_t value) override;
    void WriteInt32(int32_t value) override { WriteUInt32(static_cast<uint32_t>(value)); }
    void WriteInt64(int64_t value) override { WriteUInt64(static_cast<uint64_t>(value)); }

    const uint8_t* Data() const { return m_buffer.data(); }
    size_t Size() const { return m_buffer.size(); }
    const std::vector<uint8_t>& Bytes() const { return m_buffer; }

private:
    void Append(const void* bytes, size_t count);
    void AppendType(uint8_t type) { m_buffer.push_back(type); }
    void AppendU32(uint32_t value);
    void AppendU64(uint64_t value);

    std::vector<uint8_t> m_buffer;
};
