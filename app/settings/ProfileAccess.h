#pragma once
// The bridge between the registry store and the settings tree. Per-user
// profile values live under the product key, machine-wide values under the
// setup key (the two roots of the store); every value read is mirrored into
// the tree as "Local/<section>/<entry>" (the caller's default in the default
// layer, the value found in the user layer), so the settings window shows it
// like any other setting. While a server profile is in force only the
// machine-local sections are read from the store at all.

#include <cstdint>
#include <string>
#include <string_view>

class CRegistryStore;
class IPropertyManager;

// A decimal number ("42", "-1", blanks around) as a DWORD; false for any
// other text and for numbers beyond 32 bits.
bool ParseDecimalDword(std::string_view text, uint32_t& value);

class CProfileAccess {
public:
    CProfileAccess(CRegistryStore& store, IPropertyManager& tree, bool discEdition = false);

    // "HKCU\Software\Corvane\<profile name>" and "HKLM\Software\Corvane\<setup name>".
    const std::string& UserKey() const { return m_userKey; }
    const std::string& SetupKey() const { return m_setupKey; }

    uint32_t GetProfileInt(std::string_view section, std::string_view entry, uint32_t defaultValue);
    std::string GetProfileString(std::string_view section, std::string_view entry, std::string_view defaultValue);
    bool WriteProfileInt(std::string_view section, std::string_view entry, uint32_t value);
    bool WriteProfileString(std::string_view section, std::string_view entry, std::string_view text);
    // Removes the user's value (its mirror in the settings tree stays).
    bool DeleteProfileValue(std::string_view section, std::string_view entry);

    uint32_t ImportRegistryInt(std::string_view section, std::string_view entry, uint32_t defaultValue);
    std::string ImportRegistryString(std::string_view section, std::string_view entry, std::string_view defaultValue);
    // A null entry removes the whole section; a null text removes the value.
    bool WriteSetupString(std::string_view section, const char* entry, const char* text);

    void SetServerProfileInForce(bool inForce) { m_serverProfileInForce = inForce; }
    static bool IsMachineLocalSection(std::string_view section);

    CRegistryStore& Store() { return m_store; }

private:
    std::string LocalPath(std::string_view section, std::string_view entry) const;
    std::string KeyOf(const std::string& root, std::string_view section) const;

    CRegistryStore& m_store;
    IPropertyManager& m_tree;
    std::string m_userKey;
    std::string m_setupKey;
    bool m_serverProfileInForce = false;
};
