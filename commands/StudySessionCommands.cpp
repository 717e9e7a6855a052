/*
 * Turns viewer URLs and argument objects into calls on IStudySessionServices, and reading-session
 * commands into calls on IViewModeServices. A URL takes the longest way: RunViewerURL parses it
 * into a StudyURLData and runs the registry's open or append command, whose body unpacks that
 * object again in OpenOrAppend. The parsing functions share one cursor, pos, which moves through
 * the text and is negative once the text is used up. The arithmetic of fitting and paging stands
 * in functions that touch no service. The installed bodies keep the raw services pointer, so
 * installing null must come before the services are destroyed.
 */
#include "commands/StudySessionCommands.h"

#include <algorithm>
#include <climits>

#include "commands/CommandsContainer.h"
#include "commands/ViewerCommands.h"
#include "settings/Geometry.h"
#include "settings/TextCase.h"

using namespace Corvane;

std::vector<std::string> SplitStudyList(std::string_view list) {
    std::vector<std::string> items;
    int64_t pos = 0;
    while (pos >= 0) {
        const std::string_view item = NextToken(list, ";", pos);
        // Empty pieces are dropped here so that CloseStudies never looks up an empty UID or
        // accession number.
        if (!item.empty()) items.emplace_back(item);
    }
    return items;
}

namespace {

// A port given in a URL: decimal digits only, 1 to 65535. Anything else
// refuses the URL rather than wrapping to some other port.
bool ReadPort(std::string_view text, int16_t& port) {
    // At most five digits keep value below 100000, so the sum below cannot overflow. "00080" is
    // read as 80, while "080000" is refused for its length.
    if (text.empty() || text.size() > 5) return false;
    uint32_t value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return false;
        value = value * 10 + static_cast<uint32_t>(ch - '0');
    }
    if (value < 1 || value > 65535) return false;
    // Ports above 32767 are stored as negative numbers: 50000 becomes -15536. A reader has to cast
    // back to uint16_t before comparing or showing the port.
    port = static_cast<int16_t>(static_cast<uint16_t>(value));
    return true;
}

// The bytes are read as unsigned so that those from 0x80 up, as in UTF-8 text, pass. As signed
// char they would be negative and count as below 0x20.
bool HasControlCharacter(std::string_view text) {
    for (unsigned char ch : text)
        if (ch < 0x20 || ch == 0x7F) return true;
    return false;
}

// The piece of text after pos; empty once the text is used up.
std::string_view Piece(std::string_view text, std::string_view delimiters, int64_t& pos, char* ended = nullptr) {
    // Cleared before the early return, so a caller never takes a delimiter left from an earlier
    // call for the end of this piece.
    if (ended) *ended = 0;
    if (pos < 0) return {};
    return NextToken(text, delimiters, pos, ended);
}

// Scheme, host and port of a viewer URL; `pos` ends where the path begins.
// False when the host or the port names no usable server.
bool ReadViewerServer(std::string_view text, URLData& request, int64_t& pos) {
    pos = 0;
    const std::string_view scheme = Piece(text, ":/", pos);
    if (EqualNoCase(scheme, "corvane")) {
        request.scheme = "http";
        request.serverPort = 80;
    } else if (EqualNoCase(scheme, "corvanes")) {
        request.scheme = "https";
        request.serverPort = 443;
    } else {
        // An unknown scheme is no failure here, and an explicit port still replaces the -1. A
        // caller that needs a known scheme must test for the empty text, as IsViewerUrlForServer
        // does.
        request.scheme.clear();
        request.serverPort = -1;
    }
    char ended = 0;
    request.serverName = std::string(Piece(text, "/:", pos, &ended));
    if (HasControlCharacter(request.serverName)) return false;
    // A port is read only when a colon ended the host; otherwise the one set by the scheme stands.
    return ended != ':' || ReadPort(Piece(text, "/", pos), request.serverPort);
}

}  // namespace

