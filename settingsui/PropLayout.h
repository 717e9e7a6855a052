#pragma once
// The "Layout" page of the options sheet: modality by modality ("Settings
// for:"), how a study is laid out when it opens: the image layout code, the
// automatic series handling (find localizers, split series, split length),
// the size of report figures, BI-RADS in the report panel and the layout
// template (a stored layout, "+" or "-" before its name for the layout
// manager shown or not, "*" for a modality that follows Default); for the
// whole viewer the automatic loading of localizers and the hanging-protocol
// assistant. Every modality but Default may follow Default.
//
// The page edits working copies of the tables and writes them into the
// record at OK; the rule learning goes into the record too, and only when
// the box was changed (a learning of 2, "apply only", survives an untouched
// OK). "Reset rules" asks its question and deletes at once on the answer.
// Greyed, because nothing in the viewer acts on them: "Sort series",
// "Apply existing rules", the navigation bar and the custom grid of
// "Custom:".

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "settingsui/PropSheet.h"

class CPropLayout final : public CPropPage {
public:
    static constexpr int kTemplateId = 702;
    static constexpr uint32_t kBit = 0x4;
    enum EControl : int {
        kModality = 3141, kFindLocalizers = 3032, kSplitSeries = 3033, kSortSeries = 3034, kSplitLength = 3088,
        kDefaultSize = 3152, kSize = 3092, kDefaultReport = 3359, kBiRads = 3031, kDefaultNavigation = 5344,
        kNavigation = 5343, kDefaultLayout = 3150, kLayout = 3070, kColumns = 1110, kRows = 1111,
        kDefaultTemplate = 3360, kTemplate = 3361, kLayoutManager = 3362, kAutoLoad = 3388, kLearning = 3375,
        kApplyRules = 3726, kResetRules = 3376,
    };
    static constexpr int kModalities = 55;
    // The layout codes of the image layout list, in its order.
    static const std::array<int, 11> kLayoutCodes;
    // The row of a code in the image layout list, -1 when absent.
    static int LayoutRow(int code);

    struct SServices {
        // The names of the stored layouts (the template list).
        std::function<std::vector<std::string>()> layoutNames;
        // The reset question for a modality (0: Default); deletes what it
        // was answered. Its answer: 0 all, the index, -1 none.
        std::function<int(int modality)> resetRules;
    };
    explicit CPropLayout(SServices services = {});

    // The template list of these names: an empty first item, then every name
    // trimmed, empty ones left out, a blank before a name that does not start
    // with "~", "*" or "#", sorted.
    static std::vector<std::string> TemplateItems(const std::vector<std::string>& names);
    // The item of a template text in that list (compared as the list's
    // items, without regard to case); 0 when not found.
    static int TemplateItem(const std::vector<std::string>& items, const std::string& text);

    void OnAdded() override;
    void OnInitPage() override;
    bool StoreValues() override;
    void OnResetAll() override;
    void OnCheckClicked(int id) override;
    void OnListChoice(int id) override;
    void OnCommand(int id) override;
    void OnNumberChanged(int id) override;
    void OnEditFocusLost(int id) override;

private:
    using Table = std::array<int32_t, kModalities>;
    size_t E() const { return static_cast<size_t>(m_entry); }
    bool OnDefault() const { return m_entry == 0; }
    void LoadModality(int entry);
    void SetLayoutFollowsDefault(bool follows);
    void SetTemplateFollowsDefault(bool follows);
    void ReadControls();
    void Commit(bool withBiRads);
    void ChooseLayoutCode(int row);
    void ShowValues();
    void UpdateReportPanel();
    void UpdateTriStates();
    void UpdateFigureSize();
    void UpdateTemplate();
    void UpdateImageLayout();
    void FillTemplates();

    SServices m_services;
    Table m_grid{}, m_split{}, m_figure{}, m_biRads{}, m_find{}, m_splitSeries{};
    std::array<std::string, kModalities> m_templates;
    std::vector<std::string> m_items;  // the template list
    int m_entry = 0, m_start = 0;
    int m_layoutCode = 1;
    bool m_autoLoad = true, m_learningAtStart = false;
    bool m_layoutFollows = false, m_sizeFollows = false, m_templateFollows = false, m_biRadsFollows = false;
    int m_row = -1;  // the image layout row, -1 none
    int32_t m_size = 256, m_splitLength = 0;
    bool m_biRadsShown = false, m_manager = true, m_noTemplate = true, m_learningOff = true;
    std::string m_templateText;
    bool m_changing = false;
};
