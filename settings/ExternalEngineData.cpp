#include "settings/ExternalEngineData.h"

#include <array>

#include "settings/PropertyManager.h"
#include "settings/ProtectedText.h"
#include "settings/XMLDataReader.h"
#include "settings/XMLDataWriter.h"

const char* const kExternalEnginePath = "Settings/SpeechRecog/ExternalReporting";

namespace {
constexpr std::array<std::string_view, 6> kKeys = {"AC", "CD", "OF", "PW", "TR", "UN"};
enum : int32_t { kTagExternal = 1, kTagAction = 2, kTagData = 3 };

void AppendEscaped(std::string& out, std::string_view field) {
    for (char c : field) {
        if (c == '|' || c == '*') out += '*';
        out += c;
    }
}
}  // namespace

bool CSpeechEngineValues::IsKey(std::string_view key) {
    for (std::string_view k : kKeys)
        if (k == key) return true;
    return false;
}

void CSpeechEngineValues::Set(const std::string& engine, const std::string& key, const std::string& value) {
    if (value.empty()) {
        if (auto it = m_table.find(engine); it != m_table.end()) it->second.erase(key);
        return;
    }
    m_table[engine][key] = value;
}

std::string CSpeechEngineValues::Get(const std::string& engine, const std::string& key) const {
    auto it = m_table.find(engine);
    if (it == m_table.end()) return {};
    auto value = it->second.find(key);
    return value == it->second.end() ? std::string() : value->second;
}

std::vector<std::pair<std::string, std::string>> CSpeechEngineValues::GetTriggeredOutputs(int trigger) const {
    std::vector<std::pair<std::string, std::string>> outputs;
    if (trigger == 3 && !messageSent) return outputs;
    for (const auto& [engine, keys] : m_table) {
        const auto it = keys.find("TR");
        if (it == keys.end()) continue;
        const std::string& value = it->second;
        const bool match = trigger == 1 ? value == "O" : trigger == 2 ? value == "R"
                                                      : trigger == 3 && (value == "C" || value == "O" || value == "R");
        if (match) outputs.emplace_back(engine, Get(engine, "OF"));
    }
    return outputs;
}

std::string CSpeechEngineValues::FormatLine(const std::string& engine, const Keys& keys) {
    std::string line;
    AppendEscaped(line, engine);
    // In key order; an empty value and the trigger "N" (never) are the defaults.
    for (std::string_view key : kKeys) {
        auto it = keys.find(std::string(key));
        if (it == keys.end() || it->second.empty() || (key == "TR" && it->second == "N")) continue;
        line += '|';
        line += key;
        line += '|';
        AppendEscaped(line, it->second);
    }
    return line;
}

void CSpeechEngineValues::ParseLine(std::string_view line, std::string& engine, Keys& keys) {
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '*') {
            if (i + 1 < line.size()) fields.back() += line[++i];
        } else if (c == '|') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    engine = fields[0];
    keys.clear();
    for (size_t i = 1; i + 1 < fields.size(); i += 2)
        if (IsKey(fields[i])) keys[fields[i]] = fields[i + 1];
}

void CSpeechEngineValues::Load(const std::vector<std::string>& lines) {
    if (!lines.empty()) {
        m_table.clear();
        for (const std::string& line : lines) {
            std::string engine;
            Keys keys;
            ParseLine(line, engine, keys);
            if (engine.empty()) continue;  // names no engine
            Keys& stored = m_table[engine];
            // An empty value and the trigger "N" (never) are the defaults.
            for (auto& [key, value] : keys)
                if (!value.empty() && !(key == "TR" && value == "N")) stored[key] = value;
        }
    }
    for (auto& [engine, keys] : m_table) {
        if (!defaultUser.empty() && !keys.count("UN")) keys["UN"] = defaultUser;
        if (!defaultPassword.empty() && !keys.count("PW")) keys["PW"] = defaultPassword;
    }
}

