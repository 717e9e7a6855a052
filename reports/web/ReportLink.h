#pragma once
// Report links: the text an archive page hands out when the reader drags a
// report, a report part or an attachment of a study towards the viewer, in
// the viewer's own scheme ("corvane://host[:port]/command?key=value&...",
// "corvanes" for a secure archive). A link is outside input: it is read only
// when it names the archive the viewer is signed in to, and the page address
// made from it always belongs to that archive.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "commands/DropTargetCollector.h"

// The longest dropped text read as a link (the drop data's own cap).
inline constexpr size_t kMaxReportLink = 8 * 1024;
// From this archive version on the page finds the session by its cookie.
inline constexpr int64_t kSessionCookieVersion = 8000000;

// Link kinds, in the order their commands are tried.
enum EReportLinkKind : int {
    kLinkOpenReport = 0,           // "openReport": the study's report page, editable
    kLinkDragReport = 1,           // "dragReport": the report page, print-friendly
    kLinkImageAttachment = 2,      // "pacsImageAttachment"
    kLinkPdfAttachment = 3,        // "pacsPdfAttachment"
    kLinkSchedulerAttachment = 4,  // "schedulerAttachment"
    kLinkInterpretation = 5,       // "reportInterpretation": one report part
    kLinkNone = 6,                 // not a report link
};

// The archive the viewer is signed in to, as the link reader needs it.
struct SReportLinkServer {
    std::string scheme;  // "http" or "https"
    std::string host;
    uint16_t port = 0;
    int64_t version = 0;  // the archive's version number
    std::string sessionId;
    std::string speechEngineKind;
};

struct SReportLinkData {
    int kind = kLinkNone;
    bool secure = false;
    bool sameServer = false;  // the link names the signed-in archive
    std::string study, intUid, sopUid, frameNum, url, activeTab, index;
    std::string host;       // as the link wrote it, with its port
    std::string resultUrl;  // the archive page to show; empty when refused
    std::string text;       // the dropped text
    std::string refusal;    // why the link was refused (empty when taken)
};

// The kind of a link by its command (kLinkNone when it is none); `secure`
// tells "corvanes". Only the scheme's exact letters are taken.
int ClassifyReportLink(std::string_view text, bool* secure = nullptr);

// Reads a link against the signed-in archive. A link of another archive, of
// an unknown shape or whose "url" leads elsewhere gets an empty result URL
// and its refusal.
SReportLinkData ParseReportLink(std::string_view text, const SReportLinkServer& server);

// An image attachment names its image; when that image is open it is shown
// in place of the attachment page, whatever the link's address.
bool ShowsOpenImage(const SReportLinkData& data);

// A link's number value ("cActiveTab", "cFrameNum"): its decimal digits; 0
// for an empty value, one with anything but digits or above `highest`.
int ReadLinkNumber(std::string_view value, int highest);
// The highest frame number a link's "cFrameNum" is read as.
inline constexpr int kMaxLinkFrameNumber = 1 << 24;

// Percent-decodes `text` into `out` (at most `size` bytes, its terminating
// zero included). Stops at a "%" without two hexadecimal digits after it or
// at "%00"; true when the whole text and its terminator fitted.
bool DecodePercentText(std::string_view text, char* out, size_t size);

// Percent-encodes every byte but the unreserved ones (letters, digits, "-._~").
std::string EncodeUrlValue(std::string_view value);

// The check of dropped text for report-link drops: a link of the
// signed-in archive. One instance serves every registration.
class CReportDropTarget final : public IDropDataFormat {
public:
    using ServerFunction = std::function<SReportLinkServer()>;
    explicit CReportDropTarget(ServerFunction server) : m_server(std::move(server)) {}
    bool IsAcceptableText(const SDropData& entry, std::string_view text) const override;
    bool IsAcceptable(std::string_view text) const;

private:
    ServerFunction m_server;
};
