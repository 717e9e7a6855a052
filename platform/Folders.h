#pragma once
// The folders the viewer keeps its files in, after the XDG base directory
// rules: configuration $XDG_CONFIG_HOME/qvstation (~/.config/qvstation),
// cache $XDG_CACHE_HOME/qvstation (~/.cache/qvstation), logs
// $XDG_STATE_HOME/qvstation/logs (~/.local/state/qvstation/logs) and the
// runtime folder $XDG_RUNTIME_DIR/qvstation (else a per-user folder in the
// temporary folder). A relative XDG value is ignored, as the rules demand.

#include <filesystem>

namespace folders {

std::filesystem::path HomeFolder();
std::filesystem::path ConfigFolder();
std::filesystem::path CacheFolder();
std::filesystem::path StateFolder();
// The user's private data ($XDG_DATA_HOME/qvstation): local reports, dictations.
std::filesystem::path DataFolder();
std::filesystem::path LogsFolder();
std::filesystem::path RuntimeFolder();

// Creates the folder and its missing parents, readable by the user only.
// True when it exists afterwards.
bool EnsureFolder(const std::filesystem::path& folder);

}  // namespace folders
