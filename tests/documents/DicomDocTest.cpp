// The viewer document: the sample study opened from a launch file through
// fake pumps that import it, study order and look-up, the launch file rules,
// the patient folder texts and the upload counters.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dcmtk/oflog/oflog.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "DocumentDoubles.h"
#include "DocumentTestSupport.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/DicomObjectInfo.h"
#include "dicom/PSData.h"
#include "dicom/QVPrivateBlock.h"
#include "dicom/StudyModelServices.h"
#include "documents/DicomDoc.h"
#include "documents/DocumentModelServices.h"
#include "documents/ImageMap.h"
#include "documents/MultiDicomDocManager.h"
#include "settings/Scheduler.h"
#include "settings/WorkTask.h"
#include "tools/SampleStudy.h"

namespace fs = std::filesystem;

namespace {

fs::path MakeTempFolder() {
    std::string pattern = (fs::temp_directory_path() / "qv-docs-XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    return made ? fs::path(made) : fs::path();
}

const std::string kDocHeader = "#FrameRequest: /frame\n#SessionID: S1\n#UserName: anna\n#Compression: lossless\n";

// A launch file of the view session VS1 with the given keys.
fs::path WriteLaunchFile(const fs::path& path, const std::string& keys) {
    std::ofstream(path) << kDocHeader << "#ViewSessionID: VS1\n" << keys;
    return path;
}

DicomObjectInfo Record(const std::string& uid, const std::string& date = "") {
    DicomObjectInfo r;
    r.studyInstanceUid = uid;
    if (!date.empty()) r.studyDate = date;
    return r;
}

class DocumentTest : public ::testing::Test, protected TRecordingDocuments<> {
protected:
    void SetUp() override {
        OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
        RegisterQVPrivateDictionary();
    }
};

// Study pumps of the transfer layer stand-in: each queues a load task on the
// study download scheduler that imports the sample files through a CDicomPump.
struct SSamplePumps {
    SSamplePumps(CMultiDicomDocManager& manager, CRecordingTransfers& transfers, const fs::path& folder,
                 std::vector<SSampleFile> files)
        : downloads(14, 1, 1, 0, false) {
        transfers.onStudyLoad = [&, folder, files](const SStudyPumpRequest& request) {
            struct STask {
                CMultiDicomDocManager* manager;
                int id;
                std::string key;
                fs::path folder;
                std::vector<SSampleFile> files;
                std::promise<int>* done;
            };
            auto* data = new STask{&manager, request.documentId, request.studyKey, folder, files, &done};
            auto* task = new CWorkTask(
                request.priority, request.documentId,
                [](void* raw, const std::atomic<bool>*) {
                    std::unique_ptr<STask> t(static_cast<STask*>(raw));
                    CDicomDoc* doc = t->manager->FindDocument(t->id);
                    int imported = 0;
                    if (doc) {
                        ++doc->workCounters[0];
                        CDicomPump* pump = new CDicomPump();
                        pump->document = doc;
                        pump->studyInstanceUid = t->key;  // a study pump files under the launch key
                        for (const SSampleFile& f : t->files)
                            if (ImportFile(*pump, (t->folder / f.path).string(), f.path) == 0) ++imported;
                        pump->Release();
                        --doc->workCounters[0];
                    }
                    t->done->set_value(imported);
                    return true;
                },
                data);
            task->SetKindFlag(1);
            downloads.Add(task);
        };
    }
    CScheduler downloads;
    std::promise<int> done;
};

}  // namespace

TEST_F(DocumentTest, SampleStudyOpensFromALaunchFileAndClosesWithNothingLeft) {
    const fs::path folder = MakeTempFolder();
    ASSERT_FALSE(folder.empty());
    const SSampleStudy sample = WriteSampleStudy((folder / "sample").string());
    ASSERT_EQ(sample.error, "");
    SSamplePumps pumps(manager, transfers, folder / "sample", sample.files);
    CScheduler images(12, 2, 2, 0, false);
    host.schedulers[12] = &images;
    host.schedulers[14] = &pumps.downloads;

    const fs::path launch = folder / "study.qvs";
    {
        std::ofstream out(launch);
        out << kDocHeader << "#ViewSessionID: VS1\n#StudyURL: file:///" << (folder / "sample").string()
            << "?f=SAMPLE\n#PatientsName: Sample^Patient\n#PackedNo: 1\n";
    }
    ::chmod(launch.c_str(), 0400);  // a read-only launch file is deleted all the same
    CDicomDoc* doc = manager.OpenDocumentFile(launch.string());
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(manager.CurrentDocument(), doc);
    EXPECT_EQ(doc->State(), CDicomDoc::kLoading);
    EXPECT_EQ(manager.DocumentState(), 2);
    EXPECT_FALSE(fs::exists(launch)) << "a launch file is used once";
    EXPECT_EQ(doc->launchFolder, folder.string());

    std::future<int> imported = pumps.done.get_future();
    ASSERT_EQ(imported.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    const int importedCount = imported.get();
    EXPECT_EQ(importedCount, static_cast<int>(sample.files.size()));

    // The pump's study uses the launch text's key through the record.
    ASSERT_EQ(doc->StudyCount(), 1);
    CDcvStudy* study = doc->GetStudyAt(0);
    SStudyListStudyData* record = doc->StudyList().FindByKey("SAMPLE");
    ASSERT_NE(record, nullptr);
    for (const SSampleFile& f : sample.files) {
        if (f.modality == "SR" || f.modality == "PR") continue;
        CDcvImage* image = doc->FindImageByUid(f.sopClassUID.c_str(), f.sopInstanceUID);
        ASSERT_NE(image, nullptr) << f.path;
        // A multi-frame object has a record a frame, each with its own key.
        CDcvImage* first = doc->FindImageByKey(f.path + "_1");
        ASSERT_NE(first, nullptr) << f.path;
        EXPECT_EQ(first->GetSopInstanceUid(), f.sopInstanceUID) << f.path;
        if (f.modality != "XA") {
            EXPECT_EQ(first, image) << f.path;
        }
        EXPECT_EQ(doc->FindImageByUid("1.2.3", f.sopInstanceUID), nullptr) << "another SOP class";
    }
    // The sample's presentation state is complete and of kind 1.
    EXPECT_EQ(doc->CollectPresentationStatesOfKind(1).size(), 1u);
    EXPECT_TRUE(doc->CollectPresentationStatesOfKind(3).empty());
    int seen = 0;
    manager.ForEachDocumentImage([&](CDcvImage*) { ++seen; });
    EXPECT_GT(seen, 0);
    EXPECT_EQ(record->study, study);
    EXPECT_FALSE(study->GetPatientName().empty());
    EXPECT_EQ(doc->GetDisplayTitle("Viewer"), study->GetPatientName());

    // Close: notices in order, the document deleted on the image scheduler,
    // no task of it left on any scheduler.
    const int id = doc->Id();
    EXPECT_TRUE(manager.CloseDicomDoc(false));
    EXPECT_EQ(host.notices, (std::vector<std::string>{"closing@VS1", "viewclosed@VS1", "close@VS1", "close@VS1"}));
    EXPECT_EQ(manager.CurrentDocument(), nullptr);
    EXPECT_EQ(manager.DocumentState(), 0);
    EXPECT_TRUE(manager.WaitDocumentDestroyed(id, 60000));
    EXPECT_EQ(manager.FindDocument(id), nullptr);
    EXPECT_EQ(pumps.downloads.Count(kTaskMaskAll, 0), 0);
    EXPECT_EQ(transfers.CountPumps(1, id), 0);
    EXPECT_EQ(manager.DocumentIds(), (std::vector<int>{0, 1}));
    fs::remove_all(folder);
}

// A transcription launch is finished inside its open; what the program runs
// then (a pumped message: the archive ending the session) may close the
// document. The open ends without touching it, and it goes with its file.
TEST_F(DocumentTest, ATranscriptionDocumentClosedWhenItIsFinishedGoesWithItsLaunchFile) {
    const fs::path folder = MakeTempFolder();
    const fs::path launch = WriteLaunchFile(folder / "transcribe.qvs",
                                            "#TranscribeURL: http://archive.example:8080/cases/t.cgi?f=REP1\n"
                                            "#PatientsName: Sample^Patient\n");
    int id = -1;
    host.onFinalized = [&](int finalized) {
        id = finalized;
        ASSERT_NE(manager.FindDocument(id), nullptr);
        EXPECT_TRUE(manager.CloseDicomDoc(true));
    };
    EXPECT_EQ(manager.OpenDocumentFile(launch.string()), nullptr);
    EXPECT_EQ(host.reportModes, std::vector<bool>{true}) << "the launch is a transcription";
    ASSERT_EQ(host.finalized.size(), 1u);
    EXPECT_EQ(host.finalized[0], id);
    EXPECT_EQ(manager.CurrentDocument(), nullptr);
    EXPECT_EQ(manager.FindDocument(id), nullptr) << "deleted once the open returned";
    EXPECT_TRUE(host.recentFiles.empty()) << "a closed document's file is no recent file";
    EXPECT_FALSE(fs::exists(launch)) << "the launch file is used once";
    fs::remove_all(folder);
}

// Files opened without an archive bring no study list: the document is
// titled after its study's patient, in any script.
// The server read of a launch text may wait on a question (proxy, sign-in)
// while messages run; the viewer ending then closes the document under the
// evaluation. It must outlive the evaluation and go once, afterwards.
TEST_F(DocumentTest, ADocumentClosedWhileItsLaunchTextWaitsOnTheServerGoesAfterwards) {
    const fs::path folder = MakeTempFolder();
    const fs::path launch = WriteLaunchFile(folder / "closed.qvs",
                                            "#StudyURL: http://archive.example:8080/cases/kes.cgi?f=S1\n"
                                            "#PatientsName: Sample^Patient\n#PackedNo: 1\n");
    int closes = 0, id = -1;
    transfers.onServerRead = [&] {
        ++closes;
        ASSERT_NE(manager.CurrentDocument(), nullptr);
        id = manager.CurrentDocument()->Id();
        EXPECT_TRUE(manager.CloseDicomDoc(true));
    };
    EXPECT_EQ(manager.OpenDocumentFile(launch.string()), nullptr);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(manager.CurrentDocument(), nullptr);
    EXPECT_TRUE(transfers.studyLoads.empty()) << "nothing is loaded for a closed document";
    EXPECT_EQ(manager.FindDocument(id), nullptr) << "deleted once the evaluation returned";
    fs::remove_all(folder);
}

TEST_F(DocumentTest, DocumentOfLocalFilesIsTitledAfterItsPatient) {
    CDicomDoc* doc = manager.CreateDocument();
    EXPECT_EQ(doc->GetDisplayTitle("Viewer"), "Viewer");
    auto file = MakeImageObject("1.2.77", "1.2.77.1", "1.2.77.1.1", "");
    file->getDataset()->putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 192");
    file->getDataset()->putAndInsertString(DCM_PatientName, "山田^太郎");
    auto* pump = new CDicomPump();
    pump->document = doc;
    EXPECT_EQ(ImportObject(*pump, *file, "local"), 0);
    pump->Release();
    ASSERT_EQ(doc->StudyCount(), 1);
    const std::string title = doc->GetDisplayTitle("Viewer");
    EXPECT_EQ(title, doc->GetStudyAt(0)->GetPatientName());
    EXPECT_NE(title.find("山田"), std::string::npos) << title;
}

TEST_F(DocumentTest, StudiesFollowTheServerListOrder) {
    CDicomDoc* doc = manager.CreateDocument();
    {
        std::unique_lock lock(doc->StudyList().Lock());
        for (const char* key : {"K2", "K1", "K3"}) {
            SStudyListStudyData r;
            r.key = key;
            doc->StudyList().AddRecord(r, "");
        }
    }
    for (const char* key : {"K3", "K1", "K2", "K1"}) ASSERT_NE(doc->InsertStudy(Record(key)), nullptr);
    std::vector<std::string> order;
    for (CDcvStudy* s : doc->Studies()) order.push_back(s->studyInstanceUid);
    EXPECT_EQ(order, (std::vector<std::string>{"K2", "K1", "K3"}));
    EXPECT_EQ(doc->StudyList().FindByKey("K1")->study, doc->FindOpenStudy("K1"));
    // A key override files the record under the override.
    DicomObjectInfo overridden = Record("1.2.3");
    overridden.primaryKey = "K3";
    EXPECT_EQ(doc->InsertStudy(overridden), doc->FindOpenStudy("K3"));
    EXPECT_EQ(doc->InsertStudy(Record("")), nullptr);
    EXPECT_EQ(doc->GetStudyAt(3), nullptr);
    EXPECT_EQ(doc->GetStudyAt(-1), nullptr);
}

// The colours of a study's place in the list (current, prior, unrelated)
// are kept once asked for; a place set since (the list took the study at
// another record) shows in them once the document recomputes the places.
TEST_F(DocumentTest, RecomputedListPositionsGiveEachStudyTheColoursOfItsPlaceNow) {
    CDicomDoc* doc = manager.CreateDocument();
    CDcvStudy* first = doc->InsertStudy(Record("K1"));
    CDcvStudy* second = doc->InsertStudy(Record("K2"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    first->SetListPosition(1, 0);
    second->SetListPosition(3, 0);
    EXPECT_EQ(first->GetListPositionInfo(false).textColor, 42);
    EXPECT_EQ(second->GetListPositionInfo(false).textColor, 43);
    // The places change: the first study is now a prior, the second unrelated.
    first->SetListPosition(3, 0);
    second->SetListPosition(2, 0);
    EXPECT_EQ(first->GetListPositionInfo(false).textColor, 42) << "kept until recomputed";
    doc->RecomputeListPositions();
    const struct {
        CDcvStudy* study;
        SListPositionInfo colours;
    } expects[] = {{first, {43, 46, 61, 1}}, {second, {44, 47, 62, 2}}};
    for (const auto& e : expects) {
        const SListPositionInfo& now = e.study->GetListPositionInfo(false);
        EXPECT_EQ(now.textColor, e.colours.textColor) << e.study->studyInstanceUid;
        EXPECT_EQ(now.color2, e.colours.color2) << e.study->studyInstanceUid;
        EXPECT_EQ(now.color3, e.colours.color3) << e.study->studyInstanceUid;
        EXPECT_EQ(now.kindIndex, e.colours.kindIndex) << e.study->studyInstanceUid;
    }
}

// A study is filed under the cache key of the first record that names one:
// later records keep it, an announced study takes it with its first real
// object, and a record without one leaves it as it is.
TEST_F(DocumentTest, AStudyTakesTheCacheKeyOfTheFirstRecordThatNamesOne) {
    CDicomDoc* doc = manager.CreateDocument();
    const struct {
        const char* study;
        const char* key;
        bool placeholder;
        const char* filed;  // the study's key afterwards
    } steps[] = {
        {"K1", "http:host:80/K1", false, "http:host:80/K1"},
        {"K1", "http:other:81/K1", false, "http:host:80/K1"},
        {"K2", "", true, ""},
        {"K2", "http:host:80/K2", false, "http:host:80/K2"},
        {"K2", "", false, "http:host:80/K2"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.study) + " " + step.key);
        DicomObjectInfo record = Record(step.study);
        record.cacheKey = step.key;
        record.placeholder = step.placeholder;
        CDcvStudy* study = doc->InsertStudy(record);
        ASSERT_NE(study, nullptr);
        EXPECT_EQ(study->cacheKey, step.filed);
    }
}

TEST_F(DocumentTest, ClosedStudyTakesItsImagesOutOfTheMaps) {
    CDicomDoc* doc = manager.CreateDocument();
    CDicomPump* pump = new CDicomPump();
    pump->document = doc;
    auto a = MakeImageObject("1.2.9.1", "1.2.9.1.1", "1.2.9.1.1.1", "");
    auto b = MakeImageObject("1.2.9.2", "1.2.9.2.1", "1.2.9.2.1.1", "");
    ASSERT_EQ(ImportObject(*pump, *a, "A"), 0);
    ASSERT_EQ(ImportObject(*pump, *b, "B"), 0);
    pump->Release();
    ASSERT_NE(doc->FindImageByKey("A_1"), nullptr);
    CDcvStudy* first = doc->FindOpenStudy("1.2.9.1");
    std::shared_ptr<CDcvStudy> removed = doc->RemoveStudy(first);
    ASSERT_NE(removed, nullptr);
    removed->Release();
    EXPECT_EQ(doc->FindImageByKey("A_1"), nullptr);
    EXPECT_EQ(doc->FindImageByUid(nullptr, "1.2.9.1.1.1"), nullptr);
    EXPECT_NE(doc->FindImageByKey("B_1"), nullptr);
    EXPECT_EQ(doc->StudyCount(), 1);
}

TEST_F(DocumentTest, LoadersInsertWhileTheInterfaceLooksUpAndClosesStudies) {
    CDicomDoc* doc = manager.CreateDocument();
    // A loaded study the interface closes while the loaders fill the others.
    CDicomPump* first = new CDicomPump();
    first->document = doc;
    for (int i = 0; i < 4; ++i) {
        auto image = MakeImageObject("1.2.8.9", "1.2.8.9.1", "1.2.8.9.1." + std::to_string(i), "");
        ASSERT_EQ(ImportObject(*first, *image, "D" + std::to_string(i)), 0);
    }
    first->Release();
    std::atomic<bool> stop{false};
    std::thread loader([&] {
        CDicomPump* pump = new CDicomPump();
        pump->document = doc;
        for (int i = 0; i < 60; ++i) {
            const std::string study = "1.2.8." + std::to_string(i % 3);
            auto image = MakeImageObject(study, study + ".1", study + ".1." + std::to_string(i), "");
            ImportObject(*pump, *image, "L" + std::to_string(i));
        }
        pump->Release();
        stop = true;
    });
    bool closed = false;
    int found = 0;
    while (!stop.load()) {
        for (int i = 0; i < 60; ++i)
            if (doc->FindImageByKey("L" + std::to_string(i) + "_1")) ++found;
        if (!closed && found > 10) {
            auto kept = doc->RemoveStudy(doc->FindOpenStudy("1.2.8.9"));
            ASSERT_NE(kept, nullptr);
            kept->Release();
            closed = true;
        }
        if (closed) {
            EXPECT_EQ(doc->FindImageByKey("D0_1"), nullptr);
        }
    }
    loader.join();
    for (int i = 0; i < 60; ++i) EXPECT_NE(doc->FindImageByKey("L" + std::to_string(i) + "_1"), nullptr) << i;
    EXPECT_EQ(doc->StudyCount(), closed ? 3 : 4);
}

TEST_F(DocumentTest, ChangedObjectsAreTrackedOnceAndChooseTheRefreshMode) {
    CDicomDoc* doc = manager.CreateDocument();
    EXPECT_EQ(doc->ApplyRefreshMode(), 0);
    EXPECT_TRUE(doc->TrackChangedObjects("x<U1|y<U2|z<broken"));
    EXPECT_FALSE(doc->TrackChangedObjects("x<U1|y<U2|z<broken")) << "the same text again";
    EXPECT_FALSE(doc->TrackChangedObjects("<U2|<U1|")) << "only known UIDs";
    EXPECT_EQ(doc->PendingChangedObjects(), (std::vector<std::string>{"U1", "U2"}));
    EXPECT_EQ(doc->ApplyRefreshMode(), 1);
}

TEST_F(DocumentTest, SavingKeepsTheFileAndSucceedsOnlyForAnOpenDocument) {
    CDicomDoc* doc = manager.CreateDocument();
    const fs::path folder = MakeTempFolder();
    const fs::path file = folder / "kept.qvs";
    std::ofstream(file) << "#SessionID: keep me\n";
    EXPECT_FALSE(doc->OnSaveDocument(file.string()));
    EXPECT_EQ(host.messages, std::vector<std::string>{"Study file save error"});
    doc->SetState(CDicomDoc::kLoading);
    EXPECT_TRUE(doc->OnSaveDocument(file.string()));
    EXPECT_EQ(fs::file_size(file), std::string("#SessionID: keep me\n").size()) << "an existing file is not truncated";
    EXPECT_TRUE(doc->OnSaveDocument((folder / "new.qvs").string()));
    EXPECT_TRUE(fs::exists(folder / "new.qvs"));
    EXPECT_FALSE(doc->OnSaveDocument((folder / "no-such-dir" / "x.qvs").string()));
    fs::remove_all(folder);
}

TEST_F(DocumentTest, LaunchFilesMustBeSmallRegularFiles) {
    const fs::path folder = MakeTempFolder();
    std::string text, error;
    EXPECT_FALSE(CDicomDoc::ReadLaunchFile((folder / "missing.qvs").string(), text, error));
    const fs::path fifo = folder / "pipe.qvs";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(CDicomDoc::ReadLaunchFile(fifo.string(), text, error)) << "a FIFO would hang the interface";
    EXPECT_NE(error.find("not a regular file"), std::string::npos);
    EXPECT_FALSE(CDicomDoc::ReadLaunchFile(folder.string(), text, error));
    const fs::path big = folder / "big.qvs";
    { std::ofstream(big) << std::string(CDicomDoc::kMaxLaunchFileSize + 1, '#'); }
    EXPECT_FALSE(CDicomDoc::ReadLaunchFile(big.string(), text, error));
    const fs::path good = folder / "good.qvs";
    { std::ofstream(good) << kDocHeader; }
    EXPECT_TRUE(CDicomDoc::ReadLaunchFile(good.string(), text, error));
    EXPECT_EQ(text, kDocHeader);
    // Opening the FIFO through the open road fails with the message, nothing hangs.
    CDicomDoc* doc = manager.CreateDocument();
    EXPECT_FALSE(doc->OpenLaunchText(fifo.string(), true));
    EXPECT_EQ(host.messages.back(), "Invalid study file: " + fifo.string() + " is not a regular file");
    // The message names what is wrong with the file.
    doc = manager.CreateDocument();
    EXPECT_FALSE(doc->OpenLaunchText(big.string(), true));
    EXPECT_EQ(host.messages.back(), "Invalid study file: " + big.string() + " is larger than 4 MiB, more than a launch file can be");
    fs::remove_all(folder);
}

TEST_F(DocumentTest, IdsWrapToTwoAndSkipLiveDocuments) {
    CDicomDoc* live = manager.CreateDocument();
    ASSERT_EQ(live->Id(), 3);
    std::set<int> seen;
    for (int i = 0; i < 70000; ++i) {
        const int id = manager.TakeDocumentId();
        ASSERT_GE(id, 2);
        ASSERT_LE(id, 65535);
        ASSERT_NE(id, 3) << "the live document's id is skipped";
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 65533u);
    EXPECT_EQ(manager.FindDocument(0), manager.EmptyDocument());
    EXPECT_EQ(manager.FindDocument(1), manager.PrefetchDocument());
}

TEST_F(DocumentTest, PatientFolderListsOpenedBeforeRequestedStudies) {
    CDicomDoc* doc = manager.CreateDocument();
    {
        std::unique_lock lock(doc->StudyList().Lock());
        auto add = [&](const char* key, const char* main, int kind) {
            SStudyListStudyData r;
            r.key = key;
            doc->StudyList().AddRecord(r, main, kind);
        };
        add("A", "", CStudyListContainer::kOpened);
        add("B", "A", CStudyListContainer::kRequested);
        add("C", "A", CStudyListContainer::kOpened);
        add("R", "", CStudyListContainer::kRequested);
        add("S", "R", CStudyListContainer::kOpened);
        add("X", "", CStudyListContainer::kLeftOut);
    }
    doc->UpdatePatientFolder(nullptr);
    EXPECT_EQ(host.panels, (std::vector<std::string>{"A", "R"}));
    EXPECT_EQ(host.pageCalls, (std::vector<std::string>{"1 setOpenedStudies(A;C)", "1 setRequestedStudies(A;C;B)",
                                                        "2 setOpenedStudies(;S)", "2 setRequestedStudies(R;S)"}));
    host.pageCalls.clear();
    doc->UpdatePatientFolder(reinterpret_cast<void*>(2));
    EXPECT_EQ(host.pageCalls.size(), 2u) << "only the entry of that panel";
    EXPECT_EQ(host.panels.size(), 2u) << "panels are made once";
}

namespace {
// Upload pumps count themselves in the document when they are made.
class CCountingUploads : public CRecordingTransfers {
public:
    CDicomDoc* doc = nullptr;
    CRecordingHost* host = nullptr;
    std::vector<int> depthAtStart;  // the host's modal depth as each state's pump starts
    void StartPresentationStateUpload(int id, CPSData* state) override {
        CRecordingTransfers::StartPresentationStateUpload(id, state);
        if (host) depthAtStart.push_back(host->modalDepth);
        doc->UploadStarted();
    }
    void StartImageUpload(int id, CDcvImage* image) override {
        CRecordingTransfers::StartImageUpload(id, image);
        doc->UploadStarted();
    }
};
}  // namespace

namespace {
// A state that notes, as its object is built, whether another thread could
// take its lock then (the build waits for the study's lock and serves
// messages on the interface thread).
class CLockNotingState final : public CPSData {
public:
    CLockNotingState() : CPSData(nullptr, nullptr) {}
    CDicomFileHolder* GetDicomFile(bool build) override {
        if (build) {
            std::thread other([this] {
                const bool free = Lock().try_lock();
                if (free) Lock().unlock();
                freeWhileBuilt.push_back(free);
            });
            other.join();
        }
        return CPSData::GetDicomFile(build);
    }
    std::vector<bool> freeWhileBuilt;
};
}  // namespace

TEST(DocumentUploads, AStatesObjectIsBuiltForItsUploadWithoutItsLockHeld) {
    CRecordingHost host;
    CCountingUploads uploads;
    CMultiDicomDocManager manager(host, uploads);
    CDicomDoc* doc = manager.CreateDocument();
    uploads.doc = doc;
    CLockNotingState state;
    state.sendFlag = true;
    doc->SendPresentationStates({&state});
    ASSERT_EQ(uploads.stateUploads.size(), 1u);
    EXPECT_EQ(state.freeWhileBuilt, std::vector<bool>{true});
}

TEST(DocumentUploads, CountersShowTheBatchProgress) {
    CRecordingHost host;
    CCountingUploads uploads;
    CMultiDicomDocManager manager(host, uploads);
    CDicomDoc* doc = manager.CreateDocument();
    uploads.doc = doc;
    uploads.host = &host;

    // Unflagged states only: the message comes and goes at once.
    CPSData quiet(nullptr, nullptr);
    doc->SendPresentationStates({&quiet, nullptr});
    EXPECT_EQ(host.progress, (std::vector<std::string>{"show Image sending: Presentation state is being sent. Please wait.",
                                                       "completed"}));
    EXPECT_FALSE(doc->HasProgressMessage());
    EXPECT_TRUE(uploads.stateUploads.empty());

    // Three flagged states whose pumps have not ended: 3 pending of a batch of 4.
    CPSData s1(nullptr, nullptr), s2(nullptr, nullptr), s3(nullptr, nullptr);
    for (CPSData* s : {&s1, &s2, &s3}) s->sendFlag = true;
    host.modal.clear();
    doc->SendPresentationStates({&s1, &s2, &s3});
    EXPECT_EQ(uploads.stateUploads.size(), 3u);
    // The states are handed over under a modal level of their own, which ends
    // when they are handed over (the pumps run on).
    EXPECT_EQ(uploads.depthAtStart, (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(host.modal, (std::vector<std::string>{"cover 1", "layout", "uncover 0"}));
    EXPECT_EQ(s1.uploadState.load(), 16);
    EXPECT_EQ(doc->PendingUploads(), 3);
    EXPECT_EQ(doc->BatchTotal(), 4);
    EXPECT_EQ(host.progress.back(), "25%");
    doc->UploadEnded();
    EXPECT_EQ(host.progress.back(), "50%");
    doc->UploadEnded();
    EXPECT_EQ(host.progress.back(), "75%");
    doc->UploadEnded();
    EXPECT_EQ(host.progress.back(), "completed");
    EXPECT_EQ(doc->PendingUploads(), 0);
    EXPECT_EQ(doc->BatchTotal(), 0);
    doc->UploadEnded();
    EXPECT_EQ(doc->PendingUploads(), 0) << "never below 0";
    doc->WaitForPendingSends();  // returns at once

    // An image upload runs in the background: the wait pumps until it ends.
    doc->SendImage(reinterpret_cast<CDcvImage*>(&quiet));
    EXPECT_EQ(doc->PendingUploads(), 1);
    host.onPump = [&] { doc->UploadEnded(); };
    doc->WaitForPendingSends();
    EXPECT_EQ(doc->PendingUploads(), 0);
    EXPECT_EQ(doc->GetImageUploadState(reinterpret_cast<CDcvImage*>(&quiet)), 16);
}

TEST(DocumentReports, ClearingADocumentUnlocksItsReportsAndNeverWaitsForARequestNotMade) {
    TRecordingDocuments<> world;
    CDicomDoc* doc = world.manager.CreateDocument();
    ASSERT_TRUE(doc->OpenLaunchText("#FrameRequest: /f\n#SessionID: S\n#Compression: c\n"
                                    "#StudyURL: http://h/s?f=A\n#PackedNo: 1\n#StudyURL: http://h/s?f=B\n#PackedNo: 1\n",
                                    false));
    DicomObjectInfo a = Record("A"), b = Record("B");
    CDcvStudy* studyA = doc->InsertStudy(a);
    doc->InsertStudy(b);
    doc->SetReportLockText(studyA, "locked");
    world.transfers.lockAnswer = 21;
    doc->UnlockReports();
    EXPECT_EQ(world.transfers.lockRequests, (std::vector<std::string>{"Unlock", "None"}));
    EXPECT_EQ(doc->GetReportLockText(studyA), "failed ");
    EXPECT_EQ(std::count(world.host.log.begin(), world.host.log.end(), "Unlock succeed"), 2);

    // A transfer layer that starts no request: the wait ends at once.
    IDocumentHost quietHost;
    IDocumentTransfers none;
    CMultiDicomDocManager plain(quietHost, none);
    CDicomDoc* other = plain.CreateDocument();
    other->server.host = "h";
    {
        std::unique_lock lock(other->StudyList().Lock());
        SStudyListStudyData r;
        r.key = "A";
        other->StudyList().AddRecord(r, "");
    }
    CDcvStudy* s = other->InsertStudy(Record("A"));
    other->UnlockReports();
    EXPECT_EQ(other->GetReportLockState(s), 20);
}

// What the answer of each unlock leaves of a report's lock: an answered
// request (21) leaves no lock id and the text "failed " with value 0; a failed
// one (20) keeps the lock as it was. Only the exact text "locked" is unlocked.
TEST(DocumentReports, AnAnsweredUnlockLeavesTheReportWithoutItsLock) {
    struct SCase {
        const char* name;
        std::string text;
        int answer;
        std::string request, id, finalText, log;
        int value;
    };
    const std::vector<SCase> cases = {
        {"held and released", "locked", 21, "Unlock", "", "failed ", "Unlock succeed", 0},
        {"held, request failed", "locked", 20, "Unlock", "L-7", "locked", "Unlock failed", 42},
        {"another case", "Locked", 21, "None", "", "failed ", "Unlock succeed", 0},
        {"owned by another user", "failed bob", 20, "None", "L-7", "failed bob", "Unlock failed", 42},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        TRecordingDocuments<> world;
        world.transfers.lockAnswer = c.answer;
        CDicomDoc* doc = world.manager.CreateDocument();
        ASSERT_TRUE(doc->OpenLaunchText("#FrameRequest: /f\n#SessionID: S\n#Compression: c\n"
                                        "#StudyURL: http://h/s?f=A\n#PackedNo: 1\n",
                                        false));
        CDcvStudy* study = doc->InsertStudy(Record("A"));
        ASSERT_NE(study, nullptr);
        doc->SetReportLock(study, "L-7", c.text, 42);
        EXPECT_EQ(doc->GetReportLockText(study), c.text);
        doc->UnlockReports();
        EXPECT_EQ(world.transfers.lockRequests, std::vector<std::string>{c.request});
        EXPECT_EQ(doc->GetReportLockState(study), c.answer);
        EXPECT_EQ(doc->GetReportLockId(study), c.id);
        EXPECT_EQ(doc->GetReportLockText(study), c.finalText);
        EXPECT_EQ(doc->GetReportLockValue(study), c.value);
        EXPECT_EQ(std::count(world.host.log.begin(), world.host.log.end(), c.log), 1);
    }
    // A report read without a state text holds the lock.
    CRecordingHost host;
    CRecordingTransfers transfers;
    CMultiDicomDocManager manager(host, transfers);
    CDicomDoc* doc = manager.CreateDocument();
    CDcvStudy* study = doc->InsertStudy(Record("B"));
    doc->SetReportLock(study, "L-8", "", 3);
    EXPECT_EQ(doc->GetReportLockText(study), "locked");
    EXPECT_EQ(doc->GetReportLockId(study), "L-8");
}

TEST(ImageMap, KeysWithEqualSumsStayApartASecondSetReplacesAndAnImageLeavesWhole) {
    CImageMap map;
    auto image = [](int i) { return reinterpret_cast<CDcvImage*>(static_cast<uintptr_t>(i) * 16); };
    auto study = [](int i) { return reinterpret_cast<CDcvStudy*>(static_cast<uintptr_t>(i) * 32); };
    // Similar keys share their byte sums many times over.
    std::vector<std::string> keys;
    for (int i = 0; i < 5000; ++i) keys.push_back("IM" + std::to_string(i) + "_1");
    for (int i = 0; i < 5000; ++i) map.Set(keys[i], image(i + 1), study(i % 2 + 1));
    EXPECT_EQ(map.Size(), 5000u);
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(map.Find(keys[i]), image(i + 1)) << keys[i];
    EXPECT_EQ(map.Find("IM5000_1"), nullptr);
    EXPECT_EQ(map.Find(""), nullptr);
    map.Set(keys[7], image(9999), study(2));
    EXPECT_EQ(map.Find(keys[7]), image(9999)) << "the same key replaces";
    EXPECT_EQ(map.Size(), 5000u);
    map.RemoveStudy(study(1));
    EXPECT_EQ(map.Size(), 2500u);
    EXPECT_EQ(map.Find(keys[0]), nullptr);
    EXPECT_EQ(map.Find(keys[1]), image(2));
    // One image goes under every key it has; the rest stay.
    map.Set("SOP.1", image(2), study(2));
    map.RemoveImage(image(2));
    EXPECT_EQ(map.Find(keys[1]), nullptr);
    EXPECT_EQ(map.Find("SOP.1"), nullptr);
    EXPECT_EQ(map.Find(keys[3]), image(4));
    EXPECT_EQ(map.Size(), 2499u);
    map.Clear();
    EXPECT_TRUE(map.Empty());
}

TEST(DocumentUploads, RenderedImagesOfAStateShareOneSeriesAndFollowTheState) {
    // The first image's series number is handed on to the next ones as it
    // stands (an integer string, no hexadecimal form); a figure that cannot
    // be made is logged and told to the user once.
    class CCaptureHost : public CRecordingHost {
    public:
        std::vector<std::string> calls;
        int made = 0;
        CDcvImage* CreateSecondaryCaptureImage(CDcvImage* figure, std::string& uid, int64_t number,
                                               const std::string& description, int64_t& seriesId) override {
            if (figure == nullptr || reinterpret_cast<uintptr_t>(figure) == 0x30) return nullptr;  // cannot be rendered
            if (uid.empty()) uid = "2.25.77";
            calls.push_back(uid + " #" + std::to_string(number) + " " + description);
            seriesId = number == 0 || number == 37 ? 37 : -1;
            return reinterpret_cast<CDcvImage*>(static_cast<uintptr_t>(0x1000 + 16 * ++made));
        }
    };
    for (const bool withServer : {true, false}) {
        SCOPED_TRACE(withServer ? "with a server" : "without a server");
        CCaptureHost host;
        CCountingUploads uploads;
        CMultiDicomDocManager manager(host, uploads);
        CDicomDoc* doc = manager.CreateDocument();
        uploads.doc = doc;
        if (withServer) doc->server.host = "pacs";
        CPSData state(nullptr, nullptr);
        state.label = "Lung";
        state.sendFlag = true;
        state.renderedImagesFlag = true;
        state.items.push_back({{reinterpret_cast<CDcvImage*>(0x10), nullptr, reinterpret_cast<CDcvImage*>(0x30)}});
        state.items.push_back({{reinterpret_cast<CDcvImage*>(0x20)}});
        doc->SendPresentationStates({&state});
        EXPECT_EQ(host.calls, (std::vector<std::string>{"2.25.77 #0 PS Lung", "2.25.77 #37 PS Lung"}));
        EXPECT_EQ(host.messages.size(), 1u) << "the one figure that could not be made is told once";
        EXPECT_EQ(uploads.stateUploads.size(), 1u);
        EXPECT_EQ(uploads.imageUploads.size(), withServer ? 2u : 0u) << "images go up after the state";
        state.items.clear();  // the figures above are stand-ins, not counted images
    }
}

TEST_F(DocumentTest, TheStudyModelsDocumentHooksAreAnsweredByTheDocument) {
    CDocumentModelServices services(StudyModelServicesDefaults());
    SetStudyModelServices(&services);
    CDicomDoc* doc = manager.CreateDocument();
    {
        std::unique_lock lock(doc->StudyList().Lock());
        for (const char* key : {"K1", "K2"}) {
            SStudyListStudyData r;
            r.key = key;
            doc->StudyList().AddRecord(r, "");
        }
    }
    CDcvStudy* study = doc->InsertStudy(Record("K2"));
    ASSERT_NE(study, nullptr);
    EXPECT_EQ(doc->StudyList().FindByKey("K2")->study, study);
    const auto records = services.StudyListRecords(doc);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]->key, "K1");
    EXPECT_EQ(services.DocumentGeneration(doc), doc->Id());
    EXPECT_EQ(services.DocumentGeneration(nullptr), 0) << "no document: the defaults answer";
    // A released study leaves its record.
    std::shared_ptr<CDcvStudy> kept = doc->RemoveStudy(study);
    kept->Release();
    EXPECT_EQ(doc->StudyList().FindByKey("K2"), nullptr);
    EXPECT_EQ(services.StudyListRecords(doc).size(), 1u);
    SetStudyModelServices(nullptr);
}
