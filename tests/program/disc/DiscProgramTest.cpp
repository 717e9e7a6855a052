// qvdisc as a reader starts it: from the folder of a disc that carries a
// DICOMDIR (made here with DCMTK objects and dcmmkdir). The disc's studies
// open as one document, read from the disc; a disc without a DICOMDIR asks
// to browse; "ShowReport" hands the study's report file to the desktop; a
// damaged disc opens what it can and reads nothing outside it.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmimgle/dcmimage.h>
#include <dcmtk/dcmsr/dsrdoc.h>

#include "app/program/disc/ProgramDisc.h"
#include "disc/DiscLaunchEvaluation.h"
#include "disc/StudyManagerWnd.h"
#include "settings/PropertyManager.h"
#include "settingsui/PropSheet.h"
#include "settingsui/SettingsManagerWnd.h"
#include "server/ServerConnection.h"
#include "server/UserRights.h"
#include "widgets/ContainerPage.h"
#include "dicom/QVPrivateBlock.h"
#include "commands/CommandData.h"
#include "commands/CommandsContainer.h"
#include "commands/Macro.h"
#include "commands/OutputCommands.h"
#include "documents/MultiDicomDocManager.h"
#include "tests/dicom/DicomTestSupport.h"
#include "tests/documents/TilePixels.h"
#include "tests/program/AnnotationProgramSupport.h"
#include "tests/program/CtRulerSupport.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ToolbarsWalk.h"
#include "tests/program/disc/DiscProgramSupport.h"
#include "tools/FixtureStreamForms.h"
#include "widgets/FileChooser.h"

