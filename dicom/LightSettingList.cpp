#include "dicom/LightSettingList.h"

#include <algorithm>
#include <cmath>

#include "settings/TagLookUpTable.h"
#include "settings/TextCase.h"
#include "settings/XMLDataReader.h"

namespace {

class CLightSettingListReader final : public IDataReaderCallback {
public:
    enum : int32_t { kList = 1, kSetting = 2, kName = 3, kWindow = 4, kLevel = 5 };
    ITagLookUpTableBase* GetTable(int) override { return &m_tags; }
    void OnElement(IDataReader& reader, int32_t tag) override {
        switch (tag) {
        case kList: reader.ReadChildren(this); break;
        case kSetting:
            m_settings.emplace_back();
            reader.ReadChildren(this);
            break;
        case kName:
            if (!m_settings.empty()) m_settings.back().name = reader.ReadTextToken();
            break;
        case kWindow:
        case kLevel:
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
    SStringTagLookUpTable m_tags{{kList, "LSs"}, {kSetting, "LS"}, {kName, "Name"}, {kWindow, "Window"}, {kLevel, "Level"}};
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
                                  [](const CLightSetting& s) { return s.name.empty() || !(s.width > 0); }),
                   settings.end());
    return std::move(settings);
}

void MergeLightSettings(std::vector<CLightSetting>& into, const std::vector<CLightSetting>& from) {
    for (const CLightSetting& setting : from) {
        auto same = std::find_if(into.begin(), into.end(),
                                 [&](const CLightSetting& s) { return EqualNoCase(s.name, setting.name); });
        if (same != into.end()) *same = setting;
        else into.push_back(setting);
    }
}
