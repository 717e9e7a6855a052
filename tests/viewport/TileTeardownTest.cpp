// A tile that goes while a study reader gives its image pixels: once its
// teardown has begun no reader reaches it.
#include <gtest/gtest.h>

#include <thread>

#include "TileTestSupport.h"

namespace {

class CountingAnnotations final : public ITileAnnotations {
public:
    void SetPlacement(int, double, double, POINT) override { ++placements; }
    void SetDisplayedSize(SIZE) override { ++sizes; }
    int placements = 0;
    int sizes = 0;
};

// Lets go of what belongs to a tile as it hears of the tile's end (an
// annotation host deletes the tile's annotation set then); a reader thread
// that delivers the pixels of the tile's image happens to run just then.
class TeardownHost final : public DefaultTileHost {
public:
    TeardownHost() { SetTileHost(this); }
    ~TeardownHost() { SetTileHost(nullptr); }
    void OnTileDestroyed(const CTileImg* tile) override {
        if (tile != watched) return;
        delete annotations;
        annotations = nullptr;
        if (duringTeardown) std::thread(duringTeardown).join();
    }
    const CTileImg* watched = nullptr;
    CountingAnnotations* annotations = nullptr;
    std::function<void()> duringTeardown;
};

TEST(TileTeardown, PixelsDeliveredWhileATileGoesNeverReachIt) {
    TeardownHost host;
    TileWorld world(SImageShape(64, 32));
    host.annotations = new CountingAnnotations;
    world.tile->SetAnnotations(host.annotations);
    host.watched = world.tile;
    // While the tile is alive, new pixels reach it from a reader thread.
    std::thread([&] { AttachPattern(*world.image, 64, 32, [](int x, int) { return uint8_t(x); }); }).join();
    EXPECT_GT(host.annotations->sizes, 0) << "new pixels lay the tile out again";
    EXPECT_EQ(world.image->GetViewCount(), 1u);

    bool delivered = false;
    host.duringTeardown = [&] {
        AttachPattern(*world.image, 64, 32, [](int, int y) { return uint8_t(y); });
        delivered = true;
    };
    world.panel.DeleteTile(world.tile);
    world.tile = nullptr;
    EXPECT_TRUE(delivered);
    EXPECT_EQ(world.image->GetViewCount(), 0u);
}

}  // namespace
