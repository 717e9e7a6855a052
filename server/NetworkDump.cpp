#include "server/NetworkDump.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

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

// A body as the dump keeps it: masked, then cut at the limit with a line
// that says what was left out.
std::string CappedBody(const std::string& body) {
    std::string out = CNetworkDump::Mask(body);
    if (out.size() <= CNetworkDump::kBodyLimit) return out;
    const size_t more = out.size() - CNetworkDump::kBodyLimit;
    out.resize(CNetworkDump::kBodyLimit);
    return out + "\n(" + std::to_string(more) + " more bytes not kept)";
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

}  // namespace

std::string CNetworkDump::Mask(const std::string& text) {
    std::string out = MaskValues(text, "sessionid=", "\";&\r\n ", "********");
    return MaskValues(out, "reg_passwd=", "&\r\n", "");
}

std::filesystem::path CNetworkDump::FileFor(std::time_t when) const { return FileFor(when, 1); }

std::filesystem::path CNetworkDump::FileFor(std::time_t when, int n) const {
    std::filesystem::path path = MakeLogFileName(m_folder, "netDump", when);
    // "netDump-…_ss.2.txt": the name's stamp and its ".txt" stay as the
    // log uploads and the clean-up read them.
    if (n > 1) path.replace_extension(std::to_string(n) + ".txt");
    return path;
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
    out += entry.body.empty() ? std::string("(request body not available)\n") : CappedBody(entry.body) + "\n";
    out += rule + "\n";
    out += "RESPONSE:\n\n";
    out += part(entry.replyHeaders, "(response headers not available)") + "\n\n";
    out += entry.replyText.empty() ? std::string("(response body not available)\n\n")
                                   : CappedBody(entry.replyText) + "\n";
    return out;
}

bool CNetworkDump::Write(const SNetDumpEntry& entry, std::time_t when) {
    if (!Enabled()) return true;
    std::lock_guard<std::mutex> lock(m_mutex);
    // A new file of its own: created here, never one that exists (nor a link
    // put in its place), owner-only from the start.
    std::filesystem::path path = FileFor(when);
    int fd = -1;
    for (int n = 1; n <= kFilesPerSecond; ++n) {
        path = FileFor(when, n);
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0 || errno != EEXIST) break;
    }
    const std::string line = "NetDump:\tLog file: " + path.string() + ".\tURL: " + Mask(entry.address);
    LogPerfEvent(line.c_str());
    if (fd < 0) return false;
    // The mode given to open is narrowed by the umask, never widened; this
    // makes it exactly owner read and write.
    bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    ok = WriteAll(fd, Format(entry)) && ok;
    ok = ::close(fd) == 0 && ok;
    return ok;
}
