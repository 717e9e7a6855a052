#pragma once
// Paths on a disc. Everything a disc names is outside input: a file ID is
// taken only as a relative path that stays inside the DICOMDIR folder.
//
// A disc is a folder or a mounted ISO 9660 image. Without Rock Ridge the
// kernel shows the names in lower case (and some tools keep the ";1" version
// suffix), while the DICOMDIR names them in upper case; each component is
// therefore taken as written when it exists, else as the one entry of its
// folder equal to it ignoring case and a trailing ";1".

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The DICOMDIR beside the program: the folder of argv[0] up to and including
// its last "/" followed by "DICOMDIR"; just "DICOMDIR" (the current folder)
// when argv[0] has no folder; empty when there is no argv[0].
std::string DicomDirPathBesideProgram(const char* argv0);

// The folder of a DICOMDIR path: up to and including its last "/"; empty when
// it has none.
std::string DicomDirFolderOf(const std::string& dicomDirPath);

// The components of a file ID ("\" between them, as the DICOMDIR writes it;
// "/" taken the same). Empty when the ID is not a safe relative path: empty,
// absolute, an empty component, "." or "..", or a NUL or other control
// character anywhere.
std::vector<std::string> SafeFileIdComponents(std::string_view fileId);

// True when SafeFileIdComponents accepts the ID.
bool IsSafeFileId(std::string_view fileId);

// The file a file ID names inside `folder`, each component matched as the
// header says. A component that matches nothing is kept as written (the file
// is missing; its load fails later). Empty when the ID is not safe, when two
// entries match a component ignoring case, or when the path leads out of the
// folder through a symbolic link.
std::optional<std::filesystem::path> ResolveOnDisc(const std::filesystem::path& folder, std::string_view fileId);

// True when `path` exists and, with every symbolic link followed, lies inside
// `folder` (or is it).
bool StaysInside(const std::filesystem::path& folder, const std::filesystem::path& path);

// One disc folder over many file IDs: the same answers as ResolveOnDisc and
// StaysInside, with each folder of the disc listed at most once and each
// folder's real place asked once. A disc of thousands of studies names the
// same few folders again and again; it does not change while it is read.
class CDiscFolder {
public:
    explicit CDiscFolder(std::filesystem::path folder);

    std::optional<std::filesystem::path> Resolve(std::string_view fileId);
    // StaysInside(folder, path).
    bool Contains(const std::filesystem::path& path);

private:
    const std::vector<std::string>& Listing(const std::filesystem::path& folder);
    // The real place of an existing folder of the disc; empty when it cannot
    // be found or lies outside.
    const std::filesystem::path& RealFolderInside(const std::filesystem::path& folder);
    bool Inside(const std::filesystem::path& real);

    std::filesystem::path m_base;
    std::filesystem::path m_realBase;  // empty: not known yet or not found
    bool m_baseAsked = false;
    std::unordered_map<std::string, std::vector<std::string>> m_listings;
    std::unordered_map<std::string, std::filesystem::path> m_realFolders;
};

// Removes the disc cache folder and everything in it; a symbolic link inside
// is removed itself, never followed. False (with the error text) when
// something could not be removed.
bool RemoveDiscCacheFolder(const std::filesystem::path& cacheFolder, std::string* error = nullptr);
