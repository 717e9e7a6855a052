/*
 * Keeps two word tables and answers which class a text belongs to. SBodyPartParser fills them from
 * XML through OnElement, which the reader calls again for nested elements, so m_current and
 * m_entry carry the enclosing section and entry between those calls. Words are upper-cased both
 * when stored and when looked up. CBodyPartLists owns the tables and makes a parser for each load
 * or write, holding its lock exclusively while loading and shared while looking up or writing.
 */
#include "server/BodyPartList.h"

#include <mutex>

#include "platform/CodePage.h"
#include "settings/PropertyManager.h"
#include "settings/TextCase.h"
#include "settings/XMLDataReader.h"
#include "settings/XMLDataWriter.h"

namespace {

enum : int32_t { kTagList = 1, kTagParts = 2, kTagDescriptions = 3, kTagData = 4, kTagName = 5, kTagPart = 6 };

constexpr std::pair<int32_t, const char*> kBuiltInParts[] = {
    {kBodyPartHead, "head"}, {kBodyPartBody, "body"}, {kBodyPartBreast, "breast"}, {kBodyPartOther, "other"}};

// A profile is outside input: a list far beyond any real vocabulary is cut
// rather than grown without bound.
constexpr size_t kMaxEntries = 65536;
constexpr size_t kMaxWordBytes = 1024;

int32_t LookUp(const BodyPartTable& table, std::string_view text) {
    if (text.empty()) return kBodyPartNone;
    // "chest" is found as "CHEST", the form OnElement stores; both sides must use the same case
    // function or words stop matching.
    const auto it = table.find(UpperCaseUtf8(text));
    return it == table.end() ? kBodyPartUnknown : it->second;
}

}  // namespace

SBodyPartParser::SBodyPartParser(BodyPartTable& parts, BodyPartTable& descriptions)
    : m_parts(parts),
      m_descriptions(descriptions),
      m_tags{{kTagList, "BodyPartList"}, {kTagParts, "BodyParts"}, {kTagDescriptions, "BodyPartDescriptions"},
             {kTagData, "Data"},         {kTagName, "Name"},      {kTagPart, "Part"}} {
    for (const auto& [id, name] : kBuiltInParts) {
        m_names[id] = name;
        m_ids[UpperCaseUtf8(name)] = id;
    }
}

int32_t SBodyPartParser::GetPartId(const std::string& upperName) const {
    const auto it = m_ids.find(upperName);
    return it == m_ids.end() ? kBodyPartUnknown : it->second;
}

std::string SBodyPartParser::PartName(int32_t id) const {
    const auto it = m_names.find(id);
    return it == m_names.end() ? std::string() : it->second;
}

void SBodyPartParser::OnElement(IDataReader& reader, int32_t tag) {
    switch (tag) {
        case kTagList:
            reader.ReadChildren(this);
            return;
        case kTagParts:
        case kTagDescriptions: {
            // The outer section is put back afterwards, so a Data element that follows the section
            // does not land in its table.
            BodyPartTable* const outer = m_current;
            m_current = tag == kTagParts ? &m_parts : &m_descriptions;
            reader.ReadChildren(this);
            m_current = outer;
            return;
        }
        case kTagData: {
            std::pair<std::string, std::string> entry;
            // m_entry points at a local of this call and must be restored before the call returns,
            // or it would dangle.
            auto* const outer = m_entry;
            m_entry = &entry;
            reader.ReadChildren(this);
            m_entry = outer;
            // An entry outside both sections has no table: it is dropped, as is
            // one without a word.
            if (!m_current || entry.first.empty()) return;
            // A full table takes no new word, but a word it already holds can still change its
            // class.
            if (m_current->size() >= kMaxEntries && !m_current->count(entry.first)) return;
            (*m_current)[entry.first] = GetPartId(entry.second);
            return;
        }
        case kTagName:
        case kTagPart: {
            if (!m_entry) return;
            // The wide form keeps every script; the narrow one is the code page's.
            std::string text;
            if (!Utf16ToUtf8(reader.ReadWideTextToken(), text)) text.clear();
            text = UpperCaseUtf8(text);
            // The limit counts the UTF-8 bytes after upper-casing. An overlong Name becomes empty
            // and drops its entry; an overlong Part leaves the word with class 1.
            if (text.size() > kMaxWordBytes) text.clear();
            (tag == kTagName ? m_entry->first : m_entry->second) = std::move(text);
            return;
        }
        default:
            return;
    }
}

void SBodyPartParser::WriteTable(IDataWriter& writer, int32_t tag, const BodyPartTable& table) {
    // An empty table writes no section element at all.
    if (table.empty()) return;
    writer.BeginElement(tag);
    for (const auto& [word, id] : table) {
        writer.BeginElement(kTagData);
        writer.BeginElement(kTagName);
        std::u16string wide;
        if (!Utf8ToUtf16(word, wide)) wide.clear();
        writer.WriteWideText(wide);
        writer.EndElement();
        writer.BeginElement(kTagPart);
        // Class 1 has no name and is written as an empty Part, which GetPartId turns back into 1
        // on reading.
        writer.WriteText(PartName(id));
        writer.EndElement();
        writer.EndElement();
    }
    writer.EndElement();
}

void SBodyPartParser::Write(IDataWriter& writer) {
    writer.BeginElement(kTagList);
    WriteTable(writer, kTagParts, m_parts);
    WriteTable(writer, kTagDescriptions, m_descriptions);
    writer.EndElement();
}

bool SBodyPartParser::ReadText(std::string_view text) {
    CXMLDataReader reader(text);
    // Both pointers start out null, so an entry met before any section has no table to go to.
    m_current = nullptr;
    m_entry = nullptr;
    reader.ReadElement(this);
    return reader.GetError() == kDataErrorNone;
}

std::string SBodyPartParser::WriteText() {
    CXMLDataWriter writer;
    writer.WriteObject(*this);
    return writer.GetText();
}

bool ReadBodyPartSetting(SBodyPartParser& parser, IPropertyManager& tree) {
    std::string text;
    // The setting may be held as XML or as a plain string; the string is asked for only when the
    // XML form gives nothing. Having neither counts as success.
    if (!tree.GetXML(kBodyPartsSetting, text, false) && !tree.GetString(kBodyPartsSetting, text, false)) return true;
    if (text.empty()) return true;
    return parser.ReadText(text);
}

bool CBodyPartLists::Load(IPropertyManager& tree) {
    // The parser writes straight into the tables, so the exclusive lock spans the whole read and
    // no lookup sees a half-loaded list.
    std::unique_lock hold(m_lock);
    SBodyPartParser parser(m_parts, m_descriptions);
    return ReadBodyPartSetting(parser, tree);
}

bool CBodyPartLists::LoadText(std::string_view text) {
    std::unique_lock hold(m_lock);
    SBodyPartParser parser(m_parts, m_descriptions);
    // Empty text succeeds without reaching the reader and changes nothing.
    return text.empty() || parser.ReadText(text);
}

int32_t CBodyPartLists::BodyPartFromText(std::string_view text) const {
    std::shared_lock hold(m_lock);
    return LookUp(m_parts, text);
}

int32_t CBodyPartLists::BodyPartFromDescription(std::string_view text) const {
    std::shared_lock hold(m_lock);
    return LookUp(m_descriptions, text);
}

std::string CBodyPartLists::WriteText() const {
    std::shared_lock hold(m_lock);
    // The parser only reads the tables while writing.
    SBodyPartParser parser(const_cast<BodyPartTable&>(m_parts), const_cast<BodyPartTable&>(m_descriptions));
    return parser.WriteText();
}
