/*
 * Connects the viewer to a disc's DICOMDIR and loads the disc's objects into a document. Started
 * hooks this object into the document manager, the dataset reports and the commands, then posts a
 * message to the application window; handling it reads the DICOMDIR and shows the study manager.
 * Stopping takes the hooks out again, and a null m_program makes the later calls do nothing or
 * answer no. LoadFiles spreads a load over tasks of the image scheduler, which share one SDiscLoad
 * and count it down. The task that brings the count to zero posts the failure message and the end
 * of loading to the program.
 */
#include "app/program/disc/ProgramDisc.h"

#include "app/program/AppDocuments.h"
#include "app/program/ProgramHanging.h"
#include "app/program/LocalOpen.h"
#include "app/program/ShellFrames.h"
#include "app/shell/AppServices.h"
#include "app/shell/QVApp.h"
#include "app/window/QVWnd.h"
#include "commands/BuiltInCommands.h"
#include "commands/CommandsContainer.h"
#include "commands/ViewerCommands.h"
#include "disc/DiscPaths.h"
#include "disc/StudyManagerWnd.h"
#include "documents/MultiDicomDocManager.h"
#include "platform/DesktopOpen.h"
#include "platform/Folders.h"
#include "settings/AppMessages.h"
#include "settings/DisableGUI.h"
#include "settings/LogWriter.h"
#include "settings/Scheduler.h"
#include "settings/WorkTask.h"
#include "documents/DicomDoc.h"
#include "widgets/FileChooser.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

CProgramDiscEdition::CProgramDiscEdition() = default;
CProgramDiscEdition::~CProgramDiscEdition() = default;

// The first argument is kept as the program's path, because the DICOMDIR is looked for beside it;
// with no arguments the path stays empty and the posted message opens nothing.
void CProgramDiscEdition::Started(CProgram& program, const std::vector<std::string>& args) {
    m_program = &program;
    m_programPath = args.empty() ? std::string() : args[0];
    // "Options ..." shows the disc's own settings pages.
    if (CProgramHanging* protocols = program.Protocols()) protocols->discEdition = true;
    // In the cache folder the viewer uses, so that the document's local
    // copies into it are copies into its cache.
    const std::string& cache = program.App().CacheFolder();
    m_branch = std::make_unique<CDiscLaunchEvaluation>(
        (cache.empty() ? folders::CacheFolder() : std::filesystem::path(cache)) / "QVCDCache", *this);
    // The manager gets a plain pointer while m_branch keeps the ownership, so Stopping has to take
    // it back.
    program.Documents().Manager().SetDiscBranch(m_branch.get());
    SetDatasetReportSink(this);
    if (ITQCom* registry = program.App().Commands()) {
        // The patient folder has no place on a disc.
        if (Corvane::ICommand* folder = registry->FindByName("ShowPatientFolder")) {
            m_patientFolderHold = folder->GetDisableGroup().CreateItem();
            m_patientFolderHold->Disable();
        }
        if (Corvane::ICommand* report = registry->FindByName("ShowReport")) {
            m_reportHold = report->GetDisableGroup().CreateItem();
            // The command's body is replaced only when it is a built-in command; another kind
            // keeps its own body but still gets the hold.
            if (auto* command = dynamic_cast<CBuiltInCommand*>(report))
                command->SetBody([this](Corvane::ICommandData*) {
                    m_manager.OpenReports();
                    return 0;
                });
        }
    }
    if (CQVWnd* window = program.App().MessageWindow()) {
        // The handler is set before the message is posted. Posting lets Started return first, so
        // the manager window, which is modal, runs from the message loop and not inside the start.
        window->SetMessageHandler(appmsg::kOpenDicomDir, this);
        PostMessage(window->Handle(), appmsg::kOpenDicomDir, 0, 0);
    }
}

// Undoes what Started registered with objects that outlive this call. m_program is cleared last,
// since the lines above it still reach the window and the manager through the program.
void CProgramDiscEdition::Stopping(CProgram& program) {
    if (CQVWnd* window = program.App().MessageWindow()) window->SetMessageHandler(appmsg::kOpenDicomDir, nullptr);
    program.Documents().Manager().SetDiscBranch(nullptr);
    SetDatasetReportSink(nullptr);
    m_reportHold.reset();
    m_patientFolderHold.reset();
    m_program = nullptr;
}

void CProgramDiscEdition::DocumentClosed(CProgram&) { m_reports.ClearReports(); }

