#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tools/FixtureServer.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> KeptCodings() {
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(QV_FIXTURE_CODINGS, error))
        if (entry.is_regular_file() && entry.path().extension() == ".gw") files.push_back(entry.path());
    return files;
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
    for (const auto& file : KeptCodings()) {
        std::error_code error;
        const auto size = fs::file_size(file, error);
        if (!error) fs::resize_file(file, size / 2, error);
    }
    {
        CFixtureServer server(options);
        auto again = FirstThumbnail(server);
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, *first);
    }
}

}  // namespace
