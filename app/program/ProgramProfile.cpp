#include "app/program/ProgramProfile.h"

#include <memory>

#include "app/settings/ProfileLoader.h"
#include "app/shell/AppRecords.h"
#include "app/shell/QVApp.h"
#include "platform/MessageQueue.h"
#include "platform/net/NetSession.h"
#include "server/ServerApp.h"
#include "server/ServerConnection.h"
#include "server/UploadTask.h"
#include "settings/AppMessages.h"
#include "settings/LogWriter.h"
#include "settings/NotificationMessage.h"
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
      m_collaborating(std::move(collaborating)),
      m_kept(CKeptProfiles::DefaultFolder()) {}

CProgramServerProfile::~CProgramServerProfile() = default;

namespace {
// An upload's end on its way to the user-interface thread. It shares the
// profile message with the download's record, so it is freed through the
// same base when the window goes before the message is handled.
struct SUploadOutcome : CAppMessageRecord {
    SUploadOutcome(IProfileUploadSink::EOutcome o, std::string t) : outcome(o), text(std::move(t)) {}
    IProfileUploadSink::EOutcome outcome;
    std::string text;
};
}  // namespace

LRESULT CProgramServerProfile::HandleAppMessage(UINT, WPARAM wParam, LPARAM lParam) {
    if (wParam == kUploadOutcome) {
        std::unique_ptr<SUploadOutcome> outcome(reinterpret_cast<SUploadOutcome*>(lParam));
        if (outcome) TakeUploadOutcome(outcome->outcome, outcome->text);
        return 0;
    }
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

void CProgramServerProfile::ProfileUploadEnded(EOutcome outcome, const std::string& text) {
    if (m_inlineOutcome && std::this_thread::get_id() == m_exitThread) return TakeUploadOutcome(outcome, text);
    CQVWnd* window = m_app.MessageWindow();
    if (!window) return;
    auto* record = new SUploadOutcome{outcome, text};
    if (!PostMessage(window->Handle(), appmsg::kProfileData, kUploadOutcome, reinterpret_cast<LPARAM>(record)))
        delete record;
}

void CProgramServerProfile::TakeUploadOutcome(EOutcome outcome, const std::string& text) {
    if (outcome == kSaved) {
        LogPerfEvent("SaveUserProfileData() the archive holds the profile");
        m_failureTold = false;
        // A later change may be kept already: only the text the archive took goes.
        if (ReadKept(m_uploadKey) == text) m_kept.Remove(m_uploadKey);
        return;
    }
    LogPerfEvent(outcome == kNoRights ? "SaveUserProfileData() refused: no rights; the profile is kept here"
                                      : "SaveUserProfileData() not sent; the profile is kept here");
    if (m_profile && m_profile->Text() == text) m_profile->SetUploaded(false);
    ++m_failedUploads;
    // The text stays kept; the reader hears it once (nobody is there at the end).
    if (m_failureTold || m_exiting) return;
    m_failureTold = true;
    ++m_failuresTold;
    if (outcome == kNoRights) {
        m_connection.App().ShowMessage("You have no rights sending profile", "Send profile", true);
        return;
    }
    SNotificationMsgData note;
    note.title = "Send profile";
    note.text = "The settings could not be sent to the archive.\nThey are kept on this computer and sent again later.";
    note.timerMs = 8000;
    m_app.Notifications().PostNotification(note, 0);
    m_app.Notifications().RequestNotificationLayout();
}

SKeptProfileKey CProgramServerProfile::KeptKey() const {
    const SServerAddress server = m_connection.Connected();
    return {server.host, server.port, m_connection.UserName()};
}

std::filesystem::path CProgramServerProfile::KeptProfilePath() const { return m_kept.PathOf(KeptKey()); }

std::string CProgramServerProfile::ReadKept(const SKeptProfileKey& key) const {
    std::string problem;
    std::string text = m_kept.Read(key, &problem);
    if (!problem.empty()) LogPerfEvent((problem + ": it is not read").c_str());
    return text;
}

void CProgramServerProfile::WriteKept(const SKeptProfileKey& key, const std::string& text) {
    std::string problem;
    if (!m_kept.Write(key, text, &problem)) LogPerfEvent(("the profile cannot be kept here: " + problem).c_str());
}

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
    // A reply came: the archive's profile, or "!" and a reason when it holds none yet.
    const bool answered = m_state == kDownloaded;
    const bool valid = answered && (m_downloadedText.empty() || m_downloadedText[0] != '!');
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
    m_answered = answered;
    LogPerfEvent(valid      ? "LoadUserProfileData() finished"
                 : answered ? "LoadUserProfileData() finished: the archive holds no profile yet"
                            : "LoadUserProfileData() failed: changes are kept here until the archive is read");
    if (!answered) {
        ReadServerVersion();
        return false;
    }
    if (valid) {
        // An empty profile keeps the defaults and the local settings; a profile
        // read up to an error keeps what was read (the loader logs it).
        m_app.SetServerProfileText(std::move(text));
        m_app.LoadUserProfile(kProfileServer);
    }
    // What an earlier run could not send: the archive's values first, then
    // the kept changes over them, and the merge goes up.
    const std::string kept = ReadKept(KeptKey());
    if (!kept.empty()) {
        const int32_t error = m_app.Settings().MergeProfile(kept);
        if (error != 0) LogPerfEvent("the kept profile was read up to an error; what was read is kept",
                                     static_cast<uint64_t>(error));
        LogPerfEvent("LoadUserProfileData() the changes kept here join the archive's profile");
        m_app.LoadUserProfile(kProfileApplyOnly);
        UploadProfile(m_app.Settings(), false);
    }
    ReadServerVersion();
    return valid || !kept.empty();
}
void CProgramServerProfile::ReadServerVersion() {
    // The archive's version as its profile states it, else the catalogue's
    // default: from it on, the digits of a rights text count or not.
    std::string version;
    if (m_app.Settings().GetString(kServerVersionSetting, version, false) ||
        m_app.Settings().GetString(kServerVersionSetting, version, true))
        m_connection.SetServerVersionText(version);
}

