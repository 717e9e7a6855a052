/*
 * Keeps the named hanging layouts and shows them as rows of a list container. Defaults and the
 * user's own layouts are merged from XML into one vector; a row carries a number that leads back
 * to its entry, so the editing methods rebuild the rows, while Read leaves that to a later call.
 * One temporary copy of a layout lives outside the vector and goes once it is no longer selected.
 * A quiet flag keeps the manager from answering selection changes it makes itself; other picks go
 * on to onPick. Written back are the user's layouts and the marks on hidden defaults.
 */
#include "hanging/HPManager.h"

#include <algorithm>

#include "settings/DataStream.h"
#include "settings/ModalityTable.h"
#include "settings/PropertyManager.h"
#include "settings/TagLookUpTable.h"
#include "settings/TextCase.h"
#include "settings/TextHelpers.h"
#include "settings/XMLDataReader.h"
#include "settings/XMLDataWriter.h"

namespace {

constexpr const char* kPublishedList = "Local/HangingProtocol/List";

enum : int32_t { kHPs = 1, kHP = 2, kName = 3, kState = 4, kModality = 5, kHidden = 6, kVersion = 7, kData = 8, kHead = 9 };

// Reader and writer share this table, so what one writes the other finds under the same tags.
SStringTagLookUpTable& ListTable() {
    static SStringTagLookUpTable table{{kHPs, "HPs"},         {kHP, "HP"},         {kName, "Name"},
                                       {kState, "State"},     {kModality, "Modality"}, {kHidden, "Hidden"},
                                       {kVersion, "Version"}, {kData, "Data"},     {kHead, "Head"}};
    return table;
}

// Reads "HPs" into entries; an entry is kept when it has a name and a text
// (or, from the user, hides a default of its name).
class CListReader final : public IDataReaderCallback {
public:
    CListReader(std::vector<SLayoutEntry>& list, bool fromDefaults) : m_list(list), m_fromDefaults(fromDefaults) {}
    ITagLookUpTableBase* GetTable(int) override { return &ListTable(); }
    void OnElement(IDataReader& reader, int32_t tag) override {
        switch (tag) {
        case kHP: {
            if (m_entry) break;  // an entry inside an entry is skipped
            SLayoutEntry entry;
            entry.fromDefaults = m_fromDefaults;
            // The children fill the local entry through m_entry. It is null again before Take, so
            // a name, state or mark outside an entry is ignored.
            m_entry = &entry;
            reader.ReadChildren(this);
            m_entry = nullptr;
            Take(std::move(entry));
            break;
        }
        case kName:
            if (m_entry) {
                std::string name;
                // A name that cannot be converted is not stored, and Take drops an entry left
                // without one.
                if (WideToUtf8(reader.ReadWideTextToken(), name)) m_entry->name = name;
            }
            break;
        case kState:
            if (m_entry) m_entry->state = reader.ReadTextToken();
            break;
        case kModality:
            // Names become the modality table's own codes; unknown ones are left out and repeats
            // kept once. If the table knows both, "CT,MR,CT" gives CT and MR.
            if (m_entry)
                for (const std::string& name : SplitAtDelimiters(reader.ReadTextToken(), ","))
                    if (const eModalityID id = FindModalityId(name); id != 0) {
                        const std::string code = ModalityName(id);
                        if (std::find(m_entry->modalities.begin(), m_entry->modalities.end(), code) ==
                            m_entry->modalities.end())
                            m_entry->modalities.push_back(code);
                    }
            break;
        case kHidden:
            if (m_entry) m_entry->hidden = true;
            break;
        case kVersion:
        case kData: break;
        // HPs itself and unknown elements are walked through, so entries inside them are still
        // found.
        default: reader.ReadChildren(this); break;
        }
    }

private:
    // Merges an entry into the list by name, ignoring case. Defaults have to be read before the
    // user's entries: a hide mark that comes without its default finds no match and, having no
    // state, is dropped.
    void Take(SLayoutEntry entry) {
        if (entry.name.empty() || entry.name.size() > CHPManager::kMaxNameLength ||
            entry.state.size() > CHPManager::kMaxLayoutText)
            return;
        // A name is written back as wide text: one that is not UTF-8 would
        // come back as another name.
        if (std::u16string wide; !Utf8ToWide(entry.name, wide)) return;
        // Only a default is hidden; a user's own layout with the mark is shown
        // (the mark would not be written for it).
        if (!entry.fromDefaults && !entry.state.empty()) entry.hidden = false;
        for (SLayoutEntry& old : m_list)
            if (EqualNoCase(old.name, entry.name)) {
                if (entry.state.empty()) {
                    // The mark hides a default only.
                    if (old.fromDefaults) old.hidden = entry.hidden;
                } else {
                    // Replaced in place, so a user's layout takes the position of the default with
                    // its name, and fromDefaults changes with it.
                    old = std::move(entry);
                }
                return;
            }
        // The limit holds for new names only; replacing an entry still works in a full list.
        if (!entry.state.empty() && m_list.size() < CHPManager::kMaxEntries) m_list.push_back(std::move(entry));
    }

