// A tile's prepared display buffers: the image pre-scaled in the background
// when it is shown smaller than its pixels, so that a paint only applies the
// window/level and the small remaining scale.
#include <chrono>
#include <mutex>
#include <thread>

#include "imaging/BackDIBData.h"
#include "imaging/DicomImage.h"
#include "imaging/RenderImageData.h"
#include "platform/MessageQueue.h"
#include "settings/Scheduler.h"
#include "viewport/BackDIBTask.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"

namespace {

// Holds m_csBackDIB for a scope; the user-interface thread pumps while it waits.
class CBackDIBHold {
public:
    explicit CBackDIBHold(CCriticalSection& section) : m_section(section) { LockSectionPumping(m_section); }
    ~CBackDIBHold() { m_section.Unlock(); }
    CBackDIBHold(const CBackDIBHold&) = delete;
    CBackDIBHold& operator=(const CBackDIBHold&) = delete;

private:
    CCriticalSection& m_section;
};

// The renderer's source kind of a pixel image's kind (0 colour, 1 8-bit
// grey, 2 16-bit grey).
int32_t SourceKindOfPixels(int kind) { return kind == 0 ? 2 : kind == 1 ? 0 : 1; }

}  // namespace

void CTileImg::SetView(ITileViewWindow* view) {
    CBackDIBHold hold(m_csBackDIB);
    m_pView = view;
}

void CTileImg::RequestBackDIB(int force) {
    ++m_nBackDIBRequests;
    ITileHost* host = GetTileHost();
    if (host != nullptr && (host->IsPaintSuspended() || host->IsZoomDragging() || host->IsBackDIBDisabled())) return;
    if (m_sizeDisplayed.cx <= 1 || m_sizeDisplayed.cy <= 1) return;

    CBackDIBHold hold(m_csBackDIB);
    CDicomImage* pixels = m_pPixelImage;
    if (pixels == nullptr || pixels->GetWidth() <= 0 || pixels->GetHeight() <= 0 || !pixels->IsPixelSourceComplete())
        return;
    const bool quarter = (m_nOrientation & 1) != 0;
    const int32_t dw = quarter ? m_sizeDisplayed.cy : m_sizeDisplayed.cx;
    const int32_t dh = quarter ? m_sizeDisplayed.cx : m_sizeDisplayed.cy;
    double sx = double(dw) / pixels->GetWidth();
    double sy = double(dh) / pixels->GetHeight();
    if (!(sx > 0.0) || !(sy > 0.0)) return;
    // Within 1 % of full size in either axis the live render is cheap enough.
    if (int(sx + 0.01) >= 1 || int(sy + 0.01) >= 1) sx = sy = 1.0;

    const bool needed = m_pBackDIBPending == nullptr || m_pBackDIBPending->scaleX != sx ||
                        m_pBackDIBPending->scaleY != sy || m_pBackDIBPending->width != dw ||
                        m_pBackDIBPending->height != dh;
    if (!needed) {
        if (!force) return;
        if (m_pBackDIBPending->GetState() != CBackDIBData::kNotNeeded)
            m_pBackDIBPending->SetState(CBackDIBData::kRequested);
    } else {
        if (m_pBackDIBPending != nullptr) {
            if (m_pBackDIBPending->GetState() == CBackDIBData::kReady) {
                // Kept drawable until the new one is ready.
                if (m_pBackDIBReady != nullptr) m_pBackDIBReady->Release();
                m_pBackDIBReady = m_pBackDIBPending;
                m_pBackDIBPending = nullptr;
            } else {
                m_pBackDIBPending->SetState(CBackDIBData::kDropped);
                DropPendingBackDIB();
            }
        }
        auto* buffer = new CBackDIBData(sx, sy, dw, dh, pixels->GetPixelKind(), pixels->GetBytesPerPixel(), m_nBackPriority);
        m_pBackDIBPending = buffer;
        if (buffer->GetState() == CBackDIBData::kNotNeeded && m_pBackDIBReady != nullptr) {
            // At full size the image is always rendered live.
            m_pBackDIBReady->Release();
            m_pBackDIBReady = nullptr;
        }
    }
    if (!ScheduleBackDIBTask()) DropPendingBackDIB();
}

bool CTileImg::ScheduleBackDIBTask() {
    CBackDIBHold hold(m_csBackDIB);
    if (m_pBackDIBPending == nullptr || m_pBackDIBPending->GetState() != CBackDIBData::kRequested) return false;
    if (m_pPanel == nullptr || !m_pPanel->m_bHasGridCell) return false;
    ITileHost* host = GetTileHost();
    CScheduler* scheduler = host != nullptr ? host->GetImageScheduler() : nullptr;
    if (scheduler == nullptr) return false;
    const int priority = host->IsDocumentSwitching() || host->IsGridOperation() ? 0 : m_nBackPriority;
    if (m_pPixelImage == nullptr) return false;
    auto* task = new CBackDIBTask(this, m_pBackDIBPending, m_pPixelImage, priority, host->GetStudyKey(this));
    CBackDIBTask* previous = m_pBackDIBTask;
    m_pBackDIBTask = task;
    m_nBackDIBTasks.fetch_add(1);
    scheduler->Add(task);
    // A queued predecessor is deleted inside the cancel; its destructor takes
    // this (re-entrant) section again.
    if (previous != nullptr) scheduler->Cancel(previous);
    return true;
}

