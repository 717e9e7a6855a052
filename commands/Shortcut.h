#pragma once
// Keyboard shortcuts. A binding ties a key value (virtual key | 0x10000 Shift
// | 0x20000 Ctrl | 0x40000 Alt) to a command; bindings live in one table per
// input context. Windows push their context's table on the stack of active
// tables; a key is looked up newest table first. The user's tables are
// stored at "Input/Shortcuts" as differences to the default tables.

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Messages.h"
#include "settings/DataStream.h"
#include "settings/InputData.h"
#include "settings/TagLookUpTable.h"

class ITQCom;
class SShortcutTable;

namespace Corvane {
class ICommand;
}

inline constexpr int32_t kKeyShift = 0x10000, kKeyCtrl = 0x20000, kKeyAlt = 0x40000;

inline int32_t MakeKeyValue(uint16_t vk, bool shift, bool ctrl, bool alt) {
    return vk | (shift ? kKeyShift : 0) | (ctrl ? kKeyCtrl : 0) | (alt ? kKeyAlt : 0);
}

// "<none>" for key 0; else "Ctrl+", "Alt+", "Shift+" as set, then the key's
// name, or "0x%02x" for a key without one.
std::string GetKeyText(uint32_t vk, bool ctrl, bool alt, bool shift);
// The name of a virtual key, or null.
const char* GetKeyName(uint32_t vk);

namespace Corvane {

class ICommandShortcut : public IDataReaderCallback, public IDataWriterCallback {
public:
    ICommandShortcut() = default;
    ICommandShortcut(const ICommandShortcut&) = delete;
    ICommandShortcut& operator=(const ICommandShortcut&) = delete;
    // Leaves its table (map and list) and its command's list.
    virtual ~ICommandShortcut();

    virtual std::string GetText() const = 0;
    virtual ICommandShortcut* Clone() const = 0;
    virtual int32_t GetType() const = 0;

    // Joins the command's list (leaving the old command's).
    void SetCommand(ICommand* command);
    ICommand* GetCommand() const { return m_command; }
    // Leaves the present table's entry for its key value and joins the new one.
    void SetTable(SShortcutTable* table);
    SShortcutTable* GetShortcutTable() const { return m_table; }
    int32_t GetKeyValue() const { return m_keyValue; }

    // Called by the command that is being deleted.
    void ForgetCommand() { m_command = nullptr; }
    void ForgetTable() { m_table = nullptr; }

protected:
    ICommand* m_command = nullptr;
    SShortcutTable* m_table = nullptr;
    int32_t m_keyValue = 0;
};

class SCommandShortcutKey final : public ICommandShortcut {
public:
    SCommandShortcutKey() = default;
    SCommandShortcutKey(ICommand* command, uint16_t vk, bool shift, bool ctrl, bool alt, bool uneditable);

    std::string GetText() const override;
    ICommandShortcut* Clone() const override;
    int32_t GetType() const override { return 0; }

    void SetKey(uint16_t vk, bool shift, bool ctrl, bool alt);
    uint16_t m_vk = 0;
    bool m_shift = false, m_ctrl = false, m_alt = false;
    bool m_uneditable = false;

    ITagLookUpTableBase* GetTable(int) override;
    void OnElement(IDataReader& reader, int32_t tag) override;
    void Write(IDataWriter& writer) override;

private:
    void Recompute() { m_keyValue = MakeKeyValue(m_vk, m_shift, m_ctrl, m_alt); }
};

// A button of an external key pad: stored and shown only; its key value is 0.
class SCommandShortcutXKey final : public ICommandShortcut {
public:
    std::string GetText() const override;
    ICommandShortcut* Clone() const override;
    int32_t GetType() const override { return 1; }
    int32_t m_button = 0;

    ITagLookUpTableBase* GetTable(int) override;
    void OnElement(IDataReader& reader, int32_t tag) override;
    void Write(IDataWriter& writer) override;
};

// 0 a key binding, 1 a key-pad binding, else null.
std::unique_ptr<ICommandShortcut> CreateShortcut(int32_t type);

}  // namespace Corvane

class SShortcutTable final : public IDataReaderCallback, public IDataWriterCallback {
public:
    SShortcutTable(int32_t id, std::string name, ITQCom* registry);
    ~SShortcutTable();
    SShortcutTable(const SShortcutTable&) = delete;
    SShortcutTable& operator=(const SShortcutTable&) = delete;

