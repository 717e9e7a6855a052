// Page texts, page commands and panel descriptions come from profiles, the
// server and collaboration peers: any bytes must apply without a crash, and
// what a page writes must apply again to the same page text.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzLayout.h"

namespace {
struct SReportPanels final : IReportPanelLookup {
    ICellPanel* GetReportPanelAt(int position) const override { return position < 2 ? panels[position] : nullptr; }
    ICellPanel* panels[2] = {};
};
}  // namespace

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
    // "reportpanel" positions name one of the report frame's panels or none.
    static SReportPanels reports;
    page->SetGrid(2, 1);
    reports.panels[0] = page->Cells()[0]->GetShownPanel();
    reports.panels[1] = page->Cells()[1]->GetShownPanel();
    SetReportPanelLookup(&reports);
    ICellPanel* found = FindPanelFromDescription(input);
    SetReportPanelLookup(nullptr);
    if (found && found != reports.panels[0] && found != reports.panels[1]) std::abort();
    return 0;
}
