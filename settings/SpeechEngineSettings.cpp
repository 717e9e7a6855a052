/*
 * Turns the comma-separated engine lines in serverEngineList into the table m_configured, or fills
 * that table from built-in rows when the list is empty, and answers lookups by name, display name
 * or id from it. ApplyServerEngineList drives the work: it fills in default logins, parses and
 * corrects each line, gives the entry an id and then brings the per-engine values in line with the
 * table. Installed engines and pluginListRead have to be set before that call, because parsing and
 * pruning consult them, and Reset clears both. SSpeechEngineChoice keeps a selected id and name in
 * step through the same lookups.
 */
#include "settings/SpeechEngineSettings.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace {

std::string Trim(const std::string& text) {
    // Once one non-blank character is found, the search from the end must find one too, so only
    // the first search needs the npos test. " a b \r" gives first 1 and last 3, hence three
    // characters, "a b".
    const char* blanks = " \t\r\n\f\v";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The match is exact and case-sensitive, so the name has to pass NormalizeDragonName first; the
// other spelling would fall through to XMLDROP.
std::string KindOf(const std::string& name) {
    if (name == "Dragon NaturallySpeaking") return "DRAGON";
    if (name == "Fluency Direct") return "FLUENCY";
    if (name == "SpeechMagic") return "SPEECHMAGIC";
    if (name == "MagView") return "MagView";
    return "XMLDROP";
}

bool IsAutomationKind(const std::string& kind) { return kind == "DRAGON" || kind == "FLUENCY" || kind == "SPEECHMAGIC"; }

// "builtin" and "disabled" are keywords kept in the same field as paths, so they get no path check
// and no folder prefix.
bool IsTemplatePath(const std::string& name) { return !name.empty() && name != "builtin" && name != "disabled"; }

// The home folder the default message files go below; "" when unknown.
std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    // A relative HOME counts as unknown, since a path built from it would depend on the working
    // directory.
    return home && *home == '/' ? std::string(home) : std::string();
}

}  // namespace

// Accepts only a relative path with forward slashes and non-empty parts. ApplyServerEngineList
// asks before it puts the data folder in front, so the name is judged as the server sent it.
bool IsSafeTemplateName(const std::string& name) {
    if (name.empty() || name.size() > 1024 || name.front() == '/') return false;
    // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 text, would otherwise
    // be negative and be refused as control characters.
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '\\' || c == '?' || c == '#') return false;
    if (name.find(':') != std::string::npos) return false;  // a scheme or a drive
    size_t start = 0;
    // The bound includes size() so that a trailing slash is seen: for "a/" the second round starts
    // at 2, yields an empty part and refuses the name. For "a/b" start becomes 4 after the last
    // part and the loop ends.
    while (start <= name.size()) {
        const size_t end = std::min(name.find('/', start), name.size());
        const std::string part = name.substr(start, end - start);
        if (part == ".." || part == "." || part.empty()) return false;
        start = end + 1;
    }
    return true;
}

CSpeechEngineSettings::CSpeechEngineSettings() { Reset(); }

// With HOME=/home/a, MagView gets /home/a/XMLShare/Study.xml and other file-based engines
// /home/a/Dictaphone/Study.xml. An empty result means that the engine has no default file or that
// the home folder is unknown.
std::string CSpeechEngineSettings::GetDefaultEngineFilePath(const std::string& name) {
    if (name == "SpeechMagic" || name == "Fluency Direct") return {};
    const std::string home = HomeFolder();
    if (home.empty()) return {};
    return home + (name == "MagView" ? "/XMLShare/Study.xml" : "/Dictaphone/Study.xml");
}

