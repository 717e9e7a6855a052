// The tile as the image-enhancement windows and generators reach it: its
// processed copy of the image, the runs it asks for, their completion on the
// user-interface thread, and icon 3 that shows their progress.
#include <algorithm>
#include <mutex>

#include "dicom/DcvImage.h"
#include "imaging/DicomImagePixels.h"
#include "imaging/GeneratorStore.h"
#include "imaging/GenericCurve.h"
#include "imaging/ProcessedCopyAdapter.h"
#include "imaging/ProcessedImage.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"

namespace {

const void* HandleKey(int32_t handle) { return reinterpret_cast<const void*>(static_cast<intptr_t>(handle)); }

// Highlight codes of the icon badges.
constexpr int kHighlightNone = 0;
constexpr int kHighlightFailed = 1;
constexpr int kHighlightPending = 3;

}  // namespace

CDicomImage* CTileImg::ChoosePixelImage(int32_t handle) const {
    if (m_pImage == nullptr) return nullptr;
    if (handle != 0)
        if (CProcessedCopyAdapter* adapter = CProcessedCopyAdapter::From(m_pImage->FindProcessedData(handle)))
            if (CDicomImage* shown = adapter->Data().GetImageToDraw()) return shown;
    return CDicomImagePixels::ImageOf(m_pImage->GetPixelObject());
}

bool CTileImg::ProcessesInThisPanel() const { return m_pPanel != nullptr && m_pPanel->m_nDisplayState == 3; }

void CTileImg::AddProcessingRequest(SImageProcessingData* request) {
    request->owner.store(this);
    std::lock_guard<CCriticalSection> hold(m_csProcessing);
    m_processingRequests.emplace_back(request);
}

// Earlier requests are dropped with their owner cleared, so that a run that
// completes late reaches nobody.
void CTileImg::DropProcessingRequests() {
    std::vector<CRefPtr<SImageProcessingData>> dropped;
    {
        std::lock_guard<CCriticalSection> hold(m_csProcessing);
        dropped.swap(m_processingRequests);
    }
    for (auto& request : dropped) request->owner.store(nullptr);
    m_bProcessingWaits.store(false);
}

void CTileImg::StartWaitingProcessing() {
    if (!m_bProcessingWaits.load() || m_nProcessingHandle == 0 || !IsImageComplete()) return;
    m_bProcessingWaits.store(false);
    RequestEnhancement();
}

bool CTileImg::HasProcessingRequest() const {
    std::lock_guard<CCriticalSection> hold(m_csProcessing);
    return !m_processingRequests.empty();
}

CProcessedDicomImageData* CTileImg::GetProcessedCopy() {
    if (m_pImage == nullptr || m_nProcessingHandle == 0) return nullptr;
    CProcessedCopyAdapter* adapter = CProcessedCopyAdapter::From(m_pImage->FindProcessedData(m_nProcessingHandle));
    return adapter != nullptr ? &adapter->Data() : nullptr;
}

CProcessedDicomImageData* CTileImg::GetOrCreateProcessedCopy() {
    if (CProcessedDicomImageData* copy = GetProcessedCopy()) return copy;
    if (m_pImage == nullptr) return nullptr;
    const int32_t handle = m_pImage->AddProcessedCopy();
    CProcessedCopyAdapter* adapter = CProcessedCopyAdapter::From(m_pImage->FindProcessedData(handle));
    if (adapter == nullptr) {
        if (handle != 0) m_pImage->ReleaseProcessedCopy(handle);
        return nullptr;
    }
    m_nProcessingHandle = handle;
    adapter->Data().AddObserver(this);
    m_currentProcessing.Set(HandleKey(handle));
    return &adapter->Data();
}

void CTileImg::SetEnhancementIcon(int state, int highlight, const char* text) {
    BindIcons();
    m_icons.SetIconState(kIconEnhancement, state);
    m_icons.SetHighlight(kIconEnhancement, highlight);
    if (text != nullptr) m_icons.SetIconText(kIconEnhancement, text);
    InvalidateIcon(-1);
}

bool CTileImg::RequestEnhancement() {
    if (!ProcessesInThisPanel()) return false;
    CProcessedDicomImageData* copy = GetProcessedCopy();
    if (copy == nullptr) {
        // Nothing to run: a tile without a copy shows its own pixels.
        if (m_nProcessingHandle != 0) RemoveProcessing(0);
        return false;
    }
    DropProcessingRequests();
    CRefPtr<SImageProcessingData> request(new SImageProcessingData);
    request->key = m_nProcessingHandle;
    if (!IsImageComplete()) {
        // The run starts once the image's pixels are all there (Notify).
        request->state.store(0);
        AddProcessingRequest(request.Get());
        m_bProcessingWaits.store(true);
        SetEnhancementIcon(0, kHighlightPending, "Image enhancement processing...");
        return false;
    }
    if (copy->GetFilterCount() == 0) {
        RemoveProcessing(0);
        return false;
    }
    request->state.store(1);
    AddProcessingRequest(request.Get());
    copy->SetCompletionRecord(request.Get());
    copy->StartProcessing();
    if (copy->GetState() != CProcessedDicomImageData::kProcessing) {
        // The copy cannot run (no scheduler, no source).
        DropProcessingRequests();
        SetEnhancementIcon(0, kHighlightFailed, "Image enhancement processing failed");
        return false;
    }
    SetEnhancementIcon(0, kHighlightPending, "Image enhancement processing...");
    return false;
}

