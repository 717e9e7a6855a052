#pragma once
// The patient-folder page's script call "appendStudy": the studies it names
// are appended to the current document on the current server. The call
// arrives inside the page's script; the append runs later from the message
// window (message 41054), as the command "AppendStudy".

#include <string>
#include <vector>

#include "server/IpcSession.h"
#include "settings/AppMessageRecord.h"

class CCorvaneConnectApp;

// One argument of a page's script call, as the script bridge hands it over.
struct SScriptArgument {
    enum EKind { kText, kNumber, kOther };
    EKind kind = kOther;
    std::string text;
};

// The record of message 41054.
class CAppendStudyMessage final : public CAppMessageRecord {
public:
    SStudyRequest request;
};

class CAppendStudyCall final : public IAppMessageHandler {
public:
    CAppendStudyCall(CCorvaneConnectApp& app, IIpcSessionHost& host);

    // With exactly one text argument (the ";"-separated study UIDs) the
    // request for the current server is posted; false for anything else or
    // when it could not be posted.
    bool OnAppendStudyScriptCall(const std::vector<SScriptArgument>& arguments);
    // 41054: runs "AppendStudy" with the posted request.
    LRESULT HandleAppMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    CCorvaneConnectApp& m_app;
    IIpcSessionHost& m_host;
};
