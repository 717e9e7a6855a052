#include "app/settings/ShortcutTables.h"

#include "app/settings/XmlsResources.h"

#include "commands/CommandsContainer.h"
#include "commands/Shortcut.h"
#include "platform/Messages.h"
#include "settings/XMLDataReader.h"

using namespace Corvane;

namespace {

// A binding without a command claims the key: the look-up reports it as not
// handled, so it reaches the focused control instead of a command of an
// older table.
void Claim(SShortcutTable* table, uint16_t vk, bool shift, bool ctrl) {
    (new SCommandShortcutKey(nullptr, vk, shift, ctrl, false, false))->SetTable(table);
}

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
        for (uint16_t vk = first; vk <= last; ++vk) {
            Claim(table, vk, false, false);
            Claim(table, vk, true, false);
            Claim(table, vk, false, true);
        }
    };
    claimRange('0', 'Z');
    claimRange(static_cast<uint16_t>(VK_NUMPAD0), static_cast<uint16_t>(VK_DIVIDE));
    // Punctuation types too, with Shift for its second sign: the built-in
    // profile binds "." and "," to the cine, which took the point of a
    // typed "1.5".
    for (const UINT vk : {VK_OEM_1, VK_OEM_PLUS, VK_OEM_COMMA, VK_OEM_MINUS, VK_OEM_PERIOD, VK_OEM_2, VK_OEM_3,
                          VK_OEM_4, VK_OEM_5, VK_OEM_6, VK_OEM_7, VK_OEM_102}) {
        Claim(table, static_cast<uint16_t>(vk), false, false);
        Claim(table, static_cast<uint16_t>(vk), true, false);
    }
    table->m_fixed = true;
}

// Follows user, Input, Shortcuts down to the stored value and copies its
// bytes as they are; every other element is skipped.
class CShortcutsCapture final : public IDataReaderCallback {
public:
    enum : int32_t { kUser = 0, kInput = 1, kShortcuts = 2, kXml = 3 };
    ITagLookUpTableBase* GetTable(int) override { return &m_tags; }
    void OnElement(IDataReader& reader, int32_t tag) override {
        if (tag == kXml && m_depth == kXml) {
            const size_t start = reader.Position();
            reader.ReadChildren(nullptr);
            reader.CopyFrom(m_text, start);
            return;
        }
        if (tag != m_depth || tag == kXml) {
            reader.ReadChildren(nullptr);
            return;
        }
        ++m_depth;
        reader.ReadChildren(this);
        --m_depth;
    }
    std::string m_text;

private:
    SStringTagLookUpTable m_tags{{kUser, "user"}, {kInput, "Input"}, {kShortcuts, "Shortcuts"}, {kXml, "XML"}};
    int32_t m_depth = kUser;
};

}  // namespace

std::string ProfileShortcutsText(std::string_view profileXml) {
    CShortcutsCapture capture;
    CXMLDataReader reader(profileXml);
    reader.ReadElement(&capture);
    return capture.m_text;
}

void ResetDefaultShortcuts(CShortcutManager& shortcuts) {
    std::string profile;
    LoadXmlsResource(kXmlsDefaultProfile, profile);  // missing: no tables from the profile
    const std::string text = ProfileShortcutsText(profile);
    std::vector<int32_t> active;
    shortcuts.GetActiveIds(active);
    shortcuts.Clear();
    if (!text.empty()) shortcuts.ReadDefaultsText(text);
    shortcuts.SetActiveIds(active);
}

void RegisterShortcutTables(CShortcutManager& shortcuts) {
    shortcuts.CreateTable(kShortcutTableDefault, "Default");
    shortcuts.CreateTable(kShortcutTableMainFrame, "MainFrame");
    shortcuts.CreateTable(kShortcutTableReportPanel, "ReportPanel");
    shortcuts.CreateTable(kShortcutTablePatientFolder, "PatientFolder");
    shortcuts.CreateTable(kShortcutTablePlugins, "Plugins");
    shortcuts.ActivateTable(kShortcutTableDefault);
}

void RefreshBuiltInShortcutTables(CShortcutManager& shortcuts, ITQCom& registry) {
    BuildTextEditTable(shortcuts.CreateTable(kShortcutTableTextEdit, "TextEdit"));
    SShortcutTable* full = shortcuts.CreateTable(kShortcutTableFullScreenImage, "FullScreenImage");
    (new SCommandShortcutKey(registry.FindById(kExitFullscreenCommandId), static_cast<uint16_t>(VK_ESCAPE), false,
                             false, false, false))
        ->SetTable(full);
    full->m_fixed = true;
}

void RemoveBuiltInShortcutTables(CShortcutManager& shortcuts) {
    for (int32_t id : {kShortcutTableTextEdit, kShortcutTableFullScreenImage})
        if (SShortcutTable* table = shortcuts.FindTable(id)) shortcuts.RemoveTable(table);
}

CShortcutManager& CShortcutService::Shortcuts() { return m_registry.GetShortcuts(); }

void CShortcutService::RegisterBuiltInTables() {
    RegisterShortcutTables(Shortcuts());
    RefreshBuiltInShortcutTables(Shortcuts(), m_registry);
}

void CShortcutService::ApplyProfile(const std::string& defaultXml, const std::string& userXml) {
    if (defaultXml.empty()) ResetDefaultShortcuts(Shortcuts());
    else Shortcuts().ReadDefaultsText(defaultXml);
    if (!userXml.empty()) Shortcuts().ReadUserText(userXml);
    RefreshBuiltInShortcutTables(Shortcuts(), m_registry);
}

void CShortcutService::SetTableActive(int tableId, bool active) {
    if (active) Shortcuts().ActivateTable(tableId);
    else if (SShortcutTable* table = Shortcuts().FindTable(tableId)) Shortcuts().DeactivateTable(table);
}

bool CShortcutService::HandleKey(uint32_t keyValue) { return Shortcuts().HandleKey(static_cast<int32_t>(keyValue)); }

bool CShortcutService::WriteShortcuts(std::string& xml) {
    xml = Shortcuts().WriteText();
    return true;
}
