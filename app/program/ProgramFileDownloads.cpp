/*
 * Starts downloads of the archive's known files from the connected server and handles what they
 * report back: messages, notices, checked packages and save questions. Start gathers server
 * address, folders and trust into one record and passes this object along as the download's host,
 * so it must outlive running downloads. The trust and the last outcome are guarded by a mutex.
 */
#include "app/program/ProgramFileDownloads.h"

#include <sys/utsname.h>

#include <cstring>

#include "app/shell/AppFolders.h"
#include "app/shell/AppServices.h"
#include "app/shell/QVApp.h"
#include "server/ServerConnection.h"
#include "settings/LogWriter.h"
#include "settings/NotificationMessage.h"

namespace {

bool SixtyFourBitSystem() {
    // The machine name tells the kind: "x86_64" and "aarch64" contain "64", "i686" does not. A
    // failed uname counts as not 64-bit.
    struct utsname system {};
    return ::uname(&system) == 0 && std::strstr(system.machine, "64") != nullptr;
}

}  // namespace

CProgramFileDownloads::CProgramFileDownloads(CQVApp& app, CServerConnection& connection, CPumpList& pumps,
                                             IMessageBox& box, std::function<CQVCacheManager*()> cache)
    : m_app(app),
      m_connection(connection),
      m_pumps(pumps),
      m_box(box),
      m_cache(std::move(cache)),
      m_trust(signature::SiteTrust(app.Folders().GetProgramFolder())) {}

bool CProgramFileDownloads::Start(const std::string& path, void* owner) {
    // Tries each kind from first to last, both included, so a new kind must lie between these two
    // values to be found by path.
    for (int kind = kDownloadCommandFile; kind <= kDownloadMikeControl64; ++kind)
        if (DownloadFilePath(kind) == path) return Start(kind, owner);
    // The path is cut to 128 characters to keep the log line short.
    LogPerfEvent(("file download: no such file of the archive: " + path.substr(0, 128)).c_str());
    return false;
}

bool CProgramFileDownloads::Start(int kind, void* owner) {
    const SServerAddress server = m_connection.Connected();
    CQVCacheManager* cache = m_cache();
    // `m_cache` is asked anew at each start and may return null, but the function itself must be
    // set. False means no download was started.
    if (server.host.empty() || !cache || DownloadFilePath(kind).empty()) return false;
    SFileDownloadPlaces places;
    places.scheme = server.scheme;
    places.host = server.host;
    places.port = server.port;
    places.pluginsFolder = PluginsFolder();
    places.programFolder = m_app.Folders().GetProgramFolder();
    {
        // The lock covers only the copy, so the download starts without it and SetTrust affects
        // later starts, not this one.
        std::lock_guard lock(m_mutex);
        places.trust = m_trust;
    }
    places.sixtyFourBit = SixtyFourBitSystem();
    StartFileDownload(m_pumps, m_connection, *cache, kind, owner, places, *this);
    return true;
}

void CProgramFileDownloads::ShowMessage(const std::string& text, const std::string& caption, EIcon icon) {
    // Every icon other than kExclamation is shown as information.
    m_box.Show(text, caption, IMessageBox::kOk, icon == kExclamation ? IMessageBox::kWarning : IMessageBox::kInformation);
}

std::filesystem::path CProgramFileDownloads::AskSavePath(void*, const SSaveFileQuestion& question) {
    // Only the settings window's dictation page fetches the command file,
    // and it brings its own save question; asked from here, the download
    // is not kept.
    LogPerfEvent(("file download: no save question for " + question.defaultName).c_str());
    return {};
}

int CProgramFileDownloads::InstallPackage(const signature::CCheckedFile&, const std::string&) {
    ++m_packages;
    std::lock_guard lock(m_mutex);
    m_lastOutcome = "package checked, not installed (no installer for packages of that kind on this system)";
    LogPerfEvent(("file download: " + m_lastOutcome).c_str());
    // The code tells the caller that the package was not installed, though its check had passed.
    return kNoPackageInstaller;
}

void CProgramFileDownloads::NotifyUser(const std::string& text) {
    SNotificationMsgData note;
    note.title = "Download";
    note.text = text;
    note.timerMs = 3000;
    note.icon = 1;
    m_app.Notifications().PostNotification(note, 0);
    m_app.Notifications().RequestNotificationLayout();
    // Counted after the notice has been posted and its layout requested.
    ++m_handled;
}

void CProgramFileDownloads::SetTrust(signature::STrust trust) {
    std::lock_guard lock(m_mutex);
    m_trust = std::move(trust);
}

std::string CProgramFileDownloads::LastOutcome() const {
    // Returns a copy made under the lock, so the caller can keep the text while a later package
    // replaces it.
    std::lock_guard lock(m_mutex);
    return m_lastOutcome;
}
