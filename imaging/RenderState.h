#pragma once
// What the rendering operations of a pixel image read of the display state
// they render for: a stored figure (print and image export) or an image tile,
// with the tile's render groups and corner texts. The figure and tile classes
// of the viewport implement these faces.

#include <cstdint>
#include <vector>

#include "platform/Types.h"

// One layer of a render group: this image drawn again inverted (kind 0) or
// the item's own 8-bit grey pixels (kind 1), composed in its blend mode.
struct SRenderLayerItem {
    int32_t blendMode = 0;
    void* context = nullptr;  // passed along, never read
    int32_t kind = 0;
    const uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};

struct SRenderGroup {
    std::vector<SRenderLayerItem> items;
};

// Display state shared by figures and tiles.
class IRenderDisplayState {
public:
    virtual int32_t GetInterpolation() const = 0;  // 1 to 3
    virtual int32_t GetOrientation() const = 0;    // 0 to 7
    virtual bool ShowsColourAsGrey() const = 0;
    virtual bool GetRegionSwitch() const = 0;
    // The clipped region mapped into the displayed rectangle.
    virtual RECT GetClippedImageRect(POINT imagePosition, SIZE zoomedSize) const = 0;

protected:
    ~IRenderDisplayState() = default;
};

class IFigureRenderState : public IRenderDisplayState {
protected:
    ~IFigureRenderState() = default;
};

// The corner texts of a tile (the tile owns them).
class ITileTextLayout {
public:
    virtual ~ITileTextLayout() = default;
    // Marks every laid-out text that shows that live value (a dependency
    // index: 0 window, 1 level, 3 zoom, 9 renderer …) as changed; true when
    // a text drawn over the image was among them.
    virtual bool InvalidateLine(int32_t dependency) = 0;
};

class ITileRenderState : public IRenderDisplayState {
public:
    virtual bool UsesGreyBitmap() const = 0;
    virtual COLORREF GetPanelBackgroundColor() const = 0;
    // The render groups the tile shows, in order.
    virtual const std::vector<const SRenderGroup*>& GetRenderGroups() const = 0;
    // The result of the tile's last render, shown by its render-status tag.
    virtual void SetRenderStatus(int32_t status) = 0;
    virtual ITileTextLayout* GetTextLayout() = 0;  // may be null

protected:
    ~ITileRenderState() = default;
};

// The renderer-status text's dependency, told when a tile's render status changes.
constexpr int32_t kRendererTagKind = 9;
// Render status of a tile drawn from its prepared buffer.
constexpr int32_t kRenderStatusFromBuffer = 12;
