/*
 * Binds keys to commands, runs the command of a pressed key and stores the bindings as XML. A key
 * message becomes a key value, which CShortcutManager looks up in its stack of active tables to
 * run the command found. The manager owns a default and a current set of tables; each table owns
 * its bindings, and a binding is also listed by its command, so both links must be undone when it
 * goes. Defaults are read first and copied to the current tables, then the user's stored
 * differences are applied on top, and writing compares the two sets again.
 */
#include "commands/Shortcut.h"

#include <algorithm>
#include <cstdio>

#include "commands/CommandsContainer.h"
#include "platform/Display.h"
#include "settings/XMLDataReader.h"
#include "settings/XMLDataWriter.h"

using Corvane::ICommand;
using Corvane::ICommandShortcut;

// --- key names ---------------------------------------------------------------

const char* GetKeyName(uint32_t vk) {
    // Built once on the first call and not changed afterwards, so the returned pointers stay
    // valid. A code left empty here, such as 0x20, has no name and gives null.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n(256);
        n[0x01] = "LB", n[0x02] = "RB", n[0x04] = "MB", n[0x1B] = "Escape";
        n[0x21] = "PgUp", n[0x22] = "PgDn", n[0x23] = "End", n[0x24] = "Home";
        n[0x25] = "Left", n[0x26] = "Up", n[0x27] = "Right", n[0x28] = "Down", n[0x2E] = "Delete";
        for (int c = 0x30; c <= 0x39; ++c) n[static_cast<size_t>(c)] = std::string(1, static_cast<char>(c));
        for (int c = 0x41; c <= 0x5A; ++c) n[static_cast<size_t>(c)] = std::string(1, static_cast<char>(c));
        for (int k = 0; k <= 9; ++k) n[static_cast<size_t>(0x60 + k)] = "Num " + std::to_string(k);
        n[0x6A] = "Mul", n[0x6B] = "Add", n[0x6D] = "Sub", n[0x6F] = "Div";
        for (int k = 0; k < 24; ++k) n[static_cast<size_t>(0x70 + k)] = "F" + std::to_string(k + 1);
        n[0xBA] = "OEM 1", n[0xBB] = "Plus", n[0xBC] = "Comma", n[0xBD] = "Minus", n[0xBE] = "Dot";
        n[0xBF] = "OEM 2", n[0xC0] = "OEM 3";
        // Codes 0xDB to 0xDF become "OEM 4" to "OEM 8".
        for (int k = 0; k < 5; ++k) n[static_cast<size_t>(0xDB + k)] = "OEM " + std::to_string(4 + k);
        return n;
    }();
    if (vk >= names.size() || names[vk].empty()) return nullptr;
    return names[vk].c_str();
}

// The flags come as Ctrl, Alt, Shift, while MakeKeyValue and SetKey take Shift, Ctrl, Alt; the
// compiler does not notice swapped bools. Key 0x50 with Ctrl and Shift gives "Ctrl+Shift+P", and
// the unnamed 0x20 with Ctrl gives "Ctrl+0x20".
std::string GetKeyText(uint32_t vk, bool ctrl, bool alt, bool shift) {
    if (vk == 0) return "<none>";
    std::string text;
    if (ctrl) text += "Ctrl+";
    if (alt) text += "Alt+";
    if (shift) text += "Shift+";
    if (const char* name = GetKeyName(vk)) {
        text += name;
    } else {
        // The longest text, "0x" with eight hex digits and the terminator, takes 11 bytes.
        char buf[16];
        std::snprintf(buf, sizeof buf, "0x%02x", vk);
        text += buf;
    }
    return text;
}

// --- tag tables --------------------------------------------------------------

SStringTagLookUpTable& ShortcutManagerTags() {
    // The numbers are the tags that OnElement and Write use, so a changed number must change there
    // too. Tags are local to a level of the document: "Data" is 4 here but 3 inside a table.
    static SStringTagLookUpTable table{{1, "Shortcuts"}, {3, "Id"}, {4, "Data"}, {2, "Table"}};
    return table;
}
SStringTagLookUpTable& ShortcutTableTags() {
    static SStringTagLookUpTable table{{1, "Shortcuts"}, {2, "Type"}, {3, "Data"}, {4, "Name"}, {5, "Deleted"}};
    return table;
}
SStringTagLookUpTable& ShortcutBindingTags() {
    static SStringTagLookUpTable table{{1, "Command"}};
    return table;
}
SStringTagLookUpTable& ShortcutKeyTags() {
    static SStringTagLookUpTable table{{1, "Command"}, {10, "Shift"}, {11, "Ctrl"},
                                       {12, "Alt"},     {13, "Key"},   {14, "Uneditable"}};
    return table;
}
SStringTagLookUpTable& ShortcutXKeyTags() {
    static SStringTagLookUpTable table{{1, "Command"}, {10, "Button"}};
    return table;
}

