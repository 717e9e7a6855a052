/*
 * Builds the voice command XML from one table and reads such a file back. On the way out each row
 * of kCommands becomes a Command element in Template, DictationCommandFileText fills in the
 * placeholders, and the export asks for a path and writes the bytes. On the way in
 * ReadDictationCommandFile finds the elements by plain text search, and IsPhrase and ScriptCommand
 * decide whether each is kept. The reader compares scripts byte for byte with the form Template
 * emits, so the two sides must be changed together.
 */
#include "reports/dictation/DictationCommands.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "widgets/FileChooser.h"

namespace {

// One row gives one Command element. Phrase and description go into the XML unescaped, so they
// must hold no markup characters or double quotes.
struct SCommandRow {
    // Must pass IsPhrase, or the exported command is skipped when the file is read back; "OK"
    // passes and comes back as "ok".
    const char* phrase;
    const char* description;  // null: the phrase
    // Must hold no braces or square brackets, because ScriptCommand refuses them inside a command.
    const char* text;         // the command text, its quotes single
};

// Several phrases may share one text, as "end dictation" and "record stop" do. The escape in
// "?\?)" keeps the characters from being taken as a trigraph where those are still translated.
constexpr SCommandRow kCommands[] = {
    {"approve", nullptr, "SetCurrentReportState( 100);"},
    {"bold font", nullptr, "CurrentReportSetTextFormat( \"Bold\");"},
    {"cancel", nullptr, "OnCancel(1);"},
    {"close views", nullptr, "StudyClose();"},
    {"customize settings", nullptr, "ShowCustomizeSettings();"},
    {"end dictation", "stop recording", "SetAudioRecord(0);"},
    {"fit image", nullptr, "FitToWindow();"},
    {"go to beginning", nullptr, "CurrentReportFieldJumpToBeginning();"},
    {"go to end", nullptr, "CurrentReportFieldJumpToEnd();"},
    {"focus to addendum", nullptr, "CurrentReportFocusTo( \"Addendum\");"},
    {"focus to impression", nullptr, "CurrentReportFocusTo( \"Impression\");"},
    {"focus to note", nullptr, "CurrentReportFocusTo( \"Notes\");"},
    {"focus to observation", nullptr, "CurrentReportFocusTo( \"Observation\");"},
    {"full report", "full report panel", "ShowReport();"},
    {"fullscreen", nullptr, "ToogleFullscreen();"},
    {"hide hashmarks", nullptr, "SetShowHideAllHashmark(2);"},
    {"hide localizers", nullptr, "SetShowHideAllLocalizer(2);"},
    {"hide report panel", nullptr, "HideReport();"},
    {"ignore", nullptr, "OnIgnore(1);"},
    {"invert image", nullptr, "InvertGrayscale();"},
    {"italic font", nullptr, "CurrentReportSetTextFormat( \"Italic\");"},
    {"next frame", nullptr, "CineNext();"},
    {"no", nullptr, "OnNo(1);"},
    {"OK", nullptr, "OnOk(1);"},
    {"open next study", nullptr, "StudyNext();"},
    {"open previous study", nullptr, "StudyPrev();"},
    {"overlays", "show/hide overlays", "ToggleShowOverlays();"},
    {"play cine", nullptr, "CinePlay();"},
    {"previous frame", nullptr, "CinePrev();"},
    {"record", nullptr, "SetAudioRecord(1);"},
    {"record stop", "Stop recording", "SetAudioRecord(0);"},
    {"reset image orientation", nullptr, "ResetImageOrientation();"},
    {"reset image position", nullptr, "ResetImagePos();"},
    {"reset image size", nullptr, "ResetImageSize();"},
    {"reset window level", nullptr, "ResetImageWL();"},
    {"send report", "send report (in report window?\?)", "UploadCurrentReport();"},
    {"set state dictated", nullptr, "SetCurrentReportState( 60);"},
    {"set state final", nullptr, "SetCurrentReportState( 100);"},
    {"set state preliminary", nullptr, "SetCurrentReportState( 80);"},
    {"set state read", nullptr, "SetCurrentReportState( 50);"},
    {"set state unviewed", nullptr, "SetCurrentReportState( 0);"},
    {"set state viewed", nullptr, "SetCurrentReportState( 20);"},
    {"show hashmarks", nullptr, "SetShowHideAllHashmark(1);"},
    {"show localizers", nullptr, "SetShowHideAllLocalizer(1);"},
    {"show report panel", nullptr, "ShowReport();"},
    {"end study", "end study and go to standby mode", "Quit();"},
    {"stop cine", nullptr, "CineStop();"},
    {"underlined font", nullptr, "CurrentReportSetTextFormat( \"Underline\");"},
    {"yes", nullptr, "OnYes(1);"},
};

// These three pieces must equal what Template writes around the service name and the command, CRLF
// and tab included; a file whose line ends were turned into bare LF yields no commands.
constexpr std::string_view kScriptStart = "Sub Main\r\n\tDDEExecute \"";
constexpr std::string_view kScriptTopic = "\", \"control\", \"";
constexpr std::string_view kScriptEnd = "\", 1\r\nEnd Sub";

// Doubles each quote, as a Basic string literal needs: ( "Bold") becomes ( ""Bold"").
// ScriptCommand undoes it.
std::string Doubled(std::string_view text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '"') out += '"';
    }
    return out;
}