// m_known is rebuilt on each call. With knownOnly the configured table is left empty for the
// server's lines to fill; otherwise it becomes a copy of the built-in rows.
void CSpeechEngineSettings::LoadBuiltinEngineTable(bool knownOnly) {
    struct SRow {
        int id;
        const char* name;
        const char* template0;
        const char* kind;
    };
    static const SRow rows[] = {{2, "Dragon NaturallySpeaking", "", "DRAGON"}, {3, "SpeechMagic", "", "SPEECHMAGIC"},
                                {4, "Fluency Direct", "", "FLUENCY"},           {5, "MagView", "builtin", "MagView"},
                                {6, "Corvane Veskar", "builtin", "XMLDROP"},
                                {1, "XML Interface Speech Recognition", "builtin", "XMLDROP"}};
    m_known.clear();
    for (const SRow& row : rows) {
        SSpeechEngineEntry entry;
        entry.id = row.id;
        entry.name = row.name;
        entry.templateNames[0] = row.template0;
        entry.kind = row.kind;
        // Id 2 gets a default path here although it is an automation kind; an entry parsed from a
        // server line has its path cleared for such kinds.
        entry.filePath = row.id == 2 || row.id == 5 || row.id == 6 || row.id == 1 ? GetDefaultEngineFilePath(row.name) : "";
        m_known.push_back(entry);
    }
    if (knownOnly)
        m_configured.clear();
    else
        m_configured = m_known;
}

// Leaves values, uniqueId and refusedLines as they are. Installed engines are forgotten, so
// AddInstalledEngine has to be called again before the next server list is applied.
void CSpeechEngineSettings::Reset() {
    pluginListRead = false;
    m_pruneValues = false;
    serverEngineList.clear();
    m_installed.clear();
    LoadBuiltinEngineTable(false);
}

void CSpeechEngineSettings::FillDefaults() {
    if (values.defaultUser.empty() && values.defaultPassword.empty()) return;
    // Walks a Table built from values.Values(), because Set writes to values during the loop. Only
    // empty entries are filled, so a login already stored for an engine wins over the defaults.
    for (const auto& [name, keys] : CSpeechEngineValues::Table(values.Values())) {
        if (!values.defaultUser.empty() && values.Get(name, "UN").empty()) values.Set(name, "UN", values.defaultUser);
        if (!values.defaultPassword.empty() && values.Get(name, "PW").empty())
            values.Set(name, "PW", values.defaultPassword);
    }
}