// --- bindings ----------------------------------------------------------------

namespace Corvane {

// Uses the key value to find the table entry, which still works here because m_keyValue lives in
// this base class.
ICommandShortcut::~ICommandShortcut() {
    if (m_table) m_table->Unlink(this);
    if (m_command) m_command->RemoveShortcut(this);
}

// Null just detaches the binding. The early return keeps a binding from being taken off and put
// back on the same command's list, which would change its place there.
void ICommandShortcut::SetCommand(ICommand* command) {
    if (command == m_command) return;
    if (m_command) m_command->RemoveShortcut(this);
    m_command = command;
    if (m_command) m_command->AddShortcut(this);
}

// Joining a table hands it the ownership: the table deletes the binding when it is replaced or the
// table is emptied. Add fills only the list and the map, so bindings should enter through here,
// where the back pointer m_table is set as well.
void ICommandShortcut::SetTable(SShortcutTable* table) {
    if (m_table) {
        // The present table's entry for the key goes, whatever it holds.
        if (ICommandShortcut* entry = m_table->Find(m_keyValue)) m_table->Unlink(entry);
        m_table->Unlink(this);
    }
    m_table = table;
    if (m_table) m_table->Add(this);
}

namespace {
// Reads the "Command" element shared by both kinds of binding.
void ReadCommandElement(ICommandShortcut& binding, IDataReader& reader, ITQCom* registry) {
    // A name the registry does not know leaves the binding without a command; ReadBinding then
    // drops it, unless it is a "Deleted" entry, which needs only the key.
    const std::string name = reader.ReadTextToken();
    if (name.empty() || !registry) return;
    if (ICommand* command = registry->FindByName(name)) binding.SetCommand(command);
}
ITQCom* Registry() { return GetCommands(); }
}  // namespace

SCommandShortcutKey::SCommandShortcutKey(ICommand* command, uint16_t vk, bool shift, bool ctrl, bool alt, bool uneditable)
    : m_vk(vk), m_shift(shift), m_ctrl(ctrl), m_alt(alt), m_uneditable(uneditable) {
    Recompute();
    SetCommand(command);
}

// Change the key only while the binding is in no table: the table's map is keyed by the value at
// the time of Add and is not told about a new one.
void SCommandShortcutKey::SetKey(uint16_t vk, bool shift, bool ctrl, bool alt) {
    m_vk = vk, m_shift = shift, m_ctrl = ctrl, m_alt = alt;
    Recompute();
}

std::string SCommandShortcutKey::GetText() const { return GetKeyText(m_vk, m_ctrl, m_alt, m_shift); }

// The copy joins the same command's list but no table, so the caller owns it until SetTable.
ICommandShortcut* SCommandShortcutKey::Clone() const {
    return new SCommandShortcutKey(m_command, m_vk, m_shift, m_ctrl, m_alt, m_uneditable);
}

ITagLookUpTableBase* SCommandShortcutKey::GetTable(int) { return &ShortcutKeyTags(); }

void SCommandShortcutKey::OnElement(IDataReader& reader, int32_t tag) {
    switch (tag) {
    case 1: ReadCommandElement(*this, reader, Registry()); break;
    case 10: m_shift = reader.ReadInt32() != 0; break;
    case 11: m_ctrl = reader.ReadInt32() != 0; break;
    case 12: m_alt = reader.ReadInt32() != 0; break;
    // Cut to 16 bits so that a stored number cannot reach the modifier bits, which start at
    // 0x10000.
    case 13: m_vk = static_cast<uint16_t>(reader.ReadInt32() & 0xFFFF); break;
    // The element's presence is the value; its content is not read.
    case 14: m_uneditable = true; break;
    default: break;
    }
    // Done after each element, so the key value comes out right whatever order the elements have.
    Recompute();
}

void SCommandShortcutKey::Write(IDataWriter& writer) {
    writer.BeginElement(1);
    writer.WriteText(m_command ? m_command->GetName() : std::string());
    writer.EndElement();
    if (m_uneditable) {
        writer.BeginElement(14);
        writer.EndElement();
    }
    // Only set flags are stored, since a fresh binding starts with them false. Ctrl+P is written
    // as "Ctrl" 1 and "Key" 80 and reads back as 0x20050.
    const std::pair<int32_t, bool> flags[] = {{10, m_shift}, {11, m_ctrl}, {12, m_alt}};
    for (const auto& [tag, set] : flags)
        if (set) {
            writer.BeginElement(tag);
            writer.WriteInt32(1);
            writer.EndElement();
        }
    writer.BeginElement(13);
    writer.WriteInt32(m_vk);
    writer.EndElement();
}

std::string SCommandShortcutXKey::GetText() const { return "X-Key " + std::to_string(m_button); }

ICommandShortcut* SCommandShortcutXKey::Clone() const {
    auto* copy = new SCommandShortcutXKey();
    copy->m_button = m_button;
    copy->SetCommand(m_command);
    return copy;
}

ITagLookUpTableBase* SCommandShortcutXKey::GetTable(int) { return &ShortcutXKeyTags(); }

void SCommandShortcutXKey::OnElement(IDataReader& reader, int32_t tag) {
    if (tag == 1) ReadCommandElement(*this, reader, Registry());
    else if (tag == 10) m_button = reader.ReadInt32();
}

void SCommandShortcutXKey::Write(IDataWriter& writer) {
    writer.BeginElement(1);
    writer.WriteText(m_command ? m_command->GetName() : std::string());
    writer.EndElement();
    writer.BeginElement(10);
    writer.WriteInt32(m_button);
    writer.EndElement();
}

std::unique_ptr<ICommandShortcut> CreateShortcut(int32_t type) {
    if (type == 0) return std::make_unique<SCommandShortcutKey>();
    if (type == 1) return std::make_unique<SCommandShortcutXKey>();
    return nullptr;
}

}  // namespace Corvane

