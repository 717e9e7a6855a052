/*
 * Loads the stored layouts, rules and learned clusters from the settings, picks a layout name for
 * an opening study and runs its application through the program's hooks. LoadLayouts fills the
 * manager before the rules, which refer to layouts by name. ChooseLayoutForDocument only returns a
 * name; SetHangingProtocol turns a name into layout text, calls the apply hook and then moves the
 * list selection. LearnLayout files the kept layout in the clusters and rebuilds from them the
 * rules that the next choice reads.
 */
#include "hanging/HangingProtocols.h"

#include <algorithm>

#include "Resources.h"
#include "commands/CommandItems.h"
#include "commands/CommandManager.h"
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
constexpr const char* kLearningSetting = "HangingProtocol/HangingProtocolLearning";
constexpr const char* kBodyPartWords = "Server/fieldValues/BodyParts";
constexpr const char* kDescriptionWords = "Server/fieldValues/StudyDescKeywords";
constexpr const char* kSmartGrid = "~ Smart Grid";
// The Hanging Protocol toolbar's drop list of layouts.
constexpr int32_t kLayoutDropList = 1238;

SCommandDropListItem* LayoutDropList() {
    CCommandManager* items = GetCommandManager();
    return items ? dynamic_cast<SCommandDropListItem*>(items->FindItem(kLayoutDropList)) : nullptr;
}

}  // namespace

bool IsHPLearningOn(IPropertyManager& settings) {
    int32_t value = 0;
    return settings.GetInt(kLearningSetting, value, false) && value == 1;
}

// Any stored value but 0 counts here, while IsHPLearningOn wants exactly 1: with 2 this one is
// true and the other false. A setting that cannot be read gives false in both.
bool IsHPLearningEnabled(IPropertyManager& settings) {
    int32_t value = 0;
    return settings.GetInt(kLearningSetting, value, false) && value != 0;
}

// A line "@@ name" opens an entry and the first non-empty line after it becomes its text; further
// lines are passed over because the state is no longer empty. "@@ ~ Smart Grid" thus gives the
// name "~ Smart Grid". Lines ahead of the first mark are dropped.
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

CHangingProtocols::~CHangingProtocols() {
    // The list is a member and goes away with this object. The drop list is cleared only if it
    // still points here, not when another manager's list has taken its place.
    if (SCommandDropListItem* drop = LayoutDropList(); drop && drop->m_list == &m_manager.List()) drop->m_list = nullptr;
}

void CHangingProtocols::ReadLayoutList(std::string_view xml, bool fromDefaults) {
    if (fromDefaults) m_manager.ReadDefaults(xml);
    else m_manager.ReadUser(xml);
    m_manager.RefreshList();
}

void CHangingProtocols::LoadLayouts(CPropertyManager& tree) {
    m_manager.RemoveAll();
    std::string defaults, user;
    if (!tree.GetXML(kLayoutsSetting, defaults, true)) defaults.clear();
    // A user value equal to the defaults counts as none; read as a user list, its entries would be
    // taken for the user's own.
    if (!tree.GetXML(kLayoutsSetting, user, false) || user == defaults) user.clear();
    m_manager.ReadDefaults(defaults);
    // Without a default list the built-in layouts stand in, so that the
    // user's list (its hidden marks too) still merges over them.
    if (m_manager.Entries().empty())
        for (SLayoutEntry& entry : BuiltinLayouts()) m_manager.AddLayout(std::move(entry));
    m_manager.ReadUser(user);
    m_manager.RefreshList();
    // The toolbars made after the first load show the rows in the drop list.
    if (SCommandDropListItem* drop = LayoutDropList()) drop->m_list = &m_manager.List();
    // The rules come right after the layouts they name.
    m_rules.Load(tree);
    std::string clusters;
    if (!tree.GetString(kClustersSetting, clusters, false)) clusters.clear();
    m_clusters.Load(clusters);
    // The words that name a study's body part, for learning.
    std::string bodyParts, descriptionWords;
    if (!tree.GetString(kBodyPartWords, bodyParts, false)) bodyParts.clear();
    if (!tree.GetString(kDescriptionWords, descriptionWords, false)) descriptionWords.clear();
    m_pattern.ResetKeywords();
    LoadHPKeywordLists(m_pattern, bodyParts, descriptionWords, keywordFolder);
    // The profile's keyword model (empty: the built-in one) for the series
    // the layouts place.
    if (matcher) {
        std::string keywords;
        if (!tree.GetXML(kKeywordsSetting, keywords, false)) keywords.clear();
        matcher->LoadKeywords(keywords);
    }
}

