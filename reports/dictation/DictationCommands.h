#pragma once
// The viewer's voice commands as a command file for a speech engine's
// command browser ("MyCommands" XML, windows-1252, CRLF): each spoken phrase
// runs a script that sends one viewer command text to the viewer's control
// topic. The same file, put by the user into the configuration folder, is
// the local engine's command grammar; it is read back strictly.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Types.h"

// The file as written: the template with the program's module and service names.
std::string DictationCommandFileText();
// Writes it to `path` (truncated); false when the file cannot be written.
bool WriteDictationCommandFile(const std::string& path);
// "Download voice commands": the file chooser over `owner` offers
// "dragon_commands.xml" among the XML files; a file chosen that exists is
// replaced only when `replace` (asked with the file's name) agrees. False
// when the user cancelled, declined or the file cannot be written.
bool ExportDictationCommandsAsked(HWND owner, const std::function<bool(const std::string& path)>& replace);

constexpr const char* kDictationCommandFileName = "dragon_commands.xml";
constexpr const char* kControlService = "Corvane PACS Viewer";

struct SVoiceCommand {
    std::string phrase;  // lower case, single blanks
    std::string text;    // the viewer command text the script sends, "[cmd:{…}]" twice
};

constexpr size_t kMaxCommandFileBytes = 256 * 1024, kMaxVoiceCommands = 256;

// The commands of a command file: a file larger than the cap gives none; a
// command whose phrase is not letters and blanks or whose script is not
// exactly the exported DDEExecute form on the control topic is skipped; at
// most kMaxVoiceCommands are taken.
std::vector<SVoiceCommand> ReadDictationCommandFile(std::string_view bytes);
