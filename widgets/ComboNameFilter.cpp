#include "widgets/ComboNameFilter.h"

#include <algorithm>

#include "settings/TextHelpers.h"

namespace {

// Code points in UTF-8 text: every byte that does not continue a sequence.
size_t CharacterCount(const std::string& text) {
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

}  // namespace

bool FilterComboEdit(IComboEditText& combo) {
    std::string text = combo.EditText();
    if (FilterName(text)) return true;
    const size_t end = combo.EditSelectionEnd();
    combo.SetEditText(text);
    combo.SetEditCaret(std::min(end == 0 ? size_t{0} : end - 1, CharacterCount(text)));
    return false;
}