// --- tables ------------------------------------------------------------------

namespace {
const char* ContextDescription(int32_t id) {
    switch (id) {
    case 1: return "Base";
    case 2: return "Text Input";
    case 3: return "Main frames";
    case 4: return "Report panel";
    case 5: return "Patient folder panel";
    case 6: return "Selected image frame";
    case 8: return "Plugins";
    default: return "";
    }
}
}  // namespace

SShortcutTable::SShortcutTable(int32_t id, std::string name, ITQCom*)
    : m_id(id), m_name(std::move(name)), m_description(ContextDescription(id)) {}

SShortcutTable::~SShortcutTable() { RemoveAll(); }

ICommandShortcut* SShortcutTable::Find(int32_t keyValue) const {
    auto it = m_keys.find(keyValue);
    return it == m_keys.end() ? nullptr : *it->second;
}

// The map is tried first, which avoids a walk through the list. The search below serves a binding
// whose key entry is missing or belongs to another binding. Nothing is deleted, and the binding
// keeps its m_table.
void SShortcutTable::Unlink(ICommandShortcut* binding) {
    auto it = m_keys.find(binding->GetKeyValue());
    if (it != m_keys.end() && *it->second == binding) {
        m_bindings.erase(it->second);
        m_keys.erase(it);
        return;
    }
    auto li = std::find(m_bindings.begin(), m_bindings.end(), binding);
    if (li != m_bindings.end()) m_bindings.erase(li);
}

void SShortcutTable::Add(ICommandShortcut* binding) {
    if (!binding) return;
    if (ICommandShortcut* old = Find(binding->GetKeyValue()); old && old != binding) {
        // Unlinked and made to forget the table before the delete, so the destructor does not
        // search this table again; it still takes the binding off its command's list.
        Unlink(old);
        old->ForgetTable();
        delete old;
    } else if (old == binding) {
        return;
    }
    m_bindings.push_back(binding);
    // The map holds iterators into the list. They stay valid while other bindings come and go, so
    // removal by key needs no search.
    m_keys[binding->GetKeyValue()] = std::prev(m_bindings.end());
}

// Without deleteIt the caller becomes the owner of the returned binding. Null comes back both for
// a missing key and after a deletion, so it does not tell the two apart.
ICommandShortcut* SShortcutTable::Remove(int32_t keyValue, bool deleteIt) {
    ICommandShortcut* binding = Find(keyValue);
    if (!binding) return nullptr;
    Unlink(binding);
    binding->ForgetTable();
    if (deleteIt) {
        delete binding;
        return nullptr;
    }
    return binding;
}

