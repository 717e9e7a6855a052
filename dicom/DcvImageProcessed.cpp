// The processed copies of an image record and the refresh of its presets
// from its dataset.
#include <algorithm>
#include <mutex>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>

#include "dicom/DcvImage.h"
#include "dicom/DicomFileHolder.h"
#include "dicom/DicomObjectImport.h"

namespace {
// Manages the processed copies of an image, which a registered factory makes and callers address
// by handle. The list of copies is guarded by m_processedCopyLock, and a copy is destroyed only
// after its last reference is dropped and the lock is left. A separate step rebuilds the initial
// window from the dataset and tells the views if it changed.
std::atomic<IProcessedCopyFactory*> g_processedCopyFactory{nullptr};
std::atomic<IImagePixelsFactory*> g_pixelsFactory{nullptr};
}  // namespace

void SetImagePixelsFactory(IImagePixelsFactory* factory) { g_pixelsFactory.store(factory); }
IImagePixelsFactory* GetImagePixelsFactory() { return g_pixelsFactory.load(); }

void SetProcessedCopyFactory(IProcessedCopyFactory* factory) { g_processedCopyFactory.store(factory); }
IProcessedCopyFactory* GetProcessedCopyFactory() { return g_processedCopyFactory.load(); }

// Returns 0 if no factory is registered or the factory makes no copy; nothing is listed then.
int32_t CDcvImage::AddProcessedCopy() {
    IProcessedCopyFactory* factory = GetProcessedCopyFactory();
    if (!factory) return 0;
    IProcessedCopy* copy = factory->CreateProcessedCopy(*this, m_pixels);
    if (!copy) return 0;
    int priority = 8;
    {
        // The view lock is left before the processed-copy lock is taken. UpdateLoadPriority nests
        // them with the copy lock outside, so nesting them the other way round here could
        // deadlock.
        std::lock_guard<CCriticalSection> hold(m_viewLock);
        // A remembered priority of 3 is raised to 8, while 20 stays 20.
        priority = std::max(priority, m_loadPriority.RememberedImage());
    }
    copy->SetPriority(priority);
    std::lock_guard<CCriticalSection> hold(m_processedCopyLock);
    const int32_t handle = m_nextProcessedHandle++;
    m_processedCopies.push_back({handle, copy});
    return handle;
}

void CDcvImage::ReleaseProcessedCopy(int32_t handle) {
    IProcessedCopy* gone = nullptr;
    {
        std::lock_guard<CCriticalSection> hold(m_processedCopyLock);
        auto it = std::find_if(m_processedCopies.begin(), m_processedCopies.end(),
                               [&](const SProcessedCopyEntry& entry) { return entry.handle == handle; });
        // An unknown or already released handle is ignored. A copy with references left stays
        // listed under its handle.
        if (it == m_processedCopies.end()) return;
        if (it->copy->DropReference() == 0) {
            gone = it->copy;
            m_processedCopies.erase(it);
        }
    }
    // Destroyed with the lock left: its teardown may wait for its tasks.
    if (gone) gone->Destroy();
}

void CDcvImage::ReleaseAllProcessedCopies() {
    std::vector<SProcessedCopyEntry> entries;
    {
        std::lock_guard<CCriticalSection> hold(m_processedCopyLock);
        // Swapping the list out makes all handles invalid at once and lets the teardown below run
        // without the lock.
        entries.swap(m_processedCopies);
    }
    for (const SProcessedCopyEntry& entry : entries)
        if (entry.copy->DropReference() == 0) entry.copy->Destroy();
}

IImagePixels* CDcvImage::GetProcessedOutput(int32_t handle) {
    std::lock_guard<CCriticalSection> hold(m_processedCopyLock);
    for (const SProcessedCopyEntry& entry : m_processedCopies)
        if (entry.handle == handle) {
            IImagePixels* result = entry.copy->GetResult();
            return result ? result : entry.copy->GetStandIn();
        }
    return nullptr;
}

IProcessedCopy* CDcvImage::FindProcessedData(int32_t handle) {
    std::lock_guard<CCriticalSection> hold(m_processedCopyLock);
    for (const SProcessedCopyEntry& entry : m_processedCopies)
        if (entry.handle == handle) return entry.copy;
    return nullptr;
}

size_t CDcvImage::GetProcessedCopyCount() {
    std::lock_guard<CCriticalSection> hold(m_processedCopyLock);
    return m_processedCopies.size();
}

bool CDcvImage::RefreshLightSettings() {
    // Copied by value because the rebuild below changes what m_initial holds, and the views need
    // the former window to tell whether they still show it.
    const CLightSetting before = *m_initial;
    CDicomObjectImport import;
    // Without a dataset the import stays empty, and the settings are still rebuilt from it.
    if (m_fileHolder && m_fileHolder->Dataset()) ParseWithViewerList(import, m_fileHolder->Dataset());
    BuildLightSettings(128, 128, import.info);
    import.ClearObjectImport();
    // Views still showing the former initial window take the new one.
    if (before.GetCurve() != m_initial->GetCurve() || before.width != m_initial->width ||
        before.centre != m_initial->centre)
        ForEachView([&before](IImageView* view) { view->OnInitialWindowChanged(before); });
    return true;
}
