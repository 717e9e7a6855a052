#include "disc/DiscPackage.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <list>
#include <memory>
#include <set>
#include <system_error>

#include "dicom/QVPrivateBlock.h"
#include "server/DicomCopyTask.h"
#include "server/StringPiece.h"
#include "server/StudyStreamReader.h"
#include "server/StudyStreamSink.h"

namespace fs = std::filesystem;

namespace {

// The study stream's element in the package's "QV group A" block.
constexpr uint16_t kPackageStreamElement = 0x90;
// Values longer than this stay in the file until read; the stream is read
// in chunks of this many bytes.
constexpr Uint32 kLoadedValueLimit = 4096;
constexpr size_t kReadChunk = size_t(1) << 20;

bool Below(const fs::path& folder, const fs::path& path) {
    const fs::path relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
    if (relative.empty()) return false;
    for (const fs::path& part : relative)
        if (part == "..") return false;
    return true;
}

// Writes a new file; false when it exists already or cannot be written.
bool WriteNewFile(const fs::path& path, const uint8_t* bytes, size_t count, std::string* error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (error) *error = std::error_code(errno, std::generic_category()).message();
        return false;
    }
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd, bytes + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (error) *error = std::error_code(errno, std::generic_category()).message();
            ::close(fd);
            ::unlink(path.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return ::close(fd) == 0;
}

// Each object of the stream becomes a file of the folder; thumbnails are
// not kept.
class CPackageSink final : public IStudyStreamSink {
public:
    CPackageSink(const fs::path& folder, std::vector<std::string>& files) : m_folder(folder), m_files(files) {}

    bool IsStopped() const override { return false; }
    bool IsBackground() const override { return false; }
    void RecordData(const uint8_t*, size_t) override {}
    bool OnPiece(const std::string&, CStringPiece& data, char) override {
        // The piece's name is the stream's, not a path: the file is named by
        // its running number.
        if (data.Size() > 0 && m_files.size() < kPackageObjectCap) {
            char name[32];
            std::snprintf(name, sizeof name, "O%06zu", m_files.size() + 1);
            const fs::path file = m_folder / name;
            std::string error;
            if (WriteNewFile(file, data.Data(), data.Size(), &error)) m_files.push_back(file.string());
            else if (m_error.empty()) m_error = "an object could not be written: " + error;
        } else if (data.Size() > 0 && m_error.empty()) {
            m_error = "more than " + std::to_string(kPackageObjectCap) + " objects; the rest is left out";
        }
        data.Release();
        return true;
    }
    void OnOnePartStudy() override {}
    std::string ThumbnailExtension() const override { return "jpg"; }
    void OnThumbnailCount(uint16_t) override {}
    void OnEmptyThumbnail() override {}
    bool OnThumbnail(const SThumbnailRecord&, CStringPiece& data) override {
        data.Release();
        return true;
    }
    void OnThumbnailSectionEnd() override {}
    void ReportError(const std::string& title, const std::string& text) override {
        if (m_error.empty()) m_error = title + ": " + text;
    }
    void OnDamagedStream(const std::string& reason) override {
        if (m_error.empty()) m_error = "damaged stream: " + reason;
    }
    const std::string& Error() const { return m_error; }

private:
    fs::path m_folder;
    std::vector<std::string>& m_files;
    std::string m_error;
};

}  // namespace

bool MakeCacheFolders(const fs::path& cacheFolder, const fs::path& folder, std::string* error) {
    auto fail = [error](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    const fs::path cache = cacheFolder.lexically_normal();
    const fs::path target = folder.lexically_normal();
    if (target != cache && !Below(cache, target)) return fail("the folder is not inside the disc cache");
    std::vector<fs::path> chain;
    for (fs::path p = target; p != cache; p = p.parent_path()) {
        chain.push_back(p);
        if (p == p.parent_path()) return fail("the folder is not inside the disc cache");
    }
    chain.push_back(cache);
    // From the cache folder down: each one a real folder, never a link.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(*it, ec);
        if (status.type() == fs::file_type::not_found) {
            if (!fs::create_directories(*it, ec) && ec) return fail(ec.message());
            continue;
        }
        if (ec) return fail(ec.message());
        if (status.type() != fs::file_type::directory) return fail(it->string() + " is not a folder");
    }
    return true;
}

namespace {

// The copy task's pump on the disc: it keeps what the task hands over.
class CDiscCopyPump final : public ICopyTaskPump {
public:
    int32_t Id() const override { return -1; }
    void QueueLoad(const fs::path& copied, int32_t) override { copiedFile = copied; }
    void DonePumping() override { failed = true; }
    fs::path copiedFile;
    bool failed = false;
};

}  // namespace

