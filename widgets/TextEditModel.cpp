/*
 * Holds the text, caret, selection and undo history behind an edit field and keeps a bound UTF-8
 * string in step with them. Keys, typed characters and pastes change m_text, which is held as code
 * points, so positions count characters and not bytes. An edit then goes through Commit, which
 * filters the text and writes it to the source, and ends with Changed. Values from outside take
 * the other way, through OnInputDataChanged and Refresh. Record must run before an edit, because
 * it stores the text that Undo returns to. In password mode the history stays without text, and
 * working copies are wiped.
 */
#include "widgets/TextEditModel.h"

#include <algorithm>

#include "platform/Messages.h"
#include "settings/SecretText.h"

namespace TQTextFormatter {

// Removes the forbidden characters within [start, end) and returns true if there were none. With
// '/' forbidden, "a/b" becomes "ab" and the result is false. An empty range passes.
bool CharacterFilter::Filter(std::u32string& text, size_t start, size_t end) {
    end = std::min(end, text.size());
    if (start >= end) return true;
    std::u32string kept;
    kept.reserve(end - start);
    for (size_t i = start; i < end; ++i)
        if (!m_forbidden.count(text[i])) kept.push_back(text[i]);
    // Characters are only ever dropped, so equal length means equal text.
    const bool passed = kept.size() == end - start;
    if (!passed) text.replace(start, end - start, kept);
    // The range may be a password's.
    WipeSecret(kept);
    return passed;
}

// Runs each filter even after one has failed, so the text ends up cleaned by all of them. The
// state argument is not used.
bool TQNormalTextFormatter::Validate(std::u32string& text, int&, size_t start, size_t end) {
    bool ok = true;
    for (auto& filter : m_filters) {
        // A filter that shortened the text leaves a shorter range to the next.
        const size_t before = text.size();
        if (!filter->Filter(text, start, end)) ok = false;
        // If a filter takes 2 characters out of the range 0 to 5, the next one gets 0 to 3. The
        // clamps keep a text that grew from wrapping the unsigned count, and the end from falling
        // below the start.
        const size_t removed = before - std::min(before, text.size());
        end = std::max(start, end - std::min(end, removed));
    }
    return ok;
}

}  // namespace TQTextFormatter

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsLineBreak(char32_t c) { return c == U'\n' || c == U'\r' || c == 0x2028 || c == 0x2029 || c == 0x85; }
// Also true for tab, LF, CR and U+0085. CleanInputText therefore tests IsLineBreak first, or its
// breaks would be dropped as controls.
bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }
// Surrogates are no characters of their own and have no valid UTF-8 form.
bool IsCodePoint(char32_t c) { return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF); }

// Where a word jump stops: at these characters.
bool IsSeparator(char32_t c) { return c == 0 || c == U'\t' || c == U'\n' || c == U'\r' || c == U' ' || c == U'\\'; }

}  // namespace

std::u32string DecodeUtf8(std::string_view s) {
    std::u32string out;
    // A byte yields at most one code point, so the buffer does not grow and leaves no partial copy
    // of a password in freed memory.
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        int len = 0;
        // min is the lowest value that needs this length. It rejects overlong forms: C0 AF decodes
        // to 0x2F, below 0x80, and becomes a replacement instead of a slash.
        char32_t cp = 0, min = 0;
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2, cp = c & 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, cp = c & 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, cp = c & 0x07, min = 0x10000;
        }
        // k ends as the number of bytes that fit the sequence, the lead byte included.
        int k = 1;
        if (len)
            for (; k < len && i + static_cast<size_t>(k) < s.size(); ++k) {
                const auto d = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
                if ((d & 0xC0) != 0x80) break;
                cp = cp << 6 | (d & 0x3F);
            }
        // len is 0 for a stray continuation byte or a lead byte from F8 up. For E2 82 41 the loop
        // stops with k at 2: one replacement is written, two bytes are skipped and 41 is read next
        // as 'A'.
        if (!len || k < len || cp < min || !IsCodePoint(cp)) {
            // One replacement per bad lead byte; a broken sequence's good
            // bytes are read again as what they are.
            out.push_back(kReplacement);
            // A complete sequence of a bad value is one character.
            i += len && k > 1 ? static_cast<size_t>(k) : 1;
            continue;
        }
        out.push_back(cp);
        i += static_cast<size_t>(len);
    }
    return out;
}

