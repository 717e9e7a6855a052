#pragma once
// The magic glasses the user opened with "MagicGlass": each a magnifier
// window of its own, sized in toolbar units and magnified as the profile
// says, closed by its close button or a double click, or all at once when
// the document closes. A glass over a panel of a magic-glass link has
// followers over the other members; the program keeps every window, and
// the families (masters, the active glass, hand-overs) are kept by
// CMagnifierGroups over the panels' lists of glasses.
#include <functional>
#include <memory>
#include <vector>

#include "documents/MagnifierGroups.h"
#include "platform/Types.h"
#include "viewport/MagnifierWindow.h"

class CImagePanel;
struct SAppOptions;

class CProgramMagnifiers final : private IMagnifierPanels {
public:
    explicit CProgramMagnifiers(SAppOptions& options) : m_options(options), m_groups(*this) {}
    ~CProgramMagnifiers() override;
    CProgramMagnifiers(const CProgramMagnifiers&) = delete;
    CProgramMagnifiers& operator=(const CProgramMagnifiers&) = delete;

    // The unit of the toolbar metrics (pixels) and where the glass opens when
    // the pointer is over no image panel (the master frame's middle).
    std::function<float()> unit;
    // The work area the glass's largest size derives from.
    std::function<RECT()> workArea;
    std::function<bool(POINT&)> fallbackCentre;
    // Queues a step for after the current message (a glass is not deleted
    // inside its own handler).
    std::function<void(std::function<void()>)> post;
    // The image panels whose glasses make up the families.
    std::function<std::vector<CImagePanel*>()> panels;

    // A new glass with its centre on the pointer over an image panel, else
    // on the fallback centre; null when it could not be made.
    CMagnifierWindow* Open(int enhancedRoiId = 0);
    // Every open magnifier shows at `zoom` (the options sheet's change).
    void SetZoomOfAll(double zoom);
    // The same for a session's holder: a member opens it without asking for control.
    CMagnifierWindow* OpenGlass(int enhancedRoiId = 0);
    // The active glass (the family's master that took the input last), else none.
    CMagnifierWindow* ActiveWindow() {
        return dynamic_cast<CMagnifierWindow*>(m_groups.active);
    }
    void CloseAll();
    const std::vector<std::unique_ptr<CMagnifierWindow>>& Windows() const { return m_windows; }
    CMagnifierGroups& Groups() { return m_groups; }

    // What the panels ask of the families (through the panel host).
    IMagnifier* CreateFollower(IMagnifier& master);
    void DestroyMagnifier(IMagnifier& magnifier);
    void MakeMaster(IMagnifier& magnifier) { m_groups.MakeMagnifierMaster(&magnifier); }
    void SyncFamily(IMagnifier& magnifier) {
        if (!m_closing) m_groups.SyncGroupMembers(&magnifier);
    }
    void CloseFamily(IMagnifier& master);
    void Destroyed(IMagnifier& magnifier);
    void SetActive(IMagnifier& magnifier);
    void ResizeFamily(double width, double height, IMagnifier& resized) {
        if (!m_closing) m_groups.ResizeMagnifierFamily(width, height, &resized);
    }
    // The magnification field of the options and a peer's zoom, each after
    // it set the active glass's factor: the panel's first glass takes the
    // factor (1 ... 20) and, when it is the active one, the peers are told.
    IMagnifier* SetFactorForPanel(double factor, CImagePanel* panel);
    // New glasses open at the size in units the user last gave one.
    void SaveSize(double width, double height);
    // Mode 1, the enhanced copy, at "Settings/EnhancedROIZoomFactor".
    bool EnhancedZoom(int id, double& zoom) const;
    // "SetEnhancedROI": the active glass (a new one when there is none)
    // shown in its enhanced mode, or hidden; 0 off, 1 on, else toggles.
    void SwitchEnhanced(int argument);
    // Whether a glass shows in the enhanced mode.
    bool EnhancedShown() const;

private:
    // --- IMagnifierPanels ---
    int PanelCount() override;
    std::vector<IMagnifier*> Magnifiers(int panel) override;
    void Delete(IMagnifier* magnifier) override;

    std::unique_ptr<CMagnifierWindow> MakeWindow(SIZE size, double zoom);
    void Forget(CMagnifierWindow* window);
    SAppOptions& m_options;
    CMagnifierGroups m_groups;
    std::vector<std::unique_ptr<CMagnifierWindow>> m_windows;
    std::vector<CImagePanel*> m_panelsSeen;  // of the last PanelCount
    bool m_closing = false;
};
