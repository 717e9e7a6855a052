/*
 * Puts the layout rules on screen and carries the user's edits back into the rule objects. The
 * list dialog works directly on the collection it is given: a row number is also the rule's index,
 * so rows are refilled after every change to keep the two in step. Editing, saving and deleting
 * everything go through hooks that the opener sets, and an unset hook is skipped. The rule editor
 * writes to its rule only on OK, and the reset dialog merely turns its run result into a modality
 * index.
 */
#include "app/dialogs/RuleDialogs.h"

#include <memory>

#include "app/shell/AppServices.h"
#include "hanging/LayoutRules.h"
#include "resources/StringTable.h"
#include "settings/TextCase.h"

namespace {

constexpr int kSureText = 40008, kDeleteAllCaption = 40252;

std::string Text(int id) { return std::string(LoadStringText(id)); }

}  // namespace

CRuleEditor::CRuleEditor(CComposedRule* rule, std::vector<std::string> layouts, IMessageBox& box,
                                     IToolbarMetrics* metrics, HWND parent)
    : CQVDialog(kTemplate, metrics, parent), m_rule(rule), m_layouts(std::move(layouts)), m_box(box) {}

void CRuleEditor::OnInitDialog() {
    const std::string layout = m_rule ? m_rule->layout : std::string();
    ShowText(kName, m_rule ? m_rule->name : std::string());
    ShowText(kCondition, m_rule ? m_rule->condition : std::string());
    // A rule naming a layout that is gone still shows it.
    std::vector<std::string> rows = m_layouts;
    if (!layout.empty() && std::find(rows.begin(), rows.end(), layout) == rows.end()) rows.push_back(layout);
    std::sort(rows.begin(), rows.end(), [](const std::string& a, const std::string& b) { return CompareNoCase(a, b) < 0; });
    // Searched after the sort, since sorting moves the rows. A rule without a layout leaves -1, so
    // no row is chosen.
    int chosen = -1;
    for (size_t i = 0; i < rows.size() && chosen < 0; ++i)
        if (!layout.empty() && EqualNoCase(rows[i], layout)) chosen = static_cast<int>(i);
    ShowListRows(kLayout, std::move(rows), chosen);
    FocusControl(kName);
}

bool CRuleEditor::OnOK() {
    if (!m_rule) return true;
    // Read back from the control rather than from m_layouts, because the shown rows are sorted and
    // may include the rule's own missing layout. Without a chosen row an empty layout name is
    // passed on to the rule's check.
    const std::vector<std::string> rows = ListRows(kLayout);
    const int chosen = CurrentListChoice(kLayout);
    const std::string layout = chosen >= 0 && chosen < static_cast<int>(rows.size()) ? rows[static_cast<size_t>(chosen)] : "";
    int message = 0;
    if (m_rule->SetFromEditor(CurrentText(kName), CurrentText(kCondition), layout, message)) return true;
    // The failed check has put a string id into message; returning false then keeps the dialog
    // open with what the user typed.
    m_box.Show(Text(message), "qvstation", IMessageBox::kOk, IMessageBox::kWarning);
    return false;
}

CRulesList::CRulesList(CCompRuleCollection* rules, IMessageBox& box, IToolbarMetrics* metrics, HWND parent)
    : CQVDialog(kTemplate, metrics, parent), m_rules(rules), m_box(box) {
    AlignLabelTop(kDescription);
}

void CRulesList::ShowRows(int chosen) {
    std::vector<std::string> rows;
    if (m_rules)
        for (const auto& rule : m_rules->Rules()) rows.push_back(rule->name);
    // While this is set OnListChoice ignores changes, so refilling the list does not trigger
    // Describe. Callers that need a new description call it themselves.
    m_showing = true;
    ShowListRows(kList, std::move(rows), chosen);
    m_showing = false;
}

void CRulesList::OnInitDialog() {
    ShowRows(-1);
    m_description.clear();
    SetItemText(kDescription, "");
}

