// A study request the archive refuses leaves a network dump in the logs
// folder: the address, the request and the reply, with the session id
// masked, in files only their owner may read, one exchange to a file.

#include <climits>
#include <fstream>
#include <sstream>

#include "platform/Folders.h"
#include "tests/program/ProgramTestSupport.h"

using namespace program_test;

namespace {

class NetDumpProgramTest : public ArchiveProgramTest {};

TEST_F(NetDumpProgramTest, ARefusedStudyRequestLeavesADumpOfTheExchange) {
    Archive().FailNext(500, UINT32_MAX, "/cases/kesto.jsp");
    const SViewerRun run = RunViewer({LaunchFile("failing.qvs")}, EUntil::Message);
    EXPECT_FALSE(run.timedOut);
    ASSERT_EQ(run.messages.size(), 1u) << run.AllMessages();
    std::vector<fs::path> dumps;
    for (const auto& entry : fs::directory_iterator(folders::LogsFolder())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("netDump-", 0) == 0 && entry.path().extension() == ".txt") dumps.push_back(entry.path());
    }
    ASSERT_FALSE(dumps.empty()) << "no dump in " << folders::LogsFolder();
    std::string text;
    for (const fs::path& dump : dumps) {
        // Session traffic is the reader's own: no one else on the machine reads it.
        EXPECT_EQ(fs::status(dump).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
            << dump;
        std::ifstream head(dump, std::ios::binary);
        std::string first;
        std::getline(head, first);
        EXPECT_EQ(first, "network crash file test") << "each file one whole dump: " << dump;
        std::ifstream in(dump, std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        text += all.str();
    }
    EXPECT_EQ(text.rfind("network crash file test\n", 0), 0u) << text;
    EXPECT_NE(text.find("HOST: 127.0.0.1\nPORT: 0\nURL: " + Archive().BaseUrl() + "/cases/kesto.jsp"),
              std::string::npos)
        << text;
    const size_t request = text.find("REQUEST:\n\n"), reply = text.find("RESPONSE:\n\n");
    ASSERT_NE(request, std::string::npos) << text;
    ASSERT_NE(reply, std::string::npos) << text;
    EXPECT_NE(text.find("RequestID: ", request), std::string::npos) << text;
    // The launch text's view session goes with the document's requests.
    EXPECT_LT(text.find("ViewSessionID: 1\r\n", request), reply) << text;
    EXPECT_LT(text.find("GET query, not applicable\n", request), reply) << text;
    EXPECT_NE(text.find("Content-Length: 0", reply), std::string::npos) << text;
    EXPECT_NE(text.find("sessionid=\"********\"", request), std::string::npos) << text;
    // The request's session id is in the dump only masked.
    const std::string session = Archive().WebSession();
    ASSERT_FALSE(session.empty());
    EXPECT_EQ(text.find(session), std::string::npos) << text;
}

}  // namespace
