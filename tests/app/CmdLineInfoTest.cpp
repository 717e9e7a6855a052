/*
 * Checks the two readings of the command line, each as a table of argument lists with the expected
 * result. One looks for a single word that selects a one-shot action, the other sorts all
 * arguments into flags, a file, plug-in paths and unknown flags. In every row the first argument
 * is the program's name and is never taken for a file.
 */
#include "app/shell/CmdLineInfo.h"

#include <gtest/gtest.h>

namespace {

// The one-shot word counts only directly after the program's name, with a dash and in exact case.
// Further arguments, like the "x" after "-dp", do not disturb it.
TEST(CmdLineInfo, OneShotWordOnlyFirstAndExact) {
    struct SCase {
        std::vector<std::string> args;
        EOneShotAction action;
    } cases[] = {
        {{"qvstation"}, kOneShotNone},
        {{"qvstation", "-defaultprofile"}, kOneShotDefaultProfile},
        {{"qvstation", "-dp", "x"}, kOneShotDefaultProfile},
        {{"qvstation", "-osdk"}, kOneShotSeriesKeywords},
        {{"qvstation", "-dragoncommands"}, kOneShotDictationCommands},
        {{"qvstation", "-dc"}, kOneShotDictationCommands},
        {{"qvstation", "-createsnapshot"}, kOneShotSnapshot},
        {{"qvstation", "-csh"}, kOneShotSnapshot},
        {{"qvstation", "study.dcm", "-dp"}, kOneShotNone},  // second position: not a one-shot word
        {{"qvstation", "-DP"}, kOneShotNone},               // case-sensitive
        {{"qvstation", "/dp"}, kOneShotNone},
    };
    for (const auto& c : cases) EXPECT_EQ(FindOneShotWord(c.args), c.action) << c.args.back();
}

// Unlike the one-shot words, these flags ignore case and may start with a slash. Of several files
// the first is kept. The dlldebug value stays 1 only when the run of paths reaches the end of the
// line: a later flag, even an unknown one, sets it back to 0, but the paths gathered so far
// remain.
TEST(CmdLineInfo, FlagsAndFiles) {
    struct SCase {
        std::vector<std::string> args;
        int dlldebug, standby, setup, finalclear;
        CCmdLineInfo::EShellCommand command;
        std::string file;
        std::vector<std::string> plugins;
        // Defaults to empty, so only rows with an unknown flag need to give it.
        std::vector<std::string> unknown = {};
    } cases[] = {
        {{"q"}, 0, 0, 0, 0, CCmdLineInfo::FileNew, "", {}},
        {{"q", "study.dcm"}, 0, 0, 0, 0, CCmdLineInfo::FileOpen, "study.dcm", {}},
        {{"q", "-STANDBY"}, 0, 1, 0, 0, CCmdLineInfo::FileNew, "", {}},
        {{"q", "/Setup"}, 0, 0, 1, 0, CCmdLineInfo::FileNew, "", {}},
        // An absolute path is a file, not a flag.
        {{"q", "/tmp/setup"}, 0, 0, 0, 0, CCmdLineInfo::FileOpen, "/tmp/setup", {}},
        {{"q", "/tmp/study.qvs"}, 0, 0, 0, 0, CCmdLineInfo::FileOpen, "/tmp/study.qvs", {}},
        {{"q", "-finalclear"}, 0, 0, 0, 1, CCmdLineInfo::FileNew, "", {}},
        {{"q", "-dde"}, 0, 0, 0, 0, CCmdLineInfo::FileDDE, "", {}},
        {{"q", "-unknown", "a.dcm"}, 0, 0, 0, 0, CCmdLineInfo::FileOpen, "a.dcm", {}, {"-unknown"}},
        {{"q", "--bogus-option"}, 0, 0, 0, 0, CCmdLineInfo::FileNew, "", {}, {"--bogus-option"}},
        // dlldebug starts a run of plug-in paths that any flag ends.
        {{"q", "-dlldebug", "one.so", "two.so", "-standby", "launch.qvl"},
         0, 1, 0, 0, CCmdLineInfo::FileOpen, "launch.qvl", {"one.so", "two.so"}},
        {{"q", "-dlldebug", "one.so", "-x", "a.dcm"}, 0, 0, 0, 0, CCmdLineInfo::FileOpen, "a.dcm", {"one.so"}, {"-x"}},
        {{"q", "-dlldebug", "p.so"}, 1, 0, 0, 0, CCmdLineInfo::FileNew, "", {"p.so"}},
        {{"q", "a.dcm", "b.dcm"}, 0, 0, 0, 0, CCmdLineInfo::FileOpen, "a.dcm", {}},
    };
    for (const auto& c : cases) {
        // A new object for each row, since parsing fills its lists and counters.
        CCmdLineInfo info;
        info.Parse(c.args);
        const std::string name = c.args.size() > 1 ? c.args[1] : "none";
        EXPECT_EQ(info.dlldebug, c.dlldebug) << name;
        EXPECT_EQ(info.standby, c.standby) << name;
        EXPECT_EQ(info.setup, c.setup) << name;
        EXPECT_EQ(info.finalclear, c.finalclear) << name;
        EXPECT_EQ(info.m_shellCommand, c.command) << name;
        EXPECT_EQ(info.m_fileName, c.file) << name;
        EXPECT_EQ(info.m_debugPluginPaths, c.plugins) << name;
        EXPECT_EQ(info.m_unknownFlags, c.unknown) << name;
    }
}

}  // namespace
