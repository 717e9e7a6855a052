// The name filter of a typed drop-down list, driven as the user types: one
// character goes in at the caret, then the filter runs as it would on the
// list's edit-change notice.

#include <gtest/gtest.h>

#include <string>

#include "widgets/ComboNameFilter.h"

namespace {

// A one-line edit: UTF-8 text, caret in characters, a selection that ends at the caret.
struct STypedEdit final : IComboEditText {
    std::u32string text;
    size_t caret = 0;
    int replaced = 0;

    static std::string Utf8(const std::u32string& s) {
        std::string out;
        for (char32_t c : s) {
            if (c < 0x80) {
                out.push_back(static_cast<char>(c));
            } else if (c < 0x800) {
                out.push_back(static_cast<char>(0xC0 | (c >> 6)));
                out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            } else {
                out.push_back(static_cast<char>(0xE0 | (c >> 12)));
                out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
                out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            }
        }
        return out;
    }
    static std::u32string Decode(const std::string& s) {
        std::u32string out;
        for (size_t i = 0; i < s.size();) {
            const auto b = static_cast<unsigned char>(s[i]);
            if (b < 0x80) {
                out.push_back(b);
                i += 1;
            } else if ((b & 0xE0) == 0xC0) {
                out.push_back(char32_t((b & 0x1F) << 6 | (static_cast<unsigned char>(s[i + 1]) & 0x3F)));
                i += 2;
            } else {
                out.push_back(char32_t((b & 0x0F) << 12 | (static_cast<unsigned char>(s[i + 1]) & 0x3F) << 6 |
                                       (static_cast<unsigned char>(s[i + 2]) & 0x3F)));
                i += 3;
            }
        }
        return out;
    }

    std::string EditText() const override { return Utf8(text); }
    void SetEditText(const std::string& t) override {
        text = Decode(t);
        ++replaced;
    }
    size_t EditSelectionEnd() const override { return caret; }
    void SetEditCaret(size_t position) override { caret = position; }

    // A character typed at the caret, then the list's change notice.
    bool Type(char32_t c) {
        text.insert(caret, 1, c);
        ++caret;
        return FilterComboEdit(*this);
    }
};

struct STypingCase {
    const char* name;
    const char32_t* before;
    size_t caret;
    char32_t typed;
    const char32_t* after;
    size_t caretAfter;
    bool kept;
};

TEST(ComboNameFilter, ARejectedCharacterGoesAtOnceAndTheCaretStaysWhereTheUserTyped) {
    const STypingCase cases[] = {
        {"a slash at the end", U"Spine", 5, U'/', U"Spine", 5, false},
        {"a slash in the middle", U"Lumbar", 3, U'/', U"Lumbar", 3, false},
        {"a leading blank", U"", 0, U' ', U"", 0, false},
        {"a blank before a name", U"Neck", 0, U' ', U"Neck", 0, false},
        {"a hyphen before a name", U"Neck", 0, U'-', U"Neck", 0, false},
        {"a blank inside a name", U"Spine", 5, U' ', U"Spine ", 6, true},
        {"a hyphen and a dot inside", U"L1", 2, U'-', U"L1-", 3, true},
        {"a letter beyond ASCII", U"Wirbels", 7, U'\u00E4', U"Wirbels\u00E4", 8, true},
        {"a Japanese letter", U"\u810A", 1, U'\u690E', U"\u810A\u690E", 2, true},
        {"a quote after a letter beyond ASCII", U"\u00C4", 1, U'"', U"\u00C4", 1, false},
        {"a hash", U"T", 1, U'#', U"T#", 2, true},
    };
    for (const STypingCase& c : cases) {
        SCOPED_TRACE(c.name);
        STypedEdit edit;
        edit.text = c.before;
        edit.caret = c.caret;
        EXPECT_EQ(edit.Type(c.typed), c.kept);
        EXPECT_EQ(edit.text, std::u32string(c.after));
        EXPECT_EQ(edit.caret, c.caretAfter);
        EXPECT_EQ(edit.replaced, c.kept ? 0 : 1) << "a text that passes is never written again";
    }
}

// A whole name typed character by character, with mistakes on the way,
// ends as the name the user meant and the caret at its end.
TEST(ComboNameFilter, ANameTypedWithMistakesEndsClean) {
    STypedEdit edit;
    for (char32_t c : std::u32string(U" Spine/ Label: L1.2\\-S1"))
        edit.Type(c);
    EXPECT_EQ(edit.EditText(), "Spine Label L1.2-S1");
    EXPECT_EQ(edit.caret, edit.text.size());
}

// Text set without typing (a caret at 0 before removed characters), and a
// caret beyond the shortened text, stay inside it.
TEST(ComboNameFilter, TheCaretNeverLeavesTheFilteredText) {
    STypedEdit atStart;
    atStart.text = U"  x";
    atStart.caret = 0;
    EXPECT_FALSE(FilterComboEdit(atStart));
    EXPECT_EQ(atStart.EditText(), "x");
    EXPECT_EQ(atStart.caret, 0u);

    STypedEdit pasted;
    pasted.text = U"a///";
    pasted.caret = 4;
    EXPECT_FALSE(FilterComboEdit(pasted));
    EXPECT_EQ(pasted.EditText(), "a");
    EXPECT_EQ(pasted.caret, 1u);
}

}  // namespace
