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

}  // namespace local_patients
