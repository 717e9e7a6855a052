/*
 * Turns a trigger into message files on disk. BuildSpeechTemplateMessages collects a message for
 * every triggered output with a known engine, fills the named placeholders and then the tags, and
 * writes the result unless the same text went to that path last. The template texts must be in the
 * settings by then, stored by InstallBuiltinTemplates or SetTemplateText under the engine id and a
 * slot, 0 for login and 1 for logout. The settings also carry the unique id and the last text
 * written to a path from one trigger to the next.
 */
#include "reports/dictation/SpeechTemplates.h"

#include "server/IPCTagData.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>

// The shared pieces are macros because adjacent string literals are joined by the compiler, which
// constants could not be. This piece leaves the Fields element open, so the template using it must
// add Field6 and the closing tag.
#define A_LINES_1_TO_8                                                                                        \
    "<?xml version=\"1.0\" ?>\n<ChunkData>\n<Fields>\n<Field1></Field1>\n<Field2></Field2>\n<Field3></Field3>\n" \
    "<Field4></Field4>\n<Field5></Field5>\n"
// Closes ChunkData, so it has to come last in a template.
#define A_LINES_20_TO_26                                                                              \
    "<Event><Event1>login</Event1> <!--Either \"login\" or \"logout\" -->\n<User>\n"                \
    "<LoginID>$loginid</LoginID> <!--Encrypted login id -->\n"                                       \
    "<Password>$passwd</Password> <!--Encrypted password -->\n</User>\n</Event>\n</ChunkData>\n"
#define B_LINES                                                                                        \
    "<?xml version=\"1.0\" ?>\n<ChunkData>\n<Fields>\n<Field6></Field6>\n</Fields>\n"                 \
    "<Event><Event1>logout</Event1> <!--Either \"login\" or \"logout\" -->\n<User>\n"               \
    "<LoginID>$loginid</LoginID> <!--Encrypted login id -->\n"                                       \
    "<Password>$passwd</Password> <!--Encrypted password -->\n</User>\n</Event>\n</ChunkData>\n"

const char* const kSpeechTemplateA =
    A_LINES_1_TO_8
    "<Field6>$(0008,0050)</Field6> <!-- REserved for PowerScribe & EWS, include all accession number separated by "
    "delimiter -->\n"
    "</Fields>\n"
    "<Accessions><!--Used by Evoice for Boomerang. Single accession number in each field -->\n"
    "<Accession1>$(0008,0050)</Accession1>\n<Accession2></Accession2>\n<Accession3></Accession3>\n"
    "<Accession4></Accession4>\n<Accession5></Accession5>\n</Accessions>\n"
    "<Note> <Note1>$(0008,0050)</Note1> <!--Optional, used by Boomerang.-->\n</Note>\n" A_LINES_20_TO_26;
const char* const kSpeechTemplateB = B_LINES;
// Has the same fields and login event as kSpeechTemplateA, without the Accessions and Note
// elements.
const char* const kSpeechTemplateC = "\n" A_LINES_1_TO_8 "<Field6>$(0008,0050)</Field6> \n</Fields>\n" A_LINES_20_TO_26;
const char* const kSpeechTemplateD = "\n" B_LINES;
// There is no "$passwd" here, so HoldsPassword is false for this text whatever password the engine
// has.
const char* const kSpeechTemplateE =
    "\n"
    "<?xml version=\"1.0\" encoding=\"utf-8\"?> \n<XAppMessage> \n<MessageInfo> \n"
    "<Type Type=\"String\">Request</Type> \n<Command Type=\"String\">OpenPatient</Command> \n<Sender> \n"
    "   <Name Type=\"String\">$applicationName</Name> \n</Sender> \n<UID Type=\"String\">$uniqueid</UID> \n"
    "</MessageInfo> \n<Patient> \n<PatientID Type=\"String\">$(0010,0020) </PatientID> \n<Study> \n"
    "<AccessionNumber Type=\"String\">$(0008,0050) \n</AccessionNumber> \n</Study> \n</Patient> \n"
    "<UserID>$loginid</UserID> \n</XAppMessage>\n";

