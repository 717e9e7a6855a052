// Action lines from peers and stored sessions are played on a panel: on a
// headless 2 x 2 panel in a row of linked cells, with a smart-link member on
// the mirrored side, whatever is played leaves every tile within its limits
// (crops included).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/viewport/TileTestSupport.h"
#include "viewport/ImagePanel.h"
#include "viewport/ImagePanelHost.h"
#include "viewport/QVPanel.h"
#include "viewport/SmartLink.h"

namespace {

class FuzzLink final : public ISmartLink {
public:
    void ScrollLinked(CImagePanel& from, int64_t index, bool select, bool updateNow) override {
        // The panel that started the scroll is in the loop as well if it is a member; the third
        // argument is true for that panel alone.
        for (CImagePanel* panel : members) panel->ShowImageAt(index, select, panel == &from, updateNow);
    }
    bool IsCineRunning() const override { return cine; }
    void SetCineRunning(bool running) override { cine = running; }
    void AddPanel(CImagePanel& panel) override { members.push_back(&panel); }
    void RemovePanel(CImagePanel& panel) override {
        // Takes out every entry for the panel, and leaves the list unchanged if there is none.
        members.erase(std::remove(members.begin(), members.end(), &panel), members.end());
    }
    // Returns a copy, so a caller can walk it while panels are added or removed.
    std::vector<CImagePanel*> GetPanels() const override { return members; }
    std::vector<CImagePanel*> members;
    bool cine = false;
};

// Three cells linked left to right.
class FuzzRow final : public IPanelContainer {
public:
    struct Cell final : IPanelCell {
        CQVPanel* GetLinkedPanel(int direction) const override {
            // The direction is a signed step along the row: from cell 1, -1 gives panel 0 and 1
            // gives panel 2. From cell 0, -1 leaves the row and gives null.
            const int at = index + direction;
            return at >= 0 && at < 3 ? row->panels[static_cast<size_t>(at)] : nullptr;
        }
        FuzzRow* row = nullptr;
        int index = 0;
    };
    bool IsGridPage() const override { return true; }
    CQVPanel* panels[3] = {};
    Cell cells[3];
};

// The panels hold pointers to `link`, `row` and its cells, so a World has to stay at the address
// where it was built.
struct World {
    World() {
        for (int p = 0; p < 3; ++p) {
            auto panel = std::make_unique<CImagePanel>();
            panel->Create(nullptr, RECT{0, 0, 300, 200});
            for (int i = 0; i < 6; ++i) {
                // Each panel gets its own image shape: 32 x 24 with 0.1, 40 x 24 with 0.2 and 48 x
                // 24 with 0.3, so an action passed along the row meets different image limits.
                images.push_back(MakeImage(SImageShape(32 + 8 * p, 24, 0.1 * (p + 1), 0.1 * (p + 1))));
                auto tile = std::make_unique<CTileImg>();
                tile->AttachImage(images.back().get(), panel.get());
                panel->AddTile(std::move(tile));
            }
            panel->m_bIsStack = 1;
            panel->SetTileMode(2, 2, 0, true, false);
            row.panels[p] = panel.get();
            row.cells[p].row = &row;
            row.cells[p].index = p;
            panel->SetContainer(&row);
            panel->SetCell(&row.cells[p]);
            panel->m_nDisplayState = 3;
            panel->SetSmartLink(&link);
            // Moving the unique_ptr leaves the panel itself in place, so the raw pointer stored in
            // the row above stays valid.
            panels.push_back(std::move(panel));
        }
        panels[2]->m_nMirrorLink = 1;
    }
    FakeTileHost host;
    FuzzLink link;
    FuzzRow row;
    std::vector<TestImage> images;
    std::vector<std::unique_ptr<CImagePanel>> panels;
};

// Built on first use and never freed. What one input changes is the starting state for the next,
// so a trap can depend on the inputs before it.
World& TheWorld() {
    static World* world = new World();
    return *world;
}

// A crop ("SetRoi") is at least one pixel, inside the image.
bool CropWithin(const CTileImg& tile) {
    // Without a requested crop the rectangle is not looked at.
    if (!tile.m_bCropRequested) return true;
    const RECT& r = tile.m_rcCropRequested;
    // The edges are half open: in a 40 x 24 image, left 39 with right 40 is a valid one-pixel
    // width, while left 40 fails because right may not exceed 40. The applied crop must also equal
    // the requested one.
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= tile.m_sizeImage.cx &&
           r.bottom <= tile.m_sizeImage.cy && tile.m_rcCropApplied == r;
}

bool WithinLimits(const CTileImg& tile) {
    // A NaN zoom fails because every comparison with NaN is false. The origin and the light values
    // have no upper limit to compare with, so they need the explicit finite tests.
    return tile.m_nOrientation >= 0 && tile.m_nOrientation <= 7 && tile.m_dZoomX >= CTileImg::kMinScale &&
           tile.m_dZoomX <= CTileImg::kMaxScale && tile.m_dZoomY >= CTileImg::kMinScale &&
           tile.m_dZoomY <= CTileImg::kMaxScale && std::isfinite(tile.m_dOriginX) && std::isfinite(tile.m_dOriginY) &&
           std::isfinite(tile.GetLight().width) && std::isfinite(tile.GetLight().centre) &&
           tile.GetLight().width >= 0.0 && tile.m_nStretchMode >= 0 && tile.m_nStretchMode <= 2 && CropWithin(tile);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    World& world = TheWorld();
    const std::string text(reinterpret_cast<const char*>(data), size);
    // As a peer's line (not recorded) and as a linked cell's (recorded).
    world.panels[1]->PlayActions(text, false);
    // Starts from the state the first play left; the limits are checked once, after both.
    world.panels[1]->PlayActions(text, true);
    // Only the middle panel is played on, but all three are checked, since links can carry an
    // action to its neighbours.
    for (const auto& panel : world.panels) {
        if (panel->GetViews().size() > CImagePanel::kMaxViews || panel->m_nCineSpeed <= 0) __builtin_trap();
        for (const CTileImg* tile : panel->GetTiles())
            if (tile != nullptr && !WithinLimits(*tile)) __builtin_trap();
    }
    return 0;
}
