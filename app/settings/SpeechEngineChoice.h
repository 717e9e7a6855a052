#pragma once
// The application's side of the dictation engine choice: the short engine
// key sent with report requests, the selections of the speech engine and the
// external reporting engine made consistent once the server's engine list
// arrived, and the download of the engines' setup files.

#include <string>
#include <vector>

struct SSpeechEngineRecord {
    std::string name;
    int id = -1;
    // Entries "", "builtin" and "disabled" are no files; a first entry
    // "builtin" marks an engine that needs nothing downloaded.
    std::vector<std::string> files;
    std::string defaultText;
};

struct SSpeechEngineList {
    std::vector<SSpeechEngineRecord> engines;
    bool received = false;
    const SSpeechEngineRecord* FindByName(const std::string& name) const;
    const SSpeechEngineRecord* FindById(int id) const;
};

// "Dragon Naturally Speaking" and "Dragon NaturallySpeaking" are one engine.
std::string NormaliseEngineName(const std::string& name);

// A selection: "None" means no engine; "Missing" an external reporting
// engine still to be taken from the list.
struct SEngineSelection {
    int id = -1;
    std::string name;
    const SSpeechEngineList* list = nullptr;
    bool flag = false;
    // Normalises the name; the id follows when the list knows the name or it is "None".
    void SetName(const std::string& text);
    // The name is in the list, or "None" or "Missing", or the list has not arrived.
    bool IsValid() const;
};

// "none", "dns", "powerscribe", "xml", "vr1", "vr2", "sm7", "fd" or "undefined".
std::string GetSpeechEngineKind(const std::string& engineName);
// The default text of the engine of that exact name; empty when unknown.
std::string GetSpeechEngineDefaultText(const SSpeechEngineList& list, const std::string& engineName);

class ISpeechFileDownloader {
public:
    virtual ~ISpeechFileDownloader() = default;
    // Starts one download (a temporary-file pump of priority 550); nothing waits.
    virtual void Download(const SSpeechEngineRecord& engine, const std::string& fileEntry) = 0;
    // Starts the Dragon engine when it is the chosen one.
    virtual void StartDragonIfChosen(const SEngineSelection& speech) { (void)speech; }
};

void DownloadSpeechEngineFiles(const SSpeechEngineList& list, ISpeechFileDownloader& downloader);
// After the list arrived: downloads, then the external reporting engine and
// the selected speech engine agree on one listed name.
void FixSpeechEngineSelection(const SSpeechEngineList& list, SEngineSelection& speech, SEngineSelection& external,
                              ISpeechFileDownloader& downloader);