LRESULT CProgramDiscEdition::HandleAppMessage(UINT msg, WPARAM, LPARAM) {
    if (msg != appmsg::kOpenDicomDir || !m_program) return 0;
    // The path is worked out once and kept, so a later message reads the same DICOMDIR again.
    if (m_dicomDirPath.empty()) {
        if (m_programPath.empty()) return 0;
        m_dicomDirPath = DicomDirPathBesideProgram(m_programPath.c_str());
    }
    Log("disc: reading " + m_dicomDirPath);
    m_manager.OpenDicomDir(m_dicomDirPath);
    m_manager.ShowManager();
    return 0;
}

// The active frame, or else the master frame; null before Started, after Stopping, or when neither
// window exists.
HWND CProgramDiscEdition::Owner() const {
    if (!m_program) return nullptr;
    HWND active = m_program->Frames().ActiveFrameWindow();
    return active ? active : m_program->Frames().MasterFrameWindow();
}

void CProgramDiscEdition::SetShowReportHold(bool held) {
    if (!m_reportHold) return;
    if (held) m_reportHold->Disable();
    else m_reportHold->Enable();
}

void CProgramDiscEdition::Log(const std::string& line) { LogPerfEvent(line.c_str()); }

void CProgramDiscEdition::Tell(const std::string& text, const std::string& caption) {
    if (m_program) m_program->Box().Show(text, caption, IMessageBox::kOk, IMessageBox::kInformation);
}

bool CProgramDiscEdition::AskYesNo(const std::string& text, const std::string& caption) {
    // Without a program nobody can be asked, and the answer counts as no.
    return m_program && m_program->Box().Show(text, caption, IMessageBox::kYesNo, IMessageBox::kWarning) == IMessageBox::IDYES;
}

std::string CProgramDiscEdition::ChooseDicomDir() {
    SFileChooserRequest request;
    request.title = "Open";
    request.save = false;
    request.types = {{"DICOMDIR Files (DICOMDIR)", "DICOMDIR"}, {"All Files (*.*)", "*"}};
    SFileChooserAnswer answer;
    // An empty path tells the caller that nothing was chosen.
    if (!GetFileChooser().ChooseFile(Owner(), request, &answer)) return {};
    return answer.path;
}

void CProgramDiscEdition::Quit() {
    if (m_program) m_program->App().QuitOrStandby();
}

int CProgramDiscEdition::RunManagerWindow(int mode) {
    if (!m_program) return CCDStudyManagerWnd::kCancelled;
    // Over the main frame, or the second one when there is none.
    const HWND parent = m_program->Frames().MasterFrameWindow() ? m_program->Frames().MasterFrameWindow() : Owner();
    if (!parent) return CCDStudyManagerWnd::kCancelled;
    auto* metrics = const_cast<IToolbarMetrics*>(&m_program->App().DialogMetrics(parent));
    CCDStudyManagerWnd window(metrics, m_manager, &m_program->App().DisplayFormats(), m_program->App().Commands());
    // The layout must be built before the modal run; when that fails the caller sees the same
    // result as a cancel.
    if (!window.BuildLayout(parent, mode == 2)) return CCDStudyManagerWnd::kCancelled;
    const int result = window.DoModal();
    window.DestroyWindow();
    return result;
}

bool CProgramDiscEdition::OpenDocumentFromText(const std::string& text) {
    if (!m_program) return false;
    // The close empties the report list: the new document starts without.
    CMultiDicomDocManager& documents = m_program->Documents().Manager();
    // A refused close leaves the open document in place, and the new text is not opened.
    if (!documents.CloseDicomDoc(false)) return false;
    return documents.OpenDocumentText(text) != nullptr;
}

void CProgramDiscEdition::DatasetParsed(const DcmDataset& dataset) {
    m_reports.TakeDataset(dataset, [](const std::string& line) { LogPerfEvent(line.c_str()); });
}

bool CProgramDiscEdition::OpenWithDesktop(const std::string& path, std::string& error) {
    if (!IsOpenableDocument(path)) {
        error = "it is not a document the desktop opens";
        return false;
    }
    // The leading :: picks the free function; without it the name would find this method again.
    return desktopOpener ? desktopOpener(path, error) : ::OpenWithDesktop(path, error);
}

