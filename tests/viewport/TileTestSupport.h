/*
 * Supplies test hosts for tiles, and builders that make image records with 8-bit grey pixels and
 * bind tiles to them. The hosts answer a tile's queries from public fields a test sets beforehand,
 * and keep its calls in counters and vectors the test reads afterwards. TileWorld joins the parts:
 * MakeImage builds the record, a new tile is bound to it, and the panel takes the tile over.
 * Declaring the host before the TileWorld keeps it registered until the tile is gone, because
 * locals are destroyed in reverse order.
 */
#pragma once
#include <array>
// Doubles of what a tile reaches above the viewport, and images with pixels
// to bind tiles to.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dicom/DcvImage.h"
#include "dicom/DicomObjectInfo.h"
#include "imaging/DicomImagePixels.h"
#include "tests/viewport/DefaultTileHost.h"
#include "dicom/PSData.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileHost.h"
#include "viewport/TileImg.h"

// The destructor passes null without looking at which host is set, so the lifetimes of two hosts
// must not overlap: the end of one would unregister the other. Fields are read at each call, so a
// test may change an answer between calls.
class FakeTileHost final : public ITileHost {
public:
    FakeTileHost() { SetTileHost(this); }
    ~FakeTileHost() { SetTileHost(nullptr); }

    int GetDefaultZoomMode() const override { return defaultZoomMode; }
    int GetDefaultStretchMode() const override { return defaultStretch; }
    double GetDefaultSnapZoomFactor() const override { return snapZoom; }
    int GetProgressionOverlap() const override { return progressionOverlap; }
    // Leaves out untouched when it returns false. With the single default entry, index 0 is
    // answered while 1 and -1 are refused; without the negative check the cast would turn -1 into
    // a huge index.
    bool GetMonitor(int index, STileMonitor& out) const override {
        if (index < 0 || index >= static_cast<int>(monitors.size())) return false;
        out = monitors[static_cast<size_t>(index)];
        return true;
    }
    std::vector<STilePreset> GetPresets(int modality) const override {
        auto it = presets.find(modality);
        return it == presets.end() ? std::vector<STilePreset>{} : it->second;
    }
    bool IsActiveTile(const CTileImg* tile) const override { return tile == activeTile; }
    void OnActiveWindowChanged(double window) override { toolbarWindows.push_back(window); }
    void OnActiveLevelChanged(double level) override { toolbarLevels.push_back(level); }
    // Each light is a new object that comes back through ReleaseLightCharacteristic, which drops a
    // reference instead of deleting. Equal acquired and released counts show that none was kept.
    CLightCharacteristic* AcquireLightCharacteristic(const CLightCharacteristic::SValues& values) override {
        ++acquired;
        return new CLightCharacteristic(values);
    }
    void ReleaseLightCharacteristic(CLightCharacteristic* light) override {
        ++released;
        light->Release();
    }
    void BeginBatchUpdate() override { ++batchDepth; }
    // Only the call that closes the outermost batch counts a redraw: Begin, Begin, End, End takes
    // batchDepth through 1, 2, 1, 0 and adds one to redraws.
    void EndBatchUpdate() override {
        if (--batchDepth == 0) ++redraws;
    }
    void RefreshToolbars() override { ++toolbarRefreshes; }
    bool IsPaintSuspended() const override { return paintSuspended; }
    bool IsZoomDragging() const override { return zoomDragging; }
    void SetZoomDragging(bool on) override { zoomDragging = on; }
    void ShowMessage(int id, const char*) override { messages.push_back(id); }
    void ToggleEnhancementWindow(CTileImg& tile) override { enhancementToggles.push_back(&tile); }
    int32_t TrackContextMenu(CTileImg&, POINT, const std::vector<SContextMenuItem>& items) override {
        menus.push_back(items);
        return menuChoice;
    }
    // The tool is on only for the kind in autoTool, and only if autoPresentation has it on: with
    // autoTool 2, kind 1 gets toolOn false and the other fields unchanged. Working on a copy keeps
    // the setting for the next call.
    SAutoPresentation GetAutoPresentation(int kind) const override {
        SAutoPresentation out = autoPresentation;
        out.toolOn = out.toolOn && kind == autoTool;
        return out;
    }
    void ReportAutoPresentationFailure() override { ++autoFailures; }
    int GetCADMarkerMask() const override { return cadMask; }
    bool GetShowAllPSOverlays() const override { return showAllPSOverlays; }
    bool RestorePluginCell(CTileImg& tile, const std::string& pluginId, const std::string& state,
                           const std::string& extended) override {
        pluginRestores.push_back({&tile, pluginId, state, extended});
        return restoreAnswer;
    }
    struct SPluginRestore {
        const CTileImg* tile;
        std::string pluginId, state, extended;
    };
    std::vector<SPluginRestore> pluginRestores;
    bool restoreAnswer = true;

