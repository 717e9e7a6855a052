#include "documents/DicomDoc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/DicomObjectInfo.h"
#include "documents/DiscLaunch.h"
#include "documents/MultiDicomDocManager.h"
#include "settings/Scheduler.h"
#include "settings/SectionHold.h"
#include "settings/TextCase.h"
#include "settings/WorkTask.h"

namespace fs = std::filesystem;

CDicomDoc::CDicomDoc(CMultiDicomDocManager& manager) : m_manager(manager), m_id(manager.TakeDocumentId()) {
    m_manager.AddDocument(this);
}

CDicomDoc::CDicomDoc(CMultiDicomDocManager& manager, int fixedId, int state)
    : m_manager(manager), m_id(fixedId), m_state(state) {}

CDicomDoc::~CDicomDoc() {
    m_state = kDestroying;
    {
        // The last upload pump may have ended on a worker just before.
        std::lock_guard lock(m_progressLock);
        if (m_progressMessage) m_manager.Host().DeleteProgressMessage(m_progressMessage);
        m_progressMessage = nullptr;
    }
    DeleteContents();
    m_manager.OnDocumentDestroyed(m_id);
}

void CDicomDoc::Log(const std::string& line) { m_manager.Host().Log(line); }

int CDicomDoc::WorkCount() const {
    int sum = 0;
    for (const auto& counter : workCounters) sum += counter.load();
    return sum;
}

// ------------------------------------------------------------------ open and close

bool CDicomDoc::ReadLaunchFile(const std::string& path, std::string& text, std::string& error) {
    text.clear();
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = "cannot open " + path;
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (ok && !S_ISREG(st.st_mode)) {
        error = path + " is not a regular file";
        ok = false;
    } else if (ok && static_cast<uint64_t>(st.st_size) > kMaxLaunchFileSize) {
        error = path + " is larger than " + std::to_string(kMaxLaunchFileSize >> 20) + " MiB, more than a launch file can be";
        ok = false;
    }
    if (ok) {
        text.resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        if (done < text.size()) {
            error = "cannot read " + path;
            text.clear();
            ok = false;
        }
    }
    ::close(fd);
    return ok;
}

bool CDicomDoc::RemoveLaunchFile(const std::string& path, std::string& error) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return true;
        error = "cannot look at " + path;
        return false;
    }
    // A link goes, not what it points to; a folder or device is never a launch file.
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        error = path + " is not a regular file";
        return false;
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        error = "cannot delete " + path;
        return false;
    }
    return true;
}