// Returns true when a server list was applied and false when the built-in table was used. A list
// holding only blank or comment lines still counts as applied and leaves no engine configured.
bool CSpeechEngineSettings::ApplyServerEngineList() {
    FillDefaults();
    refusedLines.clear();
    if (serverEngineList.empty()) {
        LoadBuiltinEngineTable(false);
        SyncEngineValues();
        return false;
    }
    LoadBuiltinEngineTable(true);
    uniqueId.clear();
    size_t start = 0;
    size_t lines = 0;
    while (start < serverEngineList.size()) {
        // Either character ends a line, so a CR LF pair yields an extra empty line, which is
        // skipped below.
        size_t end = serverEngineList.find_first_of("\r\n", start);
        if (end == std::string::npos) end = serverEngineList.size();
        const std::string raw = serverEngineList.substr(start, end - start);
        start = end + 1;
        const std::string line = Trim(raw);
        if (line.empty() || line.compare(0, m_commentMarker.size(), m_commentMarker) == 0) continue;
        if (line.size() > kMaxSpeechEngineLine) {
            refusedLines.push_back("a line longer than " + std::to_string(kMaxSpeechEngineLine) + " bytes");
            continue;
        }
        // Blank, comment and overlong lines do not use up the limit, but repeated engines and
        // engines that are not installed do. The first line beyond it ends the parsing with a
        // single entry in refusedLines.
        if (++lines > kMaxSpeechEngines) {
            refusedLines.push_back("engines after the first " + std::to_string(kMaxSpeechEngines));
            break;
        }
        std::vector<std::string> fields;
        size_t from = 0;
        while (true) {
            const size_t comma = line.find(',', from);
            // An empty field is kept, also after a trailing comma, so later fields hold their
            // positions: "A,,b" gives three fields.
            fields.push_back(Trim(line.substr(from, comma == std::string::npos ? std::string::npos : comma - from)));
            if (comma == std::string::npos) break;
            from = comma + 1;
        }
        SSpeechEngineEntry entry;
        entry.kind.clear();
        // Lines with six or more fields are numbered from 6, shorter ones from 0. In
        // "A,x,y,disabled,/p" the fields are 0 to 4, so the engine is disabled and its file is /p.
        // With a sixth field the fourth is number 9, which is not read, and the fifth is number
        // 10, still the file path.
        const size_t base = fields.size() >= 6 ? 6 : 0;
        for (size_t i = 0; i < fields.size(); ++i) {
            const std::string& field = fields[i];
            const size_t number = i + base;
            if (number == 0 || number == 6) {
                entry.name = NormalizeDragonName(field);
                entry.displayName = entry.name;
                entry.filePath = GetDefaultEngineFilePath(entry.name);
                entry.enabled = 1;
            } else if (number == 1 || number == 7) {
                entry.templateNames[0] = field;
            } else if (number == 2 || number == 8) {
                entry.templateNames[1] = field;
            } else if (number == 3) {
                entry.enabled = field == "disabled" ? 0 : 1;
            } else if (number == 4 || number == 10) {
                entry.filePath = field;
            }
        }
        entry.kind = KindOf(entry.name);
        // Runs after all fields are read, because an empty path field overwrites the default set
        // along with the name; file-based engines get that default back here.
        if (IsAutomationKind(entry.kind))
            entry.filePath.clear();
        else if (entry.filePath.empty())
            entry.filePath = GetDefaultEngineFilePath(entry.name);
        if (entry.kind == "MagView") entry.templateNames[1].clear();
        if ((entry.kind == "XMLDROP" || entry.kind == "MagView") && entry.templateNames[0].empty() &&
            entry.templateNames[1].empty())
            entry.templateNames[0] = "builtin";
        for (std::string& name : entry.templateNames) {
            if (!IsTemplatePath(name)) continue;
            // A refused name turns into "disabled" rather than dropping the engine, so the rest of
            // the line still takes effect.
            if (!IsSafeTemplateName(name)) {
                refusedLines.push_back("the template name of " + entry.name.substr(0, 64) + " is no relative path");
                name = "disabled";
                continue;
            }
            name = "main/data/" + name;
        }
        // The configured table was emptied above, so a match can only come from an earlier line of
        // the same list. A later line replaces that entry in place, except for Dragon, where the
        // first line stands.
        auto existing = std::find_if(m_configured.begin(), m_configured.end(),
                                     [&](const SSpeechEngineEntry& e) { return e.name == entry.name; });
        // Engines the viewer drives itself write no file.
        if (entry.filePath.empty() && !IsAutomationKind(entry.kind))
            for (const SSpeechEngineEntry& known : m_known)
                if (known.name == entry.name) entry.filePath = known.filePath;
        if (!IsSpeechEngineInstalled(entry.name)) {
            if (existing != m_configured.end() && existing->name != "None") m_configured.erase(existing);
            continue;
        }
        SSpeechEngineEntry* target = nullptr;
        if (existing == m_configured.end()) {
            m_configured.push_back(entry);
            target = &m_configured.back();
        } else if (existing->name == "Dragon NaturallySpeaking") {
            target = &*existing;
        } else {
            *existing = entry;
            target = &*existing;
        }
        target->id = kSpeechEngineNone;  // its own old id must not be found again
        target->id = GetEngineIdForName(target->name);
    }
    // Stored values of unlisted engines are dropped only once the plugin list was read; until then
    // an engine may be missing from the table merely because its plugin is not known yet.
    m_pruneValues = pluginListRead;
    SyncEngineValues();
    return true;
}

void CSpeechEngineSettings::SyncEngineValues() {
    for (const SSpeechEngineEntry& engine : m_configured) {
        // An engine that already has values keeps them; only new names receive the default login.
        if (values.Values().count(engine.name)) continue;
        values.Set(engine.name, "UN", values.defaultUser);
        values.Set(engine.name, "PW", values.defaultPassword);
    }
    if (!m_pruneValues) return;
    // Names are collected first, since removing entries while walking the same container would
    // invalidate the iteration.
    std::vector<std::string> gone;
    for (const auto& [name, keys] : values.Values())
        if (!FindEngine(name)) gone.push_back(name);
    for (const std::string& name : gone) values.Remove(name);
}

