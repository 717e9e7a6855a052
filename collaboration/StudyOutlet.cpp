/*
 * Carries the opening, arranging and closing of studies between the viewers of a session. For
 * sending, a launch text is cut down to a descriptor, and study order, image details and grid
 * layout travel as compressed binary commands; OnReceive sorts the same commands out to their
 * handlers. A peer's open is filtered, checked against this viewer's archive, written to a
 * temporary file and opened from there. If the document is not finished when the open returns, the
 * connection is held, or the playback paused, until DocumentFinished lets it go on. The opening
 * and closing flags keep SendOpen and SendClose from telling a peer's own action back.
 */
#include "collaboration/StudyOutlet.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <map>
#include <set>
#include <vector>

#include "collaboration/AppOutlet.h"
#include "collaboration/CollabSession.h"
#include "collaboration/PayloadCodec.h"
#include "collaboration/SessionOutlets.h"
#include "collaboration/StudyState.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "documents/DicomDoc.h"
#include "layout/GridCell.h"
#include "layout/GridCollection.h"
#include "layout/ImageCellPanel.h"
#include "viewport/ImagePanel.h"
#include "documents/LaunchText.h"
#include "settings/TextHelpers.h"
#include "stream/CollabConnection.h"

namespace {

// These lines stand ahead of the study blocks and are written in this order, whatever order the
// launch text had.
constexpr std::array<const char*, 7> kHeaderKeys = {"Compression", "Host",        "FrameRequest", "DocumentRequest",
                                                    "ThisURL",     "OpenInfoURL", "MultiPart"};

// The keys a member takes from a descriptor; anything else a peer writes
// (report addresses, rights, a session) is not its to give.
constexpr std::array<const char*, 17> kTakenKeys = {
    "Compression", "Host",     "FrameRequest", "DocumentRequest", "ThisURL",        "OpenInfoURL",
    "MultiPart",   "Modality", "OrderNr",      "Packed",          "MainStudy",      "StudyURL",
    "PackedNo",    "SourceStudyURL", "SourcePackedNo", "isCollabServer", "Local"};

// The keys whose values are addresses a member's requests go to.
constexpr std::array<const char*, 7> kAddressKeys = {"Host",        "ThisURL",  "OpenInfoURL",   "DocumentRequest",
                                                     "StudyURL",    "Packed",   "SourceStudyURL"};

template <size_t N>
bool OneOf(const std::array<const char*, N>& keys, std::string_view key) {
    // Comparing a string_view with the pointer compares the characters, not the addresses. Case
    // counts, so "host" is not "Host".
    return std::any_of(keys.begin(), keys.end(), [&](const char* k) { return key == k; });
}

void Line(std::string& out, std::string_view key, const std::string& value) {
    // An empty value writes no line at all. Otherwise key "OrderNr" with value "2" becomes "#
    // OrderNr: 2" and a CR LF.
    if (value.empty()) return;
    out += "# ";
    out += key;
    out += ": ";
    out += value;
    out += "\r\n";
}

// The host of an address: after the first "//" up to the next ':' or '/'.
std::string AddressHost(const std::string& address) {
    const size_t at = address.find("//");
    // The empty result for a text without "//" cannot match a collaboration server, as
    // WriteOpenDescriptor compares just with a host that is not empty.
    if (at == std::string::npos) return {};
    const size_t from = at + 2;
    const size_t end = address.find_first_of(":/", from);
    return address.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::string Lower(std::string text) {
    // tolower is defined for unsigned char values and EOF, so a char that may be negative is cast
    // first.
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool IsDefaultPort(const std::string& scheme, uint16_t port) {
    return (scheme == "http" && port == 80) || (scheme == "https" && port == 443);
}

// A study address moved to the relay's host (the archive behind it is
// reached there); the scheme follows the archive's where both use their
// scheme's default port.
std::string MoveToHost(const std::string& value, const std::string& host, const SStudyArchive& archive) {
    const std::string address = Trimmed(value);
    // The caller has already made sure that the trimmed value contains "://". Without it, sep + 3
    // would wrap around and cut the text in the wrong place.
    const size_t sep = address.find("://");
    std::string scheme = address.substr(0, sep);
    const std::string rest = address.substr(sep + 3);
    bool dropPort = false;
    if (scheme != archive.scheme) {
        const size_t slash = rest.find('/');
        const std::string authority = rest.substr(0, slash);
        const size_t colon = authority.find(':');
        // A missing port means the scheme's default. One that does not read becomes -1, which
        // fails the test below and leaves the scheme alone.
        int64_t port = scheme == "http" ? 80 : 443;
        if (colon != std::string::npos && !ParseBoundedDecimal(authority.substr(colon + 1), 0, 65535, port)) port = -1;
        // With an https archive on 443, an http address on port 80 or without a port becomes
        // https. One on port 8080 keeps both its scheme and its port, and just the host changes.
        if (port >= 0 && IsDefaultPort(scheme, uint16_t(port)) && IsDefaultPort(archive.scheme, archive.port)) {
            scheme = archive.scheme;
            dropPort = true;
        }
    }
    // When the scheme changed, an explicit old port such as ":80" is skipped along with the host,
    // because it would be wrong under the new scheme. Otherwise the remainder starts at the colon
    // and the port is kept.
    const size_t hostEnd = dropPort ? rest.find('/') : rest.find_first_of(":/");
    const std::string remainder = hostEnd == std::string::npos ? std::string() : rest.substr(hostEnd);
    return scheme + "://" + host + remainder;
}

// Why an address of the launch text is not one of `archive`; empty when it is.
std::string AddressProblem(const std::string& key, const std::string& value, const SStudyArchive& archive) {
    if (value.find("://") == std::string::npos) {
        // A path on the archive's host; "//host/…" would name another host.
        const bool studyKey = key == "Host" || key == "StudyURL" || key == "Packed" || key == "SourceStudyURL";
        // The Host and study keys need a complete address; the remaining keys may also be a path
        // with a single leading slash. The value must not be empty here, which the caller's loop
        // sees to.
        if (!studyKey && value.front() == '/' && value.compare(0, 2, "//") != 0) return {};
        return key + " \"" + value + "\"";
    }
    SUrlParts parts;
    // Scheme, host and port must all agree, so the right host on another port is refused too.
    // Upper and lower case in the host make no difference.
    if (!SplitUrl(value, parts) || parts.scheme != Lower(archive.scheme) || Lower(parts.host) != Lower(archive.host) ||
        parts.port != archive.port)
        return key + " \"" + value + "\"";
    return {};
}

std::vector<std::string> Words(std::string_view text) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        const size_t from = i;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        // Runs of white space and blanks at either end yield no empty words, so the size of the
        // result is the true word count.
        if (i > from) words.emplace_back(text.substr(from, i - from));
    }
    return words;
}

}  // namespace