bool CDicomDoc::OpenLaunchText(const std::string& textOrFile, bool fromFile) {
    IDocumentHost& host = m_manager.Host();
    SLaunchAppState& app = m_manager.App();
    collaborationHold = false;
    launchText.clear();
    m_manager.StopPumpsAndTasks(1, true, m_id);
    m_manager.Transfers().DropFinishedPumps(m_id);

    app.showOpenErrors = true;
    app.studyPumpsStarted = 0;
    m_manager.SetCurrentDocument(this);
    m_manager.SetDocumentState(1);

    int result = kLaunchInvalid;
    std::string text = textOrFile;
    bool haveText = true;
    // What is wrong with the launch text, for the user's message.
    std::string problem;
    if (fromFile) {
        app.lastLaunchFile.clear();
        std::string error;
        if (!ReadLaunchFile(textOrFile, text, error)) {
            Log("launch file: " + error);
            haveText = false;
            // A file that is not there is said as such by those who pass it.
            struct stat st {};
            if (::lstat(textOrFile.c_str(), &st) == 0) problem = error;
        }
    }
    if (const size_t line = haveText ? ZeroByteLine(text) : 0; line != 0) {
        // A zero byte would cut the text short there and leave the keys
        // after it unread: the file is damaged.
        problem = "line " + std::to_string(line) + " holds a zero byte";
        Log("launch text: " + problem);
        haveText = false;
    }
    if (!haveText || text.empty()) {
        m_state = kNoContent;
    } else {
        m_state = kLoading;
        ++m_opening;
        IDiscLaunchBranch* disc = fromFile ? nullptr : m_manager.DiscBranch();
        result = disc ? EvaluateDiscQVSFile(*this, text, false, app, host, m_manager.Transfers(), *disc)
                      : EvaluateQVSFile(*this, text, 0, false, app, host, m_manager.Transfers());
        --m_opening;
        if (GoIfClosedWhileOpening()) return false;
        if (result != kLaunchOk) m_state = kNoContent;
    }
    if (fromFile && IsOpen()) app.lastLaunchFile = textOrFile;
    if (app.studyPumpsStarted == 0) host.SendOpenResult(false, "");

    if (!IsOpen()) {
        if (result == kLaunchInvalid && problem.empty() && haveText) problem = LaunchAddressProblem(text);
        std::string message = LaunchResultMessage(result);
        if (result == kLaunchInvalid && !problem.empty()) message += ": " + problem;
        app.lastOpenError = message;
        if (app.showOpenErrors) host.ShowMessage(message, "", IDocumentHost::kOk, IDocumentHost::kError);
        m_manager.ClearCurrent(this);
        m_manager.SetDocumentState(0);
        host.SendOpenResult(false, message);
        return false;
    }
    m_manager.SetDocumentState(2);
    host.DocumentOpenedForPeers();
    // A report-only session has nothing to load. Its "loaded" handlers run
    // here and may close the document (a pumped message, the archive ending
    // the session): it stays until this returns.
    if (app.dictationOnly || app.transcription) {
        ++m_opening;
        m_manager.FinalizeLoading(this);
        --m_opening;
        if (fromFile && m_closedWhileOpening && m_opening == 0) {
            // Its launch file was used all the same: it goes too.
            std::string error;
            if (!RemoveLaunchFile(textOrFile, error)) Log("launch file: " + error);
        }
        if (GoIfClosedWhileOpening()) return false;
    }
    if (fromFile) {
        const fs::path file(textOrFile);
        launchFolder = file.parent_path().string();
        pathName = textOrFile;
        host.AddRecentFile(textOrFile);
        // The launch file is used once: deleted.
        std::string error;
        if (!RemoveLaunchFile(textOrFile, error)) {
            Log("launch file: " + error);
            undeletedLaunchFile = textOrFile;
        }
    }
    return true;
}

bool CDicomDoc::GoIfClosedWhileOpening() {
    if (!m_closedWhileOpening || m_opening != 0) return false;
    // Closed while the open sequence waited on a question or ran a handler:
    // nothing more is done with it, and it goes now that nothing here uses it.
    m_state = kNoContent;
    m_manager.ClearCurrent(this);
    ScheduleDelete();  // `this` may be gone from here on
    return true;
}

bool CDicomDoc::OnSaveDocument(const std::string& path) {
    // The document has nothing to write. Creating the file anew would
    // truncate a launch file someone saves over and report it saved; the
    // file is left as it is and only made when it is not there.
    if (!IsOpen()) {
        m_manager.Host().ShowMessage("Study file save error", "", IDocumentHost::kOk, IDocumentHost::kError);
        return false;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
        m_manager.Host().ShowMessage("Invalid file name", "", IDocumentHost::kOk, IDocumentHost::kError);
        return false;
    }
    ::close(fd);
    return true;
}

bool CDicomDoc::OnCloseDocument() {
    // The label groups go on this thread; their labels stay with the images.
    if (m_spineLabels) m_spineLabels->RemoveAll(false);
    DetachFromUi();
    const std::string leftOver = undeletedLaunchFile;
    if (m_opening > 0) m_closedWhileOpening = true;
    else ScheduleDelete();  // `this` may be gone from here on
    if (leftOver.empty()) return true;
    std::string error;
    return RemoveLaunchFile(leftOver, error);
}

void CDicomDoc::ScheduleDelete() {
    // Once is enough: a second call would queue a second deletion of the
    // same document.
    if (m_deleteScheduled.exchange(true)) return;
    // From here on nothing the deletion waits for may start: a transfer a
    // message begins while the deletion or the exit waits would hold it
    // until the transfer's time-out. The report unlocks and uploads the
    // clean-up sends are of another kind and still run.
    m_manager.Transfers().RefuseNewPumps(1, m_id);
    m_manager.StopPumpsAndTasks(1, false, m_id);
    CScheduler* images = m_manager.Host().Scheduler(12);
    if (!images) {
        delete this;
        return;
    }
    QueueDeletion(*images);
}