    SAutoPresentation autoPresentation;
    int autoTool = 2;
    int autoFailures = 0;
    int cadMask = 0x380;
    bool showAllPSOverlays = false;

    int defaultZoomMode = 0;
    int defaultStretch = 0;
    double snapZoom = 1.0;
    int progressionOverlap = 10;
    std::vector<STileMonitor> monitors{STileMonitor{}};
    std::map<int, std::vector<STilePreset>> presets;
    const CTileImg* activeTile = nullptr;
    std::vector<double> toolbarWindows, toolbarLevels;
    int acquired = 0, released = 0, batchDepth = 0, redraws = 0, toolbarRefreshes = 0;
    bool paintSuspended = false;
    bool zoomDragging = false;
    std::vector<int> messages;
    std::vector<const CTileImg*> enhancementToggles;
    std::vector<std::vector<SContextMenuItem>> menus;
    int32_t menuChoice = 0;
};

// A host that answers what the status icons and the mouse box show.
class StatusHost final : public DefaultTileHost {
public:
    StatusHost() { SetTileHost(this); }
    ~StatusHost() { SetTileHost(nullptr); }
    void GetTileStatus(const CTileImg&, STileStatus& out) const override { out = status; }
    SMouseBoxSettings GetMouseBoxSettings() const override { return box; }
    // Calling an empty std::function throws, so without one every distance gets 1.0.
    double GetLinkMarkOpacity(double distance) const override { return opacity ? opacity(distance) : 1.0; }
    // An image a plug-in of this name made (empty: none); the plug-in's
    // answer to an open (-1 none comes, 0 refused, 1 taken).
    bool GetImagePlugin(const CTileImg&, std::string& text) const override {
        text = pluginName;
        return !pluginName.empty();
    }
    // Answers inside the call: pluginAnswer 1 sets icon state 2, 0 sets state 3, and -1 only
    // counts the open and leaves the tile's state as it was.
    void OpenPluginImage(CTileImg& tile) override {
        ++pluginOpens;
        if (pluginAnswer >= 0) tile.SetPluginIconState(pluginAnswer != 0 ? 2 : 3);
    }
    bool ReloadLossyImage(CTileImg&) override {
        ++reloads;
        return true;
    }
    STileStatus status;
    SMouseBoxSettings box;
    std::function<double(double)> opacity;
    std::string pluginName;
    int pluginAnswer = -1;
    int pluginOpens = 0;
    int reloads = 0;
};

inline STileMonitor Monitor(bool calibrated, double pitchX, double pitchY) {
    STileMonitor monitor;
    monitor.calibrated = calibrated;
    monitor.pitchX = pitchX;
    monitor.pitchY = pitchY;
    return monitor;
}

class RecordingTextLayout final : public ITileTextLayout {
public:
    bool InvalidateLine(int32_t line) override {
        lines.push_back(line);
        return true;
    }
    std::vector<int> lines;
};

// Images are counted; tests hold theirs through this.
struct ImageRelease {
    // Gives up one reference instead of deleting, because others may still hold the image;
    // unique_ptr does not call this for null.
    void operator()(CDcvImage* image) const { image->Release(); }
};
using TestImage = std::unique_ptr<CDcvImage, ImageRelease>;

