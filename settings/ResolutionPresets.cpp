/*
 * Converts the size presets between their XML form and the sorted list the window works on. For
 * reading, the XML parser drives CPresetReader, which collects acceptable sizes in stored order;
 * the list is then sorted and the marked entry looked up again. For writing, CPresetWriter emits
 * the sized entries in list order, using the same tag numbers. An entry without a size is not
 * stored, so reading puts it back at the front.
 */
#include "settings/ResolutionPresets.h"

#include <algorithm>
#include <cstdint>

#include "settings/DataStream.h"
#include "settings/TagLookUpTable.h"
#include "settings/XMLDataReader.h"
#include "settings/XMLDataWriter.h"

namespace {

constexpr int64_t kLargest = kLargestPresetSide;
constexpr size_t kMostPresets = kMostResolutionPresets;

enum : int32_t { kResolutions = 1, kResolution = 2, kWidthTag = 3, kHeightTag = 4, kDefaultTag = 5 };

void AddPresetTags(CTagLookUpTable& table) {
    table.AddTag(kResolutions, "Resolutions");
    table.AddTag(kResolution, "Resolution");
    table.AddTag(kWidthTag, "Width");
    table.AddTag(kHeightTag, "Height");
    table.AddTag(kDefaultTag, "Default");
}

// Reads "Resolutions" / "Resolution" / "Width", "Height", "Default".
class CPresetReader final : public IDataReaderCallback {
public:
    CPresetReader() { AddPresetTags(m_tags); }
    ITagLookUpTableBase* GetTable(int) override { return &m_tags; }
    // m_depth is 0 outside, 1 inside the list and 2 inside one preset. A known tag at the wrong
    // depth breaks out of the switch and is passed over like an unknown one.
    void OnElement(IDataReader& reader, int32_t tag) override {
        switch (tag) {
        case kResolutions:
            if (m_depth != 0) break;
            ++m_depth;
            reader.ReadChildren(this);
            --m_depth;
            return;
        case kResolution:
            if (m_depth != 1) break;
            // Starting from zeros means a preset lacking its width or height fails the range test
            // below instead of inheriting the previous one's.
            m_current = SPreset{};
            ++m_depth;
            reader.ReadChildren(this);
            --m_depth;
            // Checked once the children are read, because width, height and the mark may come in
            // any order. The limit counts accepted presets only.
            if (m_current.width >= 1 && m_current.width <= kLargest && m_current.height >= 1 &&
                m_current.height <= kLargest && presets.size() < kMostPresets)
                presets.push_back(m_current);
            return;
        // The unsigned value is widened to 64 bits, so 4294967295 stays large and is refused
        // rather than turning into -1. A repeated tag overwrites the earlier value.
        case kWidthTag:
        case kHeightTag:
            if (m_depth != 2) break;
            (tag == kWidthTag ? m_current.width : m_current.height) = static_cast<int64_t>(reader.ReadUInt32());
            return;
        case kDefaultTag:
            if (m_depth != 2) break;
            // The tag's presence is the mark; its content is ignored.
            m_current.chosen = true;
            reader.ReadChildren(nullptr);
            return;
        default:
            break;
        }
        reader.ReadChildren(nullptr);
    }
    struct SPreset {
        int64_t width = 0, height = 0;
        bool chosen = false;
    };
    std::vector<SPreset> presets;

private:
    SStringTagLookUpTable m_tags;
    int m_depth = 0;
    SPreset m_current;
};

// Keeps a reference to the caller's list, which must outlive the writer.
class CPresetWriter final : public IDataWriterCallback {
public:
    CPresetWriter(const std::vector<SResolutionPreset>& presets, int chosen) : m_presets(presets), m_chosen(chosen) {
        AddPresetTags(m_tags);
    }
    ITagLookUpTableBase* GetTable(int) override { return &m_tags; }
    void Write(IDataWriter& writer) override {
        writer.BeginElement(kResolutions);
        for (size_t i = 0; i < m_presets.size(); ++i) {
            if (!m_presets[i].hasSize) continue;
            writer.BeginElement(kResolution);
            // The index counts unsized entries too. Choosing 0, the unsized first entry, therefore
            // writes no mark, and reading such a text yields 0 again.
            if (static_cast<int>(i) == m_chosen) {
                writer.BeginElement(kDefaultTag);
                writer.EndElement();
            }
            writer.BeginElement(kWidthTag);
            writer.WriteInt32(m_presets[i].width);
            writer.EndElement();
            writer.BeginElement(kHeightTag);
            writer.WriteInt32(m_presets[i].height);
            writer.EndElement();
            writer.EndElement();
        }
        writer.EndElement();
    }

private:
    const std::vector<SResolutionPreset>& m_presets;
    int m_chosen;
    SStringTagLookUpTable m_tags;
};

}  // namespace

void SortResolutionPresets(std::vector<SResolutionPreset>& presets) {
    std::stable_sort(presets.begin(), presets.end(), [](const SResolutionPreset& a, const SResolutionPreset& b) {
        if (a.hasSize != b.hasSize) return !a.hasSize;
        if (a.width != b.width) return a.width < b.width;
        return a.height < b.height;
    });
}

std::string SResolutionPreset::Text() const {
    return hasSize ? std::to_string(width) + ", " + std::to_string(height) : std::string("DICOM size");
}

std::vector<SResolutionPreset> ReadResolutionPresets(std::string_view xml, int& chosen) {
    std::vector<SResolutionPreset> presets{SResolutionPreset{}};
    CPresetReader reader;
    if (!xml.empty()) {
        CXMLDataReader parser(xml);
        parser.ReadElement(&reader);
    }
    SResolutionPreset marked;
    bool anyMarked = false;
    for (const auto& p : reader.presets) {
        // The reader admitted only sides from 1 to the limit, so narrowing to int loses nothing.
        const SResolutionPreset entry{true, static_cast<int>(p.width), static_cast<int>(p.height)};
        presets.push_back(entry);
        // Remembers the entry itself, as sorting changes its index.
        if (p.chosen) marked = entry, anyMarked = true;
    }
    SortResolutionPresets(presets);
    chosen = 0;
    // With 800 x 600 marked and stored before 640 x 480, sorting puts it last and chosen becomes
    // 2. Among equal sizes the first is taken.
    if (anyMarked)
        chosen = static_cast<int>(std::find(presets.begin(), presets.end(), marked) - presets.begin());
    return presets;
}

std::string WriteResolutionPresets(const std::vector<SResolutionPreset>& presets, int chosen) {
    CPresetWriter object(presets, chosen);
    CXMLDataWriter writer;
    writer.WriteObject(object);
    return writer.GetText();
}

