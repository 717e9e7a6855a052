#include "documents/MultiDicomDocManager.h"

#include <algorithm>
#include <chrono>

#include "documents/DicomDoc.h"

CMultiDicomDocManager::CMultiDicomDocManager(IDocumentHost& host, IDocumentTransfers& transfers)
    : m_host(host), m_transfers(transfers) {
    m_empty = new CDicomDoc(*this, 0, CDicomDoc::kEmptyDocument);
    m_prefetch = new CDicomDoc(*this, 1, CDicomDoc::kPrefetchDocument);
    {
        std::lock_guard lock(m_lock);
        m_documents.push_back(m_empty);
        m_documents.push_back(m_prefetch);
    }
    m_slots.push_back(m_empty);
    m_activeHolder.Bind(&m_activeSlotData);
}

CMultiDicomDocManager::~CMultiDicomDocManager() {
    m_activeHolder.Unbind();
    // Shutdown: the schedulers are drained, so the documents go here.
    for (;;) {
        CDicomDoc* doc = nullptr;
        {
            std::lock_guard lock(m_lock);
            if (m_documents.empty()) break;
            doc = m_documents.back();
        }
        delete doc;  // leaves the list in DeleteContents
        std::lock_guard lock(m_lock);
        std::erase(m_documents, doc);
    }
}

int CMultiDicomDocManager::TakeDocumentId() {
    std::lock_guard lock(m_lock);
    // 16-bit ids: after 65535 they start again at 2, skipping ids still in use.
    for (int tries = 0; tries < 65536; ++tries) {
        m_idCounter = (m_idCounter + 1) & 0xFFFF;
        if (m_idCounter < 2) m_idCounter = 2;
        const int id = static_cast<int>(m_idCounter);
        if (std::none_of(m_documents.begin(), m_documents.end(), [id](CDicomDoc* d) { return d->Id() == id; }))
            return id;
    }
    return static_cast<int>(m_idCounter);
}

CDicomDoc* CMultiDicomDocManager::CreateDocument() { return new CDicomDoc(*this); }

CDicomDoc* CMultiDicomDocManager::FindDocument(int id) {
    std::lock_guard lock(m_lock);
    for (CDicomDoc* d : m_documents)
        if (d->Id() == id) return d;
    return nullptr;
}

void CMultiDicomDocManager::AddDocument(CDicomDoc* document) {
    std::lock_guard lock(m_lock);
    if (std::find(m_documents.begin(), m_documents.end(), document) == m_documents.end())
        m_documents.push_back(document);
}

void CMultiDicomDocManager::RemoveDocument(CDicomDoc* document) {
    std::lock_guard lock(m_lock);
    auto it = std::find(m_documents.begin(), m_documents.end(), document);
    if (it != m_documents.end()) m_documents.erase(it);
}

void CMultiDicomDocManager::DeleteDocument(CDicomDoc* document) {
    if (!document) return;
    RemoveDocument(document);
    if (m_current == document) m_current = nullptr;
    for (CDicomDoc*& slot : m_slots)
        if (slot == document) slot = m_empty;
    delete document;
}

void CMultiDicomDocManager::ForEachDocument(const std::function<void(CDicomDoc*)>& visit) {
    const std::vector<CDicomDoc*> documents = m_documents;
    for (CDicomDoc* d : documents) visit(d);
}

std::vector<int> CMultiDicomDocManager::DocumentIds() {
    std::lock_guard lock(m_lock);
    std::vector<int> ids;
    for (CDicomDoc* d : m_documents) ids.push_back(d->Id());
    return ids;
}

CDicomDoc* CMultiDicomDocManager::NewestDocument() {
    std::lock_guard lock(m_lock);
    for (auto it = m_documents.rbegin(); it != m_documents.rend(); ++it)
        if ((*it)->IsReal()) return *it;
    return nullptr;
}

void CMultiDicomDocManager::SetCurrentDocument(CDicomDoc* document) {
    if (m_current && m_current != document) {
        CDicomDoc* old = m_current;
        for (CDicomDoc*& slot : m_slots)
            if (slot == old) slot = m_empty;
        old->OnCloseDocument();
    }
    if (m_activeIndex >= 0 && m_activeIndex < SlotCount()) {
        // The active slot may still hold another tab's live document (the
        // current one was closed and its slot removed): that tab keeps it and
        // the new document gets a slot of its own.
        CDicomDoc* held = m_slots[m_activeIndex];
        if (document && held && held != document && held->IsReal()) {
            m_slots.push_back(m_empty);
            m_activeIndex = SlotCount() - 1;
            m_activeHolder.Set(m_activeIndex);
        }
        m_slots[m_activeIndex] = document ? document : m_empty;
    }
    m_current = document;
    NotifyChanged();
}

void CMultiDicomDocManager::ClearCurrent(CDicomDoc* document) {
    if (m_current != document) return;
    m_current = nullptr;
    for (CDicomDoc*& slot : m_slots)
        if (slot == document) slot = m_empty;
    NotifyChanged();
}

