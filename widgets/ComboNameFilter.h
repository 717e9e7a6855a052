#pragma once
// The name filter of a drop-down list the user can type into (the exam
// types of the spine-label options, for one): after each change of the
// edit text, the characters a name may not hold are taken out again at
// once (FilterName, settings/TextHelpers.h), and the caret stays where the
// user was typing, one position before where the rejected character went.

#include <cstddef>
#include <string>

// The edit field of such a list. Texts are UTF-8; positions count
// characters (code points), as the caret moves.
class IComboEditText {
public:
    virtual std::string EditText() const = 0;
    virtual void SetEditText(const std::string& text) = 0;
    // Where the selection ends (the caret when nothing is selected).
    virtual size_t EditSelectionEnd() const = 0;
    // A caret at that position, nothing selected.
    virtual void SetEditCaret(size_t position) = 0;

protected:
    ~IComboEditText() = default;
};

// Runs after each change of the edit text. True when the text was left as
// it was; otherwise the filtered text replaced it and the caret went to one
// before the end of the previous selection (0 when that end was 0, never
// past the new text's end).
bool FilterComboEdit(IComboEditText& combo);
