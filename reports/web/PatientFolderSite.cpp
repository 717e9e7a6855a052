#include "reports/web/PatientFolderSite.h"

#include <cstdlib>
#include <memory>
#include <shared_mutex>

#include "app/frames/WindowPlacement.h"
#include "documents/DicomDoc.h"
#include "documents/StudyListContainer.h"
#include "platform/Display.h"
#include "platform/MessageQueue.h"
#include "platform/Window.h"

namespace folder {

namespace {
constexpr DWORD kRightClickMs = 500;
constexpr int kRightClickPixels = 8;
}  // namespace

CPatientFolderSite::~CPatientFolderSite() { End(); }

void CPatientFolderSite::RunThread(const std::function<void(HWND)>& ready) {
    auto frame = std::make_unique<CPatientFolderFrame>(*this, m_setup.metrics ? m_setup.metrics() : nullptr,
                                                       m_setup.makePage);
    // Where the reader left the frame, while a monitor still shows its top.
    std::optional<RECT> placed;
    if (m_setup.readProfile) {
        std::vector<RECT> work;
        for (const SMonitorInfo& monitor : GetMonitors()) work.push_back(monitor.rcWork);
        placed = StoredFolderRect(m_setup.readProfile(kWindowPosEntry), work);
    }
    if (!frame->Create(placed ? &*placed : nullptr)) {
        ready(nullptr);
        return;
    }
    {
        std::lock_guard lock(m_lock);
        m_frame = frame.get();
    }
    ready(frame->GetSafeHwnd());
    const HWND root = frame->GetSafeHwnd();
    // A right click (released near its press, soon) over the folder asks the
    // main thread for the folder's context toolbar; a drag is no click.
    POINT press{};
    DWORD pressTick = 0;
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0) > 0) {
        if ((msg.message == WM_RBUTTONDOWN || msg.message == WM_RBUTTONUP) && msg.hwnd &&
            GetAncestor(msg.hwnd, GA_ROOT) == root) {
            if (msg.message == WM_RBUTTONDOWN) {
                press = msg.pt;
                pressTick = GetTickCount();
            } else if (GetTickCount() - pressTick < kRightClickMs && std::abs(msg.pt.x - press.x) < kRightClickPixels &&
                       std::abs(msg.pt.y - press.y) < kRightClickPixels && m_setup.post && m_setup.showContextMenu) {
                const HWND window = msg.hwnd;
                m_setup.post([this, window] { m_setup.showContextMenu(window); });
            }
        }
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    {
        std::lock_guard lock(m_lock);
        m_frame = nullptr;
    }
    frame.reset();
}

bool CPatientFolderSite::End() {
    CPatientFolderFrame* frame = Frame();
    if (!frame || !frame->GetSafeHwnd()) return false;
    // The frame's normal rectangle, whether it is shown, hidden or minimised
    // now, is where it comes back at the next start.
    WINDOWPLACEMENT placement;
    if (m_setup.writeProfile && GetWindowPlacement(frame->GetSafeHwnd(), &placement)) {
        placement.flags = 0;
        m_setup.writeProfile(kWindowPosEntry, FormatWindowPlacement(placement));
        m_setup.writeProfile("FrameVer", kFrameVersion);
    }
    // The frame removes its panels, ends its loop and goes, on its thread.
    SendMessage(frame->GetSafeHwnd(), kMsgDestroyFrame, 0, 0);
    return true;
}

CPatientFolderFrame* CPatientFolderSite::Frame() const {
    std::lock_guard lock(m_lock);
    return m_frame;
}

void* CPatientFolderSite::PanelFor(CDicomDoc* document, const std::string& key) {
    CPatientFolderFrame* frame = Frame();
    if (!frame || key.empty() || !m_setup.server) return nullptr;
    // The tab's label: the patient's name of the record the key names (the
    // caller holds the list's lock).
    std::string label;
    if (document)
        if (const SStudyListStudyData* record = document->StudyList().FindByPrimaryKey(key))
            label = record->patientName;
    std::string selected;
    {
        std::lock_guard lock(m_lock);
        m_labels[key] = label;
        selected = m_selected;
    }
    if (document) document->StudyList().SetFolderPanels(this);
    bool created = false;
    CPatientFolderPanel* panel = frame->FindOrAddPanel(key, m_setup.server(), &created);
    // A new patient's page marks the study selected before it existed, when
    // that study is this patient's.
    if (created && document && !selected.empty()) {
        CStudyListContainer::SPosition at;
        const CStudyListContainer& list = document->StudyList();
        if ((list.FindByPrimaryKey(selected, &at) || list.FindBySecondaryKey(selected, &at)) && at.group &&
            !at.group->records.empty() && at.group->records.front()->key == key)
            frame->SelectStudy(panel, selected);
    }
    return panel;
}