std::vector<std::string> CSpeechEngineValues::Save() const {
    std::vector<std::string> lines;
    for (const auto& [engine, keys] : m_table) lines.push_back(FormatLine(engine, keys));
    return lines;
}

CExternalEngineData::CExternalEngineData() {
    m_tags.AddTag(kTagExternal, "external");
    m_tags.AddTag(kTagAction, "action");
    m_tags.AddTag(kTagData, "data");
}

void CExternalEngineData::OnElement(IDataReader& reader, int32_t tag) {
    switch (tag) {
        case kTagExternal: reader.ReadChildren(this); break;
        case kTagAction:
            lines.emplace_back();
            m_target = &lines.back();
            reader.ReadChildren(this);
            m_target = nullptr;
            break;
        case kTagData:
            if (m_target) *m_target = reader.ReadTextToken();
            break;
        default: break;
    }
}

void CExternalEngineData::Write(IDataWriter& writer) {
    writer.BeginElement(kTagExternal);
    for (const std::string& line : lines) {
        writer.BeginElement(kTagAction);
        writer.BeginElement(kTagData);
        writer.WriteText(line);
        writer.EndElement();
        writer.EndElement();
    }
    writer.EndElement();
}

std::string CExternalEngineData::WriteText() {
    CXMLDataWriter writer;
    writer.WriteObject(*this);
    return writer.GetText();
}

void CExternalEngineData::ReadText(std::string_view xml) {
    lines.clear();
    m_target = nullptr;
    if (xml.empty()) return;
    CXMLDataReader reader(xml);
    reader.ReadElement(this);
    m_target = nullptr;
}

void SaveExternalEngineData(IPropertyManager& tree, const CSpeechEngineValues& values,
                            const std::filesystem::path& keyFile) {
    CExternalEngineData data;
    std::string key, error;
    bool haveKey = false, keyTried = false;
    for (const auto& [engine, keys] : values.Values()) {
        CSpeechEngineValues::Keys written = keys;
        if (auto pw = written.find("PW"); pw != written.end() && !pw->second.empty()) {
            if (!keyTried) {
                haveKey = protected_text::LoadOrCreateKey(keyFile, key, error);
                keyTried = true;
            }
            std::string sealed;
            if (haveKey && protected_text::Seal(pw->second, key, sealed)) pw->second = sealed;
            else written.erase(pw);
        }
        data.lines.push_back(CSpeechEngineValues::FormatLine(engine, written));
    }
    // Without any engine values and without stored ones there is nothing to keep.
    std::string stored;
    if (data.lines.empty() && (!tree.GetXML(kExternalEnginePath, stored, false) || stored.empty())) return;
    tree.SetXMLIfDifferent(kExternalEnginePath, data.WriteText(), false);
}

void LoadExternalEngineData(IPropertyManager& tree, CSpeechEngineValues& values, const std::filesystem::path& keyFile) {
    std::string xml;
    if (!tree.GetXML(kExternalEnginePath, xml, false)) xml.clear();
    CExternalEngineData data;
    data.ReadText(xml);
    if (data.lines.empty()) return;
    std::string key, error;
    bool haveKey = false, keyTried = false;
    for (std::string& line : data.lines) {
        std::string engine;
        CSpeechEngineValues::Keys keys;
        CSpeechEngineValues::ParseLine(line, engine, keys);
        auto pw = keys.find("PW");
        if (pw == keys.end() || !protected_text::IsSealed(pw->second)) continue;
        if (!keyTried) {
            haveKey = protected_text::LoadOrCreateKey(keyFile, key, error);
            keyTried = true;
        }
        std::string plain;
        if (haveKey && protected_text::Open(pw->second, key, plain)) pw->second = plain;
        else keys.erase(pw);
        line = CSpeechEngineValues::FormatLine(engine, keys);
    }
    values.Load(data.lines);
}
