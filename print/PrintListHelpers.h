#pragma once
// The drop-down lists of printer values on the print settings tabs: items
// of a text and a data word (SConstListDataWData), filled, selected and made
// available as one change each, so observers are told once.

#include <cstdint>
#include <string>
#include <vector>

#include "settings/InputData.h"
#include "settings/ListDataContainer.h"

class CDICOMPrintLayout;

// The data word of "Printer default", the first item of every printer-value
// list: a layout stores nothing for it.
inline constexpr uintptr_t kPrinterDefaultData = 0;
// "Printer default" (string 42756).
std::string PrinterDefaultText();

// Appends one item per non-empty text, numbered 1, 2, 3 … over the items
// appended. A text starting with backslashes is the printer's default
// choice: it is appended without them and returned (the last such text);
// empty when none is marked.
std::string AppendNumberedTexts(CTQListDataContainer& list, const std::vector<std::string>& texts);

// Refills the list with the texts (after "Printer default" when asked) and
// selects the item of the text selected before, or the marked default of the
// new texts when they have one; every holder of the list's values but the
// list's own is told once at the end.
void RefillTextList(CTQListDataContainer& list, const std::vector<std::string>& texts, bool withPrinterDefault);

// Makes the list's control available or not through the enabled flag of the
// list's selection value, which `holder` observes (it is not told of the
// flag, the other holders are). Not available also selects the first item.
void SetListAvailable(CTQListDataContainer& list, IInputDataHolderCallback* holder, bool available);

// Selects the first item of the text (exact comparison), else the first
// item; the selection's holders are told.
void SelectListItemByText(CTQListDataContainer& list, const std::string& text);
// The same by data word; the holders are told only when asked.
void SelectListItemByData(CTQListDataContainer& list, uintptr_t value, bool notify);
// Selects the item of the layout's text option for the key, else the first.
void SelectListItemByMappedText(CTQListDataContainer& list, const CDICOMPrintLayout& layout, int32_t key);
// Stores the selected item's text as the layout's option for the key, unless
// the list is empty or "Printer default" (data word 0) is selected; an
// option already there is kept.
void StoreListChoice(CTQListDataContainer& list, CDICOMPrintLayout& layout, int32_t key);

// The selected item's text and data word (the first item's when none is
// selected); empty and 0 for an empty list.
std::string SelectedListText(const CTQListDataContainer& list);
uintptr_t SelectedListData(const CTQListDataContainer& list);
// The row of the selected item (the first's when none is selected); -1 for
// an empty list.
int SelectedListRow(const CTQListDataContainer& list);
// The data word of the item in that row; 0 when there is none.
uintptr_t ListDataAt(const CTQListDataContainer& list, int row);