std::string EncodeUtf8(std::u32string_view text) {
    // Sized once: a growing buffer would leave copies of a password behind.
    size_t bytes = 0;
    // Must count just as the loop below writes; a bad code point takes 3 bytes, the length of
    // U+FFFD.
    for (char32_t c : text) bytes += !IsCodePoint(c) ? 3 : c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    std::string out;
    out.reserve(bytes);
    for (char32_t c : text) {
        if (!IsCodePoint(c)) c = kReplacement;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            // U+20AC, for example, gives E2 82 AC: the top 4 bits, then two groups of 6.
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// A single-line text ends at its first break, a multi-line one gets each break as LF: "a", CR, LF,
// "b" becomes "a" or "a", LF, "b". Other control characters, tabs among them, are dropped and do
// not count towards cap. The caller has to wipe the result if it is a password.
std::u32string CleanInputText(std::string_view utf8, size_t cap, bool keepBreaks) {
    std::u32string decoded = DecodeUtf8(utf8);
    std::u32string out;
    out.reserve(std::min(cap, decoded.size()));
    for (size_t i = 0; i < decoded.size(); ++i) {
        char32_t c = decoded[i];
        if (IsLineBreak(c)) {
            if (!keepBreaks) break;
            // CR LF is one break.
            if (c == U'\r' && i + 1 < decoded.size() && decoded[i + 1] == U'\n') ++i;
            c = U'\n';
        } else if (IsControl(c)) {
            continue;
        }
        if (out.size() >= cap) break;
        out.push_back(c);
    }
    WipeSecret(decoded);  // the text may be a password
    return out;
}

CTextEditModel::CTextEditModel() : m_formatter(std::make_unique<TQTextFormatter::TQNormalTextFormatter>()) {
    ResetHistory();
    Refresh();
}

CTextEditModel::~CTextEditModel() {
    m_holder.SetSource(nullptr);
    if (m_password) WipeSecret(m_text);
}

void CTextEditModel::SetPassword(bool on) {
    // Set before ResetHistory, which then stores an empty entry in place of the text.
    m_password = on;
    if (!on) return;
    ResetHistory();
    // A password's buffer holds the longest text from the start, so that it
    // never moves (leaving a copy in freed memory) while it is edited; it is
    // overwritten when the edit goes.
    if (m_text.capacity() < kMaxTextChars) {
        std::u32string room;
        room.reserve(kMaxTextChars);
        room.assign(m_text);
        m_text.swap(room);
        // After the swap this is the old buffer, still holding the text.
        WipeSecret(room);
    }
}

void CTextEditModel::SetText(const std::u32string& text) {
    // Copied into the buffer there is: a password's stays where it is.
    m_text.assign(text, 0, std::min(text.size(), kMaxTextChars));
}

// Adds a filter to those there are, so the sets of several calls add up. The present text is not
// checked here.
void CTextEditModel::SetForbiddenCharacters(std::string_view utf8) {
    if (!m_formatter || utf8.empty()) return;
    m_formatter->AddFilter(std::make_unique<TQTextFormatter::CharacterFilter>(DecodeUtf8(utf8)));
}

void CTextEditModel::Bind(SInputData<std::string>* source) {
    m_holder.SetSource(source);
    // Before ResetHistory, so that the history starts with the new source's text and Undo cannot
    // reach the previous one's.
    Refresh();
    ResetHistory();
    Changed();
}

void CTextEditModel::Changed() {
    if (m_onChange) m_onChange();
}

// Chooses state and text from the source. Without a source, or with a disabled one, the state is
// kDisabled; otherwise an empty value shows the hint until the field has focus. Gaining focus then
// turns kHint into kNormal with an empty text, so the user never edits the hint itself.
void CTextEditModel::Refresh() {
    SInputData<std::string>* source = m_holder.GetSource();
    if (!source || !source->IsEnabled()) m_state = kDisabled;
    else if (m_state == kDisabled) m_state = source->GetValue().empty() ? kHint : kNormal;
    if (m_state == kDisabled && !m_disabledText.empty()) {
        SetText(m_disabledText);
    } else if (!source) {
        SetText(m_hint);
    } else {
        // The bound value is outside text too: shown as an edit would take it.
        std::string value = source->GetValue();
        if (value.empty() && !m_focused) {
            SetText(m_hint);
            if (m_state != kDisabled) m_state = kHint;
        } else {
            // Cleans the shown text only; the source keeps its value until the next successful
            // Commit.
            std::u32string clean = CleanInputText(value, kMaxTextChars, m_multiLine);
            SetText(clean);
            if (m_password) WipeSecret(clean);
            if (m_state == kHint) m_state = kNormal;
            if (!m_formatter->IsPlain()) m_formatter->FormatForDisplay(value, m_text, m_state);
        }
        if (m_password) WipeSecret(value);
    }
    // The new text may be shorter: a caret at 10 in a text of 3 characters moves to 3. The edits
    // rely on these positions lying within m_text.
    m_caret = std::min(m_caret, m_text.size());
    m_selStart = std::min(m_selStart, m_text.size());
    m_selEnd = std::min(m_selEnd, m_text.size());
    m_selAnchor = std::min(m_selAnchor, m_text.size());
}

void CTextEditModel::OnInputDataChanged(uint32_t id) {
    // Compared after Refresh: a value that yields the same text keeps history and selection, and
    // so does a mere change of the enabled state.
    std::u32string before = m_text;
    Refresh();
    // A new value from elsewhere starts a new history: undo never brings
    // back a text the user did not have.
    if (!(id & kInputDataEnabledBit) && m_text != before) {
        ResetHistory();
        ClearSelection();
    }
    if (m_password) WipeSecret(before);
    Changed();
}

void CTextEditModel::SetFocused(bool focused) {
    if (m_focused == focused) return;
    // Set before Refresh, which decides by it whether an empty value shows the hint.
    m_focused = focused;
    Refresh();
    if (!focused) ClearSelection();
    Changed();
    if (m_onFocus) m_onFocus(focused);
}

// One star per character, so caret and selection positions fit the masked text too. The hint and
// the disabled text are not the password and stay readable.
std::u32string CTextEditModel::ShownText() const {
    if (m_password && m_state != kHint && !(m_state == kDisabled && !m_disabledText.empty()))
        return std::u32string(m_text.size(), U'*');
    return m_text;
}

// Checks only the range the edit touched. If a filter removed something, the caret goes to the
// end, the state becomes kInvalid and the source keeps its last accepted value; the next commit
// that passes returns to kNormal.
void CTextEditModel::Commit(size_t start, size_t end) {
    if (m_state == kDisabled) return;
    if (m_formatter && !m_formatter->Validate(m_text, m_state, start, std::min(end, m_text.size()))) {
        m_caret = m_text.size();
        m_selStart = m_selEnd = 0;
        m_state = kInvalid;
        return;
    }
    std::string value = EncodeUtf8(m_text);
    m_holder.Set(value);
    if (m_password) WipeSecret(value);
    m_state = kNormal;
}

// Leaves one entry, the starting text. m_historyPos equal to the size means that m_text is the
// live text, which is not in the list; a smaller value is the index of the entry Undo has gone
// back to.
void CTextEditModel::ResetHistory() {
    m_history.clear();
    m_history.push_back({m_password ? std::u32string() : m_text, m_password ? 0 : m_caret});
    m_historyPos = m_history.size();
    m_liveText.clear();
    // The next character typed here continues the first step and needs no entry of its own.
    m_nextCaret = m_caret;
}

// Type "ab", move to the start and type "x": the entry added before the "x" is "ab", so Undo goes
// from "xab" to "ab" and then to the starting text.
void CTextEditModel::Record() {
    if (m_password) return;  // a password leaves no copy behind
    // A new edit after Undo drops the undone steps but keeps the entry now shown.
    if (m_historyPos < m_history.size()) m_history.resize(m_historyPos + 1);
    if (!m_history.empty() && m_history.back().text == m_text) {
        m_history.back().caret = m_caret;  // only the caret moved: no step of its own
        m_historyPos = m_history.size();
        return;
    }
    m_history.push_back({m_text, m_caret});
    if (m_history.size() > kMaxHistory) m_history.erase(m_history.begin());
    m_historyPos = m_history.size();
}

void CTextEditModel::ClearSelection() {
    m_selStart = m_selEnd = 0;
    m_selAnchor = m_caret;
}

// Takes the ends in either order and clamps them. The anchor is the end away from the caret: from
// 5 to 2 with the caret at 2 selects 2 to 5 and anchors at 5, so a later shift move extends from
// there.
void CTextEditModel::SetSelection(size_t from, size_t to, size_t caret) {
    from = std::min(from, m_text.size());
    to = std::min(to, m_text.size());
    m_selStart = std::min(from, to);
    m_selEnd = std::max(from, to);
    m_caret = std::min(caret, m_text.size());
    m_selAnchor = m_caret == m_selEnd ? m_selStart : m_selEnd;
    Changed();
}

void CTextEditModel::SetCaret(size_t caret) {
    m_caret = std::min(caret, m_text.size());
    ClearSelection();
    Changed();
}

void CTextEditModel::MoveCaretTo(size_t caret, bool shift) {
    MoveCaret(std::min(caret, m_text.size()), shift);
    Changed();
}

void CTextEditModel::SelectAll() {
    m_selStart = 0;
    m_selEnd = m_text.size();
    m_caret = m_text.size();
    m_selAnchor = 0;
    Changed();
}

// Neither records nor commits: the caller calls Record before it and a commit after it.
void CTextEditModel::DeleteSelection() {
    if (!HasSelection()) return;
    m_text.erase(m_selStart, m_selEnd - m_selStart);
    m_caret = m_selStart;
    ClearSelection();
}

void CTextEditModel::MoveCaret(size_t to, bool shift) {
    if (shift) {
        // The anchor is fixed when a selection begins. From 3, two shift moves right select 3 to
        // 5; three moves back left pass the anchor and select 2 to 3.
        if (!HasSelection()) m_selAnchor = m_caret;
        m_caret = to;
        m_selStart = std::min(m_selAnchor, m_caret);
        m_selEnd = std::max(m_selAnchor, m_caret);
    } else {
        m_caret = to;
        ClearSelection();
    }
}

// True means that the key was used up, even if nothing changed; false leaves it to the caller.
bool CTextEditModel::KeyDown(unsigned vk, bool shift, bool ctrl) {
    if (m_state == kDisabled) return false;
    const size_t n = m_text.size();
    switch (vk) {
    case VK_BACK:
    case VK_DELETE: {
        if (!HasSelection()) {
            // Nothing to delete, so no history step is made either.
            if (vk == VK_BACK ? m_caret == 0 : m_caret >= n) return true;
            Record();
            if (vk == VK_BACK) --m_caret;
            m_text.erase(m_caret, 1);
        } else {
            Record();
            DeleteSelection();
        }
        CommitAll();
        ClearSelection();
        Changed();
        return true;
    }
    case VK_RETURN:
        // Ctrl+Enter calls m_onEnter even in a multi-line field.
        if (m_multiLine && !ctrl) {
            Character(U'\n');
            return true;
        }
        if (m_onEnter) m_onEnter();
        return true;
    case VK_HOME:
    case VK_END:
        MoveCaret(vk == VK_HOME ? 0 : n, shift);
        Changed();
        return true;
    case VK_LEFT:
    case VK_RIGHT: {
        size_t to = m_caret;
        if (vk == VK_LEFT) {
            // At the start the key still has one effect: without shift it drops a selection.
            if (m_caret == 0 && !(HasSelection() && !shift)) return true;
            if (ctrl) {
                // Back over the current word, then over the separators
                // before it: the caret lands just after the previous word.
                while (to > 0 && !IsSeparator(m_text[to - 1])) --to;
                while (to > 0 && IsSeparator(m_text[to - 1])) --to;
            } else if (to > 0) {
                --to;
            }
        } else {
            if (m_caret >= n && !(HasSelection() && !shift)) return true;
            // Over the word, then over the separators, so the caret lands at the next word's
            // start: in "foo bar" it goes from 0 to 4. Ctrl+Left from 7 stops at 3.
            if (ctrl) {
                while (to < n && !IsSeparator(m_text[to])) ++to;
                while (to < n && IsSeparator(m_text[to])) ++to;
            } else if (to < n) {
                ++to;
            }
        }
        if (ctrl && !shift) {
            m_caret = to;  // the selection stays
        } else {
            MoveCaret(to, shift);
        }
        Changed();
        return true;
    }
    default:
        break;
    }
    if (!ctrl) return false;  // a character follows as its own message
    switch (vk) {
    case 'A': SelectAll(); return true;
    case 'Z': Undo(); return true;
    case 'Y': Redo(); return true;
    default: return false;  // copy, cut and paste need the window's clipboard
    }
}

void CTextEditModel::Insert(const std::u32string& chars) {
    // The inner min keeps the unsigned subtraction from wrapping. With room for 2, a paste of 5
    // characters inserts its first 2 and moves the caret by 2.
    const size_t room = kMaxTextChars - std::min(kMaxTextChars, m_text.size());
    m_text.insert(m_caret, chars, 0, std::min(room, chars.size()));
    m_caret += std::min(room, chars.size());
}

void CTextEditModel::Character(char32_t c) {
    if (m_state == kDisabled) return;
    // A multi-line model takes its own line break (typed as Enter).
    const bool lineBreak = m_multiLine && c == U'\n';
    if (!lineBreak && (!IsCodePoint(c) || IsControl(c) || IsLineBreak(c))) return;
    if (m_state == kHint) m_state = kNormal;
    if (HasSelection()) {
        // Typing replaces the selection: one step of its own.
        Record();
        DeleteSelection();
        // Keeps the test below from recording the text without the selection as a second step.
        m_nextCaret = m_caret;
    }
    if (m_text.size() >= kMaxTextChars) return;
    // Typing on at the expected place stays in one step; a caret that has moved since starts a new
    // one.
    if (m_caret != m_nextCaret) Record();
    if (m_historyPos < m_history.size()) {
        m_history.resize(m_historyPos + 1);
        m_historyPos = m_history.size();
    }
    m_nextCaret = m_caret + 1;
    Insert(std::u32string(1, c));
    ClearSelection();
    // Only the new character is checked, not the text around it.
    Commit(m_caret - 1, m_caret);
    Changed();
}

void CTextEditModel::Paste(std::string_view utf8) {
    if (m_state == kDisabled) return;
    std::u32string chars = CleanInputText(utf8, kMaxInsertChars, m_multiLine);
    // Returns before the selection is touched, so pasting nothing usable deletes nothing.
    if (chars.empty()) return;
    if (m_state == kHint) m_state = kNormal;
    Record();
    DeleteSelection();
    Insert(chars);
    if (m_password) WipeSecret(chars);
    // Characters typed right after the paste join its step, and one Undo takes back both.
    m_nextCaret = m_caret;
    CommitAll();
    Changed();
}

// A null utf8 only asks whether there is something to copy. A password and the hint are never
// given out.
bool CTextEditModel::CopySelection(std::string* utf8) const {
    if (m_password || !HasSelection() || m_state == kHint) return false;
    if (utf8) *utf8 = EncodeUtf8(std::u32string_view(m_text).substr(m_selStart, m_selEnd - m_selStart));
    return true;
}

bool CTextEditModel::CutSelection(std::string* utf8) {
    // Without a copy nothing is deleted.
    if (m_state == kDisabled || !CopySelection(utf8)) return false;
    Record();
    DeleteSelection();
    CommitAll();
    Changed();
    return true;
}

void CTextEditModel::Undo() {
    if (m_state == kDisabled || m_password) return;
    // The live text is in no entry, so it is saved here for Redo. After typing "abc" into an empty
    // field the position goes from 1 to 0 and shows the empty text; Redo returns to 1, the size,
    // and takes "abc" from m_liveText.
    if (m_historyPos == m_history.size()) m_liveText = m_text;
    if (m_historyPos > 0) {
        --m_historyPos;
        m_text = m_history[m_historyPos].text;
        m_caret = std::min(m_history[m_historyPos].caret, m_text.size());
    }
    m_nextCaret = m_caret;
    // The restored text is committed like an edit, so the source follows Undo as well.
    CommitAll();
    ClearSelection();
    Changed();
}

void CTextEditModel::Redo() {
    if (m_state == kDisabled || m_password || m_historyPos >= m_history.size()) return;
    ++m_historyPos;
    if (m_historyPos == m_history.size()) {
        m_text = m_liveText;
        // m_liveText has no caret stored with it, so the caret goes to the end.
        m_caret = m_text.size();
    } else {
        m_text = m_history[m_historyPos].text;
        m_caret = std::min(m_history[m_historyPos].caret, m_text.size());
    }
    m_nextCaret = m_caret;
    CommitAll();
    ClearSelection();
    Changed();
}
