#pragma once
// The program's side of spine labelling: it installs the factories of the
// one labelling manager (made by the application, given the profile's
// sets) and of each document's spine label groups, and joins them to the
// panels, the interaction mode and the annotations: a right click in spine
// labelling mode shows the "Spine tool" near the pointer, entering the mode
// chooses the label set of the active image, leaving it hides the window,
// and "Reset spine label" removes the current document's labels and starts
// the labelling afresh. User-interface thread.
#include <functional>
#include <string>

#include "annotations/AnnotationHost.h"
#include "platform/Types.h"
#include "settings/SpineLabelSets.h"

class CDicomDoc;
class CProgramPanelHost;
class CQVApp;
class ISpineLabelRegistry;
class ISpineManager;
class IToolbarMetrics;

class CProgramSpineLabels final : public ISpineLabelReset {
public:
    CProgramSpineLabels(CQVApp& app, CProgramPanelHost& panels, std::function<CDicomDoc*()> document);
    ~CProgramSpineLabels();
    CProgramSpineLabels(const CProgramSpineLabels&) = delete;
    CProgramSpineLabels& operator=(const CProgramSpineLabels&) = delete;

    // The frame the window belongs to and the metrics of a monitor's frame.
    std::function<HWND()> frame;
    std::function<IToolbarMetrics*(HWND)> metricsOf;

    void Install();
    void Uninstall();

    ISpineManager* Manager();
    ISpineLabelRegistry* Labels();
    void ShowTool(POINT screen);
    void OnModeChanged(bool on);
    void OnActivePanelChanged();

    void ResetSpineLabels() override;

    // The name of the set the active image's texts pick (the default set's
    // when none does).
    std::string ActiveSetName();
    // The options sheet's sets replace the manager's and the application's;
    // the first set's planes become the plane mask.
    void TakeSets(const SpineLabelSetList& sets);

private:
    CQVApp& m_app;
    CProgramPanelHost& m_panels;
    std::function<CDicomDoc*()> m_document;
};
