/*
 * Declares the writer that objects call back into while they are being written; its text gathers
 * in one buffer that can be read at any time.
 */
#pragma once
// Writes the tagged element tree as compact UTF-8 XML: one element per tag, no
// attributes, no declaration, no line breaks.

#include <string>
#include <vector>

#include "settings/ChunkedBuffer.h"
#include "settings/DataStream.h"

class CXMLDataWriter : public IDataWriter {
public:
    CXMLDataWriter();

    void BeginElement(int32_t tag) override;
    void EndElement() override;
    void WriteObject(IDataWriterCallback& object) override;
    void WriteRaw(const void* bytes, int32_t length) override;
    void WriteWideText(std::u16string_view text) override;
    void WriteText(std::string_view text) override;
    void WriteDouble(double value) override;
    void WriteUInt32(uint32_t value) override;
    void WriteUInt64(uint64_t value) override;
    void WriteInt32(int32_t value) override;
    void WriteInt64(int64_t value) override;

    // A reference to the live buffer, whereas GetText returns a separate string.
    const CChunkedBuffer& Output() const { return m_output; }
    std::string GetText() const { return m_output.GetText(); }

private:
    const char* NameOf(int32_t tag) const;
    void AppendEscaped(uint32_t unit);
    template <typename T>
    void WriteInteger(T value);

    CChunkedBuffer m_output;
    // Tables of the objects now being written, innermost last; the writer does not delete them.
    std::vector<ITagLookUpTable*> m_tables;
    // Ids of the elements begun but not yet ended, innermost last.
    std::vector<int32_t> m_open;
};