std::string Template() {
    std::string t;
    auto line = [&t](std::string_view text) {
        t += text;
        t += "\r\n";
    };
    line("<?xml version=\"1.0\" encoding=\"windows-1252\"?>");
    line("<!DOCTYPE MyCommands SYSTEM \"http://speech.corvane.example/NaturallySpeaking/Support/MyCommands/MyCmds11.dtd\">");
    line("<MyCommands version=\"2.0\" language=\"0x409\">");
    line("\t<Commands type=\"application\">");
    line("\t\t<module>##appname##</module>");
    line("\t\t<company>Corvane</company>");
    line("\t\t<description>Corvane PACS Viewer</description>");
    for (const SCommandRow& row : kCommands) {
        // For the phrase "no" this gives [cmd:{OnNo(1);}].
        const std::string command = "[cmd:{" + Doubled(row.text) + "}]";
        line(std::string("\t\t<Command name=\"") + row.phrase + "\" group=\"\" enabled=\"true\" states=\"\">");
        line(std::string("\t\t\t<description>") + (row.description ? row.description : row.phrase) + "</description>");
        line("\t\t\t<contents type=\"SCRIPT\"><![CDATA[Sub Main");
        // The command is sent twice in one string; the reader accepts one or more in a row and
        // keeps them all in the text.
        line("\tDDEExecute \"##servname##\", \"control\", \"" + command + command + "\", 1");
        line("End Sub]]></contents>");
        line("\t\t</Command>");
    }
    line("\t</Commands>");
    line("\t<Lists/>");
    line("</MyCommands>");
    return t;
}

// The search goes on behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, since an empty string is found at every position.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Accepts 1 to 64 characters, ASCII letters with single blanks between words; digits, punctuation
// and accented letters are refused.
bool IsPhrase(std::string_view phrase) {
    if (phrase.empty() || phrase.size() > 64 || phrase.front() == ' ' || phrase.back() == ' ') return false;
    for (size_t i = 0; i < phrase.size(); ++i) {
        const char c = phrase[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        // Looking at phrase[i - 1] stays in range because a leading blank was refused above, so a
        // blank here has i of at least 1.
        if (!letter && !(c == ' ' && phrase[i - 1] != ' ')) return false;
    }
    return true;
}

// The quoted command argument of an exported script, its quotes undoubled;
// empty when the script is not of the exported form.
std::string ScriptCommand(std::string_view script) {
    // substr shortens itself at the end of the text, so a script that is too short simply compares
    // unequal.
    if (script.substr(0, kScriptStart.size()) != kScriptStart) return {};
    script.remove_prefix(kScriptStart.size());
    const size_t service = script.find('"');
    if (service == std::string_view::npos) return {};
    const std::string_view name = script.substr(0, service);
    // The placeholder is accepted too, so a template whose service name was not filled in can
    // still be read.
    if (name != "##servname##" && name != kControlService) return {};
    // Removes only the name; its closing quote stays, as kScriptTopic begins with that quote.
    script.remove_prefix(service);
    if (script.substr(0, kScriptTopic.size()) != kScriptTopic) return {};
    script.remove_prefix(kScriptTopic.size());
    // The length is tested first because the subtraction would wrap round for a shorter script.
    if (script.size() < kScriptEnd.size() || script.substr(script.size() - kScriptEnd.size()) != kScriptEnd) return {};
    script.remove_suffix(kScriptEnd.size());
    std::string text;
    for (size_t i = 0; i < script.size(); ++i) {
        // A quote counts only as one of a pair and gives a single quote; a lone one would end the
        // string early in the script, so the whole script is refused.
        if (script[i] == '"') {
            if (i + 1 >= script.size() || script[i + 1] != '"') return {};
            ++i;
        } else if (static_cast<unsigned char>(script[i]) < 0x20) {
            return {};
        }
        text += script[i];
    }
    // One or more "[cmd:{…}]" and nothing else.
    std::string_view rest = text;
    if (rest.empty()) return {};
    // For [cmd:{OnNo(1);}] the end mark is found at 14, the steps are the 8 characters from 6, and
    // 16 characters are removed. Anything left over must begin another command, or the script is
    // refused.
    while (!rest.empty()) {
        if (rest.substr(0, 6) != "[cmd:{") return {};
        const size_t close = rest.find("}]");
        if (close == std::string_view::npos) return {};
        const std::string_view steps = rest.substr(6, close - 6);
        // Braces and brackets are refused so that a second command cannot hide inside the first
        // one's steps.
        if (steps.empty() || steps.find_first_of("{}[]") != std::string_view::npos) return {};
        rest.remove_prefix(close + 2);
    }
    return text;
}

// The value as it stands in the tag, with no entities decoded; a missing attribute and an empty
// one both give an empty string. The blank before the name keeps it from matching the end of a
// longer attribute name.
std::string Attribute(std::string_view tag, std::string_view name) {
    const std::string key = " " + std::string(name) + "=\"";
    const size_t at = tag.find(key);
    if (at == std::string_view::npos) return {};
    const size_t end = tag.find('"', at + key.size());
    if (end == std::string_view::npos) return {};
    return std::string(tag.substr(at + key.size(), end - at - key.size()));
}

}  // namespace