namespace {

// Works byte by byte and keeps the length, so an offset found in the lowered copy is valid in the
// original too. The cast matters because tolower is undefined for negative values, which a signed
// char gives for bytes from 0x80 up.
std::string Lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Text content of an XML element: the markup characters as references,
// UTF-8 as it is and any other byte as Latin-1 in UTF-8 (the files declare
// UTF-8 or nothing, which means UTF-8); control bytes have no place in XML.
std::string EscapeXmlText(const std::string& text) {
    std::string kept;
    kept.reserve(text.size());
    // Compared as unsigned, or bytes from 0x80 up would count as negative where char is signed and
    // all non-ASCII text would be dropped.
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r') kept += c;
    std::string out;
    AppendIpcEscaped(out, kept);
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "$(gggg,eeee)" or "${gggg,eeee}" at text[at]: 12 characters.
bool ReadTag(const std::string& text, size_t at, uint16_t& group, uint16_t& element, bool& raw) {
    // In "$(0008,0050)" the digits stand at offsets 2 to 5 and 7 to 10, the comma at 6 and the
    // closing bracket at 11. The length is checked first, so none of the fixed offsets below can
    // run past the end.
    constexpr size_t kLength = 12;
    if (at + kLength > text.size() || text[at] != '$') return false;
    const char open = text[at + 1];
    // The closing bracket must match the opening one, so "$(0008,0050}" is no tag.
    const char close = open == '(' ? ')' : open == '{' ? '}' : 0;
    if (!close || text[at + 6] != ',' || text[at + 11] != close) return false;
    unsigned values[2] = {0, 0};
    for (int part = 0; part < 2; ++part)
        for (int i = 0; i < 4; ++i) {
            // The second number starts five characters after the first: part 1, digit 0 is offset
            // 2 + 5 + 0 = 7. For "0050" the value goes 0, 0, 5, 80, which is 0x0050.
            const int digit = HexDigit(text[at + 2 + size_t(part) * 5 + size_t(i)]);
            if (digit < 0) return false;
            values[part] = values[part] * 16 + unsigned(digit);
        }
    // The outputs are set after all eight digits have passed, so a refused text leaves the
    // caller's values alone.
    group = uint16_t(values[0]);
    element = uint16_t(values[1]);
    raw = open == '{';
    return true;
}

bool IsFileKind(const std::string& kind) { return kind == "XMLDROP" || kind == "MagView"; }

// "/data/out/a.xml" gives "/data/out" and "/a.xml" gives "/", where the slash itself is kept. A
// name without a slash gives an empty string, which WriteTemplateFile refuses as a path.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

std::string CreateUniqueId() {
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        // getrandom may return fewer bytes than asked for, so the loop goes on from where it
        // stopped.
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n <= 0) return {};
        got += size_t(n);
    }
    // The high four bits become 4: a byte 0xAB turns into 0x4B.
    bytes[6] = (bytes[6] & 0x0F) | 0x40;  // version 4
    // The top two bits become binary 10: 0xFF turns into 0xBF, so the fourth group starts with 8,
    // 9, A or B.
    bytes[8] = (bytes[8] & 0x3F) | 0x80;  // RFC 4122 variant
    static const char* digits = "0123456789ABCDEF";
    std::string id;
    for (size_t i = 0; i < sizeof bytes; ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits, 32 digits
        // and 4 hyphens in all.
        if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
        id += digits[bytes[i] >> 4];
        id += digits[bytes[i] & 0x0F];
    }
    return id;
}

std::filesystem::path CSpeechErrorLog::Write(const std::string& text) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The remainder is the part below a second: 1700000000123 ms gives 123. It goes into the entry
    // but not into the file name, which is why entries of one second can meet on a name.
    const int millis = int(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[64], name[96];
    std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, millis);
    std::snprintf(name, sizeof name, "qvstation_error_%04d_%02d_%02d_%02d_%02d_%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    // Nothing is put between the time and the text, so callers begin their text with the line
    // break they want.
    const std::string body = std::string(stamp) + text;
    // An entry of the same second gets a suffix rather than replacing the first.
    for (int suffix = 1; suffix <= 100; ++suffix) {
        const std::filesystem::path path =
            m_folder / (std::string(name) + (suffix == 1 ? "" : "_" + std::to_string(suffix)) + ".log");
        // O_EXCL makes the test for an existing file and its creation one step, so two writers
        // cannot take the same name. EEXIST leads to the next suffix, while any other error, such
        // as a missing folder, ends the attempt at once.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return {};
        }
        // A short write counts as a failure: the caller gets an empty path, though the file with
        // its partial text stays.
        const bool whole = ::write(fd, body.data(), body.size()) == ssize_t(body.size());
        ::close(fd);
        return whole ? path : std::filesystem::path();
    }
    return {};
}

