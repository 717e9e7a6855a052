/*
 * Saves the open study's state as a bookmark file and brings it back by playing that file through
 * the collaboration connection. Saving captures the feature outlet's full state, puts the property
 * text in front and adds the file name to a list kept per archive and user in the registry store.
 * Restoring finds where the stream begins and hands the rest to the connection, whose callbacks
 * then drop the name and delete the file. A playback may end inside or after the call that started
 * it, so m_playing, m_inPlayback and m_playbackState carry the file between both cases. The dialog
 * lists, restores and deletes from rows built out of each file's head.
 */
#include "collaboration/SessionBookmarks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <system_error>

#include "collaboration/CollabSession.h"
#include "collaboration/SessionOutlets.h"
#include "collaboration/StudyOutlet.h"
#include "platform/Registry.h"
#include "resources/StringTable.h"
#include "settings/TextHelpers.h"

namespace fs = std::filesystem;

namespace {

// Column headings of the restore window; the ids after them are the messages shown when a save,
// restore or delete cannot go on.
constexpr int kStrPatientsName = 42259, kStrModality = 42260, kStrStudyDate = 42261, kStrBookmarked = 42157;
constexpr int kStrNoStudy = 41215, kStrPeersStudy = 41216, kStrNotSaved = 41219, kStrEmptyList = 41220,
              kStrSelectRestore = 41221, kStrSelectDelete = 41222;
// A property text longer than this is no bookmark's.
constexpr uint32_t kLargestPropertyText = 1u << 20;
// The largest recording a bookmark file may hand to the playback.
constexpr uintmax_t kLargestBookmarkFile = 512u << 20;

// The tags the "display" property carries, in their order.
constexpr std::pair<uint16_t, uint16_t> kDisplayTags[] = {
    {0x0010, 0x0010}, {0x0010, 0x0020}, {0x0010, 0x0030}, {0x0010, 0x0040},
    {0x0008, 0x0050}, {0x0008, 0x0020}, {0x0008, 0x0030}, {0x0008, 0x0060},
};

// The bytes are combined as unsigned values, lowest first, so the result depends neither on the
// machine's byte order nor on char being signed: 2C 01 00 00 gives 300.
uint32_t ReadU32(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// The cast matters: the character functions are undefined for negative values, which a plain char
// above 7F may have.
bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Hexadecimal digits at the cursor (at most 4 count; more make it fail).
bool ReadHex(std::string_view& cursor, uint16_t& out) {
    // On failure neither the cursor nor out changes. The limit is on the value, not the digits, so
    // leading zeros pass: "00010" reads as 0x0010, while "10000" fails.
    uint32_t value = 0;
    size_t n = 0;
    while (n < cursor.size() && IsHex(cursor[n])) {
        value = value * 16 + uint32_t(std::isdigit(static_cast<unsigned char>(cursor[n]))
                                          ? cursor[n] - '0'
                                          : std::tolower(static_cast<unsigned char>(cursor[n])) - 'a' + 10);
        // Testing after each digit keeps value at 0xFFFF or less before the next multiplication,
        // so the 32-bit sum cannot overflow.
        if (value > 0xFFFF) return false;
        ++n;
    }
    if (n == 0) return false;
    out = uint16_t(value);
    cursor.remove_prefix(n);
    return true;
}

bool ReadWholeFile(const fs::path& path, std::string& out, uintmax_t limit) {
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link. Type and
    // size are then asked of the open descriptor, so they describe the very file that is read.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uintmax_t(st.st_size) <= limit;
    if (ok) {
        out.assign(size_t(st.st_size), '\0');
        size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = read(fd, out.data() + done, out.size() - done);
            if (n <= 0) break;
            done += size_t(n);
        }
        // If the reading stops early, the text is cut to the bytes that arrived, so no zero
        // filling passes for file content.
        out.resize(done);
    }
    close(fd);
    return ok;
}

// The head of a file: its first 4 + n bytes, n as the file says (bounded).
bool ReadFileHead(const fs::path& path, BookmarkProperties& properties) {
    // Reads just the property text, so listing bookmarks does not load their recordings, which may
    // be large.
    std::ifstream in(path, std::ios::binary);
    char word[4];
    if (!in.read(word, 4)) return false;
    const uint32_t n = ReadU32(word);
    if (n == 0 || n > kLargestPropertyText) return false;
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    // The test for less than 4 must come before the subtraction, which is unsigned and would wrap
    // to a huge size.
    if (ec || size < 4 || n > size - 4) return false;
    std::string bytes(4 + size_t(n), '\0');
    // The length word goes back in front because ReadBookmarkHead expects the bytes from the
    // file's start.
    std::copy(word, word + 4, bytes.begin());
    if (!in.read(bytes.data() + 4, n)) return false;
    size_t streamAt = 0;
    return ReadBookmarkHead(bytes, properties, streamAt);
}

// When the file came to be (its birth, else its last change), UTC.
bool FileTime(const fs::path& path, std::tm& out) {
    struct statx sx {};
    time_t seconds = 0;
    if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &sx) == 0) {
        // statx succeeds even when the file system keeps no birth time; the returned mask tells
        // which fields were really filled in.
        if (sx.stx_mask & STATX_BTIME) seconds = time_t(sx.stx_btime.tv_sec);
        else if (sx.stx_mask & STATX_MTIME) seconds = time_t(sx.stx_mtime.tv_sec);
        else return false;
    } else {
        return false;
    }
    return gmtime_r(&seconds, &out) != nullptr;
}

}  // namespace