struct SImageShape {
    SImageShape(int w = 512, int h = 256, double sx = 0.0, double sy = 0.0)
        : width(w), height(h), spacingX(sx), spacingY(sy) {}
    int width = 512;
    int height = 256;
    // This value alone decides whether MakeImage records a spacing: with spacingX 0, a spacingY of
    // 0.5 is ignored.
    double spacingX = 0.0;  // mm; 0: none
    double spacingY = 0.0;
    std::vector<std::pair<double, double>> windows;  // centre, width
    std::string name = "obj";  // the record's object name (its image id)
    // Image position and orientation (patient space) when `placed`.
    bool placed = false;
    std::array<double, 3> position{};
    std::array<double, 6> orientation{1, 0, 0, 0, 1, 0};
    // The frame of reference (none when empty).
    std::string frameOfReference;
};

// Gives the record 8-bit grey pixels (black) of its size.
inline void AttachPixels(CDcvImage& image, int width, int height) {
    // Widened before multiplying, so a large width and height do not overflow int. At one byte per
    // pixel, 512 x 256 gives 131072.
    const int64_t bytes = int64_t{width} * height;
    SImportedFrame frame;
    frame.bytes = std::shared_ptr<uint8_t[]>(new uint8_t[static_cast<size_t>(bytes)]());
    frame.byteSize = bytes;
    frame.width = width;
    frame.height = height;
    frame.bitsStored = 8;
    CImportedPixelsFactory factory;
    // A null from the factory skips the attach. Otherwise this function's own reference is dropped
    // only after the image has been given the pixels, since dropping it earlier could free them.
    if (IImagePixels* pixels = factory.CreateFramePixels(frame)) {
        image.AttachDicomImage(pixels);
        pixels->Release();
    }
}

// An image record of the shape with 8-bit grey pixels attached.
inline TestImage MakeImage(const SImageShape& shape) {
    DicomObjectInfo info;
    // The record holds 16-bit sizes, so width and height must not exceed 65535: 65536 would become
    // 0 here while AttachPixels still used the full number.
    info.columns = static_cast<uint16_t>(shape.width);
    info.rows = static_cast<uint16_t>(shape.height);
    info.bitsStored = 8;
    // Images made here all carry this instance UID, so a test that needs to tell records apart
    // gives them different shape names.
    info.sopInstanceUid = "1.2.3.4";
    if (!shape.frameOfReference.empty()) info.frameOfReferenceUid = shape.frameOfReference;
    info.sopClassUid = "1.2.840.10008.5.1.4.1.1.7";
    if (shape.spacingX > 0) {
        info.frame.validFields |= FrameInfo::kPixelSpacing;
        info.frame.pixelSpacingX = shape.spacingX;
        info.frame.pixelSpacingY = shape.spacingY;
    }
    for (const auto& [centre, width] : shape.windows) {
        CWEInfo window;
        window.center = centre;
        window.width = width;
        info.frame.windows.push_back(window);
        info.frame.validFields |= FrameInfo::kWindowCenters | FrameInfo::kWindowWidths;
    }
    if (shape.placed) {
        info.frame.validFields |= FrameInfo::kImagePosition | FrameInfo::kImageOrientation;
        info.frame.position = shape.position;
        info.frame.orientation = shape.orientation;
    }
    TestImage image(new CDcvImage());
    image->InitFromObject(nullptr, shape.name.c_str(), info);
    image->SetNumbers("1", "1", 0, 1);
    image->InitGeometry(info, 0, 0, false);
    AttachPixels(*image, shape.width, shape.height);
    return image;
}

// A panel in a grid cell with one tile of an image.
struct TileWorld {
    // The raw pointer is taken before the move, since owned is null afterwards. From AdoptTile on
    // the panel owns the tile, so once the panel has deleted it a test must not use the tile
    // member again.
    explicit TileWorld(const SImageShape& shape, SIZE client = {400, 400}, int cols = 1, int rows = 1)
        : image(MakeImage(shape)) {
        panel.m_rcClient = RECT{0, 0, client.cx, client.cy};
        panel.m_nTileCols = cols;
        panel.m_nTileRows = rows;
        panel.m_bHasGridCell = true;
        auto owned = std::make_unique<CTileImg>();
        tile = owned.get();
        tile->SetTextLayout(&text);
        tile->AttachImage(image.get(), &panel);
        panel.AdoptTile(std::move(owned));
    }
    // Declared before the panel and so destroyed after it, which keeps the image alive for as long
    // as the panel's tile is bound to it.
    TestImage image;
    CImagePanel panel;
    RecordingTextLayout text;
    CTileImg* tile = nullptr;
};

