#pragma once
// The network dump: one text file in the logs folder for each exchange whose
// reply was unexpected, named "netDump-YYYY_MM_DD_hh_mm_ss.txt" by the local
// time, with the host, port, address, request and reply, so that a failed
// download or upload can be looked at later (the file may be sent with the
// logs). Session ids are masked and password fields blanked before anything
// is written.

#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>

#include "server/TransferHost.h"

class CNetworkDump {
public:
    // An empty folder switches the dump off.
    explicit CNetworkDump(std::filesystem::path folder) : m_folder(std::move(folder)) {}
    bool Enabled() const { return !m_folder.empty(); }
    // Writes the exchange's own new file (its time may be given: tests),
    // readable by its owner only whatever the umask, and logs the line
    // "NetDump:" naming it. A second exchange within the same second gets a
    // file of its own ("….2.txt", "….3.txt" …), never one written before.
    // False when the file could not be written.
    bool Write(const SNetDumpEntry& entry, std::time_t when = std::time(nullptr));
    // The first file an exchange at `when` goes to, and the n-th (n from 1).
    std::filesystem::path FileFor(std::time_t when) const;
    std::filesystem::path FileFor(std::time_t when, int n) const;

    // Each body (of the request and of the reply) is kept up to this many
    // bytes; a line says how many more there were.
    static constexpr size_t kBodyLimit = 64 * 1024;
    // Files one second may have; more exchanges in it are logged, not kept.
    static constexpr int kFilesPerSecond = 100;

    // The file's text for one exchange (masked, bodies capped); empty parts
    // are named as not available.
    static std::string Format(const SNetDumpEntry& entry);
    // Session ids ("sessionid=...", quoted or not) become "********" and
    // the values of password fields ("reg_passwd=...") are dropped.
    static std::string Mask(const std::string& text);

private:
    std::filesystem::path m_folder;
    std::mutex m_mutex;
};
