/*
 * Records tray and taskbar requests in one mutex-guarded state that tests read back as a copy
 * through State(). Add, Modify, Delete and SetVersion log their name first, even when they then
 * fail. Modify and SetVersion succeed only between a successful Add and the next Delete.
 */
#include "platform/TrayIcon.h"

#include <algorithm>

#include "platform/MessageQueue.h"

bool CHeadlessTrayIcon::Add(const STrayIconData& data) {
    std::lock_guard lock(m_mutex);
    m_state.calls.emplace_back("add");
    // A refused add uses up one planned failure and leaves the recorded icon as it was. With the
    // GUID restriction, adds without that flag pass and use up nothing.
    if (m_failAdds > 0 && (!m_failGuidOnly || (data.flags & NIF_GUID))) {
        --m_failAdds;
        return false;
    }
    m_state.shown = true;
    m_state.data = data;
    return true;
}

bool CHeadlessTrayIcon::Modify(const STrayIconData& data) {
    std::lock_guard lock(m_mutex);
    m_state.calls.emplace_back("modify");
    if (!m_state.shown) return false;
    // The GUID and flags stay those of the last successful Add; the flags passed to Modify only
    // select which fields to take over.
    const std::string guid = m_state.data.guid;
    const uint32_t flags = m_state.data.flags;
    if (data.flags & NIF_ICON) m_state.data.icon = data.icon;
    if (data.flags & NIF_TIP) m_state.data.tip = data.tip;
    if (data.flags & NIF_INFO) {
        m_state.data.infoTitle = data.infoTitle;
        m_state.data.info = data.info;
        m_state.data.infoFlags = data.infoFlags;
    }
    m_state.data.guid = guid;
    m_state.data.flags = flags;
    return true;
}

bool CHeadlessTrayIcon::Delete(const STrayIconData&) {
    std::lock_guard lock(m_mutex);
    m_state.calls.emplace_back("delete");
    const bool was = m_state.shown;
    m_state.shown = false;
    return was;
}

bool CHeadlessTrayIcon::SetVersion(const STrayIconData&, int version) {
    std::lock_guard lock(m_mutex);
    m_state.calls.emplace_back("version");
    if (!m_state.shown) return false;
    m_state.version = version;
    return true;
}

void CHeadlessTrayIcon::SetProgressState(HWND, ETaskbarProgress state) {
    std::lock_guard lock(m_mutex);
    m_state.progressState = state;
}

void CHeadlessTrayIcon::SetProgressValue(HWND, int value, int total) {
    std::lock_guard lock(m_mutex);
    m_state.progressValue = value;
    m_state.progressTotal = total;
    m_state.maxProgressValue = std::max(m_state.maxProgressValue, value);
}

void CHeadlessTrayIcon::FailAdds(int count, bool withGuidOnly) {
    std::lock_guard lock(m_mutex);
    m_failAdds = count;
    m_failGuidOnly = withGuidOnly;
}

CHeadlessTrayIcon::SState CHeadlessTrayIcon::State() {
    std::lock_guard lock(m_mutex);
    return m_state;
}

CHeadlessTrayIcon& HeadlessTrayIcon() {
    static CHeadlessTrayIcon tray;
    return tray;
}

ITrayIcon& TrayIcon() { return HeadlessTrayIcon(); }

void InjectTrayEvent(HWND hwnd, uint32_t callbackMessage, uint32_t iconId, UINT event, int x, int y) {
    // Each coordinate is cut to 16 bits before packing, so a negative x cannot spill into y's
    // half: x 100 and y -1 give 0xFFFF0064.
    const WPARAM anchor = (static_cast<WPARAM>(static_cast<uint16_t>(y)) << 16) | static_cast<uint16_t>(x);
    const LPARAM what = static_cast<LPARAM>((static_cast<uint32_t>(iconId) << 16) | (event & 0xFFFF));
    PostMessage(hwnd, callbackMessage, anchor, what);
}