    std::vector<SLayoutEntry>& m_list;
    bool m_fromDefaults;
    SLayoutEntry* m_entry = nullptr;
};

class CListWriter final : public IDataWriterCallback {
public:
    explicit CListWriter(const std::vector<SLayoutEntry>& list) : m_list(list) {}
    ITagLookUpTableBase* GetTable(int) override { return &ListTable(); }
    void Write(IDataWriter& writer) override {
        writer.BeginElement(kHPs);
        for (const SLayoutEntry& entry : m_list) {
            // A default is written only when hidden, and then as its name with an empty Hidden
            // element, which CListReader takes as the mark.
            if (entry.temporary || entry.name.empty() || (entry.fromDefaults && !entry.hidden)) continue;
            writer.BeginElement(kHP);
            writer.BeginElement(kName);
            std::u16string wide;
            if (!Utf8ToWide(entry.name, wide)) wide.assign(entry.name.begin(), entry.name.end());
            writer.WriteWideText(wide);
            writer.EndElement();
            if (entry.fromDefaults) {
                writer.BeginElement(kHidden);
                writer.EndElement();
            } else {
                if (!entry.modalities.empty()) {
                    std::string joined;
                    for (const std::string& m : entry.modalities) joined += (joined.empty() ? "" : ",") + m;
                    writer.BeginElement(kModality);
                    writer.WriteText(joined);
                    writer.EndElement();
                }
                writer.BeginElement(kState);
                writer.WriteText(entry.state);
                writer.EndElement();
            }
            writer.EndElement();
        }
        writer.EndElement();
    }

private:
    const std::vector<SLayoutEntry>& m_list;
};

}  // namespace

CHPManager::CHPManager() { m_selectionHolder.Bind(&m_list.Selection()); }

// Unbinding first and staying quiet keeps the removal of the rows from calling back into a manager
// that is being destroyed.
CHPManager::~CHPManager() {
    m_selectionHolder.Unbind();
    m_quiet = true;
    m_list.RemoveAll(false);
}

// Names starting with ~ come before all others, and case is ignored within each group: "~Zoom"
// comes before "abdomen", which comes before "Chest".
bool CHPManager::CompareLayoutNames(const std::string& a, const std::string& b) {
    const bool aBuiltin = !a.empty() && a.front() == '~', bBuiltin = !b.empty() && b.front() == '~';
    if (aBuiltin != bBuiltin) return aBuiltin;
    return CompareNoCase(a, b) < 0;
}

// The length is counted in bytes, so letters outside ASCII use up more of it.
bool CHPManager::IsValidName(std::string_view name) {
    return !name.empty() && name.size() <= kMaxNameLength && name.find_first_of(kRefusedNameCharacters) == std::string_view::npos;
}

std::string CHPManager::StripTabs(std::string_view name) {
    std::string out;
    for (char c : name)
        if (c != '\t') out += c;
    return out;
}

// Merges into the entries already held and does not touch the rows. Entries are replaced in place
// or appended, so the numbers in existing rows still fit.
void CHPManager::Read(std::string_view xml, bool fromDefaults) {
    if (xml.empty()) return;
    CListReader callback(m_entries, fromDefaults);
    CXMLDataReader reader(xml);
    reader.ReadElement(&callback);
}

// With nothing but visible defaults there is nothing to store: it returns false and leaves xml as
// it was.
bool CHPManager::Write(std::string& xml) const {
    bool any = false;
    for (const SLayoutEntry& entry : m_entries) any = any || !entry.fromDefaults || entry.hidden;
    if (!any) return false;
    CListWriter callback(m_entries);
    CXMLDataWriter writer;
    writer.WriteObject(callback);
    xml = writer.GetText();
    return true;
}

// The hidden mark wins over the filter. An entry without modalities fits every filter and an empty
// filter lets every unhidden entry through; otherwise one common modality is enough.
bool CHPManager::Visible(const SLayoutEntry& entry) const {
    if (entry.hidden) return false;
    if (entry.modalities.empty() || m_filter.empty()) return true;
    for (const std::string& m : entry.modalities)
        for (const std::string& f : m_filter)
            if (EqualNoCase(m, f)) return true;
    return false;
}