void CPatientFolderSite::Layout() {
    CPatientFolderFrame* frame = Frame();
    if (!frame) return;
    // A patient's name may have come since the panel was made (the archive's
    // study data): the tab's label is the name of the record heading its group.
    if (CDicomDoc* document = m_setup.document ? m_setup.document() : nullptr) {
        std::map<std::string, std::string> names;
        {
            CStudyListContainer& list = document->StudyList();
            std::shared_lock lock(list.Lock());
            for (CStudyListContainer::SEntry& entry : list.Entries())
                if (entry.folderPanel && !entry.records.empty())
                    names[entry.records.front()->key] = entry.records.front()->patientName;
        }
        std::lock_guard lock(m_lock);
        for (auto& [key, name] : names) m_labels[key] = name;
    }
    frame->RequestLayout(false);
}

void CPatientFolderSite::RemovePanel(void* panel) {
    if (CPatientFolderFrame* frame = Frame()) frame->RemovePanel(panel);
}

std::string CPatientFolderSite::PanelStudyKey(void* panel) {
    CPatientFolderFrame* frame = Frame();
    return frame ? frame->PanelKey(panel) : std::string();
}

void CPatientFolderSite::SetPanelStudyKey(void* panel, const std::string& key) {
    CPatientFolderFrame* frame = Frame();
    if (!frame || !m_setup.server) return;
    // The label of the new head's record (the caller holds the list's lock).
    if (CDicomDoc* document = m_setup.document ? m_setup.document() : nullptr)
        if (const SStudyListStudyData* record = document->StudyList().FindByPrimaryKey(key)) {
            std::lock_guard lock(m_lock);
            m_labels[key] = record->patientName;
        }
    frame->RenamePanel(panel, key, m_setup.server());
}

void CPatientFolderSite::CallPage(void* panel, const std::string& function, const std::string& argument) {
    if (CPatientFolderFrame* frame = Frame()) frame->CallPageFunction(panel, function, argument);
}

void CPatientFolderSite::SelectStudy(const std::string& studyKey) {
    {
        std::lock_guard lock(m_lock);
        m_selected = studyKey;
    }
    CPatientFolderFrame* frame = Frame();
    if (!frame) return;
    void* panel = nullptr;
    if (CDicomDoc* document = m_setup.document ? m_setup.document() : nullptr; document && !studyKey.empty()) {
        CStudyListContainer& list = document->StudyList();
        std::shared_lock lock(list.Lock());
        CStudyListContainer::SPosition at;
        if (list.FindByPrimaryKey(studyKey, &at) || list.FindBySecondaryKey(studyKey, &at))
            if (at.group) panel = at.group->folderPanel;
    }
    frame->SelectStudy(panel, studyKey);
}

std::string CPatientFolderSite::StudyLabel(const std::string& key) {
    std::lock_guard lock(m_lock);
    const auto found = m_labels.find(key);
    return found == m_labels.end() ? std::string() : found->second;
}

bool CPatientFolderSite::UpdatePatientFolder(void* panel) {
    if (!m_setup.post) return false;
    // The document is the main thread's: it gives the page its lists there,
    // or, without a document, the folder is laid out.
    m_setup.post([this, panel] {
        CPatientFolderFrame* frame = Frame();
        if (!frame || !frame->HasPanel(panel)) return;
        if (CDicomDoc* document = m_setup.document ? m_setup.document() : nullptr)
            document->UpdatePatientFolder(panel);
        else
            frame->RequestLayout(false);
    });
    return true;
}

void CPatientFolderSite::AppendStudy(const std::string& study) {
    if (!m_setup.post || !m_setup.appendStudy) return;
    m_setup.post([this, study] { m_setup.appendStudy(study); });
}

void CPatientFolderSite::FolderMoved() {
    if (!m_setup.post || !m_setup.metricsFor) return;
    // The monitors are the main thread's: the look-up runs there, and the
    // frame takes the answer on its own thread.
    m_setup.post([this] {
        CPatientFolderFrame* frame = Frame();
        if (frame && frame->GetSafeHwnd()) frame->UseMetrics(m_setup.metricsFor(frame->GetSafeHwnd()));
    });
}

}  // namespace folder