void CProgramServerProfile::PostNow(const std::function<void()>& save) {
    m_postNow = true;
    save();
    m_postNow = false;
    // The next server's profile decides whether changes go up there.
    m_answered = false;
    m_readFrom.clear();
}

void CProgramServerProfile::UploadProfile(CPropertyManager& tree, bool exiting) {
    const SServerAddress server = m_connection.Connected();
    if (server.host.empty()) return;
    const std::string text = tree.SaveProfile();
    tree.ClearDirty("");
    // Kept here, for this archive and user only, until the archive took this very text.
    m_uploadKey = KeptKey();
    WriteKept(m_uploadKey, text);
    // The archive's profile was not read: an upload would replace its values
    // with these; the next download that succeeds merges them.
    if (!m_answered) {
        LogPerfEvent("SaveUserProfileData() kept here: the archive's profile was not read");
        return;
    }
    if (!m_profile) m_profile = CRefPtr<CQVProfile>(new CQVProfile);
    m_profile->SetText(text);
    LogPerfEvent("SaveUserProfileData()");
    if (m_collaborating && m_collaborating()) {
        LogPerfEvent("SaveUserProfileData() finished");
        return;
    }
    CRefPtr<CSendProfilePump> pump(new CSendProfilePump(m_pumps, m_connection, m_profile, server.scheme, server.host,
                                                        server.port, m_connection.SessionId(),
                                                        m_connection.UserName(), this));
    // A save on the way out (the frames' close, a termination signal) is
    // the last chance as well: a post left to the schedulers would be
    // broken off with the other exchanges.
    exiting = exiting || m_app.IsExitRequested() || m_app.IsClosing() || NetworkExchangesAborted();
    if (exiting || m_postNow) {
        // The schedulers stop right after the exit's save (or the session
        // ends after this one): post in this thread, within a bound, even
        // when a termination signal broke off the other exchanges.
        m_exiting = exiting;
        m_inlineOutcome = true;
        m_exitThread = std::this_thread::get_id();
        if (pump->JoinList()) {
            CNetExitExchanges bound(kExitUploadMs);
            CUploadTask task(CRefPtr<CUploadPump>(pump.Get()), m_connection);
            task.Run();
        }
        m_inlineOutcome = false;
        m_exiting = false;
    } else {
        pump->Start();
    }
    LogPerfEvent("SaveUserProfileData() finished");
}