// Rows count from 1, so number 1 is m_entries[0], and 0 or a number past the end gives null. The
// pointer holds only until m_entries or m_temporary changes.
const SLayoutEntry* CHPManager::EntryOfRow(const IListData* row) const {
    const auto* data = dynamic_cast<const SConstListDataWData*>(row);
    if (!data) return nullptr;
    if (data->m_data == kTemporaryRow) return m_temporary ? &*m_temporary : nullptr;
    return data->m_data >= 1 && data->m_data <= m_entries.size() ? &m_entries[data->m_data - 1] : nullptr;
}

// An exact match, unlike Take and EditLayout, which ignore case.
std::optional<size_t> CHPManager::Find(std::string_view name) const {
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].name == name) return i;
    return std::nullopt;
}

// Expects an empty row list, as RefreshList provides; otherwise layouts would be listed twice.
void CHPManager::AddRows() {
    for (size_t i = 0; i < m_entries.size(); ++i) {
        SLayoutEntry& entry = m_entries[i];
        if (!Visible(entry)) continue;
        // The entry keeps the name its row shows.
        entry.name = StripTabs(entry.name);
        m_list.AddItem(new SConstListDataWData(entry.name, i + 1));
    }
    // The temporary row is added without asking Visible, so no filter takes it away.
    if (m_temporary) m_list.AddItem(new SConstListDataWData(m_temporary->name, kTemporaryRow));
    // Only the rows are sorted. m_entries keeps its order, on which the row numbers depend.
    m_list.Items().sort([](const IListData* a, const IListData* b) { return CompareLayoutNames(a->GetName(), b->GetName()); });
}

void CHPManager::RefreshList() {
    const SLayoutEntry* selected = GetSelectedLayout();
    const std::string keep = selected ? selected->name : std::string();
    // While the rows are gone nothing is selected; a notification answered then would take the
    // temporary layout for stale and drop it.
    m_quiet = true;
    m_list.RemoveAll(false);
    AddRows();
    SelectRowSilently(keep);
    m_quiet = false;
    m_list.NotifyChanged();
}

// An empty or unlisted name clears the selection. The earlier quiet value is put back because
// RefreshList calls this while it is quiet itself.
void CHPManager::SelectRowSilently(const std::string& name) {
    const bool quiet = m_quiet;
    m_quiet = true;
    STQListItemPtr at(&m_list, STQListItemPtr::At::Head);
    if (!name.empty() && m_list.FindIf(at, [&](const IListData* row) { return row->GetName() == name; }))
        m_list.Select(at);
    else
        m_list.ClearSelection();
    m_quiet = quiet;
}

size_t CHPManager::AddLayout(SLayoutEntry entry) {
    // An entry still marked temporary would be skipped by CListWriter.
    entry.temporary = false;
    m_entries.push_back(std::move(entry));
    RefreshList();
    return m_entries.size() - 1;
}

bool CHPManager::RemoveLayout(size_t position) {
    if (position >= m_entries.size()) return false;
    // A default is marked rather than erased, since Write needs its entry to record that it is
    // hidden.
    if (m_entries[position].fromDefaults) {
        m_entries[position].hidden = true;
    } else {
        const SLayoutEntry* selected = GetSelectedLayout();
        if (selected == &m_entries[position]) SelectRowSilently({});
        m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(position));
    }
    RefreshList();
    return true;
}

// Goes by a leading # in the name, not by the temporary flag, so the copy in m_temporary stays. A
// default with such a name is erased, not hidden.
size_t CHPManager::RemoveTemporaryLayouts() {
    const SLayoutEntry* selected = GetSelectedLayout();
    size_t removed = 0;
    // From the back, so an erase shifts only entries already looked at.
    for (size_t i = m_entries.size(); i-- > 0;) {
        if (m_entries[i].name.empty() || m_entries[i].name.front() != '#') continue;
        if (selected == &m_entries[i]) {
            SelectRowSilently({});
            selected = nullptr;
        }
        m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(i));
        ++removed;
    }
    if (removed) RefreshList();
    return removed;
}

// The modality filter is kept and applies to layouts added later.
void CHPManager::RemoveAll() {
    m_quiet = true;
    m_list.RemoveAll(true);
    m_entries.clear();
    m_temporary.reset();
    m_quiet = false;
}

bool CHPManager::EditLayout(size_t position, const std::string& name, const std::vector<std::string>& modalities) {
    if (position >= m_entries.size() || !IsValidName(name)) return false;
    // The entry itself is passed over, so a change of case alone, chest to Chest, is allowed. The
    // checks all come before the first change, and a refused edit leaves everything as it was.
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (i != position && EqualNoCase(m_entries[i].name, name)) return false;
    const SLayoutEntry* selected = GetSelectedLayout();
    const bool wasSelected = selected == &m_entries[position];
    m_entries[position].name = name;
    m_entries[position].modalities = modalities;
    RefreshList();
    if (wasSelected) SelectRowSilently(name);
    return true;
}

