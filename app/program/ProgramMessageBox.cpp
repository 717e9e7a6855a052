/*
 * Tells the user something, or asks, from whichever thread calls. Show and Choose log the text,
 * print it and pass it to the listener, then call the functions that SetScreen stored. Those
 * functions are shared state behind m_mutex: each method copies them under the lock and calls the
 * copies after releasing it. Notes that cannot be posted wait in m_pending until ShowPending posts
 * them.
 */
#include "app/program/ProgramMessageBox.h"

#include <cstdio>

#include "app/dialogs/ModalManager.h"
#include "settings/LogWriter.h"

namespace {

constexpr unsigned kMbOkCancel = 0x1;

// Joins one button kind and one icon by bitwise or: kYesNo with kWarning gives kMbYesNo |
// kMbIconExclamation. An icon other than stop or warning adds no bits.
unsigned StyleOf(IMessageBox::EButtons buttons, IMessageBox::EIcon icon) {
    const unsigned kinds = buttons == IMessageBox::kYesNo ? kMbYesNo : buttons == IMessageBox::kOkCancel ? kMbOkCancel : kMbOk;
    const unsigned picture = icon == IMessageBox::kStop ? kMbIconHand : icon == IMessageBox::kWarning ? kMbIconExclamation : 0;
    return kinds | picture;
}

int DefaultAnswer(IMessageBox::EButtons buttons) { return buttons == IMessageBox::kYesNo ? IMessageBox::IDYES : IMessageBox::IDOK; }

}  // namespace

int CProgramMessageBox::Show(const std::string& text, const std::string& caption, EButtons buttons, EIcon icon) {
    const char* kind = icon == kStop ? "error" : icon == kWarning ? "warning" : "note";
    LogPerfEvent(("message (" + std::string(kind) + "): \"" + caption + "\", \"" + text + "\"").c_str());
    std::function<void(const std::string&, const std::string&)> listener;
    Ask ask;
    Post post;
    {
        // The lock covers only the print and the copies. The mutex is not recursive, so a listener
        // or box that called back into this object under it would deadlock.
        std::lock_guard<std::mutex> lock(m_mutex);
        std::fprintf(stderr, "qvstation: %s%s%s\n", caption.c_str(), caption.empty() ? "" : ": ", text.c_str());
        listener = m_listener;
        ask = m_ask;
        post = m_post;
    }
    if (listener) listener(caption, text);
    if (!ask) return DefaultAnswer(buttons);
    const unsigned style = StyleOf(buttons, icon);
    if (buttons == kOk) {
        // A note does not hold up what told it (a download, a worker).
        if (!post || !post([ask, text, caption, style] { ask(text, caption, style); })) {
            // Reached when there is no post function or it refused the task. The caller still gets
            // IDOK at once.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_pending.push_back({text, caption, style});
        }
        return IDOK;
    }
    const int answer = ask(text, caption, style);
    // Only an explicit Yes counts as yes; another result, such as a closed box, becomes IDNO.
    if (buttons == kYesNo) return answer == kIdYes ? IDYES : IDNO;
    return answer == kIdOk ? IDOK : IDCANCEL;
}

void CProgramMessageBox::SetListener(std::function<void(const std::string&, const std::string&)> listener) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_listener = std::move(listener);
}

int CProgramMessageBox::Choose(const std::string& text, const std::string& caption, EIcon icon,
                               const std::vector<std::pair<std::string, int>>& buttons, int closed) {
    const char* kind = icon == kStop ? "error" : icon == kWarning ? "warning" : "question";
    LogPerfEvent(("message (" + std::string(kind) + "): \"" + caption + "\", \"" + text + "\"").c_str());
    std::function<void(const std::string&, const std::string&)> listener;
    AskChoice choose;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::fprintf(stderr, "qvstation: %s%s%s\n", caption.c_str(), caption.empty() ? "" : ": ", text.c_str());
        listener = m_listener;
        choose = m_choose;
    }
    if (listener) listener(caption, text);
    if (!choose || buttons.empty()) return closed;
    // kOk is passed only so that StyleOf adds the icon; the buttons to show come from the list.
    return choose(text, caption, StyleOf(kOk, icon), buttons, closed);
}

void CProgramMessageBox::SetScreen(Ask ask, Post post, AskChoice choose) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ask = std::move(ask);
    m_post = std::move(post);
    m_choose = std::move(choose);
    // Without an ask function the waiting notes have nowhere to show, so they go.
    if (!m_ask) m_pending.clear();
}

void CProgramMessageBox::ShowPending() {
    std::vector<SNote> notes;
    Ask ask;
    Post post;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Swapping empties the queue under the lock, so two calls cannot post the same note, and
        // one queued meanwhile waits for the next call.
        notes.swap(m_pending);
        ask = m_ask;
        post = m_post;
    }
    if (!ask || !post) return;
    for (SNote& note : notes) post([ask, note] { ask(note.text, note.caption, note.style); });
}
