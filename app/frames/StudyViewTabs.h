#pragma once
// The study tabs of a main frame's strip: one tab per study view of the
// document manager, in its order, and a "+" tab that opens a new study view
// when several are allowed. The tabs follow the manager's two observables
// (the active study view and the list's change counter); selecting a tab
// makes its study view active, closing one closes that study view.

#include <string>
#include <utility>
#include <vector>

#include "settings/InputData.h"
#include "widgets/TabControl.h"

// The document manager's study views as the tabs see them.
class IStudyViewList {
public:
    virtual ~IStudyViewList() = default;
    virtual int StudyViewCount() = 0;
    // A key that stays with the study view while the list changes.
    virtual const void* StudyView(int index) = 0;
    virtual std::string StudyViewTitle(int index) = 0;
    virtual bool AllowsSeveralStudyViews() = 0;
    // The active study view's index, and a counter bumped on every change of the list.
    virtual SInputData<int32_t>& ActiveStudyView() = 0;
    virtual SInputData<int32_t>& StudyViewListCounter() = 0;
    virtual void NewStudyView() = 0;
    virtual void CloseStudyView(int index) = 0;
};

class CStudyViewTabs final : public ITabCallback, public IInputDataCallback {
public:
    static constexpr int kPlusTabId = -1, kStudyTabId = 1;

    CStudyViewTabs(CTabControl& tabs, IStudyViewList& views);
    ~CStudyViewTabs() override;

    size_t PairCount() const { return m_pairs.size(); }
    TabPosition PlusTab() const { return m_plus; }
    TabPosition TabOf(int index) const { return index >= 0 && index < static_cast<int>(m_pairs.size()) ? m_pairs[index].second : nullptr; }

    // ITabCallback
    bool OnTabSelect(int id, TabPosition tab) override;
    void OnTabDeselect(int, TabPosition) override {}
    void OnTabRemoved(int id, TabPosition tab) override;
    void OnTabMoved(int, TabPosition, int) override {}
    // IInputDataCallback
    void OnInputDataChanged(uint32_t id) override;

private:
    void SyncList();
    void SelectActive();
    int IndexOf(TabPosition tab) const;

    CTabControl& m_tabs;
    IStudyViewList& m_views;
    std::vector<std::pair<const void*, TabPosition>> m_pairs;
    TabPosition m_plus = nullptr;
    bool m_updating = false;
    SDataInputHolder<int32_t> m_active{this};
    SDataInputHolder<int32_t> m_list{this};
};
