#include "documents/LaunchText.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>

#include "dicom/DcvStudy.h"
#include "dicom/DicomObjectInfo.h"
#include "documents/DicomDoc.h"
#include "documents/DocumentHost.h"
#include "documents/MultiDicomDocManager.h"
#include "settings/TextCase.h"

namespace {

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }
bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

std::string Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return std::string(s.substr(b, e - b));
}


}  // namespace

// ------------------------------------------------------------------ the text

CLaunchText::CLaunchText(std::string text) : m_text(std::move(text)) {
    // Bytes after a NUL are not part of the text (a launch file is a C string).
    if (size_t nul = m_text.find('\0'); nul != std::string::npos) m_text.resize(nul);
    std::string_view rest(m_text);
    while (!rest.empty()) {
        size_t end = 0;
        while (end < rest.size() && !IsLineEnd(rest[end])) ++end;
        std::string_view raw = rest.substr(0, end);
        // CR, LF or both end a line.
        if (end < rest.size() && rest[end] == '\r') ++end;
        if (end < rest.size() && rest[end] == '\n') ++end;
        rest.remove_prefix(end);

        size_t p = 0;
        while (p < raw.size() && IsBlankOrTab(raw[p])) ++p;
        if (p == raw.size()) continue;  // empty lines count for nothing
        SLine line;
        line.raw = raw;
        if (raw[p] == '#') {
            line.keyLine = true;
            ++p;
            while (p < raw.size() && IsBlankOrTab(raw[p])) ++p;
            std::string_view body = raw.substr(p);
            const size_t colon = body.find(':');
            if (colon == std::string_view::npos) {
                line.key = Trim(body);
            } else {
                line.key = std::string(body.substr(0, colon));
                size_t v = colon + 1;
                while (v < body.size() && IsBlankOrTab(body[v])) ++v;
                line.value = std::string(body.substr(v));
            }
        } else if (m_bodyStart == kNone) {
            m_bodyStart = static_cast<int>(m_lines.size());
        }
        m_lines.push_back(std::move(line));
    }
}

int CLaunchText::Find(std::string_view key, int from, int to) const {
    // Index of each key's lines, built on first use: every look-up is then
    // a binary search, whatever the number of blocks.
    if (m_index.empty() && !m_lines.empty()) {
        for (int i = 0; i < static_cast<int>(m_lines.size()); ++i)
            if (m_lines[i].keyLine) m_index[m_lines[i].key].push_back(i);
        m_index[std::string()];  // built, even without key lines
    }
    if (to < 0) to = static_cast<int>(m_lines.size());
    auto it = m_index.find(std::string(key));
    if (it == m_index.end()) return kNone;
    auto pos = std::lower_bound(it->second.begin(), it->second.end(), from);
    if (pos == it->second.end() || *pos >= to) return kNone;
    return *pos;
}

std::string CLaunchText::Value(std::string_view key, int from, int to) const {
    const int i = Find(key, from, to);
    return i == kNone ? std::string() : m_lines[i].value;
}

// ------------------------------------------------------------------ helpers

std::string GetFileParameter(const std::string& address) {
    const size_t q = address.find('?');
    if (address.empty() || q == std::string::npos) return address;
    std::string_view rest = std::string_view(address).substr(q + 1);
    for (;;) {
        const size_t amp = rest.find('&');
        std::string_view param = rest.substr(0, amp);
        if (param.size() >= 2 && (param[0] == 'f' || param[0] == 'F') && param[1] == '=')
            return std::string(param.substr(2));
        if (amp == std::string_view::npos) return std::string(param);
        rest.remove_prefix(amp + 1);
    }
}

bool HasControlCharacters(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

bool ParseBoundedDecimal(std::string_view text, int64_t low, int64_t high, int64_t& value) {
    std::string t = Trim(text);
    if (t.empty()) return false;
    int64_t v = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || end != t.data() + t.size() || v < low || v > high) return false;
    value = v;
    return true;
}