bool WriteNewPrivateFile(std::string& pathTemplate, std::string_view bytes) {
    // mkstemp replaces the six X at the template's end in the string's own buffer, so after
    // success the caller's pathTemplate names the file that was made.
    const int fd = mkstemp(pathTemplate.data());
    if (fd < 0) return false;
    // The file is limited to its owner before the first byte goes in, as the text can contain a
    // session id.
    fchmod(fd, 0600);
    bool written = true;
    // write may take fewer bytes than it was offered, so the loop goes on from where the last call
    // stopped. A result of 0 or less counts as a failure.
    for (size_t done = 0; done < bytes.size() && written;) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) written = false;
        else done += size_t(n);
    }
    // close can report an error of an earlier write, so it counts as well. A file that failed is
    // removed, and no partly written text stays behind.
    if (close(fd) != 0) written = false;
    if (!written) unlink(pathTemplate.c_str());
    return written;
}

std::string WriteOpenDescriptor(const std::string& launchText, bool capturing, const std::string& collabServerHost) {
    const CLaunchText text(launchText);
    const auto& lines = text.Lines();
    std::string out;
    // This line goes into a recording but not to live peers, and ReadOpenDescriptor drops it in
    // either case.
    if (capturing) Line(out, "Local", text.Value("Local"));
    int start = 0;
    for (const char* key : kHeaderKeys) {
        const int at = text.Find(key);
        if (at == CLaunchText::kNone) continue;
        Line(out, key, lines[size_t(at)].value);
        // The study blocks are looked for after the MultiPart line. Without such a line the search
        // starts at the top of the text.
        if (std::string_view(key) == "MultiPart") start = at + 1;
    }
    // Each member reads the archive with its own session: none is written.
    for (int from = start;;) {
        // Each pass handles one study block, which runs up to and including its PackedNo line. The
        // loop ends when no address is left from here on.
        std::string address = text.Value("StudyURL", from);
        if (address.empty()) address = text.Value("Packed", from);
        if (address.empty()) break;
        const int packedNo = text.Find("PackedNo", from);
        // The end is one past the PackedNo line: with that line at index 7, the keys are sought up
        // to 8, and the next block starts at 8.
        const int to = packedNo == CLaunchText::kNone ? -1 : packedNo + 1;
        // The mark tells the receiver that the address names the collaboration server, so that it
        // puts its own name for that server in place of the host.
        if (!capturing && !collabServerHost.empty() && AddressHost(address) == collabServerHost)
            out += "# isCollabServer: true\r\n";
        // Modality, OrderNr and MainStudy in the order the block has them.
        std::vector<std::pair<int, const char*>> keyed;
        for (const char* key : {"Modality", "OrderNr", "MainStudy"})
            if (const int at = text.Find(key, from, to); at != CLaunchText::kNone) keyed.emplace_back(at, key);
        // The pairs sort by line index first, which brings back the order the block had.
        std::sort(keyed.begin(), keyed.end());
        bool packedWritten = false;
        auto writeAddress = [&] {
            out += "# Packed: " + address + "\r\n";
            packedWritten = true;
        };
        for (const auto& [at, key] : keyed) {
            // Packed has to stand before MainStudy. In a block without MainStudy it is written
            // after the other keys instead.
            if (std::string_view(key) == "MainStudy" && !packedWritten) writeAddress();
            Line(out, key, lines[size_t(at)].value);
        }
        if (!packedWritten) writeAddress();
        // The same address goes out under both keys, so a block that had just one of them still
        // leaves with both.
        out += "# StudyURL: " + address + "\r\n";
        const int source = text.Find("SourceStudyURL", from);
        const int sourcePart = text.Find("SourcePackedNo", from);
        // The two searches above have no end bound and may hit a line of a later study. Such a
        // line lies behind this block's PackedNo and is turned down here.
        const auto before = [&](int at) { return packedNo == CLaunchText::kNone || at < packedNo; };
        if (source != CLaunchText::kNone && !lines[size_t(source)].value.empty() && before(source)) {
            Line(out, "SourceStudyURL", lines[size_t(source)].value);
            if (sourcePart != CLaunchText::kNone && before(sourcePart))
                Line(out, "SourcePackedNo", lines[size_t(sourcePart)].value);
        }
        // A block without PackedNo has no known end, so it is taken as the last one.
        if (packedNo == CLaunchText::kNone) break;
        Line(out, "PackedNo", lines[size_t(packedNo)].value);
        from = packedNo + 1;
    }
    return out;
}