namespace disc_program {

using namespace program_test;

class DiscProgramTest : public HeadlessProgramTest {
protected:
    CViewerHome home;
    CProgramDiscEdition disc;
    SProgramOptions Options() {
        SProgramOptions options;
        options.edition = &disc;
        return options;
    }
    // The reader clicks Open in the study manager, every study checked as
    // the window starts.
    static void ClickOpen(CProgram& program, CTQFloatingWindow& window) {
        if (dynamic_cast<CCDStudyManagerWnd*>(&window) == nullptr) return window.EndModalLoop(2);
        RunDialogSteps(program, window.GetSafeHwnd(), {ClickButton(window, "Open")});
    }
    SViewerHooks FromDisc(const fs::path& folder) {
        SViewerHooks hooks;
        hooks.programPath = (folder / "qvdisc").string();
        hooks.onDialog = ClickOpen;
        return hooks;
    }
};

TEST_F(DiscProgramTest, StartedFromTheDiscItsStudyManagerOpensEveryStudyFromTheDisc) {
    const fs::path folder = home.Root() / "cdrom";
    WriteDisc(folder);
    SViewerHooks hooks = FromDisc(folder);
    std::set<std::string> studies;
    size_t images = 0;
    std::vector<std::string> urls;
    std::string rights;
    SUserRights decoded;
    int32_t serverVersion = -1;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        for (CDcvStudy* study : document.Studies()) studies.insert(study->studyInstanceUid);
        program.Documents().Manager().ForEachDocumentImage([&](CDcvImage*) { ++images; });
        rights = program.Connection().Rights();
        decoded = ConnectionRights(program.Connection());
        serverVersion = program.Connection().ServerVersion();
        return true;
    };
    const SViewerRun run = RunViewer({}, EUntil::Loaded, Options(), hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_FALSE(run.timedOut);
    EXPECT_TRUE(run.messages.empty()) << run.AllMessages();
    EXPECT_EQ(studies, (std::set<std::string>{"1.2.826.0.1.3680043.9.7433.11.1", "1.2.826.0.1.3680043.9.7433.11.2",
                                              "1.2.826.0.1.3680043.9.7433.11.3"}));
    EXPECT_EQ(images, 4u);
    EXPECT_EQ(run.dialogs, std::vector<std::string>{"41005 DICOMDIR contents"});
    // The disc's fixed rights are the reader's, as a launch's would be,
    // though no server tells how to read them.
    EXPECT_EQ(rights, kDiscUserRights);
    EXPECT_EQ(serverVersion, 0);
    EXPECT_EQ(decoded, (SUserRights{0x10000, 26}));
    ASSERT_EQ(disc.Manager().PatientCount(), 2u);
    EXPECT_EQ(disc.Manager().Patients()[0]->name, "DOE^JANE");
    EXPECT_EQ(disc.Manager().Patients()[1]->studies.size(), 2u);
}

// The reader unchecks and checks studies and patients in the window: a
// patient's "Select all" follows its studies and checks or unchecks them
// all; Open with nothing checked asks to check first; Open opens what is
// checked.
TEST_F(DiscProgramTest, TheStudyManagerWindowOpensTheStudiesTheReaderChecks) {
    const fs::path folder = home.Root() / "cdrom";
    WriteDisc(folder);
    std::set<std::string> studies;
    SViewerHooks hooks = FromDisc(folder);
    // The commands the clicks run, as the command log writes them.
    std::vector<std::string> commands;
    hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& dialog) {
        auto* window = dynamic_cast<CCDStudyManagerWnd*>(&dialog);
        ASSERT_NE(window, nullptr);
        CMacroLogger* logger = program.App().Commands()->GetMacroLogger();
        ASSERT_NE(logger, nullptr);
        logger->m_sink = [&](const std::string& line) {
            if (line.find("Information") != std::string::npos) commands.push_back(line);
        };
        program.App().Commands()->GetLogger()->SetLogMode(1);
        auto& patients = disc.Manager().Patients();
        ASSERT_EQ(patients.size(), 2u);
        // The steps run after this hook returns: they hold the records by pointer.
        CPatientInformation* jane = patients[0].get();
        CPatientInformation* richard = patients[1].get();
        ASSERT_EQ(richard->studies.size(), 2u);
        CStudyInformation* newer = richard->studies[0].get();
        CStudyInformation* older = richard->studies[1].get();
        auto shown = [window](const SDataInputHolder<int32_t>& holder) {
            const SUIItemData* item = BoundControl(*window, holder);
            return item ? item->value.GetValue() : -1;
        };
        // A patient with one study has no "Select all".
        EXPECT_FALSE(jane->holder.IsBound());
        EXPECT_EQ(shown(richard->holder), 1);
        RunDialogSteps(program, window->GetSafeHwnd(),
                       {ClickCheck(*window, newer->holder),
                        [=] {
                            EXPECT_FALSE(newer->open);
                            EXPECT_TRUE(older->open);  // the other study stays checked
                            EXPECT_FALSE(richard->openAll);
                            EXPECT_EQ(shown(richard->holder), 0);
                        },
                        ClickCheck(*window, newer->holder),
                        [=] {
                            EXPECT_TRUE(newer->open);
                            EXPECT_TRUE(richard->openAll);
                            EXPECT_EQ(shown(richard->holder), 1);
                        },
                        ClickCheck(*window, richard->holder),
                        [=] {
                            EXPECT_FALSE(newer->open);
                            EXPECT_FALSE(older->open);
                            EXPECT_EQ(shown(newer->holder), 0);
                            EXPECT_EQ(shown(older->holder), 0);
                        },
                        ClickCheck(*window, jane->studies[0]->holder),
                        [=] { EXPECT_FALSE(jane->studies[0]->open); },
                        // Nothing checked: the window asks and stays.
                        ClickButton(*window, "Open"),
                        ClickCheck(*window, richard->holder),
                        [=] {
                            EXPECT_TRUE(newer->open);
                            EXPECT_TRUE(older->open);
                            EXPECT_EQ(shown(older->holder), 1);
                        },
                        ClickButton(*window, "Open")});
    };
    hooks.onLoaded = [&](CProgram&, CDicomDoc& document) {
        for (CDcvStudy* study : document.Studies()) studies.insert(study->studyInstanceUid);
        return true;
    };
    const SViewerRun run = RunViewer({}, EUntil::Loaded, Options(), hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    // A study's click runs its command; the patient's button follows inside
    // it. The patient's click runs its command, and each study follows.
    EXPECT_EQ(commands, (std::vector<std::string>{
                            "Cmd:StudyInformationFlipOpen( 0);",
                            "Cmd:\tPatientInformationSetOpenAllStudies( 0);",
                            "Cmd:StudyInformationFlipOpen( 1);",
                            "Cmd:\tPatientInformationSetOpenAllStudies( 1);",
                            "Cmd:PatientInformationSetOpenAllStudies( 0);",
                            "Cmd:\tStudyInformationFlipOpen( 0);",
                            "Cmd:\tStudyInformationFlipOpen( 0);",
                            "Cmd:StudyInformationFlipOpen( 0);",
                            "Cmd:PatientInformationSetOpenAllStudies( 1);",
                            "Cmd:\tStudyInformationFlipOpen( 1);",
                            "Cmd:\tStudyInformationFlipOpen( 1);",
                        }));
    EXPECT_EQ(run.boxes, std::vector<std::string>{"First check the studies you want to batch open."});
    EXPECT_EQ(studies, (std::set<std::string>{"1.2.826.0.1.3680043.9.7433.11.2", "1.2.826.0.1.3680043.9.7433.11.3"}));
}

// "ShowReport" with two checked studies that have report files: the
// reports window lists them; a study's Open opens its file and the window
// stays; "Open all" opens both.
TEST_F(DiscProgramTest, ShowReportWithSeveralReportFilesShowsTheReportsWindow) {
    const fs::path folder = home.Root() / "cdrom";
    WriteDiscWithTwoReports(folder);
    std::vector<std::string> opened;
    disc.desktopOpener = [&](const std::string& path, std::string&) {
        opened.push_back(path);
        return true;
    };
    const std::string jane = (folder / "DICOM_REPORT.pdf").string(), richard = (folder / "IMAGES_REPORT.pdf").string();
    std::vector<std::string> afterOne, afterByName;
    int reportButtons = -1;
    bool reportsMode = false;
    SViewerHooks hooks = FromDisc(folder);
    hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& dialog) {
        auto* window = dynamic_cast<CCDStudyManagerWnd*>(&dialog);
        ASSERT_NE(window, nullptr);
        if (!window->ReportsMode()) return ClickOpen(program, dialog);
        reportsMode = true;
        std::vector<const SUIItemData*> buttons;
        for (const auto& item : window->List()->Controls())
            if (item->kind == EUIControlKind::Button && item->text == "Open") buttons.push_back(item.get());
        reportButtons = static_cast<int>(buttons.size());
        ASSERT_EQ(buttons.size(), 2u);
        RunDialogSteps(program, window->GetSafeHwnd(),
                       {[item = buttons[1]] {
                            POINT at{};
                            ASSERT_TRUE(ControlCentre(*item, at));
                            ClickAt(at);
                        },
                        [&] { afterOne = opened; },
                        // A study's Open by name: the registry answers with
                        // the last study shown, and the window stays.
                        [&program] {
                            Corvane::ICommand* open =
                                program.App().Commands()->FindByName("StudyInformationOpenReport");
                            ASSERT_NE(open, nullptr);
                            open->Run(open->NewData());
                        },
                        [&] { afterByName = opened; }, ClickButton(*window, "Open all")});
    };
    bool openReportLeft = false;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        // The command runs as the menu runs it, after the load's listeners.
        program.Post([&] {
            program.App().Commands()->FindByName("ShowReport")->Run(nullptr);
            openReportLeft = program.App().Commands()->FindByName("StudyInformationOpenReport") == nullptr;
            PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
        });
        return false;
    };
    const SViewerRun run = RunViewer({}, EUntil::Loaded, Options(), hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(reportsMode);
    EXPECT_EQ(reportButtons, 2);
    EXPECT_EQ(afterOne, std::vector<std::string>{richard});
    EXPECT_EQ(afterByName, (std::vector<std::string>{richard, richard}));
    EXPECT_TRUE(openReportLeft) << "the study's command leaves the registry with the window";
    EXPECT_EQ(opened, (std::vector<std::string>{richard, richard, jane, richard}));
    EXPECT_EQ(run.dialogs, (std::vector<std::string>{"41005 DICOMDIR contents", "41005 Reports"}));
}

