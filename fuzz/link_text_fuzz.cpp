// Smart-link texts come with stored layouts, profiles and peers: the layout
// text (first byte even) or the peers' link state (odd) is read without a
// crash on a headless page of four panels (two stacks of one frame of
// reference, one of another, one without positions), and what the list
// writes back afterwards reads again to the same.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "overlays/SmartLinks.h"
#include "settings/TextHelpers.h"
#include "tests/viewport/TileTestSupport.h"
#include "viewport/ImagePanel.h"

namespace {

struct Page {
    Page() {
        const char* frames[] = {"1.2.3.4", "1.2.3.4", "1.2.3.5", ""};
        for (int p = 0; p < 4; ++p) {
            auto panel = std::make_unique<CImagePanel>();
            panel->Create(nullptr, RECT{0, 0, 200, 200});
            for (int i = 0; i < 5; ++i) {
                SImageShape shape(8, 8, 1.0, 1.0);
                shape.placed = p < 3;
                shape.frameOfReference = frames[p];
                shape.position = {0.0, 0.0, (p + 1) * 1.5 * i};
                images.push_back(MakeImage(shape));
                auto tile = std::make_unique<CTileImg>();
                tile->AttachImage(images.back().get(), panel.get());
                panel->AddTile(std::move(tile));
            }
            panel->m_bIsStack = 1;
            panel->m_nDisplayState = 3;
            panel->m_nSmartLinkId = p;
            panels.push_back(panel.get());
            owned.push_back(std::move(panel));
        }
    }
    SSmartLinkServices Services() {
        SSmartLinkServices services;
        services.pagePanels = [this] { return panels; };
        services.describePanel = [this](CImagePanel& panel) {
            std::string out;
            for (size_t p = 0; p < panels.size(); ++p)
                if (panels[p] == &panel) WriteIntField(out, static_cast<int32_t>(p));
            return out;
        };
        services.panelFromDescription = [this](std::string_view description) -> CImagePanel* {
            int32_t p = -1;
            if (!ParseDecimalInt(description, p) || p < 0 || p >= static_cast<int32_t>(panels.size())) return nullptr;
            return panels[static_cast<size_t>(p)];
        };
        return services;
    }
    FakeTileHost host;
    std::vector<TestImage> images;
    std::vector<std::unique_ptr<CImagePanel>> owned;
    std::vector<CImagePanel*> panels;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // A new page for every input: what one input leaves (sorted stacks,
    // shown slices) never changes the next one's result.
    const auto page = std::make_unique<Page>();
    const bool state = (data[0] & 1) != 0;
    const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    {
        CSmartLinkList list(page->Services());
        if (state) {
            list.ReadStateText(input);
            const std::string written = list.WriteStateText();
            list.ReadStateText(written);
            if (list.WriteStateText() != written) std::abort();
        } else {
            list.ReadLayoutText(input);
            const std::string written = list.WriteLayoutText();
            list.ReadLayoutText(written);
            if (list.WriteLayoutText() != written) std::abort();
        }
        if (list.LinkCount() > page->panels.size()) std::abort();
        for (CImagePanel* panel : page->panels)
            if (panel->GetSmartLink() != nullptr && list.LinkOf(*panel) == nullptr) std::abort();
    }
    // The list's links are gone with it: no panel keeps one.
    for (CImagePanel* panel : page->panels)
        if (panel->GetSmartLink() != nullptr) std::abort();
    return 0;
}
