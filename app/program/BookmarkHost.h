#pragma once
// The session bookmarks' view of the program: the current document, the
// archive and user the list belongs to, the message box, standby, and the
// restore window.

#include <functional>
#include <string>

#include "collaboration/SessionBookmarks.h"

class CMultiDicomDocManager;
class CServerConnection;
class CQVApp;
class IMessageBox;

class CProgramBookmarkHost final : public ISessionBookmarkHost {
public:
    CProgramBookmarkHost(CMultiDicomDocManager& documents, CServerConnection& connection, CQVApp& app, IMessageBox& box)
        : m_documents(documents), m_connection(connection), m_app(app), m_box(box) {}
    bool HasLoadedStudy() override;
    bool StudyOfPeer() override { return studyOfPeer && studyOfPeer(); }
    std::string FirstImageTag(uint32_t tagKey) override;
    bool AskYesNo(const std::string& text, const std::string& caption, bool noByDefault) override;
    void Message(int stringId) override;
    void StopDocumentWork() override;
    void CloseDocument() override;
    bool IsStandby() override;
    void SetStandby(bool on) override;
    std::string ServerKey() override;
    std::string UserName() override;
    std::filesystem::path ChooseBookmark(CSessionBookmarkList& list) override;
    std::string FormatDateTime(const std::string& date, const std::string& time) override;

    // The open study came from a peer (the study outlet's mark; null: never).
    std::function<bool()> studyOfPeer;

private:
    CMultiDicomDocManager& m_documents;
    CServerConnection& m_connection;
    CQVApp& m_app;
    IMessageBox& m_box;
};
