/*
 * Keeps the running pumps in one ordered set per owner document and ends them by transfer class. A
 * pump enters through Join, unless its document is closing for its kinds, and goes out through
 * Leave, Take, FinishAll or EndAll. Ending has two halves: under the list lock pumps are moved to
 * m_toFinish, and once it is released FinishPending calls Finish on them. Wait repeats both halves
 * until no matching pump is listed.
 */
#include "server/PumpList.h"

#include <algorithm>
#include <chrono>

#include "server/ServerApp.h"
#include "settings/MapCStringKey.h"

uint32_t CPumpListData::Hash(const std::string& key) { return SMapCStringKey::HashInput(key); }

CPumpListData::CPumpListData(CRefPtr<CHttpPump> p) : pump(std::move(p)) {
    if (pump) key = pump->Key();
    hash = Hash(key);
}

bool SPumpListOrder::operator()(const CPumpListData& a, const CPumpListData& b) const {
    // The signed reading puts 0xFFFFFFFF, which is -1, before 1. Equal hashes fall through to the
    // pump's address, so two pumps with the same key can be listed together while the same pump
    // cannot be listed twice.
    if (int32_t(a.hash) != int32_t(b.hash)) return int32_t(a.hash) < int32_t(b.hash);
    if (a.pump && b.pump) return a.pump.Get() < b.pump.Get();
    return a.key < b.key;
}

namespace {
// The list lock, taken so that the user-interface thread keeps pumping.
class CListLock {
public:
    explicit CListLock(CCriticalSection& lock) : m_lock(lock) { LockSectionPumping(m_lock); }
    ~CListLock() { m_lock.Unlock(); }

private:
    CCriticalSection& m_lock;
};
}  // namespace

CPumpList::CPumpList(IServerApp& app) : m_app(app) {
    // Documents 0 and 1 get their sets here and keep them when empty; Remove, Take and FinishAll
    // erase an emptied set only above 1.
    m_documents[0];
    m_documents[1];
}

CPumpList::~CPumpList() { EndAll(); }

void CPumpList::EndAll() {
    std::vector<int32_t> documents;
    {
        CListLock lock(m_lock);
        m_shuttingDown = true;
        // Every pump ends, whatever its class: one left listed would report
        // to its owner when the list goes, after the owner went.
        for (auto& [document, entries] : m_documents) {
            if (entries.empty()) continue;
            documents.push_back(document);
            for (const CPumpListData& entry : entries) m_toFinish.push_back(entry.pump);
            entries.clear();
        }
    }
    FinishPending();
    for (int32_t document : documents) m_app.StopDocumentTransfers(true, document);
    for (int32_t document : documents) Wait(kPumpClassMask, true, document);
}

bool CPumpList::DocumentMatches(int32_t wanted, int32_t document) const {
    if (wanted == -3) return true;
    if (wanted == -1) return document > 1;
    return wanted == document;
}

bool CPumpList::Join(CRefPtr<CHttpPump> pump) {
    if (!pump) return false;
    CListLock lock(m_lock);
    auto closing = m_closing.find(pump->OwnerDocument());
    // One shared bit is enough to refuse: kinds 6 are turned away when the document refuses 4, but
    // not when it refuses 1. Check and insertion share one lock hold, so the document cannot start
    // closing between them.
    if (closing != m_closing.end() && (closing->second & pump->GetKinds()) != 0) return false;
    return Insert(pump);
}

bool CPumpList::Insert(const CRefPtr<CHttpPump>& pump) {
    return m_documents[pump->OwnerDocument()].insert(CPumpListData(pump)).second;
}

bool CPumpList::Leave(const CRefPtr<CHttpPump>& pump) {
    bool removed;
    {
        CListLock lock(m_lock);
        removed = Remove(pump);
    }
    m_left.notify_all();
    return removed;
}

bool CPumpList::Remove(const CRefPtr<CHttpPump>& pump) {
    auto document = m_documents.find(pump->OwnerDocument());
    if (document == m_documents.end()) return false;
    // The search entry is rebuilt from the pump, so its key and owner document must still be what
    // they were at Join, or it is not found. A pump FinishAll already took out gives false.
    auto found = document->second.find(CPumpListData(pump));
    if (found == document->second.end() || found->pump.Get() != pump.Get()) return false;
    document->second.erase(found);
    if (document->second.empty() && document->first > 1) m_documents.erase(document);
    return true;
}

CRefPtr<CHttpPump> CPumpList::TakeLocked(const std::string& key, int32_t document) {
    CListLock lock(m_lock);
    return Take(key, document);
}

