/*
 * Adapts calls made through ISpeechEngineSettings to the application's own objects: reads come
 * from its speech settings, active engine and engine values, and writes go back to the same
 * objects. The one state kept here is the set of set-up files already asked for, which
 * DownloadSetupFiles consults before it starts another read.
 */
#include "reports/dictation/SpeechSettingsLink.h"

#include "app/shell/QVApp.h"
#include "app/window/QVWnd.h"
#include "reports/dictation/SpeechTemplates.h"

std::vector<std::string> CSpeechSettingsLink::EngineNames() {
    std::vector<std::string> names;
    for (const SSpeechEngineEntry& engine : m_app.SpeechSettings().ConfiguredEngines()) {
        // The id is used as the index, so ids 1 and 3 give four entries, with empty names at 0 and
        // 2. The range check comes first because a negative id cast to size_t would ask for a huge
        // vector.
        if (engine.id < 0 || engine.id >= kMaxEngineNumber) continue;
        if (names.size() <= size_t(engine.id)) names.resize(size_t(engine.id) + 1);
        names[size_t(engine.id)] = engine.name;
    }
    return names;
}

int CSpeechSettingsLink::ActiveEngine() { return m_app.SpeechEngine().id; }

std::vector<std::string> CSpeechSettingsLink::ConfiguredEngines() {
    std::vector<std::string> names;
    for (const SSpeechEngineEntry& engine : m_app.SpeechSettings().ConfiguredEngines()) names.push_back(engine.name);
    return names;
}

void CSpeechSettingsLink::Set(const std::string& engine, const std::string& key, const std::string& value) {
    m_app.EngineValues().Set(engine, key, value);
}

std::string CSpeechSettingsLink::SettingsKey(const std::string& engine) {
    const std::string key = m_app.SpeechSettings().GetEngineKey(engine);
    // An engine without a key of its own is filed under its name.
    return key.empty() ? engine : key;
}

std::string CSpeechSettingsLink::Snapshot() {
    std::string text = m_app.SpeechEngine().name;
    for (const std::string& line : m_app.EngineValues().Save()) text += "\n" + line;
    return text;
}

std::string CSpeechSettingsLink::ProcessUponName(int index) {
    static const char* const kNames[] = {"N", "O", "R", "C"};
    return index >= 0 && index < 4 ? kNames[index] : "N";
}

void CSpeechSettingsLink::SetEngineName(const std::string& name) { m_app.SpeechEngine().SetByName(name); }

void CSpeechSettingsLink::Post(UINT message) {
    if (CQVWnd* window = m_app.MessageWindow()) PostMessage(window->Handle(), message, 0, 0);
}

void CSpeechSettingsLink::DownloadSetupFiles() {
    // A name is remembered after its read has started, so a failed start is tried again on the
    // next call.
    for (const std::string& name : RefreshSpeechTemplates(m_app.SpeechSettings()))
        if (!m_asked.count(name) && download && download(name)) m_asked.insert(name);
}