// Browse in the window: the other DICOMDIR is read and the window shows its
// studies; its Open command, run by name, opens them; the command leaves
// the registry with the window.
TEST_F(DiscProgramTest, BrowseInTheStudyManagerReadsAnotherDicomDir) {
    const fs::path folder = home.Root() / "cdrom";
    WriteDisc(folder, true);
    const fs::path other = home.Root() / "other";
    WriteDisc(other);
    class CChooser : public IFileChooser {
    public:
        std::string path;
        bool ChooseFile(HWND, const SFileChooserRequest&, SFileChooserAnswer* answer) override {
            answer->path = path;
            return true;
        }
    } chooser;
    chooser.path = (other / "DICOMDIR").string();
    SetFileChooser(&chooser);
    std::vector<size_t> patientsShown;
    bool commandGone = false;
    SViewerHooks hooks = FromDisc(folder);
    hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& dialog) {
        patientsShown.push_back(disc.Manager().PatientCount());
        if (patientsShown.size() == 1) {
            RunDialogSteps(program, dialog.GetSafeHwnd(), {ClickButton(dialog, "Browse")});
            return;
        }
        // The window's Open is a command of the registry while it shows,
        // run by name as a macro or a partner would.
        Corvane::ICommand* open = program.App().Commands()->FindByName("CDStudyManagerOpen");
        ASSERT_NE(open, nullptr);
        const Corvane::CommandDataPtr state(new Corvane::CCD_Data<int32_t>(1));
        open->Run(state.Get());
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        commandGone = program.App().Commands()->FindByName("CDStudyManagerOpen") == nullptr;
        return true;
    };
    const SViewerRun run = RunViewer({}, EUntil::Loaded, Options(), hooks);
    SetFileChooser(nullptr);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(commandGone);
    EXPECT_EQ(patientsShown, (std::vector<size_t>{1, 2}));
    EXPECT_EQ(run.studies, 3);
    EXPECT_EQ(disc.DicomDirPath(), (other / "DICOMDIR").string());
}

// The study manager's windows in open and in reports mode, headless.
TEST_F(DiscProgramTest, TheStudyManagerWindowsLookAsTheirPictures) {
    CheckManagerPictures(disc, home.Root(), "", {});
}

// The kit's file chooser answered as the user would pick the other disc's
// DICOMDIR in it (the test cannot type into the chooser of a headless run).
class CPickedFile : public IFileChooser {
public:
    explicit CPickedFile(std::string path) : m_path(std::move(path)) {}
    bool ChooseFile(HWND, const SFileChooserRequest& request, SFileChooserAnswer* answer) override {
        types = request.types;
        answer->path = m_path;
        return true;
    }
    std::vector<SFileType> types;

private:
    std::string m_path;
};

TEST_F(DiscProgramTest, WithoutADicomDirItAsksAndBrowsesToAnother) {
    const fs::path empty = home.Root() / "empty";
    fs::create_directories(empty);
    const fs::path other = home.Root() / "other";
    WriteDisc(other);
    CPickedFile chooser((other / "DICOMDIR").string());
    SetFileChooser(&chooser);
    SViewerHooks hooks = FromDisc(empty);
    hooks.onBox = [](CProgram&, CTQMessageBox& box) { box.OnButton(box.ButtonIds().front()); };  // Yes
    const SViewerRun run = RunViewer({}, EUntil::Loaded, Options(), hooks);
    SetFileChooser(nullptr);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0], "No studies were found on the CD.\nWould you like to browse for DICOMDIR files?");
    ASSERT_EQ(chooser.types.size(), 2u);
    EXPECT_EQ(chooser.types[0].patterns, "DICOMDIR");
    EXPECT_EQ(run.studies, 3);
    EXPECT_EQ(disc.DicomDirPath(), (other / "DICOMDIR").string());
}

TEST_F(DiscProgramTest, ShowReportOpensTheStudysReportFile) {
    const fs::path folder = home.Root() / "cdrom";
    WriteDisc(folder);
    {
        std::ofstream(folder / "DICOM_REPORT.pdf") << "%PDF-1.4\n";
    }
    std::vector<std::string> opened;
    disc.desktopOpener = [&](const std::string& path, std::string&) {
        opened.push_back(path);
        return true;
    };
    int ran = -1;
    SViewerHooks hooks = FromDisc(folder);
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        // Every study of this disc shares the top folder: one report for
        // three checked studies would be the window's; one study checked.
        auto& patients = disc.Manager().Patients();
        patients[1]->studies[0]->open = patients[1]->studies[1]->open = false;
        ran = program.App().Commands()->FindByName("ShowReport")->Run(nullptr);
        return true;
    };
    const SViewerRun run = RunViewer({}, EUntil::Loaded, Options(), hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(opened, std::vector<std::string>{(folder / "DICOM_REPORT.pdf").string()});
}