bool ReadOpenDescriptor(std::string_view descriptor, const std::string& collabServerHost, const SStudyArchive& archive,
                        const std::string& sessionId, const std::string& userName, SOpenDescriptorRead& out,
                        std::string& refusal) {
    // Nothing of an earlier read may remain. The refusal text is set just where the function
    // returns false.
    out = {};
    const CLaunchText text{std::string(descriptor)};
    const bool collabServer =
        !collabServerHost.empty() && descriptor.find("# isCollabServer: true") != std::string_view::npos;
    std::string launch;
    for (const CLaunchText::SLine& line : text.Lines()) {
        if (line.raw.rfind("# VXServer: ", 0) == 0 || line.raw.rfind("# VXStudy: ", 0) == 0) {
            // The "#" and the key count as two of the four words, so the line needs at least two
            // values behind the key to mark a bookmark's form.
            if (line.raw.rfind("# VXStudy: ", 0) == 0 && Words(line.raw).size() >= 4) out.bookmarkForm = true;
            continue;
        }
        if (!line.keyLine || !OneOf(kTakenKeys, line.key)) continue;
        if (line.key == "Local") continue;  // where the archive is reached is this viewer's own knowledge
        std::string value = line.value;
        if (collabServer && (line.key == "Host" || line.key == "Packed" || line.key == "StudyURL") && !value.empty()) {
            // A value without "://" has no host that could be exchanged, so the line is left out
            // instead of being passed on as it is.
            if (Trimmed(value).find("://") == std::string::npos) continue;
            value = MoveToHost(value, collabServerHost, archive);
        }
        launch += "# " + line.key + ": " + value + "\r\n";
    }
    // This returns true with an empty launchText, so a caller has to look at bookmarkForm before
    // it uses the text.
    if (out.bookmarkForm) return true;
    // Only addresses of the archive this viewer is signed in to are asked,
    // and only with this viewer's own session.
    const CLaunchText built(launch);
    for (const CLaunchText::SLine& line : built.Lines()) {
        if (!line.keyLine || line.value.empty() || !OneOf(kAddressKeys, line.key)) continue;
        if (std::string problem = AddressProblem(line.key, line.value, archive); !problem.empty()) {
            refusal = problem;
            return false;
        }
    }
    // SessionID and UserName are not among the taken keys, so these lines can come from the
    // arguments alone. They are added once every address has passed.
    if (!sessionId.empty()) launch += "# SessionID: " + sessionId + "\r\n";
    if (!userName.empty()) launch += "# UserName: " + userName + "\r\n";
    out.launchText = std::move(launch);
    return true;
}

