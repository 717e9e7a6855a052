/*
 * Reads and writes registry values under a per-user root and a machine-wide root, and mirrors what
 * is read into the settings tree. A read first puts the caller's default into the tree's default
 * layer, then asks the store, then sets the user layer. The Get methods use the user root and obey
 * the server-profile switch; the Import methods use the setup root and ignore it. Writes and
 * deletions go to the store alone and leave the tree as it was.
 */
#include "app/settings/ProfileAccess.h"

#include <algorithm>

#include "platform/Registry.h"
#include "settings/PropertyManager.h"

namespace {

// Sections that the Get methods still read from the store while a server profile is in force.
constexpr const char* kLocalSections[] = {
    "Special",     "Local",       "MasterFrame",  "SlaveFrame0",    "SlaveFrame1",  "SlaveFrame2",
    "SlaveFrame3", "SlaveFrame4", "SlaveFrame5",  "SlaveFrame6",    "SlaveFrame7",  "InfoPanel",
    "ReportPanel", "TemplatePanel", "TranscribePanel", "PrintPanel", "DictatePanel", "CachePanel",
    "PanelFrames", "PatientFolder", "CTRMFrame",  "Cache",          "Prefetch",     "Monitor"};

}  // namespace

// `value` is written only on success. Blanks are dropped at both ends but not between sign and
// digits, so "- 1" is refused.
bool ParseDecimalDword(std::string_view text, uint32_t& value) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Ten digits are enough for the largest DWORD, 4294967295, and keep the sum below far inside
    // 64 bits. Leading zeros count towards the ten.
    if (text.empty() || text.size() > 10) return false;
    uint64_t number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + static_cast<uint64_t>(c - '0');
    }
    // Negative numbers keep their two's-complement form, as a DWORD holds them.
    if (negative ? number > 0x80000000ull : number > 0xFFFFFFFFull) return false;
    // "-1" becomes 0xFFFFFFFF and "-2147483648" becomes 0x80000000; the subtraction is unsigned,
    // so it wraps without overflow.
    value = negative ? static_cast<uint32_t>(0u - static_cast<uint32_t>(number)) : static_cast<uint32_t>(number);
    return true;
}

// The edition fixes both roots for the life of the object, so the disc edition and the installed
// viewer keep separate values.
CProfileAccess::CProfileAccess(CRegistryStore& store, IPropertyManager& tree, bool discEdition)
    : m_store(store), m_tree(tree) {
    const char* product = discEdition ? "Corvane PACS CD Viewer" : "Corvane PACS Viewer v7";
    const char* setup = discEdition ? "Corvane PACS Viewer Setup" : "Corvane PACS Viewer v7 Setup";
    m_userKey = std::string("HKCU\\Software\\Corvane\\") + product;
    m_setupKey = std::string("HKLM\\Software\\Corvane\\") + setup;
}

bool CProfileAccess::IsMachineLocalSection(std::string_view section) {
    // A leading separator would leave an empty lead name below, and an empty name matches the
    // start of every entry in the list.
    if (section.empty() || section[0] == '\\' || section[0] == '-') return false;
    // Only the part before the first "\" or "-" counts, so "Monitor-2" is judged as "Monitor".
    const size_t end = section.find_first_of("\\-");
    const std::string_view lead = section.substr(0, end);
    for (const char* name : kLocalSections)
        if (std::string_view(name).substr(0, lead.size()) == lead) return true;
    return false;
}

std::string CProfileAccess::LocalPath(std::string_view section, std::string_view entry) const {
    std::string path = "Local/";
    path.append(section).append("/").append(entry);
    return path;
}

bool CProfileAccess::DeleteProfileValue(std::string_view section, std::string_view entry) {
    return m_store.DeleteValue(KeyOf(m_userKey, section), entry);
}

std::string CProfileAccess::KeyOf(const std::string& root, std::string_view section) const {
    std::string key = root;
    key.append("\\").append(section);
    return key;
}