// Deletes its document when it runs; dropped unrun (cancelled with every
// queued task), it leaves the document to be queued again.
class CDocumentDeletionTask final : public CWorkTask {
public:
    explicit CDocumentDeletionTask(CDicomDoc* doc)
        : CWorkTask(
              100, doc->Id(),
              [](void* data, const std::atomic<bool>*) {
                  delete static_cast<CDicomDoc*>(data);
                  return true;
              },
              doc),
          m_doc(doc) {
        m_doc->m_deletionQueued = true;
    }
    ~CDocumentDeletionTask() override {
        if (!m_ran) m_doc->m_deletionQueued = false;
    }
    void Run() override {
        m_ran = true;  // the document is gone afterwards
        CWorkTask::Run();
    }

private:
    CDicomDoc* m_doc;
    bool m_ran = false;
};

void CDicomDoc::QueueDeletion(CScheduler& images) {
    // After the tasks queued before it, on a worker: the loaders are awaited there.
    images.Add(new CDocumentDeletionTask(this));
}

void CDicomDoc::RequeueLostDeletion() {
    if (!m_deleteScheduled.load() || m_deletionQueued.load()) return;
    if (CScheduler* images = m_manager.Host().Scheduler(12)) QueueDeletion(*images);
}

void CDicomDoc::Deactivate() {
    if (m_manager.CurrentDocument() != this) return;
    // The user comes back to the document as it was left.
    m_keptLayout = m_manager.Host().KeepLayout(m_id);
    DetachFromUi();
}

void CDicomDoc::Activate() {
    if (!IsReal()) return;
    IDocumentHost& host = m_manager.Host();
    m_manager.SetCurrentPointer(this);
    m_detached = false;
    m_manager.App().viewSessionId = viewSessionId;
    const SKeptLayout kept = std::move(m_keptLayout);
    m_keptLayout = {};
    host.ActivateDocument(m_id, State());
    switch (State()) {
        case kLoading:
            // Still loading: its series are hung as they arrive; the
            // thumbnails show what it has so far.
            host.RefreshThumbnails();
            break;
        case kLoadedInactive:
            m_manager.FinalizeLoading(this);  // its loading ended meanwhile
            break;
        case kFinalized:
            host.SetCurrentModality(modality);
            // Shown as it was left (the layout side hangs it anew when it cannot).
            if (!host.RestoreLayout(m_id, kept)) Log("kept layout of document " + std::to_string(m_id) + " not applied");
            // The thumbnails list what the layout side shows again.
            host.RefreshThumbnails();
            break;
        default:
            break;
    }
    UpdatePatientFolder(nullptr);
    m_manager.NotifyChanged();
}

void CDicomDoc::DetachFromUi() {
    if (m_manager.CurrentDocument() != this) return;
    launchFolder.clear();
    m_detached = true;
    m_manager.App().viewSessionId.clear();
    m_manager.App().thisUrl.clear();
    m_manager.App().nextUrl.clear();
    m_manager.App().prevUrl.clear();
    collaborationHold = false;
    m_manager.Host().DetachDocument(m_id);
    m_manager.SetCurrentPointer(nullptr);
    // No document shown: the Default per-modality settings apply again.
    m_manager.Host().SetCurrentModality({});
    m_manager.NotifyChanged();
}