// 8-bit grey pixels whose values follow the pattern, replacing the image's;
// `freed` (when given) runs once their bytes are freed.
template <class Fn>
void AttachPattern(CDcvImage& image, int width, int height, Fn value, std::function<void()> freed = {}) {
    const int64_t bytes = int64_t{width} * height;
    SImportedFrame frame;
    // The deleter holds its own copy of freed because it can run long after this function returns:
    // when the last shared_ptr to the bytes goes, on whichever thread drops it. A custom deleter
    // has to call delete[] itself, and does so first, so the memory is already gone when freed
    // runs.
    auto samples = std::shared_ptr<uint8_t[]>(new uint8_t[static_cast<size_t>(bytes)], [freed](uint8_t* p) {
        delete[] p;
        if (freed) freed();
    });
    // Rows follow one another without padding: at width 64, pixel (3, 2) is byte 2 x 64 + 3 = 131.
    // The array starts out unset, so the loops have to fill every byte.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) samples[static_cast<size_t>(y) * width + x] = value(x, y);
    frame.bytes = samples;
    frame.byteSize = bytes;
    frame.width = width;
    frame.height = height;
    frame.bitsStored = 8;
    CImportedPixelsFactory factory;
    if (IImagePixels* pixels = factory.CreateFramePixels(frame)) {
        image.AttachDicomImage(pixels);
        pixels->Release();
    }
}

// A stored figure of a presentation state as the annotation layer keeps
// it, reduced to what a tile reads: joined to the image's list and, when a
// state is given, held by it (the state deletes it then).
class FakeStateFigure final : public IPSFigure {
public:
    // A figure given a state must come from new, since the state deletes it. The state argument is
    // not stored here: m_state changes only through SetStateLink. Its null initializer runs before
    // this body, so a link made from within AddFigure is kept.
    FakeStateFigure(CDcvImage* image, CPSData* state) : m_image(image) {
        if (m_image != nullptr) m_image->AddFigure(this);
        if (state != nullptr) state->AddFigure(this);
    }
    // Both calls go through raw pointers, so the image must still exist when the figure goes, and
    // so must the state unless SetStateLink has set the link to null before.
    ~FakeStateFigure() override {
        if (m_state != nullptr) m_state->RemoveFigure(this);
        if (m_image != nullptr) m_image->RemoveFigure(this);
    }
    void WriteFigureText(std::string& out, bool) override { out = "sized 1 1 0 0\nlight 1 1 0 0\n"; }
    void CopyFromHolder(CFigureHolder&, int) override {}
    CDcvImage* GetImage() const override { return m_image; }
    CDcvGroup* GetGroup() const override { return nullptr; }
    CDcvStudy* GetStudy() const override { return nullptr; }
    void SetMammoTransform(int) override {}
    void SetAutoFlip(int) override {}
    void SetFigureText(const std::string&) override {}
    void OnInitialReset() override {}
    uint64_t GetSerial() const override { return 5; }
    uint64_t GetStateFigureId() const override { return m_id; }
    void SetStateFigureId(uint64_t id) override { m_id = id; }
    void SetStateLink(CPSData* state, const std::string&) override { m_state = state; }
    CPSData* GetPresentationState() const override { return m_state; }
    void DropImportedAnnotations() override {}
    bool ListsCADEntry(int) const override { return false; }
    void GetDisplayState(SFigureDisplayState& out) const override { out = display; }
    std::string GetFigureAnnotationLines() const override { return lines; }

    SFigureDisplayState display;
    std::string lines;

private:
    CDcvImage* m_image;
    CPSData* m_state = nullptr;
    uint64_t m_id = 0;
};
