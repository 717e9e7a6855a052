#pragma once
// Session bookmarks: the open study's state saved to a file so that the
// reader can close it and bring it back later as it was. The state is the
// initial-state stream a session's host sends a joining member, recorded
// by the collaboration connection; restoring plays the file back through
// the receive path. Each file starts with a short property text (format
// version, a few patient and study tags) from which the restore window
// lists the bookmarks. The list of a user's bookmark files on an archive
// lives in the registry store.
//
// File (little-endian): uint32 n, the property text of n bytes with its
// NUL, then the recorded stream to the end of the file.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/dialogs/QVDialog.h"

class CCollabSession;
class CRegistryStore;

// What the bookmarks need of the program (implemented in app/program).
class ISessionBookmarkHost {
public:
    virtual ~ISessionBookmarkHost() = default;
    // A document whose first study has a loaded image is open.
    virtual bool HasLoadedStudy() = 0;
    // The open study came from a collaboration peer.
    virtual bool StudyOfPeer() = 0;
    // The text of a tag of the first loaded image's dataset (empty without).
    virtual std::string FirstImageTag(uint32_t tagKey) = 0;
    virtual bool AskYesNo(const std::string& text, const std::string& caption, bool noByDefault) = 0;
    virtual void Message(int stringId) = 0;
    // Stops the document's downloads and tasks.
    virtual void StopDocumentWork() = 0;
    virtual void CloseDocument() = 0;
    virtual bool IsStandby() = 0;
    virtual void SetStandby(bool on) = 0;
    // "host:port" of the archive signed in to and the user; empty without.
    virtual std::string ServerKey() = 0;
    virtual std::string UserName() = 0;
    // The restore window over the list; the chosen file, or empty.
    virtual std::filesystem::path ChooseBookmark(class CSessionBookmarkList& list) = 0;
    // A date ("YYYYMMDD") and time ("HHMMSS") as the reader's display shows them.
    virtual std::string FormatDateTime(const std::string& date, const std::string& time) = 0;
};

struct SBookmarkTag {
    uint16_t group = 0, element = 0;
    std::string value;
};

// "(%4x, %4x)".
std::string FormatTagText(uint16_t group, uint16_t element);
// Skips to the next "(", reads a hexadecimal group (an optional "0x"
// skipped), skips what is no hexadecimal digit, reads the element up to ")"
// and moves past it; false at the end of the text.
bool ParseTagText(std::string_view& cursor, uint16_t& group, uint16_t& element);
// The "display" property: tag text, "%d " of the value's length, the value.
std::string WriteDisplayText(const std::vector<SBookmarkTag>& tags);
std::vector<SBookmarkTag> ReadDisplayText(std::string_view text);

using BookmarkProperties = std::vector<std::pair<std::string, std::string>>;
// The name/value list as one field holding name and value fields.
std::string WritePropertyText(const BookmarkProperties& properties);
bool ReadPropertyText(std::string_view text, BookmarkProperties& out);
// The value of a name, compared without regard to case; empty when absent.
std::string PropertyValue(const BookmarkProperties& properties, std::string_view name);

// A bookmark file's head read from its first bytes: false when the file is
// shorter than 4 bytes, its n runs past the file, or the text does not read.
// `streamAt` is where the recorded stream begins.
bool ReadBookmarkHead(std::string_view bytes, BookmarkProperties& properties, size_t& streamAt);

class CSessionBookmarkList {
public:
    // `folder`: the bookmark folder; `registryKey`: the viewer's key, under
    // which "BookmarkFiles\<host:port>" holds each user's list.
    CSessionBookmarkList(CCollabSession& session, ISessionBookmarkHost& host, CRegistryStore& store,
                         std::string registryKey, std::filesystem::path folder);
    ~CSessionBookmarkList();
    CSessionBookmarkList(const CSessionBookmarkList&) = delete;
    CSessionBookmarkList& operator=(const CSessionBookmarkList&) = delete;

    // After a sign-in: the names of the registry list whose files exist.
    void LoadBookmarkNames();
    bool SaveBookmarkNames();
    const std::vector<std::string>& Names() const { return m_names; }
    bool HasBookmarks() const { return !m_names.empty(); }
    std::filesystem::path PathOf(const std::string& name) const { return m_folder / name; }

    // Saves the open study; the new file's name, or empty.
    std::string SaveSessionBookmark(bool quiet, bool remember);
    // None: nothing; one: played at once; several: the restore window.
    void RestoreSessionBookmark();
    bool RestoreNamedBookmark(const std::string& name);
    bool PlayBookmarkFile(const std::filesystem::path& path);
    // Deletes the file and its name.
    void DeleteBookmark(const std::filesystem::path& path);
    // A played-back study was closed: its name goes.
    void ForgetPlayedBookmark();
    // The replayed initial state ended: the file it came from goes.
    void PlaybackEnded();

    // The restore window's columns and rows (one per readable file).
    struct SRows {
        std::vector<std::string> headers;
        std::vector<std::vector<std::string>> cells;
        std::vector<std::filesystem::path> paths;
    };
    SRows BuildBookmarkRows() const;

private:
    std::string RegistryKey() const;
    bool WriteFile(std::string& name);

    CCollabSession& m_session;
    ISessionBookmarkHost& m_host;
    CRegistryStore& m_store;
    std::string m_registryKey;
    std::filesystem::path m_folder;
    std::vector<std::string> m_names;
    std::filesystem::path m_playing;
    int m_playbackState = 0;
    bool m_inPlayback = false;
};

// The restore window (815): the bookmarks listed, Restore and Delete.
class CSaveRestoreDialog final : public CQVDialog {
public:
    static constexpr int kTemplate = 815;
    enum EControl { kList = 3676, kRestore = 3675, kDelete = 3683 };
    CSaveRestoreDialog(CSessionBookmarkList& list, ISessionBookmarkHost& host, IToolbarMetrics* metrics, HWND parent);
    // After OK: the chosen file.
    const std::filesystem::path& Chosen() const { return m_chosen; }

protected:
    void OnInitDialog() override;
    void OnCommand(int id) override;

private:
    void Fill();
    CSessionBookmarkList& m_list;
    ISessionBookmarkHost& m_host;
    CSessionBookmarkList::SRows m_rows;
    std::filesystem::path m_chosen;
};
