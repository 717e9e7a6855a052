#pragma once
// The viewer's command line. The first argument alone is checked for a
// one-shot word (a single job, then the process ends); otherwise the
// arguments are parsed as the framework does, with four flags of the
// viewer's own and a run of debug plug-in paths after "dlldebug".

#include <string>
#include <vector>

enum EOneShotAction { kOneShotNone = -1, kOneShotDefaultProfile = 0, kOneShotSeriesKeywords = 1,
                      kOneShotDictationCommands = 2, kOneShotSnapshot = 3 };

// Only args[1] is looked at, by exact (case-sensitive) comparison.
EOneShotAction FindOneShotWord(const std::vector<std::string>& args);

class CCmdLineInfo {
public:
    enum EShellCommand { FileNew, FileOpen, FilePrint, FileDDE };

    // Parses args[1..]: a word starting with "-" or "/" is a flag.
    void Parse(const std::vector<std::string>& args);
    void ParseParam(const std::string& param, bool flag, bool last);
    // 1 when the flag is one of the viewer's own (case-insensitive).
    int ParseFlag(const std::string& flag);

    EShellCommand m_shellCommand = FileNew;
    std::string m_fileName;
    int dlldebug = 0;
    int standby = 0;
    int setup = 0;
    int finalclear = 0;
    std::vector<std::string> m_debugPluginPaths;
    // Flags the viewer does not know, as given ("--bogus"): the program
    // refuses to start with them rather than ignore what the user meant.
    std::vector<std::string> m_unknownFlags;

private:
    void StandardParam(const std::string& param, bool flag);
};