bool CopyIntoDiscCache(const fs::path& source, const fs::path& destination, const fs::path& cacheFolder,
                       std::string* error, std::set<fs::path>* madeFolders) {
    auto fail = [error](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (!Below(cacheFolder, destination)) return fail("the destination is not inside the disc cache");
    std::error_code ec;
    if (!fs::is_regular_file(source, ec)) return fail("the source is not a file on the disc");
    // The folders down to it are made here, none of them through a link
    // (once per folder for the copies of one plan). The task's exclusive
    // open refuses a destination that exists, a link included.
    const fs::path parent = destination.parent_path();
    if (!madeFolders || !madeFolders->count(parent)) {
        if (!MakeCacheFolders(cacheFolder, parent, error)) return false;
        if (madeFolders) madeFolders->insert(parent);
    }
    CRefPtr<CDiscCopyPump> pump(new CDiscCopyPump);
    CDICOMCopyTask task(kDiscCopyPriority, source, destination, cacheFolder, pump.Get());
    task.Run();
    if (!task.Succeeded() || pump->copiedFile != destination)
        return fail(fs::symlink_status(destination, ec).type() != fs::file_type::not_found
                        ? "the destination exists already"
                        : "the copy failed");
    return true;
}

std::vector<size_t> PackageParts(size_t length, size_t objects) {
    if (objects < 2) return {length};
    std::vector<size_t> parts(objects - 1, length / objects);
    parts.push_back(length - (objects - 1) * (length / objects));
    return parts;
}

std::vector<std::string> ExtractPackageObjects(const fs::path& package, size_t objects, const fs::path& cacheFolder,
                                               const fs::path& folder, std::string& error) {
    std::vector<std::string> files;
    std::error_code ec;
    if (!fs::is_regular_file(package, ec)) {
        error = "the package is not a file on the disc";
        return files;
    }
    // The stream's value is not loaded with the file: it is read from the
    // file in pieces as the stream reader takes it.
    DcmFileFormat file;
    if (file.loadFile(package.c_str(), EXS_Unknown, EGL_noChange, kLoadedValueLimit).bad()) {
        error = "the package is not a DICOM file";
        return files;
    }
    DcmElement* element = nullptr;
    CQVPrivateBlock block(file.getDataset());
    if (block.FindAndGetElement(kPackageStreamElement, element, false).bad() || element == nullptr) {
        error = "the package holds no study stream";
        return files;
    }
    const size_t length = element->getLength();
    if (!MakeCacheFolders(cacheFolder, folder, &error)) return files;
    CPackageSink sink(folder, files);
    CStudyStreamReader reader(sink);
    std::vector<uint8_t> buffer(std::min(length, kReadChunk));
    bool accepted = true, readable = true;
    // Hands bytes [from, to) of the value to the reader.
    auto feed = [&](size_t from, size_t to) {
        while (accepted && readable && from < to) {
            const size_t count = std::min(to - from, buffer.size());
            readable = element->getPartialValue(buffer.data(), static_cast<Uint32>(from), static_cast<Uint32>(count)).good();
            if (readable) accepted = reader.Write(buffer.data(), count);
            from += count;
        }
    };
    // A stream of odd length is stored with a zero byte after it (DICOM
    // values have even lengths): that byte is left out when the stream is
    // whole without it.
    uint8_t last = 1;
    if (length > 0) readable = element->getPartialValue(&last, static_cast<Uint32>(length - 1), 1).good();
    const bool padded = length > 0 && length % 2 == 0 && last == 0;
    const size_t body = padded ? length - 1 : length;
    size_t at = 0;
    for (const size_t part : PackageParts(length, objects)) {
        feed(std::min(at, body), std::min(at + part, body));
        at += part;
    }
    if (accepted && readable && padded && !reader.IsWhole()) feed(body, length);
    if (!readable) {
        error = "the package's study stream cannot be read";
        return files;
    }
    const bool whole = accepted && reader.End();
    if (!sink.Error().empty()) error = sink.Error();
    else if (!whole) error = "the package's study stream is damaged or cut";
    return files;
}

std::vector<std::string> SDiscCachePlan::Run(const std::function<void(const std::string&)>& log) {
    std::vector<std::string> files;
    std::set<fs::path> madeFolders;
    for (const SCopy& copy : copies) {
        std::string error;
        if (CopyIntoDiscCache(copy.source, copy.destination, cacheFolder, &error, &madeFolders))
            files.push_back(copy.destination.string());
        else if (log)
            log("disc: " + copy.source.filename().string() + " not copied into the disc cache: " + error);
    }
    for (const SPackage& package : packages) {
        std::string error;
        std::vector<std::string> objects =
            ExtractPackageObjects(package.file, package.objects, cacheFolder, package.folder, error);
        if (!error.empty() && log) log("disc: package of study " + package.studyUid + ": " + error);
        files.insert(files.end(), objects.begin(), objects.end());
    }
    return files;
}
