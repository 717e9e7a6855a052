/*
 * Turns dropped text into an address on the signed-in archive, or into a refusal with its reason.
 * ClassifyReportLink settles the scheme and the command; ParseReportLink then compares the link's
 * host and port with the server's, and builds the result from the server's own origin rather than
 * from the link's text. The free functions hold no state and work from their arguments alone.
 * CReportDropTarget runs the same parse to judge a drop, asking its callback for the server anew
 * for each text that classifies as a link.
 */
#include "reports/web/ReportLink.h"

#include <array>
#include <vector>

#include "settings/TextCase.h"

namespace {

constexpr std::string_view kScheme = "corvane";
// The position in this array is the kind itself: ClassifyReportLink returns the index as an
// EReportLinkKind value, so the order must match the enum. "dragReport" at index 1 is
// kLinkDragReport.
constexpr std::array<std::string_view, 6> kCommands = {"openReport",          "dragReport",
                                                       "pacsImageAttachment", "pacsPdfAttachment",
                                                       "schedulerAttachment", "reportInterpretation"};

int HexDigit(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

bool IsBlank(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\v' || ch == '\f'; }

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Spaces and control characters have no place in an address: a page
// address holding them could smuggle a second one past the checks.
bool HasUnsafeCharacter(std::string_view text) {
    // The bytes are read as unsigned so that UTF-8 bytes from 0x80 up pass; as signed values they
    // would be negative and count as control characters.
    for (unsigned char ch : text)
        if (ch <= 0x20 || ch == 0x7F) return true;
    return false;
}

// Where the link's scheme and "://" end; 0 for any other scheme.
size_t SchemeEnd(std::string_view text, bool& secure) {
    secure = false;
    if (text.substr(0, kScheme.size()) != kScheme) return 0;
    size_t p = kScheme.size();
    if (p < text.size() && text[p] == 's') {
        secure = true;
        ++p;
    }
    if (text.substr(p, 3) != "://") return 0;
    return p + 3;
}

// "host[:port]" of the link against the archive's.
bool SameServer(std::string_view authority, bool secure, const SReportLinkServer& server) {
    if (server.host.empty() || server.scheme != (secure ? "https" : "http")) return false;
    std::string_view host = authority;
    // The scheme's default port stands in when the link gives none, so a "corvanes" link without a
    // port matches an https server on 443.
    uint32_t port = secure ? 443 : 80;
    if (const size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        const std::string_view digits = authority.substr(colon + 1);
        // Five digits at most keep the sum at 99999 or less, well inside uint32_t, before the
        // range test below.
        if (digits.empty() || digits.size() > 5) return false;
        port = 0;
        for (char ch : digits) {
            if (ch < '0' || ch > '9') return false;
            port = port * 10 + static_cast<uint32_t>(ch - '0');
        }
        if (port < 1 || port > 65535) return false;
    }
    return !host.empty() && !HasUnsafeCharacter(host) && EqualNoCase(host, server.host) && port == server.port;
}

std::string Origin(const SReportLinkServer& server) {
    std::string origin = server.scheme + "://" + server.host;
    // An https server on port 443 gets no port suffix, one on 8443 gets ":8443". AttachmentAddress
    // compares full addresses against exactly this spelling.
    const uint16_t standard = server.scheme == "https" ? 443 : 80;
    if (server.port != standard) origin += ":" + std::to_string(server.port);
    return origin;
}

// The archive's address of an attachment: a path on the archive, or a full
// address of its own origin. Anything else leads away from the archive.
bool AttachmentAddress(const std::string& url, const std::string& origin, std::string& result) {
    if (url.empty() || HasUnsafeCharacter(url)) return false;
    if (url.front() == '/') {
        if (url.size() > 1 && (url[1] == '/' || url[1] == '\\')) return false;  // another host
        result = origin + url;
        return true;
    }
    if (url.size() < origin.size() || !EqualNoCase(std::string_view(url).substr(0, origin.size()), origin)) return false;
    if (url.size() > origin.size()) {
        const char next = url[origin.size()];
        // The match must end where the origin's host or port ends. With an origin ending in
        // "pacs", a host "pacs2" shares the whole prefix, and only its next character "2" tells it
        // apart.
        if (next != '/' && next != '?' && next != '#') return false;
    }
    result = origin + url.substr(origin.size());  // the archive's origin as the viewer writes it
    return true;
}

// Only the address is cleared; the fields parsed so far stay readable for the caller.
SReportLinkData Refused(SReportLinkData data, const char* why) {
    data.resultUrl.clear();
    data.refusal = why;
    return data;
}

}  // namespace

int ClassifyReportLink(std::string_view text, bool* secure) {
    bool isSecure = false;
    const size_t start = text.size() <= kMaxReportLink ? SchemeEnd(text, isSecure) : 0;
    if (secure) *secure = isSecure;
    if (start == 0) return kLinkNone;
    const size_t slash = text.find('/', start);
    if (slash == std::string_view::npos) return kLinkNone;
    const std::string_view rest = text.substr(slash + 1);
    for (size_t i = 0; i < kCommands.size(); ++i) {
        const std::string_view command = kCommands[i];
        // The size test asks for at least one character after the "?", so "openReport?" alone is
        // no link; it also keeps rest[command.size()] in range.
        if (rest.size() > command.size() + 1 && rest.substr(0, command.size()) == command && rest[command.size()] == '?')
            return static_cast<int>(i);
    }
    return kLinkNone;
}

bool DecodePercentText(std::string_view text, char* out, size_t size) {
    if (!out || size == 0) return false;
    size_t o = 0;
    bool whole = true;
    for (size_t i = 0; i < text.size();) {
        char ch = text[i];
        if (ch == '%') {
            // The length test comes before either digit is read, so a "%4" at the end of the text
            // stops the decoding. "%4a" gives 4 * 16 + 10 = 74, the letter "J".
            const int high = i + 2 < text.size() ? HexDigit(text[i + 1]) : -1;
            const int low = high >= 0 ? HexDigit(text[i + 2]) : -1;
            if (low < 0 || (high == 0 && low == 0)) {
                whole = false;
                break;
            }
            ch = static_cast<char>(high * 16 + low);
            i += 3;
        } else {
            ++i;
        }
        // One byte is held back for the terminator: with size 4, three bytes fit and a fourth
        // makes the result false, while out still ends in a zero.
        if (o + 1 >= size) {
            whole = false;
            break;
        }
        out[o++] = ch;
    }
    out[o] = '\0';
    return whole;
}

std::string EncodeUrlValue(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    // The byte must be unsigned, as its upper four bits index kHex: "&" is 0x26 and becomes "%26".
    // A UTF-8 character of two bytes becomes two such groups.
    for (unsigned char ch : value) {
        const bool plain = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
                           ch == '-' || ch == '.' || ch == '_' || ch == '~';
        if (plain) {
            out += static_cast<char>(ch);
        } else {
            out += '%';
            out += kHex[ch >> 4];
            out += kHex[ch & 15];
        }
    }
    return out;
}

SReportLinkData ParseReportLink(std::string_view text, const SReportLinkServer& server) {
    SReportLinkData data;
    data.kind = ClassifyReportLink(text, &data.secure);
    if (data.kind == kLinkNone) return Refused(std::move(data), "not a report link");
    data.text = std::string(text);
    // This is the offset SchemeEnd found, 10 or 11. The classification has already proved that a
    // "/" and later a "?" follow, so neither search below can fail.
    const size_t start = kScheme.size() + (data.secure ? 1 : 0) + 3;
    const size_t slash = text.find('/', start);
    data.host = std::string(text.substr(start, slash - start));

    // The parameters: items split at "&", each a key and its value split at
    // the first "="; an unknown key is passed over with its own value.
    const size_t question = text.find('?', slash);
    std::string_view query = text.substr(question + 1);
    const std::pair<std::string_view, std::string*> keys[] = {
        {"cStudy", &data.study}, {"cIntUid", &data.intUid},       {"cSopiuid", &data.sopUid}, {"cFrameNum", &data.frameNum},
        {"url", &data.url},      {"cActiveTab", &data.activeTab}, {"cIndex", &data.index}};
    bool urlDecoded = true;
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view item = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        // As only the first "=" splits, "url=/a?x=1" gives the value "/a?x=1"; an "&" inside the
        // address has to arrive as "%26" or it ends the item. An item without "=" has an empty
        // value, and a repeated key keeps its last one.
        const size_t equals = item.find('=');
        const std::string_view key = item.substr(0, equals);
        const std::string_view value = equals == std::string_view::npos ? std::string_view() : TrimBlanks(item.substr(equals + 1));
        for (const auto& [name, target] : keys) {
            if (key != name) continue;
            if (target == &data.url) {
                // A raw zero or control byte would cut or bend the address
                // after its checks; such a value is no address.
                std::vector<char> decoded(value.size() + 1);
                // Decoding never lengthens a text, so value.size() + 1 bytes are enough. The
                // buffer starts zero-filled: a value that fails the first test leaves url empty,
                // while one that stops midway leaves its decoded beginning, which urlDecoded then
                // bars from becoming an attachment address.
                urlDecoded = !HasUnsafeCharacter(value) && DecodePercentText(value, decoded.data(), decoded.size());
                data.url = decoded.data();
            } else {
                *target = std::string(value);
            }
        }
    }

    if (!SameServer(data.host, data.secure, server)) return Refused(std::move(data), "the link names another archive");
    // Set ahead of the refusals below, because ShowsOpenImage asks for it even when the
    // attachment's address was turned down.
    data.sameServer = true;
    const std::string origin = Origin(server);
    const std::string session =
        server.version < kSessionCookieVersion ? "sessionid=" + EncodeUrlValue(server.sessionId) : std::string();
    switch (data.kind) {
        case kLinkOpenReport:
        case kLinkDragReport: {
            if (data.study.empty()) return Refused(std::move(data), "the link names no study");
            // Encoding keeps the link's text inside its one parameter: a study of "1&cOp=x" goes
            // out as "1%26cOp%3Dx" and cannot add a parameter of its own.
            data.resultUrl = origin + "/cases/reportview.jsp?cGr=" + EncodeUrlValue(data.study) +
                             (data.kind == kLinkOpenReport ? "&cIntegrated=true&cOp=Edit"
                                                           : "&cPrintFriendly=true&cDontPrint=true");
            if (!session.empty()) data.resultUrl += "&" + session;
            data.resultUrl += "&speechEngine=" + EncodeUrlValue(server.speechEngineKind);
            break;
        }
        case kLinkInterpretation:
            if (data.study.empty()) return Refused(std::move(data), "the link names no study");
            data.resultUrl = origin + "/cases/reportPartView.jsp?cSrcStudy=" + EncodeUrlValue(data.study) +
                             "&cIndex=" + EncodeUrlValue(data.index);
            break;
        default:
            if (!urlDecoded) return Refused(std::move(data), "the link's address is not percent-encoded text");
            // The decoded address is checked here, so a "%0A" that passed the test on the raw
            // value is caught as a control character. A link without a "url" also ends here,
            // refused for its empty address.
            if (!AttachmentAddress(data.url, origin, data.resultUrl))
                return Refused(std::move(data), "the link's address leads away from the archive");
            if (!session.empty()) data.resultUrl += (data.resultUrl.find('?') == std::string::npos ? "?" : "&") + session;
            break;
    }
    return data;
}

int ReadLinkNumber(std::string_view value, int highest) {
    int64_t number = 0;
    for (char ch : value) {
        if (ch < '0' || ch > '9') return 0;
        // Testing after each digit bounds the number by `highest` before the next multiplication,
        // so int64_t cannot overflow however long the value is. With `highest` 16, "16" gives 16
        // and "17" gives 0.
        number = number * 10 + (ch - '0');
        if (number > highest) return 0;
    }
    return static_cast<int>(number);
}

bool ShowsOpenImage(const SReportLinkData& data) {
    return data.sameServer && data.kind == kLinkImageAttachment && !data.study.empty() && !data.sopUid.empty();
}

bool CReportDropTarget::IsAcceptable(std::string_view text) const {
    // Classifying first means the server is asked for only when the text has a link's shape. The
    // test of m_server must precede the call below, as calling an empty std::function throws.
    if (ClassifyReportLink(text) == kLinkNone || !m_server) return false;
    const SReportLinkData data = ParseReportLink(text, m_server());
    // An image attachment whose address was refused is still accepted when it names a study and an
    // image on this archive.
    return !data.resultUrl.empty() || ShowsOpenImage(data);
}

bool CReportDropTarget::IsAcceptableText(const SDropData& entry, std::string_view text) const {
    (void)entry;
    return IsAcceptable(text);
}
