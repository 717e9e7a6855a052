#pragma once
// The discs the qvdisc program tests make (DCMTK objects and the DICOMDIR
// dcmmkdir writes) and the reader's hand in the study manager window.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/program/disc/ProgramDisc.h"
#include "commands/CommandsContainer.h"
#include "disc/CDStudyManager.h"
#include "disc/StudyManagerWnd.h"
#include "tests/dicom/DicomTestSupport.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ScreenReference.h"
#include "widgets/ContainerPage.h"

namespace disc_program {

using namespace program_test;

// Waits on the file system's notices until `names` lie whole in the folder
// `sub` of `folder` (made meanwhile, perhaps), each as large as its file in
// `from`: a file is written and closed by another thread of the program.
// False when they are not there after `timeoutMs`.
inline bool AwaitFilesWritten(const fs::path& folder, const std::string& sub, const std::vector<std::string>& names,
                              int timeoutMs, const fs::path& from = {}) {
    const fs::path inner = folder / sub;
    const auto done = [&] {
        for (const std::string& name : names) {
            std::error_code ec;
            const uintmax_t size = fs::file_size(inner / name, ec);
            if (ec) return false;
            if (!from.empty() && size != fs::file_size(from / name, ec)) return false;
        }
        return true;
    };
    const int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd < 0) return done();
    inotify_add_watch(fd, folder.c_str(), IN_CREATE | IN_MOVED_TO);
    bool watchingInner = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool result = false;
    for (;;) {
        if (!watchingInner && inotify_add_watch(fd, inner.c_str(), IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO) >= 0)
            watchingInner = true;
        // Looked at after the watch is set: what happened before is seen here.
        if (done()) {
            result = true;
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, int(left.count())) <= 0) continue;
        char events[4096];
        while (read(fd, events, sizeof events) > 0) {
        }
    }
    close(fd);
    return result;
}

struct SObject {
    const char* file;  // under the top folder
    const char* patientId;
    const char* patientName;
    const char* study;  // a suffix of the Study Instance UID
    const char* date;
    const char* top = "DICOM";
    const char* description = "";
    const char* accession = "";
};

inline void WriteObject(const SObject& o, const fs::path& disc, int number) {
    const std::unique_ptr<DcmFileFormat> file = MakeImageFile({"disc", 32, 32, 1, 8, 1});
    DcmDataset& ds = *file->getDataset();
    ds.putAndInsertString(DCM_StudyInstanceUID, (std::string("1.2.826.0.1.3680043.9.7433.11.") + o.study).c_str());
    ds.putAndInsertString(DCM_SeriesInstanceUID, (std::string("1.2.826.0.1.3680043.9.7433.12.") + o.study).c_str());
    ds.putAndInsertString(DCM_SOPInstanceUID,
                          (std::string("1.2.826.0.1.3680043.9.7433.13.") + o.study + "." + std::to_string(number)).c_str());
    ds.putAndInsertString(DCM_PatientID, o.patientId);
    ds.putAndInsertString(DCM_PatientName, o.patientName);
    ds.putAndInsertString(DCM_StudyDate, o.date);
    ds.putAndInsertString(DCM_StudyTime, "101500");
    ds.putAndInsertString(DCM_StudyID, o.study);
    ds.putAndInsertString(DCM_StudyDescription, o.description);
    ds.putAndInsertString(DCM_AccessionNumber, o.accession);
    ds.putAndInsertString(DCM_SeriesNumber, "1");
    ds.putAndInsertString(DCM_InstanceNumber, std::to_string(number).c_str());
    fs::create_directories(disc / o.top);
    ASSERT_TRUE(file->saveFile((disc / o.top / o.file).c_str(), EXS_LittleEndianExplicit).good());
}

// Two patients, with one and two studies, and the DICOMDIR dcmmkdir writes;
// with `firstStudyOnly` the first patient's study alone.
inline void WriteDisc(const fs::path& disc, bool firstStudyOnly = false) {
    std::vector<SObject> objects = {
        {"S01O0001", "P1", "DOE^JANE", "1", "20260101"}, {"S01O0002", "P1", "DOE^JANE", "1", "20260101"},
        {"S02O0001", "P2", "ROE^RICHARD", "2", "20250101"}, {"S03O0001", "P2", "ROE^RICHARD", "3", "20240101"},
    };
    if (firstStudyOnly) objects.resize(2);
    int number = 0;
    for (const SObject& o : objects) WriteObject(o, disc, ++number);
    int status = 0;
    const std::string out = ToolOutput("cd '" + disc.string() + "' && dcmmkdir +r -Pgp +id . DICOM", status);
    ASSERT_EQ(status, 0) << out;
    ASSERT_TRUE(fs::exists(disc / "DICOMDIR"));
}

