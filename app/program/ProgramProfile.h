#pragma once
// The user's profile on the archive. After every server data read the viewer
// downloads it (once per server and session) and waits, pumping messages,
// until it has come (message 40990) or failed; a profile that came replaces
// the user layer of the settings tree and is applied to the running viewer.
// A save of the settings in which a saved section changed writes the user
// layer back and uploads it.
//
// Nothing the reader changed is lost while the archive is away: every
// written user layer is kept on this computer, for that archive and user
// only (CKeptProfiles), until the archive took that very text. While the archive's profile could
// not be read, nothing is uploaded (it would replace the archive's values);
// the next download that succeeds reads the kept layer over the archive's
// profile and uploads the merge. An archive that answers "!" has no profile
// for the user yet: the first change goes up.

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "app/settings/KeptProfiles.h"
#include "app/shell/AppServices.h"
#include "app/window/QVWnd.h"
#include "server/ProfileExchange.h"

class CQVApp;
class CPumpList;
class CQVCacheManager;
class CServerConnection;

class CProgramServerProfile final : public IAppMessageHandler,
                                    public IProfileDownloadSink,
                                    public IProfileUploadSink,
                                    public IProfileUploader {
public:
    // cache: the program's, made once the application read its settings;
    // collaborating: whether a shared reading session is established (no
    // profile goes up while it is).
    CProgramServerProfile(CQVApp& app, CServerConnection& connection, CPumpList& pumps,
                          std::function<CQVCacheManager*()> cache, std::function<bool()> collaborating);
    ~CProgramServerProfile() override;

    // How long the exit waits for its upload, connect and reply together.
    static constexpr int kExitUploadMs = 5000;

    // 40990, posted by the download's end (the state the wait looks at) and,
    // with wParam kUploadOutcome, by an upload's end.
    static constexpr WPARAM kUploadOutcome = 1;
    LRESULT HandleAppMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    // After a server data read, on the user-interface thread: downloads the
    // profile of a server or session not read yet and applies it. True when a
    // downloaded profile was applied.
    bool ApplyAfterServerRead();

    // On transfer threads: post 40990 to the message window.
    void ProfileDownloaded(CRefPtr<CQVProfile> profile) override;
    void ProfileDownloadFailed() override;
    // On the thread that sent: an outcome of the exit's own post is taken at
    // once, any other is posted to the user-interface thread.
    void ProfileUploadEnded(EOutcome outcome, const std::string& text) override;

    // The settings were saved and a saved section changed: the user layer
    // is kept locally and goes up (the changed flags are cleared once it is
    // written), once the archive answered the download of this server.
    // While the program exits the post runs here and now, within
    // kExitUploadMs, since the schedulers go next.
    void UploadProfile(CPropertyManager& tree, bool exiting) override;

    // Runs `save` with its upload posted here and now (the session it goes
    // through ends next); the archive in use is read anew afterwards.
    void PostNow(const std::function<void()>& save);

    // The profile the viewer holds (tests read it).
    const CQVProfile* Profile() const { return m_profile.Get(); }
    // Uploads that ended without the archive taking them, and how often the
    // reader was told (tests read them).
    int FailedUploads() const { return m_failedUploads; }
    int FailuresTold() const { return m_failuresTold; }
    // The file that keeps the user layer the archive in use does not hold
    // yet for the user signed in.
    std::filesystem::path KeptProfilePath() const;

private:
    enum : int { kDownloading = 28, kFailed = 29, kDownloaded = 30 };
    void PostOutcome(bool downloaded, std::string text);
    // The connection takes the archive's version ("Server/version").
    void ReadServerVersion();
    void TakeUploadOutcome(EOutcome outcome, const std::string& text);
    // The archive in use and its user: the key of the kept layer.
    SKeptProfileKey KeptKey() const;
    std::string ReadKept(const SKeptProfileKey& key) const;
    void WriteKept(const SKeptProfileKey& key, const std::string& text);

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
    // The archive answered the download of the server in use (a profile or
    // "!", none yet): only then do changes go up.
    bool m_answered = false;
    // The exit's post runs on this thread; its outcome is taken in place.
    std::thread::id m_exitThread;
    bool m_exiting = false;
    bool m_postNow = false;
    // While set, an outcome on m_exitThread is the post made here and now.
    std::atomic<bool> m_inlineOutcome{false};
    // A failed upload was told to the reader; told again only after one went up.
    bool m_failureTold = false;
    int m_failedUploads = 0, m_failuresTold = 0;
    CKeptProfiles m_kept;
    // Whose layer the last upload carried: its outcome removes that kept file.
    SKeptProfileKey m_uploadKey;
};
