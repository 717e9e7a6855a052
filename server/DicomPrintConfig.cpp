#include "server/DicomPrintConfig.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "server/OwnFile.h"
#include "settings/LogWriter.h"

CQVDprCfg::CQVDprCfg(std::string host, uint16_t port, std::filesystem::path folder)
    : m_host(std::move(host)), m_port(port), m_folder(std::move(folder)) {}

CQVDprCfg::~CQVDprCfg() { RemoveFile(); }

namespace {

// Whether the descriptor is still the file at `path` (not one removed and
// replaced in between).
bool SameFile(int fd, const std::filesystem::path& path) {
    struct stat open {}, named {};
    return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

bool WriteAll(int fd, const char* bytes, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= size_t(n);
    }
    return true;
}

// "dpr" + six characters + ".cfg", as the holders make them.
bool IsPrintConfigName(const std::string& name) {
    return name.size() == 13 && name.compare(0, 3, "dpr") == 0 && name.compare(9, 4, ".cfg") == 0;
}

}  // namespace

void CQVDprCfg::RemoveFile() {
    if (!m_file.empty()) {
        std::error_code error;
        std::filesystem::remove(m_file, error);
        m_file.clear();
    }
    if (m_lock >= 0) ::close(m_lock);
    m_lock = -1;
}

bool CQVDprCfg::SetConfig(const std::string* text) {
    std::lock_guard lock(m_mutex);
    // Each text gets a file of its own: a holder of another server or of an
    // earlier connect never deletes or overwrites the file this one wrote.
    RemoveFile();
    m_text = text ? *text : std::string();
    if (!text) return true;
    std::filesystem::path path;
    int fd = -1;
    // Locked at once; a start-up's clean-up that took the new file for a
    // dead viewer's in between removed it: then another is made.
    for (int tries = 0; tries < 3 && fd < 0; ++tries) {
        fd = MakeOwnFile(m_folder, "dpr", ".cfg", path, true);
        if (fd < 0) break;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !SameFile(fd, path)) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) {
        LogPerfEvent("DICOM print configuration: no file could be made", kNoLogValue, true);
        return false;
    }
    if (!WriteAll(fd, m_text.c_str(), std::strlen(m_text.c_str()))) {
        std::error_code error;
        std::filesystem::remove(path, error);
        ::close(fd);
        LogPerfEvent(("DICOM print configuration: writing " + path.string() + " failed").c_str(), kNoLogValue, true);
        return false;
    }
    m_file = path;
    m_lock = fd;
    return true;
}

std::string CQVDprCfg::Text() const {
    std::lock_guard lock(m_mutex);
    return m_text;
}

std::filesystem::path CQVDprCfg::File() const {
    std::lock_guard lock(m_mutex);
    return m_file;
}

int RemoveDeadPrintConfigs(const std::filesystem::path& folder) {
    int removed = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::filesystem::path path = it->path();
        if (!IsPrintConfigName(path.filename().string())) continue;
        std::error_code kind;
        if (!std::filesystem::is_regular_file(it->symlink_status(kind))) continue;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        // A running viewer holds its file's lock: its file stays.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && SameFile(fd, path)) {
            std::error_code gone;
            if (std::filesystem::remove(path, gone)) ++removed;
        }
        ::close(fd);
    }
    if (removed > 0) LogPerfEvent("print configuration files of ended viewers removed", uint64_t(removed));
    return removed;
}

std::string DicomPrintConfigAddress(const std::string& scheme, const std::string& host, uint16_t port) {
    return scheme + "://" + host + ":" + std::to_string(port) + "/cases/dicomprintcfg.jsp";
}

CDprCfgPump::CDprCfgPump(CPumpList& list, CServerConnection& connection, CQVCacheManager& cache,
                         std::string address, CRefPtr<CQVDprCfg> config, IDicomPrintConfigSink& sink)
    : CTempPump(list, connection, cache, 0, std::move(address), kPriority),
      m_config(std::move(config)),
      m_sink(sink) {
    m_transient = true;
}

void CDprCfgPump::OnReply() {
    if (!m_config) return;
    const std::string text = ReplyText();
    m_config->SetConfig(&text);
    m_sink.DicomPrintConfigArrived(m_config);
}
