#pragma once
// The editing state of one template in the DICOM fields options page: the
// template's items as the list shows them ("PatientName", "\"ACC: \"",
// "<Break>", "> Window", "<Bold on>" …), the tag names and information items
// the user adds from, and the operations behind the page's buttons. Items
// are read back into tags; an item that names nothing is skipped and named.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "overlays/OverlayTags.h"

class CTagTextCreator;

inline constexpr const char* kBreakItem = "<Break>";

struct STagListEditor {
    bool modified = false;
    std::vector<std::string> items;  // the template's items
    int selected = -1;               // the selected item, -1 none
    std::vector<std::string> tagNames;  // "Tag:", sorted
    std::set<size_t> tagSelection;
    std::vector<std::string> infoItems;  // "Info:", the fifteen live values
    std::set<size_t> infoSelection;
    size_t cursor = 0;  // the next item NextItemTag reads

    STagListEditor();

    // 3 nothing selected, 2 "<Break>", 1 a text item, 0 anything else.
    int SelectedKind() const;
    std::string GetItemText(int index) const;
    void AddInfoItems();
    void AddTagItems(bool severalLines);
    // Edits the selected text item, or adds a new text after the selection;
    // `ask` shows the text dialog with a starting text (nullopt: cancelled).
    bool AddOrEditText(const std::function<std::optional<std::string>(const std::string&)>& ask);
    void InsertBreak();
    // A start item (prefix, value, ">") before the selection and its reset
    // item after it; the item before the reset becomes the selection.
    void InsertStyledRange(const std::string& prefix, const std::string& value, const std::string& reset);
    void InsertBold() { InsertPair("<Bold on>", "<Bold reset>"); }
    void InsertItalic() { InsertPair("<Italic on>", "<Italic reset>"); }
    // The value of the nearest start item above the selection that no reset
    // closes before it; empty when none.
    std::string FindOpenStyleValue(const std::string& prefix, const std::string& reset) const;
    void MoveUp();
    void MoveDown();
    void RemoveSelected();
    // The tag of the item at the cursor (then advanced); null for an item
    // that names nothing, or past the end (`end` tells which).
    std::unique_ptr<CTagString> NextItemTag(bool& end);

private:
    void InsertAfterSelection(const std::string& item);
    void InsertPair(const std::string& start, const std::string& reset);
};

// The item of one tag, as the list shows it.
std::string EditorItemOf(const CTagString& tag);
// Fills the list with the items of the template (its parent's while it inherits).
void FillEditorList(const CTagTextCreator& creator, STagListEditor& editor);
// Replaces the template's tags by the list's; an inheriting template is left
// alone. Returns the items that named nothing (skipped, the rest is taken).
std::vector<std::string> ReadFromEditor(CTagTextCreator& creator, STagListEditor& editor);
// Every named entry of the DICOM dictionary, sorted, without repeats.
std::vector<std::string> DictionaryTagNames();
// The value a size or transparency dialog opens with: clamped into 2-30 and
// 0-100, at most two and three digits.
int ClampFontSizeValue(int value);
int ClampTransparencyValue(int value);