// ------------------------------------------------------------------ outlet

void CStudyOutlet::OnReceive(const uint8_t* body, uint32_t length, int sender) {
    std::string_view cursor(reinterpret_cast<const char*>(body), length);
    {
        // The binary commands: the word field, its NUL, then the data.
        std::string_view rest = cursor;
        std::string word;
        if (ReadTextField(rest, word)) {
            std::string data;
            if (word == "thumbnails") {
                // A binary command returns even when its data does not decode; its bytes must not
                // be read as a text command.
                if (DecodedData(rest, 1, data)) OnThumbnails(data);
                return;
            }
            if (word == "dcvimagedetails") {
                if (DecodedData(rest, 2, data)) OnImageDetails(data);
                return;
            }
            if (word == "gridlayout") {
                if (DecodedData(rest, 1, data)) OnGridLayout(data);
                return;
            }
        }
    }
    // A text command ends at its zero.
    if (const size_t zero = cursor.find('\0'); zero != std::string_view::npos) cursor = cursor.substr(0, zero);
    std::string word;
    if (!ReadTextField(cursor, word)) return;
    if (word == "open") OnOpen(cursor, sender);
    else if (word == "close") OnClose();
    else if (word == "closesecurity") OnCloseSecurity();
    // "groupdetails", "unsavedautops" and "unsavedregps" are not taken
    // (this viewer's series groups have no details flag, and unsaved states
    // come only from a bookmark's recording); "openerror", "groupstate" and
    // "globalannotations" mean nothing. Any other word is ignored.
}

