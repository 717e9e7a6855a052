#include "settings/ReferencedObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

struct CTarget : CReferencedObject {};

struct CReleaseRecorder : ISmartReleaser {
    CReleaseRecorder(std::vector<int>& log, int id) : m_log(log), m_id(id) {}
    void OnTargetReleased() override { m_log.push_back(m_id); }
    std::vector<int>& m_log;
    int m_id;
};

TEST(ReferencedObject, ReleasersAreToldOnceInOrder) {
    std::vector<int> log;
    CReleaseRecorder a(log, 1), b(log, 2), c(log, 3), gone(log, 4);
    {
        CTarget target;
        EXPECT_TRUE(target.AddReleaser(&a));
        EXPECT_TRUE(target.AddReleaser(&gone));
        EXPECT_TRUE(target.AddReleaser(&b));
        EXPECT_TRUE(target.AddReleaser(&c));
        target.RemoveReleaser(&gone);  // told by the removal, never again
        target.RemoveReleaser(&gone);
        EXPECT_EQ(log, std::vector<int>{4});
    }
    EXPECT_EQ(log, (std::vector<int>{4, 1, 2, 3}));
}

TEST(ReferencedObject, NothingRegistersOnceReleasingBegan) {
    std::vector<int> log;
    CReleaseRecorder late(log, 9);
    struct CReentrant : ISmartReleaser {
        CReferencedObject* target = nullptr;
        ISmartReleaser* late = nullptr;
        bool added = true;
        // Runs inside the release walk: registration is refused and a
        // removal is ignored, so the walk never meets a changing list.
        void OnTargetReleased() override {
            added = target->AddReleaser(late);
            target->RemoveReleaser(this);
        }
    } first;
    auto target = std::make_unique<CTarget>();
    first.target = target.get();
    first.late = &late;
    target->AddReleaser(&first);
    target.reset();
    EXPECT_FALSE(first.added);
    EXPECT_TRUE(log.empty());
}

TEST(SmartReleaser, PointerClearsAndCallsBack) {
    struct CCallback : ISmartReleaserCallback {
        int calls = 0;
        void OnSmartReleased(ISmartReleaser*) override { ++calls; }
    } callback;
    CSmartReleaser<CTarget> holder(&callback);
    {
        CTarget target;
        EXPECT_TRUE(holder.Set(&target));
        EXPECT_EQ(holder.Get(), &target);
    }
    EXPECT_EQ(holder.Get(), nullptr);
    EXPECT_EQ(callback.calls, 1);
    // A holder that goes first leaves nothing behind in its target.
    CTarget target;
    { CSmartReleaser<CTarget> shortLived(&callback); shortLived.Set(&target); }
    EXPECT_EQ(callback.calls, 1);  // removal during its own destruction does not call back
}

// Holders destroyed on other threads while their target dies: ASan and
// ThreadSanitizer find a releaser called after it was destroyed.
TEST(SmartReleaser, HoldersDyingWhileTheTargetDies) {
    for (int round = 0; round < 200; ++round) {
        auto target = std::make_unique<CTarget>();
        std::vector<std::unique_ptr<CSmartReleaser<CTarget>>> holders;
        for (int i = 0; i < 8; ++i) {
            holders.push_back(std::make_unique<CSmartReleaser<CTarget>>());
            holders.back()->Set(target.get());
        }
        std::atomic<bool> go{false};
        std::thread killer([&] {
            while (!go) {
            }
            for (auto& h : holders) h.reset();
        });
        go = true;
        target.reset();
        killer.join();
    }
}

}  // namespace
