/*
 * Keeps two lists of rows and moves rows between them, so a modality index is in one list or the
 * other. The row of index 0 lives only in the chosen list: Start and the removing calls put it
 * there through KeepAllRow when that list would be empty, and Add drops it when it stands alone.
 * Positions given to Add and Remove refer to the lists as they are at that moment, so a position
 * noted before a call can mean another row after it.
 */
#include "settings/ModalityChoice.h"

#include <algorithm>

#include "resources/StringTable.h"
#include "settings/ModalityTable.h"
#include "settings/TextCase.h"

namespace {

constexpr int kAllModalityText = 1582;

void SortByText(std::vector<CModalityChoice::SRow>& rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const CModalityChoice::SRow& a, const CModalityChoice::SRow& b) {
        return CompareNoCase(a.text, b.text) < 0;
    });
}

}  // namespace

// Start uses m_allText, so the text has to be settled first.
CModalityChoice::CModalityChoice(std::string allText)
    : m_allText(allText.empty() ? std::string(LoadStringText(kAllModalityText)) : std::move(allText)) {
    Start({});
}

void CModalityChoice::Start(const std::vector<int>& chosen) {
    m_available.clear();
    m_chosen.clear();
    for (int id = 1; id < kModalityCount; ++id) m_available.push_back({ModalityName(id), id});
    for (int id : chosen) {
        if (id == 0) {
            if (!AllChosen()) m_chosen.push_back({m_allText, 0});
            continue;
        }
        auto row = std::find_if(m_available.begin(), m_available.end(), [id](const SRow& r) { return r.id == id; });
        if (row == m_available.end()) continue;  // out of range, or listed twice
        m_chosen.push_back(*row);
        m_available.erase(row);
    }
    KeepAllRow();
    SortByText(m_chosen);
}

bool CModalityChoice::Add(int availableRow) {
    if (availableRow < 0 || availableRow >= int(m_available.size())) return false;
    // A copy, because the erase below would leave a reference dangling or on the next row.
    const SRow row = m_available[size_t(availableRow)];
    m_available.erase(m_available.begin() + availableRow);
    // Tested before the push; afterwards the size would be 2 and the row of index 0 would stay.
    if (m_chosen.size() == 1 && m_chosen.front().id == 0) m_chosen.clear();
    m_chosen.push_back(row);
    return true;
}

bool CModalityChoice::Remove(int chosenRow) {
    if (chosenRow < 0 || chosenRow >= int(m_chosen.size()) || m_chosen[size_t(chosenRow)].id == 0) return false;
    m_available.push_back(m_chosen[size_t(chosenRow)]);
    m_chosen.erase(m_chosen.begin() + chosenRow);
    KeepAllRow();
    SortByText(m_available);
    return true;
}

void CModalityChoice::RemoveAll() {
    for (auto row = m_chosen.begin(); row != m_chosen.end();) {
        if (row->id == 0) {
            ++row;
            continue;
        }
        m_available.push_back(*row);
        // erase returns the row that follows the gap, so the loop does not step on here.
        row = m_chosen.erase(row);
    }
    KeepAllRow();
    SortByText(m_available);
}

void CModalityChoice::KeepAllRow() {
    if (m_chosen.empty()) m_chosen.push_back({m_allText, 0});
}

std::vector<std::string> CModalityChoice::Texts(const std::vector<SRow>& rows) {
    std::vector<std::string> texts;
    texts.reserve(rows.size());
    for (const SRow& row : rows) texts.push_back(row.text);
    return texts;
}

std::vector<int> CModalityChoice::ChosenIds() const {
    std::vector<int> ids;
    for (const SRow& row : m_chosen) ids.push_back(row.id);
    return ids;
}

bool CModalityChoice::AllChosen() const {
    return std::any_of(m_chosen.begin(), m_chosen.end(), [](const SRow& r) { return r.id == 0; });
}