// ------------------------------------------------------------------ texts

std::string FormatTagText(uint16_t group, uint16_t element) {
    char text[32];
    // The width pads with spaces, not zeros: group 0x0010 and element 0x0020 give "(  10,   20)".
    // ParseTagText skips this padding.
    std::snprintf(text, sizeof text, "(%4x, %4x)", unsigned(group), unsigned(element));
    return text;
}

bool ParseTagText(std::string_view& cursor, uint16_t& group, uint16_t& element) {
    // The parsing runs on a copy, so the caller's cursor moves only when the whole tag was read.
    // The group may already be overwritten when false comes back.
    const size_t open = cursor.find('(');
    if (open == std::string_view::npos) return false;
    std::string_view at = cursor.substr(open + 1);
    while (!at.empty() && at.front() == ' ') at.remove_prefix(1);
    // "0x" is dropped only if a hexadecimal digit follows; otherwise the 0 is itself read as the
    // number.
    if (at.size() >= 2 && at[0] == '0' && (at[1] == 'x' || at[1] == 'X') && at.size() > 2 && IsHex(at[2]))
        at.remove_prefix(2);
    if (!ReadHex(at, group)) return false;
    while (!at.empty() && !IsHex(at.front()) && at.front() != ')') at.remove_prefix(1);
    if (at.size() >= 2 && at[0] == '0' && (at[1] == 'x' || at[1] == 'X') && at.size() > 2 && IsHex(at[2]))
        at.remove_prefix(2);
    if (!ReadHex(at, element)) return false;
    while (!at.empty() && at.front() == ' ') at.remove_prefix(1);
    if (at.empty() || at.front() != ')') return false;
    at.remove_prefix(1);
    cursor = at;
    return true;
}

// Each value is written with its length, so parentheses inside it cannot be taken for the next
// tag. Tag 0008,0060 with the value CT becomes "(   8,   60)2 CT".
std::string WriteDisplayText(const std::vector<SBookmarkTag>& tags) {
    std::string text;
    for (const SBookmarkTag& tag : tags) {
        text += FormatTagText(tag.group, tag.element);
        WriteTextField(text, tag.value);
    }
    return text;
}

