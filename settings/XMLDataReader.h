#pragma once
// A small pull parser for exactly the XML dialect that CXMLDataWriter writes:
// elements, text, comments, the five predefined entities and decimal character
// references. It does not copy its input: the text must outlive the reader.

#include <string>
#include <string_view>
#include <vector>

#include "settings/DataStream.h"

class CXMLDataReader : public IDataReader {
public:
    explicit CXMLDataReader(std::string_view text);
    // The reader keeps pointing into its text: a temporary would dangle.
    explicit CXMLDataReader(std::string&&) = delete;
    explicit CXMLDataReader(const std::string& text) : CXMLDataReader(std::string_view(text)) {}
    explicit CXMLDataReader(const char* text) : CXMLDataReader(std::string_view(text)) {}

    bool AtEnd() override;
    bool ReadElement(IDataReaderCallback* callback) override;
    bool IsEmptyElement() const override { return m_pendingEnd; }
    size_t Position() const override { return m_position; }
    size_t LengthFrom(size_t position) const override;
    void CopyFrom(std::string& dest, size_t position) const override;
    void SetError(int32_t error) override { m_error = error; }
    int32_t GetError() const override { return m_error; }

    const std::string& ReadTextToken() override;
    const std::u16string& ReadWideTextToken() override;
    double ReadDouble() override;
    uint32_t ReadUInt32() override;
    uint64_t ReadUInt64() override;

    // Decoding of element text (UTF-8 with references), exposed for tests.
    static void DecodeNarrow(std::string_view raw, std::string& out);
    static void DecodeWide(std::string_view raw, std::u16string& out);

private:
    enum class Kind { None, Start, End, Text };

    bool LexToken(bool skipText);
    bool NextToken(bool skipText);
    void TakeValueToken();
    void SkipComments();
    uint64_t ParseDecimal() const;

    int32_t m_error = kDataErrorNone;
    int m_depth = 0;
    std::vector<int> m_entryDepths;

    const char* m_data;
    size_t m_length;
    size_t m_cur = 0;
    size_t m_position = 0;

    std::string m_token;
    Kind m_kind = Kind::None;
    bool m_selfClosing = false;  // the last lexed start tag ended in "/>"
    std::string m_narrow;
    std::u16string m_wide;

    bool m_lookAhead = false;
    int m_lookAheadDepth = -1;
    size_t m_lookAheadPosition = 0;

    bool m_pendingEnd = false;
};
