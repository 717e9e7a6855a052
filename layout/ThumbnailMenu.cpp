#include "layout/ThumbnailMenu.h"

#include "commands/PopupCommandItems.h"
#include "viewport/TilePopupLife.h"
#include "widgets/Menu.h"

namespace {

using MenuLife = CTilePopupLife<CThumbnailMenu>;

}  // namespace

CThumbnailMenu::CThumbnailMenu(IToolbarMetrics* metrics) : m_metrics(metrics) { MenuLife::Add(this); }

CThumbnailMenu::~CThumbnailMenu() {
    MenuLife::Remove(this);
    MenuLife::CloseQuietly(m_window);
    m_commands.clear();
}

std::vector<CThumbnailMenu*> CThumbnailMenu::LiveMenus() { return MenuLife::Live(); }

void CThumbnailMenu::DeleteRetired() { MenuLife::DeleteRetired(); }

CThumbnailMenu* CThumbnailMenu::Open(HWND owner, POINT screen, IToolbarMetrics* metrics,
                                     std::vector<SThumbMenuEntry> entries) {
    if (metrics == nullptr || owner == nullptr || entries.empty()) return nullptr;
    auto* menu = new CThumbnailMenu(metrics);
    menu->m_entries = std::move(entries);
    if (!menu->Show(owner, screen)) {
        delete menu;
        return nullptr;
    }
    return menu;
}

bool CThumbnailMenu::Show(HWND owner, POINT screen) {
    auto* popup = new CTQPopUpWindow(kBodyContext, m_metrics);
    if (!popup->TrackAtPoint(owner, RECT{screen.x, screen.y, screen.x, screen.y})) {
        delete popup;
        return false;
    }
    m_window.Set(popup);
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const SThumbMenuEntry& entry = m_entries[i];
        if (entry.stringId == 0) {
            popup->AddSeparator();
            continue;
        }
        auto* command = new CPopUpEntryCommand(entry.name ? entry.name : "ThumbnailMenuEntry", [this, i] { OnCommand(i); });
        m_commands.push_back(entry.checked >= 0
                                 ? AddCommandItem(*popup, entry.stringId, command, entry.checked != 0, 1.0f, 1.0f)
                                 : AddCommandItemEx(*popup, entry.stringId, -1, command, 1.0f, 1.0f));
    }
    // Closing without a pick ends the menu as "Close" does.
    m_commands.push_back(CreateCommandEntry(*popup, new CPopUpEntryCommand("ThumbnailModifiedImageCancel", [this] {
                                                OnCommand(m_entries.size());
                                            })));
    popup->ShowNoActivate();
    return true;
}

int CThumbnailMenu::IndexOf(int stringId) const {
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].stringId == stringId) return static_cast<int>(i);
    return -1;
}

void CThumbnailMenu::OnCommand(size_t index) {
    if (m_retired) return;
    // The step may open a question with a loop of its own, where the retired
    // menu may go: the menu is retired first, and nothing of it is touched
    // once the step runs.
    std::function<void()> step = index < m_entries.size() ? m_entries[index].step : nullptr;
    Retire();
    if (step) step();
}

void CThumbnailMenu::OnSmartReleased(ISmartReleaser* releaser) {
    // A pick closes the pop-up before its command comes: the menu goes from
    // the message loop, and the command may still run until then.
    if (releaser == &m_window) Schedule();
}

void CThumbnailMenu::Retire() {
    if (m_retired) return;
    m_retired = true;
    Schedule();
}

void CThumbnailMenu::Schedule() {
    if (m_scheduled) return;
    m_scheduled = true;
    MenuLife::Retire(this, m_window.Get());
}
