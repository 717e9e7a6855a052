// The card windows' texts a peer sends: size, position and scroll texts
// against zero to four monitors of any rectangles. No division by zero, no
// overflow; a window of an ordinary size keeps it where it is placed.
// Input: [monitor count byte][monitors as ints][window as ints][text bytes].

#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzBytes.h"
#include "collaboration/CardPanelOutlet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::CFuzzBytes in(data, size);
    SCardMonitors monitors;
    const int count = in.Byte() % 5;
    for (int i = 0; i < count; ++i) {
        const RECT r{in.Int(), in.Int(), in.Int(), in.Int()};
        monitors.rects.push_back(r);
        monitors.workAreas.push_back(RECT{r.left, r.top, r.right, in.Int()});
    }
    monitors.inUse = in.Byte() % 5;
    const RECT window{in.Int(), in.Int(), in.Int(), in.Int()};
    const uint8_t form = in.Byte();
    std::string text;
    while (in.More()) text.push_back(char(in.Byte()));
    // Our own texts first, then the input's bytes as they come.
    const std::string position = WriteWindowPosition(monitors, window);
    for (const std::string& t : {position, text}) {
        if (const auto placed = MapWindowPosition(monitors, window, t, (form & 1) != 0)) {
            fuzz::Check(!monitors.workAreas.empty());
            // A window of an ordinary size keeps it.
            const int64_t width = int64_t{window.right} - window.left;
            if (width >= 0 && width < 100000 && placed->left > -1000000000 && placed->left < 1000000000)
                fuzz::Check(int64_t{placed->right} - placed->left == width);
        }
        if (const auto kept = KeepRectOnMonitors(monitors.workAreas, window)) fuzz::Check(!monitors.workAreas.empty());
        if (const auto sized = MapSizeText(t, SIZE{window.right, window.bottom})) fuzz::Check(sized->cx >= 1 && sized->cy >= 1);
        const SIZE total{window.right, window.bottom}, client{window.left, window.top};
        if (const auto at = MapScrollText(t, total, client)) fuzz::Check(at->x >= 0 && at->y >= 0);
    }
    return 0;
}