void CDicomDoc::DeleteContents() {
    Log("CDicomDoc::DeleteContents Start waiting for threads");
    m_manager.WaitForDocumentThreads(1, m_id);
    Log("CDicomDoc::DeleteContents UnlockReports begin");
    UnlockReports();
    Log("CDicomDoc::DeleteContents UnlockReports end");
    m_manager.WaitForDocumentThreads(1, m_id);
    Log("CDicomDoc::DeleteContents end waiting for threads");
    m_manager.RemoveDocument(this);
    if (m_deleteScheduled) m_manager.Transfers().AcceptNewPumps(m_id);

    std::list<std::shared_ptr<CDcvStudy>> studies;
    {
        std::unique_lock lock(m_studyLock);
        m_instanceMap.Clear();
        m_keyMap.Clear();
        m_registrations.clear();
        m_registrationSets.clear();
        studies.swap(m_studies);
    }
    for (const auto& study : studies) {
        study->studyListRecord = nullptr;
        study->Release();
    }
    studies.clear();
    {
        std::unique_lock lock(m_studyList.Lock());
        m_studyList.Clear();
    }
    {
        std::lock_guard lock(m_reportLock);
        m_reportLocks.clear();
    }
    if (m_state != kDestroying) m_state = kNoContent;
    Log("CDicomDoc::DeleteContents end");
}

// ------------------------------------------------------------------ studies and images

namespace {

// The record's lists and modality, for a new study and an upgraded placeholder.
void ApplyRecordTexts(CDcvStudy& study, const DicomObjectInfo& record) {
    if (!record.radiologists.empty()) study.AddRadiologists(record.radiologists);
    if (!record.transcriptionists.empty()) study.AddTranscriptionists(record.transcriptionists);
    if (!record.modalityOverride.empty()) study.SetStudyModalityText(record.modalityOverride);
}

// The study is filed under the cache key of the first object that names one
// (an announced study gets it with its first real object); uploads name the
// study by it.
void TakeCacheKey(CDcvStudy& study, const DicomObjectInfo& record) {
    if (record.cacheKey.empty()) return;
    CSectionHold hold(study.Lock());
    if (study.cacheKey.empty()) study.cacheKey = record.cacheKey;
}

}  // namespace

CDcvStudy* CDicomDoc::InsertStudy(const DicomObjectInfo& record) {
    const std::string key = !record.primaryKey.empty() ? record.primaryKey : record.studyInstanceUid;
    if (key.empty()) return nullptr;
    std::unique_lock lock(m_studyLock);
    auto insertBefore = m_studies.end();
    auto found = m_studies.end();
    if (!m_studies.empty()) {
        std::shared_lock listLock(m_studyList.Lock());
        std::vector<SStudyListStudyData*> records;
        m_studyList.Enumerate([&](SStudyListStudyData& r) { records.push_back(&r); });
        // The list follows the container's order: walk both side by side.
        auto it = m_studies.begin();
        size_t ri = 0;
        while (found == m_studies.end() && it != m_studies.end() && ri < records.size()) {
            const std::string& recordKey = records[ri]->key;
            if (recordKey == (*it)->studyInstanceUid) {
                if ((*it)->studyInstanceUid == key) {
                    found = it;
                    break;
                }
                ++it;
                ++ri;
            } else {
                if (recordKey == key) {
                    insertBefore = it;
                    break;
                }
                ++ri;
            }
        }
        if (found == m_studies.end())
            if (SStudyListStudyData* r = m_studyList.FindByKey(key); r && r->study)
                found = std::find_if(m_studies.begin(), m_studies.end(), [&](const auto& s) { return s.get() == r->study; });
        if (found == m_studies.end())
            found = std::find_if(m_studies.begin(), m_studies.end(),
                                 [&](const auto& s) { return s->studyInstanceUid == key; });
    }
    if (found != m_studies.end()) {
        std::shared_ptr<CDcvStudy> study = *found;
        // The study's own lock is never taken under the document's: a
        // thread holding it may be asking the document.
        const auto fileUnderKey = [&] {
            lock.unlock();
            TakeCacheKey(*study, record);
        };
        if (study->placeholder && !record.placeholder) {
            // Its first real object: the study moves to its date's place
            // (newest first, equal dates by key).
            const std::string order = record.studyDate.value_or("");
            m_studies.erase(found);
            auto at = std::find_if(m_studies.begin(), m_studies.end(), [&](const auto& s) {
                const int dates = CompareNoCase(s->GetFirstStudyDate(), order);
                return dates < 0 || (dates == 0 && CompareNoCase(s->studyInstanceUid, key) > 0);
            });
            ApplyRecordTexts(*study, record);
            study->placeholder = false;
            m_studies.insert(at, study);
        }
        fileUnderKey();
        return study.get();
    }
    std::shared_ptr<CDcvStudy> study = CDcvStudy::Create(this);
    if (!study) return nullptr;
    study->placeholder = record.placeholder;
    // Not yet seen by any other thread.
    study->cacheKey = record.cacheKey;
    if (record.placeholder) {
        // Announced studies come first, before the server's list.
        m_studies.push_front(study);
    } else {
        ApplyRecordTexts(*study, record);
        m_studies.insert(insertBefore, study);
    }
    study->AttachToDocument(this, key, record.secondKey);
    BindStudy(study.get(), key, record.secondKey);  // (a second bind changes nothing)
    return study.get();
}

