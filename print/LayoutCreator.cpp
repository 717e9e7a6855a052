/*
 * Keeps the modality lists behind the layout creator and the window that edits them. A pick or a
 * button press reads a row from a control and changes CLayoutCreatorLists by that index; ShowLists
 * then refills both controls, so control rows and list items must stay in the same order. Result,
 * Name and Entries hold the outcome only once OnOK has accepted the name.
 */
#include "print/LayoutCreator.h"

#include <algorithm>
#include <cctype>

#include "app/dialogs/ModalManager.h"
#include "settings/ModalityTable.h"
#include "settings/PropertyManager.h"

namespace {

constexpr const char* kAllModality = "All Modality";  // string 1582

// Orders by the whole row text without regard to case, so the "\tDefault" suffix takes part and
// "All Modality" gets no special place. The casts matter: std::tolower is undefined for negative
// char values.
bool LessByText(const CLayoutCreatorLists::SItem& a, const CLayoutCreatorLists::SItem& b) {
    const std::string x = CLayoutCreatorLists::ItemText(a), y = CLayoutCreatorLists::ItemText(b);
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), [](char l, char r) {
        return std::tolower(static_cast<unsigned char>(l)) < std::tolower(static_cast<unsigned char>(r));
    });
}

}  // namespace

std::string CLayoutCreatorLists::ItemText(const SItem& item) {
    std::string text = item.modality == 0 ? std::string(kAllModality) : std::string(ModalityName(item.modality));
    if (item.isDefault) text += "\tDefault";
    return text;
}

// Needed after items come back from the chosen; Add can do without, as erasing keeps the order of
// the rest.
void CLayoutCreatorLists::SortOffered() { std::stable_sort(m_offered.begin(), m_offered.end(), LessByText); }

void CLayoutCreatorLists::Fill(const std::vector<SLayoutModalityEntry>& entries) {
    m_chosen.clear();
    m_offered.clear();
    // Code 0 is left out: "All Modality" is not offered, it only appears among the chosen.
    for (int id = 1; id < kModalityCount; ++id) m_offered.push_back({id, false});
    for (const SLayoutModalityEntry& entry : entries) {
        if (entry.modality == 0) {
            m_chosen.push_back({0, entry.isDefault});
            continue;
        }
        auto it = std::find_if(m_offered.begin(), m_offered.end(),
                               [&entry](const SItem& item) { return item.modality == entry.modality; });
        // A code is taken out of the offered when first met, so a repeated entry ends here just
        // like an unknown code, and no modality is listed twice.
        if (it == m_offered.end()) continue;
        m_offered.erase(it);
        m_chosen.push_back({entry.modality, entry.isDefault});
    }
    // Tests the input, not the outcome: when entries were given but all were passed over, the
    // chosen list stays empty, and the methods below allow for that.
    if (entries.empty()) m_chosen.push_back({0, false});
    std::stable_sort(m_chosen.begin(), m_chosen.end(), LessByText);
}

// The index counts in m_offered as it stands now; out of range does nothing. The new item goes
// last without sorting, so the chosen are in name order only after Fill.
void CLayoutCreatorLists::Add(int offered, bool markDefault) {
    if (offered < 0 || offered >= static_cast<int>(m_offered.size())) return;
    SItem item = m_offered[static_cast<size_t>(offered)];
    m_offered.erase(m_offered.begin() + offered);
    // Beside other modalities "All Modality" stays: adding 5 to {0} gives {5}, but adding it to
    // {0, 3} gives {0, 3, 5}.
    if (m_chosen.size() == 1 && m_chosen.front().modality == 0) m_chosen.clear();
    item.isDefault = markDefault;
    m_chosen.push_back(item);
}

// A row out of range means the first one. Removing the last modality leaves the list empty; "All
// Modality" is not put back.
void CLayoutCreatorLists::Remove(int chosen) {
    if (m_chosen.empty()) return;
    if (chosen < 0 || chosen >= static_cast<int>(m_chosen.size())) chosen = 0;
    SItem item = m_chosen[static_cast<size_t>(chosen)];
    if (item.modality == 0) return;
    m_chosen.erase(m_chosen.begin() + chosen);
    // The mark belongs to the chosen list; an offered item must not show "Default" or sort by it.
    item.isDefault = false;
    m_offered.push_back(item);
    SortOffered();
}

// Takes from the front and stops at "All Modality", so what follows it stays: {3, 0, 5} becomes
// {0, 5}.
void CLayoutCreatorLists::RemoveAll() {
    while (!m_chosen.empty() && m_chosen.front().modality != 0) {
        SItem item = m_chosen.front();
        m_chosen.erase(m_chosen.begin());
        item.isDefault = false;
        m_offered.push_back(item);
    }
    SortOffered();
}

// Other items keep their marks, so several modalities can be marked at once.
void CLayoutCreatorLists::MakeDefault(int chosen) {
    if (m_chosen.empty()) return;
    if (chosen < 0 || chosen >= static_cast<int>(m_chosen.size())) chosen = 0;
    m_chosen[static_cast<size_t>(chosen)].isDefault = !m_chosen[static_cast<size_t>(chosen)].isDefault;
}

std::vector<SLayoutModalityEntry> CLayoutCreatorLists::Entries() const {
    std::vector<SLayoutModalityEntry> entries;
    for (const SItem& item : m_chosen) entries.push_back({item.modality, item.isDefault});
    return entries;
}

// The ids are those CheckLayoutName puts in messageId; any other gives an empty text.
std::string LayoutNameMessage(int messageId) {
    switch (messageId) {
        case 1592:
            return "Invalid Name.";
        case 42851:
            return "Only the default template may have the name Default.\nPlease select another name.";
        case 42726:
            return "The name you specified is already used by another layout.\nPlease select another name or "
                   "delete/edit the layout using this one.";
        case 42727:
            return "The name you specified is already used by another layout.\nDo you want overwrite it?";
        default:
            return {};
    }
}

