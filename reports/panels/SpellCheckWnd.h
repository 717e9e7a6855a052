#pragma once
// The "Spell checker" window: the word the check stopped on in its
// sentence, the suggestions (the auto-correction first, the first one
// chosen), and the answers Change, Change all, Ignore, Ignore all, Add,
// Delete (for a word written twice) and Cancel. It floats over the report
// frame while the check runs and goes away when the check ends.
#include <functional>
#include <memory>
#include <string>

#include "reports/panels/SpellCheck.h"
#include "settings/InputData.h"
#include "settings/ListDataContainer.h"
#include "widgets/FloatingWindow.h"

namespace spell {

class CSpellCheckWnd final : public CTQFloatingWindow {
public:
    static constexpr const char* kTitle = "Spell checker";
    // The answers, in the order of their buttons.
    enum EAnswer : int { kChange, kChangeAll, kIgnore, kIgnoreAll, kAdd, kDelete, kCancel, kAnswerCount };
    static const char* AnswerText(int answer);

    CSpellCheckWnd(IToolbarMetrics* metrics, CPageSpellCheck& check);
    ~CSpellCheckWnd() override;

    bool Create(HWND owner);
    int CalcWidth() override;
    int CalcHeight() override;
    // Shows the check's current word (called whenever the check moves on);
    // when the check has ended the window hides and `onEnded` runs.
    void Refresh();
    void SetOnEnded(std::function<void()> ended) { m_onEnded = std::move(ended); }
    // Runs an answer as its button does.
    void Answer(int answer);
    // The suggestion chosen in the list (empty: none).
    std::string ChosenSuggestion() const;
    std::string Heading() const { return m_heading.GetValue(); }
    std::string Sentence() const { return m_sentence.GetValue(); }
    CTQListDataContainer& Suggestions() { return m_suggestions; }
    // The button of an answer, for clicks; null before Create.
    ITQToolbarItem* Button(int answer) const { return m_buttons[answer]; }
    bool IsAnswerEnabled(int answer) const { return m_values[answer] && m_values[answer]->IsEnabled(); }
    void Close() override { Answer(kCancel); }

private:
    CPageSpellCheck& m_check;
    SInputData<std::string> m_heading{41314};
    SInputData<std::string> m_sentence{41315};
    CTQListDataContainer m_suggestions{41316, 41317};
    ITQToolbarItem* m_buttons[kAnswerCount] = {};
    SInputData<int32_t>* m_values[kAnswerCount] = {};
    std::function<void()> m_onEnded;
    bool m_ended = false;
};

}  // namespace spell