void CDicomDoc::BindStudy(CDcvStudy* study, const std::string& key, const std::string& secondKey) {
    std::unique_lock listLock(m_studyList.Lock());
    SStudyListStudyData* r = nullptr;
    if (!secondKey.empty()) r = m_studyList.FindByKey(secondKey);
    if (!r) r = m_studyList.FindByKey(key);
    if (r && !r->study) {
        r->study = study;
        study->studyListRecord = r;
    }
}

void CDicomDoc::UnbindStudy(CDcvStudy* study, const std::string& key) {
    std::unique_lock listLock(m_studyList.Lock());
    m_studyList.Enumerate([&](SStudyListStudyData& r) {
        if (r.study == study || (r.study == nullptr && !key.empty() && r.key == key)) {
            r.study = nullptr;
            r.state = 1;
        }
    });
}

void CDicomDoc::RecomputeListPositions() {
    for (CDcvStudy* study : Studies()) study->GetListPositionInfo(true);
}

CDcvStudy* CDicomDoc::FindOpenStudy(const std::string& key) {
    std::shared_lock lock(m_studyLock);
    for (const auto& s : m_studies)
        if (s->studyInstanceUid == key) return s.get();
    return nullptr;
}

void CDicomDoc::OnImageAdded(CDcvStudy* study, CDcvImage* image) { AddImage(study, image, m_id); }

bool CDicomDoc::AddImage(CDcvStudy* study, CDcvImage* image, int documentId) {
    if (documentId != m_id || !image) return false;
    const std::string key = image->GetObjectName() + "_" + std::to_string(image->GetFrameNumber());
    std::unique_lock lock(m_studyLock);
    if (!image->GetSopInstanceUid().empty()) m_instanceMap.Set(image->GetSopInstanceUid(), image, study);
    m_keyMap.Set(key, image, study);
    return true;
}

void CDicomDoc::ForgetImage(CDcvImage* image) {
    if (!image) return;
    std::unique_lock lock(m_studyLock);
    m_instanceMap.RemoveImage(image);
    m_keyMap.RemoveImage(image);
    const std::vector<CDcvImage*> images{image};
    for (const auto& registration : m_registrations) registration->DropImages(images);
}

std::shared_ptr<CDcvStudy> CDicomDoc::RemoveStudy(CDcvStudy* study) {
    std::unique_lock lock(m_studyLock);
    for (auto it = m_studies.begin(); it != m_studies.end(); ++it) {
        if (it->get() != study) continue;
        std::shared_ptr<CDcvStudy> kept = *it;
        m_studies.erase(it);
        // The images go with their study: no look-up may return them later,
        // and no registration may read them once the study releases them.
        std::vector<CDcvImage*> images;
        m_instanceMap.RemoveStudy(study, &images);
        m_keyMap.RemoveStudy(study, &images);
        std::sort(images.begin(), images.end());
        for (const auto& registration : m_registrations) registration->DropImages(images);
        return kept;
    }
    return nullptr;
}

CDcvStudy* CDicomDoc::GetStudyAt(int index) {
    std::shared_lock lock(m_studyLock);
    if (index < 0 || index >= static_cast<int>(m_studies.size())) return nullptr;
    return std::next(m_studies.begin(), index)->get();
}

