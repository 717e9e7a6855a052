/*
 * Creates, compares, copies and persists the parameter values of filters. A description makes a
 * value at its default, and the value keeps a pointer to that description to check what it later
 * reads from storage. The list writes its count followed by each value as an object of its own,
 * and reads them back into values that already exist, so a list must have its shape before it is
 * read.
 */
#include "imaging/ProcessingValues.h"

#include <algorithm>
#include <cmath>

#include "imaging/ProcessingTags.h"

std::unique_ptr<SImageProcessingValueData> SImageProcessingDoubleDescData::CreateValue() const {
    return std::make_unique<SImageProcessingDoubleData>(this, defaultValue);
}

double SImageProcessingDoubleDescData::Clamp(double value) const {
    // Tested first because std::clamp would pass a NaN through, all its comparisons being false.
    // Infinities end at the nearer limit.
    if (std::isnan(value)) return defaultValue;
    return std::clamp(value, minimum, maximum);
}

std::unique_ptr<SImageProcessingValueData> SImageProcessingListDescData::CreateValue() const {
    return std::make_unique<SImageProcessingListData>(this, defaultIndex);
}

ITagLookUpTableBase* SImageProcessingDoubleData::GetTable(int) { return &ProcessingTags().doubleData; }

void SImageProcessingDoubleData::OnElement(IDataReader& reader, int32_t tag) {
    if (tag != 1) return;
    // Stored values come from outside: a weight of 0 or a huge size would make
    // the filter divide by zero or allocate without bound, so they are held
    // within the parameter's range.
    const double stored = reader.ReadDouble();
    // Without a description there is no range to apply, and the stored number is taken as it is.
    value = desc ? desc->Clamp(stored) : stored;
}

void SImageProcessingDoubleData::Write(IDataWriter& writer) {
    writer.BeginElement(1);
    writer.WriteDouble(value);
    writer.EndElement();
}

bool SImageProcessingDoubleData::IsEqual(const SImageProcessingValueData& other) const {
    // The cast gives null for a value of another kind, which makes the two unequal; descriptions
    // are not compared.
    const auto* o = dynamic_cast<const SImageProcessingDoubleData*>(&other);
    return o && o->value == value;
}

std::unique_ptr<SImageProcessingValueData> SImageProcessingDoubleData::Clone() const {
    // The clone shares the description pointer, so the description must outlive both values.
    return std::make_unique<SImageProcessingDoubleData>(desc, value);
}

ITagLookUpTableBase* SImageProcessingListData::GetTable(int) { return &ProcessingTags().listData; }

void SImageProcessingListData::OnElement(IDataReader& reader, int32_t tag) {
    if (tag != 1) return;
    const int32_t stored = reader.ReadInt32();
    // With three entries, 0 to 2 are accepted, while -1 and 3 fall back to the default index.
    // Without a description any index passes, so the next line reads desc only when it is set.
    const bool valid = !desc || (stored >= 0 && static_cast<size_t>(stored) < desc->entries.size());
    index = valid ? stored : desc->defaultIndex;
}

void SImageProcessingListData::Write(IDataWriter& writer) {
    writer.BeginElement(1);
    writer.WriteInt32(index);
    writer.EndElement();
}

bool SImageProcessingListData::IsEqual(const SImageProcessingValueData& other) const {
    const auto* o = dynamic_cast<const SImageProcessingListData*>(&other);
    return o && o->index == index;
}

std::unique_ptr<SImageProcessingValueData> SImageProcessingListData::Clone() const {
    return std::make_unique<SImageProcessingListData>(desc, index);
}

ITagLookUpTableBase* SImageProcessingDataList::GetTable(int) { return &ProcessingTags().dataList; }

void SImageProcessingDataList::OnElement(IDataReader& reader, int32_t tag) {
    if (tag != 1) return;
    // The stored count never adds or removes values: extra stored values are
    // skipped, missing ones keep their defaults.
    const int32_t count = reader.ReadInt32();
    // The sign is tested before the cast, as a negative count would turn into a huge size. A
    // stored count of 5 for three values reads three.
    const size_t n = count > 0 ? std::min(static_cast<size_t>(count), values.size()) : 0;
    // Values are matched by position alone. The loop stops at the first element that cannot be
    // read, leaving the later values as they were.
    for (size_t i = 0; i < n && !reader.AtEnd(); ++i)
        if (!reader.ReadElement(values[i].get())) break;
}

void SImageProcessingDataList::Write(IDataWriter& writer) {
    writer.BeginElement(1);
    // The count goes first because OnElement reads it before the values.
    writer.WriteInt32(static_cast<int32_t>(values.size()));
    for (auto& value : values) writer.WriteObject(*value);
    writer.EndElement();
}

SImageProcessingDataList* SImageProcessingDataList::Clone() const {
    auto* copy = new SImageProcessingDataList;
    copy->values.reserve(values.size());
    // Each value is cloned, so changing a parameter in the copy leaves this list alone.
    for (const auto& value : values) copy->values.push_back(value->Clone());
    return copy;
}

bool SImageProcessingDataList::IsEqual(const SImageProcessingDataList& other) const {
    // Must precede the loop, which indexes both lists with this list's size.
    if (other.values.size() != values.size()) return false;
    for (size_t i = 0; i < values.size(); ++i)
        if (!values[i]->IsEqual(*other.values[i])) return false;
    return true;
}

double SImageProcessingDataList::GetDouble(size_t i, double fallback) const {
    if (i >= values.size()) return fallback;
    // A choice from a list is not a number here: the cast gives null and the caller gets the
    // fallback.
    const auto* d = dynamic_cast<const SImageProcessingDoubleData*>(values[i].get());
    return d && !std::isnan(d->value) ? d->value : fallback;
}

void SImageProcessingDataList::SetDouble(size_t i, double value) {
    if (i >= values.size()) return;
    // Does nothing for a value of another kind; a number is stored as given, without applying the
    // description's range.
    if (auto* d = dynamic_cast<SImageProcessingDoubleData*>(values[i].get())) d->value = value;
}
