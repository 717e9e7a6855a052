/*
 * Brings the chosen dictation engine and the external reporting engine in step with the server's
 * engine list. Both selections look names up through a list they point to but do not own, so that
 * list must outlive them. FixSpeechEngineSelection drives the change once the list is received: it
 * starts the downloads, settles the external name, copies it to the speech selection and, if that
 * is valid, back again. The kind and default-text lookups stand apart and change nothing.
 */
#include "app/settings/SpeechEngineChoice.h"

#include <cctype>

// The result points into the engines vector, so adding or removing engines can leave it dangling.
const SSpeechEngineRecord* SSpeechEngineList::FindByName(const std::string& name) const {
    for (const SSpeechEngineRecord& e : engines)
        if (e.name == name) return &e;
    return nullptr;
}

const SSpeechEngineRecord* SSpeechEngineList::FindById(int id) const {
    for (const SSpeechEngineRecord& e : engines)
        if (e.id == id) return &e;
    return nullptr;
}

std::string NormaliseEngineName(const std::string& name) {
    if (name == "Dragon NaturallySpeaking" || name == "Dragon Naturally Speaking") return "Dragon NaturallySpeaking";
    return name;
}

// An unknown name keeps the previous id; "None" gets id 0 when the list has no such record.
void SEngineSelection::SetName(const std::string& text) {
    name = NormaliseEngineName(text);
    if (name == "None") {
        const SSpeechEngineRecord* none = list ? list->FindByName(name) : nullptr;
        id = none ? none->id : 0;
    } else if (const SSpeechEngineRecord* e = list ? list->FindByName(name) : nullptr) {
        id = e->id;
    }
}

bool SEngineSelection::IsValid() const {
    if (name == "None" || name == "Missing") return true;
    if (!list || !list->received) return true;
    return list->FindByName(name) != nullptr;
}

std::string GetSpeechEngineKind(const std::string& engineName) {
    static const char* const kKeys[8][2] = {{"none", "none"},     {"dragon", "dns"}, {"powerscribe", "powerscribe"},
                                            {"xml", "xml"},       {"vr1", "vr1"},    {"vr2", "vr2"},
                                            {"magic", "sm7"},     {"fluency", "fd"}};
    std::string lower = engineName;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The first row with either column found in the lowered name wins: "Dragon NaturallySpeaking"
    // contains "dragon" and gives "dns".
    for (const auto& row : kKeys)
        if (lower.find(row[0]) != std::string::npos || lower.find(row[1]) != std::string::npos) return row[1];
    return "undefined";
}

std::string GetSpeechEngineDefaultText(const SSpeechEngineList& list, const std::string& engineName) {
    const SSpeechEngineRecord* e = list.FindByName(engineName);
    return e ? e->defaultText : std::string();
}

void DownloadSpeechEngineFiles(const SSpeechEngineList& list, ISpeechFileDownloader& downloader) {
    for (const SSpeechEngineRecord& engine : list.engines) {
        if (!engine.files.empty() && engine.files[0] == "builtin") continue;
        for (const std::string& entry : engine.files)
            if (!entry.empty() && entry != "builtin" && entry != "disabled") downloader.Download(engine, entry);
    }
}

void FixSpeechEngineSelection(const SSpeechEngineList& list, SEngineSelection& speech, SEngineSelection& external,
                              ISpeechFileDownloader& downloader) {
    if (!list.received) return;
    DownloadSpeechEngineFiles(list, downloader);
    // Here the id decides, not the name: "Missing" with id 4 takes the name of engine 4, or "None"
    // if the list has no such id. Without a received list on this selection the name stays
    // "Missing", which IsValid accepts below.
    if (external.name == "Missing" && external.list && external.list->received) {
        const SSpeechEngineRecord* e = external.list->FindById(external.id);
        external.name = e ? e->name : "None";
    }
    if (external.name.empty()) {
        if (const SSpeechEngineRecord* e = list.FindById(external.id)) external.name = e->name;
    }
    speech.list = &list;
    speech.SetName(external.name);
    speech.flag = false;
    if (speech.IsValid()) {
        external.list = &list;
        external.SetName(speech.name);
        external.flag = false;
    }
    downloader.StartDragonIfChosen(speech);
}
