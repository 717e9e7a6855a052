#include "app/program/ProgramMessageBox.h"

#include <cstdio>

#include "settings/LogWriter.h"

int CProgramMessageBox::Show(const std::string& text, const std::string& caption, EButtons buttons, EIcon icon) {
    const char* kind = icon == kStop ? "error" : icon == kWarning ? "warning" : "note";
    LogPerfEvent(("message (" + std::string(kind) + "): \"" + caption + "\", \"" + text + "\"").c_str());
    std::function<void(const std::string&, const std::string&)> listener;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::fprintf(stderr, "qvstation: %s%s%s\n", caption.c_str(), caption.empty() ? "" : ": ", text.c_str());
        listener = m_listener;
    }
    if (listener) listener(caption, text);
    return buttons == kYesNo ? IDYES : IDOK;
}

void CProgramMessageBox::SetListener(std::function<void(const std::string&, const std::string&)> listener) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_listener = std::move(listener);
}
