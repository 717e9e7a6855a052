#pragma once
// The network dump: exchanges whose reply was unexpected, appended to a file
// in the logs folder while dumps are switched on. Session ids are masked and
// password fields blanked before anything is written: the dump is sent with
// bug reports.

#include <mutex>
#include <string>

#include "server/TransferHost.h"

class CNetworkDump {
public:
    // An empty path switches the dump off.
    explicit CNetworkDump(std::string path) : m_path(std::move(path)) {}
    bool Enabled() const { return !m_path.empty(); }
    // False when the file could not be written.
    bool Write(const SNetDumpEntry& entry);

    // Session ids ("sessionid=...", quoted or not) become "********" and
    // the values of password fields ("reg_passwd=...") are dropped.
    static std::string Mask(const std::string& text);

private:
    std::string m_path;
    std::mutex m_mutex;
};