void CTileImg::OnProcessingCompleted() {
    CRefPtr<SImageProcessingData> done;
    {
        std::lock_guard<CCriticalSection> hold(m_csProcessing);
        auto it = std::find_if(m_processingRequests.begin(), m_processingRequests.end(),
                               [](const CRefPtr<SImageProcessingData>& r) { return r->completed.load(); });
        if (it == m_processingRequests.end()) return;
        done = *it;
        m_processingRequests.erase(it);
    }
    done->owner.store(nullptr);
    if (done->state.load() == 0) {
        RequestEnhancement();
        return;
    }
    if (done->key != m_nProcessingHandle) return;  // the copy went meanwhile
    if (CProcessedDicomImageData* copy = GetProcessedCopy()) copy->MakeResultCurrent();
    ShowEnhancementIcon();
    ApplyProcessedImage(done->key);
}

void CTileImg::ShowEnhancementIcon() {
    IIPGeneratorStore* store = TheGeneratorStore();
    IImageProcessingGeneratorData* generator =
        store != nullptr && store->GetGeneratorCount() > 0 ? store->GetGeneratorAt(store->GetGeneratorPosition(0))
                                                           : nullptr;
    m_icons.SetHandler(kIconEnhancement, generator, generator != nullptr, 2);
    SetEnhancementIcon(0, kHighlightNone, "Image enhancement");
}

void CTileImg::ApplyProcessedImage(int32_t handle) {
    // No prepared buffer of the old pixels may outlive the switch.
    TearDownBackDIBs();
    if (handle != 0 && (m_pImage == nullptr || CProcessedCopyAdapter::From(m_pImage->FindProcessedData(handle)) == nullptr))
        handle = 0;
    m_currentProcessing.Set(HandleKey(handle));
    m_pPixelImage = ChoosePixelImage(handle);
    SetProcessingActive(handle != 0);
    RebuildLightCharacteristic();
    RequestBackDIB(1);
    InvalidateWindow();
}

void CTileImg::RemoveProcessing(int32_t) {
    DropProcessingRequests();
    const int32_t handle = std::exchange(m_nProcessingHandle, 0);
    if (handle != 0 && m_pImage != nullptr) {
        CProcessedCopyAdapter* adapter = CProcessedCopyAdapter::From(m_pImage->FindProcessedData(handle));
        if (adapter != nullptr) adapter->Data().RemoveObserver(this);
        // Back on the image's own pixels before the copy's results go.
        ApplyProcessedImage(0);
        m_pImage->ReleaseProcessedCopy(handle);
    }
    m_icons.SetHandler(kIconEnhancement, nullptr, false, 2);
    SetEnhancementIcon(-1, kHighlightNone, nullptr);
}

int32_t CTileImg::GetImageModality() { return m_pImage != nullptr ? m_pImage->GetModality() : 0; }

void CTileImg::ToggleEnhancementWindow() {
    if (ITileHost* host = GetTileHost()) host->ToggleEnhancementWindow(*this);
}

int32_t CTileImg::TrackContextMenu(POINT clientPoint, const std::vector<SContextMenuItem>& items) {
    ITileHost* host = GetTileHost();
    return host != nullptr ? host->TrackContextMenu(*this, clientPoint, items) : 0;
}

void CTileImg::PushFilterSetToPanel() {
    if (m_pPanel == nullptr) return;
    CProcessedDicomImageData* mine = GetProcessedCopy();
    CRefPtr<SIPFilterSetData> set = mine != nullptr ? mine->GetFilterSet() : CRefPtr<SIPFilterSetData>();
    const bool filtered = set && !set->filters.empty();
    // A copy of the list: a tile's processing never adds or removes tiles,
    // but the walk must not depend on it.
    const std::list<CTileImg*> tiles = m_pPanel->GetTiles();
    for (CTileImg* tile : tiles) {
        if (tile == this) continue;
        if (!filtered) {
            tile->RemoveProcessing(0);
            continue;
        }
        CProcessedDicomImageData* copy = tile->GetOrCreateProcessedCopy();
        if (copy == nullptr) {
            // The image makes no processed copies.
            if (tile->ProcessesInThisPanel())
                tile->SetEnhancementIcon(0, kHighlightFailed, "Image enhancement processing failed");
            continue;
        }
        copy->SetFilterSet(set.Get());
        tile->RequestEnhancement();
    }
}

// Part of the destructor: the copy and the requests go with the tile (its
// prepared buffers, which may read the copy's result, are gone already).
void CTileImg::ReleaseProcessing() {
    DropProcessingRequests();
    const int32_t handle = std::exchange(m_nProcessingHandle, 0);
    if (handle == 0 || m_pImage == nullptr) return;
    CProcessedCopyAdapter* adapter = CProcessedCopyAdapter::From(m_pImage->FindProcessedData(handle));
    if (adapter != nullptr) adapter->Data().RemoveObserver(this);
    m_pPixelImage = nullptr;
    m_pImage->ReleaseProcessedCopy(handle);
}
