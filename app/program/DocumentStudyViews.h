#pragma once
// CDocumentStudyViews: the open-document manager's slots as the study view
// tabs of the main frames see them. One tab per slot, titled after its
// document's first study; choosing a tab switches the slot (the document
// shown before keeps its grid, the chosen one gets its own back); "+" opens
// an empty slot for the next study; closing a tab closes its document.
#include <string>

#include "app/frames/StudyViewTabs.h"

class CMultiDicomDocManager;

class CDocumentStudyViews final : public IStudyViewList {
public:
    // `emptyTitle` names a slot that shows no document.
    CDocumentStudyViews(CMultiDicomDocManager& manager, std::string emptyTitle, bool several)
        : m_manager(manager), m_emptyTitle(std::move(emptyTitle)), m_several(several) {}

    int StudyViewCount() override;
    const void* StudyView(int index) override;
    std::string StudyViewTitle(int index) override;
    bool AllowsSeveralStudyViews() override { return m_several; }
    SInputData<int32_t>& ActiveStudyView() override;
    SInputData<int32_t>& StudyViewListCounter() override;
    void NewStudyView() override;
    void CloseStudyView(int index) override;

private:
    CMultiDicomDocManager& m_manager;
    std::string m_emptyTitle;
    bool m_several;
};