void CMultiDicomDocManager::OnDocumentDestroyed(int id) {
    std::vector<std::function<void()>> due;
    {
        // Told under the lock: the waiter may destroy the manager as soon as
        // it sees the id, and the signal must not be in use then.
        std::lock_guard lock(m_destroyedLock);
        m_destroyed.insert(id);
        for (auto wait = m_goneWaits.begin(); wait != m_goneWaits.end();) {
            wait->ids.erase(id);
            if (!wait->ids.empty()) {
                ++wait;
                continue;
            }
            due.push_back(std::move(wait->then));
            wait = m_goneWaits.erase(wait);
        }
        m_destroyedSignal.notify_all();
    }
    // Nothing of the manager is used from here on.
    for (std::function<void()>& then : due)
        if (then) then();
}

bool CMultiDicomDocManager::WhenClosedDocumentsGone(std::function<void()> then) {
    // A listed document has not been destroyed yet (it leaves the list
    // before its destructor ends): holding the list while the wait is
    // noted, none of them can go unseen in between.
    std::lock_guard lock(m_lock);
    SGoneWait wait;
    for (CDicomDoc* d : m_documents)
        if (d != m_empty && d != m_prefetch && (d->DeletionScheduled() || d->ClosedWhileOpening())) wait.ids.insert(d->Id());
    if (wait.ids.empty()) return false;
    wait.then = std::move(then);
    std::lock_guard destroyed(m_destroyedLock);
    m_goneWaits.push_back(std::move(wait));
    return true;
}

std::vector<int> CMultiDicomDocManager::DocumentsBeingDeleted() {
    // A listed document leaves the list under this lock in its destructor:
    // holding it, each one read is still there.
    std::lock_guard lock(m_lock);
    std::vector<int> ids;
    for (CDicomDoc* d : m_documents)
        if (d != m_empty && d != m_prefetch && d->DeletionScheduled()) ids.push_back(d->Id());
    return ids;
}

bool CMultiDicomDocManager::WaitDocumentDestroyed(int id, int timeoutMs) {
    std::unique_lock lock(m_destroyedLock);
    return m_destroyedSignal.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                      [&] { return m_destroyed.count(id) != 0; });
}

bool CMultiDicomDocManager::HasSpatialRegistration(const std::string& a, const std::string& b) {
    return m_current && m_current->HasSpatialRegistration(a, b, true);
}

void CMultiDicomDocManager::ForEachDocumentImage(const std::function<void(CDcvImage*)>& visit) {
    if (m_current) m_current->ForEachImage(visit);
}

CDicomDoc* CMultiDicomDocManager::SlotDocument(int index) const {
    return index >= 0 && index < SlotCount() ? m_slots[index] : nullptr;
}

// ------------------------------------------------------------------ slots

void CMultiDicomDocManager::AddSlot() {
    m_slots.push_back(m_empty);
    if (CDicomDoc* active = SlotDocument(m_activeIndex); active && active->IsReal()) active->Deactivate();
    NotifyChanged();
    m_activeIndex = SlotCount() - 1;
    m_activeHolder.Set(m_activeIndex);
}

void CMultiDicomDocManager::RemoveSlot(int index) {
    if (index < 0 || index >= SlotCount()) return;
    CDicomDoc* doc = m_slots[index];
    if (doc && doc->IsReal()) {
        if (index == m_activeSlotData.Get()) {
            m_slots[index] = m_empty;
            NotifyChanged();
            if (m_current == doc) {
                // Closing removes the (now empty) slot again at its end.
                m_current = doc;
                // The tab that becomes active shows its document again.
                if (CloseDicomDoc(false) && !m_current)
                    if (CDicomDoc* next = SlotDocument(m_activeIndex); next && next->IsReal()) ActivateSlot(m_activeIndex);
            }
            return;
        }
        m_slots[index] = m_empty;
        doc->ScheduleDelete();
    }
    if (SlotCount() > 1) m_slots.erase(m_slots.begin() + index);
    NotifyChanged();
    if (m_activeSlotData.Get() >= SlotCount()) m_activeHolder.Set(SlotCount() - 1);
    if (m_activeIndex >= SlotCount()) m_activeIndex = SlotCount() - 1;
}

void CMultiDicomDocManager::ActivateSlot(int index) {
    if (index < 0 || index >= SlotCount()) return;
    ++m_switchNesting;
    m_host.LayoutNotificationPanels();
    CDicomDoc* previous = SlotDocument(m_activeIndex);
    if (previous && previous->IsReal()) previous->Deactivate();
    m_activeIndex = index;
    CDicomDoc* next = m_slots[index];
    if (next && next->IsReal()) next->Activate();
    if (--m_switchNesting > 0) m_host.LayoutNotificationPanels();
    m_activeHolder.Set(m_activeIndex);
}

void CMultiDicomDocManager::OnInputData(uint32_t dataId, int value) {
    if ((dataId & 0x7FFFFFFFu) != 0) return;
    ActivateSlot(value);
}
