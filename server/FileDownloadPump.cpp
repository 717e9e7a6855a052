#include "server/FileDownloadPump.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <system_error>

#include "settings/LogWriter.h"
#include "server/OwnFile.h"

namespace fs = std::filesystem;

namespace {

void Log(const std::string& text) { LogPerfEvent(("file download: " + text).c_str()); }

// Replaces whatever lies at `path` by a new private file of `bytes`.
bool WriteNewFile(const fs::path& path, const char* bytes, size_t size) {
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    ::unlink(path.c_str());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    if (!WriteAndClose(fd, bytes, size)) {
        ::unlink(path.c_str());
        return false;
    }
    return true;
}

void RemoveWithSignature(const fs::path& file) {
    std::error_code error;
    fs::remove(file, error);
    fs::remove(fs::path(file) += ".p7s", error);
}

size_t ReplySize(const std::vector<char>& reply) { return reply.empty() ? 0 : reply.size() - 1; }

}  // namespace

std::string DownloadFilePath(int kind) {
    const std::string name = DownloadFileName(kind);
    return name.empty() ? std::string() : "/download/" + name;
}

std::string DownloadFileName(int kind) {
    switch (kind) {
        case kDownloadCommandFile: return "dragon_commands.xml";
        case kDownloadRecogniser: return "FluencyDirect-RadiologyRecognizer.msi";
        case kDownloadMikeControl: return "SpMikeCtrl.msi";
        case kDownloadMikeControl64: return "SpMikeCtrl64.msi";
        default: return {};
    }
}

std::string FileDownloadAddress(const std::string& scheme, const std::string& host, uint16_t port,
                                const std::string& path) {
    return scheme + "://" + host + ":" + std::to_string(port) + "/" + path;
}

std::string MikeControlResultText(const SMikeControlResult& result) {
    if ((result.status == 1 || result.status == 2) && result.code == 0)
        return "SpeechMike control has been upgraded.\nThe upgrade will be finished after the next restart.";
    char text[160];
    std::snprintf(text, sizeof text, "SpeechMike control upgrade failed. Error codes: %d : %d.\n Please contact support.",
                  result.status, result.code);
    return text;
}

CFileDownloadPump::CFileDownloadPump(CPumpList& list, CServerConnection& connection, CQVCacheManager& cache, int kind,
                                     void* owner, SFileDownloadPlaces places, IFileDownloadHost& host)
    : CFileDownloadPump(list, connection, cache, kind, owner, std::move(places), host, fs::path()) {}

CFileDownloadPump::CFileDownloadPump(CPumpList& list, CServerConnection& connection, CQVCacheManager& cache, int kind,
                                     void* owner, SFileDownloadPlaces places, IFileDownloadHost& host, fs::path file)
    : CTempPump(list, connection, cache, 0,
                FileDownloadAddress(places.scheme, places.host, places.port, DownloadFilePath(kind)) +
                    (file.empty() ? "" : ".p7s"),
                kPriority),
      m_kind(kind),
      m_owner(owner),
      m_places(std::move(places)),
      m_host(host),
      m_file(std::move(file)) {
    m_transient = true;
    SetWholeFile(true);
}

CFileDownloadPump::~CFileDownloadPump() {
    // A signature that never came (or could not be kept) leaves the file
    // unverified: it is handled as one that failed its check.
    if (!m_file.empty() && !m_handled) HandleInstaller();
}

bool CFileDownloadPump::PrepareStorage(uint32_t size) {
    return size <= (m_file.empty() ? kMaxFileBytes : kMaxSignatureBytes) && CTempPump::PrepareStorage(size);
}

void CFileDownloadPump::OnReply() {
    const size_t size = ReplySize(m_reply);
    if (!m_file.empty()) {
        // The signature stage: beside the file, then the check.
        if (!WriteNewFile(fs::path(m_file) += ".p7s", m_reply.data(), size)) Log("the signature could not be kept");
        HandleInstaller();
        return;
    }
    if (m_kind == kDownloadCommandFile) {
        m_host.ShowMessage(kCommandFileNote, kCommandFileCaption, IFileDownloadHost::kInformation);
        const fs::path target = m_host.AskSavePath(m_owner, SSaveFileQuestion{});
        if (target.empty()) return;
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out.write(m_reply.data(), std::streamsize(size));
        out.close();
        if (!out) {
            Log("the command file could not be written to " + target.string());
            return;
        }
        m_host.NotifyUser(kDownloadReadyText);
        return;
    }
    const fs::path folder = m_kind == kDownloadRecogniser ? m_places.pluginsFolder : m_places.programFolder;
    const fs::path file = folder / DownloadFileName(m_kind);
    // A signature left from an earlier download must not pass for this one's.
    RemoveWithSignature(file);
    if (!WriteNewFile(file, m_reply.data(), size)) {
        Log(file.string() + " could not be written");
        if (m_kind == kDownloadMikeControl) Report({5, 13});
        if (m_kind == kDownloadMikeControl64) Report({8, 13});
        return;
    }
    CRefPtr<CFileDownloadPump> next(
        new CFileDownloadPump(m_list, m_connection, m_cache, m_kind, m_owner, m_places, m_host, file));
    next->Start();
}

void CFileDownloadPump::HandleInstaller() {
    m_handled = true;
    const signature::CCheckedFile checked = signature::VerifyFileSignature(m_file, m_places.trust);
    RemoveWithSignature(m_file);
    const bool trusted = checked.Trusted();
    if (!trusted) Log(m_file.filename().string() + ": signature refused (" + std::to_string(int(checked.Result())) + ")");
    if (m_kind == kDownloadRecogniser) {
        if (trusted) {
            const int code = m_host.InstallPackage(checked, kRecogniserCommandLine);
            Log(m_file.filename().string() + (code == 0 ? " installed" : " installer failed: " + std::to_string(code)));
        }
        m_host.NotifyUser(kDownloadReadyText);
        return;
    }
    const bool wide = m_kind == kDownloadMikeControl64;
    SMikeControlResult result{wide ? 7 : 4, 13};
    if (trusted) {
        const int code = m_host.InstallPackage(checked, "");
        result = code == 0 ? SMikeControlResult{wide ? 2 : 1, 0} : SMikeControlResult{wide ? 6 : 3, code};
    }
    if (!wide && result.status == 1 && m_places.sixtyFourBit) {
        StartFileDownload(m_list, m_connection, m_cache, kDownloadMikeControl64, m_owner, m_places, m_host);
        return;
    }
    Report(result);
}

void CFileDownloadPump::Report(const SMikeControlResult& result) {
    m_host.ShowMessage(MikeControlResultText(result), kMikeControlCaption, IFileDownloadHost::kExclamation);
    m_host.NotifyUser(kDownloadReadyText);
}

void StartFileDownload(CPumpList& list, CServerConnection& connection, CQVCacheManager& cache, int kind, void* owner,
                       const SFileDownloadPlaces& places, IFileDownloadHost& host) {
    if (DownloadFilePath(kind).empty() || places.host.empty()) return;
    CRefPtr<CFileDownloadPump> pump(new CFileDownloadPump(list, connection, cache, kind, owner, places, host));
    pump->Start();
}