// IDs that lead out of the disc, to a canary object beside it: the rest of
// the study opens, the canary is never loaded.
TEST_F(DiscProgramTest, ADamagedDiscOpensWhatItCanAndNothingOutside) {
    const fs::path folder = home.Root() / "cdrom";
    WriteDisc(folder);
    // The first image leaves the disc and becomes the canary beside it.
    fs::create_directories(home.Root() / "DICOM");
    fs::rename(folder / "DICOM" / "S01O0001", home.Root() / "DICOM" / "CANAR");
    // Point the first image record at the canary beside the disc (same length).
    {
        std::ifstream in(folder / "DICOMDIR", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        const std::string from = "DICOM\\S01O0001", to = "..\\DICOM\\CANAR";
        ASSERT_EQ(from.size(), to.size());
        const size_t at = bytes.find(from);
        ASSERT_NE(at, std::string::npos);
        bytes.replace(at, from.size(), to);
        std::ofstream(folder / "DICOMDIR", std::ios::binary | std::ios::trunc) << bytes;
    }
    size_t images = 0;
    SViewerHooks hooks = FromDisc(folder);
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        program.Documents().Manager().ForEachDocumentImage([&](CDcvImage*) { ++images; });
        return true;
    };
    const SViewerRun run = RunViewer({}, EUntil::Loaded, Options(), hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(images, 3u);  // the record that names the canary is left out, the other three open
    EXPECT_TRUE(fs::exists(home.Root() / "DICOM" / "CANAR"));
}

// An SR of the first study: with `programs` the interpretation and results
// the program's own reports carry in the "QV group A" block.
void WriteReport(const fs::path& file, bool programs, const char* sop) {
    DSRDocument sr(DSRTypes::DT_BasicTextSR);
    sr.createNewSeriesInStudy("1.2.826.0.1.3680043.9.7433.11.1");
    sr.setPatientName("DOE^JANE");
    sr.setPatientID("P1");
    sr.getTree().addContentItem(DSRTypes::RT_isRoot, DSRTypes::VT_Container);
    sr.getTree().getCurrentContentItem().setConceptName(DSRCodedEntryValue("11528-7", "LN", "Radiology Report"));
    sr.getTree().addContentItem(DSRTypes::RT_contains, DSRTypes::VT_Text, DSRTypes::AM_belowCurrent);
    sr.getTree().getCurrentContentItem().setConceptName(DSRCodedEntryValue("121071", "DCM", "Finding"));
    sr.getTree().getCurrentContentItem().setStringValue("No abnormality.");
    DcmFileFormat out;
    ASSERT_TRUE(sr.write(*out.getDataset()).good());
    DcmDataset& ds = *out.getDataset();
    ds.putAndInsertString(DCM_SOPInstanceUID, sop);
    ds.putAndInsertString(DCM_StudyDate, "20260101");
    if (programs) {
        CQVPrivateBlock block(&ds);
        DcmItem* item = nullptr;
        ASSERT_TRUE(block.FindOrCreateSequenceItem(0x32, item, -2).good());
        item->putAndInsertString(DCM_RETIRED_InterpretationTypeID, "REPORT");
        ASSERT_TRUE(block.FindOrCreateSequenceItem(0x31, item, -2).good());
        item->putAndInsertString(DCM_RETIRED_InterpretationTypeID, "R");
    }
    ASSERT_TRUE(out.saveFile(file.c_str(), EXS_LittleEndianExplicit).good());
}

// The disc's SRs on the real import road: the program's own report becomes
// a document of its study, a plain SR a display; closing the study empties
// the report list.
TEST_F(DiscProgramTest, TheDiscsStructuredReportsBecomeReportDocuments) {
    const fs::path folder = home.Root() / "cdrom";
    // One study: the files beside its images are its own.
    WriteDisc(folder, true);
    // Beside the images, not in the DICOMDIR: found by the disc's folder scan.
    WriteReport(folder / "DICOM" / "SREPORT1", true, "1.2.826.0.1.3680043.9.7433.14.1");
    WriteReport(folder / "DICOM" / "SREPORT2", false, "1.2.826.0.1.3680043.9.7433.14.2");
    size_t records = 0, documents = 0, displays = 0, afterClose = 99;
    std::string key;
    SViewerHooks hooks = FromDisc(folder);
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        std::lock_guard<std::mutex> guard(disc.Reports().Lock());
        records = disc.Reports().Records().size();
        if (records) {
            key = disc.Reports().Records().front()->StudyKey();
            documents = disc.Reports().Records().front()->SRDocuments().size();
            displays = disc.Reports().Records().front()->Displays().size();
        }
        // The reader closes the study (the Session menu's close): its
        // reports go with it.
        program.Post([&program, &afterClose, this] {
            Corvane::ICommand* close = program.App().Commands()->FindById(kCommandStudyClose);
            ASSERT_NE(close, nullptr);
            close->Run(nullptr);
            {
                std::lock_guard<std::mutex> guard(disc.Reports().Lock());
                afterClose = disc.Reports().Records().size();
            }
            PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
        });
        return false;
    };
    const SViewerRun run = RunViewer({}, EUntil::Loaded, Options(), hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(afterClose, 0u);
    EXPECT_EQ(records, 1u);
    EXPECT_EQ(key, "1.2.826.0.1.3680043.9.7433.11.1");
    EXPECT_EQ(documents, 1u);
    EXPECT_EQ(displays, 1u);
    EXPECT_EQ(run.studies, 1);
}

}  // namespace disc_program

