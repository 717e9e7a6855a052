/*
 * Keeps the presets of one container in list order and merges added and stored presets by exact
 * name. A position given to callers is the address of a preset object, which the methods taking
 * one look up again with Find. Reading goes through OnElement, which nested elements reach again
 * by ReadChildren; it fills the preset in m_reading and passes it, once complete, to
 * AddStoredPreset. Write produces the same element numbers and leaves out the presets that code
 * rebuilds. AddPreset and RemovePreset end in NotifyPresetListChanged, while reading stored
 * presets does not.
 */
#include "imaging/PresetContainer.h"

#include <algorithm>

#include "imaging/GeneratorStore.h"
#include "imaging/GenericCurve.h"
#include "imaging/ProcessingTags.h"
#include "platform/CodePage.h"
#include "settings/TextHelpers.h"

namespace {

std::u16string Wide(const std::string& text) {
    std::u16string out;
    Utf8ToUtf16(text, out);
    return out;
}

std::string ReadUtf8(IDataReader& reader) {
    // Names are read as wide text: going through the narrow text and a code
    // page would mangle every character outside it.
    std::string out;
    Utf16ToUtf8(reader.ReadWideTextToken(), out);
    return out;
}

}  // namespace

CPresetContainer::CPresetContainer(std::string name, std::string key, std::string description)
    : m_description(std::move(description)), m_name(std::move(name)), m_key(std::move(key)) {}

CPresetContainer::~CPresetContainer() = default;

// Compares addresses only and never looks behind position, so null or an address that is not in
// the list gives end().
std::list<std::unique_ptr<SPresetImageProcessingData>>::iterator CPresetContainer::Find(PresetPosition position) {
    return std::find_if(m_presets.begin(), m_presets.end(), [&](const auto& p) { return p.get() == position; });
}

std::list<std::unique_ptr<SPresetImageProcessingData>>::const_iterator CPresetContainer::Find(
    PresetPosition position) const {
    return std::find_if(m_presets.begin(), m_presets.end(), [&](const auto& p) { return p.get() == position; });
}

// A user preset of the same name is replaced in its own list slot, which keeps the order;
// otherwise the new one goes to the end.
bool CPresetContainer::AddPreset(std::unique_ptr<SPresetImageProcessingData>& preset) {
    if (!preset || preset->filters.empty()) return false;
    // Taken before the move: preset is null once the list owns the object, but owner is still to
    // be set.
    SPresetImageProcessingData* added = preset.get();
    bool replaced = false;
    for (auto& entry : m_presets) {
        if (entry->name != added->name) continue;
        if (entry->factoryState == kUserPreset) {
            // The default moves on to the new object before the assignment below destroys the one
            // it points to.
            if (m_defaultPreset == entry.get()) m_defaultPreset = added;
            entry = std::move(preset);
            replaced = true;
            break;
        }
        entry->factoryState = kFactoryPresetHidden;  // a user preset of the same name hides it
    }
    if (!replaced) m_presets.push_back(std::move(preset));
    added->owner = this;
    NotifyPresetListChanged();
    return true;
}

void CPresetContainer::RestorePreset(PresetPosition position) {
    auto it = Find(position);
    if (it != m_presets.end() && (*it)->factoryState == kFactoryPresetHidden) (*it)->factoryState = kFactoryPresetShown;
}

PresetPosition CPresetContainer::GetPresetPosition(int32_t index) const {
    if (index < 0 || index >= GetPresetCount()) return nullptr;
    auto it = m_presets.begin();
    std::advance(it, index);
    return it->get();
}

PresetPosition CPresetContainer::GetNextPosition(PresetPosition position) const {
    auto it = Find(position);
    // The iterator is advanced only if position was found, so an unknown position ends a walk with
    // null just as the last entry does.
    if (it == m_presets.end() || ++it == m_presets.end()) return nullptr;
    return it->get();
}

const std::string* CPresetContainer::GetPresetNameAt(PresetPosition position) const {
    auto it = Find(position);
    return it == m_presets.end() ? nullptr : &(*it)->name;
}

SPresetImageProcessingData* CPresetContainer::GetPresetAt(PresetPosition position) const {
    auto it = Find(position);
    return it == m_presets.end() ? nullptr : it->get();
}

void CPresetContainer::RemovePreset(PresetPosition position) {
    auto it = Find(position);
    if (it == m_presets.end()) return;
    // A user preset is destroyed, and the default pointer is cleared first so that it never
    // dangles. A factory preset is only marked hidden, because code would build it again; Write
    // stores that mark.
    if ((*it)->factoryState == kUserPreset) {
        if (m_defaultPreset == it->get()) m_defaultPreset = nullptr;
        m_presets.erase(it);
    } else {
        (*it)->factoryState = kFactoryPresetHidden;
    }
    NotifyPresetListChanged();
}

ITagLookUpTableBase* CPresetContainer::GetTable(int) { return &ProcessingTags().preset; }

