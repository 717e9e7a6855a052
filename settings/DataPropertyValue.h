#pragma once
// The eleven typed values a property can hold, each written as one element.

#include <cstdint>
#include <memory>
#include <string>

#include "settings/DataStream.h"

// Value element ids, shared by the value table and the leaf table.
enum EDataValueTag : int32_t {
    kTagInt = 1,
    kTagUInt = 2,
    kTagHex = 3,
    kTagInt64 = 4,
    kTagUInt64 = 5,
    kTagHex64 = 6,
    kTagFloat = 7,
    kTagString = 8,
    kTagStringW = 9,
    kTagXML = 10,
    kTagInherit = 11,
    kTagValue = 13,  // registered in the value table; no value class uses it
};

class ITagLookUpTable;
ITagLookUpTable& DataValueTable();  // the eleven names plus "Value"
ITagLookUpTable& DataLeafTable();   // the eleven names

class IDataPropertyValue : public IDataWriterCallback, public IDataReaderCallback {
public:
    virtual ~IDataPropertyValue() = default;
    ITagLookUpTableBase* GetTable(int which) override;
    void OnElement(IDataReader& reader, int32_t tag) override;
    virtual int32_t Tag() const = 0;
    virtual bool Equals(const IDataPropertyValue& other) const = 0;
    // Reads the content from a reader positioned just after the start tag.
    virtual void Read(IDataReader& reader) = 0;
    virtual std::unique_ptr<IDataPropertyValue> Clone() const = 0;
};

namespace data_value_detail {
template <typename T, int32_t TAG>
struct Traits;
}

// One class per tag; T is the stored type. A new number holds all bits set
// (-1, the largest unsigned value, -1.0); a new string is empty.
template <typename T, int32_t TAG>
class TDataValue final : public IDataPropertyValue {
public:
    using value_type = T;
    static constexpr int32_t kTag = TAG;

    TDataValue();
    explicit TDataValue(T value) : m_value(std::move(value)) {}

    int32_t Tag() const override { return TAG; }
    void Write(IDataWriter& writer) override;
    bool Equals(const IDataPropertyValue& other) const override {
        if (other.Tag() != TAG) return false;
        return m_value == static_cast<const TDataValue&>(other).m_value;
    }
    void Read(IDataReader& reader) override;
    std::unique_ptr<IDataPropertyValue> Clone() const override { return std::make_unique<TDataValue>(m_value); }

    T m_value;
};

using SIntDataValue = TDataValue<int32_t, kTagInt>;
using SUIntDataValue = TDataValue<uint32_t, kTagUInt>;
using SHexDataValue = TDataValue<uint32_t, kTagHex>;
using SInt64DataValue = TDataValue<int64_t, kTagInt64>;
using SUInt64DataValue = TDataValue<uint64_t, kTagUInt64>;
using SHex64DataValue = TDataValue<uint64_t, kTagHex64>;
using SFloatDataValue = TDataValue<double, kTagFloat>;
using SStringDataValue = TDataValue<std::string, kTagString>;
using SStringWDataValue = TDataValue<std::u16string, kTagStringW>;
using SXMLDataValue = TDataValue<std::string, kTagXML>;

extern template class TDataValue<int32_t, kTagInt>;
extern template class TDataValue<uint32_t, kTagUInt>;
extern template class TDataValue<uint32_t, kTagHex>;
extern template class TDataValue<int64_t, kTagInt64>;
extern template class TDataValue<uint64_t, kTagUInt64>;
extern template class TDataValue<uint64_t, kTagHex64>;
extern template class TDataValue<double, kTagFloat>;
extern template class TDataValue<std::string, kTagString>;
extern template class TDataValue<std::u16string, kTagStringW>;
extern template class TDataValue<std::string, kTagXML>;

// The inherit marker: the user layer defers to the fallback rule.
class SInheritDataValue final : public IDataPropertyValue {
public:
    int32_t Tag() const override { return kTagInherit; }
    void Write(IDataWriter& writer) override;
    bool Equals(const IDataPropertyValue&) const override { return false; }  // never equal
    void Read(IDataReader&) override {}
    std::unique_ptr<IDataPropertyValue> Clone() const override { return std::make_unique<SInheritDataValue>(); }
};

// Creates a new value of the class of a tag (1 to 11), or null.
std::unique_ptr<IDataPropertyValue> CreateDataValue(int32_t tag);

// A reader callback that builds the value of the element met, reads it, and
// stores the owning pointer at the address on top of the reader's context stack
// (a std::unique_ptr<IDataPropertyValue>*).
class CDataPropertyValueCreator final : public IDataReaderCallback {
public:
    ITagLookUpTableBase* GetTable(int which) override;
    void OnElement(IDataReader& reader, int32_t tag) override;
};

// Hexadecimal text as the values write and read it.
std::string FormatHex(uint64_t value);
uint64_t ParseHex(std::string_view text);