void CStudyOutlet::SendOpen(bool markOwn) {
    // While a peer's open is running, the document it brings up could lead back here, and the open
    // would return to where it came from.
    if (opening || !m_host || !Connection()) return;
    if (!GetSendFlags()) return;
    std::string launch;
    if (!m_host->CurrentLaunchText(launch)) return;
    CAppOutlet& app = m_session.App();
    const std::string descriptor = WriteOpenDescriptor(launch, Connection()->Capturing(), app.collabServerHost);
    // Two text fields in a row, the word and the descriptor, which is how OnReceive and then
    // OnOpen read them.
    SendText(FieldText("open") + FieldText(descriptor), nullptr, 0);
    if (markOwn) app.openerPeerId = app.myPeerId;
}

void CStudyOutlet::SendClose() {
    CCollabConnection* connection = Connection();
    if (!connection) return;
    // The close a peer asked for is not told back.
    if (closing && !connection->Playing()) return;
    const bool batch = !connection->Capturing();
    if (batch) connection->BeginBatch();
    SendText(FieldText("close"), nullptr, 0);
    if (batch) connection->EndBatch(nullptr);
}

void CStudyOutlet::SendCloseSecurity() { SendTextToSession(FieldText("closesecurity")); }

void CStudyOutlet::DocumentFinished() {
    // The document can finish before OpenLaunchFile returns. OnOpen learns of it through this flag
    // and then neither pauses nor holds, since no later call would lift that.
    if (opening || m_openingForPlayback) {
        m_finishedWhileOpening = true;
        return;
    }
    CCollabConnection* connection = Connection();
    if (connection && connection->Playing()) {
        // A recording waited for the study it opened: it goes on.
        connection->ReleaseHeld();
        connection->ContinueStreamPlayback();
        return;
    }
    // The holder's finished study in its arrangement to the members.
    SendStudyState();
    // Just a hold that OnOpen set is lifted here; a document the reader opened leaves the queue as
    // it is.
    if (!m_holdingForOpen || !connection) return;
    // Cleared before the queue runs, because a queued open can set a new hold, which must not be
    // wiped out afterwards.
    m_holdingForOpen = false;
    connection->ReleaseHeld();
    connection->ProcessQueue();
}

void CStudyOutlet::OnOpen(std::string_view cursor, int sender) {
    std::string descriptor;
    if (!ReadTextField(cursor, descriptor) || !m_host) return;
    CCollabConnection& connection = *Connection();
    CAppOutlet& app = m_session.App();
    SOpenDescriptorRead read;
    std::string refusal;
    // Session id and user name come from this viewer's host, not from the peer, and both end up in
    // the launch text.
    if (!ReadOpenDescriptor(descriptor, app.collabServerHost, m_host->Archive(), m_host->SessionId(),
                            m_host->UserName(), read, refusal)) {
        m_host->Log("Collaboration: open refused, not on this viewer's archive: " + refusal);
        ShowMessage("A study of another archive was not opened (" + refusal +
                    "). Only studies of the archive you are signed in to open here.");
        return;
    }
    if (read.bookmarkForm) {
        // A bookmark's studies are named by UID for a download of this
        // viewer's own; only a bookmark played back here brings them.
        m_host->Log("Collaboration: a bookmark's open from a peer is not taken");
        return;
    }
    std::string path = m_host->TempFolder();
    if (path.empty()) return;
    if (path.back() != '/') path += '/';
    path += "qvsXXXXXX";
    // From here on path holds the name of the file that was really made, which the open and the
    // unlink below both use.
    if (!WriteNewPrivateFile(path, read.launchText)) return;
    const bool playing = connection.Playing();
    // Opening a study may first close the shown one, so both flags are set and neither step is
    // told back. In a playback they stay 0 and m_openingForPlayback marks the open instead.
    if (!playing) opening = closing = 1;
    else m_openingForPlayback = true;
    // Reset before the open, since DocumentFinished may set it from within the call.
    m_finishedWhileOpening = false;
    const bool opened = m_host->OpenLaunchFile(path);
    opening = closing = 0;
    m_openingForPlayback = false;
    if (opened) {
        // What follows the open (the study's arrangement, the end of an
        // initial state) waits for the study to be there.
        if (playing) {
            if (!m_finishedWhileOpening) connection.PausePlayback();
        } else {
            m_host->MarkOpenedFromPeer(true);
            if (!m_finishedWhileOpening) {
                connection.SetHolding(true);
                m_holdingForOpen = true;
            }
        }
    } else if (playing) {
        // What follows in the recording belongs to the study that did not open, so the playback
        // ends.
        connection.StopPlayback();
    }
    app.openerPeerId = sender;
    // The file contains this viewer's session id and is removed whether or not the open worked.
    // The host therefore has to be done with it when OpenLaunchFile returns.
    unlink(path.c_str());
}

