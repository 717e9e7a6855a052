/*
 * Checks how a list of texts is refilled, searched, stored into a print layout's text attributes
 * and switched between available and unavailable. Each test builds its own container, drives it
 * through the helper functions and reads it back as pairs of name and number or as the selected
 * text. A watcher attached to the list's selection counts what observers are told, so the tests
 * fix the notifications as well as the final state.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "print/PrintLayout.h"
#include "print/PrintListHelpers.h"
#include "settings/ListData.h"

namespace {

// Counts what an observer of the list's selection is told.
class CSelectionWatcher : public IInputDataCallback {
public:
    // Calls count only from here on: attaching to the selection is not itself counted, as the
    // tests expect zeros from a fresh watcher.
    explicit CSelectionWatcher(CTQListDataContainer& list) : m_holder(this) { m_holder.SetSource(&list.Selection()); }
    void OnInputDataChanged(uint32_t id) override {
        // A call whose id carries the enabled bit counts as a flag, any other as a changed choice,
        // so no call is counted twice.
        if (id & kInputDataEnabledBit)
            ++flags;
        else
            ++changes;
    }
    SDataInputHolder<STQListItemPtr> m_holder;
    int changes = 0, flags = 0;
};

std::vector<std::pair<std::string, uintptr_t>> Items(CTQListDataContainer& list) {
    std::vector<std::pair<std::string, uintptr_t>> items;
    for (const IListData* row : list.Items()) {
        const auto* item = dynamic_cast<const SConstListDataWData*>(row);
        // 999 marks a row that is not of the type with data; no expected list holds it, so such a
        // row fails the comparison.
        items.emplace_back(row->GetName(), item != nullptr ? item->m_data : 999);
    }
    return items;
}

using VItems = std::vector<std::pair<std::string, uintptr_t>>;

TEST(PrintListHelpers, RefillNumbersTheTextsAndSelectsTheMarkedOrTheFormerChoice) {
    struct SCase {
        std::vector<std::string> before;
        const char* selectedBefore;
        std::vector<std::string> texts;
        bool printerDefault;
        VItems items;
        const char* selected;
    };
    const SCase cases[] = {
        // A backslash marks the printer's default, whatever was chosen before.
        {{"A", "C"}, "C", {"A", "\\B", "C"}, true, {{"Printer default", 0}, {"A", 1}, {"B", 2}, {"C", 3}}, "B"},
        // An empty text takes no number; the former choice stays chosen.
        {{"A", "C"}, "C", {"A", "", "C"}, false, {{"A", 1}, {"C", 2}}, "C"},
        // Leading backslashes all go; the last marked text wins.
        {{}, "", {"\\\\X", "Y", "\\Z"}, false, {{"X", 1}, {"Y", 2}, {"Z", 3}}, "Z"},
        // A former choice no longer there: the first item.
        {{"Gone"}, "Gone", {"P", "Q"}, true, {{"Printer default", 0}, {"P", 1}, {"Q", 2}}, "Printer default"},
        {{"A"}, "A", {}, false, {}, ""},
        // Backslashes alone leave nothing to show.
        {{}, "", {"\\\\", "K"}, false, {{"K", 1}}, "K"},
    };
    for (const SCase& c : cases) {
        CTQListDataContainer list(1, 2);
        AppendNumberedTexts(list, c.before);
        SelectListItemByText(list, c.selectedBefore);
        // Attached after the former choice is set, so that only the refill's own notification is
        // counted.
        CSelectionWatcher watcher(list);
        RefillTextList(list, c.texts, c.printerDefault);
        EXPECT_EQ(Items(list), c.items);
        EXPECT_EQ(SelectedListText(list), c.selected);
        // One change for the observers.
        EXPECT_EQ(watcher.changes, 1);
    }
    CTQListDataContainer list(1, 2);
    // The return value is the marked text without its backslash, and only this call's texts count:
    // the next call returns an empty string although "b" is still in the list.
    EXPECT_EQ(AppendNumberedTexts(list, {"a", "\\b", "c"}), "b");
    EXPECT_EQ(AppendNumberedTexts(list, {"d"}), "");
}

TEST(PrintListHelpers, SelectionByTextByDataAndByTheLayoutsOption) {
    CTQListDataContainer list(1, 2);
    RefillTextList(list, {"8INX10IN", "14INX17IN", "A4"}, true);
    SelectListItemByText(list, "A4");
    // "Printer default" holds 0, so the third text holds 3.
    EXPECT_EQ(SelectedListData(list), 3u);
    SelectListItemByText(list, "a4");  // exact comparison: none, so the first
    EXPECT_EQ(SelectedListText(list), "Printer default");

    CSelectionWatcher watcher(list);
    // The last argument decides whether observers are told: with false the choice moves while the
    // count stays at 0.
    SelectListItemByData(list, 2, false);
    EXPECT_EQ(SelectedListText(list), "14INX17IN");
    EXPECT_EQ(watcher.changes, 0);
    SelectListItemByData(list, 1, true);
    EXPECT_EQ(SelectedListText(list), "8INX10IN");
    EXPECT_EQ(watcher.changes, 1);
    // No item holds 77, so the choice falls back to the first item.
    SelectListItemByData(list, 77, true);
    EXPECT_EQ(SelectedListText(list), "Printer default");

    CDICOMPrintLayout film;
    film.SetTextAttribute(kDicomFilmSize, "14INX17IN");
    SelectListItemByMappedText(list, film, kDicomFilmSize);
    EXPECT_EQ(SelectedListText(list), "14INX17IN");
    SelectListItemByData(list, 3, true);
    // The layout has no text for this option, so the first item is chosen and A4 does not stay.
    SelectListItemByMappedText(list, film, kDicomPrinter);
    EXPECT_EQ(SelectedListText(list), "Printer default");
}

TEST(PrintListHelpers, StoringTheChoiceSkipsPrinterDefaultAndKeepsAnOptionThere) {
    CTQListDataContainer list(1, 2);
    CDICOMPrintLayout film;
    StoreListChoice(list, film, kDicomFilmSize);  // empty list
    EXPECT_TRUE(film.TextAttributes().empty());
    RefillTextList(list, {"A4", "A3"}, true);
    StoreListChoice(list, film, kDicomFilmSize);  // "Printer default"
    EXPECT_TRUE(film.TextAttributes().empty());
    SelectListItemByText(list, "A3");
    StoreListChoice(list, film, kDicomFilmSize);
    EXPECT_EQ(film.TextAttributes().at(kDicomFilmSize), "A3");
    // An option already in the layout is not overwritten: A3 was stored first, so storing A4
    // leaves A3.
    SelectListItemByText(list, "A4");
    StoreListChoice(list, film, kDicomFilmSize);
    EXPECT_EQ(film.TextAttributes().at(kDicomFilmSize), "A3");
}

TEST(PrintListHelpers, AvailabilityGoesThroughTheSelectionsEnabledFlag) {
    CTQListDataContainer list(1, 2);
    RefillTextList(list, {"A", "B"}, true);
    SelectListItemByText(list, "B");
    CSelectionWatcher tab(list), other(list);
    // The holder passed along is the caller's own; the counts below show that it is not told of
    // the flag, while the other watcher is.
    SetListAvailable(list, &tab.m_holder, true);  // already available: nothing
    EXPECT_EQ(other.flags + other.changes + tab.flags + tab.changes, 0);

    // Switching off also moves the choice from B to the first item, so the other watcher gets one
    // flag and one change.
    SetListAvailable(list, &tab.m_holder, false);
    EXPECT_FALSE(list.Selection().IsEnabled());
    EXPECT_EQ(SelectedListText(list), "Printer default");
    EXPECT_EQ(other.flags, 1);
    EXPECT_EQ(tab.flags, 0);
    EXPECT_EQ(other.changes, 1);

    SetListAvailable(list, &tab.m_holder, true);
    EXPECT_TRUE(list.Selection().IsEnabled());
    EXPECT_EQ(other.flags, 2);
    EXPECT_EQ(tab.flags, 0);
}

}  // namespace
