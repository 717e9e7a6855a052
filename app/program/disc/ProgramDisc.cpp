#include "app/program/disc/ProgramDisc.h"

#include "app/program/AppDocuments.h"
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

CProgramDiscEdition::CProgramDiscEdition() = default;
CProgramDiscEdition::~CProgramDiscEdition() = default;

void CProgramDiscEdition::Started(CProgram& program, const std::vector<std::string>& args) {
    m_program = &program;
    m_programPath = args.empty() ? std::string() : args[0];
    // In the cache folder the viewer uses, so that the document's local
    // copies into it are copies into its cache.
    const std::string& cache = program.App().CacheFolder();
    m_branch = std::make_unique<CDiscLaunchEvaluation>(
        (cache.empty() ? folders::CacheFolder() : std::filesystem::path(cache)) / "QVCDCache", *this);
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
            if (auto* command = dynamic_cast<CBuiltInCommand*>(report))
                command->SetBody([this](Corvane::ICommandData*) {
                    m_manager.OpenReports();
                    return 0;
                });
        }
    }
    if (CQVWnd* window = program.App().MessageWindow()) {
        window->SetMessageHandler(appmsg::kOpenDicomDir, this);
        PostMessage(window->Handle(), appmsg::kOpenDicomDir, 0, 0);
    }
}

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
    if (m_dicomDirPath.empty()) {
        if (m_programPath.empty()) return 0;
        m_dicomDirPath = DicomDirPathBesideProgram(m_programPath.c_str());
    }
    Log("disc: reading " + m_dicomDirPath);
    m_manager.OpenDicomDir(m_dicomDirPath);
    m_manager.ShowManager();
    return 0;
}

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
    return m_program && m_program->Box().Show(text, caption, IMessageBox::kYesNo, IMessageBox::kWarning) == IMessageBox::IDYES;
}

std::string CProgramDiscEdition::ChooseDicomDir() {
    SFileChooserRequest request;
    request.title = "Open";
    request.save = false;
    request.types = {{"DICOMDIR Files (DICOMDIR)", "DICOMDIR"}, {"All Files (*.*)", "*"}};
    SFileChooserAnswer answer;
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
    if (!window.BuildLayout(parent, mode == 2)) return CCDStudyManagerWnd::kCancelled;
    const int result = window.DoModal();
    window.DestroyWindow();
    return result;
}

bool CProgramDiscEdition::OpenDocumentFromText(const std::string& text) {
    if (!m_program) return false;
    // The close empties the report list: the new document starts without.
    CMultiDicomDocManager& documents = m_program->Documents().Manager();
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
    return desktopOpener ? desktopOpener(path, error) : ::OpenWithDesktop(path, error);
}

bool CProgramDiscEdition::LoadFiles(CDicomDoc& document, std::vector<std::string> files, SDiscCachePlan plan) {
    CScheduler* images = m_program ? m_program->App().GetImageScheduler() : nullptr;
    if (!images || (files.empty() && plan.Empty())) return false;
    // One loader count while the import runs, so that a close waits for it.
    ++document.workCounters[0];
    struct SJob {
        CProgram* program;
        CDicomDoc* document;
        int id;
        std::vector<std::string> files;
        SDiscCachePlan plan;
    };
    auto* job = new SJob{m_program, &document, document.Id(), std::move(files), std::move(plan)};
    images->Add(new CWorkTask(
        561, job->id,
        [](void* data, const std::atomic<bool>*) {
            std::unique_ptr<SJob> job(static_cast<SJob*>(data));
            // The copies and packages first: what they put into the disc
            // cache is read with the rest.
            for (std::string& file : job->plan.Run([](const std::string& line) { LogPerfEvent(line.c_str()); }))
                job->files.push_back(std::move(file));
            auto result = std::make_shared<SLocalImport>(ImportLocalFiles(*job->document, job->files));
            for (const std::string& failure : result->failures) LogPerfEvent(("disc: " + failure).c_str());
            --job->document->workCounters[0];
            CProgram* program = job->program;
            const int id = job->id;
            program->Post([program, id, result] {
                const std::string failures = LocalFailureMessage(*result);
                if (!failures.empty()) program->Box().Show(failures, "Open", IMessageBox::kOk, IMessageBox::kWarning);
                program->Documents().Manager().OnLoadingEnded(id);
            });
            return true;
        },
        job));
    return true;
}
