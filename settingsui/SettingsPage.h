#pragma once
// One page of the settings window as its items see it: the items made from
// the shown record, the modality the page edits (a switch commits what is
// shown under the old modality first), the defines that re-target paths,
// and what the items ask of the window (links, rebuilds, scripts).

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "settingsui/SettingValues.h"
#include "settingsui/SettingsItems.h"

class CPropertyManager;

class CSettingsPage final : public ISettingsContainerPage {
public:
    struct SHost {
        std::function<void(const std::string& path, const SSettingPage* start)> navigate;
        std::function<void(const SSettingPage* record)> postReload;
        std::function<void(const std::string& script)> runScript;
        std::filesystem::path keyFile;
        // The layout list's item (none: the page has no layout list).
        std::function<std::unique_ptr<ISettingsItem>()> makeLayoutList;
    };
    CSettingsPage(CPropertyManager& tree, SHost host) : m_tree(tree), m_host(std::move(host)) {}
    ~CSettingsPage() override { RemoveAllItems(true); }

    // Makes the record's items (a folder's links to hidden children are
    // left out), reloads them and evaluates their conditions.
    void Show(const SSettingPage& record);
    // Commits first when asked; the page is empty afterwards.
    void RemoveAllItems(bool commit);
    void SetModality(int index);
    const SSettingPage* Shown() const { return m_shown; }
    const std::vector<std::unique_ptr<ISettingsItem>>& Items() const { return m_items; }

    // ISettingsPageTransformer: conditions see the modality part, not the defines.
    std::string MapPath(const std::string& path) override { return InsertModalityPart(path, m_modality); }
    CPropertyManager& PropertyManager() override { return m_tree; }

    int ModalityIndex() const override { return m_modality; }
    int DefineVersion() const override { return m_defines.Version(); }
    std::string ExpandDefines(std::string_view path) override { return m_defines.Expand(path); }
    void SetDefine(const std::string& name, const std::string& value) override { m_defines.Set(name, value); }
    void CommitOthers(ISettingsItem* except) override;
    void ReloadOthers(ISettingsItem* except) override;
    void UpdateConditionsOthers(ISettingsItem* except) override;
    void PostReload() override;
    // "./child" from the shown record (three characters at least), else from the root.
    void NavigateTo(const std::string& path) override;
    void RunScript(const std::string& script) override;
    std::filesystem::path PasswordKeyFile() override { return m_host.keyFile; }
    std::unique_ptr<ISettingsItem> MakeLayoutList() override {
        return m_host.makeLayoutList ? m_host.makeLayoutList() : nullptr;
    }

private:
    CPropertyManager& m_tree;
    SHost m_host;
    std::vector<std::unique_ptr<ISettingsItem>> m_items;
    const SSettingPage* m_shown = nullptr;
    int m_modality = -1;
    CSettingDefines m_defines;
};
