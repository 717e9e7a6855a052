#include "server/DicomPrintConfig.h"

#include <cstring>
#include <system_error>

#include "server/OwnFile.h"
#include "settings/LogWriter.h"

CQVDprCfg::CQVDprCfg(std::string host, uint16_t port, std::filesystem::path folder)
    : m_host(std::move(host)), m_port(port), m_folder(std::move(folder)) {}

CQVDprCfg::~CQVDprCfg() { RemoveFile(); }

void CQVDprCfg::RemoveFile() {
    if (m_file.empty()) return;
    std::error_code error;
    std::filesystem::remove(m_file, error);
    m_file.clear();
}

bool CQVDprCfg::SetConfig(const std::string* text) {
    std::lock_guard lock(m_mutex);
    // Each text gets a file of its own: a holder of another server or of an
    // earlier connect never deletes or overwrites the file this one wrote.
    RemoveFile();
    m_text = text ? *text : std::string();
    if (!text) return true;
    std::filesystem::path path;
    const int fd = MakeOwnFile(m_folder, "dpr", ".cfg", path, true);
    if (fd < 0) {
        LogPerfEvent("DICOM print configuration: no file could be made", kNoLogValue, true);
        return false;
    }
    if (!WriteAndClose(fd, m_text.c_str(), std::strlen(m_text.c_str()))) {
        std::error_code error;
        std::filesystem::remove(path, error);
        LogPerfEvent(("DICOM print configuration: writing " + path.string() + " failed").c_str(), kNoLogValue, true);
        return false;
    }
    m_file = path;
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
