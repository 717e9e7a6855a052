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
    // Writes the exchange's file (its time may be given: tests) and logs the
    // line "NetDump:" naming it. A second exchange within the same second
    // goes into the same file after the first, never over it. False when the
    // file could not be written.
    bool Write(const SNetDumpEntry& entry, std::time_t when = std::time(nullptr));
    // The file an exchange at `when` goes to.
    std::filesystem::path FileFor(std::time_t when) const;

    // The file's text for one exchange (masked); empty parts are named as
    // not available.
    static std::string Format(const SNetDumpEntry& entry);
    // Session ids ("sessionid=...", quoted or not) become "********" and
    // the values of password fields ("reg_passwd=...") are dropped.
    static std::string Mask(const std::string& text);

private:
    std::filesystem::path m_folder;
    std::mutex m_mutex;
};