void CStudyOutlet::OnClose() {
    // CloseDocument may lead to SendClose, which stays silent outside a playback while this is
    // set.
    closing = 1;
    CCollabConnection* connection = Connection();
    const bool playing = connection && connection->Playing();
    if (m_host) {
        // This is asked before CloseDocument, as afterwards there would be no shown document to
        // mark. A close that comes from a recording is not marked as a peer's.
        if (m_host->DocumentShown() && !playing) m_host->MarkClosedByPeer();
        m_host->CloseDocument();
    }
    closing = 0;
    // Called after the flag is down, so what the callback does no longer counts as a peer's close.
    if (playing && onPlaybackClose) onPlaybackClose();
}

void CStudyOutlet::OnCloseSecurity() {
    if (!m_host) return;
    CCollabConnection* connection = Connection();
    const bool playing = connection && connection->Playing();
    const bool shown = m_host->DocumentShown();
    // Two cases go on: the shown study came from a peer, or nothing is shown yet while a live
    // peer's open is still running. A study the reader opened stays.
    if (!((shown && m_host->OpenedFromPeer()) || (!shown && opening && !playing))) return;
    OnClose();
    // The document is closed first and the session dropped after it, and that just when the
    // connection is up.
    if (connection && connection->State() == CQVConnection::kConnected) m_session.App().DropSession(0);
}

// ------------------------------------------------------------------ arrangement

bool CStudyOutlet::DecodedData(std::string_view rest, size_t least, std::string& out) {
    // least counts the NUL after the word, so 1 accepts a bare NUL and 2 asks for at least one
    // byte behind it. As it is not 0, front() has a byte to read.
    if (rest.size() < least || rest.front() != '\0') return false;
    rest.remove_prefix(1);
    CCollabByteBuffer decoded;
    if (!DecompressPayload(reinterpret_cast<const uint8_t*>(rest.data()), uint32_t(rest.size()), decoded)) return false;
    out.assign(reinterpret_cast<const char*>(decoded.Data()), decoded.Length());
    return true;
}

void CStudyOutlet::SendCoded(const char* word, const std::string& data) {
    // The flags are both the permission and the frame's addressing: 0 means nothing may be sent,
    // another value goes on to SendFrame.
    const int flags = GetSendFlags();
    if (!flags) return;
    CCollabByteBuffer coded;
    if (!CompressPayload(reinterpret_cast<const uint8_t*>(data.data()), uint32_t(data.size()), coded)) return;
    std::string body = FieldText(word);
    // This NUL parts the word from the coded bytes; DecodedData checks for it and strips it.
    body.push_back('\0');
    body.append(reinterpret_cast<const char*>(coded.Data()), coded.Length());
    SendFrame(flags, reinterpret_cast<const uint8_t*>(body.data()), int(body.size()), nullptr, 0);
}

void CStudyOutlet::Batched(const std::function<void()>& sends) {
    CCollabConnection* connection = Connection();
    if (!connection) return;
    // Read once, so the end matches the begin whatever the sends do. Batches can nest:
    // SendStudyStructureAndActiveImage runs SendStudyStructure, which opens its own inside the
    // first.
    const bool batch = !connection->Capturing();
    if (batch) connection->BeginBatch();
    sends();
    if (batch) connection->EndBatch(nullptr);
}