// Stops at the first tag or value that does not read and returns those before it, so damaged text
// gives a shorter list rather than an error.
std::vector<SBookmarkTag> ReadDisplayText(std::string_view text) {
    std::vector<SBookmarkTag> tags;
    SBookmarkTag tag;
    while (ParseTagText(text, tag.group, tag.element)) {
        if (!ReadTextField(text, tag.value)) break;
        tags.push_back(tag);
    }
    return tags;
}

// Wraps fields in a field: the pair version and 0 gives the inner text "7 version1 0", which is 12
// characters long, so the result is "12 7 version1 0".
std::string WritePropertyText(const BookmarkProperties& properties) {
    std::string inner;
    for (const auto& [name, value] : properties) {
        WriteTextField(inner, name);
        WriteTextField(inner, value);
    }
    std::string text;
    WriteTextField(text, inner);
    return text;
}

// Returns false only when the outer field does not read. If a pair inside breaks off, the complete
// pairs before it are kept and the result is still true.
bool ReadPropertyText(std::string_view text, BookmarkProperties& out) {
    out.clear();
    std::string inner;
    if (!ReadTextField(text, inner)) return false;
    std::string_view cursor = inner;
    std::string name, value;
    while (!cursor.empty() && ReadTextField(cursor, name) && ReadTextField(cursor, value))
        out.emplace_back(name, value);
    return true;
}

// The first match wins. A caller cannot tell an absent name from one with an empty value.
std::string PropertyValue(const BookmarkProperties& properties, std::string_view name) {
    for (const auto& [key, value] : properties)
        if (key.size() == name.size() &&
            std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            }))
            return value;
    return {};
}

bool ReadBookmarkHead(std::string_view bytes, BookmarkProperties& properties, size_t& streamAt) {
    if (bytes.size() < 4) return false;
    const uint32_t n = ReadU32(bytes.data());
    if (n == 0 || n > bytes.size() - 4) return false;
    std::string_view text = bytes.substr(4, n);
    // The text ends at its NUL.
    if (const size_t zero = text.find('\0'); zero != std::string_view::npos) text = text.substr(0, zero);
    if (!ReadPropertyText(text, properties)) return false;
    // The stream's start follows from n, not from where the NUL stood: with n = 300 it begins at
    // byte 304, even if the text ended earlier.
    streamAt = 4 + size_t(n);
    return true;
}

// ------------------------------------------------------------------ list

CSessionBookmarkList::CSessionBookmarkList(CCollabSession& session, ISessionBookmarkHost& host, CRegistryStore& store,
                                           std::string registryKey, fs::path folder)
    : m_session(session), m_host(host), m_store(store), m_registryKey(std::move(registryKey)),
      m_folder(std::move(folder)) {
    // A recording played back closes the study it found (the played
    // bookmark's name goes) and ends with its initial state (its file goes).
    m_session.Study().onPlaybackClose = [this] { ForgetPlayedBookmark(); };
    m_session.Feature().onPlaybackEnd = [this] { PlaybackEnded(); };
}

// Both callbacks capture this, so they must be cleared before the list goes. The session therefore
// has to outlive the list.
CSessionBookmarkList::~CSessionBookmarkList() {
    m_session.Study().onPlaybackClose = nullptr;
    m_session.Feature().onPlaybackEnd = nullptr;
}

// Each archive gets its own key, and the user's name is the value name below it. An empty result
// means no archive, and loading and saving then leave the store alone.
std::string CSessionBookmarkList::RegistryKey() const {
    const std::string server = m_host.ServerKey();
    if (server.empty()) return {};
    return m_registryKey + "\\BookmarkFiles\\" + server;
}

