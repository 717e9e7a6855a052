#pragma once
// What the viewport benches share: an imaging host that answers with the
// defaults (the tile host is the tests' DefaultTileHost), the render pool,
// synthetic grey images held in memory as an import leaves them, and a
// panel on the headless screen with hosts that answer with the defaults.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchPool.h"
#include "dicom/DcvImage.h"
#include "dicom/DicomObjectInfo.h"
#include "imaging/DicomImagePixels.h"
#include "imaging/ImagingHost.h"
#include "imaging/RenderPool.h"
#include "imaging/WorkImageStore.h"
#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "tests/viewport/DefaultTileHost.h"
#include "viewport/ImagePanel.h"
#include "viewport/ImagePanelHost.h"
#include "viewport/TileImg.h"

class CBenchImagingHost final : public IImagingHost {
public:
    std::string GetProfileString(std::string_view, std::string_view) override { return {}; }
    bool IsBacklightProcessing() override { return false; }
    COLORREF GetBacklightColour(int32_t) override { return 0x808080; }
    bool IsUserInterfaceThread() override { return true; }
    IWorkImageStore& GetWorkImageStore() override { return m_store; }

private:
    CTempWorkImageStore m_store;
};

// Runs what the message queue holds (repaints, posted steps).
inline void DrainBenchMessages() {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
}

// The process's render pool, a worker per core the process may run on, at
// the default priority as a peer library's threads are; started on first use.
inline void StartBenchRenderPool() {
    static CRenderPool* pool = NewPoolAtNormalPriority();
    if (RenderPool == nullptr) RenderPool = pool;
}

// A square grey CT image of side x side pixels of bits stored bits, its pixel
// at index i being pixel(i); the caller releases it. Given `shared` pixels
// (side x side values), the image takes those instead, so that long stacks
// fit in memory; `describe` adds to the object's values (its geometry).
inline CDcvImage* NewBenchImage(int side, int bits, const std::string& sopInstanceUid, const std::string& number,
                                const std::function<uint16_t(int64_t)>& pixel,
                                std::shared_ptr<uint16_t[]> shared = {},
                                const std::function<void(DicomObjectInfo&)>& describe = {}) {
    DicomObjectInfo info;
    info.columns = static_cast<uint16_t>(side);
    info.rows = static_cast<uint16_t>(side);
    info.bitsStored = static_cast<uint16_t>(bits);
    info.sopInstanceUid = sopInstanceUid;
    info.sopClassUid = "1.2.840.10008.5.1.4.1.1.2";
    // Geometry and the like, before the record reads them.
    if (describe) describe(info);
    auto* image = new CDcvImage();
    image->InitFromObject(nullptr, "obj", info);
    image->SetNumbers("1", number, 0, 1);
    image->InitGeometry(info, 0, 0, false);
    const int64_t count = int64_t{side} * side;
    auto bytes = shared;
    if (!bytes) {
        bytes = std::shared_ptr<uint16_t[]>(new uint16_t[static_cast<size_t>(count)]);
        for (int64_t i = 0; i < count; ++i) bytes[static_cast<size_t>(i)] = pixel(i);
    }
    SImportedFrame frame;
    frame.bytes = bytes;
    frame.byteSize = count * 2;
    frame.width = frame.height = side;
    frame.bitsStored = bits;
    CImportedPixelsFactory factory;
    IImagePixels* pixels = factory.CreateFramePixels(frame);
    image->AttachDicomImage(pixels);
    pixels->Release();
    return image;
}

// An image panel filling a cell of the headless screen, with the default
// imaging, tile and panel hosts installed for its life. Add the images,
// then Show lays them out in cols x cols views.
struct SBenchPanelWorld {
    class CPanelHost final : public IImagePanelHost {};

    CBenchImagingHost imaging;
    DefaultTileHost host;
    CPanelHost panelHost;
    std::vector<CDcvImage*> images;
    std::unique_ptr<CImagePanel> panel;

    explicit SBenchPanelWorld(SIZE cell) {
        SetImagingHost(&imaging);
        SetTileHost(&host);
        SetImagePanelHost(&panelHost);
        StartBenchRenderPool();
        panel = std::make_unique<CImagePanel>();
        panel->m_nDisplayState = 3;
        panel->Create(nullptr, RECT{0, 0, cell.cx, cell.cy});
    }
    ~SBenchPanelWorld() {
        panel.reset();
        DrainBenchMessages();
        for (CDcvImage* image : images) image->Release();
        SetImagePanelHost(nullptr);
        SetTileHost(nullptr);
        SetImagingHost(nullptr);
    }
    SBenchPanelWorld(const SBenchPanelWorld&) = delete;
    SBenchPanelWorld& operator=(const SBenchPanelWorld&) = delete;

    // The panel takes a tile of the image; the world releases it at its end.
    void AddImage(CDcvImage* image) {
        images.push_back(image);
        auto tile = std::make_unique<CTileImg>();
        tile->AttachImage(image, panel.get());
        panel->AddTile(std::move(tile));
    }
    void Show(int cols) {
        panel->m_bIsStack = 1;
        panel->SetTileMode(cols, cols, 0, true, false);
        DrainBenchMessages();
    }
};
