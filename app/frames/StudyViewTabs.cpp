/*
 * Mirrors the manager's list by position: m_pairs[i] holds the key and the tab of study view i,
 * while the "+" tab is kept apart in m_plus. Changes of the list or of the active index come in
 * through OnInputDataChanged and are pushed to the strip; the user's picks and closes come back
 * through OnTabSelect and OnTabRemoved and go to the manager. m_updating is set while this class
 * changes the strip itself, so that callbacks from those changes are not taken for the user's.
 */
#include "app/frames/StudyViewTabs.h"

CStudyViewTabs::CStudyViewTabs(CTabControl& tabs, IStudyViewList& views) : m_tabs(tabs), m_views(views) {
    m_active.Bind(&views.ActiveStudyView());
    m_list.Bind(&views.StudyViewListCounter());
    SyncList();
    SelectActive();
}

CStudyViewTabs::~CStudyViewTabs() {
    m_active.Unbind();
    m_list.Unbind();
    // The tabs may outlive this object: they must not call it any more.
    m_updating = true;
    for (auto& [view, tab] : m_pairs)
        if (tab) tab->callback = nullptr;
    if (m_plus) m_plus->callback = nullptr;
}

int CStudyViewTabs::IndexOf(TabPosition tab) const {
    for (size_t i = 0; i < m_pairs.size(); ++i)
        if (m_pairs[i].second == tab) return static_cast<int>(i);
    return -1;
}

void CStudyViewTabs::SyncList() {
    m_updating = true;
    const int count = m_views.StudyViewCount();
    for (int i = 0; i < count; ++i) {
        const std::string title = m_views.StudyViewTitle(i);
        if (i < static_cast<int>(m_pairs.size())) {
            m_pairs[i].first = m_views.StudyView(i);
            if (m_pairs[i].second->text != title) m_tabs.SetTabText(m_pairs[i].second, title);
            continue;
        }
        // New study views go before the "+" tab.
        const int at = m_plus ? m_tabs.IndexOf(m_plus) : -1;
        TabPosition tab = m_tabs.AddTab(at, kStudyTabId, title, this, true, m_views.AllowsSeveralStudyViews());
        m_pairs.emplace_back(m_views.StudyView(i), tab);
    }
    // Surplus tabs go from the end, since the loop above has already given the kept ones their new
    // views. When view 0 of 3 closes, tabs 0 and 1 take over the former views 1 and 2, and the
    // third tab is removed.
    while (static_cast<int>(m_pairs.size()) > count) {
        TabPosition tab = m_pairs.back().second;
        m_pairs.pop_back();
        tab->callback = nullptr;
        m_tabs.RemoveTab(tab, true);
    }
    if (m_views.AllowsSeveralStudyViews() && !m_plus)
        m_plus = m_tabs.AddTab(-1, kPlusTabId, "+", this, false, false);
    m_updating = false;
    m_tabs.Redraw();
}

void CStudyViewTabs::SelectActive() {
    TabPosition tab = TabOf(m_active.Get());
    if (!tab || m_tabs.GetSelectedTab() == tab) return;
    m_updating = true;
    m_tabs.SelectTab(tab);
    m_updating = false;
}

bool CStudyViewTabs::OnTabSelect(int id, TabPosition tab) {
    if (m_updating) return true;
    if (id == kPlusTabId) {
        // The new study view arrives through the list counter; the
        // selection stays where it was.
        m_views.NewStudyView();
        return false;
    }
    const int index = IndexOf(tab);
    if (index < 0) return false;
    m_active.Set(index);
    return true;
}

void CStudyViewTabs::OnTabRemoved(int, TabPosition tab) {
    if (m_updating) return;
    const int index = IndexOf(tab);
    if (index < 0) return;
    // Erased before the manager is told: a list notice raised by the close then finds as many
    // pairs as views and removes no second tab.
    m_pairs.erase(m_pairs.begin() + index);
    m_views.CloseStudyView(index);
}

void CStudyViewTabs::OnInputDataChanged(uint32_t id) {
    if (id & kInputDataEnabledBit) return;
    // The list comes first, because the active index may name a view whose tab SyncList has yet to
    // add.
    if (id == m_list.GetSource()->GetId()) SyncList();
    SelectActive();
}