void CSessionBookmarkList::LoadBookmarkNames() {
    // Cleared before the checks, so that without an archive or user no names of an earlier sign-in
    // remain.
    m_names.clear();
    const std::string key = RegistryKey();
    const std::string user = m_host.UserName();
    if (key.empty() || user.empty()) return;
    std::string text;
    if (!m_store.ReadString(key, user, text)) return;
    std::string_view cursor = text;
    std::string name;
    while (!cursor.empty() && ReadTextField(cursor, name)) {
        // Only plain names of this folder; a name whose file went is dropped.
        if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") continue;
        std::error_code ec;
        // symlink_status does not follow links, so a link is dropped like a missing file. Dropped
        // names stay in the store until the next SaveBookmarkNames.
        if (fs::is_regular_file(fs::symlink_status(PathOf(name), ec))) m_names.push_back(name);
    }
}

// Writes the whole list over the stored one, so names dropped while loading disappear from the
// store here.
bool CSessionBookmarkList::SaveBookmarkNames() {
    const std::string key = RegistryKey();
    const std::string user = m_host.UserName();
    if (key.empty() || user.empty()) return false;
    std::string text;
    for (const std::string& name : m_names) WriteTextField(text, name);
    return m_store.WriteString(key, user, text);
}

bool CSessionBookmarkList::WriteFile(std::string& name) {
    std::vector<SBookmarkTag> tags;
    for (const auto& [group, element] : kDisplayTags) {
        // A private tag of the viewer's block below 0100 is read from its 1000 + low byte.
        uint32_t key = uint32_t(group) << 16 | element;
        if (group == 0xF215 && element < 0x0100) key = uint32_t(group) << 16 | (0x1000u + (element & 0xFF));
        tags.push_back({group, element, m_host.FirstImageTag(key)});
    }
    const std::string properties = WritePropertyText({{"version", "0"}, {"display", WriteDisplayText(tags)}});
    std::error_code ec;
    fs::create_directories(m_folder / "Series", ec);
    fs::permissions(m_folder, fs::perms::owner_all, ec);
    // The recording: the initial state a joining member would receive.
    CCollabConnection& connection = m_session.Connection();
    // Leftover bytes or an old error would otherwise count as part of this recording or make it
    // look failed.
    connection.CaptureBuffer().Empty();
    connection.CaptureBuffer().ClearError();
    connection.SetCapture(true);
    // The recorded state closes with the "initdataend" word, which on playback leads to
    // PlaybackEnded.
    m_session.Feature().SendFullState();
    connection.SetCapture(false);
    const bool recorded = !connection.CaptureBuffer().Failed() && connection.CaptureBuffer().Length() > 0;
    std::string bytes(4, '\0');
    // The length counts the closing NUL, so a property text of 299 characters stores 300.
    const uint32_t n = uint32_t(properties.size() + 1);
    for (int i = 0; i < 4; ++i) bytes[size_t(i)] = char(n >> (8 * i));
    bytes += properties;
    bytes.push_back('\0');
    if (recorded)
        bytes.append(reinterpret_cast<const char*>(connection.CaptureBuffer().Data()), connection.CaptureBuffer().Length());
    connection.CaptureBuffer().Empty();
    connection.CaptureBuffer().ClearError();
    std::string path = (m_folder / "strXXXXXX").string();
    if (!recorded || !WriteNewPrivateFile(path, bytes)) return false;
    name = fs::path(path).filename().string();
    return true;
}

// Writing comes before closing, so a failed save leaves the study open. With remember off the file
// is written but not listed; the caller then needs the returned name for RestoreNamedBookmark.
// With quiet on, the question, the messages and the switch to standby are left out.
std::string CSessionBookmarkList::SaveSessionBookmark(bool quiet, bool remember) {
    if (!m_host.HasLoadedStudy()) {
        if (!quiet) m_host.Message(kStrNoStudy);
        return {};
    }
    // A peer's study is refused unless the connection is playing a recording.
    if (m_host.StudyOfPeer() && !m_session.Connection().Playing()) {
        if (!quiet) m_host.Message(kStrPeersStudy);
        return {};
    }
    if (!quiet && !m_host.AskYesNo("Do you want to save the current study's state and close it?", "Bookmark", false))
        return {};
    m_host.StopDocumentWork();
    std::string name;
    if (!WriteFile(name)) {
        if (!quiet) m_host.Message(kStrNotSaved);
        return {};
    }
    if (remember) {
        m_names.push_back(name);
        SaveBookmarkNames();
    }
    m_host.CloseDocument();
    if (!quiet) m_host.SetStandby(true);
    return name;
}

