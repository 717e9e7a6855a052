#pragma once
// Parameters of image-processing filters: the descriptions a generator
// declares (numeric with range and step, or a choice from a list), the value
// objects made from them, and the ordered, counted parameter list of one
// filter. Values point at their descriptions, which live with the generators.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "settings/DataStream.h"
#include "settings/ReferenceCounted.h"

class SImageProcessingValueData;

class SImageProcessingValueDescData {
public:
    SImageProcessingValueDescData(std::string label, std::string description)
        : description(std::move(description)), label(std::move(label)) {}
    virtual ~SImageProcessingValueDescData() = default;
    // A new value at the default; the caller owns it.
    virtual std::unique_ptr<SImageProcessingValueData> CreateValue() const = 0;

    std::string description;
    std::string label;  // ends in a colon
};

class SImageProcessingDoubleDescData final : public SImageProcessingValueDescData {
public:
    SImageProcessingDoubleDescData(std::string label, std::string description, double minimum, double maximum,
                                   double defaultValue, double step)
        : SImageProcessingValueDescData(std::move(label), std::move(description)), minimum(minimum),
          maximum(maximum), defaultValue(defaultValue), step(step) {}
    std::unique_ptr<SImageProcessingValueData> CreateValue() const override;
    // The value held within the range; not-a-number gives the default.
    double Clamp(double value) const;

    double minimum, maximum, defaultValue, step;
};

class SImageProcessingListDescData final : public SImageProcessingValueDescData {
public:
    SImageProcessingListDescData(std::string label, std::string description, std::vector<std::string> entries,
                                 int32_t defaultIndex)
        : SImageProcessingValueDescData(std::move(label), std::move(description)), entries(std::move(entries)),
          defaultIndex(defaultIndex) {}
    std::unique_ptr<SImageProcessingValueData> CreateValue() const override;

    std::vector<std::string> entries;
    int32_t defaultIndex;
};

class SImageProcessingValueData : public IDataReaderCallback, public IDataWriterCallback {
public:
    virtual ~SImageProcessingValueData() = default;
    // Same kind and same value; a NaN equals nothing.
    virtual bool IsEqual(const SImageProcessingValueData& other) const = 0;
    virtual std::unique_ptr<SImageProcessingValueData> Clone() const = 0;
    virtual const SImageProcessingValueDescData* GetDescription() const = 0;
};

class SImageProcessingDoubleData final : public SImageProcessingValueData {
public:
    SImageProcessingDoubleData(const SImageProcessingDoubleDescData* desc, double value) : desc(desc), value(value) {}
    ITagLookUpTableBase* GetTable(int) override;
    void OnElement(IDataReader& reader, int32_t tag) override;
    void Write(IDataWriter& writer) override;
    bool IsEqual(const SImageProcessingValueData& other) const override;
    std::unique_ptr<SImageProcessingValueData> Clone() const override;
    const SImageProcessingValueDescData* GetDescription() const override { return desc; }

    const SImageProcessingDoubleDescData* desc;
    double value;
};

class SImageProcessingListData final : public SImageProcessingValueData {
public:
    SImageProcessingListData(const SImageProcessingListDescData* desc, int32_t index) : desc(desc), index(index) {}
    ITagLookUpTableBase* GetTable(int) override;
    void OnElement(IDataReader& reader, int32_t tag) override;
    void Write(IDataWriter& writer) override;
    bool IsEqual(const SImageProcessingValueData& other) const override;
    std::unique_ptr<SImageProcessingValueData> Clone() const override;
    const SImageProcessingValueDescData* GetDescription() const override { return desc; }

    const SImageProcessingListDescData* desc;
    int32_t index;
};

// The parameter values of one filter, in the order of its generator's
// descriptions. Made only by a generator or by cloning, so its shape always
// matches the generator.
class SImageProcessingDataList final : public CReferenceCounted, public IDataReaderCallback, public IDataWriterCallback {
public:
    ITagLookUpTableBase* GetTable(int) override;
    void OnElement(IDataReader& reader, int32_t tag) override;
    void Write(IDataWriter& writer) override;

    // A new list (count 0) holding a clone of every value.
    SImageProcessingDataList* Clone() const;
    bool IsEqual(const SImageProcessingDataList& other) const;

    size_t Count() const { return values.size(); }
    // The number at index i; fallback when it is missing or not a number.
    double GetDouble(size_t i, double fallback = 0.0) const;
    void SetDouble(size_t i, double value);

    std::vector<std::unique_ptr<SImageProcessingValueData>> values;
};
