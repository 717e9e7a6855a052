#pragma once
// The groups of linked magnifiers: when a magnifier is placed, the other
// image panels get a member of its group that follows the group's master.
// The application keeps one master per group; panels hold at most one member
// of each group. Magnifier windows belong to the viewport; here they are seen
// through IMagnifier.

#include "viewport/CollaborationOutlet.h"
#include "viewport/Magnifier.h"

#include <vector>

// The image panels as lists of their magnifiers (in panel order).
class IMagnifierPanels {
public:
    virtual ~IMagnifierPanels() = default;
    virtual int PanelCount() = 0;
    virtual std::vector<IMagnifier*> Magnifiers(int panel) = 0;
    // Takes the magnifier out of its panel and deletes it.
    virtual void Delete(IMagnifier* magnifier) = 0;
};

class CMagnifierGroups {
public:
    explicit CMagnifierGroups(IMagnifierPanels& panels) : m_panels(panels) {}

    void AddGroup(IMagnifier* master) { m_masters.push_back(master); }
    const std::vector<IMagnifier*>& Masters() const { return m_masters; }
    IMagnifier* active = nullptr;

    void MakeMagnifierMaster(IMagnifier* magnifier);
    void OnMagnifierDestroyed(IMagnifier* magnifier);
    void DestroyMagnifier(IMagnifier* magnifier);
    void CloseOwnedItems(IMagnifier* master);
    void CloseAll();
    void SyncGroupMembers(IMagnifier* magnifier);
    // The user resized `resized` to a size in units (its size divided by its
    // unit): every other member of its family over a panel takes that size
    // in its own unit, so that all show the same image area; when one of
    // them is shown, the active magnifier is shown again. True when one is
    // shown.
    bool ResizeMagnifierFamily(double width, double height, IMagnifier* resized);

    // A magnification factor set for a panel (by the options' field or a
    // peer, after it set the active magnifier's): the panel's first
    // magnifier takes it, limited by LimitMagnifierFactor; when that one is
    // the active magnifier, the outlet (when a shared reading runs) sends the
    // active magnifier's factor to the peers. The magnifier that took it, or null.
    IMagnifier* SetFactorForPanel(double factor, int panel, ICollaborationOutlet* outlet);

private:
    // The first magnifier of the panel whose master is `master`.
    IMagnifier* FirstOfGroup(int panel, IMagnifier* master);

    IMagnifierPanels& m_panels;
    std::vector<IMagnifier*> m_masters;
};
