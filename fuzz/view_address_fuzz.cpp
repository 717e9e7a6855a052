// Collaboration peers name a view of an image panel by text (description
// length, description, column, row): lengths, column and row come from the
// peer and are checked before any view is looked up.

#include <cstdint>
#include <memory>
#include <string>

#include "viewport/ImagePanel.h"
#include "viewport/ImagePanelHost.h"
#include "viewport/TileView.h"

namespace {

class CPeerHost final : public IImagePanelHost {
public:
    CImagePanel* FindPanelByDescription(const std::string& text) const override {
        return text == "cell 1" || text == "A" ? panel : nullptr;
    }
    std::string DescribePanel(const CImagePanel&) const override { return "A"; }
    CImagePanel* panel = nullptr;
};

CImagePanel& Panel() {
    static CPeerHost host;
    static CImagePanel* panel = [] {
        SetImagePanelHost(&host);
        auto* p = new CImagePanel();
        p->Create(nullptr, RECT{0, 0, 300, 200});
        p->SetTileMode(3, 2, 0, false, false);
        host.panel = p;
        return p;
    }();
    return *panel;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CImagePanel& panel = Panel();
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (CTileView* view = FindViewByAddress(text)) {
        // A view found is one of the panel's, and names itself the same way.
        bool known = false;
        for (CTileView* v : panel.GetViews()) known = known || v == view;
        if (!known || FindViewByAddress(view->GetViewAddress()) != view) __builtin_trap();
    }
    return 0;
}
