#include "app/program/LocalOpen.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include "dicom/DicomFileHolder.h"
#include "dicom/DicomObjectImport.h"
#include "dicom/DicomPump.h"
#include "documents/DicomDoc.h"
#include "documents/MultiDicomDocManager.h"
#include "settings/LogWriter.h"
#include "settings/Scheduler.h"
#include "settings/WorkTask.h"

namespace fs = std::filesystem;

namespace {

// A DICOM object larger than this is not read into memory.
constexpr uint64_t kMaxObjectBytes = uint64_t(2) << 30;

bool HasPreamble(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    char head[132] = {};
    return in.read(head, sizeof head) && std::memcmp(head + 128, "DICM", 4) == 0;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

const char* ImportFailure(int32_t result) {
    switch (result) {
        case CDicomObjectImport::kLoadFailed: return "not a DICOM object, or damaged";
        case CDicomObjectImport::kConversionFailed: return "its text cannot be converted";
        case CDicomObjectImport::kNoSopClass: return "no SOP class";
        case CDicomObjectImport::kExtractionFailed: return "its pixel data cannot be read";
        default: return "it cannot be imported";
    }
}

}  // namespace

bool IsLocalDicomPath(const std::string& path) {
    std::error_code ec;
    const fs::path p(path);
    if (fs::is_directory(p, ec)) return true;
    if (!fs::is_regular_file(p, ec)) return false;
    return Lower(p.extension().string()) == ".dcm" || HasPreamble(p);
}

std::vector<std::string> LocalDicomFiles(const std::string& path, size_t limit) {
    std::vector<std::string> files;
    std::error_code ec;
    if (!fs::is_directory(path, ec)) {
        files.push_back(path);
        return files;
    }
    // Symbolic links to folders are not followed: a link loop cannot hold the walk.
    for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.empty() && name[0] == '.') {
            if (it->is_directory(ec)) it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file(ec) || name == "DICOMDIR") continue;
        files.push_back(it->path().string());
        if (files.size() >= limit) break;
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::vector<std::string>> GroupByPatientAndStudy(const std::vector<std::string>& files) {
    std::vector<std::vector<std::string>> groups;
    std::vector<std::string> keys;
    std::vector<std::string> unread;
    for (const std::string& file : files) {
        // Read through the holder, which refuses what DCMTK's own read would
        // throw on (a malformed record type) and leaves long values unread.
        CDicomFileHolder header;
        header.InitFromPath(file);
        header.Read();
        OFString id, name, study;
        // Without a study the import decides what the file is (and names it when it fails).
        if (header.Status().bad() || !header.Dataset() ||
            header.Dataset()->findAndGetOFString(DCM_StudyInstanceUID, study).bad() || study.empty()) {
            unread.push_back(file);
            continue;
        }
        DcmDataset& ds = *header.Dataset();
        ds.findAndGetOFString(DCM_PatientID, id);
        if (id.empty()) ds.findAndGetOFString(DCM_PatientName, name);
        // The ID and the name never meet in one key: "I" and "N" keep them apart.
        const std::string key = (id.empty() ? "N" + std::string(name.c_str()) : "I" + std::string(id.c_str())) +
                                '\0' + study.c_str();
        const auto at = std::find(keys.begin(), keys.end(), key);
        if (at == keys.end()) {
            keys.push_back(key);
            groups.push_back({file});
        } else {
            groups[size_t(at - keys.begin())].push_back(file);
        }
    }
    if (!unread.empty()) {
        if (groups.empty()) groups.emplace_back();
        groups.front().insert(groups.front().end(), unread.begin(), unread.end());
    }
    return groups;
}

SLocalImport ImportLocalFiles(CDicomDoc& document, const std::vector<std::string>& files) {
    SLocalImport result;
    CDicomPump* pump = new CDicomPump();
    pump->document = &document;
    // The imports' failures join the one message of the files not opened.
    pump->importMessages.SetSilent(true);
    for (const std::string& file : files) {
        const std::string name = fs::path(file).filename().string();
        std::error_code ec;
        const uint64_t size = fs::file_size(file, ec);
        if (ec) {
            result.failures.push_back(name + ": cannot be read");
            continue;
        }
        if (size == 0 || size > kMaxObjectBytes) {
            result.failures.push_back(name + (size ? ": too large" : ": empty"));
            continue;
        }
        std::string bytes(size_t(size), '\0');
        std::ifstream in(file, std::ios::binary);
        if (!in.read(bytes.data(), std::streamsize(bytes.size()))) {
            result.failures.push_back(name + ": cannot be read");
            continue;
        }
        CDicomObjectImport import(pump, bytes.data(), uint32_t(bytes.size()), 0);
        import.objectName = name;
        const int32_t code = import.ImportDicomObject(1);
        if (code == CDicomObjectImport::kOk) {
            ++result.imported;
        } else {
            ++result.refused;
            result.failures.push_back(name + ": " + (import.failure.empty() ? ImportFailure(code) : import.failure));
        }
    }
    pump->Release();
    return result;
}

std::string LocalFailureMessage(const SLocalImport& result) {
    if (result.failures.empty()) return {};
    std::string text = result.failures.size() == 1 ? "This file could not be opened:"
                                                   : std::to_string(result.failures.size()) +
                                                         " files could not be opened:";
    // The first lines name the files; the log has every one.
    const size_t shown = std::min<size_t>(result.failures.size(), 10);
    for (size_t i = 0; i < shown; ++i) text += "\n" + result.failures[i];
    if (shown < result.failures.size()) text += "\n...";
    return text;
}

bool CLocalOpen::Open(const std::string& path, CScheduler& images) {
    if (!m_manager.CloseDicomDoc(false)) return false;
    m_images = &images;
    m_path = path;
    m_groups = GroupByPatientAndStudy(LocalDicomFiles(path));
    // An empty folder still opens a document, which says that nothing was found.
    if (m_groups.empty()) m_groups.emplace_back();
    m_firstGroup = true;
    return OpenNextGroup();
}

bool CLocalOpen::OpenNextGroup() {
    if (m_groups.empty() || !m_images) return false;
    std::vector<std::string> files = std::move(m_groups.front());
    m_groups.erase(m_groups.begin());
    // Each patient and study after the first gets a study view of its own.
    if (!m_firstGroup) m_manager.AddSlot();
    m_firstGroup = false;
    CDicomDoc* document = m_manager.CreateDocument();
    m_manager.SetCurrentDocument(document);
    m_manager.SetDocumentState(1);
    document->pathName = m_path;
    document->SetState(CDicomDoc::kLoading);
    m_manager.SetDocumentState(2);
    // One loader count while the import runs, so that the document waits for it when closed.
    ++document->workCounters[0];
    const int id = document->Id();
    struct SJob {
        CLocalOpen* self;
        CDicomDoc* document;
        int id;
        std::vector<std::string> files;
    };
    auto* job = new SJob{this, document, id, std::move(files)};
    auto* task = new CWorkTask(
        561, id,
        [](void* data, const std::atomic<bool>*) {
            std::unique_ptr<SJob> job(static_cast<SJob*>(data));
            auto result = std::make_shared<SLocalImport>(ImportLocalFiles(*job->document, job->files));
            for (const std::string& failure : result->failures) LogPerfEvent(("open: " + failure).c_str());
            --job->document->workCounters[0];
            CLocalOpen* self = job->self;
            const int documentId = job->id;
            self->m_post([self, documentId, result] {
                const std::string failures = LocalFailureMessage(*result);
                if (result->imported == 0 && result->refused == 0 && failures.empty()) {
                    if (self->showMessage) self->showMessage("Open", "No DICOM file was found.");
                } else if (!failures.empty() && self->showMessage) {
                    self->showMessage("Open", failures);
                }
                self->m_manager.OnLoadingEnded(documentId);
                // The next patient or study, once this one is shown. A
                // document closed meanwhile (the viewer exits) ends the
                // open: the next one would open behind the close.
                const CDicomDoc* document = self->m_manager.FindDocument(documentId);
                if (document && !document->DeletionScheduled()) self->OpenNextGroup();
                else self->m_groups.clear();
            });
            return true;
        },
        job);
    m_images->Add(task);
    return true;
}