namespace disc_program {

// A study that comes as a two-part package: its images in the package
// file's study stream, a report beside it on the disc. The report is copied
// into the disc cache and read from there, the images are read from the
// package's objects written there, and the study is complete. Where the
// disc holds the images' own files too, their local copies land in the disc
// cache once the loading ends, byte for byte the disc's; where it does not,
// nothing is copied and the study is complete all the same.
TEST_F(DiscProgramTest, APackageStudyOpensThroughTheDiscCache) {
    for (const bool imagesOnTheDisc : {false, true}) {
        SCOPED_TRACE(imagesOnTheDisc ? "the images' files on the disc too" : "the images only in the package");
        const fs::path folder = home.Root() / (imagesOnTheDisc ? "cdrom-copies" : "cdrom");
        WriteDisc(folder, true);
        // The package: an SR object (so that the DICOMDIR lists it) whose
        // "QV group A" element (F215,1090) holds the study stream of the images.
        std::vector<SStreamObject> objects;
        for (const char* name : {"S01O0001", "S01O0002"}) {
            std::ifstream in(folder / "DICOM" / name, std::ios::binary);
            objects.push_back({name, std::string((std::istreambuf_iterator<char>(in)), {})});
        }
        {
            DSRDocument sr(DSRTypes::DT_BasicTextSR);
            sr.createNewSeriesInStudy("1.2.826.0.1.3680043.9.7433.11.1");
            sr.setPatientName("DOE^JANE");
            sr.setPatientID("P1");
            sr.getTree().addContentItem(DSRTypes::RT_isRoot, DSRTypes::VT_Container);
            sr.getTree().getCurrentContentItem().setConceptName(DSRCodedEntryValue("11528-7", "LN", "Radiology Report"));
            DcmFileFormat out;
            ASSERT_TRUE(sr.write(*out.getDataset()).good());
            out.getDataset()->putAndInsertString(DCM_StudyDate, "20260101");
            out.getDataset()->putAndInsertString(DCM_StudyTime, "101500");
            out.getDataset()->putAndInsertString(DCM_StudyID, "1");
            SStreamFormOptions options;
            options.form = EStudyStreamForm::Zlib;
            const std::string stream = BuildStudyStream(objects, options);
            CQVPrivateBlock block(out.getDataset());
            ASSERT_TRUE(block.PutAndInsertUint8Array(0x90, reinterpret_cast<const Uint8*>(stream.data()),
                                                     static_cast<unsigned long>(stream.size()), true)
                            .good());
            ASSERT_TRUE(out.saveFile((folder / "DICOM" / "BSTUDY1").c_str(), EXS_LittleEndianExplicit).good());
        }
        fs::remove(folder / "DICOMDIR");
        int status = 0;
        const std::string out = ToolOutput("cd '" + folder.string() + "' && dcmmkdir +r -Pgp +id . DICOM", status);
        ASSERT_EQ(status, 0) << out;
        if (!imagesOnTheDisc) {
            fs::remove(folder / "DICOM" / "S01O0001");
            fs::remove(folder / "DICOM" / "S01O0002");
        }
        // A report beside the images is an extra file of the study.
        WriteReport(folder / "DICOM" / "SREPORT1", false, "1.2.826.0.1.3680043.9.7433.14.3");
        size_t images = 0, reports = 0;
        std::vector<std::string> cached;
        bool copiesWritten = false;
        // Each road is a start of its own, with an edition of its own.
        CProgramDiscEdition edition;
        SProgramOptions options;
        options.edition = &edition;
        SViewerHooks hooks = FromDisc(folder);
        hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
            program.Documents().Manager().ForEachDocumentImage([&](CDcvImage* image) { images += image->GetLoaded() ? 1 : 0; });
            {
                std::lock_guard<std::mutex> guard(edition.Reports().Lock());
                reports = edition.Reports().Records().size();
            }
            fs::path cache;
            std::error_code ec;
            for (fs::recursive_directory_iterator it(home.Root(), ec), end; !ec && it != end; it.increment(ec))
                if (it->path().filename() == "QVCDCache") cache = it->path();
            // The local copies run on the transfers once the loading ended:
            // each is written and closed in the disc cache's "DICOM" folder.
            if (imagesOnTheDisc && !cache.empty())
                copiesWritten = AwaitFilesWritten(cache, "DICOM", {"S01O0001", "S01O0002"}, 60000, folder / "DICOM");
            for (fs::recursive_directory_iterator it(cache, ec), end; !ec && it != end; it.increment(ec))
                if (it->is_regular_file(ec)) cached.push_back(fs::relative(it->path(), cache).string());
            return true;
        };
        const SViewerRun run = RunViewer({}, EUntil::Loaded, options, hooks);
        ASSERT_TRUE(run.loaded) << run.AllMessages();
        EXPECT_EQ(run.studies, 1);
        EXPECT_EQ(images, 2u);
        EXPECT_EQ(reports, 1u);  // the copied report was read
        std::sort(cached.begin(), cached.end());
        if (imagesOnTheDisc) {
            EXPECT_TRUE(copiesWritten);
            EXPECT_EQ(cached, (std::vector<std::string>{".package1/O000001", ".package1/O000002", "DICOM/S01O0001",
                                                        "DICOM/S01O0002", "DICOM/SREPORT1"}));
            for (size_t i = 0; i < objects.size(); ++i) {
                fs::path copy;
                std::error_code ec;
                for (fs::recursive_directory_iterator it(home.Root(), ec), end; !ec && it != end; it.increment(ec))
                    if (it->path().filename() == objects[i].name && it->path().parent_path().parent_path().filename() == "QVCDCache")
                        copy = it->path();
                std::ifstream in(copy, std::ios::binary);
                EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), objects[i].bytes) << objects[i].name;
            }
        } else {
            EXPECT_EQ(cached, (std::vector<std::string>{".package1/O000001", ".package1/O000002", "DICOM/SREPORT1"}));
        }
        ASSERT_EQ(run.model.series.size(), 1u);
        EXPECT_EQ(run.model.series[0].size(), 2u);
    }
}

}  // namespace disc_program

namespace disc_program {

// Every name below `root` in lower case, as Linux shows an ISO 9660 disc
// without Rock Ridge.
void LowerCaseNames(const fs::path& root) {
    std::vector<fs::path> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) entries.push_back(entry.path());
    // The deepest first, so that a folder is renamed after what it holds.
    std::sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) {
        return std::distance(a.begin(), a.end()) > std::distance(b.begin(), b.end());
    });
    for (const fs::path& path : entries) {
        std::string name = path.filename().string();
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name != path.filename().string()) fs::rename(path, path.parent_path() / name);
    }
}

// The disc as an ISO image that xorriso makes of the dcmmkdir folder, read
// in the ways a reader's machine shows it: extracted with Rock Ridge names,
// with the plain ISO 9660 names, those names in lower case, and mounted
// when this machine lets a loop device be mounted. Every road lists and
// opens the two patients' three studies.
TEST_F(DiscProgramTest, AnIsoImageOfTheDiscOpensOnEveryRoad) {
    const fs::path folder = home.Root() / "burnt";
    WriteDisc(folder);
    struct SRoad {
        const char* name;
        const char* isoOptions;
        bool lowerCase, mount;
    } roads[] = {
        {"Rock Ridge, extracted", "", false, false},
        {"ISO 9660 names, extracted", "--norock", false, false},
        {"ISO 9660 names in lower case", "--norock", true, false},
        {"ISO 9660 names, loop-mounted", "--norock", false, true},
    };
    int roadNumber = 0;
    for (const SRoad& road : roads) {
        SCOPED_TRACE(road.name);
        const std::string number = std::to_string(++roadNumber);
        const fs::path iso = home.Root() / ("disc" + number + ".iso");
        const fs::path root = home.Root() / ("cdrom" + number);
        int status = 0;
        std::string out = ToolOutput("xorriso -as mkisofs " + std::string(road.isoOptions) + " -o '" + iso.string() +
                                         "' '" + folder.string() + "' 2>&1",
                                     status);
        ASSERT_EQ(status, 0) << out;
        fs::create_directories(root);
        if (road.mount) {
            out = ToolOutput("mount -o loop,ro '" + iso.string() + "' '" + root.string() + "' 2>&1", status);
            if (status != 0) {
                std::cout << "[ road ] " << road.name << " not run: this machine mounts no ISO image: " << out;
                continue;
            }
        } else {
            out = ToolOutput("xorriso -osirrox on -indev '" + iso.string() + "' -extract / '" + root.string() +
                                 "' 2>&1 && chmod -R u+w '" + root.string() + "'",
                             status);
            ASSERT_EQ(status, 0) << out;
            if (road.lowerCase) LowerCaseNames(root);
        }
        // The road gives the names it should.
        const bool lower = road.lowerCase || road.mount;
        EXPECT_TRUE(fs::exists(root / (lower ? "dicomdir" : "DICOMDIR")));

        CProgramDiscEdition edition;
        SProgramOptions options;
        options.edition = &edition;
        SViewerHooks hooks = FromDisc(root);
        // A road whose DICOMDIR is not found asks to browse: No ends the
        // run, and the road fails at once.
        hooks.onBox = [](CProgram&, CTQMessageBox& box) { box.OnButton(box.ButtonIds().back()); };
        std::set<std::string> studies;
        size_t images = 0;
        hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
            for (CDcvStudy* study : document.Studies()) studies.insert(study->studyInstanceUid);
            program.Documents().Manager().ForEachDocumentImage([&](CDcvImage*) { ++images; });
            return true;
        };
        const SViewerRun run = RunViewer({}, EUntil::Loaded, options, hooks);
        if (road.mount) ToolOutput("umount '" + root.string() + "' 2>&1", status);
        EXPECT_TRUE(run.boxes.empty()) << run.AllMessages();
        ASSERT_TRUE(run.loaded) << run.AllMessages();
        EXPECT_TRUE(run.messages.empty()) << run.AllMessages();
        EXPECT_EQ(edition.Manager().PatientCount(), 2u);
        EXPECT_EQ(studies, (std::set<std::string>{"1.2.826.0.1.3680043.9.7433.11.1", "1.2.826.0.1.3680043.9.7433.11.2",
                                                  "1.2.826.0.1.3680043.9.7433.11.3"}));
        EXPECT_EQ(images, 4u);
    }
}