uint32_t CProfileAccess::GetProfileInt(std::string_view section, std::string_view entry, uint32_t defaultValue) {
    // A section held back by the server profile gives 0, not the caller's default, and neither the
    // store nor the tree is touched.
    if (m_serverProfileInForce && !IsMachineLocalSection(section)) return 0;
    const std::string path = LocalPath(section, entry);
    m_tree.SetInt(path, static_cast<int32_t>(defaultValue), true);
    uint32_t value = defaultValue;
    // The default is assigned again, so the result does not depend on what a failed read left in
    // `value`.
    if (!m_store.ReadDword(KeyOf(m_userKey, section), entry, value)) value = defaultValue;
    // The user layer is set even when the store had nothing; it then holds the default. The Import
    // methods differ here: they leave the user layer alone in that case.
    m_tree.SetInt(path, static_cast<int32_t>(value), false);
    return value;
}

std::string CProfileAccess::GetProfileString(std::string_view section, std::string_view entry,
                                             std::string_view defaultValue) {
    // As with the numbers, a section held back gives an empty string instead of the default.
    if (m_serverProfileInForce && !IsMachineLocalSection(section)) return {};
    const std::string path = LocalPath(section, entry);
    m_tree.SetString(path, defaultValue, true);
    std::string value;
    if (!m_store.ReadString(KeyOf(m_userKey, section), entry, value)) value = std::string(defaultValue);
    m_tree.SetString(path, value, false);
    return value;
}

bool CProfileAccess::WriteProfileInt(std::string_view section, std::string_view entry, uint32_t value) {
    if (section.empty() || entry.empty()) return false;
    return m_store.WriteDword(KeyOf(m_userKey, section), entry, value);
}

bool CProfileAccess::WriteProfileString(std::string_view section, std::string_view entry, std::string_view text) {
    if (section.empty() || entry.empty()) return false;
    return m_store.WriteString(KeyOf(m_userKey, section), entry, text);
}

uint32_t CProfileAccess::ImportRegistryInt(std::string_view section, std::string_view entry,
                                           uint32_t defaultValue) {
    const std::string path = LocalPath(section, entry);
    m_tree.SetInt(path, static_cast<int32_t>(defaultValue), true);
    const std::string key = KeyOf(m_setupKey, section);
    ERegistryType type;
    // The stored type decides how the value is read, so it is asked for first. Each early return
    // leaves just the default in the tree.
    if (!m_store.QueryType(key, entry, type)) return defaultValue;
    uint32_t value = 0;
    if (type == REG_DWORD) {
        if (!m_store.ReadDword(key, entry, value)) return defaultValue;
    } else {
        // A number stored as text is read as the decimal it spells; any
        // other text is no number and gives the default.
        std::string text;
        if (!m_store.ReadString(key, entry, text)) return defaultValue;
        if (!ParseDecimalDword(text, value)) return defaultValue;
    }
    m_tree.SetInt(path, static_cast<int32_t>(value), false);
    return value;
}

std::string CProfileAccess::ImportRegistryString(std::string_view section, std::string_view entry,
                                                 std::string_view defaultValue) {
    const std::string path = LocalPath(section, entry);
    m_tree.SetString(path, defaultValue, true);
    std::string value;
    // A missing value returns before the user layer is set, so the tree does not show the default
    // as a machine-wide choice.
    if (!m_store.ReadString(KeyOf(m_setupKey, section), entry, value)) return std::string(defaultValue);
    m_tree.SetString(path, value, false);
    return value;
}

bool CProfileAccess::WriteSetupString(std::string_view section, const char* entry, const char* text) {
    const std::string key = KeyOf(m_setupKey, section);
    // The entry is tested before the text, so a null entry removes the section whatever the text
    // is. An empty text is not null and is stored as an empty value.
    if (!entry) return m_store.DeleteKey(key);
    if (!text) return m_store.DeleteValue(key, entry);
    return m_store.WriteString(key, entry, text);
}
