#include "settings/DataPropertyValue.h"

#include <cstdio>
#include <limits>

#include "settings/TagLookUpTable.h"

namespace {
SStringTagLookUpTable* MakeValueTable(bool withValue) {
    auto* table = new SStringTagLookUpTable{{kTagInt, "I"},      {kTagUInt, "U"},     {kTagHex, "H"},
                                            {kTagInt64, "I64"},  {kTagUInt64, "U64"}, {kTagHex64, "H64"},
                                            {kTagFloat, "D"},    {kTagString, "S"},   {kTagStringW, "SW"},
                                            {kTagXML, "XML"},    {kTagInherit, "Inherit"}};
    if (withValue) table->AddTag(kTagValue, "Value");
    return table;
}
}  // namespace

// Built once, read-only afterwards, alive until the process ends.
ITagLookUpTable& DataValueTable() {
    static SStringTagLookUpTable* table = MakeValueTable(true);
    return *table;
}

ITagLookUpTable& DataLeafTable() {
    static SStringTagLookUpTable* table = MakeValueTable(false);
    return *table;
}

ITagLookUpTableBase* IDataPropertyValue::GetTable(int) { return &DataValueTable(); }

void IDataPropertyValue::OnElement(IDataReader& reader, int32_t tag) {
    if (tag == Tag()) Read(reader);
}

std::string FormatHex(uint64_t value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(value));
    return buf;
}

uint64_t ParseHex(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
    if (text.size() - i >= 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) i += 2;
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        unsigned digit;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
        else break;
        value = (value << 4) | digit;
    }
    return value;
}

template <typename T, int32_t TAG>
TDataValue<T, TAG>::TDataValue() {
    if constexpr (std::is_same_v<T, double>) m_value = -1.0;
    else if constexpr (std::is_integral_v<T>) m_value = static_cast<T>(~static_cast<std::make_unsigned_t<T>>(0));
}

template <typename T, int32_t TAG>
void TDataValue<T, TAG>::Write(IDataWriter& writer) {
    writer.BeginElement(TAG);
    if constexpr (TAG == kTagInt) writer.WriteInt32(m_value);
    else if constexpr (TAG == kTagUInt) writer.WriteUInt32(m_value);
    else if constexpr (TAG == kTagHex || TAG == kTagHex64) writer.WriteText(FormatHex(m_value));
    else if constexpr (TAG == kTagInt64) writer.WriteInt64(m_value);
    else if constexpr (TAG == kTagUInt64) writer.WriteUInt64(m_value);
    else if constexpr (TAG == kTagFloat) writer.WriteDouble(m_value);
    else if constexpr (TAG == kTagString) writer.WriteText(m_value);
    else if constexpr (TAG == kTagStringW) writer.WriteWideText(m_value);
    else if constexpr (TAG == kTagXML) writer.WriteRaw(m_value.data(), static_cast<int32_t>(m_value.size()));
    writer.EndElement();
}

template <typename T, int32_t TAG>
void TDataValue<T, TAG>::Read(IDataReader& reader) {
    if constexpr (TAG == kTagInt) m_value = reader.ReadInt32();
    else if constexpr (TAG == kTagUInt) m_value = reader.ReadUInt32();
    else if constexpr (TAG == kTagHex) m_value = static_cast<uint32_t>(ParseHex(reader.ReadTextToken()));
    else if constexpr (TAG == kTagHex64) m_value = ParseHex(reader.ReadTextToken());
    else if constexpr (TAG == kTagInt64) m_value = reader.ReadInt64();
    else if constexpr (TAG == kTagUInt64) m_value = reader.ReadUInt64();
    else if constexpr (TAG == kTagFloat) m_value = reader.ReadDouble();
    else if constexpr (TAG == kTagString) m_value = reader.ReadTextToken();
    else if constexpr (TAG == kTagStringW) m_value = reader.ReadWideTextToken();
    else if constexpr (TAG == kTagXML) {
        // The exact bytes between the start and the end tag.
        const size_t start = reader.Position();
        reader.ReadChildren(nullptr);
        reader.CopyFrom(m_value, start);
    }
}

template class TDataValue<int32_t, kTagInt>;
template class TDataValue<uint32_t, kTagUInt>;
template class TDataValue<uint32_t, kTagHex>;
template class TDataValue<int64_t, kTagInt64>;
template class TDataValue<uint64_t, kTagUInt64>;
template class TDataValue<uint64_t, kTagHex64>;
template class TDataValue<double, kTagFloat>;
template class TDataValue<std::string, kTagString>;
template class TDataValue<std::u16string, kTagStringW>;
template class TDataValue<std::string, kTagXML>;

void SInheritDataValue::Write(IDataWriter& writer) {
    writer.BeginElement(kTagInherit);
    writer.EndElement();
}

std::unique_ptr<IDataPropertyValue> CreateDataValue(int32_t tag) {
    switch (tag) {
        case kTagInt: return std::make_unique<SIntDataValue>();
        case kTagUInt: return std::make_unique<SUIntDataValue>();
        case kTagHex: return std::make_unique<SHexDataValue>();
        case kTagInt64: return std::make_unique<SInt64DataValue>();
        case kTagUInt64: return std::make_unique<SUInt64DataValue>();
        case kTagHex64: return std::make_unique<SHex64DataValue>();
        case kTagFloat: return std::make_unique<SFloatDataValue>();
        case kTagString: return std::make_unique<SStringDataValue>();
        case kTagStringW: return std::make_unique<SStringWDataValue>();
        case kTagXML: return std::make_unique<SXMLDataValue>();
        case kTagInherit: return std::make_unique<SInheritDataValue>();
        default: return nullptr;
    }
}

ITagLookUpTableBase* CDataPropertyValueCreator::GetTable(int) { return &DataValueTable(); }

void CDataPropertyValueCreator::OnElement(IDataReader& reader, int32_t tag) {
    auto value = CreateDataValue(tag);
    if (!value) return;
    value->Read(reader);
    if (!reader.HasContext()) return;
    *static_cast<std::unique_ptr<IDataPropertyValue>*>(reader.TopContext()) = std::move(value);
}
