#include "server/NetworkDump.h"

#include <cctype>
#include <fstream>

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

bool CNetworkDump::Write(const SNetDumpEntry& entry) {
    if (!Enabled()) return true;
    std::lock_guard<std::mutex> lock(m_mutex);
    std::ofstream out(m_path, std::ios::binary | std::ios::app);
    out << "==== " << Mask(entry.address) << "\r\n---- request\r\n" << Mask(entry.requestHeaders) << "\r\n"
        << Mask(entry.body) << "\r\n---- reply\r\n" << Mask(entry.replyHeaders) << "\r\n" << Mask(entry.replyText)
        << "\r\n";
    return bool(out);
}
