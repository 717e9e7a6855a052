#pragma once
// CNotificationCenter: the application's notification queue and panels. Any
// thread queues records; on the user-interface thread the layout turns them
// into panels stacked from the master frame's top right, applies updates to
// shown panels and holds the application's windows (its modal state) while a
// warning or error panel shows. The panels are the widget kit's, reached
// through INotificationPanel.

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "platform/Sync.h"
#include "platform/Types.h"
#include "settings/NotificationMessage.h"

class INotificationPanel {
public:
    virtual ~INotificationPanel() = default;
    virtual uint32_t Id() const = 0;
    virtual void SetText(const std::string& text) = 0;  // lays the panel out again
    virtual void SetTitle(const std::string& title) = 0;
    virtual void SetIcon(int32_t icon) = 0;
    virtual int32_t Icon() const = 0;
    virtual void SetCloseFlag(bool close) = 0;
    virtual void ShowProgress(bool show) = 0;
    virtual int32_t Progress() const = 0;
    virtual void SetProgress(int32_t percent) = 0;  // repaints
    // Timer 2001 of the panel window; 0 stops it.
    virtual void SetTimer(int32_t milliseconds) = 0;
    virtual void SetCallback(INotificationCallback* callback) = 0;
    virtual int Height() const = 0;
    // The panel's top right corner.
    virtual void Anchor(int right, int top) = 0;
    virtual void Show() = 0;
    // Up in the z-order, without activation; `held` while the windows are held.
    virtual void BringUp(bool held) = 0;
    virtual bool IsActive() const = 0;
};

class INotificationHost {
public:
    virtual ~INotificationHost() = default;
    // The master frame's window rectangle; false without a master frame.
    virtual bool MasterFrameRect(RECT& rect) = 0;
    // Twice the frame border, horizontally and vertically.
    virtual POINT FrameInset() { return {0, 0}; }
    // The master frame monitor's metrics unit in pixels.
    virtual int MetricsUnit() = 0;
    virtual std::unique_ptr<INotificationPanel> CreatePanel(uint32_t id) = 0;
    // The application's modal state: enter (false) or leave (true).
    virtual void SetModalState(bool leave) = 0;
    virtual void ActivateMasterFrame() {}
    virtual bool IsUserInterfaceThread() = 0;
    // Asks the user-interface thread for a layout (command 5422 to the hidden window).
    virtual void PostLayoutCommand() = 0;
    virtual void SetWindowsInert(bool inert) { (void)inert; }
};

class CNotificationCenter final : public INotificationQueue {
public:
    explicit CNotificationCenter(INotificationHost& host) : m_host(host) {}
    ~CNotificationCenter() override;

    uint32_t PostNotification(const SNotificationMsgData& record, uint32_t id) override;
    void QueueNotificationRecord(const SNotificationMsgData& record) override;
    void RequestNotificationLayout() override;
    void SetWindowsInert(bool inert) override { m_host.SetWindowsInert(inert); }

    void LayoutNotificationPanels();
    bool UpdateNotificationPanel(const SNotificationMsgData& record);
    void RemoveNotification(uint32_t id);
    void RepositionNotificationPanels();
    void ClearNotifications();

    size_t PanelCount() const { return m_panels.size(); }
    size_t PendingCount() const { return m_pending.size(); }
    INotificationPanel* Panel(size_t index) const { return index < m_panels.size() ? m_panels[index].get() : nullptr; }
    bool IsHolding() const { return m_hold; }
    // Test only: the next automatic id.
    void SetNextIdForTest(uint32_t id) { m_nextId = id; }

private:
    struct SGeometry {
        int right = 0, top = 0, bottom = 0, gap = 0;
    };
    bool Geometry(SGeometry& g, bool inset);
    // Re-anchors the panels from `first` down, starting at `top`.
    void Anchor(size_t first, int top, const SGeometry& g);
    void UpdateHold();
    // A later record of the same id into an earlier pending one.
    static void Fold(SNotificationMsgData& into, const SNotificationMsgData& later);
    INotificationPanel* Find(uint32_t id, size_t* index);

    INotificationHost& m_host;
    CCriticalSection m_lock;
    uint32_t m_nextId = 0;
    std::list<std::unique_ptr<SNotificationMsgData>> m_pending;
    std::vector<std::unique_ptr<INotificationPanel>> m_panels;
    bool m_hold = false;
};
