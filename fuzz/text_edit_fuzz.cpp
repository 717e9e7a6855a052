// What a user, an input method and other programs feed a text input: a
// stream of keys, characters (any 32-bit value), pastes of any bytes,
// undo and redo, selections and outside changes of the bound value. After
// every step the text is valid UTF-8 without line breaks (a multi-line
// model: with line feeds only), the caret and the selection lie inside it,
// and the history and the text stay bounded.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Messages.h"
#include "widgets/TextEditModel.h"

namespace {

constexpr unsigned kKeys[] = {VK_BACK, VK_DELETE, VK_RETURN, VK_HOME, VK_END, VK_LEFT, VK_RIGHT, VK_UP,
                              'A',     'C',       'V',       'X',     'Y',    'Z',     VK_SPACE, VK_SHIFT};

struct SReader {
    const uint8_t* data;
    size_t size, at = 0;
    bool More() const { return at < size; }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    std::string Bytes() {
        const size_t n = Byte();
        std::string s;
        for (size_t i = 0; i < n && More(); ++i) s.push_back(static_cast<char>(Byte()));
        return s;
    }
};

bool ValidUtf8(const std::string& s) { return EncodeUtf8(DecodeUtf8(s)) == s; }

// outside: what the value was set to from elsewhere last (not the edit's to check).
void Check(const CTextEditModel& model, const SInputData<std::string>& value, const std::string& outside) {
    const std::u32string& text = model.Text();
    if (model.Caret() > text.size()) __builtin_trap();
    if (model.SelectionStart() > model.SelectionEnd() || model.SelectionEnd() > text.size()) __builtin_trap();
    if (model.HistorySize() > CTextEditModel::kMaxHistory || model.HistoryPosition() > model.HistorySize())
        __builtin_trap();
    if (text.size() > CTextEditModel::kMaxTextChars) __builtin_trap();
    if ((value.Get() != outside && !ValidUtf8(value.Get())) || !ValidUtf8(model.TextUtf8())) __builtin_trap();
    for (char32_t c : text)
        if ((c == U'\n' && !model.IsMultiLine()) || c == U'\r' || c == 0x2028 || c == 0x2029 || c == 0x85 ||
            c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            __builtin_trap();
    if (model.ShownText().size() != text.size()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SReader in{data, size};
    SInputData<std::string> value(1, "");
    CTextEditModel model;
    const uint8_t setup = in.Byte();
    if (setup & 1) model.SetForbiddenCharacters("#~");
    if (setup & 2) model.SetPassword(true);
    if (setup & 4) model.SetHint("Search");
    if (setup & 8) model.SetMultiLine(true);
    model.Bind(&value);
    model.SetFocused(true);
    std::string clipboard, outside;
    while (in.More()) {
        const uint8_t op = in.Byte();
        switch (op % 10) {
        case 0: {
            const uint8_t k = in.Byte();
            const unsigned vk = kKeys[k % (sizeof kKeys / sizeof kKeys[0])];
            const bool shift = k & 0x40, ctrl = k & 0x80;
            if (ctrl && vk == 'C') model.CopySelection(&clipboard);
            else if (ctrl && vk == 'X') model.CutSelection(&clipboard);
            else if (ctrl && vk == 'V') model.Paste(clipboard);
            else model.KeyDown(vk, shift, ctrl);
            break;
        }
        case 1: {
            char32_t c = in.Byte();
            c = c << 8 | in.Byte();
            c = c << 8 | in.Byte();
            model.Character(c);
            break;
        }
        case 2: model.Paste(in.Bytes()); break;
        case 3: model.Undo(); break;
        case 4: model.Redo(); break;
        case 5: model.SelectAll(); break;
        case 6: {
            const size_t a = in.Byte(), b = in.Byte();
            model.SetSelection(a, b, b);
            break;
        }
        case 7: model.SetCaret(in.Byte()); break;
        case 8:  // changed elsewhere, any bytes
            outside = in.Bytes();
            value.Set(outside);
            break;
        default: {
            const uint8_t f = in.Byte();
            if (f & 1) model.SetFocused(!model.IsFocused());
            if (f & 2) value.SetEnabled(!value.IsEnabled());
            // Long pastes up to the text's own cap, and a burst of typing.
            if (f & 4) {
                std::string block;
                for (size_t i = 0; i < CTextEditModel::kMaxInsertChars + 8; ++i) block += "λ";
                for (size_t i = 0; i <= CTextEditModel::kMaxTextChars / CTextEditModel::kMaxInsertChars; ++i)
                    model.Paste(block);
            }
            if (f & 8)
                for (int i = 0; i < 300; ++i) model.Character(U'ж');
            break;
        }
        }
        Check(model, value, outside);
    }
    return 0;
}