CRefPtr<CHttpPump> CPumpList::Take(const std::string& key, int32_t wanted) {
    const uint32_t hash = CPumpListData::Hash(key);
    for (auto document = m_documents.begin(); document != m_documents.end(); ++document) {
        if (!DocumentMatches(wanted, document->first)) continue;
        for (auto entry = document->second.begin(); entry != document->second.end(); ++entry) {
            // The hash is compared first to spare string comparisons; the key decides, since
            // different keys can share a hash.
            if (entry->hash != hash || entry->key != key) continue;
            CRefPtr<CHttpPump> pump = entry->pump;
            document->second.erase(entry);
            if (document->second.empty() && document->first > 1) m_documents.erase(document);
            return pump;
        }
    }
    return {};
}

void CPumpList::MarkCancelled(int32_t mask, int32_t wanted) {
    for (auto& [document, entries] : m_documents) {
        if (!DocumentMatches(wanted, document)) continue;
        for (const CPumpListData& entry : entries) {
            CRefPtr<CHttpPump> pump = entry.pump;
            // Only the state changes here; the pump stays listed.
            if (pump->GetKinds() & mask) pump->SetState(kPumpDone);
        }
    }
}

void CPumpList::FinishAll(int32_t mask, int32_t wanted) {
    for (auto document = m_documents.begin(); document != m_documents.end();) {
        if (DocumentMatches(wanted, document->first)) {
            for (auto entry = document->second.begin(); entry != document->second.end();) {
                if (entry->pump->GetKinds() & mask) {
                    m_toFinish.push_back(entry->pump);
                    entry = document->second.erase(entry);
                } else {
                    ++entry;
                }
            }
            if (document->second.empty() && document->first > 1) {
                // erase returns the next document, so the increment below must be skipped.
                document = m_documents.erase(document);
                continue;
            }
        }
        ++document;
    }
}

void CPumpList::FinishPending() {
    std::vector<CRefPtr<CHttpPump>> batch;
    {
        CListLock lock(m_lock);
        // The swap hands each waiting pump to one caller, even when two threads come here
        // together.
        batch.swap(m_toFinish);
    }
    // Outside the list lock: Finish takes the pump's lock, then the list lock.
    for (CRefPtr<CHttpPump>& pump : batch) pump->Finish(0, 0);
}

void CPumpList::CountKinds(int32_t wanted, int32_t mask, int32_t& counter) {
    for (auto& [document, entries] : m_documents) {
        if (!DocumentMatches(wanted, document)) continue;
        for (const CPumpListData& entry : entries)
            if (entry.pump->GetKinds() & mask) ++counter;
    }
}

void CPumpList::Cancel(int32_t mask, int32_t document) {
    CListLock lock(m_lock);
    // Stopping the whole class mask of one document also closes it for new pumps; -1 names a group
    // and is not recorded. If the document already refuses every kind, nothing is marked again; a
    // partial refusal from AddClosingDocument is widened first.
    if (mask == kPumpClassMask && document != -1) {
        int32_t& refused = m_closing[document];
        if (refused == kAllKinds) return;
        refused = kAllKinds;
    }
    MarkCancelled(mask, document);
}

void CPumpList::Wait(int32_t mask, bool wait, int32_t document) {
    for (;;) {
        int32_t left = 0;
        {
            CListLock lock(m_lock);
            // Repeated on each round, because a pump may join after the previous one. Without wait
            // a single round is made.
            FinishAll(mask, document);
        }
        FinishPending();
        {
            CListLock lock(m_lock);
            CountKinds(document, mask, left);
            if (!wait || left == 0) return;
        }
        // Let the user-interface thread serve the tasks that are ending, then
        // wait for a pump to leave (at most 1 ms before pumping again).
        m_app.PumpMessages();
        std::unique_lock<CCriticalSection> lock(m_lock);
        // A pump may leave between the count and this wait, and its notification is then missed;
        // the time limit keeps the loop going.
        m_left.wait_for(lock, std::chrono::milliseconds(1));
    }
}

void CPumpList::EndClosing(int32_t document) { RemoveClosingDocument(document); }

void CPumpList::AddClosingDocument(int32_t document, int32_t kinds) {
    CListLock lock(m_lock);
    // Kinds add up: 1 and then 4 gives 5.
    m_closing[document] |= kinds;
}

void CPumpList::RemoveClosingDocument(int32_t document) {
    // Drops all refused kinds at once, so pumps of this document number can join again.
    CListLock lock(m_lock);
    m_closing.erase(document);
}

bool CPumpList::IsClosingDocument(int32_t document) {
    CListLock lock(m_lock);
    return m_closing.count(document) > 0;
}

void CPumpList::ForEachDocument(const std::function<void(int32_t, const Entries&)>& fn) {
    CListLock lock(m_lock);
    // fn runs under the list lock, so it must not finish a pump. Documents 0 and 1 are passed even
    // when empty.
    for (auto& [document, entries] : m_documents) fn(document, entries);
}

bool CPumpList::AnyDocument(const std::function<bool(int32_t, const Entries&)>& fn) {
    CListLock lock(m_lock);
    for (auto& [document, entries] : m_documents)
        if (fn(document, entries)) return true;
    return false;
}
