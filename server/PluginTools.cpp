/*
 * Reads the server's list of plug-in tools, downloads a tool with its signature and keeps the
 * record of the installed version. CPluginListPump fetches the list, ReadPluginList turns the text
 * into tools, and the sink receives them. A tool download runs as two pumps in a row, the file and
 * then its signature, both working on the same CPluginTool; the sink is told once, by whichever
 * pump ends the chain. The version functions work on a small record beside the installed file and
 * compare versions number by number.
 */
#include "server/PluginTools.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <optional>
#include <system_error>

#include "platform/ElfLinks.h"
#include "server/OwnFile.h"
#include "server/ServerApp.h"
#include "server/ServerConnection.h"
#include "settings/LogWriter.h"

namespace fs = std::filesystem;

namespace {

// Reads one to four numbers separated by dots; parts not given stay 0 and count tells how many
// were. "8.1" gives 8, 1, 0, 0 with a count of 2, while an empty text, "8.", "8..1" and
// "1.2.3.4.5" give nothing.
std::optional<std::array<uint32_t, 4>> ParseVersion(std::string_view text, size_t* count = nullptr) {
    std::array<uint32_t, 4> parts{};
    size_t n = 0, at = 0;
    if (text.empty()) return std::nullopt;
    while (true) {
        if (n == 4) return std::nullopt;
        size_t digits = 0;
        uint32_t value = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            // Five digits at most keep value far from overflow (99999 at the highest) until the
            // range check below, which lets 65535 pass and refuses 65536.
            if (++digits > 5) return std::nullopt;
            value = value * 10 + uint32_t(text[at] - '0');
            ++at;
        }
        if (digits == 0 || value > 65535) return std::nullopt;
        parts[n++] = value;
        if (at == text.size()) break;
        if (text[at] != '.') return std::nullopt;
        ++at;
    }
    if (count) *count = n;
    return parts;
}

struct SLine {
    std::string key;
    std::string value;
};

// "# Key: value" lines (the "#" and the blanks around it optional); other
// lines are kept with an empty key so that "the line that follows" holds.
std::vector<SLine> SplitLines(std::string_view text) {
    std::vector<SLine> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end;
        // CR, LF and CR LF each end one line. Two LFs in a row give an empty line between them,
        // which is kept as an entry.
        if (at < text.size() && text[at] == '\r') ++at;
        if (at < text.size() && text[at] == '\n') ++at;
        SLine entry;
        size_t p = 0;
        while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
        if (p < line.size() && line[p] == '#') ++p;
        while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
        const size_t colon = line.find(':', p);
        // The first colon splits the line, so a value may hold further colons. A key needs at
        // least one character and no blanks: "# Note to all: x" therefore stays without a key.
        if (colon != std::string_view::npos && colon > p) {
            std::string_view key = line.substr(p, colon - p);
            if (key.find_first_of(" \t") == std::string_view::npos) {
                size_t v = colon + 1;
                while (v < line.size() && (line[v] == ' ' || line[v] == '\t')) ++v;
                std::string_view value = line.substr(v);
                while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
                entry.key = std::string(key);
                entry.value = std::string(value);
            }
        }
        lines.push_back(std::move(entry));
    }
    return lines;
}

bool HasControl(std::string_view text) {
    // The cast matters where char is signed: without it the bytes of UTF-8 text from 0x80 up would
    // be negative and count as control characters.
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// A server path in front of file names: "/" first, no ".." part, no query.
bool IsServerPath(std::string_view path) {
    if (path.empty() || path.front() != '/' || HasControl(path)) return false;
    if (path.find_first_of("?#\\ ") != std::string_view::npos) return false;
    size_t at = 0;
    // The bound includes path.size() so that the part after the last slash is tested as well.
    // "/a/.." is refused, "/a/..b" passes, because only a part that is exactly two dots counts.
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string_view::npos) end = path.size();
        if (path.substr(at, end - at) == "..") return false;
        at = end + 1;
    }
    return true;
}

}  // namespace