bool SplitUrl(const std::string& url, SUrlParts& parts) {
    if (HasControlCharacters(url)) return false;
    const size_t sep = url.find("://");
    if (sep == std::string::npos) return false;
    std::string scheme = url.substr(0, sep);
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "http" && scheme != "https" && scheme != "file") return false;
    std::string rest = url.substr(sep + 3);
    const size_t slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    parts.path = slash == std::string::npos ? "/" : rest.substr(slash);
    uint16_t port = scheme == "https" ? 443 : scheme == "http" ? 80 : 0;
    const size_t colon = authority.rfind(':');
    if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
        int64_t p = 0;
        if (!ParseBoundedDecimal(authority.substr(colon + 1), 1, 65535, p)) return false;
        port = static_cast<uint16_t>(p);
        authority.resize(colon);
    }
    if (authority.find('@') != std::string::npos || authority.find(' ') != std::string::npos) return false;
    if (scheme != "file" && authority.empty()) return false;
    parts.scheme = scheme;
    parts.host = authority;
    parts.port = port;
    return true;
}

std::string LaunchAddressProblem(const std::string& rawText) {
    const CLaunchText text(rawText);
    for (const CLaunchText::SLine& line : text.Lines()) {
        if (!line.keyLine) continue;
        const std::string& key = line.key;
        if (key != "StudyURL" && key != "SourceStudyURL" && key != "TransOpenURL" && key != "Packed") continue;
        SUrlParts parts;
        if (line.value.empty() || SplitUrl(line.value, parts)) continue;
        // Say what of the address is wrong, as far as its form shows it.
        const std::string& url = line.value;
        const size_t sep = url.find("://");
        std::string why = "is no http, https or file address";
        if (HasControlCharacters(url)) {
            why = "holds a control character";
        } else if (sep != std::string::npos) {
            const std::string rest = url.substr(sep + 3);
            const std::string authority = rest.substr(0, rest.find('/'));
            const size_t colon = authority.rfind(':');
            int64_t port = 0;
            if (colon != std::string::npos && authority.find(']', colon) == std::string::npos &&
                !ParseBoundedDecimal(authority.substr(colon + 1), 1, 65535, port))
                why = "has the port \"" + authority.substr(colon + 1) + "\", not one of 1 to 65535";
        }
        std::string shown = url.substr(0, 120);
        for (char& c : shown)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
        return "the study address of \"#" + key + "\" (" + shown + ") " + why;
    }
    return {};
}

size_t ZeroByteLine(std::string_view text) {
    const size_t nul = text.find('\0');
    // Zero bytes at the very end (a C string's) end the text; one with text
    // after it would cut a value short.
    if (nul == std::string_view::npos || text.find_first_not_of('\0', nul) == std::string_view::npos) return 0;
    return size_t(std::count(text.begin(), text.begin() + std::ptrdiff_t(nul), '\n')) + 1;
}

std::string MakeCacheName(const SUrlParts& url) {
    std::string raw = url.scheme + "_" + url.host + "_" + std::to_string(url.port);
    const size_t q = url.path.find('?');
    raw += url.path.substr(0, q);
    std::string name;
    for (char c : raw) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '-' || c == '_';
        name += keep ? c : '_';
    }
    if (name.size() > 200) name.resize(200);
    if (name.empty() || name == "." || name == "..") name = "_" + name;
    return name;
}

std::string LaunchResultMessage(int result) {
    switch (result) {
        case kLaunchInvalid: return "Invalid study file";
        case kLaunchNoCompression:
            return "Compression mode not supported,\nPlease update the server program\nor download the viewer\nfrom the "
                   "server.";
        case kLaunchServerFailed: return "Server connection failed";
        case kLaunchCacheFolder: return "Cache directory doesn't exist";
        case kLaunchDiskLow:
            return "The drive holding the local cache is running dangerously low on disk space!\nPlease resolve the "
                   "situation as soon as possible.\n";
        case kLaunchCacheFull:
            return "There is not enough free disk space to accomodate a full local cache.\nPlease review your cache "
                   "settings or free up additional disk space!\n";
        default: return "Error";
    }
}

void ReadSessionKeys(const std::string& text, std::string& sessionId, std::string& userName, bool& local) {
    const CLaunchText launch(text);
    const std::string session = launch.Value("SessionID");
    if (!session.empty() && !EqualNoCase(session, sessionId) && !HasControlCharacters(session)) sessionId = session;
    userName = launch.Value("UserName");
    local = EqualNoCase(launch.Value("Local"), "TRUE");
}
