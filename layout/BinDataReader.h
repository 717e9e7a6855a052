#pragma once
// Reads the binary tag stream written by CBinDataWriter. The reader does not own
// its bytes. Every count and length is checked against the end of the data: a
// stream cut short or carrying lengths past its end puts the reader in error
// (kDataErrorTruncated), and every further read finds the error.

#include <cstdint>
#include <string>

#include "layout/BinDataWriter.h"
#include "settings/DataStream.h"

class CBinDataReader : public IDataReader {
public:
    CBinDataReader(const uint8_t* data, size_t size);

    bool AtEnd() override;
    bool ReadElement(IDataReaderCallback* callback) override;
    bool IsEmptyElement() const override { return false; }
    size_t Position() const override { return m_cur; }
    size_t LengthFrom(size_t position) const override { return position <= m_cur ? m_cur - position : 0; }
    void CopyFrom(std::string& dest, size_t position) const override;
    void SetError(int32_t error) override { m_error = error; }
    int32_t GetError() const override { return m_error; }

    const std::string& ReadTextToken() override;
    const std::u16string& ReadWideTextToken() override;
    double ReadDouble() override;
    uint32_t ReadUInt32() override;
    uint64_t ReadUInt64() override;

    // The tag of the element being read; -1 when the last item was not an element.
    int32_t CurrentTag() const { return m_tag; }

    // Skips the rest of an element whose begin and tag were consumed.
    void SkipElement();

private:
    bool Take(size_t count, const uint8_t*& bytes);
    bool TakeU32(uint32_t& value);
    bool TakeU64(uint64_t& value);
    // The pending type byte or the next one; false at the end of the data.
    bool TakeType(uint8_t& type, bool& tagRead);
    // Consumes a value's type byte (unchecked: callers read what they wrote).
    bool TakeValueType();

    int32_t m_error = kDataErrorNone;
    const uint8_t* m_data;
    size_t m_size;
    size_t m_cur = 0;

    bool m_pending = false;
    uint8_t m_pendingType = 0;
    int32_t m_pendingTag = -1;  // the tag read ahead with a pending element begin
    int32_t m_tag = -1;
    size_t m_nesting = 0;

    std::string m_text;
    std::u16string m_wide;
};