// The two patients' studies in two top folders, each with its report file;
// with `described` a second study of the second patient, and descriptions
// and accession numbers.
inline void WriteDiscWithTwoReports(const fs::path& disc, bool described = false) {
    std::vector<SObject> objects = {
        {"S01O0001", "P1", "DOE^JANE", "1", "20260101", "DICOM"},
        {"S02O0001", "P2", "ROE^RICHARD", "2", "20250101", "IMAGES"},
    };
    if (described) {
        objects[0].description = "CT chest with contrast";
        objects[0].accession = "A1001";
        objects[1].description = "Knee";
        objects[1].accession = "A2002";
        objects.push_back({"S03O0001", "P2", "ROE^RICHARD", "3", "20240101", "IMAGES", "Knee, follow-up", "A2003"});
    }
    int number = 0;
    for (const SObject& o : objects) WriteObject(o, disc, ++number);
    int status = 0;
    const std::string out = ToolOutput("cd '" + disc.string() + "' && dcmmkdir +r -Pgp +id . DICOM IMAGES", status);
    ASSERT_EQ(status, 0) << out;
    std::ofstream(disc / "DICOM_REPORT.pdf") << "%PDF-1.4\n";
    std::ofstream(disc / "IMAGES_REPORT.pdf") << "%PDF-1.4\n";
}

// The centre of a declared control's widget on the screen.
inline bool ControlCentre(const SUIItemData& item, POINT& at) {
    auto* widget = dynamic_cast<CWindowObject*>(item.widget);
    if (!widget || !widget->GetSafeHwnd()) return false;
    RECT r{};
    GetWindowRect(widget->GetSafeHwnd(), &r);
    at = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    return true;
}

inline void ClickAt(POINT at) {
    InjectMouseMove(at);
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
}

// The control of the study manager's list bound to a record's holder.
inline const SUIItemData* BoundControl(CCDStudyManagerWnd& window, const SDataInputHolder<int32_t>& holder) {
    for (const auto& item : window.List()->Controls())
        if (&item->value == holder.GetSource()) return item.get();
    return nullptr;
}

// Clicks the check button bound to a record, as the user does.
inline std::function<void()> ClickCheck(CCDStudyManagerWnd& window, const SDataInputHolder<int32_t>& holder) {
    return [&window, &holder] {
        const SUIItemData* item = BoundControl(window, holder);
        ASSERT_NE(item, nullptr);
        POINT at{};
        ASSERT_TRUE(ControlCentre(*item, at));
        ClickAt(at);
    };
}

// Clicks a button of the window's button row by its text.
inline std::function<void()> ClickButton(CTQFloatingWindow& window, const std::string& text) {
    return [&window, text] {
        POINT at{};
        ASSERT_TRUE(DialogControlAt(window, EUIControlKind::Button, text, at)) << text;
        ClickAt(at);
    };
}


// The study manager as a reader sees it, compared with its references
// "disc-manager-open<suffix>" and "disc-manager-reports<suffix>": a disc of
// two patients (one with two studies) whose studies have report files; the
// open window, then Open, then "ShowReport" and its reports window, then
// "Open all".
inline void CheckManagerPictures(CProgramDiscEdition& disc, const fs::path& home, const std::string& suffix,
                                 SProgramOptions options) {
    const fs::path folder = home / "cdrom";
    WriteDiscWithTwoReports(folder, true);
    disc.desktopOpener = [](const std::string&, std::string&) { return true; };
    options.edition = &disc;
    std::vector<std::string> seen;
    auto picture = [&seen](CTQFloatingWindow& window, const std::string& name) {
        RECT r{};
        GetWindowRect(window.GetSafeHwnd(), &r);
        seen.push_back(name);
        EXPECT_TRUE(MatchesScreenReference(r, name, 2));
    };
    SViewerHooks hooks;
    hooks.programPath = (folder / "qvdisc").string();
    hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& dialog) {
        auto* window = dynamic_cast<CCDStudyManagerWnd*>(&dialog);
        ASSERT_NE(window, nullptr);
        const std::string name = std::string(window->ReportsMode() ? "disc-manager-reports" : "disc-manager-open") + suffix;
        RunDialogSteps(program, window->GetSafeHwnd(),
                       {[&picture, window, name] { picture(*window, name); },
                        ClickButton(*window, window->ReportsMode() ? "Open all" : "Open")});
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        program.Post([&program] {
            program.App().Commands()->FindByName("ShowReport")->Run(nullptr);
            PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
        });
        return false;
    };
    const SViewerRun run = RunViewer({}, EUntil::Loaded, options, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(seen, (std::vector<std::string>{"disc-manager-open" + suffix, "disc-manager-reports" + suffix}));
}

}  // namespace disc_program