bool IsViewerUrlForServer(std::string_view text, const std::string& scheme, const std::string& host, uint16_t port,
                          size_t* position) {
    StudyURLData parsed;
    int64_t pos = 0;
    if (!ReadViewerServer(text, parsed, pos) || parsed.scheme.empty() || parsed.serverName.empty()) return false;
    // Set before the server is compared, so the caller also gets it when the URL names another
    // server. It stays untouched when the URL could not be read, and is the text's length when
    // nothing follows the server.
    if (position) *position = pos < 0 ? text.size() : static_cast<size_t>(pos);
    if (host.empty()) return true;
    // The cast brings a port stored as negative back to its real number, -15536 to 50000.
    return parsed.scheme == scheme && parsed.serverName == host && uint16_t(parsed.serverPort) == port;
}

std::string ParseViewerURL(std::string_view text, StudyURLData& request) {
    int64_t pos = 0;
    // A host with control characters, or a port that is not one, names no
    // server: the URL is refused as one without a command.
    if (!ReadViewerServer(text, request, pos)) return {};
    const std::string command(Piece(text, "?", pos));
    // Any other command word returns before the query is read: request then holds the server, and
    // its study UIDs are unchanged.
    if (!EqualNoCase(command, "appendStudy") && !EqualNoCase(command, "openStudy")) return command;
    while (pos >= 0) {
        const std::string_view item = Piece(text, "&", pos);
        int64_t itemPos = 0;
        char keyEnded = 0;
        const std::string_view key = Piece(item, "=", itemPos, &keyEnded);
        // The "=" test has to come before the substr below, because only after a key ended by "="
        // does itemPos stand at the start of a value. A bare "cStudy" is skipped.
        if (key.empty() || keyEnded != '=' || !EqualNoCase(key, "cStudy")) continue;
        const std::string_view value = item.substr(static_cast<size_t>(itemPos));
        if (value.empty()) continue;
        // UIDs already in request are kept and added to. "cStudy=1.2&cStudy=3.4" gives "1.2;3.4",
        // the form SplitStudyList takes apart.
        if (!request.studyUids.empty()) request.studyUids += ';';
        request.studyUids += value;
    }
    return command;
}

namespace {

// Gives null both for a null argument and for an object of another type, so one test in each
// caller covers both.
template <class D>
D* As(ICommandData* data) {
    return dynamic_cast<D*>(data);
}

int OpenOrAppend(IStudySessionServices* services, ICommandData* data, bool append) {
    auto* request = As<StudyURLData>(data);
    if (!request) return 0;
    return (append ? services->AppendStudyFromURL(*request) : services->OpenStudyFromURL(*request)) ? 1 : 0;
}

int CloseStudies(IStudySessionServices* services, ICommandData* data) {
    // Tested before the argument: without a document there is nothing to close, and the command
    // counts as done even when its argument is of the wrong type.
    if (!services->HasCurrentDocument()) return 1;
    auto* list = As<StudyListData>(data);
    if (!list) return 0;
    // Each look-up holds the study list's lock only while it looks; closing
    // happens after it is released.
    for (const std::string& uid : SplitStudyList(list->studyUids))
        if (CDcvStudy* study = services->FindLoadedStudyByUid(uid)) services->CloseOneStudy(study);
    // Looked up only now, after the closings by UID. No study pointer is kept across a
    // CloseOneStudy call, which matters when one study is named by both its UID and its accession
    // number.
    for (const std::string& accession : SplitStudyList(list->accessionNumbers))
        if (CDcvStudy* study = services->FindLoadedStudyByAccession(accession)) services->CloseOneStudy(study);
    // Also 1 when no item matched a loaded study.
    return 1;
}

int RunViewerURL(ITQCom& registry, ICommandData* data) {
    auto* text = As<strCommandData>(data);
    if (!text) return 0;
    CommandDataPtr request(new StudyURLData());
    const std::string command = ParseViewerURL(text->text, static_cast<StudyURLData&>(*request));
    // The word from the URL is only compared, without regard to case, and replaced by a fixed
    // name, so a URL can start just these two commands. The empty word of a refused URL ends in 0
    // here too.
    const char* name = EqualNoCase(command, "appendStudy") ? "AppendStudy"
                       : EqualNoCase(command, "openStudy") ? "OpenStudy"
                                                           : nullptr;
    if (!name) return 0;
    ICommand* target = registry.FindByName(name);
    return target ? target->Run(request.Get()) : 0;
}

}  // namespace