CPLCreatorWnd::CPLCreatorWnd(IToolbarMetrics* metrics, HWND parent, ELayoutNameMode mode, std::string name,
                             std::string oldName, std::vector<SLayoutModalityEntry> entries, std::string defaultName,
                             std::vector<std::string> layoutNames, SHost host)
    : CQVDialog(kTemplateId, metrics, parent),
      m_mode(mode),
      m_name(std::move(name)),
      m_oldName(std::move(oldName)),
      m_defaultName(std::move(defaultName)),
      m_layoutNames(std::move(layoutNames)),
      m_entries(std::move(entries)),
      m_host(std::move(host)) {
    if (m_host.settings != nullptr) {
        // Starts at 0, so the option is off if GetInt leaves the value alone.
        int32_t automatic = 0;
        m_host.settings->GetInt(kAutoDefaultSetting, automatic, false);
        m_autoDefault = automatic != 0;
    }
    // Reads the member, since the parameter has been moved from by now.
    m_lists.Fill(m_entries);
    SetItemText(kName, m_name);
    // The same characters as in IsDroppedNameCharacter; change both together.
    SetForbiddenCharacters(kName, "#~<>*\t");
    SetEnterPressesOk(kName);
    SetCheck(kAutoDefault, m_autoDefault ? 1 : 0);
    ShowLists();
}

std::optional<SDialogTemplate> CPLCreatorWnd::LoadTemplate() {
    std::optional<SDialogTemplate> found = FindDialogTemplate(kTemplateId);
    if (found && m_mode == ELayoutNameMode::Edit) found->caption = "Edit print layout";
    return found;
}

void CPLCreatorWnd::OnInitDialog() { ShowLists(); }

// Fills the controls through the live window when there is one, else through the stored dialog
// items. The constructor and OnInitDialog both call it for that reason.
void CPLCreatorWnd::ShowLists() {
    std::vector<std::string> chosen, offered;
    for (const auto& item : m_lists.Chosen()) chosen.push_back(CLayoutCreatorLists::ItemText(item));
    for (const auto& item : m_lists.Offered()) offered.push_back(CLayoutCreatorLists::ItemText(item));
    // Keeps OnListChoice from taking a choice made by this refill for a pick, which would add a
    // modality.
    m_quiet = true;
    if (GetSafeHwnd() != nullptr) {
        // The control still has its old rows here, so the selection stays near its place: with row
        // 2 of three removed, min(2, 1) selects row 1. An empty list gives -1.
        const int row = std::min(std::max(ChosenRow(), 0), static_cast<int>(chosen.size()) - 1);
        ShowListRows(kChosen, chosen, row);
        // The drop list shows no entry after a pick.
        ShowListRows(kAdd, offered, -1);
    } else {
        SetListItems(kChosen, chosen);
        SetListChoice(kChosen, chosen.empty() ? -1 : 0);
        SetListItems(kAdd, offered);
        SetListChoice(kAdd, -1);
    }
    m_quiet = false;
}

// Gives 0 when nothing is selected, even for an empty list; Remove and MakeDefault check for that
// themselves.
int CPLCreatorWnd::ChosenRow() const {
    const int row = GetSafeHwnd() != nullptr ? CurrentListChoice(kChosen) : GetListChoice(kChosen);
    return row < 0 ? 0 : row;
}

void CPLCreatorWnd::OnListChoice(int id) {
    if (id != kAdd || m_quiet) return;
    const int picked = CurrentListChoice(kAdd);
    if (picked < 0) return;
    m_lists.Add(picked, m_autoDefault);
    ShowLists();
}

// Affects later picks only: items already chosen keep their marks, and the setting is written in
// OnOK.
void CPLCreatorWnd::OnCheckClicked(int id) {
    if (id == kAutoDefault) m_autoDefault = CurrentCheck(kAutoDefault) != 0;
}

void CPLCreatorWnd::OnCommand(int id) {
    switch (id) {
        case kMakeDefault:
            m_lists.MakeDefault(ChosenRow());
            break;
        case kRemoveAll:
            m_lists.RemoveAll();
            break;
        case kRemove:
            m_lists.Remove(ChosenRow());
            break;
        default:
            // Returns rather than breaks, so a foreign id does not refill the lists.
            return;
    }
    ShowLists();
}

bool CPLCreatorWnd::OnOK() {
    // Without a message box the answer is No, so an overwrite is not confirmed and the window
    // stays open.
    const auto box = [this](int messageId, unsigned style) {
        return m_host.messageBox ? m_host.messageBox(LayoutNameMessage(messageId),
                                                     messageId == 1592 ? "Error" : "Name taken", style)
                                 : kIdNo;
    };
    const SLayoutNameCheck check =
        CheckLayoutName(m_mode, CurrentText(kName), m_oldName, m_defaultName, m_layoutNames,
                        [&box] { return box(42727, kMbYesNo | kMbIconQuestion) == kIdYes; });
    if (check.result == 0) {
        // The question was its own message; the refusals are shown here.
        if (check.messageId != 0 && check.messageId != 42727) box(check.messageId, kMbOk | kMbIconHand);
        return false;
    }
    // Reached only with an accepted name; until then m_result stays 0, which the layout manager's
    // Edit takes as no outcome.
    m_result = check.result;
    m_name = check.name;
    m_entries = m_lists.Entries();
    if (m_host.settings != nullptr) m_host.settings->SetInt(kAutoDefaultSetting, m_autoDefault ? 1 : 0, false);
    return true;
}
