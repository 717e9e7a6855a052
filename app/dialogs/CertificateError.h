#pragma once
// The warning the request engine shows when a server's certificate does not
// check out: the server as "host:port", what is wrong with its certificate,
// and a box to stop the warning for that problem. "Ignore" answers IDOK.

#include <string>

#include "app/dialogs/QVDialog.h"

class CCertificateError final : public CQVDialog {
public:
    static constexpr int kTemplateId = 718;
    static constexpr int kServerText = 32981, kErrorText = 32982, kDoNotShowCheck = 32983;

    CCertificateError(IToolbarMetrics* metrics, HWND parent) : CQVDialog(kTemplateId, metrics, parent) {}
    void SetServer(const std::string& host, int port) { SetItemText(kServerText, host + ":" + std::to_string(port)); }
    void SetError(const std::string& description) { SetItemText(kErrorText, description); }
    bool DoNotShowAgain() const { return GetCheck(kDoNotShowCheck) != 0; }
};
