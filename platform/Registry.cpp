/*
 * Keeps a table of keys and their named values in memory and mirrors it in a line-based text file.
 * The file is parsed into the table at construction and on reload; reads are answered from the
 * table, and a write changes the table first and then rewrites the whole file. The public calls
 * that touch the table take m_mutex, while Load, Find and Save expect it to be held already: it is
 * not recursive, so calling a public method from inside another would deadlock. Key and value
 * names go through Fold on the way in, so lookups compare folded text with folded text.
 */
#include "platform/Registry.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/Folders.h"

namespace {
// Bytes that would break the line form are written as %XX.
std::string Escape(std::string_view text, bool strict) {
    // The percent sign is escaped in both modes, otherwise a text holding a literal "%41" would
    // come back as "A". Strict mode is for keys and names, where '=' and brackets shape the line:
    // "a=b" becomes "a%3Db". Values may keep '=' because Load splits a line at its first one.
    std::string out;
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || c == '%' || (strict && (c == '=' || c == '[' || c == ']'))) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", byte);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string Unescape(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must exist and be hexadecimal, otherwise the percent sign is kept as plain
        // text. "%3D" gives 3 * 16 + 13 = 61, which is '='; "50%" stays "50%".
        if (text[i] == '%' && i + 2 < text.size() + 0 && Hex(text[i + 1]) >= 0 && Hex(text[i + 2]) >= 0) {
            out += static_cast<char>(Hex(text[i + 1]) * 16 + Hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string Trimmed(std::string_view key) {
    while (!key.empty() && key.front() == '\\') key.remove_prefix(1);
    while (!key.empty() && key.back() == '\\') key.remove_suffix(1);
    return std::string(key);
}
}  // namespace

CRegistryStore::CRegistryStore(std::filesystem::path file) : m_file(std::move(file)) { Load(); }

CRegistryStore& CRegistryStore::Default() {
    static CRegistryStore store(folders::ConfigFolder() / "registry.ini");
    return store;
}

// Drops backslashes at both ends and lowers ASCII letters only, so "\Software\X\" and "software\x"
// name one key. Since the table holds the folded form, that is also the spelling Save writes to
// the file.
std::string CRegistryStore::Fold(std::string_view key) {
    std::string folded = Trimmed(key);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

void CRegistryStore::Load() {
    m_keys.clear();
    m_problem.clear();
    m_keepFile = false;
    // Stays false until the whole text is parsed, so the early returns below leave the table
    // marked as differing from the file.
    m_inSync = false;
    m_savePending = false;
    std::string text;
    const EFileRead read = ReadWholeFile(m_file, kLargestFile, text, true);
    if (read == EFileRead::kMissing) return;
    if (read != EFileRead::kRead) {
        // What is there stays as it is: the values of this run are kept in
        // memory only, never written over the file.
        m_keepFile = true;
        m_problem = "The settings file " + m_file.string() + " " + FileReadProblem(read, kLargestFile) +
                    ": it is not read, and settings changed now are not saved.";
        return;
    }
    std::string key;
    // A flag of its own, because an empty key is possible: "[]" folds to an empty text and still
    // opens a section.
    bool inKey = false;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        // A last line without a line break ends at the end of the text; at then moves past the
        // size and the loop stops.
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            key = Fold(Unescape(line.substr(1, line.size() - 2)));
            inKey = true;
            // Creates the key even when no value follows, so a key without values survives loading
            // and KeyExists finds it. A section that appears twice is merged, and of two lines
            // with one name the later wins.
            m_keys[key];
            continue;
        }
        size_t equals = line.find('=');
        if (!inKey || equals == std::string::npos) continue;  // not ours: ignored
        std::string name = Fold(Unescape(line.substr(0, equals)));
        std::string_view rest = line.substr(equals + 1);
        if (rest.rfind("sz:", 0) == 0) {
            m_keys[key][name] = Unescape(rest.substr(3));
        } else if (rest.rfind("dword:", 0) == 0) {
            try {
                // Base 0 lets the prefix decide: the "0x000000FF" that Save writes gives 255, and
                // a plain "255" gives the same.
                m_keys[key][name] = static_cast<uint32_t>(std::stoul(std::string(rest.substr(6)), nullptr, 0));
            } catch (...) {
                // A damaged number is dropped, not fatal.
            }
        }
    }
    m_inSync = true;
}

// The returned pointer leads into the table, so it may be used only while m_mutex stays held and
// the entry is not erased.
const CRegistryStore::Value* CRegistryStore::Find(std::string_view key, std::string_view name) const {
    auto k = m_keys.find(Fold(key));
    if (k == m_keys.end()) return nullptr;
    auto v = k->second.find(Fold(name));
    return v == k->second.end() ? nullptr : &v->second;
}

bool CRegistryStore::Save() {
    // Cleared before the early returns: while a change is in memory only, WriteString and
    // WriteDword must not take their shortcut for unchanged values.
    m_inSync = false;
    if (m_keepFile) return false;
    // Inside a batch the answer is true before the file is touched; the rewrite is left to the end
    // of the last open batch.
    if (m_batches > 0) {
        m_savePending = true;
        return true;
    }
    m_savePending = false;
    std::ostringstream text;
    for (const auto& [key, values] : m_keys) {
        text << '[' << Escape(key, true) << "]\n";
        for (const auto& [name, value] : values) {
            text << Escape(name, true) << '=';
            if (const auto* s = std::get_if<std::string>(&value)) {
                text << "sz:" << Escape(*s, false) << '\n';
            } else {
                char number[16];
                std::snprintf(number, sizeof number, "0x%08X", std::get<uint32_t>(value));
                text << "dword:" << number << '\n';
            }
        }
    }
    std::error_code error;
    if (!m_file.parent_path().empty() && !folders::EnsureFolder(m_file.parent_path())) return false;
    std::filesystem::path temp = m_file;
    // The process id keeps two processes from writing the same temporary file. It lies in the
    // target's folder, so the rename stays within one file system and readers see either the old
    // file or the new one.
    temp += ".tmp" + std::to_string(getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << text.str();
        // Flushing brings out a write error, such as a full disk, while the old file is still in
        // place. The block then closes the stream before the rename.
        if (!out.flush()) return false;
    }
    std::filesystem::rename(temp, m_file, error);
    if (error) std::filesystem::remove(temp, error);
    m_inSync = !error;
    return !error;
}

CRegistryStore::CBatch::CBatch(CRegistryStore& store) : m_store(store) {
    std::lock_guard lock(m_store.m_mutex);
    ++m_store.m_batches;
}

CRegistryStore::CBatch::~CBatch() {
    std::lock_guard lock(m_store.m_mutex);
    // With two nested batches the inner end takes the count from 2 to 1 and writes nothing; the
    // outer takes it to 0 and saves once, if a write was held back. The store must outlive its
    // batches.
    if (--m_store.m_batches == 0 && m_store.m_savePending) m_store.Save();
}

void CRegistryStore::Reload() {
    std::lock_guard lock(m_mutex);
    Load();
}

std::string CRegistryStore::LoadProblem() {
    std::lock_guard lock(m_mutex);
    return m_problem;
}

// A value of the other type counts as absent, and out is left untouched on every false return.
bool CRegistryStore::ReadString(std::string_view key, std::string_view name, std::string& out) {
    std::lock_guard lock(m_mutex);
    auto k = m_keys.find(Fold(key));
    if (k == m_keys.end()) return false;
    auto v = k->second.find(Fold(name));
    if (v == k->second.end() || !std::holds_alternative<std::string>(v->second)) return false;
    out = std::get<std::string>(v->second);
    return true;
}

// No conversion takes place: a number stored as the text "5" is not found here.
bool CRegistryStore::ReadDword(std::string_view key, std::string_view name, uint32_t& out) {
    std::lock_guard lock(m_mutex);
    auto k = m_keys.find(Fold(key));
    if (k == m_keys.end()) return false;
    auto v = k->second.find(Fold(name));
    if (v == k->second.end() || !std::holds_alternative<uint32_t>(v->second)) return false;
    out = std::get<uint32_t>(v->second);
    return true;
}

bool CRegistryStore::QueryType(std::string_view key, std::string_view name, ERegistryType& type) {
    std::lock_guard lock(m_mutex);
    auto k = m_keys.find(Fold(key));
    if (k == m_keys.end()) return false;
    auto v = k->second.find(Fold(name));
    if (v == k->second.end()) return false;
    type = std::holds_alternative<std::string>(v->second) ? REG_SZ : REG_DWORD;
    return true;
}

bool CRegistryStore::WriteString(std::string_view key, std::string_view name, std::string_view value) {
    std::lock_guard lock(m_mutex);
    // The start writes back many values it read: an unchanged one costs no
    // rewrite of the whole file.
    if (const Value* stored = Find(key, name); stored && m_inSync)
        if (const auto* text = std::get_if<std::string>(stored); text && *text == value) return true;
    // Creates the key and the value as needed, and replaces a value of either type.
    m_keys[Fold(key)][Fold(name)] = std::string(value);
    return Save();
}

bool CRegistryStore::WriteDword(std::string_view key, std::string_view name, uint32_t value) {
    std::lock_guard lock(m_mutex);
    if (const Value* stored = Find(key, name); stored && m_inSync)
        if (const auto* number = std::get_if<uint32_t>(stored); number && *number == value) return true;
    m_keys[Fold(key)][Fold(name)] = value;
    return Save();
}

bool CRegistryStore::DeleteValue(std::string_view key, std::string_view name) {
    std::lock_guard lock(m_mutex);
    auto k = m_keys.find(Fold(key));
    // When nothing was erased the file is not rewritten. A key that loses its last value stays in
    // the table until DeleteKey removes it.
    if (k == m_keys.end() || k->second.erase(Fold(name)) == 0) return false;
    return Save();
}

bool CRegistryStore::KeyExists(std::string_view key) {
    std::lock_guard lock(m_mutex);
    const std::string folded = Fold(key);
    // Parents have no entries of their own: after a write to "a\b" alone, "a" exists only through
    // this prefix test. The added backslash keeps "a\bc" from counting as below "a\b".
    for (const auto& entry : m_keys)
        if (entry.first == folded || entry.first.rfind(folded + "\\", 0) == 0) return true;
    return false;
}

bool CRegistryStore::DeleteKey(std::string_view key) {
    std::lock_guard lock(m_mutex);
    std::string folded = Fold(key);
    bool removed = false;
    for (auto it = m_keys.begin(); it != m_keys.end();) {
        if (it->first == folded || it->first.rfind(folded + "\\", 0) == 0) {
            it = m_keys.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    // False also when no key matched, in which case Save is not called.
    return removed && Save();
}

bool ReadRegistryString(CRegistryStore& store, std::string_view key, std::string_view name, std::string& out) {
    // Read into a local first, so that the caller's default in out survives when the stored text
    // is empty.
    std::string value;
    if (!store.ReadString(key, name, value) || value.empty()) return false;
    out = std::move(value);
    return true;
}
