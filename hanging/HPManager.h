#pragma once
// CHPManager: the stored layouts of the user as one list, and the list model
// the toolbar's layout drop list (1238) and the layout list window show.
// The built-in and administrator layouts (default layer of
// "HangingProtocol/Layouts") merge with the user's own (user layer); only the
// user's part is written back: own layouts in full, hidden defaults as a
// mark. Rows are sorted ("~" names first, then without regard to case) and
// filtered by the modalities of the open document; picking a row applies
// its layout. While a layout is being applied (busy count above zero) the
// selection is left alone, so that applying does not fork or reselect it.
// User-interface thread only.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/ListDataContainer.h"

class CPropertyManager;

// One stored layout.
struct SLayoutEntry {
    std::string name;
    std::string state;  // the layout text, in any of its forms
    std::vector<std::string> modalities;  // modality codes; empty: all
    bool fromDefaults = false;
    bool hidden = false;
    bool temporary = false;  // the edited copy of the selected layout: never written
};

class CHPManager final : public IInputDataCallback {
public:
    static constexpr int32_t kDataId = 10001, kSelectionId = 10002;
    // A name, a layout text or a list longer than these is refused.
    static constexpr size_t kMaxNameLength = 256, kMaxLayoutText = 4 << 20, kMaxEntries = 4096;
    // What a name may not hold: the marks of built-in and temporary layouts,
    // the brackets of the layout strings, tab and the separator of the
    // published list.
    static constexpr std::string_view kRefusedNameCharacters = "#~<>*\t;";

    CHPManager();
    ~CHPManager();
    CHPManager(const CHPManager&) = delete;
    CHPManager& operator=(const CHPManager&) = delete;

    // The entries in list order (the stored order, not the rows' order).
    const std::vector<SLayoutEntry>& Entries() const { return m_entries; }
    // Appends an entry and shows its row when it passes the filter; returns
    // its position. Tabs leave the name.
    size_t AddLayout(SLayoutEntry entry);
    // A user's layout leaves the list; a default one is hidden instead (it
    // comes back with the next profile otherwise). False when out of range.
    bool RemoveLayout(size_t position);
    void RemoveAll();
    // Layouts named "#..." live until a document has finished loading: each
    // leaves the list (a default's too, without a hidden mark to write back).
    // Returns how many left.
    size_t RemoveTemporaryLayouts();
    // A new name and modality list for an entry; false for an invalid name
    // or one another entry has.
    bool EditLayout(size_t position, const std::string& name, const std::vector<std::string>& modalities);
    bool SetHidden(size_t position, bool hidden);
    // The position of the entry of that name (exact); none when absent.
    std::optional<size_t> Find(std::string_view name) const;

    // Rebuilds every row (entries that are visible through the filter), the
    // selection kept by name.
    void RefreshList();
    // Selects the first row of exactly that name; an unknown name clears
    // the selection. Returns the busy count while busy, non-zero when the
    // row was selected already, else 0.
    int SelectLayoutByName(const std::string& name);
    // Before the grid changes the selected layout: the selected row becomes
    // an edited copy named "<name> *" that lives until the selection moves on.
    int GetCurrentLayoutId();
    // The entry of the selected row (the temporary one included), or null.
    const SLayoutEntry* GetSelectedLayout() const;
    const SLayoutEntry* Temporary() const { return m_temporary ? &*m_temporary : nullptr; }
    // True when the name is not empty and a row has exactly that text.
    bool IsListed(const std::string& name) const;
    // The open document's modality codes; rows are rebuilt.
    void SetModalityFilter(std::vector<std::string> modalities);
    void ClearModalityFilter() { m_filter.clear(); }
    const std::vector<std::string>& ModalityFilter() const { return m_filter; }
    // ";%d;%s;" for every entry in list order (hidden ones too), stored at
    // "Local/HangingProtocol/List" for the settings window's drop list.
    std::string PublishLayoutNames(CPropertyManager& tree) const;
    std::string LayoutNamesText() const;

    // Reads a layout list ("HPs" of "HP" entries); a user entry with a
    // default's name replaces it in place, a user "Hidden" mark hides it.
    void ReadDefaults(std::string_view xml) { Read(xml, true); }
    void ReadUser(std::string_view xml) { Read(xml, false); }
    // The user's part of the list; false when there is nothing of the user's.
    bool Write(std::string& xml) const;

    CTQListDataContainer& List() { return m_list; }
    const CTQListDataContainer& List() const { return m_list; }
    // The row texts in row order.
    std::vector<std::string> RowTexts() const;

    // Raised around the application of a layout.
    void BeginBusy() { ++m_busy; }
    void EndBusy() { --m_busy; }
    int Busy() const { return m_busy.load(); }

    // A picked row: applies the layout of that name.
    std::function<void(const std::string& name)> onPick;

    void OnInputDataChanged(uint32_t id) override;

    // Row order: "~" names first, then without regard to case.
    static bool CompareLayoutNames(const std::string& a, const std::string& b);
    // Not empty, not too long and without any of kRefusedNameCharacters.
    static bool IsValidName(std::string_view name);
    static std::string StripTabs(std::string_view name);

private:
    static constexpr uintptr_t kTemporaryRow = ~uintptr_t{0};
    void Read(std::string_view xml, bool fromDefaults);
    bool Visible(const SLayoutEntry& entry) const;
    const SLayoutEntry* EntryOfRow(const IListData* row) const;
    void SelectRowSilently(const std::string& name);
    void DropStaleTemporary();
    void AddRows();

    std::vector<SLayoutEntry> m_entries;
    CTQListDataContainer m_list{kDataId, kSelectionId};
    std::vector<std::string> m_filter;
    std::optional<SLayoutEntry> m_temporary;
    SDataInputHolder<STQListItemPtr> m_selectionHolder{this};
    std::atomic<int> m_busy{0};
    bool m_quiet = false;  // the manager's own selection changes
};