// The disc's studies as a reader reads them: qvdisc hangs every study of
// both patients, each tile shows its file as DCMTK renders it with the
// file's window (within one grey level), and a ruler dragged on a study
// reads the length the file's pixel spacing gives, the same text qvstation
// shows for the same drag on the same file opened from a folder.
class DiscReadingProgramTest : public ArchiveProgramTest {
protected:
    CViewerHome home;
    static constexpr int kSide = 128, kBlock = 16, kBlocks = kSide / kBlock;
    static constexpr double kSpacing = 0.5;  // mm a pixel

    // One 12-bit CT a file, with a block pattern of its own (the file's
    // number shifts it), its window and its pixel spacing.
    static std::vector<Uint16> BlockValues(int number) {
        std::vector<Uint16> values(kBlocks * kBlocks);
        for (int j = 0; j < int(values.size()); ++j) values[j] = Uint16(1100 + ((j * 23 + number * 7) % 64) * 22);
        return values;
    }
    static void WriteCtDisc(const fs::path& disc) {
        const SObject objects[] = {
            {"S01O0001", "P1", "DOE^JANE", "1", "20260101"},
            {"S02O0001", "P2", "ROE^RICHARD", "2", "20250101"},
            {"S03O0001", "P2", "ROE^RICHARD", "3", "20240101"},
        };
        int number = 0;
        for (const SObject& o : objects) {
            WriteObject(o, disc, ++number);
            const fs::path path = disc / o.top / o.file;
            DcmFileFormat file;
            ASSERT_TRUE(file.loadFile(path.c_str()).good());
            DcmDataset& ds = *file.getDataset();
            ds.putAndInsertString(DCM_SOPClassUID, UID_CTImageStorage);
            ds.putAndInsertString(DCM_Modality, "CT");
            ds.putAndInsertUint16(DCM_Rows, kSide);
            ds.putAndInsertUint16(DCM_Columns, kSide);
            ds.putAndInsertUint16(DCM_BitsAllocated, 16);
            ds.putAndInsertUint16(DCM_BitsStored, 12);
            ds.putAndInsertUint16(DCM_HighBit, 11);
            ds.putAndInsertString(DCM_RescaleIntercept, "0");
            ds.putAndInsertString(DCM_RescaleSlope, "1");
            ds.putAndInsertString(DCM_WindowCenter, "1800");
            ds.putAndInsertString(DCM_WindowWidth, "1400");
            ds.putAndInsertString(DCM_PixelSpacing, "0.5\\0.5");
            const std::vector<Uint16> values = BlockValues(number);
            std::vector<Uint16> pixels(size_t(kSide) * kSide);
            for (int y = 0; y < kSide; ++y)
                for (int x = 0; x < kSide; ++x)
                    pixels[size_t(y) * kSide + x] = values[size_t(y / kBlock) * kBlocks + x / kBlock];
            ds.putAndInsertUint16Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size()));
            ASSERT_TRUE(file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
        }
        int status = 0;
        const std::string out = ToolOutput("cd '" + disc.string() + "' && dcmmkdir +r -Pgp +id . DICOM", status);
        ASSERT_EQ(status, 0) << out;
    }
    // DCMTK's grey level at the centre of each block, with the file's window.
    static std::vector<int> DcmtkBlocks(const std::string& path) {
        DicomImage image(path.c_str());
        std::vector<int> blocks;
        if (image.getStatus() != EIS_Normal || !image.setWindow(0)) return blocks;
        const auto* out = static_cast<const Uint8*>(image.getOutputData(8));
        if (!out) return blocks;
        for (int by = 0; by < kBlocks; ++by)
            for (int bx = 0; bx < kBlocks; ++bx)
                blocks.push_back(out[size_t(by * kBlock + kBlock / 2) * kSide + bx * kBlock + kBlock / 2]);
        return blocks;
    }

    struct SShown {
        std::set<std::string> compared;  // SOP instances whose tile was compared
        int worst = -1;
        std::string worstAt;
        std::string ruler;  // the ruler's text on the first study's tile
    };
    // Every hung series' first tile against DCMTK's rendering of its file;
    // then the ruler dragged on the tile of `rulerSop`.
    static void ReadTiles(CProgram& program, const std::map<std::string, std::string>& files,
                          const std::string& rulerSop, SShown& shown) {
        DrainQueue();
        EnumWindows([](HWND hwnd) {
            if (IsWindowVisible(hwnd)) RedrawWindow(hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
            return TRUE;
        });
        DrainQueue();
        CTileView* rulerView = nullptr;
        for (const SDocumentSeries& series : program.Hanging()->Source().ListSeries()) {
            CGridCell* cell = program.Hanging()->FindCell(series.studyId, series.series);
            auto* content = cell ? dynamic_cast<CImageCellPanel*>(cell->GetContent()) : nullptr;
            CTileView* view = content ? content->Panel().GetFirstView() : nullptr;
            if (!view || !view->GetTile() || !view->GetTile()->GetImage()) continue;
            const CTileImg& tile = *view->GetTile();
            const std::string sop = tile.GetImage()->GetSopInstanceUid();
            const auto file = files.find(sop);
            if (file == files.end()) continue;
            if (sop == rulerSop) rulerView = view;
            const std::vector<int> theirs = DcmtkBlocks(file->second);
            EXPECT_EQ(theirs.size(), size_t(kBlocks * kBlocks)) << file->second;
            if (theirs.size() != size_t(kBlocks * kBlocks)) continue;
            const auto px = tile_pixels::CaptureView(*view);
            const double scaleX = double(tile.m_sizeDisplayed.cx) / kSide, scaleY = double(tile.m_sizeDisplayed.cy) / kSide;
            const int viewW = px->screen.right - px->screen.left, viewH = px->screen.bottom - px->screen.top;
            int blocks = 0;
            for (int by = 0; by < kBlocks; ++by)
                for (int bx = 0; bx < kBlocks; ++bx) {
                    const int x = tile.m_ptOrigin.x + int((bx * kBlock + kBlock / 2) * scaleX);
                    const int y = tile.m_ptOrigin.y + int((by * kBlock + kBlock / 2) * scaleY);
                    // The view's corner texts stay near its edges.
                    if (x < viewW / 8 || x >= viewW - viewW / 8 || y < viewH / 8 || y >= viewH - viewH / 8) continue;
                    const uint32_t colour = px->Shown(x, y);
                    const int grey = int(colour & 0xFF);
                    const int d = std::max(tile_pixels::MaxChannelDifference(colour, grey * 0x010101u),
                                           std::abs(grey - theirs[size_t(by * kBlocks + bx)]));
                    ++blocks;
                    if (d > shown.worst)
                        shown.worst = d, shown.worstAt = sop + " block " + std::to_string(by * kBlocks + bx) +
                                                         " shows " + std::to_string(grey) + ", DCMTK " +
                                                         std::to_string(theirs[size_t(by * kBlocks + bx)]);
                }
            EXPECT_GT(blocks, kBlocks * kBlocks / 4) << sop << ": the tile shows most of its blocks";
            shown.compared.insert(sop);
        }
        ASSERT_NE(rulerView, nullptr) << "the ruler's study is hung";
        CTileImg& tile = *rulerView->GetTile();
        auto* set = dynamic_cast<CAnnotationSet*>(tile.GetAnnotations());
        ASSERT_NE(set, nullptr);
        ASSERT_EQ(program.App().Commands()->FindByName("AnnotationRuler")->Run(nullptr), 0);
        annotation_program::InjectDrag(*rulerView, tile.MapPointByOrientation(POINT{16, 64}),
                                       tile.MapPointByOrientation(POINT{112, 64}));
        ASSERT_EQ(set->Own().size(), 1u) << "the drag drew one ruler";
        auto* ruler = dynamic_cast<CAnnRuler*>(set->Own().front());
        ASSERT_NE(ruler, nullptr);
        shown.ruler = ruler->ValueText();
    }
};

