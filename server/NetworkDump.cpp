#include "server/NetworkDump.h"

#include <cctype>
#include <fstream>

#include "settings/LogWriter.h"

namespace {

// Replaces the value behind every (case-insensitive) `key` up to the first
// of `ends`; quotes around the value stay.
std::string MaskValues(const std::string& text, const std::string& key, const char* ends, const std::string& mask) {
    std::string lower = text;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    std::string out;
    size_t at = 0;
    for (;;) {
        const size_t found = lower.find(key, at);
        if (found == std::string::npos) break;
        size_t begin = found + key.size();
        if (begin < text.size() && text[begin] == '"') ++begin;
        size_t end = text.find_first_of(ends, begin);
        if (end == std::string::npos) end = text.size();
        out.append(text, at, begin - at);
        out += mask;
        at = end;
    }
    out.append(text, at, std::string::npos);
    return out;
}

}  // namespace

std::string CNetworkDump::Mask(const std::string& text) {
    std::string out = MaskValues(text, "sessionid=", "\";&\r\n ", "********");
    return MaskValues(out, "reg_passwd=", "&\r\n", "");
}

std::filesystem::path CNetworkDump::FileFor(std::time_t when) const {
    return MakeLogFileName(m_folder, "netDump", when);
}

std::string CNetworkDump::Format(const SNetDumpEntry& entry) {
    const std::string rule(77, '=');
    const auto part = [](const std::string& text, const char* missing) { return text.empty() ? missing : Mask(text); };
    std::string out = "network crash file test\n";
    out += "HOST: " + (entry.host.empty() ? std::string("(host not available)") : entry.host) + "\n";
    out += "PORT: " + std::to_string(entry.port) + "\n";
    out += "URL: " + part(entry.address, "(URL not available)") + "\n";
    out += rule + "\n";
    out += "REQUEST:\n\n";
    out += part(entry.requestHeaders, "(request headers not available)") + "\n\n";
    out += entry.body.empty() ? std::string("(request body not available)\n") : Mask(entry.body) + "\n";
    out += rule + "\n";
    out += "RESPONSE:\n\n";
    out += part(entry.replyHeaders, "(response headers not available)") + "\n\n";
    out += entry.replyText.empty() ? std::string("(response body not available)\n\n") : Mask(entry.replyText) + "\n";
    return out;
}

bool CNetworkDump::Write(const SNetDumpEntry& entry, std::time_t when) {
    if (!Enabled()) return true;
    const std::filesystem::path path = FileFor(when);
    const std::string line = "NetDump:\tLog file: " + path.string() + ".\tURL: " + Mask(entry.address);
    LogPerfEvent(line.c_str());
    std::lock_guard<std::mutex> lock(m_mutex);
    // Appended: two failures within one second keep both exchanges.
    std::ofstream out(path, std::ios::binary | std::ios::app);
    if (!out) return false;
    out << Format(entry);
    out.flush();
    return bool(out);
}
