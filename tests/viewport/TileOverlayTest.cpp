// The overlay layers of a tile: which draw, in which order, under which mask;
// and the copy of the rendered image to the clipboard.
#include <gtest/gtest.h>

#include <vector>

#include "TileTestSupport.h"
#include "imaging/ImagingHost.h"
#include "platform/Clipboard.h"
#include "platform/ClipboardImage.h"
#include "platform/OffscreenBitmap.h"
#include "tests/imaging/RenderTestSupport.h"
#include "viewport/TileOverlays.h"

namespace {

using L = ETileLayer;

// Takes the place of the real overlay layers and notes each draw call. The constructor registers
// the object globally and the destructor sets the registration to null, so two live objects would
// disturb each other: the first to go would unregister the other.
class RecordingLayers final : public ITileOverlayLayers {
public:
    RecordingLayers() { SetTileOverlayLayers(this); }
    ~RecordingLayers() { SetTileOverlayLayers(nullptr); }
    bool IsLayerSwitchedOn(const CTileImg&, ETileLayer layer) const override {
        for (ETileLayer off : switchedOff)
            if (off == layer) return false;
        return true;
    }
    // `drawn` and `masks` grow together, so equal indexes belong to the same call. The annotation
    // layer also paints one red pixel at (1, 1). RGB() keeps red in the low byte, while the
    // clipboard test reads the same red from its surface as 0xFF0000.
    void DrawLayer(CTileImg&, ETileLayer layer, const STileLayerContext& context) override {
        drawn.push_back(layer);
        masks.push_back(context.mask);
        // Marks the bitmap, so that the copy shows what the layers drew.
        if (layer == L::kAnnotations && context.dc != nullptr) SetPixel(context.dc, 1, 1, RGB(255, 0, 0));
    }
    std::vector<ETileLayer> switchedOff;
    std::vector<ETileLayer> drawn;
    std::vector<int> masks;
};


// One image on a 1x1 panel with the imaging host, layers and text layout replaced by test objects.
// Members are destroyed in reverse order, so the panel goes before the image, the layers and the
// hosts; the imaging host is unregistered earlier still, in the destructor body.
struct OverlayWorld {
    OverlayWorld() : image(MakeImage(SImageShape(64, 32))) {
        SetImagingHost(&imaging);
        panel.m_rcClient = RECT{0, 0, 80, 80};
        panel.m_nTileCols = panel.m_nTileRows = 1;
        panel.m_bHasGridCell = true;
        // Overlays draw in this state. GatesOfTheOverlayLayer changes it to 4, where none draw,
        // and to 9, where all do.
        panel.m_nDisplayState = 3;
        auto owned = std::make_unique<CTileImg>();
        // The plain pointer is taken before the unique_ptr is moved into AdoptTile, since `owned`
        // is empty afterwards.
        tile = owned.get();
        tile->SetTextLayout(&text);
        tile->AttachImage(image.get(), &panel);
        panel.AdoptTile(std::move(owned));
    }
    ~OverlayWorld() { SetImagingHost(nullptr); }
    // Renders once into an offscreen bitmap with the tile's own origin and sizes, and returns the
    // layers in the order they drew. The records are cleared first, so each call stands alone; the
    // return value of Render is left in lastResult.
    std::vector<ETileLayer> Draw(int mask) {
        layers.drawn.clear();
        layers.masks.clear();
        SOffscreenBitmap bitmap;
        const int result = tile->Render(nullptr, tile->m_ptOrigin, tile->m_sizeDisplayed, tile->m_sizeView,
                                        RECT{0, 0, 80, 80}, mask, 1, 1.0, nullptr, false, nullptr, &bitmap);
        lastResult = result;
        return layers.drawn;
    }
    FakeTileHost host;
    render_test::CTestHost imaging;
    RecordingLayers layers;
    TestImage image;
    CImagePanel panel;
    RecordingTextLayout text;
    CTileImg* tile = nullptr;
    // No render has run while this is -1; the tests expect 2 after Draw.
    int lastResult = -1;
};

// Compared as a whole vector, so the order here is checked as strictly as the content.
const std::vector<ETileLayer> kEveryLayer = {
    L::kProgressionBands, L::kCalibrationRulers, L::kDicomOverlays, L::kAnnotations, L::kOrientationLabels,
    L::kOrientationCube,  L::kCornerTexts,       L::kScaleRuler,    L::kMarks,
    L::kCaption};

TEST(TileOverlay, LayersDrawInOrderAndTheMaskChoosesThem) {
    OverlayWorld w;
    struct Case {
        const char* what;
        int mask;
        std::vector<ETileLayer> want;
    } cases[] = {
        {"live view (2): every layer", 2, kEveryLayer},
        {"clipboard (129): no marks, no localizer lines",
         129,
         {L::kProgressionBands, L::kCalibrationRulers, L::kDicomOverlays, L::kAnnotations, L::kOrientationLabels,
          L::kOrientationCube, L::kCornerTexts, L::kScaleRuler, L::kCaption}},
        {"mask 0: bands, rulers, overlay planes, caption",
         0,
         {L::kProgressionBands, L::kCalibrationRulers, L::kDicomOverlays, L::kCaption}},
    };
    // Masks 2 and 129 have no bit in common, yet both bring annotations, labels, cube, corner
    // texts and scale ruler. Of the three masks only 2 brings the marks, and 0 leaves just the
    // four layers that do not depend on those bits.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(w.Draw(c.mask), c.want);
        EXPECT_EQ(w.lastResult, 2);
    }
}