void InstallStudySessionCommands(ITQCom& registry, IStudySessionServices* services) {
    if (!services) {
        for (int32_t id : {kCommandLogin, kCommandOpenStudy, kCommandAppendStudy, kCommandCloseStudy, kCommandParseURL,
                           kCommandPutReportIntoCell})
            SetCommandBody(registry, id, nullptr);
        return;
    }
    SetCommandBody(registry, kCommandLogin, [services](ICommandData* data) {
        auto* login = As<LoginURLData>(data);
        if (!login) return 0;
        return services->LoginFromURL(login->scheme, login->serverName, login->serverPort, login->userName,
                                      login->sessionId, login->password)
                   ? 1
                   : 0;
    });
    SetCommandBody(registry, kCommandOpenStudy, [services](ICommandData* data) { return OpenOrAppend(services, data, false); });
    SetCommandBody(registry, kCommandAppendStudy, [services](ICommandData* data) { return OpenOrAppend(services, data, true); });
    SetCommandBody(registry, kCommandCloseStudy, [services](ICommandData* data) { return CloseStudies(services, data); });
    // Captures the registry instead of the services: the study is opened through whatever body the
    // open or append command has at that moment.
    SetCommandBody(registry, kCommandParseURL, [&registry](ICommandData* data) { return RunViewerURL(registry, data); });
    SetCommandBody(registry, kCommandPutReportIntoCell, [services](ICommandData* data) {
        auto* request = As<WindowCommandData>(data);
        return request ? services->PlaceReportLink(request->window, request->text) : 0;
    });
}

namespace {

constexpr int kModalityMammography = 29;
// Zoom mode bits of a tile: alignment on, its position (bits 3-6).
constexpr int kAligned = 0x4, kAlignShift = 3, kAlignBits = 0x78;
// The image transform code of "no position".
constexpr int kNoPosition = 10;

}  // namespace

int SmartFitFlags(const IViewModeServices::SShownImage& shown) {
    int flags = 0;
    // Both values hold the alignment bit 4 and a position in bits 3 to 6: 308 is 256 + 6 * 8 + 4,
    // position 6, and 276 is 256 + 2 * 8 + 4, position 2. Other lateralities keep 0.
    if (shown.modality == kModalityMammography) {
        // Fit region 2 (the detected region), aligned left or right centre.
        if (shown.laterality == 0) flags = 308;
        else if (shown.laterality == 1) flags = 276;
    }
    // Orientation codes from outside (a stored state) are table indexes.
    const int tile = shown.tileOrientation & 7, image = shown.imageOrientation & 7;
    const int transform = CombineImageTransformsReverse(tile, image);
    const int position = (flags & kAligned) ? (flags & kAlignBits) >> kAlignShift : kNoPosition;
    const int mapped = CombineImageTransform(position, transform);
    // Without a position, or with one too large for the four position bits, the flags stay as they
    // were. Position 16, for example, would set 0x80, which lies outside kAlignBits.
    if (mapped == kNoPosition || mapped < 0 || mapped > 15) return flags;
    // The old position must be cleared first, as a plain OR would mix the two. Position 6 turned
    // into 2 takes 308 to 260, then to 276.
    return (flags & ~kAlignBits) | (mapped << kAlignShift) | kAligned;
}

