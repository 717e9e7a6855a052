#include "disc/CDStudyManager.h"

#include <gtest/gtest.h>

#include <dcmtk/dcmdata/dcdicdir.h>
#include <dcmtk/dcmdata/dcdirrec.h>

#include "DiscFixtures.h"
#include "disc/DiscPaths.h"
#include "disc/StudyInfoText.h"

namespace {

using discfix::AddRecord;
using discfix::Fields;
using discfix::TempFolder;
using discfix::WriteDicomDir;
using discfix::WriteFile;
namespace fs = std::filesystem;

class CRecordingHost : public ICDStudyManagerHost {
public:
    void SetShowReportHold(bool held) override { holds.push_back(held); }
    void Log(const std::string& line) override { lines.push_back(line); }
    void Tell(const std::string& text, const std::string&) override { told.push_back(text); }
    bool AskYesNo(const std::string& text, const std::string&) override {
        asked.push_back(text);
        return yes;
    }
    std::string ChooseDicomDir() override { return chosen; }
    std::string DicomDirPath() override { return dicomDirPath; }
    void SetDicomDirPath(const std::string& path) override { dicomDirPath = path; }
    void Quit() override { ++quits; }
    int RunManagerWindow(int mode) override {
        windows.push_back(mode);
        return windowResult;
    }
    bool OpenDocumentFromText(const std::string& text) override {
        opened.push_back(text);
        return true;
    }
    bool OpenWithDesktop(const std::string& path, std::string& error) override {
        desktop.push_back(path);
        if (!desktopWorks) error = "no viewer";
        return desktopWorks;
    }
    std::vector<bool> holds;
    std::vector<std::string> lines, told, asked, opened, desktop;
    std::vector<int> windows;
    bool yes = false, desktopWorks = true;
    std::string chosen, dicomDirPath;
    int quits = 0, windowResult = 3;
};

DcmDirectoryRecord* Patient(DcmDirectoryRecord* root, const std::string& name, const std::string& id) {
    return AddRecord(root, ERT_Patient, {{DCM_PatientName, name}, {DCM_PatientID, id}});
}
DcmDirectoryRecord* Study(DcmDirectoryRecord* patient, const std::string& uid, const std::string& date,
                          const std::string& time = "120000") {
    Fields f = {{DCM_StudyInstanceUID, uid}, {DCM_AccessionNumber, "ACC" + uid}, {DCM_StudyDescription, "D" + uid},
                {DCM_StudyID, "1"}};
    if (!date.empty()) f.push_back({DCM_StudyDate, date});
    if (!time.empty()) f.push_back({DCM_StudyTime, time});
    return AddRecord(patient, ERT_Study, f);
}
DcmDirectoryRecord* Series(DcmDirectoryRecord* study, const std::string& modality) {
    return AddRecord(study, ERT_Series, {{DCM_Modality, modality}, {DCM_SeriesNumber, "1"}});
}
void Image(DcmDirectoryRecord* series, const std::string& file, const std::string& uid) {
    AddRecord(series, ERT_Image, {{DCM_ReferencedFileID, file}, {DCM_ReferencedSOPInstanceUIDInFile, uid}});
}

std::vector<std::string> Names(const CCDStudyManager& m) {
    std::vector<std::string> out;
    for (const auto& p : m.Patients()) out.push_back(p->name);
    return out;
}

TEST(CDStudyManager, MergesPatientsAndSortsPatientsAndStudies) {
    TempFolder disc;
    WriteDicomDir(disc.path / "DICOMDIR", [](DcmDirectoryRecord* root) {
        auto* john = Patient(root, "doe^john", "J");
        Image(Series(Study(john, "1", "20250101"), "CT"), "DICOM\\S01O0001", "1.1");
        auto* jane = Patient(root, "DOE^JANE", "N");
        Image(Series(Study(jane, "2", ""  , ""), "CT"), "DICOM\\S02O0001", "2.1");      // undated: last
        Image(Series(Study(jane, "3", "20240101"), "CT"), "DICOM\\S03O0001", "3.1");
        Image(Series(Study(jane, "4", "20260101", "080000"), "CT"), "DICOM\\S04O0001", "4.1");
        Image(Series(Study(jane, "5", "20260101", "090000"), "CT"), "DICOM\\S05O0001", "5.1");
        // The same patient again (same name and ID): its study joins the first record.
        auto* johnAgain = Patient(root, "doe^john", "J");
        Image(Series(Study(johnAgain, "6", "20270101"), "CT"), "DICOM\\S06O0001", "6.1");
        Patient(root, "EMPTY^PATIENT", "E");  // no studies: not listed
        // Same name, other ID: a patient of its own, after the first of that name.
        Image(Series(Study(Patient(root, "DOE^JANE", "N2"), "7", "20200101"), "MR"), "DICOM\\S07O0001", "7.1");
    });
    CRecordingHost host;
    CCDStudyManager manager(&host);
    EXPECT_TRUE(manager.OpenDicomDir((disc.path / "DICOMDIR").string()));
    EXPECT_EQ(Names(manager), (std::vector<std::string>{"DOE^JANE", "DOE^JANE", "doe^john"}));
    auto uids = [](const CPatientInformation& p) {
        std::string s;
        for (const auto& st : p.studies) s += st->studyUid;
        return s;
    };
    EXPECT_EQ(uids(*manager.Patients()[0]), "5432");
    EXPECT_EQ(manager.Patients()[1]->id, "N2");
    EXPECT_EQ(uids(*manager.Patients()[2]), "61");
    EXPECT_EQ(host.holds, std::vector<bool>{true});  // no report file: "ShowReport" held
    // A second read replaces everything.
    EXPECT_TRUE(manager.OpenDicomDir((disc.path / "missing" / "DICOMDIR").string()));
    EXPECT_EQ(manager.PatientCount(), 0u);
}

TEST(CDStudyManager, ModalitySummaries) {
    struct Case {
        std::vector<std::string> in;
        const char* out;
    } cases[] = {
        {{"SR", "OT"}, "OT"}, {{"SR"}, "SR"}, {{"OT", "SR"}, "OT"}, {{"CT", "SR", "MR"}, "CT\\MR"},
        {{"CT", "CT", "OT"}, "CT"}, {{}, ""}, {{"MR", "CT", "MR"}, "MR\\CT"},
    };
    for (const Case& c : cases) EXPECT_EQ(ModalitySummary(c.in), c.out);
    for (const char* name : {"S01O0001", "S99O9999"}) EXPECT_TRUE(IsSeriesObjectName(name)) << name;
    for (const char* name : {"S01O001", "s01o0001", "S01X0001", "S01O00012", "P01O0001"})
        EXPECT_FALSE(IsSeriesObjectName(name)) << name;
}

// One study's objects on a disc: images named S##O####, an SR, a package
// record, extra files beside the images and a report file.
TEST(CDStudyManager, ObjectsPackageScanAndReportFile) {
    TempFolder disc;
    for (const char* f : {"DICOM/S01O0001", "DICOM/S01O0002", "DICOM/P0000001", "DICOM/XNOTME", "DICOM/SR000001",
                          "DICOM_REPORT.pdf", "DICOM/PR/P1"})  // a folder "PR" beside the images is no object
        WriteFile(disc.path / f, "x");
    WriteDicomDir(disc.path / "DICOMDIR", [](DcmDirectoryRecord* root) {
        auto* study = Study(Patient(root, "A^B", "1"), "1.9", "20260101");
        auto* ct = Series(study, "CT");
        Image(ct, " DICOM\\S01O0001 ", "9.1");  // white space around the ID is not part of it
        Image(ct, "DICOM\\S01O0002", "9.2");
        auto* sr = Series(study, "SR");
        AddRecord(sr, ERT_SRDocument, {{DCM_ReferencedFileID, "DICOM\\SR000001"}});
        AddRecord(sr, ERT_Presentation, {{DCM_ReferencedFileID, "DICOM\\BSTUDY1"}});
        AddRecord(sr, ERT_Private, {});
    });
    CRecordingHost host;
    CCDStudyManager manager(&host);
    manager.OpenDicomDir((disc.path / "DICOMDIR").string());
    ASSERT_EQ(manager.PatientCount(), 1u);
    const CStudyInformation& s = *manager.Patients()[0]->studies[0];
    EXPECT_EQ(s.imageCount, 2);
    EXPECT_TRUE(s.canOpen);
    EXPECT_TRUE(s.open);
    EXPECT_EQ(s.modality, "CT");
    EXPECT_EQ(s.reportFile, (disc.path / "DICOM_REPORT.pdf").string());
    EXPECT_TRUE(manager.ReportFound());
    EXPECT_EQ(host.holds, std::vector<bool>{false});
    const auto blocks = ReadStudyInformation(s.informationText);
    ASSERT_EQ(blocks.size(), 1u);
    const std::string folder = disc.path.string() + "/";
    EXPECT_EQ(blocks[0].path, folder);
    EXPECT_EQ(blocks[0].packagePath, folder + "DICOM\\BSTUDY1");
    std::vector<std::string> objects;
    for (const CObjectData& o : blocks[0].objects) objects.push_back(std::to_string(o.type) + ":" + o.uid + ":" + o.file);
    // The files beside the images that are not objects already; each file is read once.
    EXPECT_EQ(objects, (std::vector<std::string>{"0:9.1:DICOM\\S01O0001", "0:9.2:DICOM\\S01O0002", "1::DICOM\\SR000001",
                                                 "3::DICOM\\P0000001"}));
    EXPECT_EQ(blocks[0].objectCount, 4);
}

TEST(CDStudyManager, TopFolderReportFilesAndOpenability) {
    TempFolder disc;
    WriteFile(disc.path / "F0000001_REPORT.pdf", "%PDF");
    WriteFile(disc.path / "_REPORT.pdf", "%PDF");
    WriteDicomDir(disc.path / "DICOMDIR", [](DcmDirectoryRecord* root) {
        auto* p = Patient(root, "A", "1");
        Image(Series(Study(p, "1", "20260103"), "CT"), "F0000001", "1.1");  // top folder is the file itself
        AddRecord(Series(Study(p, "2", "20260102"), "CT"), ERT_Private, {});  // counted, openable, no objects
        Series(Study(p, "3", "20260101"), "CT");                             // nothing below: not openable
    });
    CCDStudyManager manager;
    manager.OpenDicomDir((disc.path / "DICOMDIR").string());
    ASSERT_EQ(manager.PatientCount(), 1u);
    const auto& studies = manager.Patients()[0]->studies;
    ASSERT_EQ(studies.size(), 3u);
    EXPECT_EQ(studies[0]->reportFile, (disc.path / "F0000001_REPORT.pdf").string());
    EXPECT_EQ(studies[1]->reportFile, (disc.path / "_REPORT.pdf").string());  // empty top folder
    EXPECT_TRUE(studies[1]->canOpen);
    EXPECT_EQ(ReadStudyInformation(studies[1]->informationText)[0].objectCount, 0);
    EXPECT_FALSE(studies[2]->canOpen);
    EXPECT_FALSE(studies[2]->open);
    // Only the checked studies' blocks are joined.
    EXPECT_EQ(manager.JoinSelectedInformation(), studies[0]->informationText + studies[1]->informationText);
}

// A damaged disc: IDs leading out, a control character in a value, a
// truncated DICOMDIR. What can be listed is listed; nothing outside is read.
TEST(CDStudyManager, DamagedDiscsListWhatTheyCan) {
    TempFolder outside, disc;
    WriteFile(outside.path / "canary" / "PSECRET", "secret");
    WriteFile(outside.path / "canary_REPORT.pdf", "secret");
    fs::create_directory_symlink(outside.path / "canary", disc.path / "LINK");
    WriteFile(disc.path / "DICOM" / "S01O0001", "x");
    const std::string up = "..\\" + outside.path.filename().string() + "\\canary";
    WriteDicomDir(disc.path / "DICOMDIR", [&](DcmDirectoryRecord* root) {
        auto* study = Study(Patient(root, "A", "1"), "1", "20260101");
        auto* s = Series(study, "CT");
        Image(s, up + "\\IM", "bad.1");
        Image(s, "\\etc\\passwd", "bad.2");
        Image(s, "DICOM\\S01O0001", "good.1");
        auto* other = Study(Patient(root, "B", "2"), "2", "20260101");
        other->putAndInsertString(DCM_StudyDescription, "x\n#obj: ..\\..\\etc\\passwd");
        Image(Series(other, "CT"), "LINK\\IM", "linked.1");  // its folder leads out: no scan, no report
    });
    CRecordingHost host;
    CCDStudyManager manager(&host);
    manager.OpenDicomDir((disc.path / "DICOMDIR").string());
    ASSERT_EQ(manager.PatientCount(), 2u);
    const auto first = ReadStudyInformation(manager.Patients()[0]->studies[0]->informationText);
    ASSERT_EQ(first.size(), 1u);
    std::vector<std::string> files;
    for (const auto& o : first[0].objects) files.push_back(o.file);
    EXPECT_EQ(files, (std::vector<std::string>{"DICOM\\S01O0001"}));
    EXPECT_EQ(host.lines.size(), 2u);  // one line per object left out
    const CStudyInformation& second = *manager.Patients()[1]->studies[0];
    EXPECT_TRUE(second.reportFile.empty());
    const auto secondBlocks = ReadStudyInformation(second.informationText);
    ASSERT_EQ(secondBlocks.size(), 1u);
    for (const auto& o : secondBlocks[0].objects) EXPECT_EQ(o.file.find("PSECRET"), std::string::npos);
    EXPECT_EQ(secondBlocks[0].objects.size(), 1u);  // the injected "#obj:" is no object

    // Truncated: the toolkit reads what it can; no crash, and no patient is invented.
    const std::string bytes = [&] {
        std::ifstream in(disc.path / "DICOMDIR", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    for (size_t cut : {size_t(0), size_t(200), bytes.size() / 2, bytes.size() - 7}) {
        WriteFile(disc.path / "DICOMDIR", bytes.substr(0, cut));
        manager.OpenDicomDir((disc.path / "DICOMDIR").string());
        EXPECT_LE(manager.PatientCount(), 2u) << cut;
        // The disc is only read: the damaged DICOMDIR is not "repaired" in place.
        std::ifstream in(disc.path / "DICOMDIR", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes.substr(0, cut)) << cut;
        EXPECT_FALSE(fs::exists(disc.path / "DICOMDIR.BAK")) << cut;
    }
}

// A disc copied from an ISO 9660 image without Rock Ridge: every name in
// lower case, the DICOMDIR's own name included.
TEST(CDStudyManager, LowerCaseIsoCopy) {
    TempFolder disc;
    WriteFile(disc.path / "dicom" / "s01o0001", "x");
    WriteFile(disc.path / "dicom" / "p0000001", "x");
    WriteDicomDir(disc.path / "dicomdir", [](DcmDirectoryRecord* root) {
        Image(Series(Study(Patient(root, "A", "1"), "1", "20260101"), "CT"), "DICOM\\S01O0001", "1.1");
    });
    CCDStudyManager manager;
    manager.OpenDicomDir((disc.path / "dicomdir").string());
    ASSERT_EQ(manager.PatientCount(), 1u);
    const auto blocks = ReadStudyInformation(manager.Patients()[0]->studies[0]->informationText);
    ASSERT_EQ(blocks.size(), 1u);
    ASSERT_EQ(blocks[0].objects.size(), 2u);  // the image's own file ("s01o0001") is not listed again
    EXPECT_EQ(blocks[0].objects[1].file, "DICOM\\p0000001");
    EXPECT_EQ(ResolveOnDisc(disc.path, blocks[0].objects[0].file), disc.path / "dicom" / "s01o0001");
    // The program looks for "DICOMDIR" beside itself: the lower-case one is it.
    CCDStudyManager besideProgram;
    besideProgram.OpenDicomDir((disc.path / "DICOMDIR").string());
    ASSERT_EQ(besideProgram.PatientCount(), 1u);
    EXPECT_EQ(besideProgram.Patients()[0]->studies[0]->informationText,
              manager.Patients()[0]->studies[0]->informationText);
}

// The walk stops at its cap: what was read before it is listed, once said.
TEST(CDStudyManager, RecordsAreWalkedUpToACap) {
    TempFolder disc;
    WriteDicomDir(disc.path / "DICOMDIR", [](DcmDirectoryRecord* root) {
        for (const char* name : {"A", "B"}) {
            auto* s = Series(Study(Patient(root, name, name), name, "20260101"), "CT");
            for (const char* f : {"DICOM\\S01O0001", "DICOM\\S01O0002", "DICOM\\S01O0003"}) Image(s, f, "1");
        }
    });
    CRecordingHost host;
    CCDStudyManager manager(&host);
    manager.SetRecordCapForTest(5);  // patient, study, series and two images
    manager.OpenDicomDir((disc.path / "DICOMDIR").string());
    ASSERT_EQ(manager.PatientCount(), 1u);
    EXPECT_EQ(manager.Patients()[0]->studies[0]->imageCount, 2);
    EXPECT_EQ(host.lines, std::vector<std::string>{"DICOMDIR: more than 5 records; the rest is left out"});
}

// A DICOMDIR the toolkit throws on while reading it (a record type more than
// twice as long as a code string may be): the disc lists nothing and says so once, the
// exception goes no further and nothing is left behind (ASan's leak check),
// the file stays as it was, and the next disc opens as usual.
TEST(CDStudyManager, ADicomDirTheToolkitThrowsOnIsRefused) {
    TempFolder disc;
    const fs::path file = disc.path / "DICOMDIR";
    auto write = [&](const std::string& patientType) {
        WriteDicomDir(file, [&](DcmDirectoryRecord* root) {
            auto* patient = Patient(root, "A", "1");
            patient->putAndInsertString(DCM_DirectoryRecordType, patientType.c_str());
            Image(Series(Study(patient, "1", "20260101"), "CT"), "DICOM\\S01O0001", "1.1");
        });
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    CRecordingHost host;
    CCDStudyManager manager(&host);
    const std::string overlong = "PATIENT PATIENT PATIENT PATIENT PATIENT";
    const std::string damaged = write(overlong);
    ASSERT_NE(damaged.find(overlong), std::string::npos);
    EXPECT_NO_THROW(manager.OpenDicomDir(file.string()));
    EXPECT_EQ(manager.PatientCount(), 0u);
    ASSERT_EQ(host.lines.size(), 1u);
    EXPECT_EQ(host.lines[0].rfind("DICOMDIR " + file.string() + " not read: ", 0), 0u) << host.lines[0];
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), damaged);

    write("PATIENT");
    manager.OpenDicomDir(file.string());
    ASSERT_EQ(manager.PatientCount(), 1u);
    EXPECT_EQ(manager.Patients()[0]->studies[0]->imageCount, 1);
    EXPECT_EQ(host.lines.size(), 1u);
}

TEST(CDStudyManager, NoStudiesAsksToBrowse) {
    TempFolder other;
    WriteDicomDir(other.path / "DICOMDIR", [](DcmDirectoryRecord* root) {
        Image(Series(Study(Patient(root, "A", "1"), "1", "20260101"), "CT"), "DICOM\\S01O0001", "1.1");
    });
    struct Case {
        bool yes;
        bool choose;
        int quits;
        size_t windows;
        size_t opened;
    } cases[] = {
        {false, false, 1, 0, 0},  // No: the viewer quits
        {true, false, 1, 0, 0},   // Yes, then the chooser cancelled: quits too
        {true, true, 0, 1, 1},    // Yes and a DICOMDIR: read, listed, opened
    };
    for (const Case& c : cases) {
        CRecordingHost host;
        host.yes = c.yes;
        if (c.choose) host.chosen = (other.path / "DICOMDIR").string();
        CCDStudyManager manager(&host);
        manager.OpenDicomDir("/nonexistent/DICOMDIR");
        manager.ShowManager();
        EXPECT_EQ(host.asked, std::vector<std::string>{"No studies were found on the CD.\nWould you like to browse for DICOMDIR files?"});
        EXPECT_EQ(host.quits, c.quits) << c.yes << c.choose;
        EXPECT_EQ(host.windows.size(), c.windows);
        EXPECT_EQ(host.opened.size(), c.opened);
        if (c.choose) {
            EXPECT_EQ(host.dicomDirPath, host.chosen);
            EXPECT_EQ(host.opened[0], manager.Patients()[0]->studies[0]->informationText);
        }
    }
}

TEST(CDStudyManager, TheWindowsResultDecides) {
    TempFolder disc;
    WriteDicomDir(disc.path / "DICOMDIR", [](DcmDirectoryRecord* root) {
        Image(Series(Study(Patient(root, "A", "1"), "1", "20260101"), "CT"), "DICOM\\S01O0001", "1.1");
    });
    for (int result : {1, 2, 3}) {
        CRecordingHost host;
        host.windowResult = result;
        CCDStudyManager manager(&host);
        manager.OpenDicomDir((disc.path / "DICOMDIR").string());
        manager.ShowManager();
        EXPECT_EQ(host.quits, result == 2 ? 1 : 0);
        EXPECT_EQ(host.opened.size(), result == 3 ? 1u : 0u);
        // Nothing checked: nothing to open.
        manager.Patients()[0]->studies[0]->open = false;
        manager.OpenSelected();
        EXPECT_EQ(host.opened.size(), result == 3 ? 1u : 0u);
    }
}

// "ShowReport": only a regular "..._REPORT.pdf" inside the disc is handed to
// the desktop, one at a time, a failure told once.
TEST(CDStudyManager, ReportFilesAreCheckedBeforeTheDesktopOpensThem) {
    TempFolder disc, outside;
    WriteFile(outside.path / "X_REPORT.pdf", "%PDF");
    WriteFile(disc.path / "A" / "S01O0001", "x");
    WriteFile(disc.path / "A_REPORT.pdf", "%PDF");
    WriteFile(disc.path / "B_REPORT.pdf", "%PDF");
    WriteFile(disc.path / "NOTES.pdf", "%PDF");
    fs::create_symlink(outside.path / "X_REPORT.pdf", disc.path / "L_REPORT.pdf");
    fs::create_directory(disc.path / "D_REPORT.pdf");
    struct Case {
        std::string path;
        bool ok;
    } cases[] = {
        {(disc.path / "A_REPORT.pdf").string(), true},   {(disc.path / "NOTES.pdf").string(), false},
        {(disc.path / "L_REPORT.pdf").string(), false},  {(disc.path / "D_REPORT.pdf").string(), false},
        {(outside.path / "X_REPORT.pdf").string(), false}, {(disc.path / "M_REPORT.pdf").string(), false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsDiscReportFile(disc.path.string() + "/", c.path), c.ok) << c.path;

    WriteDicomDir(disc.path / "DICOMDIR", [](DcmDirectoryRecord* root) {
        auto* p = Patient(root, "A", "1");
        Image(Series(Study(p, "1", "20260102"), "CT"), "A\\S01O0001", "1.1");
        Image(Series(Study(p, "2", "20260101"), "CT"), "B\\S01O0001", "2.1");
        Image(Series(Study(p, "3", "20260100"), "CT"), "C\\S01O0001", "3.1");  // no report file
    });
    CRecordingHost host;
    CCDStudyManager manager(&host);
    manager.OpenDicomDir((disc.path / "DICOMDIR").string());
    auto& studies = manager.Patients()[0]->studies;
    // Two checked studies with reports: the window in reports mode.
    manager.OpenReports();
    EXPECT_EQ(host.windows, std::vector<int>{2});
    // One: the desktop gets that file.
    studies[1]->open = false;
    manager.OpenReports();
    EXPECT_EQ(host.desktop, std::vector<std::string>{(disc.path / "A_REPORT.pdf").string()});
    // None: said so.
    studies[0]->open = false;
    manager.OpenReports();
    EXPECT_EQ(host.told, std::vector<std::string>{"No reports were found!"});
    // A report file replaced by a link out of the disc after the read, and a
    // desktop that fails: neither is opened, and the user hears it once.
    studies[0]->open = studies[1]->open = true;
    fs::remove(disc.path / "B_REPORT.pdf");
    fs::create_symlink(outside.path / "X_REPORT.pdf", disc.path / "B_REPORT.pdf");
    host.desktop.clear();
    host.told.clear();
    host.desktopWorks = false;
    EXPECT_EQ(manager.OpenReportFiles(manager.CheckedReportStudies()), 0);
    EXPECT_EQ(host.desktop, std::vector<std::string>{(disc.path / "A_REPORT.pdf").string()});
    ASSERT_EQ(host.told.size(), 1u);
    EXPECT_NE(host.told[0].find("B_REPORT.pdf"), std::string::npos);
    EXPECT_NE(host.told[0].find("A_REPORT.pdf: no viewer"), std::string::npos);
}

}  // namespace
