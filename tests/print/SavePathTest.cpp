// The save-image path road: extensions known, names cleaned or refused, the file of each
// image, the folder levels made and the file system's limit on a name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ImageFiles.h"
#include "print/SavePath.h"

namespace {

TEST(SavePath, FileNamesAreCleanedOrRefusedByWhatIsLeft) {
    using namespace std::string_literals;
    struct SCase {
        std::string in;
        int result;
        std::string out;  // the name after a usable cleaning
    } cases[] = {
        {"", 0, ""},
        {"   \t ", 1, ""},
        {"...", 2, ""},
        {"  ..a?b..  ", 4, "ab"},
        {"???", 3, ""},
        {"scan\tone", 4, "scan one"},
        {"c:\\x/y|z", 4, "cxyz"},
        {".hidden.", 4, "hidden"},
        // Neither "." nor ".." nor a blank may remain.
        {".", 2, ""},
        {"..", 2, ""},
        {". .", 2, ""},
        {" . .. ", 2, ""},
        {".?.", 3, ""},
        {"a ?.", 4, "a"},
        {"/..", 3, ""},
        {"x\0y"s, 4, "xy"},
    };
    for (const SCase& c : cases) {
        std::string name = c.in;
        EXPECT_EQ(CleanFileName(name), c.result) << "'" << c.in << "'";
        EXPECT_EQ(name, c.result == 4 ? c.out : c.in) << "'" << c.in << "' is only changed when usable";
    }
}

TEST(SavePath, ExtensionsAreKnownCaseSensitively) {
    const std::pair<const char*, int> cases[] = {{".jpg", kImageFileJpeg}, {".jpeg", kImageFileJpeg},
                                                 {".png", kImageFilePng},  {".tif", kImageFileTiff},
                                                 {".tiff", kImageFileTiff}, {".JPG", 5},
                                                 {".xyz", 5},               {".", 5},
                                                 {"", 5},                   {".jp", 5},
                                                 {".bmp", kImageFileBmp},   {".gif", kImageFileGif},
                                                 {".GIF", 5},               {".jpg;", 5},
                                                 {"*.jpg", 5},              {".tiff;", 5}};
    for (const auto& [extension, type] : cases) EXPECT_EQ(FindImageFileType(extension), type) << extension;
    // The chooser's types in the order of the codes, each type's first
    // extension the one a stored code offers.
    const auto& types = ImageFileTypes();
    ASSERT_EQ(types.size(), 5u);
    for (int code = 0; code < 5; ++code) {
        const std::string first = types[size_t(code)].patterns.substr(1, types[size_t(code)].patterns.find(';') - 1);
        EXPECT_EQ(first, ImageFileExtension(code)) << types[size_t(code)].name;
        EXPECT_EQ(FindImageFileType(first), code) << first;
    }
    EXPECT_STREQ(ImageFileExtension(17), ".jpg") << "any other stored type is JPEG";
}

TEST(SavePath, TheNumberStandsForTheHashOfTheFileNameOnly) {
    const struct {
        const char* path;
        size_t n;
        const char* file;
    } cases[] = {
        {"/out/scan.jpg", 1, "/out/scan.jpg"},
        {"/out/scan#.jpg", 1, "/out/scan1.jpg"},
        {"/out/scan_#.jpg", 3, "/out/scan_3.jpg"},
        {"/out/a#b#.png", 12, "/out/a12b12.png"},
        // The folder was checked and made with its "#": it stays.
        {"/out/shots#/a_#.tif", 2, "/out/shots#/a_2.tif"},
        {"/#/#/#", 7, "/#/#/7"},
        {"#", 5, "5"},
    };
    for (const auto& c : cases) EXPECT_EQ(ImageFilePath(c.path, c.n), c.file) << c.path;
}

TEST(SavePath, ANameLongerThanTheFileSystemTakesIsRefused) {
    const std::string fits(251, 'a');  // with ".jpg": 255 bytes
    EXPECT_TRUE(FileNameFits(fits, ".jpg", 1));
    EXPECT_FALSE(FileNameFits(fits + "a", ".jpg", 1));
    // The number counts with all its digits: "_#" of 100 images is "_100".
    const std::string numbered = std::string(248, 'a') + "_#";  // "_99.jpg": 255 bytes
    EXPECT_TRUE(FileNameFits(numbered, ".jpg", 99));
    EXPECT_FALSE(FileNameFits(numbered, ".jpg", 100));
    EXPECT_TRUE(FileNameFits("#", ".tiff", 0));
}

TEST(SavePath, FoldersAreMadeFromTheRootDown) {
    EXPECT_EQ(FolderLevels("/a/b/"), (std::vector<std::string>{"/a", "/a/b"}));
    EXPECT_EQ(FolderLevels("a/b/"), (std::vector<std::string>{"a", "a/b"}));
    EXPECT_EQ(FolderLevels("/"), (std::vector<std::string>{}));
    EXPECT_EQ(FolderLevels("//a//b/"), (std::vector<std::string>{"//a", "//a//b"}));
    EXPECT_EQ(FolderLevels("/s#/"), (std::vector<std::string>{"/s#"}));
}

}  // namespace
