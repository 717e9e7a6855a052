/*
 * Loads the board library, walks through its screens and compares each rectangle with the
 * monitor's.
 */
#include "app/frames/DisplayBoard.h"

#include <algorithm>

int QueryDisplayBoard(IDisplayBoardLibrary& library, HDC dc, const RECT& monitor) {
    if (!library.Load()) return 0;
    int result = 0;
    uint32_t libraryVersion = 0, driverVersion = 0, boardType = 0, boards = 0;
    uint16_t screens = 0;
    if (library.GetLibraryVersion(&libraryVersion) == 0 && library.GetDriverVersion(dc, &driverVersion) == 0 &&
        library.GetBoardType(dc, &boardType) == 0 && library.GetNumBoards(dc, &boards) == 0 &&
        library.GetNumScreens(dc, &screens) == 0) {
        for (uint16_t i = 0; i < screens; ++i) {
            int32_t w = 0, h = 0, x = 0, y = 0;
            // A failing screen ends the search but keeps a match found before it.
            if (library.GetScreenDimensions(dc, i, &w, &h) != 0 || library.GetScreenPlacement(dc, i, &x, &y) != 0)
                break;
            // 64-bit sums: the library's numbers are not trusted to stay small.
            const int64_t left = std::max<int64_t>(x, monitor.left), top = std::max<int64_t>(y, monitor.top);
            const int64_t right = std::min<int64_t>(int64_t{x} + w, monitor.right);
            const int64_t bottom = std::min<int64_t>(int64_t{y} + h, monitor.bottom);
            // Strict, so touching edges don't count: a screen ending at x = 1920 doesn't overlap a
            // monitor starting there.
            if (right > left && bottom > top) result = 1;
        }
    }
    // Reached after every successful Load, also when a query failed.
    library.Free();
    return result;
}
