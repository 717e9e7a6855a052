// The display-board query against a scripted board: any missing or failing
// call gives no board; a screen overlapping the monitor gives one.

#include <gtest/gtest.h>

#include <vector>

#include "app/frames/DisplayBoard.h"

namespace {

// A fake board library with a settable status for each call is given to QueryDisplayBoard, which
// walks from loading through versions, type and counts to the single screens. The table varies one
// obstacle at a time and checks both the answer, 1 or 0, and that the library was released.
struct SDbScreen {
    int32_t x, y, w, h;
    int dimensionsStatus = 0, placementStatus = 0;
};

class CScriptedBoard final : public IDisplayBoardLibrary {
public:
    bool Load() override { return present; }
    void Free() override { ++frees; }
    // The value is written before the status is returned, here and in the calls below, so a
    // failing call still leaves a plausible number behind and only the status gives the failure
    // away.
    int GetLibraryVersion(uint32_t* v) override { return *v = 3, status[0]; }
    int GetDriverVersion(HDC, uint32_t* v) override { return *v = 7, status[1]; }
    int GetBoardType(HDC, uint32_t* v) override { return *v = 2, status[2]; }
    int GetNumBoards(HDC, uint32_t* v) override { return *v = 1, status[3]; }
    int GetNumScreens(HDC, uint16_t* v) override {
        *v = static_cast<uint16_t>(screens.size());
        return status[4];
    }
    // The index is used unchecked, so the query must stay below the count that GetNumScreens
    // reported.
    int GetScreenDimensions(HDC, uint16_t i, int32_t* w, int32_t* h) override {
        *w = screens[i].w, *h = screens[i].h;
        return screens[i].dimensionsStatus;
    }
    int GetScreenPlacement(HDC, uint16_t i, int32_t* x, int32_t* y) override {
        *x = screens[i].x, *y = screens[i].y;
        return screens[i].placementStatus;
    }
    bool present = true;
    // Indexed by failingCall in the table: 0 library version, 1 driver version, 2 board type, 3
    // board count, 4 screen count.
    int status[5] = {0, 0, 0, 0, 0};
    std::vector<SDbScreen> screens;
    int frees = 0;
};

}  // namespace

TEST(DisplayBoard, OnlyAScreenOverlappingTheMonitorAfterEveryCallSucceededMeansABoard) {
    // Edges that merely meet are no overlap: beside ends at x = 0 + 1920, the monitor's left edge,
    // and touching starts at 4480, its right edge.
    const RECT monitor{1920, 0, 4480, 1440};
    const SDbScreen onIt{2000, 100, 1000, 1000}, beside{0, 0, 1920, 1080}, touching{4480, 0, 100, 100};
    struct SCase {
        const char* what;
        bool present;
        int failingCall;  // -1 none
        int callStatus;
        std::vector<SDbScreen> screens;
        int want;
    };
    // Order matters in the rows with a failing screen: ahead of onIt it ends the search with 0,
    // after onIt the 1 already stands. In the last row x plus width is 4294966000, more than a
    // signed 32-bit int holds.
    const SCase cases[] = {
        {"a screen on the monitor", true, -1, 0, {onIt}, 1},
        {"no library", false, -1, 0, {onIt}, 0},
        {"no screens", true, -1, 0, {}, 0},
        {"screens beside it only", true, -1, 0, {beside, touching}, 0},
        {"the second screen on it", true, -1, 0, {beside, onIt}, 1},
        {"library version missing", true, 0, IDisplayBoardLibrary::kMissingEntry, {onIt}, 0},
        {"driver version fails", true, 1, 5, {onIt}, 0},
        {"board type fails", true, 2, 1, {onIt}, 0},
        {"board count missing", true, 3, IDisplayBoardLibrary::kMissingEntry, {onIt}, 0},
        {"screen count fails", true, 4, 2, {onIt}, 0},
        {"a failing screen ends the loop", true, -1, 0, {SDbScreen{0, 0, 1, 1, 4, 0}, onIt}, 0},
        {"a screen found before a failing one counts", true, -1, 0, {onIt, SDbScreen{0, 0, 1, 1, 0, 9}}, 1},
        {"huge numbers do not wrap", true, -1, 0, {SDbScreen{2147483000, 0, 2147483000, 100}}, 0},
    };
    for (const SCase& c : cases) {
        CScriptedBoard board;
        board.present = c.present;
        if (c.failingCall >= 0) board.status[c.failingCall] = c.callStatus;
        board.screens = c.screens;
        EXPECT_EQ(QueryDisplayBoard(board, nullptr, monitor), c.want) << c.what;
        // A loaded library is freed exactly once whichever call failed afterwards; one that did
        // not load is not freed.
        EXPECT_EQ(board.frees, c.present ? 1 : 0) << c.what;
    }
    CNoDisplayBoard none;
    EXPECT_EQ(QueryDisplayBoard(none, nullptr, monitor), 0);
}
