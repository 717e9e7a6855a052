#pragma once
// What the partner session asks of the viewer, over the parts that exist:
// the server connection, the command registry (the commands "Login",
// "OpenStudy", "AppendStudy" and "CloseStudy" run as any other command), the
// open-document manager and the cache. What lives in later parts (session
// bookmarks, standby, the load progress, modal dialogs, sign-off) is
// installed as functions; without one the request is refused or skipped.

#include <functional>
#include <string>

#include "server/IpcSession.h"

class ITQCom;
class CMultiDicomDocManager;
class CQVCacheManager;
class CServerConnection;

class CPartnerSessionHost final : public IIpcSessionHost {
public:
    struct SHooks {
        std::function<void(const std::string& transaction, int loginSessionId)> logoff;  // message 41037
        std::function<bool(std::string& id)> saveBookmark;
        std::function<void(const std::string& id)> openBookmark;
        std::function<void()> standby;
        std::function<void(bool show)> showStudyInfo;
        std::function<void()> disconnect;
        std::function<int()> viewState;     // the document view state; -1 none
        std::function<int()> loadPercent;   // the message window's progress
        std::function<bool()> modalDialog;  // a modal dialog is open
    };

    CPartnerSessionHost(CServerConnection& connection, ITQCom& commands, CMultiDicomDocManager& documents,
                        CQVCacheManager* cache);
    SHooks& Hooks() { return m_hooks; }

    SIpcServer CurrentServer() override;
    void StartPartnerLogin(const SPartnerLogin& login) override;
    void SetServerVersion(int32_t number) override;
    void StartPartnerLogoff(const std::string& transaction, int loginSessionId) override;
    bool OpenStudy(const SStudyRequest& request) override;
    bool AppendStudy(const SStudyRequest& request) override;
    bool CloseStudy(const SStudyRequest& request) override;
    void CloseCurrentDocument() override;
    void SetShowStudyInfo(bool show) override;
    bool SaveSessionBookmark(std::string& id) override;
    void OpenSessionBookmark(const std::string& id) override;
    void SetStandby() override;
    bool WriteCacheInfo(const std::string& scheme, const std::string* host, uint32_t port,
                        const std::string& studyFilter, std::string& document) override;
    SIpcDocumentState DocumentState() override;
    void DisconnectServer() override;

private:
    int RunStudyCommand(const char* name, const SStudyRequest& request);

    CServerConnection& m_connection;
    ITQCom& m_commands;
    CMultiDicomDocManager& m_documents;
    CQVCacheManager* m_cache;
    SHooks m_hooks;
};
