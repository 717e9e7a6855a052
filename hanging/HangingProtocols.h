#pragma once
// CHangingProtocols: the viewer's stored layouts and layout rules, and the
// choice of a layout when a study opens. The layouts come from the setting
// "HangingProtocol/Layouts" (default layer, then the user's), with the four
// built-in layouts when the list is empty; the rules come from
// "HangingProtocol/Rules" right after the layouts. Both are read with every
// profile the application loads (the built-in one, the server's after sign-in). Applying a layout is the program's: it gets
// the layout's name and text through the apply hook.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hanging/ClusterNodes.h"
#include "hanging/HPManager.h"
#include "hanging/LayoutRules.h"
#include "hanging/StudyPattern.h"

class CPropertyManager;
class IPropertyManager;
class CSeriesDescriptorMatcher;

// The hanging protocols as the application object sees them.
class IHangingProtocols {
public:
    virtual ~IHangingProtocols() = default;
    virtual void LoadLayouts(CPropertyManager& tree) = 0;
    // The layout list as the XML value "HangingProtocol/Layouts"; false
    // when there is nothing to write.
    virtual bool WriteLayouts(std::string& xml) { (void)xml; return false; }
    // The layout for the study being opened; empty when none is named.
    virtual std::string ChooseLayoutForDocument() { return {}; }
    // Applies a stored or built-in layout; false when there is none of that
    // name (the grid is then reset to one empty screen).
    virtual bool SetHangingProtocol(const std::string& name) { (void)name; return false; }
};

// The rule context as plain hooks the program fills.
struct SRuleContextHooks final : IRuleContext {
    std::vector<CDcvStudy*> GetStudies() const override { return studies ? studies() : std::vector<CDcvStudy*>{}; }
    int GetCurrentModalityIndex() const override { return modality ? modality() : 0; }
    int GetMonitorCount() const override { return monitors ? monitors() : 0; }
    bool GetFirstMonitorRect(RECT& rect) const override { return firstMonitor && firstMonitor(rect); }

    std::function<std::vector<CDcvStudy*>()> studies;
    std::function<int()> modality;
    std::function<int()> monitors;
    std::function<bool(RECT&)> firstMonitor;
};

// "HangingProtocol/HangingProtocolLearning": on when it is 1 (the learning
// step runs), enabled when it exists and is not 0 (the rules choose).
bool IsHPLearningOn(IPropertyManager& settings);
bool IsHPLearningEnabled(IPropertyManager& settings);

// The built-in layouts in their order: "~ Smart Grid", "~ MG implant
// default", "~ MG screening protocol", "~ MG Comparision".
std::vector<SLayoutEntry> BuiltinLayouts();

class CHangingProtocols final : public IHangingProtocols {
public:
    CHangingProtocols();
    ~CHangingProtocols() override;

    void LoadLayouts(CPropertyManager& tree) override;
    bool WriteLayouts(std::string& xml) override;
    std::string ChooseLayoutForDocument() override;
    bool SetHangingProtocol(const std::string& name) override;

    // Reads a layout list ("HPs" of "HP" entries) into the list.
    void ReadLayoutList(std::string_view xml, bool fromDefaults);
    // The entry of that name (case-insensitive); null when there is none.
    const SLayoutEntry* FindLayout(std::string_view name) const;
    // The text of a stored layout (exact name), else of the built-in of that name.
    std::string GetLayoutDataOrBuiltin(const std::string& name) const;
    const std::vector<SLayoutEntry>& Layouts() const { return m_manager.Entries(); }
    // The layout list with its rows (the toolbar's drop list, the list window).
    CHPManager& Manager() { return m_manager; }

    SRuleContextHooks& Context() { return m_context; }
    CCompRuleCollection& Rules() { return m_rules; }
    const CPropertyRuleCollection& Properties() const { return m_properties; }

    // The program's application of a layout: its name and text.
    std::function<bool(const std::string& name, const std::string& text)> apply;
    // Around every SetHangingProtocol, an empty or unknown name included:
    // the program holds the image work (no image task runs against cells
    // being rebuilt) and closes what stands over the old grid; every begin
    // has its end.
    std::function<void()> beginApply;
    std::function<void()> endApply;
    // An empty or unknown name (or no open document): the grid goes back to
    // one empty screen named "1" and names no layout.
    std::function<void()> resetGrid;
    // The current modality's default layout name ("Settings/TemplateName").
    std::function<std::string()> modalityDefaultLayout;
    // Whether "HangingProtocol/HangingProtocolLearning" is on.
    std::function<bool()> learningOn;
    // The state of the document being opened: with learning on and nothing
    // else named, the smart grid is chosen for state 1 (the prefetch
    // document) only.
    std::function<int()> documentState;
    static constexpr int kSmartGridState = 1;
    // The name of the layout the grid shows now (empty: none or changed by hand).
    std::string currentLayout;
    // The series-description matcher, given the profile's keyword text
    // ("Server/series_description_keywords") at every load; none: not loaded.
    CSeriesDescriptorMatcher* matcher = nullptr;
    // What learning has learned ("HangingProtocol/Clusters"), read after the
    // rules at every load; a faulty text leaves it empty.
    CClusterNodeList& Clusters() { return m_clusters; }
    // The opened study as learning describes it, with its keyword lists
    // (built-in words, the profile's "Server/fieldValues/BodyParts" and
    // "Server/fieldValues/StudyDescKeywords", or the files "bodyparts.txt"
    // and "studydesc.txt" of keywordFolder), set at every load.
    CStudyPattern& Pattern() { return m_pattern; }
    std::filesystem::path keywordFolder;

    // One learning step for the layout the user kept (`pending`, else the
    // current one): the study's pattern is filed in the clusters; when the
    // roots changed the learned rules replace the rule collection and are
    // saved, when the clusters changed they are saved. False when nothing
    // could be captured.
    bool LearnLayout(const std::string& pending, IPropertyManager& settings);

private:
    SRuleContextHooks m_context;
    CPropertyRuleCollection m_properties{m_context};
    CCompRuleCollection m_rules{m_properties};
    CHPManager m_manager;
    CClusterNodeList m_clusters;
    CStudyPattern m_pattern;
    bool m_applying = false;
};