void CRulesList::Describe() {
    m_description.clear();
    const int row = CurrentListChoice(kList);
    // A missing collection or a row of -1 gives a null rule, and the description then stays empty,
    // as it does when the rule cannot describe itself.
    if (const CComposedRule* rule = m_rules && row >= 0 ? m_rules->RuleAt(static_cast<size_t>(row)) : nullptr) {
        std::string text;
        if (rule->Describe(text)) m_description = text;
    }
    // This only stores the text; invalidating the window is what gets it painted.
    SetItemText(kDescription, m_description);
    if (GetSafeHwnd()) RedrawWindow(GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE);
}

void CRulesList::OnListChoice(int id) {
    if (id == kList && !m_showing) Describe();
}

void CRulesList::OnCommand(int id) {
    switch (id) {
        case kNew: NewRule(); break;
        case kEdit: EditRule(); break;
        case kDelete: DeleteRule(); break;
        case kDeleteAll: DeleteAllRules(); break;
        case kUp: Move(-1); break;
        case kDown: Move(1); break;
        default: break;
    }
}

void CRulesList::NewRule() {
    if (!m_rules || !editRule) return;
    // The new rule stays outside the collection until the editor accepts it, so cancelling
    // destroys it and leaves the list unchanged.
    auto rule = std::make_unique<CComposedRule>(m_rules);
    if (!editRule(*rule)) return;
    // First, so that it is evaluated before all older rules.
    m_rules->InsertFirst(std::move(rule));
    Save();
    ShowRows(0);
    Describe();
}

void CRulesList::EditRule() {
    const int row = CurrentListChoice(kList);
    CComposedRule* rule = m_rules && row >= 0 ? m_rules->RuleAt(static_cast<size_t>(row)) : nullptr;
    if (!rule || !editRule) return;
    if (!editRule(*rule)) return;
    Save();
    // The description shows the new form once the selection changes.
    ShowRows(row);
}

void CRulesList::DeleteRule() {
    const int row = CurrentListChoice(kList);
    if (!m_rules || row < 0) return;
    m_rules->RemoveAt(static_cast<size_t>(row));
    Save();
    // Clears the choice, so the Describe that follows empties the text of the deleted rule.
    ShowRows(-1);
    Describe();
}

void CRulesList::DeleteAllRules() {
    if (m_box.Show(Text(kSureText), Text(kDeleteAllCaption), IMessageBox::kYesNo, IMessageBox::kWarning) !=
        IMessageBox::IDYES)
        return;
    if (deleteAll) deleteAll();
    ShowRows(-1);
}

void CRulesList::Move(int direction) {
    const int row = CurrentListChoice(kList);
    if (!m_rules || row < 0 || !m_rules->MoveRule(static_cast<size_t>(row), direction)) return;
    Save();
    // The choice travels with the rule: moving row 3 up selects row 2. A refused move has returned
    // before anything is saved.
    ShowRows(row + direction);
}

CResetRulesDialog::CResetRulesDialog(int modalityIndex, IToolbarMetrics* metrics, HWND parent)
    : CQVDialog(kTemplate, metrics, parent), m_index(modalityIndex) {
    CentreLabel(kText);
}

void CResetRulesDialog::OnInitDialog() { EnableControl(kCurrent, m_index > 0); }

void CResetRulesDialog::OnCommand(int id) {
    // Only kAll needs handling here: kCurrent (1) and kNo (2) have the values of IDOK and
    // IDCANCEL, which do not arrive as commands.
    if (id == kAll) EndDialog(kAll);
}

// With index 3, result 6 gives 0, result 1 gives 3 and result 2 gives -1. With index 0, result 1
// must give -1, because returning the index would mean every modality.
int CResetRulesDialog::Choice(int runResult) const {
    if (runResult == kAll) return 0;
    if (runResult == kCurrent && m_index > 0) return m_index;
    return -1;
}
