#pragma once
// Every per-user folder the viewer reads or writes, set under one test root
// so that no test, and no viewer a test starts, finds another's files or the
// machine user's own (settings, logs, cache, the socket, installed plug-ins).
//
// The variables are set back when the holder goes: the root is removed at a
// test's end, and a later test of the same process must not be pointed at a
// folder that is gone (its temporary files would then fail to be made).

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CUserFolders {
public:
    explicit CUserFolders(const std::filesystem::path& root) {
        for (const char* var :
             {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "TMPDIR"}) {
            const char* old = getenv(var);
            m_before.emplace_back(var, old ? std::optional<std::string>(old) : std::nullopt);
            // The temporary folder too: the working dictation files live there.
            const std::filesystem::path sub = root / var;
            std::filesystem::create_directories(sub);
            setenv(var, sub.c_str(), 1);
        }
    }
    ~CUserFolders() {
        for (const auto& [var, old] : m_before) {
            if (old) setenv(var.c_str(), old->c_str(), 1);
            else unsetenv(var.c_str());
        }
    }
    CUserFolders(const CUserFolders&) = delete;
    CUserFolders& operator=(const CUserFolders&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_before;
};