void CStudyOutlet::SendThumbnails() {
    if (!GetSendFlags()) return;
    // Unlike the two senders below, this one also goes out without a document, and then passes
    // null to StudyOrderOf.
    CDicomDoc* document = m_host ? m_host->CurrentDocument() : nullptr;
    SendCoded("thumbnails", WriteStudyOrderRecord(StudyOrderOf(document)));
}

void CStudyOutlet::SendImageDetails() {
    if (!GetSendFlags() || !m_host) return;
    CDicomDoc* document = m_host->CurrentDocument();
    if (!document) return;
    const std::string record = WriteImageDetails(document);
    // With nothing to tell, no command is sent at all.
    if (record.empty()) return;
    SendCoded("dcvimagedetails", record);
}

void CStudyOutlet::SendGridLayout() {
    if (!GetSendFlags() || !m_host) return;
    CGridCollection* grid = m_host->Grid();
    if (!grid) return;
    std::string text;
    grid->GetLayoutText(text, 1);
    text.push_back('\0');  // the text travels with its terminating NUL
    SendCoded("gridlayout", text);
}

void CStudyOutlet::SendStudyStructure() {
    Batched([this] {
        SendThumbnails();
        SendImageDetails();
    });
}

void CStudyOutlet::SendStudyState() {
    Batched([this] {
        SendThumbnails();
        SendImageDetails();
        SendGridLayout();
    });
}

void CStudyOutlet::SendStudyStructureAndActiveImage() {
    Batched([this] {
        SendStudyStructure();
        m_session.Feature().SendActiveImage();
    });
}

namespace {
struct SNoCaseLess {
    // Both containers below use this order, so ids that differ just in case count as the same
    // image in either of them.
    bool operator()(const std::string& a, const std::string& b) const { return CompareImageIdNoCase(a, b) < 0; }
};
}  // namespace

