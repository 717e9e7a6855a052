// The tile as the image-enhancement windows and generators reach it: its
// processed copy of the image, the runs it asks for, their completion on the
// user-interface thread, and icon 3 that shows their progress; the skin line
// and the plug-in request (icons 4 and 5) wait on the same road.
#include <algorithm>
#include <iterator>
#include <mutex>
#include <string>
#include <utility>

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

// The skin-line request: whether the line is to show once it is detected.
struct SSkinLineRequest final : SImageProcessingData {
    explicit SSkinLineRequest(bool showIt) : SImageProcessingData(kSkinLine), show(showIt) {}
    const bool show;
};

// The plug-in request: the saved state its window is made again from.
struct SPluginRequest final : SImageProcessingData {
    SPluginRequest(std::string id, std::string text, std::string ext)
        : SImageProcessingData(kPlugin), pluginId(std::move(id)), state(std::move(text)), extended(std::move(ext)) {}
    const std::string pluginId, state, extended;
};

// What the image's download pump holds for a request: its completion, on
// the pump's worker, marks the request and posts it (message 41041).
class CRequestPumpCallback final : public IImagePumpCallback {
public:
    explicit CRequestPumpCallback(SImageProcessingData* request) : m_request(request) {}
    void AddRef() override { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void Release() override {
        if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
    void OnPumpCompleted() override { PostRequestCompleted(m_request.Get()); }

private:
    CRefPtr<SImageProcessingData> m_request;
    std::atomic<int> m_refs{0};
};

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
    m_processingRequests.push_back(SProcessingEntry{CRefPtr<SImageProcessingData>(request), nullptr});
}

void CTileImg::RegisterProcessingRequest(SImageProcessingData* request) {
    AddProcessingRequest(request);
    auto* callback = new CRequestPumpCallback(request);
    callback->AddRef();
    bool pumped = false;
    if (m_pImage != nullptr) pumped = m_pImage->AddPumpCallback(callback);
    if (!pumped) {
        // No download pump: the tile completes it when it sees the pixels.
        callback->Release();
        m_bProcessingWaits.store(true);
        return;
    }
    std::lock_guard<CCriticalSection> hold(m_csProcessing);
    for (SProcessingEntry& entry : m_processingRequests)
        if (entry.request.Get() == request) entry.pump = callback;
}

// Dropped requests lose their owner, so that a completion that comes late
// (already posted, or from the pump) reaches nobody.
void CTileImg::DropProcessingRequests(int kind) {
    std::vector<SProcessingEntry> dropped;
    {
        std::lock_guard<CCriticalSection> hold(m_csProcessing);
        auto keep = std::stable_partition(m_processingRequests.begin(), m_processingRequests.end(),
                                          [kind](const SProcessingEntry& e) { return kind >= 0 && e.request->kind != kind; });
        std::move(keep, m_processingRequests.end(), std::back_inserter(dropped));
        m_processingRequests.erase(keep, m_processingRequests.end());
    }
    for (SProcessingEntry& entry : dropped) {
        entry.request->owner.store(nullptr);
        if (entry.pump != nullptr) {
            if (m_pImage != nullptr) m_pImage->RemovePumpCallback(entry.pump);
            entry.pump->Release();
        }
    }
    if (kind < 0) m_bProcessingWaits.store(false);
}

void CTileImg::StartWaitingProcessing() {
    if (!m_bProcessingWaits.load() || !IsImageComplete()) return;
    m_bProcessingWaits.store(false);
    std::vector<CRefPtr<SImageProcessingData>> waiting;
    {
        std::lock_guard<CCriticalSection> hold(m_csProcessing);
        for (const SProcessingEntry& entry : m_processingRequests)
            if (entry.pump == nullptr && !entry.request->completed.load() &&
                (entry.request->kind != SImageProcessingData::kPostProcessing || entry.request->state.load() == 0))
                waiting.push_back(entry.request);
    }
    // The same road as a pump's completion: message 41041, one at a time.
    for (auto& request : waiting) PostRequestCompleted(request.Get());
}

bool CTileImg::HasProcessingRequest() const {
    std::lock_guard<CCriticalSection> hold(m_csProcessing);
    return !m_processingRequests.empty();
}

bool CTileImg::HasProcessingRequest(int kind) const {
    std::lock_guard<CCriticalSection> hold(m_csProcessing);
    return std::any_of(m_processingRequests.begin(), m_processingRequests.end(),
                       [kind](const SProcessingEntry& e) { return e.request->kind == kind; });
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

void CTileImg::SetIconProgress(int icon, int state, int highlight, const char* text) {
    BindIcons();
    m_icons.SetIconState(icon, state);
    m_icons.SetHighlight(icon, highlight);
    if (text != nullptr) m_icons.SetIconText(icon, text);
    InvalidateIcon(-1);
}

void CTileImg::SetEnhancementIcon(int state, int highlight, const char* text) {
    SetIconProgress(kIconEnhancement, state, highlight, text);
}

bool CTileImg::RequestEnhancement() {
    if (!ProcessesInThisPanel()) return false;
    CProcessedDicomImageData* copy = GetProcessedCopy();
    if (copy == nullptr) {
        // Nothing to run: a tile without a copy shows its own pixels.
        if (m_nProcessingHandle != 0) RemoveProcessing(0);
        return false;
    }
    DropProcessingRequests(SImageProcessingData::kPostProcessing);
    CRefPtr<SImageProcessingData> request(new SImageProcessingData);
    request->key = m_nProcessingHandle;
    if (!IsImageComplete()) {
        // The run starts once the image's pixels are all there (Notify).
        request->state.store(0);
        RegisterProcessingRequest(request.Get());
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
        DropProcessingRequests(SImageProcessingData::kPostProcessing);
        SetEnhancementIcon(0, kHighlightFailed, "Image enhancement processing failed");
        return false;
    }
    SetEnhancementIcon(0, kHighlightPending, "Image enhancement processing...");
    return false;
}

void CTileImg::OnProcessingCompleted() {
    SProcessingEntry done;
    CRefPtr<SImageProcessingData> next;
    {
        std::lock_guard<CCriticalSection> hold(m_csProcessing);
        auto it = std::find_if(m_processingRequests.begin(), m_processingRequests.end(),
                               [](const SProcessingEntry& e) { return e.request->completed.load(); });
        if (it == m_processingRequests.end()) return;
        done = std::move(*it);
        it = m_processingRequests.erase(it);
        if (it != m_processingRequests.end()) next = it->request;
    }
    done.request->owner.store(nullptr);
    // The pump let go of its callback when it called it.
    if (done.pump != nullptr) done.pump->Release();
    ApplyRequest(*done.request);
    // The next one behind the messages already queued.
    if (next && next->owner.load() == this)
        if (IProcessingCompletionSink* sink = GetProcessingCompletionSink()) {
            next->AddRef();
            sink->PostProcessingDone(next.Get());
        }
}

void CTileImg::ApplyRequest(SImageProcessingData& request) {
    switch (request.kind) {
        case SImageProcessingData::kSkinLine:
            RequestSkinLine(static_cast<SSkinLineRequest&>(request).show);
            RelayoutForPanelState(0x100);
            return;
        case SImageProcessingData::kPlugin: {
            // The cell may be restored, and this tile gone, when it returns.
            const auto& plugin = static_cast<SPluginRequest&>(request);
            RequestPluginProcessing(plugin.pluginId, plugin.state, plugin.extended);
            return;
        }
        case SImageProcessingData::kPostProcessing:
            if (request.state.load() == 0) {
                RequestEnhancement();
                return;
            }
            if (request.key != m_nProcessingHandle) return;  // the copy went meanwhile
            if (CProcessedDicomImageData* copy = GetProcessedCopy()) copy->MakeResultCurrent();
            ShowEnhancementIcon();
            ApplyProcessedImage(request.key);
            return;
        default: return;
    }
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

// --- Plug-in processing ---

bool CTileImg::RequestPluginProcessing(const std::string& pluginId, const std::string& state,
                                       const std::string& extended) {
    if (!ProcessesInThisPanel()) return true;
    if (!IsImageComplete()) {
        if (HasProcessingRequest(SImageProcessingData::kPlugin)) return true;
        RegisterProcessingRequest(CRefPtr<SImageProcessingData>(new SPluginRequest(pluginId, state, extended)).Get());
        SetIconProgress(kIconPlugin, 0, m_icons.Icon(kIconPlugin).Highlight(), "Plugin pending");
        SetPluginIconState(1);
        return true;
    }
    ITileHost* host = GetTileHost();
    // On success the panel went to the plug-in's window, and this tile with it.
    if (host != nullptr && host->RestorePluginCell(*this, pluginId, state, extended)) return true;
    SetIconProgress(kIconPlugin, 0, m_icons.Icon(kIconPlugin).Highlight(), "Plugin failed");
    SetPluginIconState(3);
    return false;
}

void CTileImg::SetPluginIconState(int code) {
    const int highlight = code == 0 || code == 1 ? kHighlightPending : code == 3 ? kHighlightFailed : kHighlightNone;
    if (m_icons.Icon(kIconPlugin).Highlight() == highlight) return;
    m_icons.SetHighlight(kIconPlugin, highlight);
    InvalidateIcon(-1);
}

void CTileImg::ShowPluginImageIcon() {
    ITileHost* host = GetTileHost();
    std::string text;
    if (host == nullptr || !host->GetImagePlugin(*this, text)) return;
    SetIconProgress(kIconPlugin, 0, kHighlightNone, text.c_str());
}

// --- The mammography skin line and the inverted breast image ---

bool CTileImg::RequestSkinLine(bool show) {
    if (!ProcessesInThisPanel() || m_pImage == nullptr) return false;
    auto pending = [this] {
        SetIconProgress(kIconSkinLine, 0, kHighlightPending, "Skin line processing pending");
    };
    auto failed = [this] { SetIconProgress(kIconSkinLine, 0, kHighlightFailed, "Skin line processing failed"); };
    auto hidden = [this] { SetIconProgress(kIconSkinLine, -1, kHighlightNone, nullptr); };
    auto wait = [&] {
        if (HasProcessingRequest(SImageProcessingData::kSkinLine)) return false;
        pending();
        RegisterProcessingRequest(CRefPtr<SImageProcessingData>(new SSkinLineRequest(show)).Get());
        return false;
    };
    // Pixels still on their way: the line is found once they are all there.
    if (!IsImageComplete()) return wait();
    // The image's display region (breast area, skin line) first.
    m_pImage->BuildRenderOperations(0);
    const int32_t state = m_pImage->GetSkinLineState();
    if (m_pImage->IsSkinLinePending()) return wait();

    const int visibility = m_pAnnotations != nullptr ? m_pAnnotations->GetSkinLineVisibility() : -1;
    if (visibility >= 0) {
        if ((visibility == 1) != show) {
            m_pAnnotations->SetSkinLineVisible(show);
            RelayoutForPanelState(28);
        }
        if (state == CDcvImage::kSkinLineFailed)
            failed();
        else
            hidden();
        return true;
    }
    if (state == CDcvImage::kSkinLineFailed) {
        failed();
        return false;
    }
    if (state != CDcvImage::kSkinLineDone) {
        // Neither pending, failed nor done: the image may have finished meanwhile.
        if (m_pImage->IsSkinLineDone()) {
            hidden();
            return true;
        }
        failed();
        return false;
    }
    if (m_pAnnotations == nullptr ||
        !m_pAnnotations->MakeSkinLine(m_pImage->GetSkinLinePatches(), m_sizeImage, m_nOrientation, show)) {
        failed();
        return false;
    }
    hidden();
    if (show) {
        // A tile fitted to the detected region frames it again.
        if (GetFitRegion() == 2) {
            int changed = 0;
            SnapToAlignment(GetAlignmentPosition(), 2, changed);
        }
        RelayoutForPanelState(28);
    } else {
        InvalidateWindow();
    }
    if (m_bInvertAnatomyRequest) SetAnatomyInverted(true);
    return true;
}

bool CTileImg::HasAnatomyLayer() const {
    bool found = false;
    if (m_pImage != nullptr)
        m_pImage->ForEachRenderGroup([&found](const SImageRenderGroup& group) {
            found = found || group.kind == SImageRenderGroup::kSkinLineMaskKind;
        });
    return found;
}

bool CTileImg::BuildAnatomyLayer() {
    m_anatomyMask.clear();
    int width = 0, height = 0;
    if (m_pImage != nullptr)
        m_pImage->ForEachRenderGroup([&](const SImageRenderGroup& group) {
            if (group.kind != SImageRenderGroup::kSkinLineMaskKind || !m_anatomyMask.empty()) return;
            for (const auto& operation : group.operations)
                if (operation->type == SImageRenderOperation::kMaskBitmap && operation->width > 0 &&
                    operation->height > 0 &&
                    operation->mask.size() == size_t(operation->width) * size_t(operation->height)) {
                    m_anatomyMask = operation->mask;
                    width = operation->width, height = operation->height;
                    return;
                }
        });
    if (m_anatomyMask.empty()) return false;
    // The breast mask sets each pixel's alpha (mode 1); the image drawn again
    // inverted blends by it (mode 2): inverted inside the breast only.
    m_invertedAnatomy = std::make_unique<SRenderGroup>();
    m_invertedAnatomy->items.push_back(SRenderLayerItem{1, nullptr, 1, m_anatomyMask.data(), width, height});
    m_invertedAnatomy->items.push_back(SRenderLayerItem{2, nullptr, 0, nullptr, 0, 0});
    return true;
}

bool CTileImg::IsAnatomyInverted() const {
    if (!HasAnatomyLayer()) return m_bInvertAnatomyRequest;
    return m_invertedAnatomy != nullptr &&
           std::find(m_layers.begin(), m_layers.end(), m_invertedAnatomy.get()) != m_layers.end();
}

void CTileImg::SetAnatomyInverted(bool on) {
    if (!HasAnatomyLayer()) {
        // Kept until the image has its breast layer, which the skin line's
        // detection makes.
        m_bInvertAnatomyRequest = on;
        if (on) RequestSkinLine(false);
        return;
    }
    m_bInvertAnatomyRequest = false;
    if (IsAnatomyInverted() == on) return;
    if (on) {
        if (m_invertedAnatomy == nullptr && !BuildAnatomyLayer()) return;
        m_layers.push_back(m_invertedAnatomy.get());
    } else {
        m_layers.erase(std::remove(m_layers.begin(), m_layers.end(), m_invertedAnatomy.get()), m_layers.end());
    }
    // Prepared buffers were drawn without (or with) the layer.
    TearDownBackDIBs();
    RequestBackDIB(1);
    InvalidateWindow();
}
