/*
 * Puts the problem a running spell check stands on in front of the reader and passes the answer
 * back to that check. Create builds the controls once, Refresh fills them from the check's current
 * problem, and Answer turns a button into one call on the check. Answer itself redraws nothing;
 * the next problem appears when Refresh is called. The check is held by reference, so it must
 * outlive the window.
 */
#include "reports/panels/SpellCheckWnd.h"

#include "settings/ListData.h"
#include "widgets/ToolbarMetrics.h"

namespace spell {
namespace {

constexpr float kWidthUnits = 15.0f, kHeightUnits = 12.5f;
constexpr float kButtonWidth = 3.5f, kButtonRow = 0.875f, kGap = 0.125f;

}  // namespace

const char* CSpellCheckWnd::AnswerText(int answer) {
    // The order must match EAnswer, as the answer is the index; numbers outside the enum give an
    // empty text.
    static const char* const kTexts[kAnswerCount] = {"Change", "Change all", "Ignore", "Ignore all",
                                                     "Add",    "Delete",     "Cancel"};
    return answer >= 0 && answer < kAnswerCount ? kTexts[answer] : "";
}

CSpellCheckWnd::CSpellCheckWnd(IToolbarMetrics* metrics, CPageSpellCheck& check)
    : CTQFloatingWindow(metrics), m_check(check) {}

CSpellCheckWnd::~CSpellCheckWnd() {
    // The window goes while the list and the labels still exist, because members are destroyed
    // before the base class destructor runs.
    DestroyWindow();
    m_suggestions.RemoveAll(false);
}

int CSpellCheckWnd::CalcWidth() { return m_metrics->Scale(kWidthUnits); }
int CSpellCheckWnd::CalcHeight() { return m_metrics->Scale(kHeightUnits); }

bool CSpellCheckWnd::Create(HWND owner) {
    SetTitle(kTitle);
    const float width = kWidthUnits - 2 * GetMargin();
    const float height = kHeightUnits - GetTopOffset() - 2 * GetMargin();
    SLabelStyle heading;
    heading.bold = true;
    AddDynamicTextAt(&m_heading, heading, 0, 0, width, 0.875f);
    SLabelStyle sentence;
    sentence.wrap = true;
    sentence.verticalAlign = 3;
    AddDynamicTextAt(&m_sentence, sentence, 0, 1.0f, width, 2.5f);
    SLabelStyle label;
    AddTextLabel("Suggestions:", 0, 3.625f, width - kButtonWidth - kGap, 0.875f, label);
    const float listTop = 4.5f;
    AddListAt(&m_suggestions, 0, listTop, width - kButtonWidth - kGap, height - listTop, 6);
    // The answers in a column right of the list.
    for (int answer = 0; answer < kAnswerCount; ++answer) {
        // The buttons start level with the "Suggestions:" label and step by 0.875 + 0.125 = 1
        // unit: Change sits at 3.625, Ignore (2) at 5.625, Cancel (6) at 9.625.
        const float y = 3.625f + answer * (kButtonRow + kGap);
        m_values[answer] = &AddActionButton(AnswerText(answer), -1, width - kButtonWidth, y, kButtonWidth, kButtonRow,
                                            [this, answer](int32_t) { Answer(answer); });
    }
    if (!CTQFloatingWindow::Create(owner, kMovable | kCloseButton)) return false;
    Layout();
    // Pairs button controls with answers purely by order, so a button added ahead of the answer
    // column would shift every entry of m_buttons.
    int answer = 0;
    for (const auto& control : Controls())
        if (control->kind == EUIControlKind::Button && answer < kAnswerCount)
            m_buttons[answer++] = control->widget;
    Refresh();
    return true;
}

std::string CSpellCheckWnd::ChosenSuggestion() const {
    const IListData* row = m_suggestions.SelectionRef().Item();
    return row ? row->GetName() : std::string();
}

void CSpellCheckWnd::Refresh() {
    if (!m_check.Running()) {
        if (GetSafeHwnd()) ShowWindow(GetSafeHwnd(), SW_HIDE);
        // Refresh may run again after the end; m_ended keeps the callback to a single run. The
        // flag is set before the call, so a Refresh from inside the callback does not repeat it.
        if (!m_ended) {
            m_ended = true;
            if (m_onEnded) m_onEnded();
        }
        return;
    }
    const SSpellProblem& problem = m_check.Current();
    const bool repeated = problem.kind == ESpellProblem::Repeated;
    m_heading.Set(repeated ? "Repeated word: " + problem.word : "Not in dictionary: " + problem.word);
    // The word stands out in its sentence between guillemets.
    std::string shown = problem.sentence;
    // A span that reaches past the sentence leaves it unmarked. The closing mark goes in first,
    // since inserting the opening one would shift the word's end: "a teh b" with offset 2 gets a
    // mark at 5, then at 2.
    if (problem.sentenceOffset + problem.word.size() <= shown.size()) {
        shown.insert(problem.sentenceOffset + problem.word.size(), "\xc2\xbb");
        shown.insert(problem.sentenceOffset, "\xc2\xab");
    }
    m_sentence.Set(shown);
    m_suggestions.RemoveAll(false);
    for (const std::string& suggestion : problem.suggestions) m_suggestions.AddItem(new SSimpleStringListData(suggestion));
    if (!problem.suggestions.empty()) m_suggestions.SelectFirst();
    m_suggestions.NotifyChanged();
    const bool words = !repeated;
    const bool any = !problem.suggestions.empty();
    const auto enable = [this](int answer, bool on) {
        if (m_values[answer]) m_values[answer]->SetEnabled(on);
    };
    // Ignore and Cancel stay as they are, so a repeated word leaves just Ignore, Delete and Cancel
    // to choose from. Changing also needs a suggestion to change to.
    enable(kChange, any && words), enable(kChangeAll, any && words);
    enable(kIgnoreAll, words), enable(kAdd, words), enable(kDelete, repeated);
    if (GetSafeHwnd() && !IsWindowVisible(GetSafeHwnd())) ShowWindow(GetSafeHwnd(), SW_SHOW);
    if (GetSafeHwnd()) InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
}

void CSpellCheckWnd::Answer(int answer) {
    if (!m_check.Running()) return;
    // Copied before the check moves on, as Refresh empties the list the name comes from.
    const std::string chosen = ChosenSuggestion();
    switch (answer) {
        case kChange:
            if (!chosen.empty()) m_check.Change(chosen);
            break;
        case kChangeAll:
            if (!chosen.empty()) m_check.ChangeAll(chosen);
            break;
        case kIgnore: m_check.Ignore(); break;
        case kIgnoreAll: m_check.IgnoreAll(); break;
        case kAdd: m_check.Add(); break;
        case kDelete: m_check.Delete(); break;
        // Cancel and any unknown number both end up here.
        default: m_check.Cancel(); break;
    }
}

}  // namespace spell
