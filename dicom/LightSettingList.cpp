/*
 * Reads and writes named window settings as XML and merges two such lists. Reader and writer share
 * the tags of ListTags. OnElement descends through ReadChildren: a setting element appends an
 * entry, and the name, window and level inside it fill the last one. ReadLightSettingList
 * afterwards drops entries that cannot serve as presets.
 */
#include "dicom/LightSettingList.h"

#include <algorithm>
#include <cmath>

#include "settings/TagLookUpTable.h"
#include "settings/TextCase.h"
#include "settings/TextHelpers.h"
#include "settings/XMLDataReader.h"
#include "settings/XMLDataWriter.h"

namespace {

// These numbers tie the names in ListTags to the cases of OnElement and the BeginElement calls, so
// a new element needs an entry in both places.
enum : int32_t { kList = 1, kSetting = 2, kName = 3, kWindow = 4, kLevel = 5 };

SStringTagLookUpTable ListTags() {
    return SStringTagLookUpTable{{kList, "LSs"}, {kSetting, "LS"}, {kName, "Name"}, {kWindow, "Window"}, {kLevel, "Level"}};
}

class CLightSettingListReader final : public IDataReaderCallback {
public:
    ITagLookUpTableBase* GetTable(int) override { return &m_tags; }
    void OnElement(IDataReader& reader, int32_t tag) override {
        switch (tag) {
        case kList: reader.ReadChildren(this); break;
        case kSetting:
            // Past the cap the entries are read over, not kept.
            if (m_settings.size() >= kMaxLightSettings) {
                // With `this` instead of null, the children of a skipped entry would overwrite the
                // last one kept.
                reader.ReadChildren(nullptr);
                break;
            }
            m_settings.emplace_back();
            reader.ReadChildren(this);
            break;
        case kName:
            // A wide text; the list keeps names as UTF-8 (an unpaired
            // surrogate makes the name empty: no preset).
            if (!m_settings.empty()) {
                std::string name;
                m_settings.back().name = WideToUtf8(reader.ReadWideTextToken(), name) ? CapName(name) : std::string();
            }
            break;
        case kWindow:
        case kLevel:
            // A window or level ahead of the first setting has no entry to go to, and back() needs
            // one.
            if (!m_settings.empty()) {
                const double value = reader.ReadDouble();
                // A value that is no number leaves the field as it was.
                if (std::isfinite(value)) (tag == kWindow ? m_settings.back().width : m_settings.back().centre) = value;
            }
            break;
        default: reader.ReadChildren(nullptr); break;
        }
    }
    std::vector<CLightSetting> m_settings;

private:
    static std::string CapName(const std::string& name) {
        if (name.size() <= kMaxLightSettingName) return name;
        // name[end] is the first byte cut off. If it continues a two-byte character, the loop
        // steps back once and that character is dropped whole.
        size_t end = kMaxLightSettingName;
        // Not inside a UTF-8 sequence: back to its lead byte.
        while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
        return name.substr(0, end);
    }
    // Kept as a member because GetTable hands out its address.
    SStringTagLookUpTable m_tags = ListTags();
};

class CLightSettingListWriter final : public IDataWriterCallback {
public:
    explicit CLightSettingListWriter(const std::vector<CLightSetting>& list) : m_list(list) {}
    ITagLookUpTableBase* GetTable(int) override { return &m_tags; }
    // Kind and curve are not written: a setting with a curve comes back as a plain window of
    // kFixed. An empty list still yields the list element.
    void Write(IDataWriter& writer) override {
        writer.BeginElement(kList);
        for (const CLightSetting& setting : m_list) {
            // The reader would drop a nameless entry anyway.
            if (setting.name.empty()) continue;
            writer.BeginElement(kSetting);
            writer.BeginElement(kName);
            std::u16string wide;
            if (!Utf8ToWide(setting.name, wide)) wide.assign(setting.name.begin(), setting.name.end());
            writer.WriteWideText(wide);
            writer.EndElement();
            writer.BeginElement(kWindow);
            writer.WriteDouble(setting.width);
            writer.EndElement();
            writer.BeginElement(kLevel);
            writer.WriteDouble(setting.centre);
            writer.EndElement();
            writer.EndElement();
        }
        writer.EndElement();
    }

private:
    // Held by reference, so the list must outlive the writer.
    const std::vector<CLightSetting>& m_list;
    SStringTagLookUpTable m_tags = ListTags();
};

}  // namespace

std::vector<CLightSetting> ReadLightSettingList(std::string_view xml) {
    CLightSettingListReader reader;
    // The list is the document's one element.
    CXMLDataReader xmlReader(xml);
    xmlReader.ReadElement(&reader);
    std::vector<CLightSetting>& settings = reader.m_settings;
    // A window of no width shows nothing: such an entry is no preset.
    settings.erase(std::remove_if(settings.begin(), settings.end(),
                                  [](const CLightSetting& s) {
                                      // Writing !(width > 0) rejects NaN as well as zero and
                                      // negatives. A setting without a window element keeps width
                                      // 0 and goes too, while a missing level just leaves centre
                                      // 0.
                                      return s.name.empty() || !(s.width > 0) || !std::isfinite(s.width) ||
                                             !std::isfinite(s.centre);
                                  }),
                   settings.end());
    // `settings` is a reference to the reader's member, so a plain return would copy the list.
    return std::move(settings);
}

// Names match without regard to case. A match is replaced in place, taking the new spelling, and
// others are appended: Lung, Bone merged with LUNG, Brain gives LUNG, Bone, Brain. If `from`
// repeats a name, its later entry wins.
void MergeLightSettings(std::vector<CLightSetting>& into, const std::vector<CLightSetting>& from) {
    for (const CLightSetting& setting : from) {
        auto same = std::find_if(into.begin(), into.end(),
                                 [&](const CLightSetting& s) { return EqualNoCase(s.name, setting.name); });
        if (same != into.end()) *same = setting;
        else into.push_back(setting);
    }
}

std::string WriteLightSettingList(const std::vector<CLightSetting>& list) {
    CLightSettingListWriter callback(list);
    CXMLDataWriter writer;
    writer.WriteObject(callback);
    return writer.GetText();
}
