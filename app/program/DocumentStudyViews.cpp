/*
 * Passes the tab strip's questions and actions straight to the document manager's slots. A tab
 * index is therefore a slot index, and no list is kept here that could drift from the manager's.
 */
#include "app/program/DocumentStudyViews.h"

#include "documents/DicomDoc.h"
#include "documents/MultiDicomDocManager.h"

int CDocumentStudyViews::StudyViewCount() { return m_manager.SlotCount(); }

const void* CDocumentStudyViews::StudyView(int index) { return m_manager.SlotDocument(index); }

std::string CDocumentStudyViews::StudyViewTitle(int index) {
    CDicomDoc* document = m_manager.SlotDocument(index);
    return document && document->IsReal() ? document->GetDisplayTitle(m_emptyTitle) : m_emptyTitle;
}

// The manager's own value is handed out by reference, so what the tabs write there is written in
// the manager.
SInputData<int32_t>& CDocumentStudyViews::ActiveStudyView() { return m_manager.ActiveSlotValue(); }

SInputData<int32_t>& CDocumentStudyViews::StudyViewListCounter() { return m_manager.ChangeValue(); }

void CDocumentStudyViews::NewStudyView() {
    if (m_several) m_manager.AddSlot();
}

void CDocumentStudyViews::CloseStudyView(int index) { m_manager.RemoveSlot(index); }