std::string CPluginTool::GetDownloadUrl() const {
    std::string lower = server.scheme;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // The scheme is compared in lower case but written into the address as it came. A port is left
    // out only when it is the scheme's own: https with 443 shows none, https with 8443 shows
    // ":8443". Schemes other than https are measured against 80.
    const uint16_t standard = lower == "https" ? 443 : 80;
    std::string url = server.scheme + "://" + server.host;
    if (server.port != standard) url += ":" + std::to_string(server.port);
    // Path and file name are joined as they stand, with no slash put between them.
    return url + pluginPath + FetchedName();
}

fs::path CPluginTool::DownloadedFile() const {
    std::lock_guard lock(m_mutex);
    return m_downloaded;
}

bool CPluginTool::SaveDownload(const char* bytes, size_t size, const fs::path& folder) {
    // The earlier download goes first, even when the new one then fails, so a failed save leaves
    // the tool with no file rather than an old one.
    DropDownload();
    if (!bytes) return false;
    fs::path path;
    const int fd = MakeOwnFile(folder, "plg", "", path, false);
    if (fd < 0) return false;
    if (!WriteAndClose(fd, bytes, size)) {
        std::error_code error;
        fs::remove(path, error);
        return false;
    }
    // The path is published only after the file is completely written and closed, so
    // DownloadedFile does not return one that is still being filled.
    std::lock_guard lock(m_mutex);
    m_downloaded = path;
    return true;
}

bool CPluginTool::SaveSignature(const char* bytes, size_t size) {
    const fs::path file = DownloadedFile();
    // The signature is stored beside the download, so SaveDownload must have succeeded before;
    // with no stored file this returns false.
    if (file.empty() || !bytes) return false;
    fs::path signature = file;
    signature += ".p7s";
    std::ofstream out(signature, std::ios::binary | std::ios::trunc);
    out.write(bytes, std::streamsize(size));
    // Closing flushes the buffer, so a write error that shows only then is still caught by the
    // test below, which removes the incomplete file.
    out.close();
    std::error_code error;
    if (!out) fs::remove(signature, error);
    else fs::permissions(signature, fs::perms::owner_read | fs::perms::owner_write, error);
    return bool(out);
}

void CPluginTool::DropDownload() {
    fs::path file;
    {
        std::lock_guard lock(m_mutex);
        // The path is taken and cleared in one step under the lock, so of two callers only one
        // gets it. The files are removed after the lock is released.
        file = std::exchange(m_downloaded, fs::path());
    }
    if (file.empty()) return;
    std::error_code error;
    fs::remove(file, error);
    fs::remove(fs::path(file) += ".p7s", error);
}

// Clears the path but leaves the files on disk; a later DropDownload then finds nothing to remove.
void CPluginTool::ForgetDownload() {
    std::lock_guard lock(m_mutex);
    m_downloaded.clear();
}

bool IsPlainFileName(std::string_view name) {
    if (name.empty() || name.size() > kMaxPluginValue || name == "." || name == "..") return false;
    if (name.find_first_of("/\\:") != std::string_view::npos) return false;
    // Two dots in a row are refused anywhere in the name, so "a..b" fails although it holds no
    // separator.
    if (name.find("..") != std::string_view::npos) return false;
    return !HasControl(name);
}

bool IsVersionText(std::string_view text) { return ParseVersion(text).has_value(); }

int CompareVersions(std::string_view a, std::string_view b) {
    const auto va = ParseVersion(a), vb = ParseVersion(b);
    if (!va || !vb) return int(va.has_value()) - int(vb.has_value());
    for (size_t i = 0; i < 4; ++i)
        if ((*va)[i] != (*vb)[i]) return (*va)[i] < (*vb)[i] ? -1 : 1;
    return 0;
}

