/*
 * Keeps the linked magnifiers of the image panels together by a shared master pointer: a group is
 * the magnifiers whose Master() returns the same magnifier, and the master returns itself. The
 * panels are searched again at each call, and only the list of masters is stored here, so a change
 * of master has to update both the members and that list.
 */
#include "documents/MagnifierGroups.h"

#include <algorithm>

IMagnifier* CMagnifierGroups::FirstOfGroup(int panel, IMagnifier* master) {
    for (IMagnifier* m : m_panels.Magnifiers(panel))
        if (m && m->Master() == master) return m;
    return nullptr;
}

// The new master takes the old one's place in the list, so the order of the groups stays. It is
// itself a member of the old group, so the loop also makes it its own master.
void CMagnifierGroups::MakeMagnifierMaster(IMagnifier* m) {
    if (!m) return;
    IMagnifier* p = m->Master();
    if (p == m) return;
    auto entry = std::find(m_masters.begin(), m_masters.end(), p);
    for (int i = 0; i < m_panels.PanelCount(); ++i)
        if (IMagnifier* member = FirstOfGroup(i, p)) member->SetMaster(m);
    if (entry != m_masters.end()) *entry = m;
    else m_masters.push_back(m);
}

void CMagnifierGroups::OnMagnifierDestroyed(IMagnifier* m) {
    auto entry = std::find(m_masters.begin(), m_masters.end(), m);
    if (entry == m_masters.end()) return;
    // The first remaining member in panel order becomes its own master, and the later ones follow
    // it. Without a successor the group's entry goes.
    IMagnifier* successor = nullptr;
    for (int i = 0; i < m_panels.PanelCount(); ++i) {
        IMagnifier* member = FirstOfGroup(i, m);
        if (!member || member == m) continue;
        if (!successor) successor = member;
        member->SetMaster(successor);
    }
    if (successor) *entry = successor;
    else m_masters.erase(entry);
}

void CMagnifierGroups::DestroyMagnifier(IMagnifier* m) {
    if (!m) return;
    std::erase(m_masters, m);
    m->Hide();
    m_panels.Delete(m);
}

void CMagnifierGroups::CloseOwnedItems(IMagnifier* master) {
    if (!master) return;
    // Cleared before any deletion, because active->Master() is read here.
    if (active && (active == master || active->Master() == master)) active = nullptr;
    std::erase(m_masters, master);
    for (int i = 0; i < m_panels.PanelCount(); ++i)
        for (IMagnifier* member : m_panels.Magnifiers(i))
            if (member && member != master && member->Master() == master) {
                member->Hide();
                m_panels.Delete(member);
                break;
            }
    master->Hide();
    m_panels.Delete(master);
}

void CMagnifierGroups::CloseAll() {
    while (!m_masters.empty()) CloseOwnedItems(m_masters.front());
}

bool CMagnifierGroups::ResizeMagnifierFamily(double width, double height, IMagnifier* resized) {
    if (!resized) return false;
    IMagnifier* master = resized->Master();
    // ResizeInUnits stands left of the ||, so a member already shown does not keep the later ones
    // from being resized.
    bool shown = false;
    // The one the user sized keeps its size: taking it back from units
    // could cut a pixel off at every step of the drag.
    for (int i = 0; i < m_panels.PanelCount(); ++i)
        if (IMagnifier* member = FirstOfGroup(i, master); member && member != resized)
            shown = member->ResizeInUnits(width, height) || shown;
    if (shown && active) active->ShowAgain();
    return shown;
}

IMagnifier* CMagnifierGroups::SetFactorForPanel(double factor, int panel, ICollaborationOutlet* outlet) {
    if (panel < 0 || panel >= m_panels.PanelCount()) return nullptr;
    for (IMagnifier* m : m_panels.Magnifiers(panel)) {
        if (!m) continue;
        m->SetFactor(LimitMagnifierFactor(factor));
        if (m == active && outlet) outlet->SendMagnifierZoom(active->Factor());
        return m;
    }
    return nullptr;
}

void CMagnifierGroups::SyncGroupMembers(IMagnifier* m) {
    if (!m) return;
    IMagnifier* master = m->Master();
    for (int i = 0; i < m_panels.PanelCount(); ++i) {
        IMagnifier* member = FirstOfGroup(i, master);
        // Outside the panel's client area; the master's zoom comes with it.
        if (member && member != m) member->Place(-100, -100, master);
    }
}