    // Replaces (and deletes) another binding of the same key value.
    void Add(Corvane::ICommandShortcut* binding);
    // With deleteIt the binding is deleted and null returned.
    Corvane::ICommandShortcut* Remove(int32_t keyValue, bool deleteIt);
    void RemoveAll();
    void CopyFrom(const SShortcutTable* source);
    Corvane::ICommandShortcut* Find(int32_t keyValue) const;
    const std::list<Corvane::ICommandShortcut*>& Bindings() const { return m_bindings; }
    // The binding leaves the list and, when it holds it, the key entry.
    void Unlink(Corvane::ICommandShortcut* binding);

    int32_t m_id;
    std::string m_name;
    std::string m_description;
    bool m_fixed = false;

    ITagLookUpTableBase* GetTable(int) override;
    void OnElement(IDataReader& reader, int32_t tag) override;
    // Writes the differences to the default table pushed as writer context.
    void Write(IDataWriter& writer) override;

private:
    void ReadBinding(IDataReader& reader, bool deleted);
    std::list<Corvane::ICommandShortcut*> m_bindings;
    std::unordered_map<int32_t, std::list<Corvane::ICommandShortcut*>::iterator> m_keys;
};

class CShortcutManager final : public IDataReaderCallback, public IDataWriterCallback {
public:
    explicit CShortcutManager(ITQCom* registry) : m_registry(registry) {}
    ~CShortcutManager();

    SShortcutTable* CreateTable(int32_t id, const std::string& name);
    SShortcutTable* ResetCurrentTable(int32_t id, const std::string& name);
    SShortcutTable* FindTable(int32_t id) const;
    SShortcutTable* FindDefaultTable(int32_t id) const;
    void ActivateTable(int32_t id);
    void DeactivateTable(SShortcutTable* table);
    void RemoveTable(SShortcutTable* table);
    void Clear();
    void ResetToDefaults();
    void GetActiveIds(std::vector<int32_t>& ids) const;
    void SetActiveIds(const std::vector<int32_t>& ids);
    bool HandleKey(int32_t keyValue);

    // Read a stored "Shortcuts" document.
    void ReadDefaults(IDataReader& reader);
    void ReadUser(IDataReader& reader);
    void ReadDefaultsText(std::string_view xml);
    void ReadUserText(std::string_view xml);
    // The current tables as differences to the defaults.
    std::string WriteText();

    const std::vector<SShortcutTable*>& Tables() const { return m_current; }
    const std::vector<SShortcutTable*>& ActiveTables() const { return m_active; }

    ITagLookUpTableBase* GetTable(int) override;
    void OnElement(IDataReader& reader, int32_t tag) override;
    void Write(IDataWriter& writer) override;

private:
    static SShortcutTable* FindIn(const std::vector<SShortcutTable*>& list, int32_t id);
    ITQCom* m_registry;
    std::vector<SShortcutTable*> m_current;  // owned
    std::vector<SShortcutTable*> m_active;   // the stack, oldest first
    std::vector<SShortcutTable*> m_default;  // owned
    const std::vector<SShortcutTable*>* m_readInto = nullptr;
};

// The text of the first key of the current tables that runs `command`
// ("Ctrl+P"), or "" when no key does.
std::string CommandKeyText(const Corvane::ICommand& command, const CShortcutManager& shortcuts);

// The key value of a key message (WM_KEYDOWN, WM_SYSKEYDOWN) with the
// modifier state of the moment, and the pre-translation step of the message
// loop that hands it to the shortcut manager (true: the key was handled).
int32_t KeyValueFromMessage(const MSG& msg);
bool PreTranslateShortcutKey(const MSG& msg, CShortcutManager& shortcuts);

// The tag tables of the stored form (registered on first use).
SStringTagLookUpTable& ShortcutManagerTags();
SStringTagLookUpTable& ShortcutTableTags();
SStringTagLookUpTable& ShortcutBindingTags();
SStringTagLookUpTable& ShortcutKeyTags();
SStringTagLookUpTable& ShortcutXKeyTags();

// Application message 41062: a key pressed in another window, the virtual key
// in WPARAM; the modifiers are those held now. 1 when a shortcut ran.
inline constexpr UINT kShortcutKeyMessage = 41062;
LRESULT HandleShortcutKeyMessage(WPARAM wParam, CShortcutManager& shortcuts);
