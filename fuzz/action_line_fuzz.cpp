// Action lines come from collaboration peers and stored sessions: every text
// is read to its end without fault, what is read is well formed, and playing
// it on a panel stays within the panel's limits.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "viewport/ActionLine.h"
#include "viewport/ImagePanel.h"

namespace {

CImagePanel& Panel() {
    static CImagePanel* panel = [] {
        auto* p = new CImagePanel();
        p->Create(nullptr, RECT{0, 0, 300, 200});
        return p;
    }();
    return *panel;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto& verbs = ActionLineVerbs();
    ReadActionLines(text, [&](const SActionCall& call) {
        if (std::find(verbs.begin(), verbs.end(), call.verb) == verbs.end()) __builtin_trap();
        for (double r : call.reals)
            if (!std::isfinite(r)) __builtin_trap();
        const size_t entries = call.lut.entries.size();
        if (entries != 0 && entries != 256 && entries != 65536) __builtin_trap();
    });
    CImagePanel& panel = Panel();
    panel.PlayActions(text, false);
    if (panel.GetViews().size() > CImagePanel::kMaxViews || panel.m_nCineSpeed <= 0) __builtin_trap();
    return 0;
}