bool CHangingProtocols::WriteLayouts(std::string& xml) { return m_manager.Write(xml); }

// Hidden entries are skipped and case is ignored for stored names, but the edited copy needs the
// exact name. The pointer refers into the manager's storage, so use it before the list changes.
const SLayoutEntry* CHangingProtocols::FindLayout(std::string_view name) const {
    for (const SLayoutEntry& entry : m_manager.Entries())
        if (!entry.hidden && EqualNoCase(entry.name, name)) return &entry;
    if (const SLayoutEntry* edited = m_manager.Temporary(); edited && edited->name == name) return edited;
    return nullptr;
}

// Exact names only, hidden entries included. A stored entry with empty text does not end the
// search: the edited copy and then the built-in layout of that name may still supply it.
std::string CHangingProtocols::GetLayoutDataOrBuiltin(const std::string& name) const {
    for (const SLayoutEntry& entry : m_manager.Entries())
        if (entry.name == name && !entry.state.empty()) return entry.state;
    if (const SLayoutEntry* edited = m_manager.Temporary(); edited && edited->name == name) return edited->state;
    for (const SLayoutEntry& entry : BuiltinLayouts())
        if (entry.name == name) return entry.state;
    return {};
}

std::string CHangingProtocols::ChooseLayoutForDocument() {
    const bool learning = learningOn && learningOn();
    if (learning) {
        std::string named;
        const bool found = m_rules.FindLayout(named);
        LogPerfEvent(("layout rules: " + std::to_string(m_rules.Rules().size()) + " tried, " +
                      (found ? "'" + named + "' named" : std::string("none true")))
                         .c_str());
        // The rules stop at their first true one; when it names a layout that is hidden or gone,
        // no later rule is tried and the modality default comes next. The entry's own spelling is
        // returned because SetHangingProtocol looks names up exactly.
        if (found)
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
    if (m_applying || !apply) return false;
    m_applying = true;
    if (beginApply) beginApply();
    const std::string text = name.empty() ? std::string() : GetLayoutDataOrBuiltin(name);
    bool applied = false;
    if (text.empty()) {
        // Nothing of that name: the grid no longer shows what it showed.
        currentLayout.clear();
        m_manager.SelectLayoutByName("");
        if (resetGrid) resetGrid();
    } else {
        // The busy count holds the list selection still while the hook runs. It has to be down
        // again before SelectLayoutByName below, which leaves the selection alone while busy.
        m_manager.BeginBusy();
        applied = apply(name, text);
        m_manager.EndBusy();
    }
    if (endApply) endApply();
    m_applying = false;
    // A layout the hook refuses leaves currentLayout as it was; only an empty or unknown name
    // clears it.
    if (applied) {
        currentLayout = name;
        // The drop list shows what the grid shows now.
        m_manager.SelectLayoutByName(name);
    }
    LogPerfEvent(("SetHangingProtocol(" + name + "): " + (applied ? "applied" : "not applied")).c_str());
    return applied;
}

bool CHangingProtocols::LearnLayout(const std::string& pending, IPropertyManager& settings) {
    std::unique_ptr<CClusterNode> node = m_pattern.CreateCurrentNode(m_properties, pending, currentLayout);
    if (!node) return false;
    bool clustersChanged = false, rootsChanged = false;
    m_clusters.AddObservation(std::move(node), clustersChanged, rootsChanged);
    // Changed roots mean new rules, rebuilt from the clusters and saved at once. Without a change
    // in the roots only the clusters are written, so the two flags are handled apart.
    if (rootsChanged) {
        RebuildLearnedRules(m_rules, m_clusters);
        m_rules.Save(settings);
    }
    if (std::string text; clustersChanged && m_clusters.Save(text)) settings.SetString(kClustersSetting, text, false);
    LogPerfEvent(("learned layout '" + (pending.empty() ? currentLayout : pending) + "': " +
                  std::to_string(m_clusters.Nodes().size()) + " clusters, " + std::to_string(m_rules.Rules().size()) +
                  " rules")
                     .c_str());
    return true;
}
