// "WindowPos" texts come from the profile, also the server's: a text is
// taken only whole and sane, what is taken writes back to the same
// placement, and keeping it on a monitor keeps its size.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/frames/WindowPlacement.h"
#include "platform/Window.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    WINDOWPLACEMENT p;
    p.showCmd = 99;
    if (!ParseWindowPlacement(text, p)) {
        if (p.showCmd != 99) std::abort();  // a refused text changes nothing
        return 0;
    }
    const int show = static_cast<int>(p.showCmd);
    if (show < -1 || show > SW_FORCEMINIMIZE) std::abort();
    const RECT& r = p.rcNormalPosition;
    if (r.left > r.right || r.top > r.bottom) std::abort();
    for (int v : {r.left, r.top, r.right, r.bottom, p.ptMinPosition.x, p.ptMinPosition.y, p.ptMaxPosition.x,
                  p.ptMaxPosition.y})
        if (v < -kMaxWindowPos || v > kMaxWindowPos) std::abort();
    WINDOWPLACEMENT again;
    if (!ParseWindowPlacement(FormatWindowPlacement(p), again) ||
        FormatWindowPlacement(again) != FormatWindowPlacement(p))
        std::abort();
    const RECT work{0, 0, 1920, 1080};
    const RECT kept = KeepRectOnWorkArea(r, work);
    if (kept.Width() != r.Width() || kept.Height() != r.Height()) std::abort();
    return 0;
}
