#include "settingsui/HPListPage.h"

#include <algorithm>

#include "app/dialogs/HPCreatorWnd.h"
#include "app/shell/AppServices.h"
#include "hanging/HPManager.h"
#include "resources/StringTable.h"
#include "settings/ModalityTable.h"
#include "settings/TextCase.h"
#include "widgets/ListWnd.h"

namespace {

constexpr int kAllModality = 1582, kHiddenDefault = 1579, kDefault = 1580, kUserDefined = 1581;
// "%s is an existing name." without the question that follows it.
constexpr int kExistingName = 40337;

std::string Text(int id) { return std::string(LoadStringText(id)); }

}  // namespace

CHPManagerSettingsPage::CHPManagerSettingsPage(CHPManager& manager, SServices services, IToolbarMetrics* metrics,
                                               HWND parent)
    : CQVDialog(kTemplateId, metrics, parent), m_manager(manager), m_services(std::move(services)) {}

std::string CHPManagerSettingsPage::FormatLayoutLine(const SLayoutEntry& entry) {
    std::string modalities;
    for (const std::string& code : entry.modalities) modalities += (modalities.empty() ? "" : ", ") + code;
    if (modalities.empty()) modalities = Text(kAllModality);
    const int kind = !entry.fromDefaults ? kUserDefined : entry.hidden ? kHiddenDefault : kDefault;
    return entry.name + "\t" + modalities + "\t" + Text(kind);
}

void CHPManagerSettingsPage::OnInitDialog() {
    std::vector<std::pair<std::string, std::string>> lines;
    for (const SLayoutEntry& entry : m_manager.Entries()) lines.emplace_back(FormatLayoutLine(entry), entry.name);
    std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return CompareNoCase(a.first, b.first) < 0; });
    m_names.clear();
    for (const auto& line : lines) m_names.push_back(line.second);
    if (auto* list = dynamic_cast<CTQListWnd*>(CWindowObject::FromHandle(ControlWindow(kList)))) {
        list->AddColumn(kNameColumn);
        list->AddColumn(kModalityColumn);
    }
    ShowRows(-1);
    // Nothing works before a line is chosen.
    for (int id : {kDelete, kEdit, kHide, kShow}) EnableControl(id, false);
}

void CHPManagerSettingsPage::ShowRows(int chosen) {
    std::vector<std::string> rows;
    for (const std::string& name : m_names) {
        const std::optional<size_t> at = m_manager.Find(name);
        rows.push_back(at ? FormatLayoutLine(m_manager.Entries()[*at]) : name);
    }
    m_showing = true;
    ShowListRows(kList, std::move(rows), chosen);
    m_showing = false;
}

const SLayoutEntry* CHPManagerSettingsPage::Chosen(size_t* position) const {
    const int row = CurrentListChoice(kList);
    if (row < 0 || row >= static_cast<int>(m_names.size())) return nullptr;
    const std::optional<size_t> at = m_manager.Find(m_names[static_cast<size_t>(row)]);
    if (!at) return nullptr;
    if (position) *position = *at;
    return &m_manager.Entries()[*at];
}

void CHPManagerSettingsPage::UpdateButtons() {
    const SLayoutEntry* entry = Chosen();
    const bool user = entry && !entry->fromDefaults, shownDefault = entry && entry->fromDefaults && !entry->hidden,
               hiddenDefault = entry && entry->fromDefaults && entry->hidden;
    EnableControl(kDelete, user);
    EnableControl(kEdit, user);
    EnableControl(kHide, shownDefault);
    EnableControl(kShow, hiddenDefault);
}

void CHPManagerSettingsPage::OnListChoice(int id) {
    if (id == kList && !m_showing) UpdateButtons();
}

void CHPManagerSettingsPage::OnCommand(int id) {
    switch (id) {
        case kDelete: DeleteLayout(); break;
        case kEdit: EditLayout(); break;
        case kHide: SetHidden(true); break;
        case kShow: SetHidden(false); break;
        default: break;
    }
}

void CHPManagerSettingsPage::DeleteLayout() {
    size_t position = 0;
    const SLayoutEntry* entry = Chosen(&position);
    if (!entry || entry->fromDefaults) return;
    const int row = CurrentListChoice(kList);
    m_manager.RemoveLayout(position);
    m_names.erase(m_names.begin() + row);
    ShowRows(-1);
    UpdateButtons();
    Changed();
}

void CHPManagerSettingsPage::SetHidden(bool hidden) {
    size_t position = 0;
    const SLayoutEntry* entry = Chosen(&position);
    if (!entry || !entry->fromDefaults || entry->hidden == hidden) return;
    m_manager.SetHidden(position, hidden);
    ShowRows(CurrentListChoice(kList));
    UpdateButtons();
    Changed();
}

void CHPManagerSettingsPage::EditLayout() {
    size_t position = 0;
    const SLayoutEntry* entry = Chosen(&position);
    if (!entry || entry->fromDefaults || !m_services.box || !m_services.runModal) return;
    const int row = CurrentListChoice(kList);
    const std::string before = entry->name;
    std::vector<int> ids;
    for (const std::string& code : entry->modalities)
        if (const int id = FindModalityId(code); id != 0) ids.push_back(id);
    CHPCreatorWnd editor(*m_services.box, m_services.metrics, GetSafeHwnd());
    editor.Preset(before, ids);
    if (m_services.runModal(editor) == 1) {
        if (m_manager.EditLayout(position, editor.ChosenName(), editor.ChosenModalityCodes())) {
            m_names[static_cast<size_t>(row)] = editor.ChosenName();
            if (m_services.renamed && editor.ChosenName() != before) m_services.renamed(before, editor.ChosenName());
            Changed();
        } else {
            // Another layout has that name: the layout keeps its own.
            std::string text = Text(kExistingName);
            if (const size_t cut = text.find('\n'); cut != std::string::npos) text.resize(cut);
            if (const size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, editor.ChosenName());
            m_services.box->Show(text, GetTitle(), IMessageBox::kOk, IMessageBox::kWarning);
        }
    }
    // The line is built again, also after Cancel; it keeps its place.
    ShowRows(row);
    UpdateButtons();
}
