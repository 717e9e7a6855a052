#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tools/FixtureServer.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> KeptFiles(const std::string& extension) {
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(QV_FIXTURE_CODINGS, error))
        if (entry.is_regular_file() && entry.path().extension() == extension) files.push_back(entry.path());
    return files;
}
std::vector<fs::path> KeptCodings() { return KeptFiles(".gw"); }

void CutInHalf(const std::vector<fs::path>& files) {
    for (const auto& file : files) {
        std::error_code error;
        const auto size = fs::file_size(file, error);
        if (!error) fs::resize_file(file, size / 2, error);
    }
}

std::shared_ptr<const std::string> FirstThumbnail(CFixtureServer& server) {
    for (const auto& name : server.Objects())
        if (auto coded = server.ThumbnailFrame(name, 0)) return coded;
    return nullptr;
}

// Every new archive serves the pictures an earlier one coded and kept; a kept
// file cut short (a full disk, a stopped process) is coded anew, never served.
TEST(FixtureCodingsTest, AKeptCodingGivesTheSameBytesAndACutOneIsCodedAnew) {
    SFixtureOptions options;
    options.folder = QV_BUILT_SAMPLES;
    std::shared_ptr<const std::string> first;
    {
        CFixtureServer server(options);
        first = FirstThumbnail(server);
    }
    ASSERT_TRUE(first);
    ASSERT_FALSE(first->empty());
    ASSERT_FALSE(KeptCodings().empty());
    {
        CFixtureServer server(options);
        auto again = FirstThumbnail(server);
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, *first);
    }
    CutInHalf(KeptCodings());
    {
        CFixtureServer server(options);
        auto again = FirstThumbnail(server);
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, *first);
    }
}

// The sample study's replies, in each of their part modes, are kept too:
// a later archive serves the same bytes, and a cut file is made anew.
TEST(FixtureCodingsTest, AKeptStudyReplyGivesTheSameBytesAndACutOneIsMadeAnew) {
    SFixtureOptions options;
    options.folder = QV_BUILT_SAMPLES;
    for (int partMode : {0, 1, 2}) {
        SCOPED_TRACE(partMode);
        std::shared_ptr<const std::string> first;
        {
            CFixtureServer server(options);
            first = server.StudyReply(partMode);
        }
        ASSERT_TRUE(first);
        ASSERT_FALSE(first->empty());
        ASSERT_FALSE(KeptFiles(".sr").empty());
        {
            CFixtureServer server(options);
            auto again = server.StudyReply(partMode);
            ASSERT_TRUE(again);
            EXPECT_EQ(*again, *first);
        }
        CutInHalf(KeptFiles(".sr"));
        {
            CFixtureServer server(options);
            auto again = server.StudyReply(partMode);
            ASSERT_TRUE(again);
            EXPECT_EQ(*again, *first);
        }
    }
}

}  // namespace
