#pragma once
// The patient folder in the running viewer: the folder's thread body (its
// frame, made and run on that thread), the open document's calls into the
// folder (a panel per patient, layouts, the document's page calls), the
// selection of the main frames' study, and what the folder's pages ask of
// the viewer (their labels, their study lists, "appendStudy").
//
// Main-thread work that the folder thread asks for (a completed page's
// study lists, an append) is posted back to the main thread; the folder
// thread never reads the document.
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "app/frames/FrameHooks.h"
#include "app/frames/PanelFrames.h"
#include "documents/StudyListContainer.h"
#include "reports/web/PatientFolder.h"

class CDicomDoc;

namespace folder {

struct SFolderSiteSetup {
    // The signed-in archive and the view session.
    std::function<SFolderServer()> server;
    // The open document (main thread; null: none).
    std::function<CDicomDoc*()> document;
    // Runs `work` on the main thread later.
    std::function<void(std::function<void()> work)> post;
    // window.external.appendStudy on the main thread: true when taken.
    std::function<bool(const std::string& study)> appendStudy;
    std::function<std::string()> viewerVersion;
    // The metrics the folder's frame sizes itself by.
    std::function<IToolbarMetrics*()> metrics;
    // The toolbar metrics of the monitor that holds a window (main thread).
    std::function<IToolbarMetrics*(HWND window)> metricsFor;
    // The folder's context toolbar over one of its windows (main thread).
    std::function<void(HWND window)> showContextMenu;
    // Makes the pages (null: the web views of the panels).
    FFolderPageMaker makePage;
    // The application's profile, section "PatientFolder": an entry's text
    // (empty when none) and its writing. The frame's placement is read when
    // the frame is made and written when it ends.
    std::function<std::string(const std::string& entry)> readProfile;
    std::function<void(const std::string& entry, const std::string& text)> writeProfile;
};

class CPatientFolderSite final : public IPatientFolderHost, public IPatientFolderPages, public IPatientFolderPanels {
public:
    explicit CPatientFolderSite(SFolderSiteSetup setup) : m_setup(std::move(setup)) {}
    ~CPatientFolderSite() override;
    CPatientFolderSite(const CPatientFolderSite&) = delete;
    CPatientFolderSite& operator=(const CPatientFolderSite&) = delete;

    // ---- the folder thread
    // Makes the frame, hands its window to `ready` (null when it could not
    // be made) and runs the thread's loop until the frame ends.
    void RunThread(const std::function<void(HWND)>& ready);
    // From the main thread: the frame's placement is kept ("WindowPos",
    // "FrameVer") and the frame ends on its thread (sent); true when there
    // was one.
    bool End();
    // The frame while its thread runs (null otherwise).
    CPatientFolderFrame* Frame() const;

    // ---- the document's calls (main thread)
    // The panel of a patient's folder key; the caller holds the study list's
    // lock. The document's list then tells the folder when the panel's group
    // goes (a closed document takes every panel with it) or is renamed.
    void* PanelFor(CDicomDoc* document, const std::string& key);
    // The tabs take the patients' names the document knows now, and the
    // folder is laid out.
    void Layout();
    void CallPage(void* panel, const std::string& function, const std::string& argument);

    // IPatientFolderPages (main thread)
    void SelectStudy(const std::string& studyKey) override;
    IFrameToolbars* Toolbars() override { return &m_toolbars; }

    // IPatientFolderPanels (main thread, the study list's lock held)
    void RemovePanel(void* panel) override;
    std::string PanelStudyKey(void* panel) override;
    void SetPanelStudyKey(void* panel, const std::string& key) override;

    // IPatientFolderHost (folder thread)
    std::string StudyLabel(const std::string& key) override;
    bool UpdatePatientFolder(void* panel) override;
    void AppendStudy(const std::string& study) override;
    void FolderMoved() override;
    std::string ViewerVersion() override { return m_setup.viewerVersion ? m_setup.viewerVersion() : std::string(); }

private:
    // The frame's toolbars as the main thread's layout reloads reach them:
    // the work is done on the folder thread while the caller waits.
    class CFolderToolbars final : public IFrameToolbars {
    public:
        explicit CFolderToolbars(CPatientFolderSite& site) : m_site(site) {}
        RECT Layout(const RECT& area) override { return area; }
        void Redraw() override { Do(EToolbarWork::kRedraw); }
        void Unload() override { Do(EToolbarWork::kUnload); }
        void Reload() override { Do(EToolbarWork::kReload); }
        void RefreshStates() override { Do(EToolbarWork::kRefresh); }

    private:
        void Do(EToolbarWork work) {
            if (CPatientFolderFrame* frame = m_site.Frame()) frame->ToolbarWork(work);
        }
        CPatientFolderSite& m_site;
    };

    SFolderSiteSetup m_setup;
    CFolderToolbars m_toolbars{*this};
    mutable std::mutex m_lock;
    CPatientFolderFrame* m_frame = nullptr;   // under m_lock
    std::map<std::string, std::string> m_labels;  // folder key -> tab label, under m_lock
    std::string m_selected;                       // the main frames' study, under m_lock
};

}  // namespace folder
