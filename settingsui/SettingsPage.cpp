/*
 * Turns a settings record into live items and keeps them in step with one another and with the
 * modality being edited. Show appends to the item list without clearing it, so the previous
 * record's items have to go through RemoveAllItems first. Requests to the window pass through host
 * callbacks, and an unset callback makes the request do nothing.
 */
#include "settingsui/SettingsPage.h"

void CSettingsPage::Show(const SSettingPage& record) {
    m_shown = &record;
    SetModality(record.IsFolder() ? -1 : record.m_modality);
    const auto* folder = record.IsFolder() ? static_cast<const SSettingFolder*>(&record) : nullptr;
    for (const auto& item : record.m_items) {
        // A link whose text matches no child is kept; only a match that is hidden drops it.
        if (folder && item->Kind() == ESettingKind::kLink) {
            const auto& link = static_cast<const SLinkSettingData&>(*item);
            const SSettingPage* child = folder->FindChild(link.m_text);
            if (child && child->m_hidden) continue;
        }
        if (auto made = CreateSettingsItem(*item, *this)) m_items.push_back(std::move(made));
    }
    ReloadOthers(nullptr);
}

void CSettingsPage::RemoveAllItems(bool commit) {
    if (commit)
        for (size_t i = 0; i < m_items.size(); ++i) m_items[i]->Commit();
    m_items.clear();
    m_modality = -1;
}

void CSettingsPage::SetModality(int index) {
    if (index == m_modality) return;
    // What the items show is written under the old modality first.
    if (m_modality != -1)
        for (size_t i = 0; i < m_items.size(); ++i) m_items[i]->Commit();
    // Set after the commits because MapPath reads it: set earlier, the old texts would map to the
    // new modality's paths.
    m_modality = index;
    if (index != -1) ReloadOthers(nullptr);
}

void CSettingsPage::CommitOthers(ISettingsItem* except) {
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].get() != except) m_items[i]->Commit();
}

void CSettingsPage::ReloadOthers(ISettingsItem* except) {
    // By index: an item's reload may ask the page for more.
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].get() != except) m_items[i]->Reload(true);
    // A separate pass, so conditions are evaluated after the reloads, not between them.
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].get() != except) m_items[i]->UpdateConditions();
}

void CSettingsPage::UpdateConditionsOthers(ISettingsItem* except) {
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].get() != except) m_items[i]->UpdateConditions();
}

void CSettingsPage::PostReload() {
    if (m_host.postReload && m_shown) m_host.postReload(m_shown);
}

void CSettingsPage::NavigateTo(const std::string& path) {
    if (!m_host.navigate) return;
    // "./Fonts" navigates to "Fonts" from the shown record; a bare "./" is too short and goes
    // unchanged from the root.
    if (path.size() >= 3 && path.compare(0, 2, "./") == 0) m_host.navigate(path.substr(2), m_shown);
    else m_host.navigate(path, nullptr);
}

void CSettingsPage::RunScript(const std::string& script) {
    if (m_host.runScript && !script.empty()) m_host.runScript(script);
}
