/*
 * Lets a scheduler thread start a pump while the host counts the load for its owner document. The
 * count rises at construction, moves with SetOwner and falls at destruction, so it balances
 * whether or not Run happened.
 */
#include "server/LoadTask.h"

#include "server/HttpPump.h"
#include "server/TransferHost.h"

// The base class is initialised first, so pump is still set for OwnerDocument() before the move.
CLoadTask::CLoadTask(CRefPtr<CHttpPump> pump, int32_t priority, ITransferHost* host)
    : CSchedulableTask(priority, pump->OwnerDocument()), m_pump(std::move(pump)), m_host(host) {
    const int32_t kinds = m_pump->GetKinds();
    for (int32_t bit : {kPumpForeground, kPumpBackground, kPumpPlugins})
        if (kinds & bit) SetKindFlag(bit);
    m_pump->m_loadTask = this;
    if (m_host) m_host->AdjustDocumentCount(GetOwner(), ETransferCount::Load, 1);
}

CLoadTask::~CLoadTask() {
    m_pump->ClearLoadTask(this);
    if (!m_ran) m_pump->Finish(0, 0);
    if (m_host) m_host->AdjustDocumentCount(GetOwner(), ETransferCount::Load, -1);
}

void CLoadTask::Run() {
    m_ran = true;
    m_pump->ClearLoadTask(this);
    m_pump->Start();
}

void CLoadTask::SetOwner(int32_t owner) {
    if (m_host) {
        // Must precede the base call, while GetOwner() still names the old document.
        m_host->AdjustDocumentCount(GetOwner(), ETransferCount::Load, -1);
        m_host->AdjustDocumentCount(owner, ETransferCount::Load, 1);
    }
    CSchedulableTask::SetOwner(owner);
}
