#pragma once
// Opening DICOM files without an archive: a file or a folder (a CD, a
// download) named on the command line becomes a viewer document whose
// objects are read and imported on the image scheduler. A file that cannot
// be read is named in one message with its reason (an object the importer
// refuses, by the importer's own message); the others open.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class CDicomDoc;
class CMultiDicomDocManager;
class CScheduler;

// A folder, a file named ".dcm", or a file with the DICOM preamble: not a
// launch file.
bool IsLocalDicomPath(const std::string& path);

// The files to open: the file itself, or a folder's regular files walked in
// name order (DICOMDIR and hidden files left out), at most `limit`.
std::vector<std::string> LocalDicomFiles(const std::string& path, size_t limit = 100000);

struct SLocalImport {
    size_t imported = 0;
    // "name: reason" of files that could not be read or that the importer
    // refused (said in one message, not by each import).
    std::vector<std::string> failures;
    size_t refused = 0;
};

// The files split by patient and study, in the order they were found: two
// objects share a group only with the same Patient ID (the name, where the
// ID is empty) and Study Instance UID. Files whose header cannot be read go
// with the first group, whose import names them.
std::vector<std::vector<std::string>> GroupByPatientAndStudy(const std::vector<std::string>& files);

// Reads and imports each file into the document on the calling thread.
SLocalImport ImportLocalFiles(CDicomDoc& document, const std::vector<std::string>& files);

// The one message about the files that failed (empty when none did).
std::string LocalFailureMessage(const SLocalImport& result);

class CLocalOpen {
public:
    // post: runs a function on the user-interface thread.
    CLocalOpen(CMultiDicomDocManager& manager, std::function<void(std::function<void()>)> post)
        : m_manager(manager), m_post(std::move(post)) {}

    // Closes the current document and opens the path: one document per
    // patient and study, each in a study view of its own, one after the
    // other. Each import runs on `images`, and its end finalizes the document
    // on the user-interface thread (or says why nothing opened). False when
    // the current document refused to close or nothing could be started.
    bool Open(const std::string& path, CScheduler& images);

    // Messages for the user, on the user-interface thread.
    std::function<void(const std::string& caption, const std::string& text)> showMessage;

private:
    // Opens the next waiting group into a new document (a new study view
    // after the first); false when none waits.
    bool OpenNextGroup();

    CMultiDicomDocManager& m_manager;
    CScheduler* m_images = nullptr;
    std::string m_path;
    std::vector<std::vector<std::string>> m_groups;  // still to open, in order
    bool m_firstGroup = true;
    std::function<void(std::function<void()>)> m_post;
};
