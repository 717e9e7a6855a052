#pragma once
// The application's message box until the widget kit's box takes its place:
// every message goes to the log and to standard error, so that a user who
// started the viewer from a shell, or a headless run, sees why something
// failed. Questions take their default answer. Callable from any thread.

#include <functional>
#include <mutex>
#include <string>

#include "app/AppServices.h"

class CProgramMessageBox final : public IMessageBox {
public:
    int Show(const std::string& text, const std::string& caption, EButtons buttons, EIcon icon) override;
    // Every message shown, after it was logged (tests wait on it).
    void SetListener(std::function<void(const std::string& caption, const std::string& text)> listener);

private:
    std::mutex m_mutex;
    std::function<void(const std::string&, const std::string&)> m_listener;
};
