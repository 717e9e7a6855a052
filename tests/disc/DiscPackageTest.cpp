// The disc cache: copies of a package study's files, and the objects of its
// package file's study stream, written there and nowhere else.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dicom/QVPrivateBlock.h"
#include "disc/DiscPackage.h"
#include "tests/disc/DiscFixtures.h"
#include "tools/FixtureStreamForms.h"

namespace {

using discfix::TempFolder;
using discfix::WriteFile;
namespace fs = std::filesystem;

// Returns an empty string when the file cannot be opened, so comparing with non-empty text also
// proves that the file exists.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(DiscPackage, TheStreamIsReadInOnePartPerObject) {
    // One row: the stream's length in bytes, the number of objects it holds, and the part sizes
    // expected for them.
    struct SCase {
        size_t length, objects;
        std::vector<size_t> parts;
    };
    // Each part is length / objects rounded down and the last one takes the remainder: 10 bytes
    // for 3 objects give 3, 3 and 4, and 2 bytes give 0, 0 and 2. With no objects the whole length
    // is one part, which avoids a division by zero. The parts add up to the length in every row.
    const SCase cases[] = {
        {10, 3, {3, 3, 4}}, {9, 3, {3, 3, 3}}, {10, 1, {10}}, {7, 0, {7}}, {0, 3, {0, 0, 0}}, {2, 3, {0, 0, 2}},
    };
    for (const SCase& c : cases) EXPECT_EQ(PackageParts(c.length, c.objects), c.parts) << c.length << " in " << c.objects;
}

TEST(DiscPackage, ACopyGoesIntoTheCacheOnceAndNowhereElse) {
    TempFolder disc, cache, outside;
    WriteFile(disc.path / "DICOM" / "SREPORT", "report");
    // Not created here: the first copy has to make both the cache folder and its DICOM subfolder.
    const fs::path cacheFolder = cache.path / "QVCDCache";

    std::string error;
    ASSERT_TRUE(CopyIntoDiscCache(disc.path / "DICOM" / "SREPORT", cacheFolder / "DICOM" / "SREPORT", cacheFolder,
                                  &error))
        << error;
    EXPECT_EQ(ReadAll(cacheFolder / "DICOM" / "SREPORT"), "report");
    // A second copy to the same place fails and leaves the first.
    WriteFile(disc.path / "DICOM" / "OTHER", "other");
    // The source differs from the first one in content, so the check below would notice an
    // overwrite.
    EXPECT_FALSE(CopyIntoDiscCache(disc.path / "DICOM" / "OTHER", cacheFolder / "DICOM" / "SREPORT", cacheFolder, &error));
    EXPECT_EQ(ReadAll(cacheFolder / "DICOM" / "SREPORT"), "report");

    // Destinations that would leave the cache: by "..", and through a link
    // that a folder of the cache was replaced by.
    WriteFile(outside.path / "canary", "canary");
    // Would resolve to a file beside the cache folder, since the ".." cancels QVCDCache.
    EXPECT_FALSE(CopyIntoDiscCache(disc.path / "DICOM" / "OTHER", cacheFolder / ".." / "escaped", cacheFolder, &error));
    EXPECT_FALSE(fs::exists(cache.path / "escaped"));
    // From here on LINKED looks like a folder of the cache by its path, but whatever is written
    // through it lands in the outside folder.
    fs::create_directory_symlink(outside.path, cacheFolder / "LINKED");
    EXPECT_FALSE(
        CopyIntoDiscCache(disc.path / "DICOM" / "OTHER", cacheFolder / "LINKED" / "canary2", cacheFolder, &error));
    EXPECT_FALSE(fs::exists(outside.path / "canary2"));
    // DEEP does not exist yet, so this covers the step that creates folders: it must not follow
    // the link either, or an empty folder would be left outside even though the copy fails.
    EXPECT_FALSE(CopyIntoDiscCache(disc.path / "DICOM" / "OTHER", cacheFolder / "LINKED" / "DEEP" / "canary3",
                                   cacheFolder, &error));
    EXPECT_FALSE(fs::exists(outside.path / "DEEP"));
    EXPECT_EQ(ReadAll(outside.path / "canary"), "canary");

    // A source that is not a file (a pipe would never end its copy).
    ASSERT_EQ(::mkfifo((disc.path / "DICOM" / "PIPE").c_str(), 0600), 0);
    EXPECT_FALSE(CopyIntoDiscCache(disc.path / "DICOM" / "PIPE", cacheFolder / "DICOM" / "PIPE", cacheFolder, &error));
    // The refusal has to come before the destination is created, or an empty file would stay
    // behind and block a later copy to that name.
    EXPECT_FALSE(fs::exists(cacheFolder / "DICOM" / "PIPE"));
}

