// A folder of several patients, as a CD or a download holds them: objects of
// different patients (Patient ID, or the name where the ID is empty) or of
// different studies never share a document; the folder opens one study view
// per patient and study, and each shows only its own images.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "settings/Scheduler.h"
#include "tests/dicom/DicomTestSupport.h"
#include "tests/program/ProgramTestSupport.h"

namespace local_patients {

using namespace program_test;

struct SObject {
    const char* file;
    const char* patientId;
    const char* patientName;
    const char* study;  // a suffix of the Study Instance UID
};

void WriteObject(const SObject& o, const fs::path& folder) {
    const std::unique_ptr<DcmFileFormat> file = MakeImageFile({"patient", 32, 32, 1, 8, 1});
    DcmDataset& ds = *file->getDataset();
    ds.putAndInsertString(DCM_StudyInstanceUID, (std::string("1.2.826.0.1.3680043.9.7433.1.") + o.study).c_str());
    ds.putAndInsertString(DCM_SeriesInstanceUID, (std::string("1.2.826.0.1.3680043.9.7433.2.") + o.study).c_str());
    ds.putAndInsertString(DCM_PatientID, o.patientId);
    ds.putAndInsertString(DCM_PatientName, o.patientName);
    ASSERT_TRUE(file->saveFile((folder / o.file).c_str(), EXS_LittleEndianExplicit).good());
}

class LocalPatientsProgramTest : public ArchiveProgramTest {};

TEST_F(LocalPatientsProgramTest, FolderOfThreePatientsOpensOneStudyViewPerPatientAndStudy) {
    const fs::path folder = home.Root() / "cd";
    fs::create_directories(folder);
    // Two objects of the first patient's study; the same name under another
    // ID is another patient; the third has no ID and is known by name; the
    // first patient's second study is a view of its own.
    const SObject objects[] = {
        {"a1.dcm", "P1", "Alpha^One", "1"},   {"a2.dcm", "P1", "Alpha^One", "1"},
        {"b1.dcm", "P2", "Alpha^One", "2"},   {"c1.dcm", "", "Gamma^Three", "3"},
        {"c2.dcm", "", "Delta^Four", "3"},    {"d1.dcm", "P1", "Alpha^One", "4"},
    };
    for (const SObject& o : objects) WriteObject(o, folder);

    std::vector<size_t> imagesPerDocument;
    std::set<int> documents;
    int views = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        documents.insert(document.Id());
        size_t images = 0;
        CDicomPump counter;
        for (const auto& series : StudyModelOf(document, counter).series) images += series.size();
        imagesPerDocument.push_back(images);
        views = program.Documents().Manager().SlotCount();
        return imagesPerDocument.size() == 5;
    };
    const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_FALSE(run.timedOut);
    EXPECT_TRUE(run.messages.empty()) << run.AllMessages();
    EXPECT_EQ(documents.size(), 5u);
    EXPECT_EQ(views, 5);
    EXPECT_EQ(imagesPerDocument, (std::vector<size_t>{2, 1, 1, 1, 1}));
}

// The viewer exits once the first patient's document has loaded, while the
// second patient's import still waits for a worker: the test holds the
// image scheduler's dispatch until the exit's close has taken the second
// document, so that its import ends inside the exit. The open ends with its
// closed document: no third document opens behind the close, and only the
// first was loaded.
TEST_F(LocalPatientsProgramTest, AnExitWhileTheNextPatientLoadsOpensNoDocumentBehindIt) {
    const fs::path folder = home.Root() / "cd";
    fs::create_directories(folder);
    const SObject objects[] = {
        {"a1.dcm", "P1", "Alpha^One", "1"},
        {"b1.dcm", "P2", "Beta^Two", "2"},
        {"c1.dcm", "P3", "Gamma^Three", "3"},
    };
    for (const SObject& o : objects) WriteObject(o, folder);

    int loads = 0, first = -1, second = -1;
    bool held = false;
    std::vector<int> behindTheClose;
    CScheduler* images = nullptr;
    std::function<void()> releaseOnceClosed;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        if (++loads > 1) return true;
        first = document.Id();
        images = program.App().GetImageScheduler();
        images->HoldDispatch(false);
        held = true;
        PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
        // Looked at in each pass of the exit's waits (and posted again until
        // then): the second document, once the close has taken it, lets the
        // scheduler go.
        releaseOnceClosed = [&program, &releaseOnceClosed, &first, &second, &held, &images] {
            CMultiDicomDocManager& manager = program.Documents().Manager();
            for (int id : manager.DocumentIds()) {
                CDicomDoc* document = manager.FindDocument(id);
                if (id <= first || !document || !document->IsReal()) continue;
                if (document->DeletionScheduled() || manager.CurrentDocument() != document) second = id;
            }
            if (second < 0) {
                program.Post(releaseOnceClosed);
                return;
            }
            images->HoldDispatch(true);
            held = false;
        };
        program.Post(releaseOnceClosed);
        return false;
    };
    hooks.atEnd = [&](CProgram& program) {
        if (held) images->HoldDispatch(true);
        CMultiDicomDocManager& manager = program.Documents().Manager();
        for (int id : manager.DocumentIds())
            if (CDicomDoc* document = manager.FindDocument(id); id > second && document && document->IsReal())
                behindTheClose.push_back(id);
    };
    const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_FALSE(run.timedOut);
    EXPECT_FALSE(held) << "the close took the second document";
    EXPECT_GT(second, first);
    EXPECT_TRUE(behindTheClose.empty()) << "a document opened behind the close: " << behindTheClose.front();
    EXPECT_EQ(loads, 1);
}

}  // namespace local_patients