// Expects a preset whose child elements have all been read, since its name, state and filters
// together decide whether it is added, replaces another or only hides one.
void CPresetContainer::AddStoredPreset(std::unique_ptr<SPresetImageProcessingData> preset) {
    auto sameName = std::find_if(m_presets.begin(), m_presets.end(),
                                 [&](const auto& p) { return p->name == preset->name; });
    if (preset->filters.empty()) {
        // A stored hidden factory preset carries no filters: it hides the
        // factory preset of its name again, so a preset the user removed
        // stays removed after a restart.
        if (preset->factoryState == kFactoryPresetHidden)
            for (auto& entry : m_presets)
                if (entry->name == preset->name && entry->factoryState == kFactoryPresetShown)
                    entry->factoryState = kFactoryPresetHidden;
        return;
    }
    const bool userFound = sameName != m_presets.end() && (*sameName)->factoryState == kUserPreset;
    if (preset->factoryState == kUserPreset) {
        preset->owner = this;
        if (userFound) {
            // As in AddPreset, the default must leave the old object before the assignment
            // destroys it.
            if (m_defaultPreset == sameName->get()) m_defaultPreset = preset.get();
            *sameName = std::move(preset);
        } else {
            m_presets.push_back(std::move(preset));
        }
    } else if (userFound) {
        (*sameName)->factoryState = preset->factoryState;
    }
}

void CPresetContainer::OnElement(IDataReader& reader, int32_t tag) {
    // Null outside a preset element, so elements 3 to 9 met there change nothing.
    SPresetImageProcessingData* current = m_reading;
    switch (tag) {
        case 1:
            reader.ReadChildren(this);
            break;
        case 2: {
            auto preset = std::make_unique<SPresetImageProcessingData>();
            preset->owner = this;
            m_reading = preset.get();
            reader.ReadChildren(this);
            // Restored before merging, so that elements following this preset are not written into
            // an object the list may already own or have dropped.
            m_reading = current;
            AddStoredPreset(std::move(preset));
            break;
        }
        case 3:
            // Stored presets come from the server's profile: the same names
            // the save window lets a user type, and no longer.
            if (current) {
                current->name = ReadUtf8(reader);
                FilterName(current->name);
                // Cut last, so the limit holds for whatever text FilterName leaves.
                CapPresetText(current->name, kMaxPresetNameLength);
            }
            break;
        case 4:
            if (current) {
                current->description = ReadUtf8(reader);
                CapPresetText(current->description, kMaxPresetDescriptionLength);
            }
            break;
        case 5:
            if (current) current->factoryState = reader.ReadInt32();
            break;
        case 6:
            if (current) {
                const int32_t code = reader.ReadInt32();
                // A zero is dropped: codes 0 and 5 give a list with just 5, and a lone 0 leaves
                // the list empty, which stands for every modality.
                if (code != 0) current->modalities.push_back(code);
            }
            break;
        case 7:
            if (current) {
                // The empty entry goes in first because elements 8 and 9 fill filters.back(). If
                // no generator or data came of it, it is taken out again: of two filters with one
                // unknown key, one remains.
                current->filters.push_back(std::make_unique<SPresetIPFilterData>());
                reader.ReadChildren(this);
                if (!current->filters.back()->generator || !current->filters.back()->data) current->filters.pop_back();
            }
            break;
        case 8:
            if (current && !current->filters.empty()) {
                SPresetIPFilterData& entry = *current->filters.back();
                IIPGeneratorStore* store = TheGeneratorStore();
                entry.generator = store ? store->FindGenerator(ReadUtf8(reader)) : nullptr;
                entry.data = entry.generator ? entry.generator->CreateDefaultData() : nullptr;
            }
            break;
        case 9:
            // Relies on element 8 having come first, since that creates the default data which
            // this element then overwrites.
            if (current && !current->filters.empty() && current->filters.back()->data)
                reader.ReadElement(current->filters.back()->data.Get());
            break;
        default:
            break;
    }
}

void CPresetContainer::Write(IDataWriter& writer) {
    writer.BeginElement(1);
    for (auto& preset : m_presets) {
        if (preset->factoryState == kFactoryPresetShown) continue;  // rebuilt by code
        writer.BeginElement(2);
        writer.BeginElement(3);
        writer.WriteWideText(Wide(preset->name));
        writer.EndElement();
        writer.BeginElement(4);
        writer.WriteWideText(Wide(preset->description));
        writer.EndElement();
        writer.BeginElement(5);
        writer.WriteUInt32(static_cast<uint32_t>(preset->factoryState));
        writer.EndElement();
        // A hidden factory preset is stored without filters, and that is how AddStoredPreset
        // recognises it as a mark and not as a preset to add.
        if (preset->factoryState == kUserPreset) {
            for (int32_t code : preset->modalities) {
                writer.BeginElement(6);
                writer.WriteUInt32(static_cast<uint32_t>(code));
                writer.EndElement();
            }
            for (auto& filter : preset->filters) {
                writer.BeginElement(7);
                // The generator key must precede the data, because reading needs the generator to
                // create the object the data goes into.
                writer.BeginElement(8);
                if (filter->generator) writer.WriteWideText(Wide(filter->generator->GetKey()));
                writer.EndElement();
                writer.BeginElement(9);
                if (filter->data) writer.WriteObject(*filter->data);
                writer.EndElement();
                writer.EndElement();
            }
        }
        writer.EndElement();
    }
    writer.EndElement();
}

// The key is fixed whatever name is passed, so stored presets are found again under a translated
// name.
CCustomPresetContainer::CCustomPresetContainer(std::string name, std::string description)
    : CPresetContainer(std::move(name), "Compound", std::move(description)) {}

void CapPresetText(std::string& text, size_t limit) {
    if (text.size() <= limit) return;
    // text[end] is the first byte to be cut, and it exists because the text is longer than limit.
    // With limit 64 and a two-byte character at bytes 63 and 64, byte 64 is a continuation byte,
    // so end steps back to 63 and the whole character goes.
    size_t end = limit;
    // Never inside a UTF-8 character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
}
