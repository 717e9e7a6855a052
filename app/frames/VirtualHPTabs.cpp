/*
 * Keeps a row of tabs and a grid collection's screens in step, in both directions. What the user
 * does to a tab arrives as a tab callback, which changes the collection; what changes in the
 * collection arrives through two bound inputs, which SyncList and SelectActive carry over to the
 * tabs. Both directions meet in m_records, which pairs a screen with its tab, and in m_mute, which
 * marks tab changes made by this code so that their callbacks are not taken for the user's. Before
 * Create has set m_collection, the callbacks change nothing.
 */
#include "app/frames/VirtualHPTabs.h"

#include <algorithm>

#include "layout/GridCollection.h"
#include "layout/GridPage.h"
#include "layout/VirtualHP.h"
#include "widgets/ToolbarMetrics.h"

// The members are destroyed only after this body, so the inputs are unbound and the tabs'
// callbacks cleared here; otherwise the tab control's own teardown could still call back into a
// half-destroyed object.
CVritualHPManager::~CVritualHPManager() {
    m_strip.reset();
    m_active.Unbind();
    m_list.Unbind();
    m_mute = true;
    for (SRecord& r : m_records)
        if (r.tab) r.tab->callback = nullptr;
    if (m_plus) m_plus->callback = nullptr;
}

bool CVritualHPManager::Create(HWND parent, const RECT& rect, const IToolbarMetrics* metrics,
                               CGridCollection& collection, int frames, int ownMonitor) {
    m_collection = &collection;
    m_rect = rect;
    // The page strip is optional: if it cannot be created, m_strip stays null and the tabs take
    // the whole width. It is made before the tabs because TabsRect subtracts its width.
    auto strip = std::make_unique<CMonitorManager>();
    if (strip->Create(parent, rect.right, rect.top, frames, ownMonitor, metrics, 0.75f, collection, this))
        m_strip = std::move(strip);
    if (!m_tabs.Create(TabsRect(), parent)) return false;
    ApplyColors(metrics);
    // Muted, because a selection callback for the "+" tab would add a screen.
    m_mute = true;
    m_plus = m_tabs.AddTab(-1, kPlusTabId, "+", this, false, false);
    m_mute = false;
    m_active.Bind(&collection.ActiveVirtualHP());
    m_list.Bind(&collection.LayoutSerial());
    // Called outright, so the first fill does not depend on a notification from the two bindings.
    SyncList();
    return true;
}

RECT CVritualHPManager::TabsRect() const {
    RECT r = m_rect;
    // Never inverted: with left 0, right 100 and a strip 150 wide, right becomes 0 rather than
    // -50.
    if (m_strip) r.right = std::max(r.left, r.right - m_strip->StripWidth());
    return r;
}

void CVritualHPManager::Reposition(const RECT& rect) {
    m_rect = rect;
    if (m_strip) m_strip->Reposition(rect.right, rect.top);
    if (!m_tabs.GetSafeHwnd()) return;
    const RECT r = TabsRect();
    MoveWindow(m_tabs.GetSafeHwnd(), r.left, r.top, r.Width(), r.Height(), TRUE);
    m_tabs.Redraw();
}

// The outer rectangle is the same, but TabsRect reads the strip's new width, so the tabs give or
// take the difference.
void CVritualHPManager::OnStripWidthChanged() { Reposition(m_rect); }

void CVritualHPManager::OnRemovePage(int page) {
    CVirtualHP* active = m_collection ? m_collection->GetActiveVirtualHPObject() : nullptr;
    if (active && page >= 0 && page < active->GetPageCount()) active->RemovePage(page, false);
}

void CVritualHPManager::ApplyColors(const IToolbarMetrics* metrics) {
    if (!metrics) return;
    const COLORREF t = KitColorRef(*metrics, kToolbarTextColor), l = KitColorRef(*metrics, kToolbarBackgroundLightColor),
                   d = KitColorRef(*metrics, kToolbarBackgroundDarkColor), h = KitColorRef(*metrics, kToolbarHotColor);
    // Weighted mean of each channel. The two weights must add up to div, or the result could leave
    // 0-255: 200 and 40 at 218 and 38 of 256 give 45120 / 256 = 176.
    auto mix = [](COLORREF a, int wa, COLORREF b, int wb, int div) {
        return gfx::Color(static_cast<BYTE>((GetRValue(a) * wa + GetRValue(b) * wb) / div),
                          static_cast<BYTE>((GetGValue(a) * wa + GetGValue(b) * wb) / div),
                          static_cast<BYTE>((GetBValue(a) * wa + GetBValue(b) * wb) / div));
    };
    // The order is that of the tab control's colour indexes. The third entry is the dark colour at
    // half strength, 51 giving 25.
    const gfx::Color colours[CTabControl::kColorCount] = {
        mix(l, 218, t, 38, 256),
        mix(t, 1, l, 1, 2),
        gfx::Color(static_cast<BYTE>((GetRValue(d) & 0xFE) / 2), static_cast<BYTE>((GetGValue(d) & 0xFE) / 2),
                   static_cast<BYTE>((GetBValue(d) & 0xFE) / 2)),
        gfx::Color::FromCOLORREF(d),
        gfx::Color::FromCOLORREF(l),
        gfx::Color::FromCOLORREF(t),
        gfx::Color::FromCOLORREF(t),
        gfx::Color::FromCOLORREF(h),
    };
    for (int i = 0; i < CTabControl::kColorCount; ++i) m_tabs.SetColor(i, colours[i]);
}

// The pointer is only compared, never followed, so a record can be checked here even after its
// screen has been deleted.
int CVritualHPManager::IndexOfScreen(const CVirtualHP* screen) const {
    if (!m_collection || !screen) return -1;
    for (int i = 0; i < m_collection->GetVirtualHPCount(); ++i)
        if (m_collection->GetVirtualHP(i) == screen) return i;
    return -1;
}