TEST_F(DiscReadingProgramTest, TheDiscsStudiesShowAsDcmtkRendersThemAndARulerMeasuresAsInQvstation) {
    const fs::path folder = home.Root() / "cdrom";
    WriteCtDisc(folder);
    std::map<std::string, std::string> files;  // SOP instance -> file
    for (const char* name : {"S01O0001", "S02O0001", "S03O0001"}) {
        DcmFileFormat file;
        const std::string path = (folder / "DICOM" / name).string();
        ASSERT_TRUE(file.loadFile(path.c_str()).good());
        OFString sop;
        file.getDataset()->findAndGetOFString(DCM_SOPInstanceUID, sop);
        files[sop.c_str()] = path;
    }
    const std::string rulerSop = "1.2.826.0.1.3680043.9.7433.13.1.1";
    ASSERT_TRUE(files.count(rulerSop));

    // qvdisc, started from the disc, every study checked, Open.
    CProgramDiscEdition disc;
    SProgramOptions options;
    options.edition = &disc;
    SViewerHooks hooks;
    hooks.programPath = (folder / "qvdisc").string();
    hooks.onDialog = [](CProgram& program, CTQFloatingWindow& window) {
        if (dynamic_cast<CCDStudyManagerWnd*>(&window) == nullptr) return window.EndModalLoop(2);
        RunDialogSteps(program, window.GetSafeHwnd(), {ClickButton(window, "Open")});
    };
    SShown fromDisc;
    std::set<std::string> studies;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        for (CDcvStudy* study : document.Studies()) studies.insert(study->studyInstanceUid);
        ReadTiles(program, files, rulerSop, fromDisc);
        return true;
    };
    const SViewerRun run = RunViewer({}, EUntil::Loaded, options, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(run.messages.empty()) << run.AllMessages();
    EXPECT_EQ(studies.size(), 3u) << "both patients' studies are open";
    EXPECT_GE(fromDisc.compared.size(), 2u) << "the studies of both patients hang";
    EXPECT_TRUE(fromDisc.compared.count(rulerSop));
    EXPECT_LE(fromDisc.worst, 1) << fromDisc.worstAt;
    // 96 pixels of 0.5 mm.
    const auto [length, unit] = ValueAndUnit(fromDisc.ruler);
    EXPECT_EQ(unit, "mm") << fromDisc.ruler;
    EXPECT_NEAR(length, 96 * kSpacing, 0.5) << fromDisc.ruler;

    // qvstation on the same files, opened from the disc's folder.
    SShown fromFolder;
    SViewerHooks station;
    station.onLoaded = [&](CProgram& program, CDicomDoc&) {
        ReadTiles(program, files, rulerSop, fromFolder);
        return true;
    };
    const SViewerRun stationRun = RunViewer({(folder / "DICOM").string()}, EUntil::Loaded, {}, station);
    ASSERT_TRUE(stationRun.loaded) << stationRun.AllMessages();
    EXPECT_TRUE(fromFolder.compared.count(rulerSop));
    EXPECT_LE(fromFolder.worst, 1) << fromFolder.worstAt;
    EXPECT_EQ(fromDisc.ruler, fromFolder.ruler);
}