// Stores the canonical name once. Names without a canonical form of their own all end up as the
// XML interface entry.
void CSpeechEngineSettings::AddInstalledEngine(const std::string& name) {
    const std::string canonical = GetCanonicalEngineName(name);
    if (std::find(m_installed.begin(), m_installed.end(), canonical) == m_installed.end()) m_installed.push_back(canonical);
}

// Only MagView depends on the installed list; other names count as installed without being looked
// up.
bool CSpeechEngineSettings::IsSpeechEngineInstalled(const std::string& name) const {
    const std::string canonical = GetCanonicalEngineName(name);
    if (canonical != "MagView") return true;
    return std::find(m_installed.begin(), m_installed.end(), canonical) != m_installed.end();
}

// Returns the id unchanged if it is configured, else kSpeechEngineNone. m_lock is a plain
// std::mutex, so a caller that already holds it must not call this.
int CSpeechEngineSettings::FindUsableSpeechEngine(int id) {
    std::lock_guard<std::mutex> hold(m_lock);
    return FindEngineById(id) ? id : kSpeechEngineNone;
}

// Unlike FindEngineIdByName, an unknown name gets a free id here instead of kSpeechEngineNone. The
// id is not reserved: two different unknown names get the same one unless the first is stored in
// m_configured in between.
int CSpeechEngineSettings::GetEngineIdForName(const std::string& name) const {
    if (name == "None") return kSpeechEngineNone;
    if (name == "XML Interface Speech Recognition" || name == "Other (XML file interface)") return kSpeechEngineXmlInterface;
    if (name == "Dictaphone Powerscribe") return kSpeechEnginePowerScribe;
    if (name == "Dragon NaturallySpeaking" || name == "Dragon Naturally Speaking") return kSpeechEngineDragon;
    if (name == "SpeechMagic") return kSpeechEngineSpeechMagic;
    if (name == "MagView") return kSpeechEngineMagView;
    if (name == "Fluency Direct") return kSpeechEngineFluency;
    if (name == "Corvane Veskar") return kSpeechEngineVeskar;
    int candidate = kSpeechEngineFirstServerId;
    for (const SSpeechEngineEntry& engine : m_configured) {
        if (engine.name == name && engine.id >= 0) return engine.id;
        // Stays above the ids passed so far, so the result after the full scan collides with no
        // configured engine.
        candidate = std::max(candidate, engine.id + 1);
    }
    return candidate;
}

int CSpeechEngineSettings::FindEngineIdByName(const std::string& name) const {
    const SSpeechEngineEntry* engine = FindEngine(name);
    return engine ? engine->id : kSpeechEngineNone;
}

int CSpeechEngineSettings::FindEngineIdByDisplayName(const std::string& name) const {
    for (const SSpeechEngineEntry& engine : m_configured)
        if (engine.ShownName() == name) return engine.id;
    return kSpeechEngineNone;
}

// The pointer leads into m_configured and is valid only until that table is changed or rebuilt.
const SSpeechEngineEntry* CSpeechEngineSettings::FindEngine(const std::string& name) const {
    for (const SSpeechEngineEntry& engine : m_configured)
        if (engine.name == name) return &engine;
    return nullptr;
}

const SSpeechEngineEntry* CSpeechEngineSettings::FindEngineById(int id) const {
    for (const SSpeechEngineEntry& engine : m_configured)
        if (engine.id == id) return &engine;
    return nullptr;
}

// An unknown id gives "None", which SSpeechEngineChoice::SetByName takes as no engine.
std::string CSpeechEngineSettings::GetEngineName(int id) const {
    const SSpeechEngineEntry* engine = FindEngineById(id);
    return engine ? engine->name : std::string("None");
}

std::vector<std::string> CSpeechEngineSettings::GetEnabledEngineNames() const {
    std::vector<std::string> names;
    for (const SSpeechEngineEntry& engine : m_configured)
        if (engine.enabled) names.push_back(engine.name);
    return names;
}

std::vector<std::string> CSpeechEngineSettings::GetEnabledEngineDisplayNames() const {
    std::vector<std::string> names;
    for (const SSpeechEngineEntry& engine : m_configured)
        if (engine.enabled) names.push_back(engine.ShownName());
    return names;
}