void CTileImg::DropPendingBackDIB() {
    CBackDIBHold hold(m_csBackDIB);
    CBackDIBData* buffer = m_pBackDIBPending;
    m_pBackDIBPending = nullptr;
    if (buffer != nullptr) buffer->Release();
}

bool CTileImg::DropPendingDrawRequest() {
    // The cancel runs under the section: a worker finishing the task waits
    // for it before the task can be deleted (a queued one is deleted inside
    // the cancel, on this thread).
    CBackDIBHold hold(m_csBackDIB);
    bool dropped = false;
    if (m_pBackDIBPending != nullptr && m_pBackDIBPending->GetState() == CBackDIBData::kRequested) {
        m_pBackDIBPending->SetState(CBackDIBData::kDropped);
        DropPendingBackDIB();
        dropped = true;
    }
    ITileHost* host = GetTileHost();
    if (m_pBackDIBTask != nullptr && host != nullptr)
        if (CScheduler* scheduler = host->GetImageScheduler()) {
            scheduler->Cancel(m_pBackDIBTask);
            dropped = true;
        }
    return dropped;
}

void CTileImg::OnBackDIBTaskDone(CBackDIBTask* task) {
    ITileViewWindow* repaint = nullptr;
    {
        CBackDIBHold hold(m_csBackDIB);
        if (task == m_pBackDIBTask && task->GetBuffer() == m_pBackDIBPending && m_pBackDIBPending != nullptr &&
            m_pBackDIBPending->GetState() == CBackDIBData::kReady) {
            if (m_pBackDIBReady != nullptr) {
                m_pBackDIBReady->Release();
                m_pBackDIBReady = nullptr;
            }
            if (!task->IsCancelled()) repaint = m_pView;
        }
        // Under the section, so that the view cannot detach meanwhile; the
        // request only posts.
        if (repaint != nullptr) repaint->RequestRedraw();
    }
}

void CTileImg::ForgetBackDIBTask(CBackDIBTask* task) {
    CBackDIBHold hold(m_csBackDIB);
    if (m_pBackDIBTask == task) m_pBackDIBTask = nullptr;
}

void CTileImg::ReleaseBackDIBTask(CBackDIBTask* task) {
    ForgetBackDIBTask(task);
    m_nBackDIBTasks.fetch_sub(1);
    m_nBackDIBTasks.notify_all();
}

void CTileImg::SetBackgroundPriority(int priority) {
    CBackDIBHold hold(m_csBackDIB);
    m_nBackPriority = priority;
    if (m_pBackDIBPending != nullptr) m_pBackDIBPending->SetPriority(priority);
    if (m_pBackDIBReady != nullptr) m_pBackDIBReady->SetPriority(priority);
    ITileHost* host = GetTileHost();
    if (m_pBackDIBTask != nullptr && host != nullptr && !host->IsDocumentSwitching() && !host->IsGridOperation())
        if (CScheduler* scheduler = host->GetImageScheduler()) scheduler->SetTaskPriority(m_pBackDIBTask, priority);
}

// On a worker: reads only the pixels the task holds, never m_pPixelImage,
// which the user-interface thread may switch or let go meanwhile.
bool CTileImg::RenderIntoBackDIB(CDicomImage& pixels, const RECT& rect, CBackDIBData* buffer,
                                 const std::atomic<int32_t>* cancel) {
    if (buffer == nullptr) return false;
    if (m_backDIBRenderHook) m_backDIBRenderHook();
    CPixelPin pin(pixels);
    if (pixels.GetData() == nullptr) return false;
    buffer->EnterCountedLock();
    SRenderImageData record;
    record.sourcePixels = pixels.GetData();
    record.sourceWidth = pixels.GetWidth();
    record.sourceHeight = pixels.GetHeight();
    record.sourceKind = SourceKindOfPixels(pixels.GetPixelKind());
    record.output = const_cast<uint8_t*>(buffer->pixels);
    record.outputWidth = rect.right - rect.left;
    record.outputHeight = rect.bottom - rect.top;
    record.outputKind = record.sourceKind;
    record.destWidth = record.outputWidth;
    record.destHeight = record.outputHeight;
    // The output is a bottom-up bitmap; the vertical mirror leaves the rows
    // top first, as the paint reads its sources.
    record.orientation = 6;
    record.grey = m_bGreyscale;
    record.interpolation = 1;
    record.cancel = cancel;
    const int32_t result = QVRenderImageData(&record);
    buffer->LeaveCountedLock();
    return result == kRenderDone || (result >= 1 && result <= 6);
}

void CTileImg::TearDownBackDIBs() {
    {
        CBackDIBHold hold(m_csBackDIB);
        DropPendingDrawRequest();
        // A ready pending buffer goes with the tile too.
        DropPendingBackDIB();
    }
    {
        CBackDIBHold hold(m_csBackDIB);
        if (m_pBackDIBReady != nullptr) {
            m_pBackDIBReady->Abandon();
            m_pBackDIBReady->Release();
            m_pBackDIBReady = nullptr;
        }
    }
    // A worker still rendering for this tile ends before the tile goes; the
    // user-interface thread serves application messages meanwhile.
    for (int left = m_nBackDIBTasks.load(); left > 0; left = m_nBackDIBTasks.load()) {
        PumpMessages(0x8000, 0xFFFF);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
