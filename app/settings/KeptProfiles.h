#pragma once
// The user layers kept on this computer until their archive took them: one
// file per archive (host and port) and user, in "kept-profiles" of the
// configuration folder. A layer kept for one archive or user is only ever
// read for that archive and user again, so a reader's changes never reach
// another reader's profile or another archive.
//
// The file name is "<user>@<host>_<port>.xml" with every byte of user and
// host outside [A-Za-z0-9.-] (and a leading dot) written "%XX", so that two
// keys never share a name and no name leaves the folder; the host is taken
// in lower case, as host names are. A name longer than a file system takes
// is cut and ends in a hash of the whole key.
//
// The unkeyed "profile.xml" an earlier version kept names neither archive
// nor user: it is never read for a merge (it might be another reader's),
// and stays where it is for `qvstation --print-profile`.

#include <cstdint>
#include <filesystem>
#include <string>

struct SKeptProfileKey {
    std::string host;
    uint16_t port = 0;
    std::string user;
};

class CKeptProfiles {
public:
    explicit CKeptProfiles(std::filesystem::path folder) : m_folder(std::move(folder)) {}
    // "kept-profiles" of the configuration folder.
    static std::filesystem::path DefaultFolder();

    static std::string FileName(const SKeptProfileKey& key);
    std::filesystem::path PathOf(const SKeptProfileKey& key) const { return m_folder / FileName(key); }
    const std::filesystem::path& Folder() const { return m_folder; }

    // The kept layer; empty when there is none. A file that is no regular
    // file (or a link) or is over kLargest is not read: `problem` says why.
    std::string Read(const SKeptProfileKey& key, std::string* problem = nullptr) const;
    // Written aside and renamed over, so a cut-off write never replaces a
    // whole one; false (with `problem`) when it could not be kept.
    bool Write(const SKeptProfileKey& key, const std::string& text, std::string* problem = nullptr) const;
    void Remove(const SKeptProfileKey& key) const;

    static constexpr size_t kLargest = 16u << 20;
    // The longest file name made (most file systems take 255 bytes).
    static constexpr size_t kLongestName = 200;

private:
    std::filesystem::path m_folder;
};
