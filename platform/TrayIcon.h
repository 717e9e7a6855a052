#pragma once
// The notification-area (tray) icon and the taskbar progress of the viewer.
// There is no desktop tray backend yet: the headless stand-in records what
// the viewer asks for (icon, tip, balloon, progress), can be told to fail,
// and tests inject the tray's callback events as the desktop would.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Types.h"

constexpr uint32_t NIF_MESSAGE = 0x01, NIF_ICON = 0x02, NIF_TIP = 0x04, NIF_INFO = 0x10, NIF_GUID = 0x20,
                   NIF_SHOWTIP = 0x80;
constexpr uint32_t NIIF_NONE = 0, NIIF_INFO = 1, NIIF_WARNING = 2, NIIF_ERROR = 3, NIIF_USER = 4,
                   NIIF_LARGE_ICON = 0x20;
constexpr UINT NIN_CONTEXTMENU = 0x007B;  // WM_CONTEXTMENU

enum ETaskbarProgress { kProgressNone = 0, kProgressIndeterminate = 1, kProgressNormal = 2 };

struct STrayIconData {
    HWND hwnd = nullptr;
    uint32_t id = 0;
    uint32_t flags = 0;
    uint32_t callbackMessage = 0;
    int icon = 0;  // icon resource number
    std::string tip;
    std::string infoTitle;
    std::string info;
    uint32_t infoFlags = 0;
    std::string guid;
};

class ITrayIcon {
public:
    virtual ~ITrayIcon() = default;
    virtual bool Add(const STrayIconData& data) = 0;
    virtual bool Modify(const STrayIconData& data) = 0;
    virtual bool Delete(const STrayIconData& data) = 0;
    virtual bool SetVersion(const STrayIconData& data, int version) = 0;
    virtual void SetProgressState(HWND hwnd, ETaskbarProgress state) = 0;
    virtual void SetProgressValue(HWND hwnd, int value, int total) = 0;
};

class CHeadlessTrayIcon final : public ITrayIcon {
public:
    bool Add(const STrayIconData& data) override;
    bool Modify(const STrayIconData& data) override;
    bool Delete(const STrayIconData& data) override;
    bool SetVersion(const STrayIconData& data, int version) override;
    void SetProgressState(HWND hwnd, ETaskbarProgress state) override;
    void SetProgressValue(HWND hwnd, int value, int total) override;

    // The next `count` adds fail; with `withGuidOnly`, only adds that carry
    // the GUID flag fail.
    void FailAdds(int count, bool withGuidOnly);

    struct SState {
        bool shown = false;
        STrayIconData data;
        int version = 0;
        std::vector<std::string> calls;  // "add", "modify", "delete", "version" in order
        ETaskbarProgress progressState = kProgressNone;
        int progressValue = 0;
        int progressTotal = 0;
        int maxProgressValue = 0;
    };
    SState State();

private:
    std::mutex m_mutex;
    SState m_state;
    int m_failAdds = 0;
    bool m_failGuidOnly = false;
};

// The process's tray: the headless stand-in until a desktop backend exists.
ITrayIcon& TrayIcon();
CHeadlessTrayIcon& HeadlessTrayIcon();

// Posts the tray callback the desktop would send for an event on the icon
// (fourth notification version: anchor point in WPARAM, event and icon id in
// LPARAM).
void InjectTrayEvent(HWND hwnd, uint32_t callbackMessage, uint32_t iconId, UINT event, int x, int y);