// With 4 pages and page 1 shown first, a step of -3 gives 0 and a step of 5 gives 3. Set directly,
// -1 gives 3, because only a step is held at 0 from below.
int VirtualMonitorPage(int argument, bool step, int firstShown, int pageCount) {
    if (pageCount <= 0) return 0;
    // Added in 64 bits, since firstShown plus a large argument could overflow an int.
    int64_t wanted = step ? std::max<int64_t>(0, int64_t{firstShown} + argument) : int64_t{argument};
    // A negative index read as unsigned is past the end: the last page.
    if (wanted < 0 || wanted >= pageCount) wanted = pageCount - 1;
    return static_cast<int>(wanted);
}

namespace {

// Uninstalling walks this list. A command given a body below but left out here would keep a lambda
// with the old services pointer.
const int32_t kViewModeCommands[] = {kCommandSmartFit, kCommandSetVisibleVirtualHP, kCommandStepVisibleVirtualHP,
                                     kCommandSetVisibleVirtualMonitor, kCommandStepVisibleVirtualMonitor,
                                     kCommandSetPermanentRecordSel, kCommandSetCineReverse};

bool IntValue(ICommandData* data, int32_t& value) {
    auto* d = dynamic_cast<CCD_Data<int32_t>*>(data);
    if (!d) return false;
    value = d->value;
    return true;
}

int ShowMonitor(IViewModeServices* services, ICommandData* data, bool step) {
    int32_t argument = 0;
    int first = 0, count = 0;
    // The result is 0 whether or not a page was shown, so callers learn nothing from it.
    if (!IntValue(data, argument) || !services->GetVirtualMonitor(first, count)) return 0;
    services->ShowVirtualMonitor(VirtualMonitorPage(argument, step, first, count));
    return 0;
}

}  // namespace

void InstallViewModeCommands(ITQCom& registry, IViewModeServices* services) {
    if (!services) {
        for (int32_t id : kViewModeCommands) SetCommandBody(registry, id, nullptr);
        return;
    }
    SetCommandBody(registry, kCommandSmartFit, [services](ICommandData*) {
        IViewModeServices::SShownImage shown;
        if (services->GetShownImage(shown)) services->SetZoomFlags(SmartFitFlags(shown), 1.0, 1.0);
        return 0;
    });
    SetCommandBody(registry, kCommandSetVisibleVirtualHP, [services](ICommandData* data) {
        int32_t index = 0;
        if (IntValue(data, index)) services->SetActiveVirtualHP(index);
        return 0;
    });
    SetCommandBody(registry, kCommandStepVisibleVirtualHP, [services](ICommandData* data) {
        int32_t step = 0;
        // Held in 32 bits: the protocol wraps the sum around its count.
        if (IntValue(data, step))
            services->SetActiveVirtualHP(static_cast<int>(
                std::clamp<int64_t>(int64_t{services->GetActiveVirtualHP()} + step, INT32_MIN, INT32_MAX)));
        return 0;
    });
    SetCommandBody(registry, kCommandSetVisibleVirtualMonitor,
                   [services](ICommandData* data) { return ShowMonitor(services, data, false); });
    SetCommandBody(registry, kCommandStepVisibleVirtualMonitor,
                   [services](ICommandData* data) { return ShowMonitor(services, data, true); });
    SetCommandBody(registry, kCommandSetCineReverse, [services](ICommandData* data) {
        int32_t argument = 0;
        bool reverse = false;
        if (!IntValue(data, argument) || !services->GetCineReverse(reverse)) return 0;
        const bool wanted = SwitchRule(argument, reverse);
        // Asking for the direction already set makes no call to the services.
        if (wanted != reverse) services->SetCineReverse(wanted);
        return 0;
    });
    // Kept for its name and argument; it has no effect.
    SetCommandBody(registry, kCommandSetPermanentRecordSel, [](ICommandData*) { return 0; });
}
