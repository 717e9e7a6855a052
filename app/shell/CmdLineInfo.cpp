#include "app/shell/CmdLineInfo.h"

#include <map>

#include <cctype>

namespace {

bool SameNoCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return i == a.size() && b[i] == '\0';
}

}  // namespace

EOneShotAction FindOneShotWord(const std::vector<std::string>& args) {
    static const std::map<std::string, EOneShotAction> kWords = {
        {"-defaultprofile", kOneShotDefaultProfile}, {"-dp", kOneShotDefaultProfile},
        {"-osdk", kOneShotSeriesKeywords},           {"-dragoncommands", kOneShotDictationCommands},
        {"-dc", kOneShotDictationCommands},          {"-createsnapshot", kOneShotSnapshot},
        {"-csh", kOneShotSnapshot}};
    if (args.size() < 2) return kOneShotNone;
    const auto it = kWords.find(args[1]);
    return it == kWords.end() ? kOneShotNone : it->second;
}

namespace {
// "/" starts a flag only for the words the viewer knows: every absolute path
// starts with it here.
bool IsSlashFlag(const std::string& arg) {
    if (arg.empty() || arg[0] != '/') return false;
    const std::string word = arg.substr(1);
    for (const char* known : {"dlldebug", "standby", "setup", "finalclear", "dde", "p"})
        if (SameNoCase(word, known)) return true;
    return false;
}
}  // namespace

void CCmdLineInfo::Parse(const std::vector<std::string>& args) {
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool flag = !arg.empty() && (arg[0] == '-' || IsSlashFlag(arg));
        ParseParam(flag ? arg.substr(1) : arg, flag, i + 1 == args.size());
    }
}

int CCmdLineInfo::ParseFlag(const std::string& flag) {
    dlldebug = 0;
    if (SameNoCase(flag, "dlldebug")) return dlldebug = 1;
    if (SameNoCase(flag, "standby")) return standby = 1;
    if (SameNoCase(flag, "setup")) return setup = 1;
    if (SameNoCase(flag, "finalclear")) return finalclear = 1;
    return 0;
}

void CCmdLineInfo::ParseParam(const std::string& param, bool flag, bool last) {
    (void)last;
    if (flag) {
        if (ParseFlag(param) == 1) return;
        StandardParam(param, true);
        return;
    }
    if (dlldebug) {
        m_debugPluginPaths.push_back(param);
        return;
    }
    StandardParam(param, false);
}

void CCmdLineInfo::StandardParam(const std::string& param, bool flag) {
    if (flag) {
        // The framework's own flags that the viewer relies on: a DDE start and printing.
        if (SameNoCase(param, "dde"))
            m_shellCommand = FileDDE;
        else if (SameNoCase(param, "p"))
            m_shellCommand = FilePrint;
        else
            m_unknownFlags.push_back("-" + param);
        return;
    }
    if (m_fileName.empty()) {
        m_fileName = param;
        if (m_shellCommand == FileNew) m_shellCommand = FileOpen;
    }
}