// Decides by the engine's first template name whether its texts come from this program. True means
// both slots are filled; false tells RefreshSpeechTemplates to list the engine's template names
// for reading instead.
bool InstallBuiltinTemplates(CSpeechEngineSettings& settings, int id) {
    const SSpeechEngineEntry* engine = settings.FindEngineById(id);
    if (!engine || engine->templateNames[0] != "builtin") {
        settings.templateTexts.erase({id, 0});
        settings.templateTexts.erase({id, 1});
        return false;
    }
    if (id == kSpeechEngineVeskar) {
        settings.templateTexts[{id, 0}] = kSpeechTemplateC;
        settings.templateTexts[{id, 1}] = kSpeechTemplateD;
    } else if (id == kSpeechEngineMagView) {
        settings.templateTexts[{id, 0}] = kSpeechTemplateE;
        // An empty logout text makes BuildSpeechTemplateMessages skip the message, so closing a
        // study writes no file for this engine.
        settings.templateTexts[{id, 1}] = "";
    } else {
        settings.templateTexts[{id, 0}] = kSpeechTemplateA;
        settings.templateTexts[{id, 1}] = kSpeechTemplateB;
    }
    return true;
}

// The list can hold a name twice when two engines use the same template. DownloadSetupFiles copes
// with that through its set of names already asked for.
std::vector<std::string> RefreshSpeechTemplates(CSpeechEngineSettings& settings) {
    std::vector<std::string> wanted;
    for (int id : settings.GetTriggeredEngineIds())
        if (!InstallBuiltinTemplates(settings, id))
            for (const std::string& name : settings.GetEngineTemplateNames(id)) wanted.push_back(name);
    return wanted;
}

// One text can fill several slots, as engines may share a template name or name it for both login
// and logout. The result is true even when no engine names it, since false is kept for a text that
// is too long.
bool SetTemplateText(CSpeechEngineSettings& settings, const std::string& name, const std::string& text) {
    if (text.size() > kMaxSpeechTemplate) return false;
    for (const SSpeechEngineEntry& engine : settings.ConfiguredEngines())
        for (int index = 0; index < 2; ++index)
            if (engine.templateNames[index] == name) settings.templateTexts[{engine.id, index}] = text;
    return true;
}

std::string ReplaceNamedPlaceholder(const std::string& text, const std::string& name, const std::string& value) {
    const std::string lowerText = Lower(text), lowerName = Lower(name);
    // An empty name has to be stopped here: it would match at every position without moving the
    // search on, and the loop below would never end.
    if (lowerName.empty() || lowerText.find(lowerName) == std::string::npos) return text;
    std::string out;
    size_t from = 0;
    for (size_t at = lowerText.find(lowerName); at != std::string::npos; at = lowerText.find(lowerName, from)) {
        // Positions come from the lowered copy, but the text is taken from the original, so its
        // case survives. With "$loginid" and the value "kim", "<A>$LoginID</A>" becomes
        // "<A>kim</A>". The search goes on behind the placeholder in the source text, so an
        // inserted value is not searched in the same call.
        out.append(text, from, at - from);
        out += value;
        from = at + lowerName.size();
    }
    out.append(text, from, std::string::npos);
    return out;
}

// Copies the text in stretches: what lies before a tag, then its escaped value, then on from
// behind the tag. The two positions differ on purpose: search moves past every '$', while rest
// moves when a tag was filled, so a '$' that starts no tag is copied unchanged with the next
// stretch.
std::string FillTagPlaceholders(const SSpeechStudy& study, const std::string& text, CSpeechErrorLog* log) {
    std::string result;
    size_t rest = 0;  // where the unfilled rest of the text starts
    bool filled = false;
    size_t search = 0;
    while (rest < text.size()) {
        const size_t at = text.find('$', search);
        if (at == std::string::npos) break;
        uint16_t group = 0, element = 0;
        bool raw = false;
        if (!ReadTag(text, at, group, element, raw)) {
            search = at + 1;
            continue;
        }
        // An image is required even for tags that the study fields could answer. Since hasImage
        // does not change during the call, this return is reached at the first tag, before
        // anything has been filled.
        if (!study.hasImage) {
            if (log) log->Write("\n : No image for study, cannot fill xml template \n   ");
            return text;
        }
        std::string value;
        const uint32_t tag = uint32_t(group) << 16 | element;
        const auto field = study.fields.find(tag);
        // The round form prefers the study's field, even an empty one, and asks the image when the
        // study has no such field. The curly form always goes to the image. If neither has the
        // tag, the placeholder is replaced by nothing.
        if (!raw && field != study.fields.end()) {
            value = field->second;
        } else if (study.imageValue) {
            if (auto found = study.imageValue(group, element, raw)) value = *found;
        }
        result.append(text, rest, at - rest);
        result += EscapeXmlText(value);
        filled = true;
        // Skips the 12 characters that ReadTag accepted.
        rest = search = at + 12;
    }
    if (!filled) return text;
    result.append(text, rest, std::string::npos);
    return result;
}

