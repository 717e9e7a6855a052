/*
 * Gives the documents one lasting transfers object whose target can be set, changed or removed
 * later. Calls test the inner pointer at the moment they are made, so callers need not know
 * whether transfers exist yet. Reading server data is the exception to plain forwarding: optional
 * hooks run before, around and after it, even while nothing is installed.
 */
#pragma once
// The documents are made before the application has read where its cache
// lives, and the transfers need that cache: the documents get this slot,
// which forwards to the transfers once the program has made them and keeps
// the harmless defaults (nothing downloads) before and after.

#include <functional>

#include "documents/DocumentHost.h"

class CTransferSlot final : public IDocumentTransfers {
public:
    // Passing null returns the slot to its defaults. The slot does not own the transfers, so null
    // has to be installed before they are destroyed.
    void Install(IDocumentTransfers* transfers) { m_inner = transfers; }
    // Runs around every server data read (the read is its argument).
    std::function<bool(const std::function<bool()>& read)> aroundServerData;
    // Before every server data read, with the server it is for.
    std::function<void(const SServerIdentity& server)> beforeServerData;
    // A server data read succeeded.
    std::function<void(const SServerIdentity& server)> onServerRead;

    bool ReadServerData(const SServerIdentity& server, bool local) override {
        if (beforeServerData) beforeServerData(server);
        // The choice between the installed transfers and the base class's default is made when the
        // read runs, so a change made by an earlier hook still counts.
        auto read = [&] {
            return m_inner ? m_inner->ReadServerData(server, local) : IDocumentTransfers::ReadServerData(server, local);
        };
        // The surrounding hook decides the result: if it returns false without calling the read,
        // no data are read and onServerRead stays silent. The read refers to this call's locals,
        // so the hook must not keep it for later.
        const bool ok = aroundServerData ? aroundServerData(read) : read();
        if (ok && onServerRead) onServerRead(server);
        return ok;
    }
    // False without transfers tells the caller that nothing was queued.
    bool QueueStudyLoad(const SStudyPumpRequest& first, const SStudyPumpRequest* second) override {
        return m_inner && m_inner->QueueStudyLoad(first, second);
    }
    bool QueueObjectLoad(const SObjectPumpRequest& request) override {
        return m_inner && m_inner->QueueObjectLoad(request);
    }
    void CancelPumps(int kind, int documentId) override {
        if (m_inner) m_inner->CancelPumps(kind, documentId);
    }
    // With no transfers the count is 0, so a caller waiting for pumps to end finds none left.
    int CountPumps(int kind, int documentId) override { return m_inner ? m_inner->CountPumps(kind, documentId) : 0; }
    void DropFinishedPumps(int documentId) override {
        if (m_inner) m_inner->DropFinishedPumps(documentId);
    }
    void RefuseNewPumps(int kind, int documentId) override {
        if (m_inner) m_inner->RefuseNewPumps(kind, documentId);
    }
    void AcceptNewPumps(int documentId) override {
        if (m_inner) m_inner->AcceptNewPumps(documentId);
    }
    bool RefusesNewPumps(int documentId) override { return m_inner && m_inner->RefusesNewPumps(documentId); }
    bool StartReportLockPump(int documentId, CDcvStudy* study, const std::string& action,
                             const SServerIdentity& server) override {
        return m_inner && m_inner->StartReportLockPump(documentId, study, action, server);
    }
    void StartPresentationStateUpload(int documentId, CPSData* state) override {
        if (m_inner) m_inner->StartPresentationStateUpload(documentId, state);
    }
    void StartImageUpload(int documentId, CDcvImage* image) override {
        if (m_inner) m_inner->StartImageUpload(documentId, image);
    }
    void StartStudyOpenInfo(int documentId, const std::string& list) override {
        if (m_inner) m_inner->StartStudyOpenInfo(documentId, list);
    }
    bool QueueLocalCopies(int documentId, const SLocalCopyRecord& record, int runningNumber,
                          const std::vector<CDcvImage*>& images) override {
        return m_inner && m_inner->QueueLocalCopies(documentId, record, runningNumber, images);
    }
    SCachedStudyState CachedStudy(const std::string& cacheKey) override {
        return m_inner ? m_inner->CachedStudy(cacheKey) : SCachedStudyState{};
    }
    void MarkCachedStudy(const std::string& cacheKey, int cycle, int index) override {
        if (m_inner) m_inner->MarkCachedStudy(cacheKey, cycle, index);
    }
    // The default here is true, unlike the queueing calls: with no transfers installed, the slot
    // does not report a lack of room.
    bool MakeCacheRoom() override { return !m_inner || m_inner->MakeCacheRoom(); }
    int WaitPrefetchIdle() override { return m_inner ? m_inner->WaitPrefetchIdle() : 0; }
    int CheckDiskSpace() override { return m_inner ? m_inner->CheckDiskSpace() : 0; }
    bool IsStudyLoading(CDcvStudy* study) override { return m_inner && m_inner->IsStudyLoading(study); }

private:
    IDocumentTransfers* m_inner = nullptr;
};
