/*
 * Lets the user edit, delete and reset print layouts on a private copy, m_work, which reaches the
 * real list only through Commit. The model's rows hold plain pointers into m_work, so each change
 * to the layouts is followed by Refill, and the window then calls ShowRows and UpdateButtons. Row
 * numbers are valid only until the next Refill.
 */
#include "print/LayoutManager.h"

#include <algorithm>

#include "app/dialogs/ModalManager.h"
#include "settings/ModalityTable.h"

namespace {

// Code 0 reads "Default" here, while the creator's rows call it "All Modality". An empty list
// gives an empty column.
std::string JoinNames(const CModalityList& list) {
    std::string text;
    for (eModalityID code : list) {
        if (!text.empty()) text += ", ";
        text += code == 0 ? std::string("Default") : std::string(ModalityName(code));
    }
    return text;
}

}  // namespace

// For display only; the model's rows keep their tabs. "A\tB\t" shows as "A   |   B   |   ", the
// last column being empty.
std::string LayoutRowDisplay(const std::string& text) {
    std::string shown;
    for (char c : text) shown += c == '\t' ? std::string("   |   ") : std::string(1, c);
    return shown;
}

// Going through text gives m_work layouts of its own, so no row points into the source.
CLayoutManagerModel::CLayoutManagerModel(CPrintLayoutList& source) {
    // The copies read as the stored text reads: what OK hands back is what
    // is saved.
    m_work.ReadText(source.WriteText());
    Refill();
}

// Rebuilds everything, since edits can change names, order and the layouts themselves. The sort is
// stable: layouts that compare equal keep their order in m_work.
void CLayoutManagerModel::Refill() {
    m_rows.clear();
    if (CPrintLayout* def = m_work.DefaultLayout()) m_rows.push_back({def, def->name + "\tAll Modality\t"});
    for (const auto& layout : m_work.Layouts())
        m_rows.push_back({layout.get(), layout->name + "\t" + JoinNames(layout->modalities) + "\t" +
                                            JoinNames(layout->defaultFor)});
    const CPrintLayout* def = m_work.DefaultLayout();
    std::stable_sort(m_rows.begin(), m_rows.end(), [def](const SRow& a, const SRow& b) {
        // The default layout's row first, whatever the names.
        if ((a.layout == def) != (b.layout == def)) return a.layout == def;
        return CompareLayouts(*a.layout, *b.layout);
    });
}

// Compares addresses, not names, so it finds a layout again after a rename has moved its row.
int CLayoutManagerModel::RowOf(const CPrintLayout* layout) const {
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].layout == layout) return static_cast<int>(i);
    return -1;
}

// False for a row out of range, so callers that need a valid row check the range as well.
bool CLayoutManagerModel::IsDefaultRow(int row) const {
    return row >= 0 && row < static_cast<int>(m_rows.size()) && m_rows[static_cast<size_t>(row)].layout == m_work.DefaultLayout();
}

std::vector<SLayoutModalityEntry> CLayoutManagerModel::EditEntries(int row) const {
    std::vector<SLayoutModalityEntry> entries;
    if (row < 0 || row >= static_cast<int>(m_rows.size())) return entries;
    const CPrintLayout& layout = *m_rows[static_cast<size_t>(row)].layout;
    for (eModalityID code : layout.modalities) {
        // For modalities {3, 5}, an empty defaultFor marks both, while defaultFor {5} marks only
        // 5.
        const bool marked = layout.defaultFor.empty() ||
                            std::find(layout.defaultFor.begin(), layout.defaultFor.end(), code) != layout.defaultFor.end();
        entries.push_back({static_cast<int>(code), marked});
    }
    return entries;
}

// Changes the layout in place, so its pointer outlives Refill and RowOf can find the new row. A
// row out of range or the default row comes back unchanged.
int CLayoutManagerModel::ApplyEdit(int row, const std::string& name, const std::vector<SLayoutModalityEntry>& entries) {
    if (row < 0 || row >= static_cast<int>(m_rows.size()) || IsDefaultRow(row)) return row;
    CPrintLayout* layout = m_rows[static_cast<size_t>(row)].layout;
    layout->name = name;
    // Called while the layout still has its old modalities and default-for codes; the next lines
    // clear them.
    m_work.ReleaseDefaultFor(*layout);
    layout->modalities.clear();
    layout->defaultFor.clear();
    for (const SLayoutModalityEntry& entry : entries) {
        const auto code = static_cast<eModalityID>(entry.modality);
        AddModality(layout->modalities, code);
        if (entry.isDefault) AddModality(layout->defaultFor, code);
    }
    // A copy, so the loop does not depend on the layout's own list while ClaimDefaultFor works
    // with that layout. Every code is claimed, not just the marked ones.
    const CModalityList codes = layout->modalities;
    for (eModalityID code : codes) m_work.ClaimDefaultFor(code, *layout);
    m_changed = true;
    Refill();
    return RowOf(layout);
}

void CLayoutManagerModel::Delete(int row) {
    if (row < 0 || row >= static_cast<int>(m_rows.size()) || IsDefaultRow(row)) return;
    // The row's pointer must not be used after this; Refill drops it.
    m_work.RemoveLayout(*m_rows[static_cast<size_t>(row)].layout);
    m_changed = true;
    Refill();
}

