/*
 * Appends the XML text piece by piece to a chunked buffer. WriteObject makes an object's tag table
 * the current one and lets the object call back into the writer, which turns tag ids into names
 * through the innermost table. Open tags are kept on a stack so that EndElement needs no argument.
 * Misuse, such as an unknown tag or an unmatched end, throws std::invalid_argument.
 */
#include "settings/XMLDataWriter.h"

#include <charconv>
#include <cstring>
#include <stdexcept>

#include "settings/TagLookUpTable.h"

CXMLDataWriter::CXMLDataWriter() : m_output(2048) {}

const char* CXMLDataWriter::NameOf(int32_t tag) const {
    if (m_tables.empty()) throw std::invalid_argument("XML writer: no tag table for an element");
    const char* name = m_tables.back()->GetTagName(tag);
    if (!name) throw std::invalid_argument("XML writer: tag id without a name");
    return name;
}

void CXMLDataWriter::BeginElement(int32_t tag) {
    // The name is resolved before anything is appended, so a failed lookup leaves the output as it
    // was.
    const char* name = NameOf(tag);
    m_output.Append('<');
    m_output.Append(name, std::strlen(name));
    m_output.Append('>');
    m_open.push_back(tag);
}

void CXMLDataWriter::EndElement() {
    if (m_open.empty()) throw std::invalid_argument("XML writer: EndElement with no open element");
    // The name is looked up again in the current table, so an element must be ended under the same
    // table that was current when it began.
    const char* name = NameOf(m_open.back());
    m_output.Append("</", 2);
    m_output.Append(name, std::strlen(name));
    m_output.Append('>');
    m_open.pop_back();
}

void CXMLDataWriter::WriteObject(IDataWriterCallback& object) {
    ITagLookUpTable* table = TableOf(object);
    if (!table) throw std::invalid_argument("XML writer: object without a tag table");
    // Objects nest: during Write the inner table hides the outer one, which is current again after
    // the pop.
    m_tables.push_back(table);
    object.Write(*this);
    m_tables.pop_back();
}

// The bytes go out unescaped and must already be valid content at this place. A length of zero or
// less writes nothing.
void CXMLDataWriter::WriteRaw(const void* bytes, int32_t length) {
    if (length > 0) m_output.Append(static_cast<const char*>(bytes), static_cast<size_t>(length));
}

void CXMLDataWriter::AppendEscaped(uint32_t unit) {
    switch (unit) {
        case '\t': m_output.Append("&#9;", 4); return;
        case '\n': m_output.Append("&#10;", 5); return;
        case '"': m_output.Append("&quot;", 6); return;
        case '&': m_output.Append("&amp;", 5); return;
        case '\'': m_output.Append("&apos;", 6); return;
        case '<': m_output.Append("&lt;", 4); return;
        case '>': m_output.Append("&gt;", 4); return;
        default: break;
    }
    // Three bytes are enough because the callers pass units of at most 0xFFFF.
    char bytes[3];
    if (unit < 0x80) {
        m_output.Append(static_cast<char>(unit));
    } else if (unit < 0x800) {
        bytes[0] = static_cast<char>(0xC0 | (unit >> 6));
        bytes[1] = static_cast<char>(0x80 | (unit & 0x3F));
        m_output.Append(bytes, 2);
    } else {
        // Each half of a surrogate pair is encoded on its own.
        bytes[0] = static_cast<char>(0xE0 | (unit >> 12));
        bytes[1] = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
        bytes[2] = static_cast<char>(0x80 | (unit & 0x3F));
        m_output.Append(bytes, 3);
    }
}

namespace {
// Characters that leave the writer unchanged: printable ASCII but the five
// markup characters, plus carriage return.
bool IsPlain(unsigned char c) {
    return (c >= 0x20 && c < 0x80 && c != '"' && c != '&' && c != '\'' && c != '<' && c != '>') || c == '\r';
}
}  // namespace

void CXMLDataWriter::WriteText(std::string_view text) {
    // Narrow text is taken byte by byte as the code points 0 to 255; runs of
    // plain characters are copied in one go.
    size_t i = 0;
    while (i < text.size()) {
        size_t run = i;
        while (run < text.size() && IsPlain(static_cast<unsigned char>(text[run]))) ++run;
        if (run > i) {
            m_output.Append(text.data() + i, run - i);
            i = run;
            continue;
        }
        // A string that already holds UTF-8 is encoded once more: C3 A9 becomes C3 83 C2 A9, which
        // CXMLDataReader::DecodeNarrow turns back into C3 A9.
        AppendEscaped(static_cast<unsigned char>(text[i++]));
    }
}

void CXMLDataWriter::WriteWideText(std::u16string_view text) {
    for (char16_t unit : text) AppendEscaped(unit);
}

void CXMLDataWriter::WriteDouble(double value) {
    // Fixed notation with six decimals, independent of the process locale.
    char buf[400];
    // The largest double needs 309 digits before the point, so with sign, point and six decimals
    // 317 characters are the most. 0.1 is written as "0.100000".
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
    WriteText(std::string_view(buf, static_cast<size_t>(res.ptr - buf)));
}

template <typename T>
void CXMLDataWriter::WriteInteger(T value) {
    // The longest 64-bit values, signed or unsigned, take 20 characters.
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    m_output.Append(buf, static_cast<size_t>(res.ptr - buf));  // digits need no escaping
}

void CXMLDataWriter::WriteUInt32(uint32_t value) { WriteInteger(value); }
void CXMLDataWriter::WriteUInt64(uint64_t value) { WriteInteger(value); }
void CXMLDataWriter::WriteInt32(int32_t value) { WriteInteger(value); }
void CXMLDataWriter::WriteInt64(int64_t value) { WriteInteger(value); }
