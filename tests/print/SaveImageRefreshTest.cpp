// The record a downloading image's pump holds for the save-image preview: a
// completion that has begun posting ends before the panel's withdrawal of
// the record returns, and none posts afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <thread>

#include "print/SaveImageRefresh.h"

namespace {

TEST(SaveImageRefresh, ACompletionUnderWayEndsBeforeTheRecordIsWithdrawn) {
    const HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x40));
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> forgotten{false};
    std::atomic<int> posts{0}, late{0};
    auto* record = new SSaveImagePanelRefreshingData(window, nullptr, [&](HWND to, CFigureData*) {
        EXPECT_EQ(to, window);
        // The first post stays under way until the test lets it go on.
        if (posts.fetch_add(1) == 0) {
            entered.set_value();
            released.wait();
        }
        if (forgotten.load()) late.fetch_add(1);
    });
    record->AddRef();
    std::thread pump([record] { record->OnPumpCompleted(); });
    entered.get_future().wait();
    std::promise<void> done;
    std::future<void> withdrawn = done.get_future();
    std::thread closing([&] {
        record->Forget();
        forgotten.store(true);
        done.set_value();
    });
    // Unguarded, the withdrawal returns at once while the post is under way;
    // guarded, it waits for the post. The bounded wait gives it the chance to
    // return first (it never does once guarded).
    const bool returnedDuringThePost = withdrawn.wait_for(std::chrono::milliseconds(300)) == std::future_status::ready;
    release.set_value();
    pump.join();
    closing.join();
    EXPECT_FALSE(returnedDuringThePost);
    EXPECT_EQ(late.load(), 0) << "a post after the record was withdrawn";
    // Once withdrawn, a completion posts nothing.
    record->OnPumpCompleted();
    EXPECT_EQ(posts.load(), 1);
    record->Release();
}

}  // namespace
