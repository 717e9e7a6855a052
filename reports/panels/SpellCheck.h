#pragma once
// The spelling check of a report page: the page's report texts one field
// after the other, word by word. A word the checker does not know, or a word
// written twice in a row, stops the check; the reader's answer (change,
// change all, ignore, ignore all, add, delete the repeated word, cancel)
// edits the page field in place through the page's setSelection and
// replaceSelection, and the check goes on behind it. When a field is done
// the caret goes to its end.
//
// Only report texts are checked: an interpretation's "int<N>_text" and
// "int<N>_note", and "report_note" and "impression" (names without case).
#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace web {
class CJavaPanel;
}

namespace spell {

class CSpellChecker;

// A field longer than this is not checked.
inline constexpr size_t kMaxCheckedFieldBytes = 1u << 20;
// At most this many words of one check are changed by "Change all" without
// a stop.
inline constexpr int kMaxAutoChanges = 4096;

// The page functions the check calls (offsets in UTF-16 units, as the page
// counts them).
class ISpellPage {
public:
    virtual ~ISpellPage() = default;
    virtual int GetInputFieldCount() = 0;
    virtual std::string GetInputFieldName(int index) = 0;
    virtual std::string GetInputFieldContent(const std::string& field) = 0;
    virtual void ScrollToField(const std::string& field) = 0;
    virtual void SetSelection(const std::string& field, int start, int end) = 0;
    virtual void ReplaceSelection(const std::string& field, const std::string& text) = 0;
};

// The calls through a report page's bridge.
class CBridgeSpellPage final : public ISpellPage {
public:
    explicit CBridgeSpellPage(web::CJavaPanel& bridge) : m_bridge(bridge) {}
    int GetInputFieldCount() override;
    std::string GetInputFieldName(int index) override;
    std::string GetInputFieldContent(const std::string& field) override;
    void ScrollToField(const std::string& field) override;
    void SetSelection(const std::string& field, int start, int end) override;
    void ReplaceSelection(const std::string& field, const std::string& text) override;

private:
    web::CJavaPanel& m_bridge;
};

// Whether the check reads a field of this name.
bool IsSpellCheckedField(std::string_view name);

enum class ESpellProblem { Misspelt, Repeated };

struct SSpellProblem {
    ESpellProblem kind = ESpellProblem::Misspelt;
    std::string field;
    std::string word;
    size_t offset = 0;                     // bytes into the field's text
    std::vector<std::string> suggestions;  // the auto-correction first
    std::string sentence;                  // the word in its sentence
    size_t sentenceOffset = 0;             // the word's bytes into `sentence`
};

class CPageSpellCheck {
public:
    CPageSpellCheck(ISpellPage& page, CSpellChecker& checker);

    // From the first field of the page. False when there is nothing to fix
    // (the check is then over).
    bool Start();
    // Only the one field.
    bool StartField(const std::string& field);
    bool Running() const { return m_running; }
    const SSpellProblem& Current() const { return m_problem; }

    // The reader's answers; each goes on to the next problem.
    void Change(const std::string& replacement);
    void ChangeAll(const std::string& replacement);
    void Ignore();
    void IgnoreAll();
    void Add();
    void Delete();  // the repeated word and the blank before it
    void Cancel();

    // Called whenever the check stops on a word or ends.
    void SetListener(std::function<void()> listener) { m_listener = std::move(listener); }

private:
    // On from the position in the current field, then the next fields; the
    // first problem found is selected in the page.
    void Advance();
    bool FindInField();
    void EnterField(const std::string& field);
    void LeaveField();
    void Select(size_t offset, size_t length);
    void Replace(size_t offset, size_t length, const std::string& text);
    void Notify();

    ISpellPage& m_page;
    CSpellChecker& m_checker;
    bool m_running = false;
    bool m_oneField = false;
    int m_fieldIndex = -1;
    std::string m_field;
    std::string m_text;
    size_t m_pos = 0;
    int m_autoChanges = 0;
    size_t m_prevStart = std::string::npos, m_prevLength = 0;  // the word before m_pos in this field
    SSpellProblem m_problem;
    std::set<std::string, std::less<>> m_ignored;
    std::map<std::string, std::string, std::less<>> m_changeAll;
    std::function<void()> m_listener;
};

}  // namespace spell