bool IsPrivateFolder(const std::filesystem::path& folder, std::string& why) {
    struct stat info {};
    // lstat looks at the link itself, so a link to a folder fails the directory test below instead
    // of being judged by its target.
    if (::lstat(folder.c_str(), &info) != 0) {
        why = "the folder " + folder.string() + " does not exist";
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        why = folder.string() + " is no folder of its own";
        return false;
    }
    if (info.st_uid != ::geteuid()) {
        why = "the folder " + folder.string() + " belongs to another user";
        return false;
    }
    // Write access for the group or for others is refused, read access is not: mode 0755 passes
    // and 0775 fails.
    if (info.st_mode & (S_IWGRP | S_IWOTH)) {
        why = "others may write into the folder " + folder.string();
        return false;
    }
    return true;
}

std::vector<SSpeechTemplateMessage> CSpeechMessageWriter::CollectTemplateMessages(int trigger) const {
    std::vector<SSpeechTemplateMessage> messages;
    // Closing (3) uses the logout slot; opening and choosing for dictation share the login slot.
    const int index = trigger == 3 ? 1 : 0;
    for (const auto& [name, output] : m_settings.values.GetTriggeredOutputs(trigger)) {
        const SSpeechEngineEntry* engine = m_settings.FindEngine(name);
        if (!engine) continue;
        SSpeechTemplateMessage message;
        message.outputFile = output;
        message.kind = engine->kind;
        message.engineId = engine->id;
        message.engineName = engine->name;
        // Engines of other kinds still get a message, but with an empty text, and so does a file
        // engine whose template has not been stored yet. BuildSpeechTemplateMessages skips both.
        if (IsFileKind(engine->kind))
            if (auto it = m_settings.templateTexts.find({engine->id, index}); it != m_settings.templateTexts.end())
                message.text = it->second;
        messages.push_back(std::move(message));
    }
    return messages;
}

// Settles first whether the password may go into the text, then fills the named placeholders and
// last the tags. It also leaves m_filledPassword for the caller, so that must be read before the
// next fill.
std::string CSpeechMessageWriter::FillTemplate(const SSpeechStudy& study, const SSpeechTemplateMessage& message) {
    const std::string user = m_settings.values.Get(message.engineName, "UN");
    std::string password = m_settings.values.Get(message.engineName, "PW");
    const std::string& application = m_applicationName;
    if (HoldsPassword(message)) {
        // A folder still to be made is made private (and checked) by the write.
        std::string why;
        std::error_code error;
        const std::string folder = FolderOf(message.outputFile);
        // symlink_status does not follow links, so a dangling link counts as present and goes
        // through the folder check. An empty folder name is not taken as missing either; the check
        // fails on it and the password is left out.
        const bool missing = !folder.empty() && !std::filesystem::exists(std::filesystem::symlink_status(folder, error));
        if (!missing && !IsPrivateFolder(folder, why)) {
            m_log.Write("\n The password of " + message.engineName + " is left out of its message file: " + why +
                        " \n   ");
            password.clear();
        }
    }
    // Asked after the clearing above, so it tells what the filled text carries and not what the
    // template wanted.
    m_filledPassword = !password.empty() && HoldsPassword(message);
    // Created once and kept in the settings until trigger 3 clears it, so the messages between
    // opening and closing a study share one id.
    if (m_settings.uniqueId.empty()) m_settings.uniqueId = CreateUniqueId();
    const std::pair<const char*, std::string> named[] = {
        {"$loginid", user},
        {"$passwd", password},
        {"$applicationName", application},
        {"$uniqueid", m_settings.uniqueId},
        {"$NumStudyImageObjects", std::to_string(study.imageObjects)},
        {"$NumStudyImages", std::to_string(study.images)},
        {"$NumStudyPACSAttachments", std::to_string(study.attachments)},
        {"$ImagingModalityValues", study.modalitiesInStudy},
        {"$DicomModalityValues", study.modalityValues},
    };
    std::string text = message.text;
    for (const auto& [name, value] : named) text = ReplaceNamedPlaceholder(text, name, EscapeXmlText(value));
    return FillTagPlaceholders(study, text, &m_log);
}

bool CSpeechMessageWriter::HoldsPassword(const SSpeechTemplateMessage& message) const {
    // Replacing the placeholder by nothing changes the text exactly when it occurs, which finds it
    // with the same disregard of case as the fill itself.
    return !m_settings.values.Get(message.engineName, "PW").empty() &&
           ReplaceNamedPlaceholder(message.text, "$passwd", "") != message.text;
}