void CSessionBookmarkList::RestoreSessionBookmark() {
    if (m_names.empty()) return;
    fs::path path;
    if (m_names.size() == 1) path = PathOf(m_names.front());
    else path = m_host.ChooseBookmark(*this);
    // An empty path means nothing was chosen, and standby is then left as it is.
    if (path.empty()) return;
    if (m_host.IsStandby()) m_host.SetStandby(false);
    PlayBookmarkFile(path);
}

bool CSessionBookmarkList::RestoreNamedBookmark(const std::string& name) {
    // Without a slash the name cannot lead into another folder.
    if (name.empty() || name.find('/') != std::string::npos) return false;
    return PlayBookmarkFile(PathOf(name));
}

bool CSessionBookmarkList::PlayBookmarkFile(const fs::path& path) {
    std::string bytes;
    BookmarkProperties properties;
    size_t streamAt = 0;
    // Both checks come before any playback state changes, so an unreadable file leaves an earlier
    // playback's record intact.
    if (!ReadWholeFile(path, bytes, kLargestBookmarkFile) || !ReadBookmarkHead(bytes, properties, streamAt)) return false;
    m_playbackState = 1;
    m_playing = path;
    // While this is set, PlaybackEnded just notes the end as state 2, and the file is deleted
    // after the connection's call returns. If the end has not come by then, m_playing stays set
    // for a later PlaybackEnded.
    m_inPlayback = true;
    CCollabConnection& connection = m_session.Connection();
    connection.StartStreamPlayback(reinterpret_cast<const uint8_t*>(bytes.data()) + streamAt,
                                   uint32_t(bytes.size() - streamAt));
    m_inPlayback = false;
    if (m_playbackState == 2) {
        // DeleteBookmark takes m_playing by reference, so it is cleared afterwards.
        DeleteBookmark(m_playing);
        m_playing.clear();
    }
    m_playbackState = 0;
    return true;
}

void CSessionBookmarkList::PlaybackEnded() {
    if (m_inPlayback) {
        m_playbackState = 2;
        return;
    }
    // The playback went on after its call (the study it opened loaded).
    if (m_playing.empty()) return;
    DeleteBookmark(m_playing);
    m_playing.clear();
}

// A file already gone is no error, and its name is still removed. The list is saved even when no
// name matched, as happens after ForgetPlayedBookmark.
void CSessionBookmarkList::DeleteBookmark(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
    const auto it = std::find_if(m_names.begin(), m_names.end(), [&](const std::string& name) { return PathOf(name) == path; });
    if (it != m_names.end()) m_names.erase(it);
    SaveBookmarkNames();
}

// Drops the name but keeps the file and m_playing, because PlaybackEnded still needs the path to
// delete the file.
void CSessionBookmarkList::ForgetPlayedBookmark() {
    const auto it =
        std::find_if(m_names.begin(), m_names.end(), [&](const std::string& name) { return PathOf(name) == m_playing; });
    if (it == m_names.end()) return;
    m_names.erase(it);
    SaveBookmarkNames();
}

