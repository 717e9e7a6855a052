#pragma once
// A test suite whose viewers read the fixture archive over a copy of the
// built sample study, made once for the suite (headless, two virtual
// monitors); the suite may change the copy before the archive starts.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/program/ProgramTestSupport.h"
#include "tools/FixtureServer.h"

namespace program_test {

template <class Suite>
class SampleArchiveSuite : public ::testing::Test {
public:
    // `pattern` names the copy's folder (mkdtemp's "XXXXXX" at its end).
    static void StartArchive(const char* pattern,
                             const std::function<void(const std::filesystem::path&)>& prepare = {}) {
        OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
        setenv("QV_DISPLAY", "headless", 1);
        ASSERT_TRUE(SetVirtualMonitorsFromText("1280x800+0+0*;1024x768+1280+0"));
        std::string dir = pattern;
        ASSERT_NE(mkdtemp(dir.data()), nullptr);
        Folder() = dir;
        std::filesystem::copy(QV_BUILT_SAMPLES, Folder(), std::filesystem::copy_options::recursive);
        if (prepare) prepare(Folder());
        SFixtureOptions options;
        options.folder = Folder().string();
        Server() = new CFixtureServer(options);
        std::string error;
        ASSERT_TRUE(Server()->Start(error)) << error;
    }
    static void StopArchive() {
        delete Server();
        Server() = nullptr;
        SetVirtualMonitors({});
        std::error_code ec;
        std::filesystem::remove_all(Folder(), ec);
    }
    // A launch text of the archive's study in the viewer's home.
    std::string LaunchFile(const std::string& name) {
        const std::filesystem::path path = home.Root() / name;
        std::string error;
        EXPECT_TRUE(Server()->WriteLaunchText(path.string(), error)) << error;
        return path.string();
    }
    CViewerHome home;
    CFixtureServer& Archive() { return *Server(); }

private:
    static std::filesystem::path& Folder() {
        static std::filesystem::path folder;
        return folder;
    }
    static CFixtureServer*& Server() {
        static CFixtureServer* server = nullptr;
        return server;
    }
};

}  // namespace program_test