// Puts a new object in place of the default layout, so pointers to the old one are stale until
// Refill. The other layouts are not touched.
void CLayoutManagerModel::Reset() {
    auto fresh = std::make_unique<CWindowsPrintLayout>();
    fresh->name = DefaultLayoutName();
    m_work.ReplaceDefaultLayout(std::move(fresh));
    m_changed = true;
    Refill();
}

// Hands over by text as the constructor took it, so the rows keep pointing at m_work and not at
// the target.
void CLayoutManagerModel::Commit(CPrintLayoutList& target) { target.ReadText(m_work.WriteText()); }

std::vector<std::string> CLayoutManagerModel::OtherNames() const {
    std::vector<std::string> names;
    for (const auto& layout : m_work.Layouts()) names.push_back(layout->name);
    return names;
}

CPrintLayoutManagerWnd::CPrintLayoutManagerWnd(IToolbarMetrics* metrics, HWND parent, CPrintLayoutList& layouts,
                                               SHost host)
    : CQVDialog(kTemplateId, metrics, parent), m_model(layouts), m_host(std::move(host)) {
    ShowRows(-1);
}

void CPrintLayoutManagerWnd::OnInitDialog() {
    ShowRows(-1);
    // Nothing is chosen yet: the buttons wait for a row.
    UpdateButtons(true);
}

// The quiet flag keeps OnListChoice from running during the refill, so the buttons are not updated
// here; callers do that afterwards with UpdateButtons.
void CPrintLayoutManagerWnd::ShowRows(int select) {
    std::vector<std::string> rows;
    for (const auto& row : m_model.Rows()) rows.push_back(LayoutRowDisplay(row.text));
    m_quiet = true;
    if (GetSafeHwnd() != nullptr) ShowListRows(kList, rows, select);
    else {
        SetListItems(kList, rows);
        SetListChoice(kList, select);
    }
    m_quiet = false;
}

// Falls back to row 0 when nothing is selected, so the result alone does not tell whether the user
// chose a row.
int CPrintLayoutManagerWnd::SelectedRow() const {
    if (m_model.Rows().empty()) return -1;
    const int row = GetSafeHwnd() != nullptr ? CurrentListChoice(kList) : GetListChoice(kList);
    return row >= 0 && row < static_cast<int>(m_model.Rows().size()) ? row : 0;
}

// `built` turns all three buttons off for a window just opened. Without it SelectedRow would
// report row 0, the default layout, and Reset would be enabled with nothing selected.
void CPrintLayoutManagerWnd::UpdateButtons(bool built) {
    const int row = SelectedRow();
    const bool none = built || row < 0;
    EnableControl(kEdit, !none && !m_model.IsDefaultRow(row));
    EnableControl(kDelete, !none && !m_model.IsDefaultRow(row));
    EnableControl(kReset, !none && m_model.IsDefaultRow(row));
}

void CPrintLayoutManagerWnd::OnListChoice(int id) {
    if (id == kList && !m_quiet) UpdateButtons(false);
}

void CPrintLayoutManagerWnd::Edit() {
    const int row = SelectedRow();
    if (row < 0 || m_model.IsDefaultRow(row) || !m_host.runDialog) return;
    const CPrintLayout& layout = *m_model.Rows()[static_cast<size_t>(row)].layout;
    // OtherNames includes the edited layout's own name; that is no clash, because CheckLayoutName
    // accepts the old name before it looks through the list.
    CPLCreatorWnd creator(GetMetrics(), GetSafeHwnd(), ELayoutNameMode::Edit, layout.name, layout.name,
                          m_model.EditEntries(row), DefaultLayoutName(), m_model.OtherNames(), m_host.creator);
    // The creator lives on this stack frame, so the pointer is cleared as soon as the dialog
    // returns.
    m_creator = &creator;
    const int result = m_host.runDialog(creator);
    m_creator = nullptr;
    // In Edit mode an accepted name gives 2 (kept) or 4 (new); both change this same layout, so
    // they need no telling apart.
    if (result != kIdOk || creator.Result() == 0) return;
    const int moved = m_model.ApplyEdit(row, creator.Name(), creator.Entries());
    ShowRows(moved);
    UpdateButtons(false);
}

void CPrintLayoutManagerWnd::OnCommand(int id) {
    switch (id) {
        case kEdit:
            Edit();
            break;
        case kDelete: {
            const int row = SelectedRow();
            if (row < 0 || m_model.IsDefaultRow(row)) return;
            m_model.Delete(row);
            // Selects the row that moved up, or the new last one: of four rows, deleting 1 selects
            // 1 and deleting 3 selects 2.
            const int next = std::min(row, static_cast<int>(m_model.Rows().size()) - 1);
            ShowRows(next);
            UpdateButtons(false);
            break;
        }
        case kReset: {
            m_model.Reset();
            // The default layout's row sorts first, so the row just reset is row 0.
            ShowRows(0);
            UpdateButtons(false);
            break;
        }
        default:
            break;
    }
}
