#include "app/program/ProgramProfile.h"

#include <memory>

#include "app/shell/AppRecords.h"
#include "app/settings/ProfileLoader.h"
#include "app/shell/QVApp.h"

LRESULT CProgramServerProfile::HandleAppMessage(UINT, WPARAM, LPARAM lParam) {
    std::unique_ptr<CProfileMessageData> record(reinterpret_cast<CProfileMessageData*>(lParam));
    if (!record || !record->hasProfile) return 0;
    m_app.SetServerProfileText(std::move(record->data));
    m_waiting = true;
    return 0;
}

bool CProgramServerProfile::ApplyAfterServerRead() {
    if (!m_waiting) return false;
    m_waiting = false;
    // A profile read up to an error keeps what was read (the loader logs it).
    m_app.LoadUserProfile(kProfileServer);
    return true;
}