// A package file whose (F215,1090) holds the stream.
void WritePackage(const fs::path& file, const std::string& stream) {
    DcmFileFormat out;
    // A reference into the file object, which keeps ownership of the dataset, so what is added
    // here is what saveFile writes.
    DcmDataset& ds = *out.getDataset();
    ds.putAndInsertString(DCM_SOPClassUID, UID_BasicTextSRStorage);
    ds.putAndInsertString(DCM_SOPInstanceUID, "1.2.826.0.1.3680043.9.7433.20.1");
    CQVPrivateBlock block(&ds);
    ASSERT_TRUE(block.PutAndInsertUint8Array(0x90, reinterpret_cast<const Uint8*>(stream.data()),
                                             static_cast<unsigned long>(stream.size()), true)
                    .good());
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(out.saveFile(file.c_str(), EXS_LittleEndianExplicit).good());
}

TEST(DiscPackage, ThePackagesObjectsBecomeFilesOfTheCache) {
    TempFolder disc, cache;
    const fs::path cacheFolder = cache.path / "QVCDCache";
    // The piece names are the stream's: one that looks like a path stays a name.
    const std::vector<SStreamObject> objects = {
        {"../../escape", "first object"}, {"/etc/passwd", "second object"}, {"third", "third object"}};
    // Repeats the whole extraction for each stream form. The form's number goes into the package
    // name and the target folder, so files from one pass cannot stand in for those of the next.
    for (const EStudyStreamForm form : {EStudyStreamForm::Plain, EStudyStreamForm::Lzs, EStudyStreamForm::Zlib}) {
        SStreamFormOptions options;
        options.form = form;
        // Thumbnails are put into the stream as well, yet the result must still hold just the
        // three objects.
        options.thumbnails = true;
        const fs::path package = disc.path / "DICOM" / ("BSTUDY" + std::to_string(static_cast<int>(form)));
        WritePackage(package, BuildStudyStream(objects, options));
        const fs::path folder = cacheFolder / (".package" + std::to_string(static_cast<int>(form)));
        std::string error;
        const std::vector<std::string> files = ExtractPackageObjects(package, 3, cacheFolder, folder, error);
        EXPECT_EQ(error, "");
        ASSERT_EQ(files.size(), 3u);
        // The files come back in the order of the stream, so index i pairs a file with the object
        // it was made from. The parent check shows that a name with slashes did not choose another
        // folder.
        for (size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(fs::path(files[i]).parent_path(), folder);
            EXPECT_EQ(ReadAll(files[i]), objects[i].bytes);
        }
    }
    // Where "../../escape" would lead from a package folder: one step up to QVCDCache, the second
    // to the temporary folder around it.
    EXPECT_FALSE(fs::exists(cache.path / "escape"));
}

TEST(DiscPackage, ADamagedPackageSaysWhyAndKeepsWhatItRead) {
    TempFolder disc, cache;
    const fs::path cacheFolder = cache.path / "QVCDCache";
    std::string error;
    // No package file, no DICOM, no stream element.
    EXPECT_TRUE(ExtractPackageObjects(disc.path / "missing", 2, cacheFolder, cacheFolder / ".p", error).empty());
    EXPECT_NE(error, "");
    WriteFile(disc.path / "text", "not DICOM");
    // Cleared before each further call, so a message left by the previous case cannot satisfy the
    // check.
    error.clear();
    EXPECT_TRUE(ExtractPackageObjects(disc.path / "text", 2, cacheFolder, cacheFolder / ".p", error).empty());
    EXPECT_NE(error, "");
    {
        // Valid DICOM that lacks the stream element, so the reading gets past the file format and
        // fails at the lookup, with a message of its own.
        DcmFileFormat plain;
        plain.getDataset()->putAndInsertString(DCM_SOPInstanceUID, "1.2.3");
        ASSERT_TRUE(plain.saveFile((disc.path / "plain").c_str(), EXS_LittleEndianExplicit).good());
    }
    error.clear();
    EXPECT_TRUE(ExtractPackageObjects(disc.path / "plain", 2, cacheFolder, cacheFolder / ".p", error).empty());
    EXPECT_EQ(error, "the package holds no study stream");
    // A stream cut inside its second object: the first is kept.
    const std::string stream = BuildStudyStream({{"a", "first object"}, {"b", "second object"}}, {});
    // Dropping the last 4 bytes leaves the first object whole and the second one short.
    WritePackage(disc.path / "cut", stream.substr(0, stream.size() - 4));
    error.clear();
    const std::vector<std::string> files = ExtractPackageObjects(disc.path / "cut", 2, cacheFolder, cacheFolder / ".c", error);
    // Files and an error come back together here, so a caller cannot take a non-empty list as a
    // sign that the whole package was read.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(ReadAll(files[0]), "first object");
    EXPECT_EQ(error, "the package's study stream is damaged or cut");
}

}  // namespace