// Tools -> "Options ..." clicked in qvdisc opens the settings window over the disc
// edition's own definition: "Advanced Settings" has its own "Cache" page
// (only "Clear the cache on") and no Prefetch, Memory or the station's
// cache pages. The reader frees the item from its default, picks "Exit" and
// clicks OK: the machine's tree holds it, and the application re-read its
// settings.
TEST_F(DiscProgramTest, OptionsOpensTheDiscEditionsSettingsWindowWhoseCachePageWritesItsValue) {
    const fs::path folder = home.Root() / "cdrom";
    WriteDisc(folder);
    SViewerHooks hooks = FromDisc(folder);
    static constexpr const char* kPath = "Local/Cache/ClearCacheOnAction";
    static constexpr int32_t kToolsMenu = 11004, kOptionsItem = 1221;
    std::vector<std::string> advanced, cacheItems;
    bool opened = false, greyed = true, closed = false;
    int32_t before = -1, after = -1;
    hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& dialog) {
        auto* settings = dynamic_cast<CSettingsManagerWnd*>(&dialog);
        if (!settings) return ClickOpen(program, dialog);
        opened = true;
        // The tree's "Advanced Settings" folder, then its "Cache" page chosen.
        STQListItemPtr at(&settings->Visible(), STQListItemPtr::At::First);
        ASSERT_TRUE(at.FindIf([](const IListData* row) { return row->GetName() == "Advanced Settings"; }, false));
        for (const IListData* child : *at.Item()->GetChildren()) advanced.push_back(child->GetName());
        ASSERT_TRUE(at.EnterGroup());
        while (at.IsValid() && at.Item()->GetName() != "Cache") at.MoveNext(false);
        ASSERT_TRUE(at.IsValid());
        settings->Visible().Select(at);
        CSettingsPageView* view = settings->View();
        ASSERT_NE(view, nullptr);
        const CSettingsPageView::SBound* list = nullptr;
        for (const auto& bound : view->Bound()) {
            cacheItems.push_back(bound.item->Kind() == ESettingKind::kHeader     ? "header"
                                 : bound.item->Kind() == ESettingKind::kDropList ? "list"
                                                                                 : "other");
            if (bound.rows) list = &bound;
        }
        ASSERT_NE(list, nullptr);
        auto* item = static_cast<CSettingsDefaultItem*>(list->item);
        greyed = item->NoValue();
        ASSERT_FALSE(greyed);
        EXPECT_EQ(item->GetPropertyPath(), kPath);
        HWND freeIt = nullptr;
        for (const auto& control : view->Controls())
            if (&control->value == list->defaultButton)
                if (auto* widget = dynamic_cast<CWindowObject*>(control->widget)) freeIt = widget->GetSafeHwnd();
        ASSERT_NE(freeIt, nullptr);
        RunDialogSteps(program, settings->GetSafeHwnd(),
                       {[freeIt] { ClickWindow(freeIt); },
                        [list] {
                            // The drop list's pop-up sets its model's selection so.
                            STQListItemPtr row(list->rows, STQListItemPtr::At::First);
                            ASSERT_TRUE(row.FindIf([](const IListData* r) { return r->GetName() == "Exit"; }, false));
                            list->rows->Select(row);
                        },
                        [&program, settings, &before, &closed] {
                            program.App().Settings().GetInt(kPath, before, false);
                            ClickButton(*settings, "OK")();
                            closed = true;
                        }});
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        ResetInput();
        // Tools > "Options ..." clicked on the disc frame's menu; the window
        // runs (and the dialog hook works it) inside the entry's click.
        CHeadlessHand hand(program);
        const HWND master = program.Frames().MasterFrameWindow();
        CTQButton* entry = toolbars_walk::OpenMenuEntry(hand, master, kToolsMenu, kOptionsItem);
        EXPECT_NE(entry, nullptr) << "Tools > Options ... on the disc frame's menu";
        if (!entry) return true;
        EXPECT_EQ(entry->GetItem()->GetName(), "Options ...");
        toolbars_walk::Click(hand, toolbars_walk::Centre(entry->GetSafeHwnd()), VK_LBUTTON);
        program.App().Settings().GetInt(kPath, after, false);
        ResetInput();
        return true;
    };
    const SViewerRun run = RunViewer({}, EUntil::Loaded, Options(), hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(opened) << "the settings window opened";
    EXPECT_EQ(advanced, (std::vector<std::string>{"Image streaming", "Logging", "General settings", "Cache", "Legacy settings"}));
    EXPECT_EQ(cacheItems, (std::vector<std::string>{"header", "list"}));
    EXPECT_FALSE(greyed) << "the item has its default";
    EXPECT_TRUE(closed);
    EXPECT_EQ(before, 1) << "the choice is written at once";
    EXPECT_EQ(after, 1) << "and holds after OK";
}

// The options sheet in qvdisc (application command 32875 once the disc's
// studies are in): it opens without the archive's pages (Prefetch, Cache,
// Dictation, External reporting, Presentation state).
TEST_F(DiscProgramTest, TheOptionsSheetOfTheDiscLeavesOutTheArchivesPages) {
    const fs::path folder = home.Root() / "cdrom";
    WriteDisc(folder);
    SViewerHooks hooks = FromDisc(folder);
    std::vector<std::string> captions;
    bool sheetShown = false;
    hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& window) {
        if (auto* sheet = dynamic_cast<CPropCustomize*>(&window)) {
            sheetShown = true;
            for (const CPropPage* page : sheet->Pages()) captions.push_back(page->Caption());
            window.EndModalLoop(2);
            PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
            return;
        }
        ClickOpen(program, window);
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        PostMessage(program.App().MessageWindow()->Handle(), 0x0111 /* WM_COMMAND */, 32875, 0);
        return false;
    };
    const SViewerRun run = RunViewer({}, EUntil::ProgramEnds, Options(), hooks);
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_TRUE(sheetShown) << "32875 opens the options sheet in qvdisc";
    EXPECT_FALSE(captions.empty());
    for (const char* left : {"Prefetch", "Cache", "Dictation", "External reporting", "Presentation state"})
        EXPECT_EQ(std::count(captions.begin(), captions.end(), left), 0) << left;
    EXPECT_EQ(std::count(captions.begin(), captions.end(), "Advanced"), 1);
}

}  // namespace disc_program