TEST(TileOverlay, TheInsetTileDrawsWithMaskZero) {
    OverlayWorld w;
    // Making the tile the panel's inset overrides the caller's mask: 2 is passed in, but each
    // layer sees 0, and the list equals the mask 0 row of the test above.
    w.panel.m_pPipTile = w.tile;
    EXPECT_EQ(w.Draw(2),
              (std::vector<ETileLayer>{L::kProgressionBands, L::kCalibrationRulers, L::kDicomOverlays,
                                       L::kCaption}));
    for (int mask : w.layers.masks) EXPECT_EQ(mask, 0);
}

TEST(TileOverlay, GatesOfTheOverlayLayer) {
    struct Case {
        const char* what;
        void (*set)(OverlayWorld&);
        std::vector<ETileLayer> want;
        int result;
    } cases[] = {
        // An overlay layer that is not wanted counts as drawn.
        {"painting suspended: rendered, no overlays", [](OverlayWorld& w) { w.host.paintSuspended = true; }, {}, 2},
        {"display state 4: none", [](OverlayWorld& w) { w.panel.m_nDisplayState = 4; }, {}, 2},
        {"display state 9: all", [](OverlayWorld& w) { w.panel.m_nDisplayState = 9; }, kEveryLayer, 2},
        {"overlays hidden: only bands, rulers, marks and caption",
         [](OverlayWorld& w) { w.panel.m_bOverlaysVisible = false; },
         {L::kProgressionBands, L::kCalibrationRulers, L::kMarks, L::kCaption},
         2},
        {"switches off",
         [](OverlayWorld& w) {
             // The order of this list has no effect, as IsLayerSwitchedOn only looks for
             // membership. The layers left over still draw in their usual order.
             w.layers.switchedOff = {L::kDicomOverlays, L::kOrientationLabels, L::kOrientationCube, L::kCornerTexts,
                                     L::kCaption, L::kCalibrationRulers};
         },
         {L::kProgressionBands, L::kAnnotations, L::kScaleRuler, L::kMarks},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row alters the host, the panel or the switches, so it gets its own world; one row's
        // gate would otherwise stay closed for the next.
        OverlayWorld w;
        c.set(w);
        EXPECT_EQ(w.Draw(2), c.want);
        EXPECT_EQ(w.lastResult, c.result);
    }
}

TEST(TileOverlay, TheClipboardGetsTheRenderedImageWithItsAnnotations) {
    OverlayWorld w;
    ASSERT_TRUE(w.tile->CopyToClipboard());
    // No marks in a copy.
    EXPECT_EQ(w.layers.masks.front(), 129);
    for (ETileLayer layer : w.layers.drawn) EXPECT_NE(layer, L::kMarks);
    // The clipboard has to be open while its data is read, and is closed again before the bytes
    // are examined; `dib` holds its own copy by then.
    ASSERT_TRUE(OpenClipboard(nullptr));
    std::vector<uint8_t> dib;
    ASSERT_TRUE(GetClipboardData(CF_DIB, &dib));
    CloseClipboard();
    auto surface = SurfaceFromDib(dib.data(), dib.size());
    ASSERT_NE(surface, nullptr);
    // The copy has the size of the displayed image, which is the zoomed size and not the stored
    // 64x32 shape.
    EXPECT_EQ(surface->Width(), w.tile->m_sizeDisplayed.cx);
    EXPECT_EQ(surface->Height(), w.tile->m_sizeDisplayed.cy);
    // The annotation layer's mark, at the copy's own coordinates.
    EXPECT_EQ(surface->Pixel(1, 1) & 0xFFFFFF, 0xFF0000u);
}

TEST(TileOverlay, ACopyWithoutPixelsSaysSo) {
    OverlayWorld w;
    w.image->DetachDicomImage();
    EXPECT_FALSE(w.tile->CopyToClipboard());
    // The whole list is compared, so the message must appear once and with no other beside it.
    EXPECT_EQ(w.host.messages, std::vector<int>{40261});
}

}  // namespace

// The corner texts turn with a mammography view's turn away from its stored
// orientation and stay put on a turned slice; a mirrored overlay swaps the
// left and right corners of either (the corner of template group 0 on the
// screen: code 0 top left, 1 and 4 top right, 2 bottom right, 3 and 6 bottom
// left, 5 bottom right, 7 top left).
TEST(TileOverlay, TheOverlayOrientationPlacesTheCornerTexts) {
    struct Case {
        bool mammographyView;
        int orientation;
        int mirrored;
        int code;
    };
    // With a mammography view and no mirror, the code equals the orientation. A mirror gives 4 +
    // (4 - orientation) % 4 in these rows: orientation 1 gives 4 + 3 = 7, and 0 gives 4. Without a
    // mammography view the orientation drops out, leaving 0, or 4 when mirrored.
    const Case cases[] = {
        {false, 0, 0, 0}, {false, 1, 0, 0}, {false, 2, 0, 0}, {false, 7, 0, 0}, {false, 0, 1, 4}, {false, 3, 1, 4},
        {true, 0, 0, 0},  {true, 1, 0, 1},  {true, 2, 0, 2},  {true, 3, 0, 3},  {true, 6, 0, 6}, {true, 0, 1, 4},
        {true, 1, 1, 7},  {true, 2, 1, 6},  {true, 3, 1, 5},
    };
    for (const Case& c : cases) {
        FakeTileHost host;
        TileWorld world(SImageShape{});
        // The view code belongs to the image, so each row builds a new world; otherwise a row
        // without a mammography view could inherit it.
        if (c.mammographyView) world.image->SetViewCode(3, 1);
        int changed = 0;
        world.tile->SetOrientation(c.orientation, changed, false);
        world.tile->m_bOverlayMirror = c.mirrored;
        EXPECT_EQ(world.tile->GetOverlayOrientation(), c.code)
            << "view " << c.mammographyView << " orientation " << c.orientation << " mirrored " << c.mirrored;
    }
}