int CVritualHPManager::RecordOf(TabPosition tab) const {
    for (size_t i = 0; i < m_records.size(); ++i)
        if (m_records[i].tab == tab) return static_cast<int>(i);
    return -1;
}

TabPosition CVritualHPManager::TabOf(const CVirtualHP* screen) const {
    for (const SRecord& r : m_records)
        if (r.screen == screen) return r.tab;
    return nullptr;
}

bool CVritualHPManager::OnTabSelect(int id, TabPosition tab) {
    // SelectActive selects a tab because the collection changed already; the collection must not
    // be set again from here.
    if (m_mute) return true;
    if (!m_collection) return false;
    if (id == kPlusTabId) {
        // The new screen's tab comes with the list's change.
        m_collection->AddVirtualHP("");
        return false;
    }
    const int record = RecordOf(tab);
    // The collection is searched for the screen because a record's position need not equal the
    // screen's index until SyncList has run.
    const int index = record < 0 ? -1 : IndexOfScreen(m_records[static_cast<size_t>(record)].screen);
    if (index < 0) return false;
    m_collection->SetActiveVirtualHP(index);
    return true;
}

void CVritualHPManager::OnTabRemoved(int, TabPosition tab) {
    if (m_mute) return;
    const int record = RecordOf(tab);
    if (record < 0) return;
    CVirtualHP* screen = m_records[static_cast<size_t>(record)].screen;
    // The record goes before the screen does. Removing the screen changes the list, and a SyncList
    // that still found the record would remove the same tab a second time.
    m_records.erase(m_records.begin() + record);
    const int index = IndexOfScreen(screen);
    if (index >= 0 && m_collection) m_collection->RemoveVirtualHP(index);
}

void CVritualHPManager::OnTabMoved(int, TabPosition tab, int newIndex) {
    if (m_mute || !m_collection) return;
    const int record = RecordOf(tab);
    if (record < 0) return;
    CVirtualHP* screen = m_records[static_cast<size_t>(record)].screen;
    // Only the collection is reordered here; m_records takes the new order in SyncList.
    if (IndexOfScreen(screen) >= 0) m_collection->MoveVirtualHP(screen, newIndex);
}

void CVritualHPManager::OnInputDataChanged(uint32_t id) {
    if (id & kInputDataEnabledBit) return;
    if (id == m_list.GetSource()->GetId()) SyncList();
    else SelectActive();
}

void CVritualHPManager::SyncList() {
    if (!m_collection) return;
    bool changed = false;
    m_mute = true;
    // Tabs of screens that went are dropped; renamed screens retitle theirs.
    for (size_t i = 0; i < m_records.size();) {
        SRecord& r = m_records[i];
        const int index = IndexOfScreen(r.screen);
        if (index < 0) {
            // Copied out first, since the erase invalidates r. The index i is not advanced
            // afterwards, because the next record has moved into this place.
            TabPosition tab = r.tab;
            m_records.erase(m_records.begin() + static_cast<long>(i));
            // Cleared before the removal, so that the tab cannot report it back to OnTabRemoved.
            tab->callback = nullptr;
            m_tabs.RemoveTab(tab, true);
            changed = true;
            continue;
        }
        if (r.tab->text != r.screen->GetName()) m_tabs.SetTabText(r.tab, r.screen->GetName());
        ++i;
    }
    // New screens get a tab before "+".
    for (int i = 0; i < m_collection->GetVirtualHPCount(); ++i) {
        CVirtualHP* screen = m_collection->GetVirtualHP(i);
        if (TabOf(screen)) continue;
        // Asked anew for each screen, since every tab inserted before "+" moves it one place on.
        const int at = m_plus ? m_tabs.IndexOf(m_plus) : -1;
        // Short names ("1", "2") still give a tab one can hit.
        TabPosition tab =
            m_tabs.AddTab(at, kScreenTabId, screen->GetName(), this, true, true, kScreenTabMinWidth);
        m_records.push_back(SRecord{screen, tab});
        changed = true;
    }
    // The tabs in the collection's order.
    for (int i = 0; i < m_collection->GetVirtualHPCount(); ++i) {
        CVirtualHP* screen = m_collection->GetVirtualHP(i);
        // Records before i are already in place, so the search starts at i. With records A, B, C
        // and the collection C, A, B, the first round moves C from 2 to 0, and the later rounds
        // find A and B where they belong.
        int found = -1;
        for (size_t k = static_cast<size_t>(i); k < m_records.size(); ++k)
            if (m_records[k].screen == screen) found = static_cast<int>(k);
        if (found < 0 || found == i) continue;
        SRecord moved = m_records[static_cast<size_t>(found)];
        m_tabs.MoveTabBefore(moved.tab, m_records[static_cast<size_t>(i)].tab);
        // found is greater than i here, so the erase leaves position i valid for the insert.
        m_records.erase(m_records.begin() + found);
        m_records.insert(m_records.begin() + i, moved);
        changed = true;
    }
    m_mute = false;
    if (changed) m_tabs.Animate();
    // SelectActive sets and clears m_mute itself, so it runs after this method's own muted part.
    SelectActive();
}

void CVritualHPManager::SelectActive() {
    if (!m_collection) return;
    TabPosition tab = TabOf(m_collection->GetActiveVirtualHPObject());
    // An active screen without a tab yet leaves the selection alone; SyncList selects it once it
    // has made the tab.
    if (!tab || m_tabs.GetSelectedTab() == tab) return;
    m_mute = true;
    m_tabs.SelectTab(tab);
    m_mute = false;
}