int CDicomDoc::StudyCount() {
    std::shared_lock lock(m_studyLock);
    return static_cast<int>(m_studies.size());
}

bool CDicomDoc::ApplyStudyOrder(const std::vector<SStudyOrderEntry>& order) {
    bool all = true;
    for (const SStudyOrderEntry& entry : order) {
        auto* group = entry.image ? dynamic_cast<CDcvGroup*>(entry.image->GetGroup()) : nullptr;
        const std::string uid = group && group->study ? group->study->studyInstanceUid : std::string();
        std::shared_ptr<CDcvStudy> study;
        {
            std::shared_lock lock(m_studyLock);
            for (const auto& s : m_studies)
                if (!uid.empty() && EqualNoCase(s->studyInstanceUid, uid)) {
                    study = s;
                    break;
                }
        }
        if (!study) {
            all = false;
            continue;
        }
        if (!study->ApplyGroupOrder(entry.groups)) all = false;
        std::unique_lock lock(m_studyLock);
        const auto it = std::find(m_studies.begin(), m_studies.end(), study);
        if (it != m_studies.end()) m_studies.splice(m_studies.end(), m_studies, it);
    }
    return all;
}

std::vector<CDcvStudy*> CDicomDoc::Studies() {
    std::shared_lock lock(m_studyLock);
    std::vector<CDcvStudy*> out;
    for (const auto& s : m_studies) out.push_back(s.get());
    return out;
}

std::vector<std::shared_ptr<CDcvStudy>> CDicomDoc::StudyRefs() {
    std::shared_lock lock(m_studyLock);
    return {m_studies.begin(), m_studies.end()};
}

CDcvImage* CDicomDoc::FindImageByUid(const char* sopClassUid, const std::string& sopInstanceUid) {
    std::shared_lock lock(m_studyLock);
    CDcvImage* image = m_instanceMap.Find(sopInstanceUid);
    if (image && sopClassUid && image->GetSopClassUid() != sopClassUid) return nullptr;
    return image;
}

CDcvImage* CDicomDoc::FindImageByKey(const std::string& key) {
    std::shared_lock lock(m_studyLock);
    return m_keyMap.Find(key);
}

void CDicomDoc::ForEachImage(const std::function<void(CDcvImage*)>& visit) {
    for (CDcvStudy* study : Studies())
        study->ForEachImage([&](CDcvImage* image) -> CDcvImage* {
            visit(image);
            return nullptr;
        });
}

std::string CDicomDoc::GetDisplayTitle(const std::string& applicationTitle) {
    {
        std::shared_lock lock(m_studyList.Lock());
        for (const auto& entry : m_studyList.Entries()) {
            if (entry.records.empty()) continue;
            const SStudyListStudyData* first = entry.records.front();
            if (first->study) {
                std::string name = first->study->GetPatientName();
                if (!name.empty()) return name;
            }
            return !first->patientName.empty() ? first->patientName : first->key;
        }
    }
    // Files opened without an archive come with no study list: the first
    // study that knows its patient names the document.
    for (CDcvStudy* study : Studies())
        if (std::string name = study ? study->GetPatientName() : std::string(); !name.empty()) return name;
    return applicationTitle;
}

bool CDicomDoc::TrackChangedObjects(const std::string& text) {
    if (text == m_changedText) return false;
    m_changedText = text;
    bool added = false;
    size_t pos = 0;
    while ((pos = text.find('<', pos)) != std::string::npos) {
        const size_t bar = text.find('|', pos + 1);
        if (bar == std::string::npos) break;
        const std::string uid = text.substr(pos + 1, bar - pos - 1);
        pos = bar + 1;
        const auto known = [&](const std::vector<std::string>& list) {
            return std::find(list.begin(), list.end(), uid) != list.end();
        };
        if (known(m_changedKnown) || known(m_changedPending)) continue;
        m_changedPending.push_back(uid);
        added = true;
    }
    return added;
}

int CDicomDoc::ApplyRefreshMode() {
    if (m_changedPending.empty()) return 0;
    for (const std::string& uid : m_changedPending)
        if (FindImageByKey(uid)) return 2;
    return 1;
}