void SShortcutTable::RemoveAll() {
    // The map goes first because its iterators point into the list. The list is then moved to a
    // local, so the table is already empty while the bindings are deleted.
    m_keys.clear();
    auto bindings = std::move(m_bindings);
    m_bindings.clear();
    for (ICommandShortcut* binding : bindings) {
        binding->ForgetTable();
        delete binding;
    }
}

void SShortcutTable::CopyFrom(const SShortcutTable* source) {
    if (!source || source == this) return;
    // Each clone replaces a binding of the same key but leaves other keys alone, so this merges;
    // callers wanting an exact copy empty the table first, as ResetToDefaults does.
    for (ICommandShortcut* binding : source->m_bindings) binding->Clone()->SetTable(this);
}

ITagLookUpTableBase* SShortcutTable::GetTable(int) { return &ShortcutTableTags(); }

namespace {
// Reads one binding element ("Shortcuts" or "Deleted"): "Type" makes the
// binding, "Data" fills it; "Data" before any "Type" is skipped.
class CBindingReader final : public IDataReaderCallback {
public:
    ITagLookUpTableBase* GetTable(int) override { return &ShortcutTableTags(); }
    void OnElement(IDataReader& reader, int32_t tag) override {
        if (tag == 2) {
            // A second "Type" replaces the binding made before, along with what was read into it.
            binding = Corvane::CreateShortcut(reader.ReadInt32());
        } else if (tag == 3 && binding) {
            reader.ReadChildren(binding.get());
        }
    }
    std::unique_ptr<ICommandShortcut> binding;
};
}  // namespace

void SShortcutTable::ReadBinding(IDataReader& reader, bool deleted) {
    CBindingReader builder;
    reader.ReadChildren(&builder);
    std::unique_ptr<ICommandShortcut> binding = std::move(builder.binding);
    if (!binding) return;
    // Only the key value counts here: whatever the table holds for that key is deleted, even if it
    // runs another command than the stored one.
    if (deleted) {
        Remove(binding->GetKeyValue(), true);
        return;
    }
    if (binding->GetCommand()) binding.release()->SetTable(this);
}

void SShortcutTable::OnElement(IDataReader& reader, int32_t tag) {
    switch (tag) {
    case 4: m_name = reader.ReadTextToken(); break;
    case 1: ReadBinding(reader, false); break;
    case 5: ReadBinding(reader, true); break;
    default: break;
    }
}

void SShortcutTable::Write(IDataWriter& writer) {
    // The manager pushes the default table, or null when there is none. With null, no "Deleted"
    // entry is written and every binding counts as a difference.
    const SShortcutTable* defaults =
        writer.HasContext() ? static_cast<const SShortcutTable*>(writer.TopContext()) : nullptr;
    writer.BeginElement(4);
    writer.WriteText(m_name);
    writer.EndElement();
    auto writeBinding = [&](int32_t tag, ICommandShortcut* binding) {
        writer.BeginElement(tag);
        writer.BeginElement(2);
        writer.WriteInt32(binding->GetType());
        writer.EndElement();
        writer.BeginElement(3);
        writer.WriteObject(*binding);
        writer.EndElement();
        writer.EndElement();
    };
    // Two bindings count as the same when both the key value and the command agree.
    auto sameIn = [](const SShortcutTable* table, const ICommandShortcut* binding) {
        const ICommandShortcut* other = table ? table->Find(binding->GetKeyValue()) : nullptr;
        return other && other->GetCommand() == binding->GetCommand();
    };
    // Deletions must precede additions, as the reader applies them in order. If the default Ctrl+P
    // runs A and the user's runs B, the output is a "Deleted" Ctrl+P and then a "Shortcuts" Ctrl+P
    // for B; the other way round, reading would remove B again.
    if (defaults)
        for (ICommandShortcut* binding : defaults->m_bindings)
            if (!sameIn(this, binding)) writeBinding(5, binding);
    for (ICommandShortcut* binding : m_bindings)
        if (!sameIn(defaults, binding)) writeBinding(1, binding);
}

// --- manager -----------------------------------------------------------------

CShortcutManager::~CShortcutManager() {
    // The stack only borrows tables from m_current, so it is emptied, not deleted.
    m_active.clear();
    for (SShortcutTable* table : m_current) delete table;
    for (SShortcutTable* table : m_default) delete table;
}

SShortcutTable* CShortcutManager::FindIn(const std::vector<SShortcutTable*>& list, int32_t id) {
    for (SShortcutTable* table : list)
        if (table->m_id == id) return table;
    return nullptr;
}

