#include "hanging/HangingProtocols.h"

#include <algorithm>

#include "Resources.h"
#include "dicom/SeriesDescriptorMatcher.h"
#include "settings/DataStream.h"
#include "settings/LogWriter.h"
#include "settings/ModalityTable.h"
#include "settings/PropertyManager.h"
#include "settings/TagLookUpTable.h"
#include "settings/TextCase.h"
#include "settings/TextHelpers.h"
#include "settings/XMLDataReader.h"
#include "settings/XMLDataWriter.h"

namespace {

constexpr const char* kLayoutsSetting = "HangingProtocol/Layouts";
constexpr const char* kKeywordsSetting = "Server/series_description_keywords";
constexpr const char* kClustersSetting = "HangingProtocol/Clusters";
constexpr const char* kSmartGrid = "~ Smart Grid";
// A layout text longer than this is not a layout a user made: it is refused.
constexpr size_t kMaxLayoutText = 4 << 20;

enum : int32_t { kHPs = 1, kHP = 2, kName = 3, kState = 4, kModality = 5, kHidden = 6, kVersion = 7, kData = 8, kHead = 9 };

SStringTagLookUpTable& ListTable() {
    static SStringTagLookUpTable table{{kHPs, "HPs"},         {kHP, "HP"},         {kName, "Name"},
                                       {kState, "State"},     {kModality, "Modality"}, {kHidden, "Hidden"},
                                       {kVersion, "Version"}, {kData, "Data"},     {kHead, "Head"}};
    return table;
}

// Reads "HPs" into entries; an entry is kept when it has a name and a text
// (or, from the user, hides a default of its name).
class CListReader final : public IDataReaderCallback {
public:
    CListReader(std::vector<SLayoutEntry>& list, bool fromDefaults) : m_list(list), m_fromDefaults(fromDefaults) {}
    ITagLookUpTableBase* GetTable(int) override { return &ListTable(); }
    void OnElement(IDataReader& reader, int32_t tag) override {
        switch (tag) {
        case kHP: {
            if (m_entry) break;  // an entry inside an entry is skipped
            SLayoutEntry entry;
            entry.fromDefaults = m_fromDefaults;
            m_entry = &entry;
            reader.ReadChildren(this);
            m_entry = nullptr;
            Take(std::move(entry));
            break;
        }
        case kName:
            if (m_entry) {
                std::string name;
                if (WideToUtf8(reader.ReadWideTextToken(), name)) m_entry->name = name;
            }
            break;
        case kState:
            if (m_entry) m_entry->state = reader.ReadTextToken();
            break;
        case kModality:
            if (m_entry)
                for (const std::string& name : SplitAtDelimiters(reader.ReadTextToken(), ","))
                    if (const eModalityID id = FindModalityId(name); id != 0) {
                        const std::string code = ModalityName(id);
                        if (std::find(m_entry->modalities.begin(), m_entry->modalities.end(), code) ==
                            m_entry->modalities.end())
                            m_entry->modalities.push_back(code);
                    }
            break;
        case kHidden:
            if (m_entry) m_entry->hidden = true;
            break;
        case kVersion:
        case kData: break;
        default: reader.ReadChildren(this); break;
        }
    }

private:
    void Take(SLayoutEntry entry) {
        if (entry.name.empty() || entry.state.size() > kMaxLayoutText) return;
        for (SLayoutEntry& old : m_list)
            if (EqualNoCase(old.name, entry.name)) {
                if (entry.state.empty()) {
                    old.hidden = entry.hidden;
                } else {
                    old = std::move(entry);
                }
                return;
            }
        if (!entry.state.empty()) m_list.push_back(std::move(entry));
    }

    std::vector<SLayoutEntry>& m_list;
    bool m_fromDefaults;
    SLayoutEntry* m_entry = nullptr;
};

class CListWriter final : public IDataWriterCallback {
public:
    explicit CListWriter(const std::vector<SLayoutEntry>& list) : m_list(list) {}
    ITagLookUpTableBase* GetTable(int) override { return &ListTable(); }
    void Write(IDataWriter& writer) override {
        writer.BeginElement(kHPs);
        for (const SLayoutEntry& entry : m_list) {
            if (entry.name.empty() || (entry.fromDefaults && !entry.hidden)) continue;
            writer.BeginElement(kHP);
            writer.BeginElement(kName);
            std::u16string wide;
            if (!Utf8ToWide(entry.name, wide)) wide.assign(entry.name.begin(), entry.name.end());
            writer.WriteWideText(wide);
            writer.EndElement();
            if (entry.fromDefaults) {
                writer.BeginElement(kHidden);
                writer.EndElement();
            } else {
                if (!entry.modalities.empty()) {
                    std::string joined;
                    for (const std::string& m : entry.modalities) joined += (joined.empty() ? "" : ",") + m;
                    writer.BeginElement(kModality);
                    writer.WriteText(joined);
                    writer.EndElement();
                }
                writer.BeginElement(kState);
                writer.WriteText(entry.state);
                writer.EndElement();
            }
            writer.EndElement();
        }
        writer.EndElement();
    }

private:
    const std::vector<SLayoutEntry>& m_list;
};

}  // namespace

