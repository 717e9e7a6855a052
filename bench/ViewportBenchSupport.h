#pragma once
// What the viewport benches share: an imaging host that answers with the
// defaults (the tile host is the tests' DefaultTileHost), the render pool,
// and synthetic grey images held in memory as an import leaves them.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dicom/DcvImage.h"
#include "dicom/DicomObjectInfo.h"
#include "imaging/DicomImagePixels.h"
#include "imaging/ImagingHost.h"
#include "imaging/RenderPool.h"
#include "imaging/WorkImageStore.h"
#include "platform/MessageQueue.h"
#include "tests/viewport/DefaultTileHost.h"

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

// The process's render pool, a worker per core, started on first use.
inline void StartBenchRenderPool() {
    static CRenderPool pool;
    if (RenderPool == nullptr) {
        pool.Start(std::max(1u, std::thread::hardware_concurrency()));
        RenderPool = &pool;
    }
}

// A square grey CT image of side x side pixels of bits stored bits, its pixel
// at index i being pixel(i); the caller releases it. Given `shared` pixels
// (side x side values), the image takes those instead, so that long stacks
// fit in memory.
inline CDcvImage* NewBenchImage(int side, int bits, const std::string& sopInstanceUid, const std::string& number,
                                const std::function<uint16_t(int64_t)>& pixel,
                                std::shared_ptr<uint16_t[]> shared = {}) {
    DicomObjectInfo info;
    info.columns = static_cast<uint16_t>(side);
    info.rows = static_cast<uint16_t>(side);
    info.bitsStored = static_cast<uint16_t>(bits);
    info.sopInstanceUid = sopInstanceUid;
    info.sopClassUid = "1.2.840.10008.5.1.4.1.1.2";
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
