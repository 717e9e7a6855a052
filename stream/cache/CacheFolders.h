#pragma once
// Folder steps of the cache. Every path handled here lies below the cache
// root; walks never follow symbolic links (a link is removed as itself).

#include <string>
#include <string_view>

#include "platform/Folders.h"  // DeleteFolderTree

// True when relative names a place inside the root: not absolute, no "."
// or ".." step, no empty step, and no existing step that is a symbolic link.
bool PathStaysInside(const std::string& root, std::string_view relative);

// 0 created, 183 already there, else the system error (errno).
int CreateFolderTree(const std::string& path);
// Removes empty folders below path (and path itself with removeItself); a
// folder holding any file other than the cache's index is kept, and the walk
// of a folder stops at its first such file.
bool RemoveEmptyFolders(const std::string& path, bool removeItself);
// Deletes root + relative and then each parent up to the root that became empty.
bool DeleteCacheFile(const std::string& root, const std::string& relative);
// Free bytes available to the caller on the disk of path; false when unknown.
bool FreeDiskBytes(const std::string& path, unsigned long long& free);
// The default size of a cache with the given free bytes.
unsigned long long DefaultCacheSizeForFree(bool known, unsigned long long free);
// Writes a file whole: path + ".new", fsync, rename over path, fsync of the
// folder. A crash leaves the old or the new file, never neither.
bool WriteFileAtomically(const std::string& path, std::string_view text);
// Reads a whole file (not following a link) of at most limit bytes.
bool ReadWholeFile(const std::string& path, std::string& out, size_t limit);
