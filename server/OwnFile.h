#pragma once
// Files the viewer writes from what the archive sent: each a new file of its
// own (mode 0600, never an existing one), written whole or not at all.

#include <cstddef>
#include <filesystem>
#include <string>

// Makes `folder` when missing and a new file "<prefix>XXXXXX<suffix>" in it;
// with `orTemp` the user's temporary folder serves when `folder` does not.
// Returns the open descriptor (-1 when none could be made) and its path.
int MakeOwnFile(const std::filesystem::path& folder, const std::string& prefix, const std::string& suffix,
                std::filesystem::path& path, bool orTemp);

// Writes all of `bytes` to the descriptor and closes it; false on any error.
bool WriteAndClose(int fd, const char* bytes, size_t size);