std::vector<SLayoutEntry> BuiltinLayouts() {
    std::vector<SLayoutEntry> list;
    std::string_view text = BuiltinLayoutsResource();
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.substr(0, 3) == "@@ ") {
            list.push_back(SLayoutEntry{std::string(line.substr(3)), {}, {}, true, false});
        } else if (!list.empty() && list.back().state.empty()) {
            list.back().state = std::string(line);
        }
    }
    return list;
}

CHangingProtocols::CHangingProtocols() = default;

void CHangingProtocols::ReadLayoutList(std::string_view xml, bool fromDefaults) {
    if (xml.empty()) return;
    CListReader callback(m_layouts, fromDefaults);
    CXMLDataReader reader(xml);
    reader.ReadElement(&callback);
}

void CHangingProtocols::LoadLayouts(CPropertyManager& tree) {
    m_layouts.clear();
    std::string defaults, user;
    if (!tree.GetXML(kLayoutsSetting, defaults, true)) defaults.clear();
    if (!tree.GetXML(kLayoutsSetting, user, false) || user == defaults) user.clear();
    ReadLayoutList(defaults, true);
    ReadLayoutList(user, false);
    if (m_layouts.empty()) m_layouts = BuiltinLayouts();
    // The rules come right after the layouts they name.
    m_rules.Load(tree);
    std::string clusters;
    if (!tree.GetString(kClustersSetting, clusters, false)) clusters.clear();
    m_clusters.Load(clusters);
    // The profile's keyword model (empty: the built-in one) for the series
    // the layouts place.
    if (matcher) {
        std::string keywords;
        if (!tree.GetXML(kKeywordsSetting, keywords, false)) keywords.clear();
        matcher->LoadKeywords(keywords);
    }
}

bool CHangingProtocols::WriteLayouts(std::string& xml) {
    bool any = false;
    for (const SLayoutEntry& entry : m_layouts) any = any || !entry.fromDefaults || entry.hidden;
    if (!any) return false;
    CListWriter callback(m_layouts);
    CXMLDataWriter writer;
    writer.WriteObject(callback);
    xml = writer.GetText();
    return true;
}

const SLayoutEntry* CHangingProtocols::FindLayout(std::string_view name) const {
    for (const SLayoutEntry& entry : m_layouts)
        if (!entry.hidden && EqualNoCase(entry.name, name)) return &entry;
    return nullptr;
}

std::string CHangingProtocols::GetLayoutDataOrBuiltin(const std::string& name) const {
    for (const SLayoutEntry& entry : m_layouts)
        if (entry.name == name && !entry.state.empty()) return entry.state;
    for (const SLayoutEntry& entry : BuiltinLayouts())
        if (entry.name == name) return entry.state;
    return {};
}

std::string CHangingProtocols::ChooseLayoutForDocument() {
    const bool learning = learningOn && learningOn();
    if (learning) {
        std::string named;
        if (m_rules.FindLayout(named))
            if (const SLayoutEntry* entry = FindLayout(named)) return entry->name;
    }
    const std::string fallback = modalityDefaultLayout ? modalityDefaultLayout() : std::string();
    if (!fallback.empty())
        if (const SLayoutEntry* entry = FindLayout(fallback)) return entry->name;
    if (learning && documentState && documentState() == kSmartGridState)
        if (const SLayoutEntry* entry = FindLayout(kSmartGrid)) return entry->name;
    return {};
}

bool CHangingProtocols::SetHangingProtocol(const std::string& name) {
    // A nested application (the layout's own commands) does nothing.
    if (m_applying || name.empty() || !apply) return false;
    const std::string text = GetLayoutDataOrBuiltin(name);
    if (text.empty()) return false;
    m_applying = true;
    const bool applied = apply(name, text);
    m_applying = false;
    if (applied) currentLayout = name;
    LogPerfEvent(("SetHangingProtocol(" + name + "): " + (applied ? "applied" : "not applied")).c_str());
    return applied;
}
