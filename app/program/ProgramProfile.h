#pragma once
// The user's profile on the archive. After every server data read the viewer
// downloads it (once per server and session) and waits, pumping messages,
// until it has come (message 40990) or failed; a profile that came replaces
// the user layer of the settings tree and is applied to the running viewer.
// A save of the settings in which a saved section changed writes the user
// layer back and uploads it.

#include <functional>
#include <string>

#include "app/shell/AppServices.h"
#include "app/window/QVWnd.h"
#include "server/ProfileExchange.h"

class CQVApp;
class CPumpList;
class CQVCacheManager;
class CServerConnection;

class CProgramServerProfile final : public IAppMessageHandler,
                                    public IProfileDownloadSink,
                                    public IProfileUploader {
public:
    // cache: the program's, made once the application read its settings;
    // collaborating: whether a shared reading session is established (no
    // profile goes up while it is).
    CProgramServerProfile(CQVApp& app, CServerConnection& connection, CPumpList& pumps,
                          std::function<CQVCacheManager*()> cache, std::function<bool()> collaborating);
    ~CProgramServerProfile() override;

    // 40990, posted by the download's end: the state the wait looks at.
    LRESULT HandleAppMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    // After a server data read, on the user-interface thread: downloads the
    // profile of a server or session not read yet and applies it. True when a
    // downloaded profile was applied.
    bool ApplyAfterServerRead();

    // On transfer threads: post 40990 to the message window.
    void ProfileDownloaded(CRefPtr<CQVProfile> profile) override;
    void ProfileDownloadFailed() override;

    // The settings were saved and a saved section changed: the user layer
    // goes up (the changed flags are cleared once it is written), once a
    // download of this run succeeded. While the program exits the post runs
    // here and now, since the schedulers go next.
    void UploadProfile(CPropertyManager& tree, bool exiting) override;

    // The profile the viewer holds (tests read it).
    const CQVProfile* Profile() const { return m_profile.Get(); }

private:
    enum : int { kDownloading = 28, kFailed = 29, kDownloaded = 30 };
    void PostOutcome(bool downloaded, std::string text);
    // The connection takes the archive's version ("Server/version").
    void ReadServerVersion();

    CQVApp& m_app;
    CServerConnection& m_connection;
    CPumpList& m_pumps;
    std::function<CQVCacheManager*()> m_cache;
    std::function<bool()> m_collaborating;
    CRefPtr<CQVProfile> m_profile;
    int m_state = 0;
    std::string m_downloadedText;
    // The server and session whose profile was read last.
    std::string m_readFrom;
    // A download of this run succeeded: only then do changes go up.
    bool m_downloaded = false;
};
