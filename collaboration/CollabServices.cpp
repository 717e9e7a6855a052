#include "collaboration/CollabServices.h"

#include <chrono>

#include "app/dialogs/ModalManager.h"
#include "platform/MessageQueue.h"
#include "resources/StringTable.h"
#include "settings/AppMessages.h"

namespace {
// The question running with a time limit (one at a time: it runs inside a
// received command, and those do not nest).
CCollabServices* s_asking = nullptr;
CModalManager* s_askingModal = nullptr;
UINT_PTR s_timer = 0;
}  // namespace

CCollabServices::~CCollabServices() {
    if (s_asking == this) {
        KillTimer(nullptr, s_timer);
        s_asking = nullptr;
        s_askingModal = nullptr;
        s_timer = 0;
    }
}

void CCollabServices::TimeUp(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    if (id != s_timer || !s_askingModal) return;
    s_timer = 0;
    // The box ends as a cancelled dialog does: not Yes.
    if (HWND box = s_askingModal->NewestModalWindow()) PostMessage(box, appmsg::kCancelModalDialog, 0, 0);
}

bool CCollabServices::AskYesNo(const std::string& text, int timeoutMs) {
    const bool timed = timeoutMs > 0 && !s_asking;
    if (timed) {
        s_asking = this;
        s_askingModal = &m_modal;
        s_timer = SetTimer(nullptr, 0, UINT(timeoutMs), &CCollabServices::TimeUp);
    }
    const int answer =
        m_modal.ShowMessageBox(nullptr, text, std::string(LoadStringText(40100)), kMbYesNo | kMbIconQuestion);
    if (timed) {
        if (s_timer) KillTimer(nullptr, s_timer);
        s_timer = 0;
        s_asking = nullptr;
        s_askingModal = nullptr;
    }
    return answer == kIdYes;
}

int64_t CCollabServices::NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool CCollabServices::AllowDirect() { return m_setting && m_setting("Local/Collaboration", "AllowDirect") == "1"; }
