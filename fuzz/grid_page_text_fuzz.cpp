// Page texts, page commands and panel descriptions come from profiles, the
// server and collaboration peers: any bytes must apply without a crash, and
// what a page writes must apply again to the same page text.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzLayout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    SFuzzGrid& grid = ReusedFuzzGrid();
    grid.collection.Reset();
    CGridPage* page = grid.collection.GetPage(0);
    if (!page) std::abort();

    // The whole input as a page text, in create and in update mode.
    if (page->ApplyText(input)) {
        std::string written;
        page->WriteText(written, 0);
        CGridPage* other = grid.collection.GetPage(1);
        if (!other->ApplyText(written)) std::abort();
        std::string again;
        other->WriteText(again, 0);
        if (again != written) std::abort();
        SPageApplyOptions update;
        update.update = true;
        if (!page->ApplyText(written, &update)) std::abort();
    }
    page->SetGrid(2, 2);
    SPageApplyOptions update;
    update.update = true;
    page->ApplyText(input, &update);

    // As page commands on a 2 x 2 page, and as a panel description.
    page->SetGrid(2, 2);
    page->ApplyPageCommands(input);
    if (!page->IsSound()) std::abort();
    FindPanelFromDescription(input);
    return 0;
}
