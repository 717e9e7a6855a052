#pragma once
// Our stand-in for the registry keys of the viewer: a small key/value file in
// the configuration folder ($XDG_CONFIG_HOME/qvstation/registry.ini). Keys are
// paths with backslashes ("Software\Corvane\Viewer"); values are texts
// (REG_SZ) or 32-bit numbers (REG_DWORD). Every change is written back at
// once, through a temporary file and a rename, so a crash never leaves half a
// file behind.

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>

enum ERegistryType : uint32_t { REG_SZ = 1, REG_DWORD = 4 };

class CRegistryStore {
public:
    explicit CRegistryStore(std::filesystem::path file);

    // The process's store in the configuration folder.
    static CRegistryStore& Default();

    bool ReadString(std::string_view key, std::string_view name, std::string& out);
    bool ReadDword(std::string_view key, std::string_view name, uint32_t& out);
    // The type of a value; false when it does not exist.
    bool QueryType(std::string_view key, std::string_view name, ERegistryType& type);
    bool WriteString(std::string_view key, std::string_view name, std::string_view value);
    bool WriteDword(std::string_view key, std::string_view name, uint32_t value);
    bool DeleteValue(std::string_view key, std::string_view name);
    // Whether the key, or any key below it, exists.
    bool KeyExists(std::string_view key);
    // Deletes a key with its values and every key below it.
    bool DeleteKey(std::string_view key);
    // Reads the file again (changes of other processes).
    void Reload();
    // Why the file was not read at the last load ("The settings file … is
    // not a regular file: …"); empty when it was read or is not there. Such
    // a file is never written over.
    std::string LoadProblem();

    // While one lives, writes change the values at once but the file only
    // when the outermost batch ends: a burst of writes (the settings saved
    // at exit) rewrites the file once, not once per value.
    class CBatch {
    public:
        explicit CBatch(CRegistryStore& store);
        ~CBatch();
        CBatch(const CBatch&) = delete;
        CBatch& operator=(const CBatch&) = delete;

    private:
        CRegistryStore& m_store;
    };

    // The most a registry file may hold; a larger one is refused whole.
    static constexpr size_t kLargestFile = 4u << 20;

    const std::filesystem::path& File() const { return m_file; }

private:
    using Value = std::variant<std::string, uint32_t>;
    // Keys compare without regard to case, as registry keys do.
    static std::string Fold(std::string_view key);
    void Load();
    bool Save();
    const Value* Find(std::string_view key, std::string_view name) const;

    std::filesystem::path m_file;
    std::mutex m_mutex;
    std::map<std::string, std::map<std::string, Value>> m_keys;
    std::string m_problem;
    bool m_keepFile = false;
    // Whether the file holds what the table holds (read or written whole).
    bool m_inSync = false;
    // Open batches, and whether one of their writes awaits the file.
    int m_batches = 0;
    bool m_savePending = false;
};

// A REG_SZ value with a non-empty text.
bool ReadRegistryString(CRegistryStore& store, std::string_view key, std::string_view name, std::string& out);
