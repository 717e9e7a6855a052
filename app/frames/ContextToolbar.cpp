/*
 * Tells a right click from a right drag, and opens the context pop-up at the cursor.
 * NoteRightPress has to run at the press, because IsRightClick measures the release against the
 * point and tick it stored. ShowAtCursor uses neither: it reads the cursor itself, creates the
 * container, has the rows builder fill it and only then shows it.
 */
#include "app/frames/ContextToolbar.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "commands/CommandItems.h"
#include "commands/CommandManager.h"
#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "platform/WindowObject.h"
#include "widgets/ContextToolbarContainer.h"
#include "widgets/Menu.h"
#include "widgets/ToolbarMetrics.h"

namespace {

// Inside a context toolbar or a menu body already.
bool InsidePopup(HWND view) {
    for (HWND at = view; at; at = GetParent(at)) {
        CWindowObject* object = CWindowObject::FromHandle(at);
        if (dynamic_cast<CTQContextToolbarContainer*>(object) || dynamic_cast<CTQMenuBody*>(object)) return true;
    }
    return false;
}

}  // namespace

void CContextToolbars::NoteRightPress(POINT screen) {
    m_press = screen;
    m_pressTick = GetTickCount();
}

bool CContextToolbars::IsRightClick(POINT release, const IToolbarMetrics& metrics) const {
    constexpr DWORD kClickMs = 500;
    // At least one pixel: the comparisons below are strict, so a threshold of 0 would refuse even
    // a release on the very spot of the press.
    const int threshold = std::max(1, metrics.Scale(0.25f));
    // The unsigned difference survives a wrap of the tick count: a press at 0xFFFFFFF0 and a
    // release at 0x10 are 32 ms apart.
    return GetTickCount() - m_pressTick < kClickMs && std::abs(release.x - m_press.x) < threshold &&
           std::abs(release.y - m_press.y) < threshold;
}

bool CContextToolbars::ShowAtCursor(CCommandManager* manager, const IToolbarMetrics* metrics, HWND view,
                                    int32_t definitionId, int32_t popupDefinitionId) {
    if (!manager || !metrics || !view || !IsWindow(view) || InsidePopup(view)) return false;
    IToolbarRowsBuilder* rows = GetToolbarRowsBuilder();
    if (!rows || !manager->FindDefinition(definitionId)) return false;
    POINT cursor{};
    GetCursorPos(&cursor);
    // The pop-up menu lists the groups of its definition, each a submenu
    // (a menu body takes ids below 1 for separators).
    std::vector<int32_t> menu;
    if (const SToolbarContainer* popup = manager->FindDefinition(popupDefinitionId))
        for (const SContainerData& entry : popup->m_entries)
            if (entry.groupId > 0 && manager->FindItemGroup(entry.groupId)) menu.push_back(entry.groupId);
    // It deletes itself when it closes.
    auto* container = new CTQContextToolbarContainer(&m_tipping, const_cast<IToolbarMetrics*>(metrics));
    // A container that was never created can't close and so can't delete itself; this path has to
    // do it.
    if (!container->Create(view, cursor, menu.empty() ? nullptr : &menu)) {
        delete container;
        return false;
    }
    rows->BuildToolbarRows(definitionId, *container);
    container->ShowAt();
    return true;
}
