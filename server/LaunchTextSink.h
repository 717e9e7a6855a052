#pragma once
// The document side of the launch-text pumps: the study list addresses of
// the current launch text, the hand-over of a fetched text to the
// user-interface thread (message 40973, posted, and 41038, sent for an
// append), and the partner's answer when a request fails. Installed as the
// message window's handler of 40973 and 41038.

#include <mutex>
#include <string>

#include "server/IpcSession.h"
#include "server/RefreshDocPump.h"
#include "settings/AppMessageRecord.h"

class CCorvaneConnectApp;
class CMultiDicomDocManager;

class CLaunchTextSink final : public ILaunchTextSink, public IAppMessageHandler {
public:
    CLaunchTextSink(CCorvaneConnectApp& app, CMultiDicomDocManager& documents, CIpcSession& session);

    // Copies "NextURL", "PrevURL" and "ThisURL" of the current launch text;
    // on the user-interface thread, before a list pump starts.
    void UpdateListAddresses();
    // The document that the next posted text opens into (made by the open of
    // a partner's request); -1: a new one.
    void SetOpenDocument(int documentId);

    // ILaunchTextSink, from transfer threads.
    std::string NextListStudy() override;
    std::string PreviousListStudy() override;
    std::string CurrentListStudy() override;
    bool PostLaunchText(int32_t request, std::string text) override;
    bool AppendLaunchText(const std::string& text) override;
    void ReplyIpcOpen(const std::string& transaction, bool success, const std::string& message) override;
    // A warning notification, closed by the reader.
    void TellReader(const std::string& title, const std::string& text) override;

    // 40973 and 41038 on the user-interface thread.
    LRESULT HandleAppMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    // A posted text: a request value other than 0 opens it, 0 keeps it pending.
    void OnLaunchTextPosted(int32_t request, const std::string& text);
    // A text for the partner's append: evaluated into the current document;
    // the partner hears of a failure at once.
    void OnLaunchTextArrived(const std::string& text);
    std::string PendingLaunchText() const;

private:
    CCorvaneConnectApp& m_app;
    CMultiDicomDocManager& m_documents;
    CIpcSession& m_session;
    mutable std::mutex m_mutex;
    std::string m_next, m_previous, m_current, m_pending;
    int m_openDocument = -1;
};