std::string DictationCommandFileText() {
    std::string text = Template();
    ReplaceAll(text, "##appname##", "qvstation");
    // Must be the same constant ScriptCommand compares with, or exported files would not read
    // back.
    ReplaceAll(text, "##servname##", kControlService);
    return text;
}

bool WriteDictationCommandFile(const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    const std::string text = DictationCommandFileText();
    out.write(text.data(), std::streamsize(text.size()));
    // Closing flushes the buffer, so a write that fails only then still shows in the returned
    // state.
    out.close();
    return bool(out);
}

bool ExportDictationCommandsAsked(HWND owner, const std::function<bool(const std::string& path)>& replace) {
    SFileChooserRequest request;
    request.title = "Download voice commands";
    request.save = true;
    request.folder = HomeFolderPath();
    request.name = kDictationCommandFileName;
    request.types = {{"Dragon XML Command Files (*.xml)", "*.xml"}, {"All Files (*.*)", "*"}};
    SFileChooserAnswer answer;
    if (!GetFileChooser().ChooseFile(owner, request, &answer) || answer.path.empty()) return false;
    // The extension is completed before the existence test, so the question concerns the name that
    // is really written: "voice" is tested and written as "voice.xml".
    std::string path = answer.path;
    // The default extension when the name typed has none.
    if (std::filesystem::path(path).extension().empty()) path += ".xml";
    std::error_code error;
    // Without a `replace` callback an existing file is left alone. The error_code form does not
    // throw; a failed test counts as "not there" and the write decides.
    if (std::filesystem::exists(path, error) && !(replace && replace(path))) return false;
    return WriteDictationCommandFile(path);
}

std::vector<SVoiceCommand> ReadDictationCommandFile(std::string_view bytes) {
    std::vector<SVoiceCommand> commands;
    if (bytes.size() > kMaxCommandFileBytes) return commands;
    // The blank at the end of kOpen keeps the enclosing "<Commands" tag from matching.
    constexpr std::string_view kOpen = "<Command ", kCdata = "<![CDATA[", kCdataEnd = "]]>", kClose = "</Command>";
    size_t at = 0;
    // Accepted commands stay in file order and a repeated phrase is kept each time; only accepted
    // ones count towards the cap.
    while (commands.size() < kMaxVoiceCommands) {
        const size_t start = bytes.find(kOpen, at);
        if (start == std::string_view::npos) break;
        const size_t close = bytes.find(kClose, start);
        // An element without its end tag ends the reading; what was found before it is still
        // returned.
        if (close == std::string_view::npos) break;
        // Moved on before the checks, so each `continue` below drops just this element and the
        // loop cannot stall on it.
        at = close + kClose.size();
        const std::string_view element = bytes.substr(start, close - start);
        const size_t tagEnd = element.find('>');
        if (tagEnd == std::string_view::npos) continue;
        std::string phrase = Attribute(element.substr(0, tagEnd), "name");
        if (!IsPhrase(phrase)) continue;
        const size_t cdata = element.find(kCdata, tagEnd);
        if (cdata == std::string_view::npos) continue;
        const size_t cdataEnd = element.find(kCdataEnd, cdata + kCdata.size());
        if (cdataEnd == std::string_view::npos) continue;
        std::string text = ScriptCommand(element.substr(cdata + kCdata.size(), cdataEnd - cdata - kCdata.size()));
        if (text.empty()) continue;
        // Lowered only after IsPhrase, so ASCII letters are the only ones to handle.
        for (char& c : phrase)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        commands.push_back({std::move(phrase), std::move(text)});
    }
    return commands;
}