CSessionBookmarkList::SRows CSessionBookmarkList::BuildBookmarkRows() const {
    SRows rows;
    for (int id : {kStrPatientsName, kStrModality, kStrStudyDate, kStrBookmarked})
        rows.headers.emplace_back(LoadStringText(id));
    for (const std::string& name : m_names) {
        const fs::path path = PathOf(name);
        BookmarkProperties properties;
        // An unreadable file is left out of cells and paths alike, so one index serves both; it
        // need not match the index in m_names.
        if (!ReadFileHead(path, properties)) continue;
        std::string patient, modality, date;
        for (const SBookmarkTag& tag : ReadDisplayText(PropertyValue(properties, "display"))) {
            if (tag.group == 0x0010 && tag.element == 0x0010) patient = tag.value;
            if (tag.group == 0x0008 && tag.element == 0x0060) modality = tag.value;
            if (tag.group == 0x0008 && tag.element == 0x0020) date = tag.value;
        }
        std::string bookmarked;
        if (std::tm when{}; FileTime(path, when)) {
            char d[40], t[40];  // room for any int the fields may hold
            // tm_year counts from 1900 and tm_mon from 0: the fields 100, 1 and 9 give "20000209".
            // If no time is known, the row stays with an empty cell.
            std::snprintf(d, sizeof d, "%04d%02d%02d", when.tm_year + 1900, when.tm_mon + 1, when.tm_mday);
            std::snprintf(t, sizeof t, "%02d%02d%02d", when.tm_hour, when.tm_min, when.tm_sec);
            bookmarked = m_host.FormatDateTime(d, t);
        }
        rows.cells.push_back({patient, modality, date, bookmarked});
        rows.paths.push_back(path);
    }
    return rows;
}

// ------------------------------------------------------------------ window

CSaveRestoreDialog::CSaveRestoreDialog(CSessionBookmarkList& list, ISessionBookmarkHost& host, IToolbarMetrics* metrics,
                                       HWND parent)
    : CQVDialog(kTemplate, metrics, parent), m_list(list), m_host(host) {
    Fill();
}

void CSaveRestoreDialog::Fill() {
    // Rows are rebuilt together with the list shown, since OnCommand uses the list choice as an
    // index into m_rows.paths. The first row is preselected, or -1 when there is none.
    m_rows = m_list.BuildBookmarkRows();
    // The list shows one line per bookmark, its cells in the columns' order.
    std::vector<std::string> lines;
    for (const auto& cells : m_rows.cells) {
        std::string line;
        for (size_t i = 0; i < cells.size(); ++i) line += (i ? "  |  " : "") + cells[i];
        lines.push_back(line);
    }
    std::string header;
    for (size_t i = 0; i < m_rows.headers.size(); ++i) header += (i ? "  |  " : "") + m_rows.headers[i];
    if (IsRunning()) {
        ShowText(3677, header);
        ShowListRows(kList, lines, lines.empty() ? -1 : 0);
    } else {
        SetItemText(3677, header);
        SetListItems(kList, lines);
        SetListChoice(kList, lines.empty() ? -1 : 0);
    }
}

void CSaveRestoreDialog::OnInitDialog() { Fill(); }

void CSaveRestoreDialog::OnCommand(int id) {
    if (id != kRestore && id != kDelete) return;
    const int chosen = CurrentListChoice(kList);
    if (m_rows.paths.empty()) {
        m_host.Message(kStrEmptyList);
        return;
    }
    if (chosen < 0 || chosen >= int(m_rows.paths.size())) {
        m_host.Message(id == kRestore ? kStrSelectRestore : kStrSelectDelete);
        return;
    }
    if (id == kRestore) {
        // The window just keeps the path and ends; RestoreSessionBookmark plays the file once
        // ChooseBookmark has returned it.
        m_chosen = m_rows.paths[size_t(chosen)];
        EndDialog(1);
        return;
    }
    if (!m_host.AskYesNo("Unsaved report and image data will be deleted.\nDelete the selected bookmarked session?",
                         "Delete bookmark", true))
        return;
    // The path is a reference into m_rows, so Fill may replace the rows only after the deletion.
    m_list.DeleteBookmark(m_rows.paths[size_t(chosen)]);
    Fill();
}