namespace {

// One disc load: every object is read by a task of its own, so that the
// image scheduler's threads read a disc's files side by side; the last task
// to end ends the document's loading.
struct SDiscLoad {
    CProgram* program = nullptr;
    CDicomDoc* document = nullptr;
    int id = 0;
    CScheduler* images = nullptr;
    // Holds on the load: one for each file task not yet ended, and one for the plan's task while
    // it runs.
    std::atomic<size_t> left{0};
    // Guards the two totals and the failures, which tasks on several threads add to.
    std::mutex lock;
    size_t imported = 0, refused = 0;
    std::vector<std::pair<size_t, std::string>> failures;  // by the file's place in the load
};

void EndOne(const std::shared_ptr<SDiscLoad>& load) {
    // fetch_sub gives the value before the subtraction, so 1 marks the last holder; with 3 left,
    // the calls see 3, 2 and 1, and only the third goes on.
    if (load->left.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    auto result = std::make_shared<SLocalImport>();
    {
        std::lock_guard guard(load->lock);
        // Tasks end in any order, so the failures are put back in file order; the stable sort
        // keeps several failures of one file in the order they were reported.
        std::stable_sort(load->failures.begin(), load->failures.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        result->imported = load->imported;
        result->refused = load->refused;
        for (auto& failure : load->failures) result->failures.push_back(std::move(failure.second));
    }
    --load->document->workCounters[0];
    CProgram* program = load->program;
    const int id = load->id;
    // Only the id travels with the posted step, not the document: its loader count is already
    // given back, so it may be closed before the step runs.
    program->Post([program, id, result] {
        const std::string failures = LocalFailureMessage(*result);
        if (!failures.empty()) program->Box().Show(failures, "Open", IMessageBox::kOk, IMessageBox::kWarning);
        program->Documents().Manager().OnLoadingEnded(id);
    });
}

void QueueFile(const std::shared_ptr<SDiscLoad>& load, size_t place, std::string file) {
    struct STask {
        std::shared_ptr<SDiscLoad> load;
        size_t place;
        std::string file;
    };
    load->images->Add(new CWorkTask(
        561, load->id,
        [](void* data, const std::atomic<bool>*) {
            // Takes over the task data made with new below, so it is freed on every way out.
            std::unique_ptr<STask> task(static_cast<STask*>(data));
            // The import runs outside the lock, which is held only to add up the results;
            // otherwise the files would be read one after another.
            const SLocalImport one = ImportLocalFiles(*task->load->document, {task->file});
            for (const std::string& failure : one.failures) LogPerfEvent(("disc: " + failure).c_str());
            {
                std::lock_guard guard(task->load->lock);
                task->load->imported += one.imported;
                task->load->refused += one.refused;
                for (const std::string& failure : one.failures) task->load->failures.emplace_back(task->place, failure);
            }
            // Comes after the results are added, so that the last task finds them all.
            EndOne(task->load);
            return true;
        },
        new STask{load, place, std::move(file)}));
}

}  // namespace

bool CProgramDiscEdition::LoadFiles(CDicomDoc& document, std::vector<std::string> files, SDiscCachePlan plan) {
    CScheduler* images = m_program ? m_program->App().GetImageScheduler() : nullptr;
    // Refused before the loader count is raised, so a false answer leaves nothing to undo.
    if (!images || (files.empty() && plan.Empty())) return false;
    // One loader count while the load runs, so that a close waits for it.
    ++document.workCounters[0];
    auto load = std::make_shared<SDiscLoad>();
    load->program = m_program;
    load->document = &document;
    load->id = document.Id();
    load->images = images;
    // Every file's task and the plan's hold the load open; the count is
    // set before any task is queued, so none can end it early.
    const size_t planned = files.size();
    // With 3 files and a plan this is 4, with no plan 3.
    load->left = planned + (plan.Empty() ? 0 : 1);
    if (!plan.Empty()) {
        // The copies and packages run on a task of their own; the objects
        // they put into the disc cache are read once they are there, while
        // the disc's other objects are read meanwhile.
        struct SPlanTask {
            std::shared_ptr<SDiscLoad> load;
            SDiscCachePlan plan;
            size_t first;
        };
        images->Add(new CWorkTask(
            561, load->id,
            [](void* data, const std::atomic<bool>*) {
                std::unique_ptr<SPlanTask> task(static_cast<SPlanTask*>(data));
                std::vector<std::string> made =
                    task->plan.Run([](const std::string& line) { LogPerfEvent(line.c_str()); });
                // The new files are counted before they are queued and while the plan's own hold
                // still stands. If the 3 disc files have ended, 1 is left; 2 made files raise it
                // to 3, and the EndOne below lowers it to 2 unless they have ended already.
                task->load->left.fetch_add(made.size(), std::memory_order_acq_rel);
                // Made files take the places after the disc's own: with 3 planned files they are
                // 3, 4 and so on, which puts their failures last.
                for (size_t i = 0; i < made.size(); ++i) QueueFile(task->load, task->first + i, std::move(made[i]));
                EndOne(task->load);
                return true;
            },
            new SPlanTask{load, std::move(plan), planned}));
    }
    for (size_t i = 0; i < files.size(); ++i) QueueFile(load, i, std::move(files[i]));
    return true;
}
