#include "settingsui/SettingValues.h"

#include <atomic>
#include <cmath>
#include <limits>

#include "resources/StringTable.h"
#include "settings/ListData.h"
#include "settings/LogWriter.h"
#include "settings/ModalityTable.h"
#include "settings/ProtectedText.h"
#include "settings/SecretText.h"
#include "settings/TextHelpers.h"

std::string ModalityPathName(int index) {
    if (index <= 0 || index >= kModalityCount) return {};
    std::string name = ModalityName(index);
    for (char& c : name)
        if (c == ' ') c = '_';
    return name;
}

std::string InsertModalityPart(std::string_view path, int modalityIndex) {
    const std::string part = ModalityPathName(modalityIndex);
    if (part.empty()) return std::string(path);
    const size_t slash = path.rfind('/');
    const std::string_view head = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
    const std::string_view leaf = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return std::string(head) + "Modality/" + part + "/" + std::string(leaf);
}

bool CSettingDefines::Set(const std::string& name, const std::string& value) {
    std::string& held = m_values[name];
    if (held == value) return false;
    held = value;
    ++m_version;
    return true;
}

const std::string* CSettingDefines::Find(const std::string& name) const {
    auto it = m_values.find(name);
    return it == m_values.end() ? nullptr : &it->second;
}

std::string CSettingDefines::Expand(std::string_view path) {
    if (path.find('%') == std::string_view::npos) return std::string(path);
    std::string out;
    size_t at = 0;
    while (at < path.size()) {
        const size_t open = path.find('%', at);
        if (open == std::string_view::npos) break;
        const size_t close = path.find('%', open + 1);
        if (close == std::string_view::npos) break;
        out.append(path.substr(at, open - at));
        out += m_values[std::string(path.substr(open + 1, close - open - 1))];
        at = close + 1;
    }
    out.append(path.substr(at));
    return out;
}

int32_t ReadEntryId(std::u16string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i] - u'0');
        // Held within the range: a longer run of digits saturates.
        if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) value = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<int32_t>::max()) value = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

std::vector<SSourceListEntry> ParseSourceList(std::u16string_view text) {
    std::vector<SSourceListEntry> entries;
    if (text.size() < 2 || text.size() > kMaxSourceListChars) return entries;
    const char16_t separator = text[0];
    size_t at = 1;
    while (at < text.size() && entries.size() < kMaxSourceListEntries) {
        while (at < text.size() && text[at] == separator) ++at;
        if (at >= text.size()) break;
        std::vector<std::u16string_view> fields;
        size_t start = at;
        bool closed = false;
        while (at < text.size()) {
            if (text[at] != separator) {
                ++at;
                continue;
            }
            fields.push_back(text.substr(start, at - start));
            if (at + 1 < text.size() && text[at + 1] == separator) {
                at += 2;
                closed = true;
                break;
            }
            start = ++at;
        }
        if (!closed && start < text.size()) fields.push_back(text.substr(start));
        // The text ended right after an id: no entry.
        if (!closed && fields.size() < 2) break;
        SSourceListEntry entry;
        entry.id = ReadEntryId(fields[0]);
        if (fields.size() > 1) WideToUtf8(fields[1], entry.name);
        if (fields.size() > 2) WideToUtf8(fields[2], entry.define);
        entries.push_back(std::move(entry));
    }
    return entries;
}

int FindEntryById(const std::vector<SSourceListEntry>& entries, int32_t id) {
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].id == id) return static_cast<int>(i);
    return -1;
}

int FindEntryByName(const std::vector<SSourceListEntry>& entries, std::string_view name) {
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].name == name) return static_cast<int>(i);
    return -1;
}

int32_t WholeNumberOfControl(double x) {
    if (std::isnan(x)) return 0;
    const double rounded = std::trunc(x + 0.5);
    if (rounded >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (rounded <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(rounded);
}

namespace password_value {

bool IsProtected(std::string_view stored) { return protected_text::IsSealed(stored); }

// Sealed as its UTF-16 units, byte by byte, as the profile's reader seals
// passwords and as the engines' settings open them.
std::string Protect(std::string_view plain, const std::filesystem::path& keyFile) {
    std::string key, error, sealed;
    std::u16string wide;
    if (!Utf8ToWide(plain, wide)) return {};
    std::string units(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(char16_t));
    WipeSecret(wide);
    if (!protected_text::LoadOrCreateKey(keyFile, key, error)) {
        LogPerfEvent("Settings: the password key cannot be had; the password is not stored");
        WipeSecret(units);
        return {};
    }
    if (!protected_text::Seal(units, key, sealed)) sealed.clear();
    WipeSecret(key);
    WipeSecret(units);
    return sealed;
}

std::string Open(std::string_view stored, const std::filesystem::path& keyFile) {
    if (!IsProtected(stored)) return std::string(stored);
    std::string key, error, plain;
    const bool opened = stored.size() <= kMaxStoredChars && protected_text::LoadOrCreateKey(keyFile, key, error) &&
                        protected_text::Open(stored, key, plain);
    WipeSecret(key);
    std::string text;
    if (opened && plain.size() % 2 == 0) {
        std::u16string wide(reinterpret_cast<const char16_t*>(plain.data()), plain.size() / 2);
        const bool decoded = WideToUtf8(wide, text);
        WipeSecret(wide);
        WipeSecret(plain);
        if (decoded) return text;
        WipeSecret(text);
    }
    WipeSecret(plain);
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true)) LogPerfEvent("Settings: a stored password does not open with this user's key");
    return {};
}

}  // namespace password_value

SConstListData* NewConstListRow(int stringId) {
    const std::string_view text = LoadStringText(stringId);
    return new SConstListData(std::string(text.substr(0, text.find('\t'))));
}
