#pragma once
// The shortcut tables the application builds in code: the context tables of
// start-up, the typing table that keeps text fields usable and the full-screen
// table; and the service that offers the registry's shortcut manager to
// start-up and the windows.

#include <cstdint>
#include <string>
#include <string_view>

#include "app/shell/AppServices.h"

class CShortcutManager;
class ITQCom;

// Table ids of the contexts.
enum EShortcutTableId : int32_t {
    kShortcutTableDefault = 1,
    kShortcutTableTextEdit = 2,
    kShortcutTableMainFrame = 3,
    kShortcutTableReportPanel = 4,
    kShortcutTablePatientFolder = 5,
    kShortcutTableFullScreenImage = 7,
    kShortcutTablePlugins = 8,
};

// The command that leaves the full-screen view ("ExitFullscreen").
constexpr int32_t kExitFullscreenCommandId = 1629;

// Creates the context tables (Default, MainFrame, ReportPanel, PatientFolder,
// Plugins) and makes "Default" active.
void RegisterShortcutTables(CShortcutManager& shortcuts);
// (Re-)creates "TextEdit" and "FullScreenImage". Both are built-in, so the
// saved shortcut settings never hold them.
void RefreshBuiltInShortcutTables(CShortcutManager& shortcuts, ITQCom& registry);
void RemoveBuiltInShortcutTables(CShortcutManager& shortcuts);
// The shortcuts of the built-in default profile ("user/Input/Shortcuts")
// replace the manager's tables; the active tables stay active. A profile
// without shortcuts leaves the manager reset and empty.
void ResetDefaultShortcuts(CShortcutManager& shortcuts);
// The stored shortcut text of a profile document, or "" when it has none.
std::string ProfileShortcutsText(std::string_view profileXml);

// IShortcutManager over the registry's shortcut manager.
class CShortcutService final : public IShortcutManager {
public:
    explicit CShortcutService(ITQCom& registry) : m_registry(registry) {}
    void RegisterBuiltInTables() override;
    // Reads the profile's default tables (the built-in profile's when it has
    // none) and user tables, then rebuilds the built-in ones, which the
    // profile does not hold.
    void ApplyProfile(const std::string& defaultXml, const std::string& userXml) override;
    void SetTableActive(int tableId, bool active) override;
    bool HandleKey(uint32_t keyValue) override;
    bool WriteShortcuts(std::string& xml) override;

private:
    CShortcutManager& Shortcuts();
    ITQCom& m_registry;
};
