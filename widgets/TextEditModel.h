#pragma once
// The editing half of the kit's single-line text input: the text as code
// points, caret, selection, undo history, character filters and the bound
// observable string. It knows keys and characters but no window, clipboard
// or pixels, so the window (widgets/TextInputWindow.h), the fuzz target and
// the benchmark drive the same code.
//
// Caret and selection count characters (code points), never bytes. Text
// from outside (a paste, a character message, the bound value) is cleaned
// before it reaches the filters: bad UTF-8 becomes U+FFFD, the text ends at
// its first line break (in a multi-line model every break becomes U+000A),
// control characters are dropped and at most kMaxInsertChars characters are
// taken at once.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "settings/InputData.h"

namespace TQTextFormatter {

// Checks, and may change, the characters [start, end) of a text.
class IFilter {
public:
    virtual ~IFilter() = default;
    // False when the range did not pass as it was.
    virtual bool Filter(std::u32string& text, size_t start, size_t end) = 0;
};

// Removes forbidden characters.
class CharacterFilter final : public IFilter {
public:
    explicit CharacterFilter(const std::u32string& forbidden) : m_forbidden(forbidden.begin(), forbidden.end()) {}
    bool Filter(std::u32string& text, size_t start, size_t end) override;

private:
    std::set<char32_t> m_forbidden;
};

class ITQTextFormatter {
public:
    virtual ~ITQTextFormatter() = default;
    // Prepares the shown text from the value; state may become invalid.
    virtual bool FormatForDisplay(const std::string& value, std::u32string& text, int& state) = 0;
    // Runs the checks over [start, end) of the text (which they may change);
    // false when any refused.
    virtual bool Validate(std::u32string& text, int& state, size_t start, size_t end) = 0;
    virtual void AddFilter(std::unique_ptr<IFilter> filter) = 0;
    // The plain formatter shows the value as it is.
    virtual bool IsPlain() const { return false; }
};

// Runs its filters in order.
class TQNormalTextFormatter final : public ITQTextFormatter {
public:
    bool FormatForDisplay(const std::string&, std::u32string&, int&) override { return true; }
    bool Validate(std::u32string& text, int& state, size_t start, size_t end) override;
    void AddFilter(std::unique_ptr<IFilter> filter) override { m_filters.push_back(std::move(filter)); }
    bool IsPlain() const override { return true; }

private:
    std::vector<std::unique_ptr<IFilter>> m_filters;
};

}  // namespace TQTextFormatter

// UTF-8 and code points. Bad bytes become U+FFFD; so do surrogates and
// values past U+10FFFF on the way back.
std::u32string DecodeUtf8(std::string_view utf8);
std::string EncodeUtf8(std::u32string_view text);
// Outside text as an edit takes it: decoded, cut at the first line break,
// control characters dropped, at most `cap` characters. With keepBreaks
// (a box of several lines) every line break, CR LF included, becomes one
// U+000A and the text goes on.
std::u32string CleanInputText(std::string_view utf8, size_t cap, bool keepBreaks = false);

class CTextEditModel : private IInputDataCallback {
public:
    enum EState { kNormal = 0, kInvalid = 1, kDisabled = 2, kHint = 3 };
    // The most a paste or a composition inserts at once, and the longest text.
    static constexpr size_t kMaxInsertChars = 1024;
    static constexpr size_t kMaxTextChars = 16384;
    // Undo steps kept; older ones are forgotten.
    static constexpr size_t kMaxHistory = 100;

    CTextEditModel();
    ~CTextEditModel();
    CTextEditModel(const CTextEditModel&) = delete;
    CTextEditModel& operator=(const CTextEditModel&) = delete;