// On a user's own layout the mark lasts only in memory, as CListWriter writes it for defaults
// alone.
bool CHPManager::SetHidden(size_t position, bool hidden) {
    if (position >= m_entries.size()) return false;
    m_entries[position].hidden = hidden;
    RefreshList();
    return true;
}

// The result points into m_entries or at m_temporary, so take a copy of what is needed before
// changing either.
const SLayoutEntry* CHPManager::GetSelectedLayout() const {
    const STQListItemPtr& at = m_list.SelectionRef();
    return at.IsValid() ? EntryOfRow(at.Item()) : nullptr;
}

// Asks the rows, not the entries: a hidden or filtered layout is not found, the temporary one is.
bool CHPManager::IsListed(const std::string& name) const {
    if (name.empty()) return false;
    bool found = false;
    const_cast<CTQListDataContainer&>(m_list).ForEach([&](const IListData* row) { found = found || row->GetName() == name; });
    return found;
}

std::vector<std::string> CHPManager::RowTexts() const {
    std::vector<std::string> rows;
    for (const IListData* row : const_cast<CTQListDataContainer&>(m_list).Items()) rows.push_back(row->GetName());
    return rows;
}

// The temporary layout lasts only while its row is selected. It is reset before the refresh so
// that AddRows does not list it again.
void CHPManager::DropStaleTemporary() {
    if (!m_temporary) return;
    const SLayoutEntry* selected = GetSelectedLayout();
    if (selected == &*m_temporary) return;
    m_temporary.reset();
    RefreshList();
}

// Returns the busy value when that is above 0 and 1 when the name is already selected. Otherwise
// it returns 0, also for an unlisted name, which clears the selection.
int CHPManager::SelectLayoutByName(const std::string& name) {
    if (const int busy = Busy(); busy > 0) return busy;
    const SLayoutEntry* selected = GetSelectedLayout();
    if (name.empty() && !selected) return 0;
    if (selected && selected->name == name) return 1;
    SelectRowSilently(name);
    // Other holders (the drop list) show the new selection.
    m_list.Selection().Notify(&m_selectionHolder);
    DropStaleTemporary();
    return 0;
}

// Returns no id: it makes a temporary copy of the selected layout, "Chest" becoming "Chest *", and
// selects that. With nothing selected, or the temporary copy already selected, it changes nothing
// and returns 0.
int CHPManager::GetCurrentLayoutId() {
    if (const int busy = Busy(); busy > 0) return busy;
    const SLayoutEntry* selected = GetSelectedLayout();
    if (!selected || selected->temporary) return 0;
    SLayoutEntry copy = *selected;
    copy.name += " *";
    copy.fromDefaults = false;
    copy.hidden = false;
    copy.temporary = true;
    // Held apart from m_entries, so neither Write nor LayoutNamesText includes it.
    m_temporary = std::move(copy);
    const std::string name = m_temporary->name;
    RefreshList();
    SelectRowSilently(name);
    m_list.Selection().Notify(&m_selectionHolder);
    return 0;
}

// An empty filter shows all layouts that are not hidden. A selected layout that the new filter
// leaves out loses its selection in the refresh.
void CHPManager::SetModalityFilter(std::vector<std::string> modalities) {
    m_filter = std::move(modalities);
    RefreshList();
}

// The number is the position in m_entries, and hidden layouts are included. Chest and Knee give
// ";0;Chest;;1;Knee;".
std::string CHPManager::LayoutNamesText() const {
    std::string text;
    int index = 0;
    for (const SLayoutEntry& entry : m_entries) text += ";" + std::to_string(index++) + ";" + entry.name + ";";
    return text;
}

std::string CHPManager::PublishLayoutNames(CPropertyManager& tree) const {
    const std::string text = LayoutNamesText();
    std::u16string wide;
    if (!Utf8ToWide(text, wide)) wide.assign(text.begin(), text.end());
    tree.SetStringW(kPublishedList, wide, false);
    return text;
}

void CHPManager::OnInputDataChanged(uint32_t id) {
    // The enabled bit is masked off, so the selection id matches with or without it.
    if (m_quiet || (id & ~kInputDataEnabledBit) != static_cast<uint32_t>(kSelectionId)) return;
    DropStaleTemporary();
    // Asked after the stale copy is dropped, because that rebuilds the rows.
    const SLayoutEntry* selected = GetSelectedLayout();
    if (selected && onPick) {
        // Copied, since onPick may change the entries this pointer leads into.
        const std::string name = selected->name;
        onPick(name);
    }
}
