#pragma once
// The documents as the application sees them: the open-document manager
// behind the application's IDocumentManager, and the application behind the
// documents' IDocumentHost. The transfer layer is not there yet: its
// operations keep their defaults (nothing is downloaded).

#include <memory>
#include <string>
#include <thread>

#include "app/AppServices.h"
#include "documents/DocumentHost.h"
#include "documents/MultiDicomDocManager.h"

class CCorvaneConnectApp;

// Removes queued keyboard and mouse input of the calling thread without
// dispatching it. A quit request met there is queued again and true is returned.
bool DropPendingInput();

class CAppDocuments final : public IDocumentManager, public IDocumentHost {
public:
    CAppDocuments();
    ~CAppDocuments() override;
    // The application, once it exists; the calling thread is its interface thread.
    void Attach(CCorvaneConnectApp* app, IMessageBox* messageBox);
    CMultiDicomDocManager& Manager() { return *m_manager; }
    // Before the application frees its schedulers: the documents' work stops
    // and they no longer reach the application.
    void Shutdown();

    // IDocumentManager
    void OpenFile(const std::string& path) override;
    bool CloseAll() override;
    int CurrentDocumentId() override;
    bool ExecuteDdeCommand(const std::string& command) override { return ExecuteDdeRequest(command, {}); }
    bool ExecuteDdeRequest(const std::string& command, DdeReply reply) override;

    // IDocumentHost
    int ShowMessage(const std::string& text, const std::string& caption, EButtons buttons, EIcon icon) override;
    void Log(const std::string& line) override;
    void SendIpcNotice(const std::string& name, const std::string& success, const std::string& session) override;
    void SendOpenResult(bool success, const std::string& text) override;
    bool IsUserInterfaceThread() override { return std::this_thread::get_id() == m_uiThread; }
    void PumpMessages() override;
    bool DropInput() override { return DropPendingInput(); }
    CScheduler* Scheduler(int id) override;

private:
    IDocumentTransfers m_transfers;  // the defaults until the transfer layer exists
    std::unique_ptr<CMultiDicomDocManager> m_manager;
    CCorvaneConnectApp* m_app = nullptr;
    IMessageBox* m_messageBox = nullptr;
    std::thread::id m_uiThread = std::this_thread::get_id();
};
