/*
 * Fills and reads drop-down lists whose items pair a text with a data word, and carries choices
 * between such a list and a DICOM layout's text options. Changes to the items run inside a
 * CListChange, which holds the change counter and the selection until its scope ends, so holders
 * don't see the half-filled list. The selecting functions share SelectWhere and the reading ones
 * SelectedOrFirst, and both fall back to the first item.
 */
#include "print/PrintListHelpers.h"

#include "print/PrintLayout.h"
#include "resources/StringTable.h"
#include "settings/ListData.h"

namespace {

// Holds the list's two values for one change; the end tells every holder but
// the list's own.
class CListChange {
public:
    explicit CListChange(CTQListDataContainer& list) : m_list(list) {
        m_list.ChangeCounter().SetHold(true);
        m_list.Selection().SetHold(true);
    }
    // Being a destructor, this runs on every way out of the scope, so a change cannot be left held
    // by an early return.
    ~CListChange() { m_list.NotifyValueHolders(true); }
    CListChange(const CListChange&) = delete;
    CListChange& operator=(const CListChange&) = delete;

private:
    CTQListDataContainer& m_list;
};

const SConstListDataWData* AsItem(const IListData* row) { return dynamic_cast<const SConstListDataWData*>(row); }

// The search starts at the head position, ahead of the first item, so that the first item is
// tested too.
void SelectWhere(CTQListDataContainer& list, const std::function<bool(const IListData*)>& match) {
    STQListItemPtr at(&list, STQListItemPtr::At::Head);
    if (!list.FindIf(at, match)) at = STQListItemPtr(&list, STQListItemPtr::At::First);
    list.Select(at);
}

const IListData* SelectedOrFirst(const CTQListDataContainer& list) {
    const STQListItemPtr& chosen = list.SelectionRef();
    if (chosen.IsValid() && chosen.Item() != nullptr) return chosen.Item();
    auto& items = const_cast<CTQListDataContainer&>(list).Items();
    return items.empty() ? nullptr : items.front();
}

}  // namespace

std::string PrinterDefaultText() {
    const std::string_view text = LoadStringText(42756);
    return std::string(text.empty() ? std::string_view("Printer default") : text);
}

namespace {

// Appends inside a change the caller holds.
std::string AppendTexts(CTQListDataContainer& list, const std::vector<std::string>& texts) {
    std::string marked;
    // Counted up before use, so the first item gets 1 and 0 stays free for "Printer default". The
    // texts "", "\A" and "B" give A with 1 and B with 2, and "A" is returned.
    uintptr_t number = 0;
    for (const std::string& text : texts) {
        if (text.empty()) continue;
        const size_t start = text.find_first_not_of('\\');
        // A text of backslashes alone leaves nothing to show.
        if (start == std::string::npos) continue;
        std::string shown = text.substr(start);
        // Copied here because the next statement moves the text into the item.
        if (start > 0) marked = shown;
        list.AddItem(new SConstListDataWData(std::move(shown), ++number));
    }
    list.NotifyChanged();
    return marked;
}

}  // namespace

std::string AppendNumberedTexts(CTQListDataContainer& list, const std::vector<std::string>& texts) {
    CListChange change(list);
    return AppendTexts(list, texts);
}

void RefillTextList(CTQListDataContainer& list, const std::vector<std::string>& texts, bool withPrinterDefault) {
    // Read before RemoveAll takes the items away. With "B" selected, new texts "A" and "B" select
    // B again, "A" and "\C" select C, and "A" alone falls back to the first item.
    std::string remembered = SelectedListText(list);
    CListChange change(list);
    list.RemoveAll(false);
    if (withPrinterDefault) list.AddItem(new SConstListDataWData(PrinterDefaultText(), kPrinterDefaultData));
    // AppendNumberedTexts would open a second change, whose end would tell the holders before the
    // selection is set.
    const std::string marked = AppendTexts(list, texts);
    if (!marked.empty()) remembered = marked;
    SelectListItemByText(list, remembered);
}

void SetListAvailable(CTQListDataContainer& list, IInputDataHolderCallback* holder, bool available) {
    auto& value = list.Selection();
    // Only the available case can stop early: a list already unavailable still has to go back to
    // its first item.
    if (available && value.IsEnabled()) return;
    bool flagChanged = false;
    {
        CListChange change(list);
        if (!available) list.SelectFirst();
        flagChanged = value.IsEnabled() != available;
        value.SetEnabled(available);
    }
    // A held value tells nobody: the flag's holders hear of it after the
    // release, all but the one that asked.
    if (flagChanged) value.Notify(holder, true);
}

void SelectListItemByText(CTQListDataContainer& list, const std::string& text) {
    SelectWhere(list, [&text](const IListData* row) { return row->GetName() == text; });
}

void SelectListItemByData(CTQListDataContainer& list, uintptr_t value, bool notify) {
    auto& selection = list.Selection();
    const bool wasHeld = !notify;
    // With the selection held, the new choice is set without telling its holders.
    if (wasHeld) selection.SetHold(true);
    SelectWhere(list, [value](const IListData* row) {
        const auto* item = AsItem(row);
        // An item of another type has no data word and never matches, not even for 0.
        return item != nullptr && item->m_data == value;
    });
    if (wasHeld) selection.SetHold(false);
}

void SelectListItemByMappedText(CTQListDataContainer& list, const CDICOMPrintLayout& layout, int32_t key) {
    const auto& options = layout.TextAttributes();
    const auto it = options.find(key);
    if (it != options.end()) {
        SelectListItemByText(list, it->second);
        return;
    }
    list.SelectFirst();
}

// The reverse of SelectListItemByMappedText: "Printer default" is stored as no option at all, and
// a missing option selects the first item again. As an existing option is kept, the layout's
// attributes must be cleared before new choices are stored.
void StoreListChoice(CTQListDataContainer& list, CDICOMPrintLayout& layout, int32_t key) {
    const IListData* chosen = SelectedOrFirst(list);
    const auto* item = AsItem(chosen);
    if (item == nullptr || item->m_data == kPrinterDefaultData) return;
    layout.SetTextAttribute(key, item->m_text);
}

std::string SelectedListText(const CTQListDataContainer& list) {
    const IListData* chosen = SelectedOrFirst(list);
    return chosen != nullptr ? chosen->GetName() : std::string();
}

uintptr_t SelectedListData(const CTQListDataContainer& list) {
    const auto* item = AsItem(SelectedOrFirst(list));
    return item != nullptr ? item->m_data : 0;
}

int SelectedListRow(const CTQListDataContainer& list) {
    const IListData* chosen = SelectedOrFirst(list);
    int row = 0;
    for (const IListData* item : const_cast<CTQListDataContainer&>(list).Items()) {
        // Compared by address, so two items with the same text keep their own rows.
        if (item == chosen) return row;
        ++row;
    }
    return -1;
}

uintptr_t ListDataAt(const CTQListDataContainer& list, int row) {
    int at = 0;
    for (const IListData* item : const_cast<CTQListDataContainer&>(list).Items())
        if (at++ == row) {
            const auto* data = AsItem(item);
            return data != nullptr ? data->m_data : 0;
        }
    return 0;
}
