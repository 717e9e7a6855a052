/*
 * Reads and writes a filter set as nested, numbered elements. The reader calls OnElement for each
 * element, and ReadChildren leads back into the same method for the nested ones. Generators are
 * looked up by key in the generator store; a filter whose generator is not found is dropped. A
 * preset reference that resolves fills the set with copies of the preset's filters, and the
 * filters stored after it are then skipped, so the order of the elements matters.
 */
#include "imaging/FilterSet.h"

#include "imaging/GeneratorStore.h"
#include "imaging/GenericCurve.h"
#include "imaging/PresetContainer.h"
#include "imaging/ProcessingTags.h"
#include "platform/CodePage.h"
#include "settings/LogWriter.h"

namespace {

std::u16string Wide(const std::string& text) {
    std::u16string out;
    Utf8ToUtf16(text, out);
    return out;
}

}  // namespace

ITagLookUpTableBase* SIPFilterData::GetTable(int) { return &ProcessingTags().filter; }

void SIPFilterData::OnElement(IDataReader& reader, int32_t tag) {
    switch (tag) {
        case 1:
            reader.ReadChildren(this);
            break;
        case 2: {
            std::string name;
            Utf16ToUtf8(reader.ReadWideTextToken(), name);
            IIPGeneratorStore* store = TheGeneratorStore();
            if (IImageProcessingGeneratorData* found = store ? store->FindGenerator(name) : nullptr) {
                generator = found;
                // Replaces the list with one made by this generator, ready for element 3 to be
                // read into. With an unknown name both members stay as they were, and the filter
                // set tests them afterwards.
                parameters = found->CreateDefaultData();
            }
            break;
        }
        case 3:
            // A "Data" ahead of "Name" has no list to go into and is lost.
            if (parameters) reader.ReadElement(parameters.Get());
            break;
        default:
            break;
    }
}

void SIPFilterData::Write(IDataWriter& writer) {
    writer.BeginElement(1);
    // The name has to precede the data, because reading needs the generator before it has a list
    // for the values.
    writer.BeginElement(2);
    if (generator) writer.WriteWideText(Wide(generator->GetKey()));
    writer.EndElement();
    writer.BeginElement(3);
    if (parameters) writer.WriteObject(*parameters);
    writer.EndElement();
    writer.EndElement();
}

ITagLookUpTableBase* SIPFilterSetData::GetTable(int) { return &ProcessingTags().filterSet; }

void SIPFilterSetData::AddFilter(SIPFilterData* filter) {
    filter->id = ++nextFilterId;
    filters.emplace_back(filter);
}

// Position and id are different things: ids start at 2 and may have gaps, so a search is needed.
int32_t SIPFilterSetData::IndexOfId(int32_t id) const {
    for (size_t i = 0; i < filters.size(); ++i)
        if (filters[i]->id == id) return static_cast<int32_t>(i);
    return -1;
}

void SIPFilterSetData::AppendPresetFilters(const SPresetImageProcessingData& from) {
    for (const auto& entry : from.filters) {
        if (!entry->generator || !entry->data) continue;
        auto* filter = new SIPFilterData;
        filter->generator = entry->generator;
        // A clone, so that the set and the preset do not share one value list. The generator
        // itself is shared, and AddFilter assigns the new object an id of this set.
        filter->parameters = CRefPtr<SImageProcessingDataList>(entry->data->Clone());
        AddFilter(filter);
    }
}

void SIPFilterSetData::ReadPresetReference(IDataReader& reader) {
    // Emptied first, so that a reference lacking its owner or name does not pick up the text of an
    // earlier one.
    m_readOwner.clear();
    m_readName.clear();
    // Comes back through OnElement with tags 3 and 4, which fill the two members before the lookup
    // below uses them.
    reader.ReadChildren(this);
    std::string owner, name;
    Utf16ToUtf8(m_readOwner, owner);
    Utf16ToUtf8(m_readName, name);
    // Only generators are searched: a preset of the "Compound" container is
    // not restored by reference, its filters come back through "Data".
    if (IIPGeneratorStore* store = TheGeneratorStore()) {
        if (IImageProcessingGeneratorData* generator = store->FindGenerator(owner)) {
            for (PresetPosition p = generator->GetPresetPosition(0); p; p = generator->GetNextPosition(p)) {
                SPresetImageProcessingData* candidate = generator->GetPresetAt(p);
                // The first preset of this name wins. Without a match the preset stays as it was,
                // and in a new set the stored filters are then read instead.
                if (candidate->name == name) {
                    preset.Set(candidate);
                    break;
                }
            }
        }
    }
    if (const SPresetImageProcessingData* from = preset.Get()) AppendPresetFilters(*from);
}

void SIPFilterSetData::OnElement(IDataReader& reader, int32_t tag) {
    switch (tag) {
        case 1:
            reader.ReadChildren(this);
            break;
        case 2:
            ReadPresetReference(reader);
            break;
        case 3:
            m_readOwner = reader.ReadWideTextToken();
            break;
        case 4:
            m_readName = reader.ReadWideTextToken();
            break;
        case 5: {
            // Write stores the filters beside the reference. For a preset of two filters this
            // keeps the set at two instead of four.
            if (preset.Get()) break;  // the filters came from the preset
            auto* filter = new SIPFilterData;
            AddFilter(filter);
            reader.ReadElement(filter);
            if (!filter->generator || !filter->parameters) {
                // Nothing could process or write such a filter: drop it.
                LogPerfEvent("Image processing: dropped a stored filter of an unknown generator");
                // The id is not given back: if the first stored filter got 2 and is dropped, the
                // next one gets 3 and sits at index 0.
                filters.pop_back();
            }
            break;
        }
        default:
            break;
    }
}

void SIPFilterSetData::Write(IDataWriter& writer) {
    writer.BeginElement(1);
    // Written ahead of the filters, since reading decides at each filter whether a preset has
    // already supplied them. The filters follow in either case, which lets a set be restored when
    // its preset can no longer be found.
    if (const SPresetImageProcessingData* from = preset.Get()) {
        writer.BeginElement(2);
        writer.BeginElement(3);
        if (from->owner) writer.WriteWideText(Wide(from->owner->GetKey()));
        writer.EndElement();
        writer.BeginElement(4);
        writer.WriteWideText(Wide(from->name));
        writer.EndElement();
        writer.EndElement();
    }
    for (auto& filter : filters) {
        // Reading would drop a filter without a generator, so it is not written.
        if (!filter->generator) continue;
        writer.BeginElement(5);
        writer.WriteObject(*filter);
        writer.EndElement();
    }
    writer.EndElement();
}