bool ViewerVersionAccepts(std::string_view viewer, std::string_view minimum) {
    std::string own(viewer);
    // A viewer whose first number ends in 7 is measured as if it ended in 8: "7.5" becomes "8.5"
    // and so meets a minimum of "8.1". Without a dot the text is left alone.
    if (const size_t dot = own.find('.'); dot != std::string::npos && dot > 0 && own[dot - 1] == '7') own[dot - 1] = '8';
    size_t ownCount = 0, wantCount = 0;
    const auto have = ParseVersion(own, &ownCount), want = ParseVersion(minimum, &wantCount);
    // An empty minimum accepts whatever the viewer is; a malformed one accepts none.
    if (!want) return minimum.empty();
    if (!have) return false;
    // Only the parts both texts give are compared, so viewer "8.1" meets a minimum of "8.1.5".
    // This differs from CompareVersions, where the missing part would count as 0.
    for (size_t i = 0; i < std::min(ownCount, wantCount); ++i) {
        if ((*have)[i] < (*want)[i]) return false;
        if ((*have)[i] > (*want)[i]) return true;
    }
    return true;
}

// Builds the tools from the list text. A text that is too long or a bad path yields no tools at
// all, while a bad entry costs only itself. The reasons go to skipped when the caller passes it.
std::vector<CRefPtr<CPluginTool>> ReadPluginList(std::string_view text, const SPluginListContext& context,
                                                 std::vector<std::string>* skipped) {
    std::vector<CRefPtr<CPluginTool>> tools;
    const auto skip = [skipped](std::string why) {
        if (skipped) skipped->push_back(std::move(why));
    };
    if (text.size() > kMaxPluginListText) {
        skip("list too long");
        return tools;
    }
    if (const size_t nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
    const std::vector<SLine> lines = SplitLines(text);
    size_t at = 0;
    while (at < lines.size() && lines[at].key != "PluginPath") ++at;
    // Only the first PluginPath line counts, and it applies to each entry after it; PluginFile
    // lines before it are passed over.
    if (at == lines.size()) return tools;
    const std::string path = lines[at].value;
    if (!IsServerPath(path) || path.size() > kMaxPluginValue) {
        skip("bad plug-in path");
        return tools;
    }
    ++at;
    size_t entries = 0;
    while (true) {
        while (at < lines.size() && lines[at].key != "PluginFile") ++at;
        // An entry with an empty file name ends the list, even when more entries follow.
        if (at == lines.size() || lines[at].value.empty()) break;
        // Entries are counted before they are checked, so those skipped later use up the limit
        // too.
        if (++entries > kMaxPluginListEntries) {
            skip("more than " + std::to_string(kMaxPluginListEntries) + " entries");
            break;
        }
        CRefPtr<CPluginTool> tool(new CPluginTool);
        tool->server = context.server;
        tool->pluginPath = path;
        tool->pluginFile = lines[at].value;
        // These two keys count only directly after PluginFile and in this order. A
        // MinViewerVersion that comes before RealVersion is taken, but the RealVersion behind it
        // is then ignored.
        size_t next = at + 1;
        if (next < lines.size() && lines[next].key == "RealVersion") tool->realVersion = lines[next++].value;
        if (next < lines.size() && lines[next].key == "MinViewerVersion") tool->minViewerVersion = lines[next++].value;
        size_t end = next;
        while (end < lines.size() && lines[end].key != "PluginFile") ++end;
        std::string pluginVersion;
        bool tooLong = false;
        // The length check covers the entry's lines from PluginFile on, keys without a field
        // included. Fields are filled only from next on, and the first nonempty value of a key
        // wins.
        for (size_t i = at; i < end; ++i) {
            const SLine& line = lines[i];
            if (line.value.size() > kMaxPluginValue) tooLong = true;
            std::string* field = line.key == "PluginName"        ? &tool->name
                                 : line.key == "PluginShortName" ? &tool->shortName
                                 : line.key == "PluginVersion"   ? &pluginVersion
                                 : line.key == "PluginVendor"    ? &tool->vendor
                                 : line.key == "Installer"       ? &tool->installer
                                                                 : nullptr;
            if (field && field->empty() && i >= next) *field = line.value;
        }
        at = end;
        // RealVersion takes precedence; PluginVersion serves only when it is missing or empty.
        tool->version = tool->realVersion.empty() ? pluginVersion : tool->realVersion;
        const std::string& file = tool->pluginFile;
        if (tooLong) {
            skip(file.substr(0, 64) + ": value too long");
        } else if (!IsPlainFileName(file) || (!tool->installer.empty() && !IsPlainFileName(tool->installer))) {
            // The name has not passed its own check yet, so only its first 64 characters go into
            // the reason. The later branches can use it whole.
            skip(file.substr(0, 64) + ": not a plain file name");
        } else if (!IsVersionText(tool->version) ||
                   (!tool->minViewerVersion.empty() && !IsVersionText(tool->minViewerVersion))) {
            skip(file + ": bad version");
        } else if (HasControl(tool->name) || HasControl(tool->shortName) || HasControl(tool->vendor)) {
            skip(file + ": control characters");
        } else if (!tool->minViewerVersion.empty() &&
                   !ViewerVersionAccepts(context.viewerVersion, tool->minViewerVersion)) {
            LogPerfEvent((file + " plugin supports only newer viewer version (" + tool->minViewerVersion +
                          " or newer)").c_str());
            skip(file + ": newer viewer wanted");
        } else {
            // For an installer with "qvpatch" in its name, the installer itself is the file kept
            // in the plug-ins folder; otherwise it is the plug-in file.
            const bool patch = tool->installer.find("qvpatch") != std::string::npos;
            tool->localPath = context.pluginsFolder / (patch ? tool->installer : file);
            tools.push_back(std::move(tool));
        }
    }
    return tools;
}

std::string ReadToolInstalledVersion(const CPluginTool& tool) {
    std::error_code error;
    // symlink_status does not follow links, so a symbolic link counts as not installed. A version
    // record left behind without its tool file gives an empty version as well.
    if (tool.localPath.empty() || !fs::is_regular_file(fs::symlink_status(tool.localPath, error))) return {};
    std::ifstream in(fs::path(tool.localPath) += ".version");
    std::string line;
    // The longest valid version has 23 characters (four times five digits and three dots), so the
    // limit of 32 cuts off no valid one.
    if (!in || !std::getline(in, line) || line.size() > 32) return {};
    return IsVersionText(line) ? line : std::string();
}

bool WriteToolInstalledVersion(const CPluginTool& tool, const std::string& version) {
    const fs::path record = fs::path(tool.localPath) += ".version";
    std::ofstream out(record, std::ios::trunc);
    out << version << "\n";
    // Closing first brings a failed flush into the stream state that the result reports. Failing
    // to set the permissions also gives false, though the record is then already written.
    out.close();
    std::error_code error;
    fs::permissions(record, fs::perms::owner_read | fs::perms::owner_write, error);
    return bool(out) && !error;
}

std::string ReadTrustedInstalledVersion(const CPluginTool& tool, const signature::STrust& trust) {
    std::string version = ReadToolInstalledVersion(tool);
    // Tools with no installer, or with a "qvpatch" one, have their own file at localPath and go
    // through the checks below. For other installers the recorded version is returned as it
    // stands.
    const bool putInPlace = tool.installer.empty() || tool.installer.find("qvpatch") != std::string::npos;
    if (version.empty() || !putInPlace) return version;
    const signature::CCheckedFile checked = signature::VerifyFileSignature(tool.localPath, trust);
    if (!checked.Trusted()) {
        LogPerfEvent(("plug-in tool " + tool.FetchedName() + ": the installed copy does not verify").c_str());
        // An empty version is the same answer as for a tool that is not installed, so callers need
        // no separate case for a copy that fails.
        return {};
    }
    if (tool.installer.empty()) {
        // The ELF data is read from the bytes of the checked result instead of opening the file
        // again, so both tests look at the same content. Patches skip this step.
        const std::optional<elf::SLinks> links = elf::ReadLinks(checked.Bytes());
        if (!links || links->machine != elf::HostMachine()) {
            LogPerfEvent(("plug-in tool " + tool.FetchedName() + ": the installed copy is no library of this machine")
                             .c_str());
            return {};
        }
    }
    return version;
}

std::string PluginListAddress(const SToolServer& server, const std::string& viewerVersion) {
    // Unlike GetDownloadUrl, the port is written even when it is the scheme's standard one.
    return server.scheme + "://" + server.host + ":" + std::to_string(server.port) +
           "/cases/getplugins.jsp?pluginversion=true&platform=x64&version=" + viewerVersion;
}

CPluginListPump::CPluginListPump(CPumpList& list, CServerConnection& connection, CQVCacheManager& cache,
                                 SPluginListContext context, IPluginToolSink& sink)
    : CTempPump(list, connection, cache, 0, PluginListAddress(context.server, context.viewerVersion), kPriority),
      m_context(std::move(context)),
      m_sink(sink) {
    m_transient = true;
}

bool CPluginListPump::PrepareStorage(uint32_t size) {
    // The limit is tested first, so an oversized reply is refused before the base prepares storage
    // for it.
    return size <= kMaxPluginListText && CTempPump::PrepareStorage(size);
}

void CPluginListPump::OnReply() {
    std::vector<std::string> skipped;
    std::vector<CRefPtr<CPluginTool>> tools = ReadPluginList(ReplyText(), m_context, &skipped);
    for (const std::string& why : skipped) LogPerfEvent(("plug-in list entry skipped: " + why).c_str());
    // The sink is called even when the list gave no tools, so an empty result also reaches it.
    m_sink.PluginListArrived(std::move(tools));
}

CPluginToolPump::CPluginToolPump(CPumpList& list, CServerConnection& connection, CQVCacheManager& cache,
                                 CRefPtr<CPluginTool> tool, fs::path folder, IPluginToolSink& sink, bool signature)
    : CTempPump(list, connection, cache, 0, tool->GetDownloadUrl() + (signature ? ".p7s" : ""), kPriority),
      m_tool(std::move(tool)),
      m_folder(std::move(folder)),
      m_sink(sink),
      m_signature(signature) {
    m_transient = true;
    SetWholeFile(true);
}

CPluginToolPump::~CPluginToolPump() {
    // A download that ended without its reply is told all the same: the
    // handler finds no file and installs nothing.
    Tell();
}

bool CPluginToolPump::PrepareStorage(uint32_t size) {
    return size <= (m_signature ? kMaxToolSignatureBytes : kMaxToolBytes) && CTempPump::PrepareStorage(size);
}

void CPluginToolPump::Tell() {
    // The exchange lets only the first call through, so the destructor adds no second message
    // after OnReply has told the sink.
    if (m_handedOn.exchange(true)) return;
    m_sink.ToolDownloaded(m_tool);
}

void CPluginToolPump::OnReply() {
    // The last byte of m_reply is not part of the file: a buffer of 101 bytes stores 100. An empty
    // buffer is tested first because subtracting from 0 would wrap around.
    const size_t size = m_reply.empty() ? 0 : m_reply.size() - 1;
    if (!m_signature) {
        if (m_tool->SaveDownload(m_reply.data(), size, m_folder)) {
            // The signature next; it tells the sink.
            m_handedOn = true;
            // The next pump shares this tool, which is how SaveSignature finds the path
            // SaveDownload has just stored.
            CRefPtr<CPluginToolPump> next(
                new CPluginToolPump(m_list, m_connection, m_cache, m_tool, m_folder, m_sink, true));
            next->Start();
            return;
        }
        LogPerfEvent(("plug-in tool " + m_tool->FetchedName() + ": the download could not be stored").c_str());
    } else if (!m_tool->SaveSignature(m_reply.data(), size)) {
        LogPerfEvent(("plug-in tool " + m_tool->FetchedName() + ": the signature could not be stored").c_str());
    }
    // Reached after a stored signature, a signature that could not be stored and a download that
    // could not be stored: the sink hears of all three and has to look at the files to tell them
    // apart.
    Tell();
}

void StartToolDownload(CPumpList& list, CServerConnection& connection, CQVCacheManager& cache,
                       CRefPtr<CPluginTool> tool, const fs::path& folder, IPluginToolSink& sink) {
    CRefPtr<CPluginToolPump> pump(new CPluginToolPump(list, connection, cache, std::move(tool), folder, sink, false));
    // The local reference ends with this function, so the pump lives on only through references
    // taken during Start. If none is left, its destructor tells the sink.
    pump->Start();
}
