#include "app/program/ProgramProfile.h"

#include <memory>

#include "app/settings/ProfileLoader.h"
#include "app/shell/AppRecords.h"
#include "app/shell/QVApp.h"
#include "platform/MessageQueue.h"
#include "server/ServerConnection.h"
#include "server/UploadTask.h"
#include "settings/AppMessages.h"
#include "settings/LogWriter.h"
#include "settings/PropertyManager.h"

namespace {
constexpr const char* kServerVersionSetting = "Server/version";
}  // namespace

CProgramServerProfile::CProgramServerProfile(CQVApp& app, CServerConnection& connection, CPumpList& pumps,
                                             std::function<CQVCacheManager*()> cache,
                                             std::function<bool()> collaborating)
    : m_app(app),
      m_connection(connection),
      m_pumps(pumps),
      m_cache(std::move(cache)),
      m_collaborating(std::move(collaborating)) {}

CProgramServerProfile::~CProgramServerProfile() = default;

LRESULT CProgramServerProfile::HandleAppMessage(UINT, WPARAM, LPARAM lParam) {
    std::unique_ptr<CProfileMessageData> record(reinterpret_cast<CProfileMessageData*>(lParam));
    // Only the download being waited for sets the outcome.
    if (!record || m_state != kDownloading) return 0;
    m_state = record->hasProfile ? kDownloaded : kFailed;
    m_downloadedText = std::move(record->data);
    return 0;
}

void CProgramServerProfile::PostOutcome(bool downloaded, std::string text) {
    CQVWnd* window = m_app.MessageWindow();
    if (!window) return;
    auto* record = new CProfileMessageData;
    record->hasProfile = downloaded ? 1 : 0;
    record->data = std::move(text);
    if (!PostMessage(window->Handle(), appmsg::kProfileData, 0, reinterpret_cast<LPARAM>(record))) delete record;
}

void CProgramServerProfile::ProfileDownloaded(CRefPtr<CQVProfile> profile) {
    PostOutcome(true, profile ? profile->Text() : std::string());
}

void CProgramServerProfile::ProfileDownloadFailed() { PostOutcome(false, {}); }

bool CProgramServerProfile::ApplyAfterServerRead() {
    const SServerAddress server = m_connection.Connected();
    CQVCacheManager* cache = m_cache();
    if (server.host.empty() || !cache || m_state == kDownloading) return false;
    const std::string from = server.scheme + "://" + server.host + ":" + std::to_string(server.port) + " " +
                             m_connection.UserName() + " " + m_connection.SessionId();
    // A server and session already read keep their profile (unless it had no content).
    if (from == m_readFrom && m_profile && m_profile->Valid() && !m_profile->Text().empty()) return false;
    LogPerfEvent("LoadUserProfileData()");
    CRefPtr<CQVProfile> fresh(new CQVProfile);
    m_state = kDownloading;
    {
        CRefPtr<CProfilePump> pump(new CProfilePump(m_pumps, m_connection, *cache,
                                                    ProfileDownloadAddress(server.scheme, server.host, server.port),
                                                    fresh, *this));
        pump->Start();
    }
    // Every outcome of the pump posts 40990, which ends the wait; a quit
    // ends it too (the download then counts as failed).
    if (!RunModalLoop([this] { return m_state == kDownloading; })) m_state = kFailed;
    const bool valid = m_state == kDownloaded && (m_downloadedText.empty() || m_downloadedText[0] != '!');
    std::string text = std::move(m_downloadedText);
    m_downloadedText.clear();
    if (valid || !m_profile) {
        if (!valid) fresh->SetValid(false);
        m_profile = fresh;
        // The server holds what it sent.
        if (valid) m_profile->SetUploaded(true);
    } else {
        // The held profile goes up again with the next change.
        m_profile->SetUploaded(false);
    }
    m_readFrom = from;
    LogPerfEvent(valid ? "LoadUserProfileData() finished" : "LoadUserProfileData() finished without a profile");
    if (!valid) {
        ReadServerVersion();
        return false;
    }
    m_downloaded = true;
    // An empty profile keeps the defaults and the local settings; a profile
    // read up to an error keeps what was read (the loader logs it).
    m_app.SetServerProfileText(std::move(text));
    m_app.LoadUserProfile(kProfileServer);
    ReadServerVersion();
    return true;
}

void CProgramServerProfile::ReadServerVersion() {
    // The archive's version as its profile states it, else the catalogue's
    // default: from it on, the digits of a rights text count or not.
    std::string version;
    if (m_app.Settings().GetString(kServerVersionSetting, version, false) ||
        m_app.Settings().GetString(kServerVersionSetting, version, true))
        m_connection.SetServerVersionText(version);
}

void CProgramServerProfile::UploadProfile(CPropertyManager& tree, bool exiting) {
    const SServerAddress server = m_connection.Connected();
    if (server.host.empty()) return;
    // Until the archive's profile was read in this run, an upload would
    // replace it with one that lacks the archive's values.
    if (!m_downloaded) {
        tree.ClearDirty("");
        LogPerfEvent("SaveUserProfileData() no profile read from the server");
        return;
    }
    if (!m_profile) m_profile = CRefPtr<CQVProfile>(new CQVProfile);
    m_profile->SetText(tree.SaveProfile());
    tree.ClearDirty("");
    LogPerfEvent("SaveUserProfileData()");
    if (m_collaborating && m_collaborating()) {
        LogPerfEvent("SaveUserProfileData() finished");
        return;
    }
    CRefPtr<CSendProfilePump> pump(new CSendProfilePump(m_pumps, m_connection, m_profile, server.scheme, server.host,
                                                        server.port, m_connection.SessionId(),
                                                        m_connection.UserName()));
    if (exiting) {
        // The schedulers stop right after the exit's save: post in this thread.
        if (pump->JoinList()) {
            CUploadTask task(CRefPtr<CUploadPump>(pump.Get()), m_connection);
            task.Run();
        }
    } else {
        pump->Start();
    }
    LogPerfEvent("SaveUserProfileData() finished");
}
