#pragma once
// The program's side of the customisation windows: the toolbar manager and
// the macro creator open over the active frame with its metrics, ask through
// the application's message boxes, run the key binding dialog (878) under
// the message loop's key capture, and write the user's settings and profile.

#include <functional>

#include "commands/CustomizeCommands.h"

class CQVApp;

class CCustomizeHosts final : public ICustomizeWindows {
public:
    using PostTask = std::function<bool(std::function<void()>)>;
    CCustomizeHosts(CQVApp& app, PostTask post) : m_app(app), m_post(std::move(post)) {}

    // Gives the commands their windows; Uninstall before the registry or
    // the command manager goes.
    void Install();
    void Uninstall();

    HWND ActiveFrame() override;
    IToolbarMetrics* MetricsFor(HWND frame) override;
    void Post(std::function<void()> task) override;
    int Ask(const std::string& text, const std::string& caption, unsigned style) override;
    SKey CaptureKey() override;
    IPropertyManager& Settings() override;
    void WriteUserProfile() override;

    static constexpr int kKeyBindingDialog = 878;

private:
    CQVApp& m_app;
    PostTask m_post;
    bool m_installed = false;
};
