#pragma once
// Every per-user folder the viewer reads or writes, set under one test root
// so that no test, and no viewer a test starts, finds another's files or the
// machine user's own (settings, logs, cache, the socket, installed plug-ins).

#include <stdlib.h>

#include <filesystem>

inline void UseOwnUserFolders(const std::filesystem::path& root) {
    for (const char* var : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) {
        const std::filesystem::path sub = root / var;
        std::filesystem::create_directories(sub);
        setenv(var, sub.c_str(), 1);
    }
    // The temporary folder too: the working dictation files live there.
    const std::filesystem::path temp = root / "TMPDIR";
    std::filesystem::create_directories(temp);
    setenv("TMPDIR", temp.c_str(), 1);
}
