/*
 * Supplies the application's spine label manager and each document's label registry with callbacks
 * into the panels, the frame and the open document. Install sets both factories and then hands the
 * label sets to the manager; Uninstall takes the factories back and drops the manager. In between,
 * the event methods fetch manager and registry anew at each call and do nothing where one is null.
 * The label sets live in two places, the application and the manager, and TakeSets writes both.
 */
#include "app/program/ProgramSpineLabels.h"

#include "app/program/ViewportHosts.h"
#include "app/shell/QVApp.h"
#include "dicom/DcvStudy.h"
#include "documents/DicomDoc.h"
#include "overlays/SpineLabelManager.h"
#include "overlays/SpineLabels.h"
#include "platform/Display.h"
#include "viewport/ImagePanel.h"
#include "viewport/SpineLabelRegistry.h"

CProgramSpineLabels::CProgramSpineLabels(CQVApp& app, CProgramPanelHost& panels, std::function<CDicomDoc*()> document)
    : m_app(app), m_panels(panels), m_document(std::move(document)) {}

// The factories and the manager's services capture this object, so they must not stay behind when
// it goes.
CProgramSpineLabels::~CProgramSpineLabels() { Uninstall(); }

void CProgramSpineLabels::Install() {
    // Shared by the manager and the registries. A panel without a window counts as no image, as it
    // also does in ActiveSetName.
    auto activeImage = [this]() -> const CDcvImage* {
        CImagePanel* panel = m_panels.GetActivePanel();
        return panel != nullptr && panel->GetSafeHwnd() != nullptr ? panel->GetCurrentImage() : nullptr;
    };
    m_app.SetSpineManagerFactory([this, activeImage] {
        CSpineManager::SServices services;
        services.activeImage = activeImage;
        services.studyDescriptions = [this] {
            std::vector<std::string> descriptions;
            // Null from the visitor keeps the walk going, so the descriptions of all studies are
            // gathered. Without a document the list is empty.
            if (CDicomDoc* document = m_document ? m_document() : nullptr)
                document->StudyList().ForEachStudyUntil([&descriptions](CDcvStudy* study) -> CDcvStudy* {
                    descriptions.push_back(study->GetStudyDescription());
                    return nullptr;
                });
            return descriptions;
        };
        // The point is not used: the metrics are those of the frame's window, and null when
        // metricsOf is not set.
        services.metricsAt = [this](POINT) -> IToolbarMetrics* {
            HWND owner = frame ? frame() : nullptr;
            return metricsOf ? metricsOf(owner) : nullptr;
        };
        services.workAreaAt = [](POINT at) {
            SMonitorInfo info{};
            // A point off every monitor takes the nearest one. If its data cannot be read, a
            // square of 65536 by 65536 from the origin stands in, so that the caller still gets a
            // rectangle with room in it.
            if (GetMonitorInfo(MonitorFromPoint(at, MONITOR_DEFAULTTONEAREST), &info)) return info.rcWork;
            return RECT{0, 0, 1 << 16, 1 << 16};
        };
        services.parentFrame = [this] { return frame ? frame() : nullptr; };
        services.removeAllLabels = [this] {
            if (ISpineLabelRegistry* labels = Labels()) labels->RemoveAll(true);
        };
        return std::unique_ptr<ISpineManager>(std::make_unique<CSpineManager>(std::move(services)));
    });
    SetSpineLabelRegistryFactory([this, activeImage] {
        CSpnLabels::SServices services;
        services.panels = [this] { return m_panels.activePagePanels ? m_panels.activePagePanels() : std::vector<CImagePanel*>{}; };
        services.activeImage = activeImage;
        // Looked up at each use and not kept, because Uninstall can drop the manager while a
        // document's registry still exists.
        services.manager = [this] { return Manager(); };
        return std::unique_ptr<ISpineLabelRegistry>(std::make_unique<CSpnLabels>(std::move(services)));
    });
    // The profile may have been read before the factory stood.
    if (ISpineManager* manager = Manager()) {
        manager->SetSets(m_app.SpineLabelSets());
        manager->SetPlaneMask(m_app.SpinePlaneMask());
    }
}

void CProgramSpineLabels::Uninstall() {
    // The factories go first and the manager last: while its factory stood, a dropped manager
    // could be made again with services that point at this object.
    SetSpineLabelRegistryFactory(nullptr);
    m_app.SetSpineManagerFactory(nullptr);
    m_app.DropSpineManager();
}

ISpineManager* CProgramSpineLabels::Manager() { return m_app.SpineManager(); }

ISpineLabelRegistry* CProgramSpineLabels::Labels() {
    CDicomDoc* document = m_document ? m_document() : nullptr;
    return document != nullptr ? document->SpineLabels() : nullptr;
}

void CProgramSpineLabels::ShowTool(POINT screen) {
    if (ISpineManager* manager = Manager()) manager->ShowWindowAt(screen);
}

void CProgramSpineLabels::OnModeChanged(bool on) {
    ISpineManager* manager = Manager();
    if (manager == nullptr) return;
    // Leaving the mode only hides the window; the labels and the manager stay.
    if (on) manager->SelectSetForActiveImage();
    else manager->HideWindow();
}

void CProgramSpineLabels::OnActivePanelChanged() {
    // With the window hidden nothing is chosen here; entering the mode makes the choice for the
    // image that is active then.
    if (ISpineManager* manager = Manager(); manager != nullptr && manager->IsWindowShown())
        manager->SelectSetForActiveImage();
}

// The two halves are independent: without an open document there are no labels to remove, but the
// manager still starts its labelling afresh.
void CProgramSpineLabels::ResetSpineLabels() {
    if (ISpineLabelRegistry* labels = Labels()) labels->RemoveAll(true);
    if (ISpineManager* manager = Manager()) manager->ResetLabelling();
}

std::string CProgramSpineLabels::ActiveSetName() {
    CImagePanel* panel = m_panels.GetActivePanel();
    const CDcvImage* image = panel != nullptr && panel->GetSafeHwnd() != nullptr ? panel->GetCurrentImage() : nullptr;
    // The manager's sets come first, and the application's serve when there is no manager.
    const SpineLabelSetList& sets = Manager() ? Manager()->GetSets() : m_app.SpineLabelSets();
    // The image's group is asked before its study, so a match on the group wins even if the study
    // would pick another set. Without an image both searches are skipped and the default name is
    // returned.
    const SSpineLabelSet* set = image != nullptr ? FindSpineLabelSetForGroup(sets, *image) : nullptr;
    if (set == nullptr && image != nullptr) set = FindSpineLabelSetForStudy(sets, *image);
    // No keyword fits: the labelling uses the default set.
    return set != nullptr ? set->name : std::string(kDefaultSpineSetName);
}

void CProgramSpineLabels::TakeSets(const SpineLabelSetList& sets) {
    // The application's copy is written even without a manager, because Install reads the sets
    // from there.
    m_app.SpineLabelSets() = sets;
    // An empty list has no first set to ask, so the application's present plane mask is used.
    const int planes = sets.empty() ? m_app.SpinePlaneMask() : sets.front().PlaneMask();
    if (ISpineManager* manager = Manager()) {
        manager->SetSets(sets);
        manager->SetPlaneMask(planes);
    }
}
