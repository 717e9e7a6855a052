#pragma once
// The archive's sign-in (dialog 739): the archive's prompt and host, the
// user's name (shown with blanks for underscores) and a hidden password;
// "Sign on" answers IDOK.

#include <algorithm>
#include <string>

#include "app/dialogs/QVDialog.h"
#include "server/ServerApp.h"

class CLoginDialog final : public CQVDialog {
public:
    static constexpr int kTemplateId = 739;
    static constexpr int kPromptText = 1000, kHostText = 1001, kUserEdit = 1002, kPasswordEdit = 1003;

    CLoginDialog(IToolbarMetrics* metrics, HWND parent) : CQVDialog(kTemplateId, metrics, parent) {}
    void SetRequest(const SLoginDialogRequest& request) {
        m_request = request;
        SetItemText(kPromptText, request.message);
        SetItemText(kHostText, request.hostLine);
        std::string shown = request.userName;
        std::replace(shown.begin(), shown.end(), '_', ' ');
        SetItemText(kUserEdit, shown);
        SetItemText(kPasswordEdit, std::string());
    }
    // What the user gave for the run's result; a name that may not be
    // changed stays the archive's.
    SLoginDialogAnswer Answer(int result) const {
        SLoginDialogAnswer answer;
        answer.signOn = result == kIdOk;
        if (!answer.signOn) return answer;
        answer.userName = m_request.userEditable ? GetItemText(kUserEdit) : m_request.userName;
        answer.password = GetItemText(kPasswordEdit);
        return answer;
    }

    // The answer, after which the dialog keeps no copy of the password.
    SLoginDialogAnswer TakeAnswer(int result) {
        SLoginDialogAnswer answer = Answer(result);
        WipeItemText(kPasswordEdit);
        return answer;
    }

private:
    SLoginDialogRequest m_request;
};