bool CStudyOutlet::OnThumbnails(std::string_view data) {
    CDicomDoc* document = m_host ? m_host->CurrentDocument() : nullptr;
    CListStudyImg list;
    list.Fill(document);
    std::vector<SStudyOrderStudy> order;
    bool applied = false;
    {
        const CSortedStudyImages index(list);
        // An empty key names no image and is taken (a study without groups).
        // The figure texts name their images by object name.
        std::set<std::string, SNoCaseLess> objects;
        ForEachDocumentImage(document, [&](CDcvImage* image) { objects.insert(image->GetObjectName()); });
        std::string unknown;
        // Keeps the first name that was not found, which is all the log line needs, and hands the
        // result through unchanged.
        const auto note = [&](std::string_view id, bool found) {
            if (!found && unknown.empty()) unknown.assign(id);
            return found;
        };
        const bool read = ReadStudyOrderRecord(
            data, [&](std::string_view id) { return note(id, id.empty() || index.Find(id) != nullptr); }, order,
            [&](std::string_view name) { return note(name, objects.count(std::string(name)) != 0); });
        // Past this test m_host is known to be set too, because the document came from it.
        if (!read || !document) {
            if (m_host)
                m_host->Log("Collaboration: a study order that does not read here was dropped" +
                            (unknown.empty() ? std::string() : " (no image \"" + unknown + "\" here)"));
            return false;
        }
        // The images the record names, found while the index holds them.
        // Two studies may hold objects of the same name (so images of the
        // same ID): an entry takes the first study of that ID that no
        // earlier entry took, and its groups' images are those of its study.
        std::multimap<std::string, CDcvImage*, SNoCaseLess> byId;
        ForEachDocumentImage(document, [&](CDcvImage* image) { byId.emplace(image->GetImageId(), image); });
        // Gives null for a null image and for an image whose group is not a CDcvGroup, so the
        // callers need no test of their own.
        const auto studyOf = [](CDcvImage* image) {
            auto* group = image ? dynamic_cast<CDcvGroup*>(image->GetGroup()) : nullptr;
            return group ? group->study : nullptr;
        };
        std::vector<SStudyOrderEntry> entries;
        std::set<CDcvStudy*> taken;
        for (const SStudyOrderStudy& study : order) {
            SStudyOrderEntry entry;
            const auto [from, to] = byId.equal_range(study.key);
            // If two studies both have an image "A" and the record has two entries with that key,
            // the first entry gets one study and the second passes over it and gets the other. An
            // empty key leaves the entry without an image.
            for (auto it = from; it != to && !study.key.empty(); ++it)
                if (!taken.count(studyOf(it->second))) {
                    entry.image = it->second;
                    break;
                }
            CDcvStudy* own = studyOf(entry.image);
            if (own) taken.insert(own);
            for (const SStudyOrderGroup& group : study.groups) {
                CDcvImage* found = nullptr;
                const auto [gFrom, gTo] = byId.equal_range(group.key);
                // When the entry found no study of its own, the first image with the group's key
                // is taken from whichever study has it.
                for (auto it = gFrom; it != gTo && !found; ++it)
                    if (!own || studyOf(it->second) == own) found = it->second;
                // An image that was not found is stored as null, so the list keeps one place for
                // each group of the record.
                entry.groups.push_back(found);
            }
            entries.push_back(std::move(entry));
        }
        // The cells are hung again only when something moved: a member
        // hangs its own load already, and the order that follows it is the
        // same as a rule.
        const auto arrangement = [document] {
            // Two of these lists are equal when the same groups stand in the same order with the
            // same number of images.
            std::vector<std::pair<const void*, int32_t>> out;
            for (CDcvStudy* study : document->Studies())
                for (CDcvGroup* group : study->Groups()) out.emplace_back(group, group->GetImageCount());
            return out;
        };
        const auto before = arrangement();
        // The flag covers the rehanging as well as the reordering, as both are done on a peer's
        // behalf.
        applyingPeerState = 1;
        applied = document->ApplyStudyOrder(entries);
        if (arrangement() != before) m_host->StudyOrderApplied();
        applyingPeerState = 0;
    }
    m_host->Log("Collaboration: study order of " + std::to_string(order.size()) + " studies applied" +
                (applied ? "" : " in part"));
    // Just an order that was applied in full is passed on with this viewer's image details. For a
    // viewer without send flags both sends end at once.
    if (applied) SendStudyStructure();
    return applied;
}

void CStudyOutlet::OnImageDetails(std::string_view data) {
    CDicomDoc* document = m_host ? m_host->CurrentDocument() : nullptr;
    if (!document) return;
    ApplyImageDetails(document, data);
    // The shown cells are marked for redrawing whatever the details changed, as the result of
    // applying them is not looked at.
    if (CGridCollection* grid = m_host->Grid())
        grid->ForEachShownCell([](CGridCell& cell) { cell.InvalidateFrame(); });
}

void CStudyOutlet::OnGridLayout(std::string_view data) {
    CGridCollection* grid = m_host ? m_host->Grid() : nullptr;
    if (!grid) return;
    // The layout reader is bounded; a text without its NUL is read to its end.
    if (const size_t zero = data.find('\0'); zero != std::string_view::npos) data = data.substr(0, zero);
    // The document's series are hung into the layout as when the reader
    // picks one; the grid alone would keep its cells empty.
    applyingPeerState = 1;
    const bool applied = m_host->ApplyLayout(std::string(data));
    applyingPeerState = 0;
    if (!applied) return;
    grid->ForEachShownCell([](CGridCell& cell) {
        // A cell that is empty or shows something other than images gives null here and is passed
        // over.
        if (auto* content = dynamic_cast<CImageCellPanel*>(cell.GetContent())) {
            // The views are bound to the new arrangement before the panel is marked for redrawing.
            content->Panel().RebindViews(false);
            content->Panel().InvalidatePanel();
        }
    });
}
