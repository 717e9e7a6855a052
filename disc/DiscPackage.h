#pragma once
// Studies that come from a disc through the disc cache ("QVCDCache" in the
// program's cache folder): the reports and extra files of a two-part package
// study are copied there one by one (the copy task CDICOMCopyTask, run at
// once), and the package file's study stream, the private element
// (F215,1090) of the "QV group A" block, is read into one file per object
// there. The document then reads them as
// it reads any object of the disc.
//
// Everything on the disc is outside input: destinations are made only of
// checked file-ID components below the cache folder, never through a
// symbolic link, and nothing already there is overwritten.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

// The disc side of the copy task (server/DicomCopyTask.h): the priority of
// a disc copy; its pump hands the copied file to the document's read.
inline constexpr int kDiscCopyPriority = 561;

// Copies one file of the disc into the disc cache with the copy task, run
// at once on this thread: only a regular file (a device or a pipe would
// never end its copy), never over a file there already, never out of the
// cache. True when the copy is in place; else false with the reason.
// `madeFolders`, when given, remembers the folders made and checked already.
bool CopyIntoDiscCache(const std::filesystem::path& source, const std::filesystem::path& destination,
                       const std::filesystem::path& cacheFolder, std::string* error,
                       std::set<std::filesystem::path>* madeFolders = nullptr);

// Creates the folders from `cacheFolder` down to `folder` (which must lie
// below it), refusing to pass through anything that is not a real folder.
bool MakeCacheFolders(const std::filesystem::path& cacheFolder, const std::filesystem::path& folder,
                      std::string* error);

// The parts a package's stream is read in for n objects: n - 1 parts of
// length / n bytes and a last part with the rest (one part for n < 2).
std::vector<size_t> PackageParts(size_t length, size_t objects);

// Most objects one package may bring; the rest is left out.
inline constexpr size_t kPackageObjectCap = 100000;

// Reads the package file's study stream in `objects` parts and writes every
// object of it into `folder` (below `cacheFolder`, created), one file each,
// named by its running number. The files written, in stream order; `error`
// says what went wrong when the package, its element or its stream could not
// be read (the objects written before that are still listed).
std::vector<std::string> ExtractPackageObjects(const std::filesystem::path& package, size_t objects,
                                               const std::filesystem::path& cacheFolder,
                                               const std::filesystem::path& folder, std::string& error);

// What a disc document reads through the disc cache, prepared on a worker
// before the objects are read: the copies of package studies' reports and
// extra files, then the objects of their packages.
struct SDiscCachePlan {
    struct SCopy {
        std::filesystem::path source, destination;
    };
    struct SPackage {
        std::string studyUid;
        std::filesystem::path file;   // the package file on the disc
        size_t objects = 0;           // the study's object entries (the parts)
        std::filesystem::path folder; // where its objects go in the cache
    };
    std::filesystem::path cacheFolder;
    std::vector<SCopy> copies;
    std::vector<SPackage> packages;

    bool Empty() const { return copies.empty() && packages.empty(); }
    // Runs the copies and reads the packages; the files to read, in order,
    // and one log line per failure.
    std::vector<std::string> Run(const std::function<void(const std::string&)>& log);
};
