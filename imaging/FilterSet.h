#pragma once
// One image-enhancement filter (a generator with its parameter values) and the
// ordered, shareable filter set of a processed copy. A filter is never changed
// once it is in a set: an edit replaces it by a new object with the same id,
// because running work holds its own references to the filters it started with.

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/ProcessingValues.h"
#include "settings/InputData.h"

class IImageProcessingGeneratorData;
struct SPresetImageProcessingData;

// Data ids of the observable values of a filter set.
enum : uint32_t {
    kFilterSetPresetId = 1402,
    kFilterSetChangeId = 1801,
};

struct SIPFilterData final : public CReferenceCounted, public IDataReaderCallback, public IDataWriterCallback {
    ITagLookUpTableBase* GetTable(int) override;
    void OnElement(IDataReader& reader, int32_t tag) override;
    void Write(IDataWriter& writer) override;

    int32_t id = -1;
    IImageProcessingGeneratorData* generator = nullptr;  // lives as long as the generator store
    CRefPtr<SImageProcessingDataList> parameters;
};

class SIPFilterSetData final : public CReferenceCounted, public IDataReaderCallback, public IDataWriterCallback {
public:
    SIPFilterSetData() = default;
    ITagLookUpTableBase* GetTable(int) override;
    void OnElement(IDataReader& reader, int32_t tag) override;
    void Write(IDataWriter& writer) override;

    // Gives the filter the next id (the first filter of a new set gets 2; ids
    // are never reused) and appends it.
    void AddFilter(SIPFilterData* filter);
    // The index of the filter with this id, or -1.
    int32_t IndexOfId(int32_t id) const;

    // Raised whenever a processed copy using the set has changed it.
    SInputData<int32_t> changeCounter{kFilterSetChangeId, 0};
    // The preset the filters were built from; none when edited by hand.
    SInputData<const SPresetImageProcessingData*> preset{kFilterSetPresetId, nullptr};
    int32_t nextFilterId = 1;
    std::vector<CRefPtr<SIPFilterData>> filters;

private:
    void ReadPresetReference(IDataReader& reader);
    void AppendPresetFilters(const SPresetImageProcessingData& from);
    std::u16string m_readOwner;  // texts of the "Preset" element being read
    std::u16string m_readName;
};