// Leaves out empty slots and the keywords, so an empty result can mean an unknown id as well as an
// engine without template files.
std::vector<std::string> CSpeechEngineSettings::GetEngineTemplateNames(int id) const {
    std::vector<std::string> names;
    if (const SSpeechEngineEntry* engine = FindEngineById(id))
        for (const std::string& name : engine->templateNames)
            if (IsTemplatePath(name)) names.push_back(name);
    return names;
}

std::vector<int> CSpeechEngineSettings::GetTriggeredEngineIds() const {
    std::vector<int> ids;
    for (const SSpeechEngineEntry& engine : m_configured) {
        const std::string trigger = values.Get(engine.name, "TR");
        // Both a missing trigger value and "N" mean that the engine is not triggered.
        if (!trigger.empty() && trigger != "N") ids.push_back(engine.id);
    }
    return ids;
}

std::string CSpeechEngineSettings::GetEngineKey(const std::string& name) const {
    const int id = FindEngineIdByDisplayName(name);
    std::string key = GetEngineSettingsKey(id);
    // Fixed ids have their own key and an unconfigured name ends here. Other engines get the
    // display name without blanks, so "My Engine" becomes "MyEngine".
    if (!key.empty() || id == kSpeechEngineNone) return key;
    for (const char c : name)
        if (c != ' ' && c != '\n' && c != '\t') key += c;
    return key;
}

std::string CSpeechEngineSettings::GetCanonicalEngineName(const std::string& name) {
    if (name == "Dragon NaturallySpeaking" || name == "Dragon Naturally Speaking") return "Dragon NaturallySpeaking";
    if (name == "SpeechMagic" || name == "MagView" || name == "Fluency Direct" || name == "None") return name;
    return "XML Interface Speech Recognition";
}

std::string CSpeechEngineSettings::NormalizeDragonName(const std::string& name) {
    return name == "Dragon Naturally Speaking" ? std::string("Dragon NaturallySpeaking") : name;
}

// The numbers are the ids of the built-in rows. An id without a case gives an empty text, on which
// GetEngineKey falls back to the name.
std::string CSpeechEngineSettings::GetEngineSettingsKey(int id) {
    switch (id) {
        case 1: return "XMLDrop";
        case 2: return "Dragon";
        case 3: return "Globalspeech";
        case 4: return "Fluency";
        case 5: return "MagView";
        case 6: return "CorvaneVeskar";
        default: return {};
    }
}

std::string CSpeechEngineSettings::GetEngineVendorLabel(int id) {
    switch (id) {
        case 2: return "Nuance Dragon";
        case 3: return "Belux Globalspeech";
        case 4: return "Fluency";
        default: return {};
    }
}

// Searches the lower-cased name for either word of a row and returns the second word; the first
// matching row wins, so the row order matters. "Fluency Direct" gives "fd". These words differ
// from the kinds KindOf assigns.
std::string GetSpeechEngineKind(const std::string& engineName) {
    static const char* const kKeys[8][2] = {{"none", "none"},     {"dragon", "dns"}, {"powerscribe", "powerscribe"},
                                            {"xml", "xml"},       {"vr1", "vr1"},    {"vr2", "vr2"},
                                            {"magic", "sm7"},     {"fluency", "fd"}};
    std::string lower = engineName;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& row : kKeys)
        if (lower.find(row[0]) != std::string::npos || lower.find(row[1]) != std::string::npos) return row[1];
    return "undefined";
}

void SSpeechEngineChoice::SetById(int engineId) {
    id = engineId;
    // Before the plugin list is read the id is kept as given and the name stays unchanged.
    // Afterwards an id that is not configured resolves to "None", which resets the id too.
    if (settings && settings->pluginListRead) SetByName(settings->GetEngineName(engineId));
}

void SSpeechEngineChoice::SetByName(const std::string& text) {
    name = CSpeechEngineSettings::NormalizeDragonName(text);
    warned = false;
    if (!settings) return;
    // A name that is not configured is stored, but the previous id stays.
    if (name == "None")
        id = kSpeechEngineNone;
    else if (const int found = settings->FindEngineIdByName(name); found != kSpeechEngineNone)
        id = found;
}
