#pragma once
// The XML message files of file-drop engines: when a study has been opened
// (trigger 1), chosen for dictation (2) or closed (3), each engine whose
// trigger matches gets its template filled in and written to its output file.
// Named placeholders ("$loginid", "$passwd", ... compared without case) take
// the engine's values and the study's counts; "$(gggg,eeee)" takes a study
// field or the first image's value, "${gggg,eeee}" the image's raw value.
// Every value goes in escaped for XML text, as UTF-8 (for every engine: a
// byte that is no part of UTF-8 is taken as Latin-1). A message holding a password is
// written only as a 0600 file in a folder of the user's that others cannot
// write (else "$passwd" stays empty and the error log says why), and never
// through a link.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "settings/SpeechEngineSettings.h"

extern const char* const kSpeechTemplateA;  // login, the XML file interface and server engines
extern const char* const kSpeechTemplateB;  // logout of the same
extern const char* const kSpeechTemplateC;  // login, engine 6
extern const char* const kSpeechTemplateD;  // logout, engine 6
extern const char* const kSpeechTemplateE;  // login, MagView (5)

// Templates read from the archive are at most this long.
constexpr size_t kMaxSpeechTemplate = 256 * 1024;

// What a message may say of the study.
struct SSpeechStudy {
    // Study fields by tag (group << 16 | element): accession number, study
    // ID, date, time, modality name, description, body part, patient's
    // name, ID, birth date and sex, institution, referring physician.
    std::map<uint32_t, std::string> fields;
    int imageObjects = 0, images = 0, attachments = 0;
    std::string modalitiesInStudy, modalityValues;
    bool hasImage = false;
    // The first image's value of a tag, raw or as display text; none when
    // the image does not hold it.
    std::function<std::optional<std::string>(uint16_t group, uint16_t element, bool raw)> imageValue;
};

struct SSpeechTemplateMessage {
    std::string outputFile, text, kind, engineName;
    int engineId = kSpeechEngineNone;
};

// The user's side of writing: messages and questions (an OK box and a Yes/No box).
class ISpeechFileUser {
public:
    virtual ~ISpeechFileUser() = default;
    virtual void Show(const std::string& text, const std::string& caption) = 0;
    virtual bool AskYesNo(const std::string& text, const std::string& caption) = 0;
};

// The user's side through calls (the program's message boxes).
class CSpeechFileUserCalls final : public ISpeechFileUser {
public:
    std::function<void(const std::string& text, const std::string& caption)> show;
    std::function<bool(const std::string& text, const std::string& caption)> askYesNo;
    void Show(const std::string& text, const std::string& caption) override {
        if (show) show(text, caption);
    }
    bool AskYesNo(const std::string& text, const std::string& caption) override {
        return askYesNo && askYesNo(text, caption);
    }
};

// The speech engines' error log: one file per entry in the logs folder.
class CSpeechErrorLog {
public:
    explicit CSpeechErrorLog(std::filesystem::path folder) : m_folder(std::move(folder)) {}
    // Writes "YYYY/MM/DD hh:mm:ss.mmm" and the text into
    // "qvstation_error_YYYY_MM_DD_hh_mm_ss.log"; a second entry of the same
    // second goes to "..._2.log" and so on. The path written, empty on failure.
    std::filesystem::path Write(const std::string& text);

private:
    std::filesystem::path m_folder;
};

bool InstallBuiltinTemplates(CSpeechEngineSettings& settings, int id);
// For every engine with a trigger: its built-in templates, or the names of
// the templates it needs from the archive.
std::vector<std::string> RefreshSpeechTemplates(CSpeechEngineSettings& settings);
// Stores a downloaded template for every configured engine that names it;
// false (nothing stored) when it is longer than kMaxSpeechTemplate.
bool SetTemplateText(CSpeechEngineSettings& settings, const std::string& name, const std::string& text);

// Every tag placeholder replaced; a text with a tag and no image comes back
// unchanged (the error log says so).
std::string FillTagPlaceholders(const SSpeechStudy& study, const std::string& text, CSpeechErrorLog* log);
// One named placeholder, every occurrence, without regard to case.
std::string ReplaceNamedPlaceholder(const std::string& text, const std::string& name, const std::string& value);

// A folder the password may be written into: the user's own, a real folder,
// writable by no one else. false with the reason.
bool IsPrivateFolder(const std::filesystem::path& folder, std::string& why);

class CSpeechMessageWriter {
public:
    CSpeechMessageWriter(CSpeechEngineSettings& settings, ISpeechFileUser& user, CSpeechErrorLog& log,
                         std::string applicationName)
        : m_settings(settings), m_user(user), m_log(log), m_applicationName(std::move(applicationName)) {}

    // The messages of one trigger, made, filled and written.
    void BuildSpeechTemplateMessages(const SSpeechStudy& study, int trigger);

    std::vector<SSpeechTemplateMessage> CollectTemplateMessages(int trigger) const;
    std::string FillTemplate(const SSpeechStudy& study, const SSpeechTemplateMessage& message);
    // holdsSecret: the text carries the password, so the folder must be private.
    bool WriteTemplateFile(const std::string& text, const std::string& path, bool holdsSecret = false);
    bool WasWrittenAlready(const std::string& path, const std::string& text) const;
    // Arms the "Unexpected file found" warning again (the options applied).
    void ArmUnexpectedFileWarning() { m_warnedUnexpected = false; }

private:
    // The message carries the engine's password in clear.
    bool HoldsPassword(const SSpeechTemplateMessage& message) const;

    CSpeechEngineSettings& m_settings;
    ISpeechFileUser& m_user;
    CSpeechErrorLog& m_log;
    std::string m_applicationName;
    bool m_warnedUnexpected = false;
    bool m_filledPassword = false;  // by the last FillTemplate
};

// A random UUID, 36 characters in upper case; empty when the system gives no randomness.
std::string CreateUniqueId();
