#pragma once
// The DICOM printers the viewer prints to are configured on the archive: after
// every connect the viewer reads "/cases/dicomprintcfg.jsp" into a holder
// that writes the text to a configuration file for the print client, and
// deletes the file again when the last reference goes.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

#include "server/TempPump.h"
#include "settings/ReferenceCounted.h"

class CQVDprCfg final : public CReferenceCounted {
public:
    // folder: where the configuration files go (made when missing).
    CQVDprCfg(std::string host, uint16_t port, std::filesystem::path folder);
    ~CQVDprCfg() override;

    // Stores the text and writes it to a file of this holder's own (its
    // bytes up to a NUL); a file that cannot be written leaves the text
    // without a file. Null: the text is cleared and no file written. The
    // holder keeps the file locked while it has it, so that a start-up
    // tells the file of a running viewer from one a dead viewer left.
    bool SetConfig(const std::string* text);

    std::string Text() const;
    // The file written for the text; empty when none was.
    std::filesystem::path File() const;
    const std::string& Host() const { return m_host; }
    uint16_t Port() const { return m_port; }

private:
    void RemoveFile();

    mutable std::mutex m_mutex;
    std::string m_text;
    std::filesystem::path m_file;
    int m_lock = -1;  // the file's descriptor, holding its lock
    const std::string m_host;
    const uint16_t m_port;
    const std::filesystem::path m_folder;
};

// Where an answer goes: on a transfer thread, once per answered request.
class IDicomPrintConfigSink {
public:
    virtual ~IDicomPrintConfigSink() = default;
    virtual void DicomPrintConfigArrived(CRefPtr<CQVDprCfg> config) = 0;
};

// The start-up's clean-up of `folder`: removes the print configuration files
// ("dpr??????.cfg") no running viewer holds (one that crashed or was killed
// left them behind); files of running viewers stay. Returns how many went.
int RemoveDeadPrintConfigs(const std::filesystem::path& folder);

// "%s://%s:%d/cases/dicomprintcfg.jsp".
std::string DicomPrintConfigAddress(const std::string& scheme, const std::string& host, uint16_t port);

class CDprCfgPump final : public CTempPump {
public:
    static constexpr int32_t kPriority = 302;

    CDprCfgPump(CPumpList& list, CServerConnection& connection, CQVCacheManager& cache, std::string address,
                CRefPtr<CQVDprCfg> config, IDicomPrintConfigSink& sink);

    void OnReply() override;

private:
    CRefPtr<CQVDprCfg> m_config;
    IDicomPrintConfigSink& m_sink;
};
