#pragma once
// The layout rules as the user looks after them: the rule list (" Rules",
// 743) with the readable form of the chosen rule, new, edit, delete, delete
// all and reordering; the rule editor (" Rule editor", 742) with name,
// condition and layout, checked on OK (the last failing check's message
// wins: layout, condition, name). Every change is saved at once through the
// save hook; the list acts on the chosen row, so two rules of one name are
// never confused.
#include <functional>
#include <string>
#include <vector>

#include "app/dialogs/QVDialog.h"

class CCompRuleCollection;
class CComposedRule;
class IMessageBox;

class CRuleEditor final : public CQVDialog {
public:
    static constexpr int kTemplate = 742, kName = 3363, kCondition = 3364, kLayout = 3365;

    // The rule edited (none: OK just closes) and the known layout names.
    CRuleEditor(CComposedRule* rule, std::vector<std::string> layouts, IMessageBox& box,
                      IToolbarMetrics* metrics, HWND parent);

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    CComposedRule* m_rule;
    std::vector<std::string> m_layouts;
    IMessageBox& m_box;
};

class CRulesList final : public CQVDialog {
public:
    static constexpr int kTemplate = 743, kList = 3366, kDown = 3367, kUp = 3368, kNew = 3369, kEdit = 3370,
                         kDelete = 3371, kDescription = 3372, kDeleteAll = 3376;

    CRulesList(CCompRuleCollection* rules, IMessageBox& box, IToolbarMetrics* metrics, HWND parent);

    // Runs the editor over a rule; true when it closed with OK.
    std::function<bool(CComposedRule& rule)> editRule;
    // Writes the rules to the settings.
    std::function<void()> save;
    // "Delete all": every rule and every learned cluster go.
    std::function<void()> deleteAll;

    // The buttons' work (also what the tests drive).
    void NewRule();
    void EditRule();
    void DeleteRule();
    void DeleteAllRules();
    void Move(int direction);
    std::string Description() const { return m_description; }

protected:
    void OnInitDialog() override;
    void OnCommand(int id) override;
    void OnListChoice(int id) override;

private:
    void ShowRows(int chosen);
    void Describe();
    void Save() {
        if (save) save();
    }

    CCompRuleCollection* m_rules;
    IMessageBox& m_box;
    std::string m_description;
    bool m_showing = false;
};

// The reset question (" Reset hanging protocol rules", 744): the learned
// rules of every modality, or only of the one the opener shows (greyed for
// "Default", index 0), or none.
class CResetRulesDialog final : public CQVDialog {
public:
    static constexpr int kTemplate = 744, kText = 3667, kAll = 6, kCurrent = 1, kNo = 2;

    // The per-modality settings index the opener shows (0: "Default").
    CResetRulesDialog(int modalityIndex, IToolbarMetrics* metrics, HWND parent);

    // A run's result as the opener uses it: 0 every modality, the index for
    // the current one, -1 none (No, Escape, closed).
    int Choice(int runResult) const;

protected:
    void OnInitDialog() override;
    void OnCommand(int id) override;

private:
    int m_index;
};
