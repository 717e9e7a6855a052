/*
 * Walks the report texts of a page word by word and stops at each misspelt or doubled word until
 * the reader answers. Start or StartField begins the walk, and Advance drives it: it enters a
 * field, lets FindInField look for the next problem, and leaves the field once none is left. An
 * answer edits the page, reads the field back into m_text, moves m_pos and calls Advance again.
 * Offsets are bytes into m_text and become UTF-16 units only when the page is told what to select.
 * The listener runs at each stop and at the end.
 */
#include "reports/panels/SpellCheck.h"

#include <algorithm>

#include "platform/web/PageBridge.h"
#include "reports/panels/PageFields.h"
#include "reports/panels/SpellChecker.h"
#include "settings/TextCase.h"

namespace spell {
namespace {

// An empty gap is no run, so two words count as doubled only with at least one space or tab
// between them. A comma or a line break in the gap also prevents it.
bool IsBlankRun(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t'; });
}

bool EndsSentence(char c) { return c == '.' || c == '!' || c == '?' || c == '\n' || c == '\r'; }

}  // namespace

int CBridgeSpellPage::GetInputFieldCount() { return std::max(0, m_bridge.GetInputFieldCount()); }
std::string CBridgeSpellPage::GetInputFieldName(int index) { return m_bridge.GetInputFieldName(index); }
std::string CBridgeSpellPage::GetInputFieldContent(const std::string& field) {
    return m_bridge.GetInputFieldContent(field);
}
void CBridgeSpellPage::ScrollToField(const std::string& field) { m_bridge.ScrollToField(field); }
void CBridgeSpellPage::SetSelection(const std::string& field, int start, int end) {
    m_bridge.SetSelection(field, start, end);
}
void CBridgeSpellPage::ReplaceSelection(const std::string& field, const std::string& text) {
    m_bridge.ReplaceSelection(field, text);
}

bool IsSpellCheckedField(std::string_view name) {
    if (name.empty()) return false;
    if (FieldNumber(name) >= 0) {
        // "int3_text" leaves "text". Without an underscore, find gives npos, the added 1 wraps to
        // 0 and the whole name is compared, which then matches neither word.
        const std::string_view suffix = name.substr(name.find('_') + 1);
        return EqualNoCase(suffix, "note") || EqualNoCase(suffix, "text");
    }
    return EqualNoCase(name, "report_note") || EqualNoCase(name, "impression");
}

CPageSpellCheck::CPageSpellCheck(ISpellPage& page, CSpellChecker& checker) : m_page(page), m_checker(checker) {}

// The index starts at -1 because Advance increments it before use. The listener has already been
// called when this returns.
bool CPageSpellCheck::Start() {
    m_running = true;
    m_oneField = false;
    m_fieldIndex = -1;
    m_field.clear();
    Advance();
    return m_running;
}

bool CPageSpellCheck::StartField(const std::string& field) {
    m_running = true;
    m_oneField = true;
    m_field.clear();
    // A field of another name leaves m_field empty, so Advance ends the check at once and the
    // result is false.
    if (IsSpellCheckedField(field)) EnterField(field);
    Advance();
    return m_running;
}

// Expects m_field to be empty on entry. An empty or oversized text leaves it so, which makes
// Advance pass on to the next field.
void CPageSpellCheck::EnterField(const std::string& field) {
    m_text = m_page.GetInputFieldContent(field);
    if (m_text.empty() || m_text.size() > kMaxCheckedFieldBytes) {
        m_text.clear();
        return;
    }
    m_field = field;
    m_pos = 0;
    m_prevStart = std::string::npos;
    m_page.ScrollToField(field);
}

void CPageSpellCheck::LeaveField() {
    if (m_field.empty()) return;
    // The caret stands at the end of the field, as the page holds it now.
    const int end = static_cast<int>(Utf16Length(m_page.GetInputFieldContent(m_field)));
    m_page.SetSelection(m_field, end, end);
    m_field.clear();
}

void CPageSpellCheck::Advance() {
    while (m_running) {
        if (!m_field.empty()) {
            if (FindInField()) {
                Notify();
                return;
            }
            LeaveField();
        }
        if (m_oneField) break;
        // The count is asked again for each field, so fields that come or go during the check are
        // respected up to the cap.
        const int count = std::min(m_page.GetInputFieldCount(), kMaxPageFields);
        if (++m_fieldIndex >= count) break;
        const std::string name = m_page.GetInputFieldName(m_fieldIndex);
        if (name.size() <= kMaxPageFieldName && IsSpellCheckedField(name)) EnterField(name);
    }
    // Cleared before the listener runs, so it sees a finished check with no current problem.
    m_running = false;
    m_problem = {};
    Notify();
}

bool CPageSpellCheck::FindInField() {
    while (true) {
        const SWordSpan span = NextWord(m_text, m_pos);
        if (!span.length) return false;
        const std::string word = m_text.substr(span.offset, span.length);
        // Kept so that a stop can put the previous word back, as Delete needs it to find the first
        // of the two words.
        const size_t prevStart = m_prevStart, prevLength = m_prevLength;
        m_prevStart = span.offset;
        m_prevLength = span.length;
        m_pos = span.offset + span.length;

        SSpellProblem problem;
        problem.field = m_field;
        problem.word = word;
        problem.offset = span.offset;
        // Tested before the ignore list and the checker, so even a correct or ignored word stops
        // the check when doubled. Case does not matter: "The the" is a repeat.
        if (prevStart != std::string::npos && EqualNoCase(m_text.substr(prevStart, prevLength), word) &&
            IsBlankRun(std::string_view(m_text).substr(prevStart + prevLength, span.offset - prevStart - prevLength))) {
            problem.kind = ESpellProblem::Repeated;
        } else if (m_ignored.count(word) || m_checker.IsCorrect(word)) {
            continue;
        } else if (const auto all = m_changeAll.find(word);
                   all != m_changeAll.end() && m_autoChanges < kMaxAutoChanges) {
            const std::string replacement = all->second;
            ++m_autoChanges;
            Replace(span.offset, span.length, replacement);
            // A page that did not take the change is passed over, never
            // asked again for the same word.
            const bool taken = span.offset <= m_text.size() &&
                               m_text.compare(span.offset, replacement.size(), replacement) == 0 &&
                               !(replacement.empty() && m_text.compare(span.offset, span.length, word) == 0);
            if (!taken) {
                m_pos = std::min(span.offset + span.length, m_text.size());
                continue;
            }
            m_pos = span.offset + replacement.size();
            // The new text becomes the previous word: with "teh" changed to "the", "teh the" then
            // stops as a repeat.
            m_prevStart = span.offset;
            m_prevLength = replacement.size();
            continue;
        } else {
            problem.suggestions = m_checker.Suggest(word);
        }
        // In "Ok. The lnug." the word is at 8; begin goes back to 3, then past the space to 4, and
        // end takes in the full stop at 12. The sentence is "The lnug." with the word at 4. A line
        // break is not taken in.
        size_t begin = span.offset, end = span.offset + span.length;
        while (begin > 0 && !EndsSentence(m_text[begin - 1])) --begin;
        while (begin < span.offset && m_text[begin] == ' ') ++begin;
        while (end < m_text.size() && !EndsSentence(m_text[end])) ++end;
        if (end < m_text.size() && m_text[end] != '\n' && m_text[end] != '\r') ++end;
        problem.sentence = m_text.substr(begin, end - begin);
        problem.sentenceOffset = span.offset - begin;
        m_problem = std::move(problem);
        // Back to the word itself, so that an answer continues right behind it.
        m_pos = span.offset;
        m_prevStart = prevStart;
        m_prevLength = prevLength;
        Select(span.offset, span.length);
        return true;
    }
}

void CPageSpellCheck::Select(size_t offset, size_t length) {
    // The page may have changed the field since the word was found.
    const std::string_view text(m_text);
    offset = std::min(offset, text.size());
    length = std::min(length, text.size() - offset);
    // For UTF-8 text, "teh" in "Grün teh" starts at byte 6 but at unit 5, because the "ü" takes
    // two bytes and one unit.
    const int start = static_cast<int>(Utf16Length(text.substr(0, offset)));
    const int end = start + static_cast<int>(Utf16Length(text.substr(offset, length)));
    m_page.SetSelection(m_field, start, end);
}

void CPageSpellCheck::Replace(size_t offset, size_t length, const std::string& text) {
    Select(offset, length);
    m_page.ReplaceSelection(m_field, text);
    // The page holds the field now; read it back, so a page that changed the
    // text its own way is followed rather than overwritten.
    std::string now = m_page.GetInputFieldContent(m_field);
    // An emptied copy has no more words, so the check leaves the field; the page's text stays as
    // it is.
    if (now.size() > kMaxCheckedFieldBytes) now.clear();
    m_text = std::move(now);
}

void CPageSpellCheck::Change(const std::string& replacement) {
    if (!m_running || m_field.empty()) return;
    // The reader may have edited the field meanwhile: a word no longer where
    // it was is left alone, and the check goes on from there.
    std::string now = m_page.GetInputFieldContent(m_field);
    m_text = now.size() > kMaxCheckedFieldBytes ? std::string() : std::move(now);
    // Clamped because compare throws when the position lies beyond the end of the text.
    const size_t offset = std::min(m_problem.offset, m_text.size());
    if (m_text.compare(offset, m_problem.word.size(), m_problem.word) != 0) {
        m_pos = offset;
        Advance();
        return;
    }
    Replace(offset, m_problem.word.size(), replacement);
    m_pos = std::min(offset + replacement.size(), m_text.size());
    // After a removal there is no previous word, so the words on either side of the gap are not
    // taken for a repeat.
    m_prevStart = replacement.empty() ? std::string::npos : offset;
    m_prevLength = replacement.size();
    Advance();
}

// The replacement is remembered for this exact spelling, case included, and FindInField applies it
// to later finds. For a repeated word this is a plain Change.
void CPageSpellCheck::ChangeAll(const std::string& replacement) {
    if (!m_running || m_field.empty()) return;
    if (m_problem.kind == ESpellProblem::Misspelt) m_changeAll[m_problem.word] = replacement;
    Change(replacement);
}

// The ignored word becomes the previous one, so the same word right behind it is still reported as
// a repeat.
void CPageSpellCheck::Ignore() {
    if (!m_running || m_field.empty()) return;
    m_prevStart = m_problem.offset;
    m_prevLength = m_problem.word.size();
    m_pos = m_problem.offset + m_problem.word.size();
    Advance();
}

// Only a misspelling goes on the list; a repeat is passed over just this once. Start does not
// empty the list.
void CPageSpellCheck::IgnoreAll() {
    if (m_running && m_problem.kind == ESpellProblem::Misspelt) m_ignored.insert(m_problem.word);
    Ignore();
}

void CPageSpellCheck::Add() {
    if (m_running && m_problem.kind == ESpellProblem::Misspelt) m_checker.AddWord(m_problem.word);
    Ignore();
}

// In "a the the cat" the first "the" ends at 5 and the second at 9, so bytes 5 to 9 go and "a the
// cat" remains. The previous word stays the first "the", so a third one would be found too.
void CPageSpellCheck::Delete() {
    if (!m_running || m_field.empty() || m_problem.kind != ESpellProblem::Repeated || m_prevStart == std::string::npos)
        return;
    // The blanks before the second word go with it.
    const size_t from = m_prevStart + m_prevLength;
    const size_t to = m_problem.offset + m_problem.word.size();
    Replace(from, to - from, std::string());
    m_pos = std::min(from, m_text.size());
    Advance();
}

void CPageSpellCheck::Cancel() {
    if (!m_running) return;
    // Comes first because it needs m_field to put the caret at the field's end.
    LeaveField();
    m_running = false;
    m_problem = {};
    Notify();
}

void CPageSpellCheck::Notify() {
    if (m_listener) m_listener();
}

}  // namespace spell
