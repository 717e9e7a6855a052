#pragma once
// The application's message box on the program's screen: every message goes
// to the log and to standard error (a user who started the viewer from a
// shell sees it there too), then shows in the widget kit's box. A note
// shows once the user-interface thread is free (one said during the start
// once the program runs) and the caller goes on; a question waits for the
// user's answer. Without a screen to ask on (a
// snapshot run, where nobody answers) a question takes its default answer.
// Callable from any thread.

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/AppServices.h"

class CProgramMessageBox final : public IMessageBox {
public:
    // Runs a box on the user-interface thread (from any thread) and answers its button.
    using Ask = std::function<int(const std::string& text, const std::string& caption, unsigned style)>;
    // Runs a task on the user-interface thread later; false when it cannot.
    using Post = std::function<bool(std::function<void()>)>;
    // Runs a box with the caller's buttons on the user-interface thread.
    using AskChoice = std::function<int(const std::string& text, const std::string& caption, unsigned style,
                                        const std::vector<std::pair<std::string, int>>& buttons, int closed)>;

    int Show(const std::string& text, const std::string& caption, EButtons buttons, EIcon icon) override;
    // Without a screen (nobody answers) the answer is `closed`.
    int Choose(const std::string& text, const std::string& caption, EIcon icon,
               const std::vector<std::pair<std::string, int>>& buttons, int closed) override;
    // Every message shown, after it was logged (tests wait on it).
    void SetListener(std::function<void(const std::string& caption, const std::string& text)> listener);
    // Where the boxes show; empty functions: nowhere (answers by default).
    void SetScreen(Ask ask, Post post, AskChoice choose = {});
    // Notes said before tasks could run (during the start) show now.
    void ShowPending();

private:
    mutable std::mutex m_mutex;
    std::function<void(const std::string&, const std::string&)> m_listener;
    Ask m_ask;
    Post m_post;
    AskChoice m_choose;
    struct SNote {
        std::string text, caption;
        unsigned style;
    };
    std::vector<SNote> m_pending;
};