SShortcutTable* CShortcutManager::FindTable(int32_t id) const { return FindIn(m_current, id); }
SShortcutTable* CShortcutManager::FindDefaultTable(int32_t id) const { return FindIn(m_default, id); }

// An existing table is emptied in place and keeps its address and name, so pointers to it, also
// those on the active stack, stay good. `name` is used only for a new table.
SShortcutTable* CShortcutManager::ResetCurrentTable(int32_t id, const std::string& name) {
    if (SShortcutTable* table = FindTable(id)) {
        table->RemoveAll();
        return table;
    }
    m_current.push_back(new SShortcutTable(id, name, m_registry));
    return m_current.back();
}

// Makes the table in both sets, or empties it there. Stored documents fill only tables that exist,
// so this must come before ReadDefaults and ReadUser.
SShortcutTable* CShortcutManager::CreateTable(int32_t id, const std::string& name) {
    if (SShortcutTable* table = FindDefaultTable(id)) table->RemoveAll();
    else m_default.push_back(new SShortcutTable(id, name, m_registry));
    return ResetCurrentTable(id, name);
}

void CShortcutManager::ActivateTable(int32_t id) {
    // A table may be on the stack more than once, and DeactivateTable drops all its entries
    // together. An unknown id is ignored.
    if (SShortcutTable* table = FindTable(id)) m_active.push_back(table);
}

void CShortcutManager::DeactivateTable(SShortcutTable* table) {
    m_active.erase(std::remove(m_active.begin(), m_active.end(), table), m_active.end());
}

// Only a current table can go; any other pointer is ignored and not deleted. The default table of
// the same id stays.
void CShortcutManager::RemoveTable(SShortcutTable* table) {
    auto it = std::find(m_current.begin(), m_current.end(), table);
    if (it == m_current.end()) return;
    m_current.erase(it);
    // Every occurrence: a deleted table must not stay on the stack.
    DeactivateTable(table);
    delete table;
}

// Leaves the tables in place but empty and inactive, so no key runs a command until tables are
// filled and activated again.
void CShortcutManager::Clear() {
    m_active.clear();
    for (SShortcutTable* table : m_default) table->RemoveAll();
    for (SShortcutTable* table : m_current) table->RemoveAll();
}

void CShortcutManager::ResetToDefaults() {
    m_active.clear();
    for (SShortcutTable* table : m_current) {
        table->RemoveAll();
        // A table without a default counterpart stays empty, because CopyFrom ignores null.
        table->CopyFrom(FindDefaultTable(table->m_id));
    }
    // The stack was emptied above, so only the "Base" table answers keys until others are
    // activated.
    ActivateTable(1);
}

void CShortcutManager::GetActiveIds(std::vector<int32_t>& ids) const {
    // Appends to `ids` without clearing it; SetActiveIds likewise adds on top of the present
    // stack. The oldest comes first in both, so the order is kept.
    for (SShortcutTable* table : m_active) ids.push_back(table->m_id);
}

void CShortcutManager::SetActiveIds(const std::vector<int32_t>& ids) {
    for (int32_t id : ids) ActivateTable(id);
}

bool CShortcutManager::HandleKey(int32_t keyValue) {
    // Key 0 is no key: it would reach the key-pad bindings, whose value is 0.
    if ((keyValue & 0xFFFF) == 0) return false;
    // The newest table that holds the key decides. If its binding has no command the search ends
    // with false, and older tables are not asked.
    for (auto it = m_active.rbegin(); it != m_active.rend(); ++it) {
        ICommandShortcut* binding = (*it)->Find(keyValue);
        if (!binding) continue;
        ICommand* command = binding->GetCommand();
        if (!command) return false;
        command->Run(nullptr);
        // Returns straight after the run, so the iterator is not used again even if the command
        // changed the active stack.
        return true;
    }
    return false;
}

ITagLookUpTableBase* CShortcutManager::GetTable(int) { return &ShortcutManagerTags(); }

namespace {
// One "Table" element: "Id" picks the table, "Data" reads into it.
class CTableReader final : public IDataReaderCallback {
public:
    explicit CTableReader(const std::vector<SShortcutTable*>& list) : m_list(list) {}
    ITagLookUpTableBase* GetTable(int) override { return &ShortcutManagerTags(); }
    void OnElement(IDataReader& reader, int32_t tag) override {
        if (tag == 3) {
            const int32_t id = reader.ReadInt32();
            // Reset first, so that after an unknown id the following "Data" is skipped instead of
            // landing in the table before it. "Id" has to precede "Data", as Write puts it.
            table = nullptr;
            for (SShortcutTable* t : m_list)
                if (t->m_id == id) {
                    table = t;
                    break;
                }
        } else if (tag == 4 && table) {
            reader.ReadChildren(table);
        }
    }
    SShortcutTable* table = nullptr;

private:
    const std::vector<SShortcutTable*>& m_list;
};
}  // namespace

