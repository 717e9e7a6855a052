#pragma once
// The user's values for each external reporting or speech engine (output
// file, processing trigger, user name, password, account, CDS home), kept in
// the profile as the XML value "Settings/SpeechRecog/ExternalReporting": an
// "external" element with one "action" per engine whose "data" is the
// engine's line. A line is the engine name, then key and value pairs in key
// order, joined with "|"; "*" escapes "|" and "*" inside a field.
// Passwords ("PW") go out sealed with the user's key and come back opened.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/DataStream.h"
#include "settings/TagLookUpTable.h"

class IPropertyManager;

class CSpeechEngineValues {
public:
    using Keys = std::map<std::string, std::string>;
    using Table = std::map<std::string, Keys>;

    // "AC", "CD", "OF", "PW", "TR", "UN".
    static bool IsKey(std::string_view key);
    // An empty value takes the key out.
    void Set(const std::string& engine, const std::string& key, const std::string& value);
    std::string Get(const std::string& engine, const std::string& key) const;
    const Table& Values() const { return m_table; }
    // Takes the engine and all its values out.
    void Remove(const std::string& engine) { m_table.erase(engine); }
    // The engines a trigger serves, in name order, with their output files
    // ("OF"): 1 a study opened ("TR" "O"), 2 chosen for dictation ("R"),
    // 3 closed ("C", "O" or "R", and only while messageSent).
    std::vector<std::pair<std::string, std::string>> GetTriggeredOutputs(int trigger) const;

    // A non-empty list replaces the table; then engines without a user name
    // or password get the defaults when those are set.
    void Load(const std::vector<std::string>& lines);
    // One line per engine, in name order.
    std::vector<std::string> Save() const;

    static std::string FormatLine(const std::string& engine, const Keys& keys);
    // The engine name and its pairs; unknown keys and a last key without a
    // value are dropped.
    static void ParseLine(std::string_view line, std::string& engine, Keys& keys);

    std::string defaultUser, defaultPassword;
    bool messageSent = false;

private:
    Table m_table;
};

// The tagged object the XML value is written and read through.
class CExternalEngineData final : public IDataReaderCallback, public IDataWriterCallback {
public:
    CExternalEngineData();
    std::vector<std::string> lines;

    ITagLookUpTableBase* GetTable(int) override { return &m_tags; }
    void OnElement(IDataReader& reader, int32_t tag) override;
    void Write(IDataWriter& writer) override;

    std::string WriteText();
    void ReadText(std::string_view xml);

private:
    SStringTagLookUpTable m_tags;
    std::string* m_target = nullptr;
};

extern const char* const kExternalEnginePath;  // "Settings/SpeechRecog/ExternalReporting"

// Writes the values as the XML value (user layer). Passwords are sealed with
// the key in `keyFile`; a password that cannot be sealed is left out rather
// than written in plain text.
void SaveExternalEngineData(IPropertyManager& tree, const CSpeechEngineValues& values,
                            const std::filesystem::path& keyFile);
// Reads the XML value into the values (a missing, empty or non-XML value
// changes nothing). A sealed password that does not open is dropped; a plain
// one is taken as it is and sealed at the next save.
void LoadExternalEngineData(IPropertyManager& tree, CSpeechEngineValues& values, const std::filesystem::path& keyFile);
