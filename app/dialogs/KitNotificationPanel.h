#pragma once
// A notification of the application shown by the widget kit's panel. The
// record owns the panel; when the panel asks for its removal (clicked
// closed, timed out) the record tells the application, which drops it.

#include <functional>
#include <memory>

#include "app/dialogs/NotificationCenter.h"

class CTQNotificationPanel;
class IToolbarMetrics;

class CKitNotificationPanel final : public INotificationPanel {
public:
    // parent: the master frame the panel belongs to.
    CKitNotificationPanel(uint32_t id, IToolbarMetrics* metrics, HWND parent, std::function<void(uint32_t)> remove);
    ~CKitNotificationPanel() override;

    uint32_t Id() const override { return m_id; }
    void SetText(const std::string& text) override;
    void SetTitle(const std::string& title) override;
    void SetIcon(int32_t icon) override;
    int32_t Icon() const override { return m_icon; }
    void SetCloseFlag(bool close) override;
    void ShowProgress(bool show) override;
    int32_t Progress() const override;
    void SetProgress(int32_t percent) override;
    void SetTimer(int32_t milliseconds) override;
    void SetCallback(INotificationCallback* callback) override;
    int Height() const override;
    void Anchor(int right, int top) override;
    void Show() override;
    void BringUp(bool held) override;
    bool IsActive() const override;

    CTQNotificationPanel& Panel() { return *m_panel; }

private:
    uint32_t m_id;
    HWND m_parent;
    int32_t m_icon = 0;
    int m_pendingTimer = 0;
    std::unique_ptr<CTQNotificationPanel> m_panel;
};