bool CSpeechMessageWriter::WasWrittenAlready(const std::string& path, const std::string& text) const {
    const auto it = m_settings.writtenFiles.find(path);
    return it != m_settings.writtenFiles.end() && it->second == text;
}

// Checks the path, offers to create a missing folder, checks privacy for a secret, and then
// overwrites the file in place. The failures it detects are shown to the user, while a No to the
// folder question ends it silently. The caller records the text as written when this returns true.
bool CSpeechMessageWriter::WriteTemplateFile(const std::string& text, const std::string& path, bool holdsSecret) {
    const std::string caption = "XML Interface Speech Recognition";
    if (path.empty()) {
        m_user.Show("No export path was found.\nPlease go to Options/External reporting and specify a path.", caption);
        return false;
    }
    struct stat info {};
    // A file this viewer wrote there itself (its last message) is expected.
    if (::lstat(path.c_str(), &info) == 0 && !m_warnedUnexpected && !m_settings.writtenFiles.count(path)) {
        // Set before the box is shown and kept across files, so the warning comes once until
        // ArmUnexpectedFileWarning. It does not stop the write.
        m_warnedUnexpected = true;
        m_user.Show("Unexpected file found: " + path + "\nSpeech recognition system may not function properly",
                    "Speech Recognition");
    }
    const std::string folder = FolderOf(path);
    // A relative path such as "out/a.xml" has a folder but is refused, as its place would depend
    // on the working directory.
    if (folder.empty() || path.front() != '/') {
        m_user.Show("Can't write XML file to " + path + "\nThe specified path is incorrect.", "Error");
        return false;
    }
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        if (!m_user.AskYesNo("The specified folder does not exist:\n" + folder + "\nDo you want to create it now?",
                             caption))
            return false;
        std::filesystem::create_directories(folder, error);
        if (error) {
            m_user.Show("Failed to create the folder " + folder, caption);
            return false;
        }
        // A folder made here is the user's alone.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
    }
    // Must follow the creation above, because a folder that was missing during the fill has not
    // been checked until now.
    if (std::string why; holdsSecret && !IsPrivateFolder(folder, why)) {
        m_log.Write("\n The message file of a password is not written: " + why + " \n   ");
        m_user.Show("Failed to create the file " + path, caption);
        return false;
    }
    // There is no O_TRUNC, so an existing file keeps its content until the checks below have
    // passed. O_NOFOLLOW makes the open fail when the path itself is a link.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct stat opened {};
    // fstat asks about the file that is really open, so the answer holds even if the path is
    // changed meanwhile.
    if (fd < 0 || ::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        if (fd >= 0) ::close(fd);
        m_user.Show("Failed to create the file " + path, caption);
        return false;
    }
    // A file that was there before keeps no wider rights than a new one.
    if (opened.st_uid == ::geteuid()) ::fchmod(fd, 0600);
    size_t done = 0;
    bool ok = true;
    while (done < text.size()) {
        // pwrite may take less than asked, so the loop continues at the offset reached.
        const ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done, off_t(done));
        if (n <= 0) {
            ok = false;
            break;
        }
        done += size_t(n);
    }
    // Cuts off the rest of a longer earlier message: 700 bytes written over 900 would otherwise
    // leave 200 old bytes behind the new end.
    if (ok && ::ftruncate(fd, off_t(text.size())) != 0) ok = false;
    ::close(fd);
    if (!ok) m_user.Show("Failed to create the file " + path, caption);
    return ok;
}

// Handles the messages independently: one that is skipped or fails does not keep the next from
// being written. Closing then resets the state of the study even if no file was written.
void CSpeechMessageWriter::BuildSpeechTemplateMessages(const SSpeechStudy& study, int trigger) {
    for (SSpeechTemplateMessage message : CollectTemplateMessages(trigger)) {
        message.text = FillTemplate(study, message);
        // The fill leaves the password out of a folder that is not private.
        const bool secret = m_filledPassword;
        if (!IsFileKind(message.kind) || message.text.empty()) continue;
        if (WasWrittenAlready(message.outputFile, message.text)) continue;
        if (!WriteTemplateFile(message.text, message.outputFile, secret)) continue;
        // Recorded after a successful write, so a failed message is tried again at the next
        // trigger. The entry also keeps the file from counting as unexpected later.
        m_settings.writtenFiles[message.outputFile] = message.text;
        if (trigger == 1 || trigger == 2) m_settings.values.messageSent = true;
    }
    if (trigger == 3) {
        m_settings.values.messageSent = false;
        m_settings.uniqueId.clear();
    }
}
