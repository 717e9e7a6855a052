// The archive's version comes with the user's profile ("Server/version"),
// read when the viewer signs in; from version 7.1 on the digits of a rights
// text count as the extra rights, below it every extra right is given. The
// archive's launch text gives the reader the rights R, T, G, U and 1.

#include <cstdio>

#include "app/shell/QVApp.h"
#include "server/ServerConnection.h"
#include "server/UserRights.h"
#include "settings/PropertyManager.h"
#include "tests/program/ProgramTestSupport.h"

namespace server_version_program {

using namespace program_test;

std::string RightsWords(const SUserRights& rights) {
    char text[40];
    snprintf(text, sizeof text, "%#x/%u", rights.word, rights.extra);
    return text;
}

using ServerVersionProgramTest = ArchiveProgramTest;

TEST_F(ServerVersionProgramTest, TheProfilesServerVersionDecidesWhetherRightsDigitsCount) {
    const struct {
        const char* name;
        const char* version;  // null: the profile names none
        const char* stored;   // what the settings then hold
        const char* words;
    } cases[] = {
        {"a 7.1 archive: the digit 1 is the first extra right", "7.1.0.0", "7.1.0.0", "0x10700/1"},
        {"a 6.5 archive: digits do not count, every extra right", "6.5.0.0", "6.5.0.0", "0x10700/31"},
        {"no version in the profile: the default 8.0", nullptr, "8.0.0.0", "0x10700/1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string before, after, stored;
        const std::string launch = LaunchFile("version.qvs");
        SViewerHooks hooks;
        hooks.atStart = [&](CProgram& program) {
            // The user's profile as the archive keeps it, with its server section;
            // the launch text (and with it the sign-in) only comes after it.
            std::string profile = "<config>" + program.App().Settings().SaveProfile();
            if (c.version) profile += std::string("<server><version>") + c.version + "</version></server>";
            Archive().SetUserProfile(profile + "</config>");
            before = RightsWords(ConnectionRights(program.Connection()));
            EXPECT_TRUE(program.ExecuteDdeCommand("[open(\"" + launch + "\")]"));
        };
        hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
            after = RightsWords(ConnectionRights(program.Connection()));
            std::string value;
            if (program.App().Settings().GetString("Server/version", value, false) ||
                program.App().Settings().GetString("Server/version", value, true))
                stored = value;
            return true;
        };
        const SViewerRun run = RunViewer({}, EUntil::Loaded, {}, hooks);
        ASSERT_TRUE(run.loaded) << run.AllMessages();
        EXPECT_EQ(before, "0/31") << "nobody signed in, no version known";
        EXPECT_EQ(stored, c.stored);
        EXPECT_EQ(after, c.words);
    }
}

// The viewer names its own version to the archive in every request: the
// "ViewerVersion" header carries the program's version, two digits a part.
TEST_F(ServerVersionProgramTest, EveryRequestNamesTheViewersOwnVersion) {
    int parts[4] = {0, 0, 0, 0};
    ASSERT_GE(std::sscanf(kProgramVersion, "%d.%d.%d.%d", &parts[0], &parts[1], &parts[2], &parts[3]), 2);
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "%02d.%02d.%02d.%02d", parts[0], parts[1], parts[2], parts[3]);
    std::string seenAtLoad;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram&, CDicomDoc&) {
        seenAtLoad = Archive().LastViewerVersion();
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("own-version.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(seenAtLoad, wanted);
    EXPECT_NE(seenAtLoad, "00.00.00.00");
}

}  // namespace server_version_program
