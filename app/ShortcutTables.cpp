/*
 * Sets up the shortcut tables and passes profile texts, table switching and key presses on to the
 * registry's shortcut manager. Two tables, for text editing and the full-screen image, are built
 * in code, and they are built again after a profile has been read. The others are only created
 * here, and their bindings come from elsewhere. The service methods hold no state beyond the
 * registry they reach the manager through.
 */
#include "app/ShortcutTables.h"

#include "commands/CommandsContainer.h"
#include "commands/Shortcut.h"
#include "platform/Messages.h"

using namespace Corvane;

namespace {

// A binding without a command claims the key: the look-up reports it as not
// handled, so it reaches the focused control instead of a command of an
// older table.
void Claim(SShortcutTable* table, uint16_t vk, bool shift, bool ctrl) {
    (new SCommandShortcutKey(nullptr, vk, shift, ctrl, false, false))->SetTable(table);
}

// Claims the keys a text field needs for itself. Only the listed combinations are claimed: the
// left arrow is taken plain, with Shift, and with Shift and Ctrl, but not with Ctrl alone.
void BuildTextEditTable(SShortcutTable* table) {
    struct SKey {
        UINT vk;
        bool shift, ctrl;
    };
    // Word-wise and character-wise selection, caret movement and editing keys.
    static const SKey kEditingKeys[] = {
        {VK_LEFT, true, true}, {VK_RIGHT, true, true}, {VK_LEFT, true, false}, {VK_RIGHT, true, false},
        {VK_LEFT, false, false}, {VK_RIGHT, false, false}, {VK_UP, false, false}, {VK_DOWN, false, false},
        {VK_BACK, false, false}, {VK_DELETE, false, false}, {VK_END, false, false}, {VK_HOME, false, false},
        {VK_SPACE, false, false}, {VK_TAB, false, false}, {VK_RETURN, false, false},
    };
    for (const SKey& key : kEditingKeys) Claim(table, static_cast<uint16_t>(key.vk), key.shift, key.ctrl);
    // Digits and letters, then the number pad: typing, Shift for capitals,
    // Ctrl for the field's own copy, paste, select all and so on.
    auto claimRange = [table](uint16_t first, uint16_t last) {
        // Three bindings per key: plain, Shift, and Ctrl. Shift and Ctrl together are not claimed
        // here, so such a combination is left to the other tables.
        for (uint16_t vk = first; vk <= last; ++vk) {
            Claim(table, vk, false, false);
            Claim(table, vk, true, false);
            Claim(table, vk, false, true);
        }
    };
    // Virtual key codes of digits and letters equal their ASCII characters, so one range covers
    // both; the few codes between '9' and 'A' are claimed along with them.
    claimRange('0', 'Z');
    // Runs through the number pad's digits and on through its operator keys, which end at
    // VK_DIVIDE.
    claimRange(static_cast<uint16_t>(VK_NUMPAD0), static_cast<uint16_t>(VK_DIVIDE));
    table->m_fixed = true;
}

}  // namespace

void RegisterShortcutTables(CShortcutManager& shortcuts) {
    shortcuts.CreateTable(kShortcutTableDefault, "Default");
    shortcuts.CreateTable(kShortcutTableMainFrame, "MainFrame");
    shortcuts.CreateTable(kShortcutTableReportPanel, "ReportPanel");
    shortcuts.CreateTable(kShortcutTablePatientFolder, "PatientFolder");
    shortcuts.CreateTable(kShortcutTablePlugins, "Plugins");
    // The only table activated here; the others wait for SetTableActive or another caller.
    shortcuts.ActivateTable(kShortcutTableDefault);
}

// The registry is needed for the Escape binding, which looks up the exit command by its id, so
// that command should be registered before this runs.
void RefreshBuiltInShortcutTables(CShortcutManager& shortcuts, ITQCom& registry) {
    BuildTextEditTable(shortcuts.CreateTable(kShortcutTableTextEdit, "TextEdit"));
    SShortcutTable* full = shortcuts.CreateTable(kShortcutTableFullScreenImage, "FullScreenImage");
    (new SCommandShortcutKey(registry.FindById(kExitFullscreenCommandId), static_cast<uint16_t>(VK_ESCAPE), false,
                             false, false, false))
        ->SetTable(full);
    full->m_fixed = true;
}

void RemoveBuiltInShortcutTables(CShortcutManager& shortcuts) {
    // An id without a table is passed over, so this may run when the tables were not built.
    for (int32_t id : {kShortcutTableTextEdit, kShortcutTableFullScreenImage})
        if (SShortcutTable* table = shortcuts.FindTable(id)) shortcuts.RemoveTable(table);
}

CShortcutManager& CShortcutService::Shortcuts() { return m_registry.GetShortcuts(); }

void CShortcutService::RegisterBuiltInTables() {
    RegisterShortcutTables(Shortcuts());
    RefreshBuiltInShortcutTables(Shortcuts(), m_registry);
}

void CShortcutService::ApplyProfile(const std::string& defaultXml, const std::string& userXml) {
    // The defaults are read before the user's text, and an empty text is skipped rather than read
    // as an empty profile. The built-in tables come last, so they are set up from code whatever
    // the texts contained.
    if (!defaultXml.empty()) Shortcuts().ReadDefaultsText(defaultXml);
    if (!userXml.empty()) Shortcuts().ReadUserText(userXml);
    RefreshBuiltInShortcutTables(Shortcuts(), m_registry);
}

void CShortcutService::SetTableActive(int tableId, bool active) {
    // Activation takes the id, but deactivation needs the table itself, so an unknown id is
    // ignored when switching off.
    if (active) Shortcuts().ActivateTable(tableId);
    else if (SShortcutTable* table = Shortcuts().FindTable(tableId)) Shortcuts().DeactivateTable(table);
}

bool CShortcutService::HandleKey(uint32_t keyValue) { return Shortcuts().HandleKey(static_cast<int32_t>(keyValue)); }