void CShortcutManager::OnElement(IDataReader& reader, int32_t tag) {
    // Set only during ReadDefaults and ReadUser, it chooses which set of tables the elements fill;
    // without it elements are ignored.
    if (!m_readInto) return;
    if (tag == 1) {
        // The outer "Shortcuts" element is read with this same object, whose "Table" children then
        // arrive as tag 2.
        reader.ReadChildren(this);
    } else if (tag == 2) {
        CTableReader tableReader(*m_readInto);
        reader.ReadChildren(&tableReader);
    }
}

void CShortcutManager::ReadDefaults(IDataReader& reader) {
    m_readInto = &m_default;
    reader.ReadElement(this);
    m_readInto = nullptr;
    // Each current table is emptied and refilled from its default, so user bindings read earlier
    // are lost; ReadUser has to come after this.
    for (SShortcutTable* table : m_default) ResetCurrentTable(table->m_id, table->m_name)->CopyFrom(table);
}

// Applies stored differences to whatever the current tables hold. They are meant for tables equal
// to the defaults, so run ReadDefaults or ResetToDefaults before it.
void CShortcutManager::ReadUser(IDataReader& reader) {
    m_readInto = &m_current;
    reader.ReadElement(this);
    m_readInto = nullptr;
}

void CShortcutManager::ReadDefaultsText(std::string_view xml) {
    CXMLDataReader reader(xml);
    ReadDefaults(reader);
}

void CShortcutManager::ReadUserText(std::string_view xml) {
    CXMLDataReader reader(xml);
    ReadUser(reader);
}

void CShortcutManager::Write(IDataWriter& writer) {
    writer.BeginElement(1);
    for (SShortcutTable* table : m_current) {
        if (table->m_fixed) continue;
        // Pushed even when null, so that the PopContext below always has its match.
        writer.PushContext(FindDefaultTable(table->m_id));
        writer.BeginElement(2);
        writer.BeginElement(3);
        writer.WriteInt32(table->m_id);
        writer.EndElement();
        writer.BeginElement(4);
        writer.WriteObject(*table);
        writer.EndElement();
        writer.EndElement();
        writer.PopContext();
    }
    writer.EndElement();
}

std::string CShortcutManager::WriteText() {
    CXMLDataWriter writer;
    writer.WriteObject(*this);
    return writer.GetText();
}

std::string CommandKeyText(const ICommand& command, const CShortcutManager& shortcuts) {
    const std::vector<SShortcutTable*>& current = shortcuts.Tables();
    for (const ICommandShortcut* binding : command.GetShortcuts()) {
        // The default tables' copies are not what the keys run.
        SShortcutTable* table = binding->GetShortcutTable();
        // Key-pad bindings (type 1) and bindings in no table are passed over too; the first one
        // left, in the order of the command's list, gives the text.
        if (binding->GetType() != 0 || !table || std::find(current.begin(), current.end(), table) == current.end())
            continue;
        return binding->GetText();
    }
    return {};
}

int32_t KeyValueFromMessage(const MSG& msg) {
    // GetKeyState has its high bit set while a key is down, which makes the value negative. P
    // pressed with Ctrl held gives 0x50 | 0x20000 = 0x20050.
    return MakeKeyValue(static_cast<uint16_t>(msg.wParam & 0xFFFF), GetKeyState(VK_SHIFT) < 0, GetKeyState(VK_CONTROL) < 0,
                        GetKeyState(VK_MENU) < 0);
}

bool PreTranslateShortcutKey(const MSG& msg, CShortcutManager& shortcuts) {
    // Windows sends keys pressed with Alt, and F10, as WM_SYSKEYDOWN, so without it Alt shortcuts
    // would not be seen.
    if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) return false;
    return shortcuts.HandleKey(KeyValueFromMessage(msg));
}

LRESULT HandleShortcutKeyMessage(WPARAM wParam, CShortcutManager& shortcuts) {
    // KeyValueFromMessage reads only wParam, so the remaining fields can stay zero.
    MSG msg{};
    msg.message = WM_KEYDOWN;
    msg.wParam = wParam;
    return shortcuts.HandleKey(KeyValueFromMessage(msg)) ? 1 : 0;
}
