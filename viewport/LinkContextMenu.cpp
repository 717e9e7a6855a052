/*
 * Builds the pop-up over a tile's smart-link icon and carries out the picked entry. Open creates
 * the object and Show fills the pop-up with commands that call back into OnCommand with their
 * entry number. OnCommand acts on the tile's panel and retires the menu, while a pop-up that ends
 * outside a running command comes in through OnSmartReleased. Both ways meet in Schedule, which
 * hands the menu over for its later deletion.
 */
#include "viewport/LinkContextMenu.h"

#include <algorithm>

#include "commands/Command.h"
#include "commands/PopupCommandItems.h"
#include "platform/MessageQueue.h"
#include "viewport/ImagePanel.h"
#include "viewport/ImagePanelHost.h"
#include "viewport/SmartLink.h"
#include "viewport/TileHost.h"
#include "viewport/TileImg.h"
#include "viewport/TilePopupLife.h"
#include "viewport/TileView.h"
#include "widgets/Menu.h"
#include "widgets/Popup.h"

namespace {

using MenuLife = CTilePopupLife<CLinkContextMenu>;

}  // namespace

CLinkContextMenu::CLinkContextMenu(IToolbarMetrics* metrics) : m_metrics(metrics) { MenuLife::Add(this); }

// The commands go last, after the pop-up that was built with them has been closed; their callbacks
// hold a pointer to this menu.
CLinkContextMenu::~CLinkContextMenu() {
    MenuLife::Remove(this);
    m_tile.Set(nullptr);
    MenuLife::CloseQuietly(m_window);
    m_commands.clear();
}

std::vector<CLinkContextMenu*> CLinkContextMenu::LiveMenus() { return MenuLife::Live(); }

void CLinkContextMenu::DeleteRetired() { MenuLife::DeleteRetired(); }

CLinkContextMenu* CLinkContextMenu::Open(CTileImg& tile, HWND view, POINT screen, IToolbarMetrics* metrics) {
    if (metrics == nullptr || view == nullptr) return nullptr;
    auto* menu = new CLinkContextMenu(metrics);
    // Each failure in Show comes before m_window takes the pop-up, and Show deletes a pop-up that
    // could not be tracked, so the menu can be deleted here directly.
    if (!menu->Show(tile, view, screen)) {
        delete menu;
        return nullptr;
    }
    return menu;
}

bool CLinkContextMenu::Show(CTileImg& tile, HWND view, POINT screen) {
    if (!m_tile.Set(&tile)) return false;
    CImagePanel* panel = tile.GetPanel();
    if (panel == nullptr) return false;
    auto* popup = new CTQPopUpWindow(kBodyContext, m_metrics);
    // The anchor is an empty rectangle: a click at (300, 200) gives left = right = 300 and top =
    // bottom = 200.
    if (!popup->TrackAtPoint(view, RECT{screen.x, screen.y, screen.x, screen.y})) {
        delete popup;
        return false;
    }
    // From here on the end of the pop-up is reported to OnSmartReleased, which tells it from the
    // tile by comparing with &m_window.
    m_window.Set(popup);
    ISmartLink* link = panel->GetSmartLink();
    const bool mirror = panel->m_nMirrorLink != 0;
    const bool glass = link != nullptr && link->IsMagicGlassLink();
    auto entry = [this](const char* name, int number) {
        return new CPopUpEntryCommand(name, [this, number] { OnCommand(number); });
    };
    m_commands.push_back(AddCommandItem(*popup, kMirrorLink, entry("LinkMenuMirrorLink", kMirrorLink), mirror, 1.0f, 1.0f));
    m_commands.push_back(
        AddCommandItem(*popup, kMagicGlassLink, entry("LinkMenuMagicGlassLink", kMagicGlassLink), glass, 1.0f, 1.0f));
    m_commands.push_back(AddCommandItemEx(*popup, kRemoveLink, -1, entry("LinkMenuDelete", kRemoveLink), 1.0f, 1.0f));
    popup->AddSeparator();
    m_commands.push_back(AddCommandItemEx(*popup, kClose, -1, entry("LinkMenuCancel", kClose), 1.0f, 1.0f));
    // Closing without a pick ends the menu as "Close" does.
    m_commands.push_back(CreateCommandEntry(*popup, entry("LinkMenuCancel", kClose)));
    popup->ShowNoActivate();
    return true;
}

void CLinkContextMenu::OnCommand(int number) {
    // The first command wins: Retire sets m_retired at the end, so a later one from the same
    // pop-up does nothing.
    if (m_retired) return;
    // While the flag is set, a pop-up that goes away during the step does not schedule the menu;
    // Retire below does that once the step has returned.
    m_inCallback = true;
    CTileImg* tile = m_tile.Get();
    CImagePanel* panel = tile != nullptr ? tile->GetPanel() : nullptr;
    if (panel != nullptr) {
        switch (number) {
            case kMirrorLink: ToggleMirrorLink(*panel); break;
            case kMagicGlassLink: ToggleMagicGlassLink(); break;
            case kRemoveLink: panel->SetSmartLink(nullptr); break;
            default: break;
        }
    }
    m_inCallback = false;
    Retire();
}

void CLinkContextMenu::OnSmartReleased(ISmartReleaser* releaser) {
    // The pop-up ended: the menu has nothing left to show. A pick closes the
    // pop-up before its command comes, so the menu goes from the message
    // loop and the command may still run until then. A tile that went only
    // leaves the entry nothing to reach.
    if (releaser == &m_window && !m_inCallback) Schedule();
}

void CLinkContextMenu::Retire() {
    if (m_retired) return;
    m_retired = true;
    Schedule();
}

void CLinkContextMenu::Schedule() {
    // Both ends can happen for one menu: the pop-up's release schedules it, then the picked
    // command runs and Retire asks again. The flag keeps the second request from handing it over
    // twice.
    if (m_scheduled) return;
    m_scheduled = true;
    MenuLife::Retire(this, m_window.Get());
}

void CLinkContextMenu::ToggleMirrorLink(CImagePanel& panel) {
    ISmartLink* link = panel.GetSmartLink();
    if (link == nullptr) return;
    // The switch comes before the loop, which reads m_nMirrorLink afresh from the members to set
    // their marks.
    panel.SetMirrorLink(panel.m_nMirrorLink != 0 ? 0 : 1);
    // Every member shows whether it mirrors.
    for (CImagePanel* member : link->GetPanels())
        if (member != nullptr) member->m_chSmartLinkMark = member->m_nMirrorLink != 0 ? 'm' : 'n';
    link->Refresh();
    // The glasses over the members take the new mirror state.
    link->ReseatMagnifiers();
    // The Link menu's "Mirror link" shows the active panel's state.
    if (ITileHost* host = GetTileHost()) host->RefreshToolbars();
}

void CLinkContextMenu::ToggleMagicGlassLink() {
    CImagePanel* active = ImagePanelHostOrDefault().GetActivePanel();
    ISmartLink* link = active != nullptr ? active->GetSmartLink() : nullptr;
    if (link == nullptr) return;
    link->SetMagicGlassLink(!link->IsMagicGlassLink());
    link->ReseatMagnifiers();
}