    // Configuration (before binding).
    void SetHint(std::string utf8) { m_hint = DecodeUtf8(utf8); }
    void SetDisabledText(std::string utf8) { m_disabledText = DecodeUtf8(utf8); }
    // A password is shown as stars, never copied, and keeps no history; its
    // buffer and the copies the edit makes of it are overwritten before
    // they are freed.
    void SetPassword(bool on);
    bool IsPassword() const { return m_password; }
    void SetForbiddenCharacters(std::string_view utf8);
    // Several lines: line breaks (U+000A) stay in the text, Enter types one
    // and Ctrl+Enter runs the enter action.
    void SetMultiLine(bool on) { m_multiLine = on; }
    bool IsMultiLine() const { return m_multiLine; }
    void SetEnterAction(std::function<void()> action) { m_onEnter = std::move(action); }
    // Told after every change of text, caret, selection or state (the
    // window repaints).
    void SetChangeListener(std::function<void()> listener) { m_onChange = std::move(listener); }
    // Told when the input gains (true) or loses (false) the focus.
    void SetFocusListener(std::function<void(bool)> listener) { m_onFocus = std::move(listener); }

    // Binds the edited value (null: none) and refreshes.
    void Bind(SInputData<std::string>* source);
    SInputData<std::string>* Source() const { return m_holder.GetSource(); }
    // Shows the value again (hint, disabled text, state).
    void Refresh();
    void SetFocused(bool focused);
    bool IsFocused() const { return m_focused; }

    // Keys (virtual key codes). True when the key was the edit's.
    bool KeyDown(unsigned vk, bool shift, bool ctrl);
    // A typed or committed character: its own code point is inserted
    // (control characters are not).
    void Character(char32_t c);
    // Inserts outside text at the caret (replacing a selection) as one step.
    void Paste(std::string_view utf8);
    // The selected characters as UTF-8; false in password mode or without
    // a selection.
    bool CopySelection(std::string* utf8) const;
    // Copies, then removes the selection; false as CopySelection.
    bool CutSelection(std::string* utf8);
    void Undo();
    void Redo();
    void SelectAll();
    // A selection by the mouse (characters, any order); the caret goes to `caret`.
    void SetSelection(size_t from, size_t to, size_t caret);
    void ClearSelection();
    // The caret moves to a character index (clamped), no selection.
    void SetCaret(size_t caret);
    // The caret moves to a character index (clamped) as a caret key moves
    // it: with shift the selection grows from where it was anchored.
    void MoveCaretTo(size_t caret, bool shift);

    const std::u32string& Text() const { return m_text; }
    std::string TextUtf8() const { return EncodeUtf8(m_text); }
    // What the window draws: stars for a password.
    std::u32string ShownText() const;
    size_t Caret() const { return m_caret; }
    bool HasSelection() const { return m_selStart < m_selEnd; }
    size_t SelectionStart() const { return m_selStart; }
    size_t SelectionEnd() const { return m_selEnd; }
    int State() const { return m_state; }
    size_t HistorySize() const { return m_history.size(); }
    size_t HistoryPosition() const { return m_historyPos; }

private:
    struct SHistoryState {
        std::u32string text;
        size_t caret;
    };
    void OnInputDataChanged(uint32_t id) override;

    void Changed();
    // The text becomes `text` (at most kMaxTextChars), in the buffer there is.
    void SetText(const std::u32string& text);
    void Commit(size_t start, size_t end);
    void CommitAll() { Commit(0, m_text.size()); }
    void Record();
    void ResetHistory();
    void DeleteSelection();
    void MoveCaret(size_t to, bool shift);
    void Insert(const std::u32string& chars);

    int m_state = kDisabled;
    std::u32string m_text, m_hint, m_disabledText;
    std::unique_ptr<TQTextFormatter::ITQTextFormatter> m_formatter;
    SDataInputHolder<std::string> m_holder{this};
    std::function<void()> m_onEnter, m_onChange;
    std::function<void(bool)> m_onFocus;
    bool m_password = false, m_focused = false, m_multiLine = false;
    size_t m_caret = 0;
    size_t m_selStart = 0, m_selEnd = 0;  // [start, end); equal: none
    size_t m_selAnchor = 0;               // the fixed end of a keyboard selection

    std::vector<SHistoryState> m_history;
    size_t m_historyPos = 0;  // m_history.size(): the live text
    std::u32string m_liveText;
    size_t m_nextCaret = 0;  // where typing goes on without a new step
};
