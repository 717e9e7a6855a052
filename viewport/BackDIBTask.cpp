#include "viewport/BackDIBTask.h"

#include "imaging/BackDIBData.h"
#include "imaging/DicomImage.h"
#include "viewport/TileImg.h"

CBackDIBTask::CBackDIBTask(CTileImg* tile, CBackDIBData* buffer, CDicomImage* pixels, int priority, int studyKey)
    : CSchedulableTask(priority, studyKey), m_pTile(tile), m_pBuffer(buffer), m_pPixels(pixels) {
    SetKindFlag(kTaskMask1);
    if (m_pBuffer != nullptr) m_pBuffer->AddRef();
    if (m_pPixels != nullptr) m_pPixels->AddRef();
}

CBackDIBTask::~CBackDIBTask() {
    // The pixels go before the tile hears of the end: once it has, the
    // tile (and the study with it) may go at once.
    if (m_pPixels != nullptr) m_pPixels->Release();
    if (m_pTile != nullptr) m_pTile->ReleaseBackDIBTask(this);
    if (m_pBuffer != nullptr) m_pBuffer->DetachTask(this);
}

bool CBackDIBTask::RefreshPriority() {
    CSchedulableTask::RefreshPriority();
    if (m_pTile == nullptr || IsCancelled()) return false;
    const int wanted = m_pTile->GetBackPriority();
    return wanted != GetPriority() && SetPriority(wanted);
}

void CBackDIBTask::Run() {
    if (m_pTile == nullptr) return;
    RenderBuffer();
    // Once the worker returns, the scheduler may delete the task at any time:
    // the tile must no longer hand it to the scheduler's cancel.
    m_pTile->ForgetBackDIBTask(this);
}

void CBackDIBTask::RenderBuffer() {
    if (m_pBuffer == nullptr || m_pPixels == nullptr) return;
    struct SRendering {
        CBackDIBData& buffer;
        explicit SRendering(CBackDIBData& b) : buffer(b) { buffer.EnterRender(); }
        ~SRendering() { buffer.LeaveRender(); }
    } rendering(*m_pBuffer);
    CCriticalSection& section = m_pTile->BackDIBSection();
    section.Lock();
    if (IsCancelled() || m_pBuffer != m_pTile->GetPendingBackDIB()) {
        // A later task of the same buffer may have made it ready already.
        if (IsCancelled() && m_pBuffer->GetState() != CBackDIBData::kReady)
            m_pBuffer->SetState(CBackDIBData::kDropped);
        section.Unlock();
        return;
    }
    // The render runs without the tile's section, so that the
    // user-interface thread never waits for it.
    section.Unlock();
    if (!m_pBuffer->AllocateBits()) return;
    m_pBuffer->SetTask(this);
    const RECT rect{0, 0, m_pBuffer->width, m_pBuffer->height};
    const bool rendered = m_pTile->RenderIntoBackDIB(*m_pPixels, rect, m_pBuffer, &StateWord());
    m_pBuffer->SetTask(nullptr);
    m_pBuffer->LeaveCountedLock();
    if (IsCancelled() || !rendered) {
        m_pBuffer->SetState(IsCancelled() ? CBackDIBData::kDropped : CBackDIBData::kRequested);
        return;
    }
    m_pBuffer->SetState(CBackDIBData::kReady);
    m_pTile->OnBackDIBTaskDone(this);
}
