#pragma once
// The launch text: "#" key ":" value lines that name the server, the session
// and the studies, study blocks closed by their "PackedNo" line, and an
// optional body of plain lines. CLaunchText splits a text once into lines so
// that every look-up is bounded by its block (evaluation stays linear in the
// number of blocks); EvaluateQVSFile turns a text into study records, studies
// and download pumps of a document.
//
// The text comes from outside: numbers are range-checked, schemes are http,
// https and file only, and texts that go into requests (session id, user
// name, study keys) must hold no control characters.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CDicomDoc;
class IDocumentHost;
class IDocumentTransfers;

class CLaunchText {
public:
    struct SLine {
        bool keyLine = false;
        std::string key, value;
        std::string_view raw;  // the whole line
    };
    static constexpr int kNone = -1;

    explicit CLaunchText(std::string text);
    const std::vector<SLine>& Lines() const { return m_lines; }
    // First key line with that key in [from, to); kNone when absent.
    int Find(std::string_view key, int from = 0, int to = -1) const;
    std::string Value(std::string_view key, int from = 0, int to = -1) const;
    // Index of the first line that is not a key line (the body); kNone without a body.
    int BodyStart() const { return m_bodyStart; }
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
    std::vector<SLine> m_lines;
    int m_bodyStart = kNone;
    mutable std::unordered_map<std::string, std::vector<int>> m_index;
};

// The study key of a URL: its "f=" query parameter, else the last parameter,
// else the whole URL.
std::string GetFileParameter(const std::string& address);

struct SUrlParts {
    std::string scheme, host, path;
    uint16_t port = 0;
};
// "http", "https" or "file" URLs only; false for another scheme, a port
// outside 1-65535 or control characters.
bool SplitUrl(const std::string& url, SUrlParts& parts);
// What is wrong with the first study address of a launch text that SplitUrl
// refuses ("the study address of \"#StudyURL\" (…) has the port \"99999\",
// not one of 1 to 65535"); empty when every one splits.
std::string LaunchAddressProblem(const std::string& rawText);
// The line (from 1) of a zero byte that has text after it; 0 when there is
// none (zero bytes only at the end end the text as a C string's do).
size_t ZeroByteLine(std::string_view text);
// Decimal within [low, high]; false otherwise.
bool ParseBoundedDecimal(std::string_view text, int64_t low, int64_t high, int64_t& value);
bool HasControlCharacters(std::string_view text);
// The cache folder name of a server study: only letters, digits, '.', '-'
// and '_', never "." or "..", so it stays inside the cache folder.
std::string MakeCacheName(const SUrlParts& url);

// The application's values that launch texts set: one set for viewing, one
// for the prefetch.
struct SLaunchSettingsSet {
    std::string frameRequest, documentRequest, compression, sessionId, userName;
    std::string hostScheme, host, hostPath;
    uint16_t hostPort = 0;
    bool multiPart = false;
};

struct SLaunchAppState {
    SLaunchSettingsSet viewing, prefetch;
    std::string mainStudy[2];
    std::string viewSessionId, thisUrl, nextUrl, prevUrl, userRights, accessFilter, attachmentVisibility;
    // The server version whose form `userRights` follows when no server wrote
    // it (the program's own fixed rights); 0: the connected server's.
    int32_t userRightsVersion = 0;
    uint16_t streamPort = 0, streamPortSecure = 0;
    bool serverConnected = false;
    // The server and session whose data was read last ("scheme://host:port
    // session user"): a launch text for another one reads it anew.
    std::string serverRead;
    bool showOpenErrors = true;
    bool dictationOnly = false, transcription = false;
    int prefetchCycle = 0;
    int openUsageLevel = 0;
    std::string lastLaunchFile;
    // Pumps the last evaluation started (the open result waits for their end).
    int studyPumpsStarted = 0;
    std::vector<std::string> warnings;
    // The message of the last failed open (what the IPC open result carries).
    std::string lastOpenError;
};

enum ELaunchResult {
    kLaunchOk = 0,
    kLaunchInvalid = 1,
    kLaunchNoCompression = 2,
    kLaunchServerFailed = 3,
    kLaunchPrefetchTimeout = 4,
    kLaunchCacheFolder = 5,
    kLaunchDiskLow = 6,
    kLaunchCacheFull = 7,
};

// Mode 0 open, 2 prefetch (4, light prefetch, is entered by the prefetch).
int EvaluateQVSFile(CDicomDoc& document, const std::string& text, int mode, bool append, SLaunchAppState& app,
                    IDocumentHost& host, IDocumentTransfers& transfers);

// The session keys of a launch text: "SessionID" replaces the given id when it
// is given and differs (case-insensitively); "UserName" as read; "Local" TRUE.
void ReadSessionKeys(const std::string& text, std::string& sessionId, std::string& userName, bool& local);

// The message shown for a failed evaluation.
std::string LaunchResultMessage(int result);
